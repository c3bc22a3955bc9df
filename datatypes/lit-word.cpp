/*
 * Supplies the lit-word! forms of the word operations by passing the type to the shared word code,
 * and inherits the word! actions except mold, which puts a quote before the name.
 */
#include "datatypes/lit-word.h"

#include "datatypes/datatype.h"
#include "datatypes/string.h"
#include "datatypes/types.h"
#include "datatypes/word.h"

namespace kov::lit_word {

Cell* load_in(const char* text, const Cell* block) { return word::load_in(text, block, TYPE_LIT_WORD); }
Cell* load(const char* text) { return word::load_as(text, TYPE_LIT_WORD); }
Cell* push(const Cell* c) { return word::push(c, TYPE_LIT_WORD); }
Cell* push_at(Node ctx, uint32_t n) { return word::push_at(ctx, n, TYPE_LIT_WORD); }
void set_from_arguments() { word::set_from_arguments(false); }
void get_to_result() { word::get_to_result(); }

int mold(Cell* value, Cell* buffer, bool, bool, bool, Cell*, int part, int) {
    string::append_c_text(buffer, "'");
    // The quote just written counts against the part budget, hence the 1 taken off before the
    // name.
    return word::append_name(value, buffer, part - 1);
}

void init() {
    datatype::register_type(TYPE_LIT_WORD, TYPE_WORD, "lit-word!", ActionRow::inheriting().set<ACT_MOLD>(mold));
}

}  // namespace kov::lit_word

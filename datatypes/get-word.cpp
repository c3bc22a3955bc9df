/*
 * Builds, pushes, sets and prints get-word! values by handing the work to the word code, with
 * TYPE_GET_WORD as the type wherever a cell is made.
 */
#include "datatypes/get-word.h"

#include "datatypes/datatype.h"
#include "datatypes/string.h"
#include "datatypes/types.h"
#include "datatypes/word.h"

namespace kov::get_word {

Cell* load_in(const char* text, const Cell* block) { return word::load_in(text, block, TYPE_GET_WORD); }
Cell* load(const char* text) { return word::load_as(text, TYPE_GET_WORD); }
Cell* push(const Cell* c) { return word::push(c, TYPE_GET_WORD); }
Cell* push_at(Node ctx, uint32_t n) { return word::push_at(ctx, n, TYPE_GET_WORD); }
void set_from_arguments() { word::set_from_arguments(false); }
Cell* push_value(const Cell* w) { return word::push_value_any(w); }

// The colon costs one character of the budget, so a part of 10 reaches append_name as 9.
int mold(Cell* value, Cell* buffer, bool, bool, bool, Cell*, int part, int) {
    string::append_c_text(buffer, ":");
    return word::append_name(value, buffer, part - 1);
}

void init() {
    datatype::register_type(TYPE_GET_WORD, TYPE_WORD, "get-word!", ActionRow::inheriting().set<ACT_MOLD>(mold));
}

}  // namespace kov::get_word

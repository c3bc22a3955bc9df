/*
 * Builds refinement! cells by handing the work to the word functions with another type id, so
 * symbols, binding and values follow word's rules.
 */
#include "datatypes/refinement.h"

#include "datatypes/datatype.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/types.h"
#include "datatypes/word.h"
#include "runtime/root.h"

namespace kov::refinement {

Cell* load_in(const char* text, const Cell* block) { return word::load_in(text, block, TYPE_REFINEMENT); }

Cell* load(const char* text) {
    Cell r;
    cell::make(&r, TYPE_REFINEMENT, 0, symbol::from_c_text(text), word::kUnresolved);
    return root::append(&r);
}

Cell* push(const Cell* c) { return word::push(c, TYPE_REFINEMENT); }

Cell* push_at(Node ctx, uint32_t n) {
    Cell* pushed = word::push_at(ctx, n);
    // Only the header is replaced, so the symbol and binding that word::push_at stored stay in the
    // cell.
    pushed->header = TYPE_REFINEMENT;
    return pushed;
}

void set_from_arguments() { word::set_from_arguments(false); }
void get_to_result() { word::get_to_result(); }

int mold(Cell* value, Cell* buffer, bool, bool, bool, Cell*, int part, int) {
    string::append_c_text(buffer, "/");
    // The slash is written whatever part is and costs one unit: with part 5 the name gets 4.
    return word::append_name(value, buffer, part - 1);
}

void init() {
    // Inheriting slots are taken from word!, which must therefore be registered first.
    datatype::register_type(TYPE_REFINEMENT, TYPE_WORD, "refinement!",
                            ActionRow::inheriting().set<ACT_MOLD>(mold).unsupported(ACT_INDEX_Q));
}

}  // namespace kov::refinement

/*
 * Gives lit-path! its own mold, a quote before the path's text, and leaves its other actions to
 * path!.
 */
#include "datatypes/datatype.h"
#include "datatypes/path.h"
#include "datatypes/string.h"
#include "datatypes/types.h"

namespace kov::lit_path {

Cell* push(Cell* c) { return path::push(c, TYPE_LIT_PATH); }

int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent) {
    string::append_c_text(buffer, "'");
    // The quote has used one character of the part budget.
    return path::mold(value, buffer, only, all, flat, part_arg, part - 1, indent);
}

void init() { datatype::register_type(TYPE_LIT_PATH, TYPE_PATH, "lit-path!", ActionRow::inheriting().set<ACT_MOLD>(mold)); }

}  // namespace kov::lit_path

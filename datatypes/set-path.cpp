/*
 * Makes set-path! a variant of path!, reusing the path code to push and mold.
 */
#include "datatypes/datatype.h"
#include "datatypes/path.h"
#include "datatypes/string.h"
#include "datatypes/types.h"

namespace kov::set_path {

Cell* push(Cell* c) { return path::push(c, TYPE_SET_PATH); }

int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent) {
    part = path::mold(value, buffer, only, all, flat, part_arg, part, indent);
    string::append_c_text(buffer, ":");
    // The colon uses one more character of what path::mold left: 10 becomes 9.
    return part - 1;
}

void init() { datatype::register_type(TYPE_SET_PATH, TYPE_PATH, "set-path!", ActionRow::inheriting().set<ACT_MOLD>(mold)); }

}  // namespace kov::set_path

// paren!: a block that evaluates when met. It differs from block! only in
// its mold, written with parentheses; every other action is the block's.
#include "datatypes/paren.h"

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/types.h"
#include "runtime/stack.h"

namespace kov::paren {

int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent) {
    return block::mold_with(value, buffer, only, all, flat, part_arg, part, indent, "(", ")");
}

Cell* push(Cell* value) {
    value->header = TYPE_PAREN;
    return stack::push(value);
}

void init() {
    datatype::register_type(TYPE_PAREN, TYPE_BLOCK, "paren!", ActionRow::inheriting().set<ACT_MOLD>(mold));
}

}  // namespace kov::paren

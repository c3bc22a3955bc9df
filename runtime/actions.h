// Action dispatch: the typed entries that runtime code calls directly.
//
// Each entry looks up the slot of the value's type and calls it; an empty
// slot raises `expect-arg`. `form` and `mold` write into a string! buffer
// within a budget of characters and cut the buffer to the limit afterwards.
#pragma once

#include "datatypes/datatype.h"
#include "runtime/cell.h"

namespace kov::actions {

// Forms or molds the value at the buffer's tail. A limit at or below 0
// appends nothing; otherwise the text is cut to the limit afterwards.
// Answer the budget left.
int form(Cell* value, Cell* buffer, Cell* part_arg, int limit);
int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int limit, int indent);

// The type's comparison mapped to a truth value by the code: -2 under an
// ordering code raises `invalid-compare`; an unknown code is fatal (101).
bool compare(Cell* value1, Cell* value2, int op);

// The raw comparison (-1, 0, 1 or -2) through the type's compare slot.
int compare_values(Cell* value1, Cell* value2, int op);

}  // namespace kov::actions

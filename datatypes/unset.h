// unset!: the value of a word never set and the result of an expression
// that produces nothing. It carries no payload: a cell with header 2.
#pragma once

#include "runtime/cell.h"

namespace kov::unset {

// The shared unset value, for routines that must answer a cell for
// "nothing". It is never modified.
const Cell* value();

Cell* set_result();                  // result slot := unset! (payload untouched)
Cell* push();
Cell* make_in(const Cell* block_value);

void init();

}  // namespace kov::unset

// none!: the language's "no value" answer (failed searches, absent options,
// false-like conditions). It carries no payload: a cell with header 3.
#pragma once

#include "runtime/cell.h"

namespace kov::none {

// The shared none value, for routines that must answer a cell for "found
// nothing". It is never modified.
const Cell* value();

Cell* set_result();                  // result slot := none! (payload untouched)
Cell* push();
Cell* make_in(const Cell* block_value);

void init();

}  // namespace kov::none

// triple!: an internal value of three signed 32-bit integers in words 1-3,
// which the parse engine keeps on its stacks. It can only be printed.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::triple {

Cell* make_at(Cell* c, int32_t a, int32_t b, int32_t c3);

void init();

}  // namespace kov::triple

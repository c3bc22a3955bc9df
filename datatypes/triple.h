// triple!: an internal value of three signed 32-bit integers in words 1-3,
// which the parse engine keeps on its stacks. It can only be printed.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::triple {

Cell* make_at(Cell* c, int32_t a, int32_t b, int32_t c3);

// The three fields, words 1, 2 and 3 of the cell.
inline int32_t a(const Cell* t) { return int32_t(t->data1); }
inline int32_t b(const Cell* t) { return int32_t(t->data2); }
inline int32_t c(const Cell* t) { return int32_t(t->data3); }
inline void set_a(Cell* t, int32_t value) { t->data1 = uint32_t(value); }
inline void set_b(Cell* t, int32_t value) { t->data2 = uint32_t(value); }
inline void set_c(Cell* t, int32_t value) { t->data3 = uint32_t(value); }

void init();

}  // namespace kov::triple

// pair!: two signed 32-bit integers, x in word 2 and y in word 3 (word 1
// unused), written 10x20.
//
// Arithmetic runs per coordinate in 32-bit integers; a result that leaves
// them (an overflow, an inexact division, a float factor) becomes a
// point2D! instead of a wrong pair.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::pair {

Cell* push(int32_t x, int32_t y);                      // whole header written
Cell* make_at(Cell* c, int32_t x, int32_t y);          // type replaced, flags kept
Cell* make_in(const Cell* block_value, int32_t x, int32_t y);
inline int32_t x(const Cell* p) { return int32_t(p->data2); }
inline int32_t y(const Cell* p) { return int32_t(p->data3); }
inline void set_x(Cell* p, int32_t x) { p->data2 = uint32_t(x); }
inline void set_y(Cell* p, int32_t y) { p->data3 = uint32_t(y); }

// A float! truncated toward zero (type-limit outside 32 bits), any other
// cell's word 2.
int32_t get_int(const Cell* c);

// Argument n of the current call, a pair!, becomes a point2D! of its
// coordinates.
void to_point2d_arg(uint32_t n);

// 1 for the word x, 2 for y; another word raises `cannot-use` (when the
// second argument is a pair!) or `invalid-path`.
int field_index(const Cell* word, const Cell* second);

// The arithmetic worker on arguments 0 (a pair!) and 1; answers argument 0.
Cell* math_op(int op);

}  // namespace kov::pair

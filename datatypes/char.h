// char!: one Unicode code point held in its cell.
//
// Cell: header 10 (`make` and `to` write the whole word, no flags), word 2
// the code point as a signed 32-bit value. A code point made by `make` or
// `to` lies in 0-0x10FFFF and is never a surrogate; arithmetic keeps
// results in 0-0x10FFFF but may reach a surrogate.
//
// char! is a child of integer!: `random`, `absolute`, `even?` and `odd?`
// are integer!'s functions, acting on word 2. It compares by code point
// and never folds case, under any code.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::char_ {

inline Cell* make_at(Cell* c, uint32_t cp) { return cell::make(c, TYPE_CHAR, 0, cp); }
Cell* push(uint32_t cp);
Cell* make_in(const Cell* block, uint32_t cp);
inline uint32_t get(const Cell* c) { return c->data2; }

// The order of two code points (a char!'s word 2, or an integer!'s word 2
// it is compared with): -1, 0 or 1, as signed 32-bit values. Every
// comparison of a char! answers by this, under every code.
inline int order(uint32_t a, uint32_t b) {
    int32_t x = int32_t(a), y = int32_t(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// make and to (one function serves both): the code point of a char!,
// integer!, float!, percent!, binary! (first UTF-8 sequence) or text
// (first code point); written into the first argument's cell.
Cell* make(Cell* proto, Cell* spec, int type);

// The arithmetic worker on arguments 0 (the char!, also the result) and 1
// of the current call; operation codes 0 add ... 7 xor.
void do_math(int op);

// A vector! right operand of the arithmetic, filled by vector!; until then
// internal `not-done`.
using VectorOp = void (*)(int op, Cell* vector, Cell* scalar);
void set_vector_op(VectorOp op);

void init();

}  // namespace kov::char_

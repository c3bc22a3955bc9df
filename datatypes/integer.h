// integer!: the signed 32-bit whole number, held in word 2 of its cell.
//
// Overflow is no error: an add, subtract or multiply that leaves the 32-bit
// range, and a divide that is not exact, answer a float! instead. Dividing
// by the integer 0 raises math `zero-divide`; the few results that cannot
// be represented at all (-2147483648 / -1, negating -2147483648) raise math
// `overflow`. Arithmetic is computed so that no signed overflow ever happens
// in C++, and no double is ever cast to an integer without a range check.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/short-text.h"

namespace kov::integer {

inline int32_t get(const Cell* c) { return int32_t(c->data2); }

Cell* push(int32_t value);                        // whole header written
Cell* make_at(Cell* c, int32_t value);            // type replaced, flags kept
Cell* make_in(const Cell* block_value, int32_t value);
Cell* set_result(int32_t value);                  // whole header written
int32_t result_value();                           // 0 unless the result slot holds an integer!
int32_t result_raw();                             // word 2 of the result slot

int32_t sign_of(int32_t value);
// Raises math `overflow` for -2147483648.
int32_t absolute_checked(int32_t value);

// Truncation toward zero of a double into the 32-bit range. Answers false
// for NaN and for values above 2147483647.0 or below -2147483648.0.
bool truncate_double(double value, int32_t* out);
// The same, raising script `type-limit` with integer! when it does not fit.
int32_t from_double_checked(double value);
// The count a number argument gives: an integer! as it is, a float!
// truncated toward zero first (2147483647.9 gives 2147483647); script
// `out-of-range` with the argument when that falls outside 32 bits.
int32_t of_number(const Cell* number);
// A float!, percent! or time! cell whose double cannot become an integer!.
bool float_out_of_range_q(const Cell* value);

// The decimal text: "-" for negatives, no "+", no leading zeros.
ShortText format(int32_t value);

// The one 32-bit operation (codes of number::MathOp). With a result cell,
// an overflowing add/subtract/multiply or an inexact divide makes the cell a
// float! holding the double result and answers 0; otherwise the result is
// stored in the cell's word 2 and answered. An unknown code is fatal (101).
int32_t op_32(int32_t left, int32_t right, int op, Cell* result);

// The arithmetic worker on arguments 0 (an integer!) and 1 of the current
// call, for every right operand type; answers the result cell (argument 0).
Cell* math_op(int op);

void init();

}  // namespace kov::integer

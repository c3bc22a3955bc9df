// float!: the IEEE-754 binary64 number, and the double arithmetic shared by
// the float-like types.
//
// The double sits in words 2-3 of the cell (low half in word 2), read and
// written with memcpy. percent! and time! share that layout and inherit most
// of this row, so `math_op`, `compare` and `round` look at the type of the
// value they work on: the result of arithmetic is a time! when exactly one
// operand is a time!, else a percent! when the left operand is a percent!,
// else a float!. Floating-point exceptions stay masked: a division by zero
// gives an infinity or NaN, never a trap.
//
// `=` on floats is near-equality (within 2.220446049250313e-16, or 10 units
// in the last place; NaN equals nothing), `==` is exact, `same?` compares
// bit patterns.
#pragma once

#include <cstdint>
#include <cstring>

#include "datatypes/datatype.h"
#include "datatypes/number.h"
#include "runtime/cell.h"
#include "runtime/short-text.h"

namespace kov::float_ {

constexpr double kEpsilon = 2.220446049250313e-16;

inline double get(const Cell* c) { return cell::get_double(c); }

// A cell of the type (float!, percent! or time!) holding the double, whole
// header written.
inline Cell* make_typed(Cell* c, uint32_t type, double value) {
    cell::make(c, type);
    cell::put_double(c, value);
    return c;
}

Cell* push(double value);                                     // whole header written
Cell* push_halves(uint32_t high, uint32_t low);
inline Cell* make_at(Cell* c, double value) { return make_typed(c, TYPE_FLOAT, value); }  // whole header written
Cell* make_in(const Cell* block_value, uint32_t high, uint32_t low);
Cell* set_result(double value);

// The double's bit pattern.
inline uint64_t bits_of(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double magnitude(double value);
inline bool nan_q(double value) { return (bits_of(value) & ~(uint64_t(1) << 63)) > 0x7FF0000000000000u; }
bool nan32_q(float value);
bool not_finite_q(double value);
bool near_q(double a, double b);
bool near32_q(float a, float b);

// op_64's remainder: fmod of a finite divisor; an infinite divisor leaves
// a finite dividend as it is.
double remainder_64(double a, double b);
// op_64 of a code it has not: script `cannot-use`.
[[noreturn]] void refuse_op_64(int op);

// The one double operation (codes 0-4 of number::MathOp); another code
// raises script `cannot-use`. Inline, as the instruction lists compute
// floats in place with it.
inline double op_64(double a, double b, int op) {
    switch (op) {
        case number::OP_ADD: return a + b;
        case number::OP_SUBTRACT: return a - b;
        case number::OP_MULTIPLY: return a * b;
        case number::OP_DIVIDE: return a / b;
        case number::OP_REMAINDER: return remainder_64(a, b);
        default: refuse_op_64(op);
    }
}

// The float compare of two doubles under a compare code (the type test of
// the strict codes is the caller's): -1, 0 or 1. Every ordering test with
// NaN answers false; equality is near_q.
inline int compare_doubles(double a, double b, int op) {
    switch (op) {
        case COMP_EQUAL:
        case COMP_NOT_EQUAL: return near_q(a, b) ? 0 : 1;
        case COMP_STRICT_EQUAL: return a == b ? 0 : 1;
        case COMP_SAME: return bits_of(a) == bits_of(b) ? 0 : 1;
        default:
            if (nan_q(a) || nan_q(b)) {
                if (op == COMP_LESSER || op == COMP_LESSER_EQUAL) return 1;
                if (op == COMP_GREATER || op == COMP_GREATER_EQUAL) return -1;
                return 0;
            }
            return a < b ? -1 : a > b ? 1 : 0;
    }
}

// The arithmetic worker on arguments 0 and 1 of the current call; the left
// operand is an integer!, float!, percent! or time!. Answers argument 0.
Cell* math_op(int op);

// The float compare with value 1 given as its double and its type (an
// integer! compared with a float takes part as its value).
int compare_double(double a, uint32_t type_a, Cell* value2, int op);

// A random double from 0 to the maximum inclusive, with the maximum's sign.
double random_to(double maximum, bool secure);

// The rounding of every float-like value: answers the rounded double.
// `scale` counts only when not null; a percent value rounds in percent
// points. A scale of money! or of any other non-number raises `not-related`.
double round_double(double value, bool percent, Cell* scale, bool even, bool down, bool half_down,
                    bool floor, bool ceiling, bool half_ceiling);

// ---- Text --------------------------------------------------------------

// The text kinds of `format`.
enum FormatKind : int {
    KIND_FLOAT32 = 0,        // a 32-bit vector element
    KIND_FLOAT = 1,          // float! form
    KIND_PERCENT32 = 2,      // a 32-bit percent vector element, times 100
    KIND_PERCENT = 3,        // percent! form, times 100
    KIND_SECONDS = 4,        // the seconds of a time!
    KIND_COORDINATE = 5,     // a point coordinate
};

// The text that form shows for the kind. With pretty printing on, tiny
// magnitudes print as the kind's zero and a long text ending in binary
// noise ("01", "99") is printed once more with fewer digits.
ShortText format(double value, int kind);

bool pretty_print_q();
void set_pretty_print(bool on);

void init();

}  // namespace kov::float_

/*
 * Implements the float! actions together with the comparison, rounding, remainder and random
 * helpers that work on plain doubles. Arithmetic finds its operands in stack arguments 0 and 1; it
 * either computes on two doubles and overwrites argument 0, or passes the operation to the worker
 * or hook of the right operand's type. Comparison unpacks its cells and ends in `compare_doubles`,
 * with money! going through a hook. Several routines test or change the bits of a number directly,
 * so that signed zeros, infinities and NaN get a defined result.
 */
#include "datatypes/float.h"

#include <cmath>
#include <cstring>

#include "datatypes/datatype.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/number.h"
#include "datatypes/string.h"
#include "evaluator/random.h"
#include "runtime/stack.h"
#include "runtime/dtoa.h"
#include "runtime/error.h"
#include "runtime/memory.h"

namespace kov::float_ {

using namespace number;

namespace {

uint32_t bits32_of(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

constexpr uint64_t kSignBit = uint64_t(1) << 63;

}  // namespace

Cell* push(double value) { return make_typed(stack::push_slot(), TYPE_FLOAT, value); }

// The low half goes into the cell's word 2 and the high half into word 3, so the arguments swap
// places on the way.
Cell* push_halves(uint32_t high, uint32_t low) { return cell::make(stack::push_slot(), TYPE_FLOAT, 0, low, high); }

Cell* make_in(const Cell* block_value, uint32_t high, uint32_t low) {
    return cell::make(block::alloc_tail(block_value), TYPE_FLOAT, 0, low, high);
}

Cell* set_result(double value) { return make_typed(stack::result_slot(), TYPE_FLOAT, value); }

// Clearing the sign bit also turns -0.0 into 0.0 and works on infinities and NaN without any
// comparison.
double magnitude(double value) {
    uint64_t b = bits_of(value) & ~kSignBit;
    std::memcpy(&value, &b, sizeof value);
    return value;
}

// With the sign masked off, 0x7F800000 is infinity; only a NaN has a larger pattern.
bool nan32_q(float value) { return (bits32_of(value) & 0x7FFFFFFFu) > 0x7F800000u; }
bool not_finite_q(double value) { return (bits_of(value) & 0x7FF0000000000000u) == 0x7FF0000000000000u; }

bool near_q(double a, double b) {
    if (nan_q(a) || nan_q(b)) return false;
    // Settles equal infinities, whose difference would be NaN, and the two zeros.
    if (a == b) return true;
    if (std::fabs(a - b) < kEpsilon) return true;
    // Keys that grow with the value: the distance between two keys counts
    // the doubles between them.
    auto key = [](double x) {
        uint64_t b = bits_of(x);
        // Negative numbers are mirrored below the sign bit and positive ones placed above it, so
        // both zeros get the same key, 2^63. For 1.0 and 1.0 + 2^-52 the keys are 1 apart, well
        // within the limit of 10.
        return (b & kSignBit) ? ~b + 1 : b | kSignBit;
    };
    uint64_t ka = key(a), kb = key(b);
    // The keys are unsigned, so the smaller is taken from the larger to avoid wrapping.
    return (ka > kb ? ka - kb : kb - ka) <= 10;
}

bool near32_q(float a, float b) {
    if (nan32_q(a) || nan32_q(b)) return false;
    if (a == b) return true;
    uint32_t ba = bits32_of(a), bb = bits32_of(b);
    uint32_t ma = ba & 0x7FFFFFFFu, mb = bb & 0x7FFFFFFFu;
    // At the largest finite float or infinity the tolerance widens from 10 steps to under
    // 0x100000, provided the signs agree. Infinity (0x7F800000) and the largest float (0x7F7FFFFF)
    // are 1 apart and so count as near.
    if (ma >= 0x7F7FFFFFu || mb >= 0x7F7FFFFFu) {
        uint32_t distance = ma > mb ? ma - mb : mb - ma;
        return (ba >> 31) == (bb >> 31) && distance < 0x100000u;
    }
    if (ma == 0 && mb == 0) return true;
    // The 64-bit keys map a negative float to minus its magnitude bits, so differences across zero
    // cannot overflow.
    auto key = [](uint32_t b) { return (b & 0x80000000u) ? int64_t(0x80000000u) - int64_t(b) : int64_t(b); };
    int64_t d = key(ba) - key(bb);
    return d >= -10 && d <= 10;
}

double remainder_64(double a, double b) {
    // Past this line b is infinite or NaN. A finite a divided by infinity leaves itself: 5.0 gives
    // 5.0.
    if (!not_finite_q(b)) return std::fmod(a, b);
    if (nan_q(b) || not_finite_q(a)) return std::nan("");
    return a;
}

void refuse_op_64(int op) { fire_call_type(err::script::cannot_use, op, TYPE_FLOAT); }

namespace {

// Argument 0 receives the right operand; argument 1 the left one, so the
// right operand's worker sees its own type on the left.
void exchange(Cell* left, Cell* right) {
    Cell moved = *left;
    *left = *right;
    // The saved operand is rebuilt from its type and its double alone.
    make_typed(right, cell::type(&moved), cell::get_double(&moved));
}

bool integral_type(uint32_t type) { return type == TYPE_INTEGER || type == TYPE_CHAR; }

double double_of(const Cell* c) {
    return integral_type(cell::type(c)) ? double(integer::get(c)) : cell::get_double(c);
}

}  // namespace

Cell* math_op(int op) {
    Cell* left = stack::arg(0);
    Cell* right = stack::arg(1);
    uint32_t lt = cell::type(left), rt = cell::type(right);
    switch (rt) {
        case TYPE_TUPLE:
        case TYPE_MONEY: worker_for(rt)(op); return left;
        case TYPE_PAIR:
        case TYPE_POINT2D:
        case TYPE_POINT3D: {
            if (lt == TYPE_TIME) fire_type(err::script::invalid_type, rt);
            MathWorker worker = worker_for(rt);
            // Exchanging the operands is only right when their order does not matter, so
            // subtraction and division are refused before it happens.
            if (op == OP_SUBTRACT || op == OP_DIVIDE) fire_word_type(err::script::not_related, op_word(op), rt);
            exchange(left, right);
            worker(op);
            return left;
        }
        case TYPE_VECTOR: {
            VectorScalarOp scalar_op = hooks().vector_scalar_op;
            if (!scalar_op) fire_type(err::script::invalid_type, rt);
            // The hook takes the vector first, whichever side it stood on. The answer is in the
            // result slot, unlike the other branches, which return argument 0.
            Cell* result = scalar_op(op, right, left);
            cell::copy(result, stack::result_slot());
            return stack::result_slot();
        }
        case TYPE_INTEGER: case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_TIME: break;
        case TYPE_CHAR:
            if (lt == TYPE_TIME || lt == TYPE_PERCENT) fire_type(err::script::invalid_type, rt);
            break;
        default: refuse_operand(op, rt);
    }
    double result = op_64(double_of(left), double_of(right), op);
    // A time! on either side gives a time!, even when both are. Otherwise only the left operand
    // decides: 50% * 2 is a percent!, while 2.0 * 50% is the float 1.0.
    uint32_t type = (lt == TYPE_TIME) != (rt == TYPE_TIME) ? TYPE_TIME
                    : lt == TYPE_TIME                     ? lt
                    : lt == TYPE_PERCENT                  ? TYPE_PERCENT
                                                          : TYPE_FLOAT;
    return make_typed(left, type, result);
}

int compare_double(double a, uint32_t type_a, Cell* value2, int op) {
    uint32_t type = cell::type(value2);
    // The strict operations treat different types as unequal, whatever the numbers; 1 stands for
    // that answer.
    if ((op == COMP_STRICT_EQUAL || op == COMP_SAME || op == COMP_FIND) && type != type_a) return 1;
    double b;
    switch (type) {
        case TYPE_INTEGER: b = double(integer::get(value2)); break;
        case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_TIME: b = cell::get_double(value2); break;
        default: return kNotComparable;
    }
    return compare_doubles(a, b, op);
}

double random_to(double maximum, bool secure) {
    // Masking to 31 bits keeps the draw non-negative, and the quotient runs from 0 to 1 inclusive,
    // so `maximum` itself can come up.
    if (!secure) return (random::next() & 0x7FFFFFFF) / 2147483647.0 * maximum;
    double r1 = random::next_secure(), r2 = random::next_secure();
    // The first draw is scaled down and added to the second, which gives finer steps than a single
    // 31-bit draw.
    return (r1 / 2147483647.0 + r2) * maximum / 2147483648.0;
}

double round_double(double v, bool percent, Cell* scale, bool even, bool down, bool half_down, bool floor,
                    bool ceiling, bool half_ceiling) {
    double s = percent ? 0.01 : 1.0;
    if (scale) {
        uint32_t type = cell::type(scale);
        switch (type) {
            case TYPE_INTEGER: s = std::fabs(double(integer::get(scale))); break;
            case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_TIME: s = std::fabs(cell::get_double(scale)); break;
            default: fire_word_type(err::script::not_related, "round", type);
        }
        if (percent) s /= 100;
    }
    // A zero scale, or one below the value's last bit, leaves it as it is.
    if (s == 0 || s < std::fabs(v) * 0x1p-53) return v;
    // For scales below 1 the work is done with the reciprocal, which is often exact where the
    // scale is not. Rounding 0.26 to 0.1: 1 / s is 10, v becomes 2.6, n is 3, and 3 / 10 gives
    // 0.3, where 3 * 0.1 would give 0.30000000000000004.
    int e = 0;
    if (s >= 1.0) {
        v = v / s;
    } else {
        double m = std::frexp(s, &e);
        if (e <= -1022) {
            // A subnormal scale: both are brought into the normal range,
            // the value by the opposite power of two.
            s = m;
            // Without this, 1 / s could overflow. The early return above bounds v by s * 2^53, so
            // the scaled value stays in range; the `ldexp` at the end takes the power out again.
            v = std::ldexp(v, -e);
        } else {
            // A normal scale needs no shift, which makes the final `ldexp` a multiplication by 1.
            e = 0;
        }
        v = v * (1 / s);
    }
    double a = std::fabs(v);
    // The halfway point above floor(a): a below or above it has one nearest integer, and equality
    // is a tie that the half modes settle. For 2.5, even gives 2 and the default 3; for -2.5,
    // half-ceiling gives -2 and the default -3.
    double f = std::floor(a) + 0.5;
    // Subtracting from 0.0 rather than negating makes a zero result +0.0.
    auto signed_ = [v](double x) { return v >= 0 ? x : 0.0 - x; };
    double n;
    if (down) n = signed_(std::floor(a));
    else if (floor) n = std::floor(v);
    else if (ceiling) n = std::ceil(v);
    else if (f < a) n = signed_(std::ceil(a));
    else if (f > a) n = signed_(std::floor(a));
    else if (even) n = std::fmod(a, 2.0) < 1.0 ? signed_(std::floor(a)) : signed_(std::ceil(a));
    else if (half_down) n = signed_(std::floor(a));
    else if (half_ceiling) n = std::ceil(v);
    else n = signed_(std::ceil(a));
    if (s >= 1.0) {
        double r = n * s;
        // The product can pass the largest double: 1.7e308 rounded to 1e308 has n = 2.
        if (std::isinf(r)) error::fire(err::math::overflow);
        return r;
    }
    return std::ldexp(n / (1 / s), e);
}

namespace {

// ---- make and to ----

Cell* to(Cell*, Cell* spec, int target) {
    uint32_t type = cell::type(spec);
    uint32_t result_type = uint32_t(target);
    double d;
    switch (type) {
        case TYPE_INTEGER:
        case TYPE_CHAR: d = integer::get(spec); break;
        case TYPE_TIME: d = cell::get_double(spec); break;
        case TYPE_FLOAT:
        // These are retyped in place and returned; the other sources get a new stack slot.
        case TYPE_PERCENT: return make_typed(spec, result_type, cell::get_double(spec));
        case TYPE_BLOCK:
        case TYPE_PAREN:
        case TYPE_HASH: {
            // [mantissa exponent]
            uint32_t count;
            const Cell* items = block_items(spec, &count);
            if (count != 2) fire_bad_to(result_type, spec);
            for (uint32_t i = 0; i < 2; i++) {
                uint32_t t = cell::type(&items[i]);
                if (t != TYPE_INTEGER && t != TYPE_FLOAT) fire_bad_to(result_type, spec);
            }
            // The exponent loses its fraction: [1.5 3] gives 1500.0, and an exponent of 2.9 counts
            // as 2.
            d = double_of(&items[0]) * std::pow(10.0, std::trunc(double_of(&items[1])));
            break;
        }
        default: {
            // The range test guards the index into the hook table.
            ToDouble convert = type < TYPE_ID_LIMIT ? hooks().to_double[type] : nullptr;
            if (!convert) fire_bad_to(result_type, spec);
            d = convert(spec, result_type);
        }
    }
    return make_typed(stack::push_slot(), result_type, d);
}

// ---- random, text, compare ----

void random(Cell* value, bool seed, bool secure, bool) {
    if (seed) {
        // Both halves are mixed, since many simple doubles such as 1.0 and 2.0 have a low half of
        // 0.
        random::seed(value->data2 ^ value->data3);
        cell::make(value, TYPE_UNSET);
        return;
    }
    cell::put_double(value, random_to(cell::get_double(value), secure));
}

int form(Cell* value, Cell* buffer, Cell*, int part) {
    ShortText text = format(cell::get_double(value), KIND_FLOAT);
    string::append_c_bytes(buffer, text.chars, size_t(text.length));
    return part - text.length;
}

int mold(Cell* value, Cell* buffer, bool, bool, bool, Cell*, int part, int) {
    ShortText text = dtoa::form_float(cell::get_double(value), 0, true);
    string::append_c_bytes(buffer, text.chars, size_t(text.length));
    return part - text.length;
}

int compare(Cell* value1, Cell* value2, int op) {
    uint32_t type1 = cell::type(value1), type2 = cell::type(value2);
    // `compare_double` repeats this test, but money! leaves before reaching it, so strict
    // comparisons must be settled here.
    if ((op == COMP_STRICT_EQUAL || op == COMP_SAME || op == COMP_FIND) && type2 != type1) return 1;
    if (type2 == TYPE_MONEY) {
        MoneyCompare money_compare = hooks().money_compare;
        return money_compare ? money_compare(value1, value2, op) : kNotComparable;
    }
    return compare_double(cell::get_double(value1), type1, value2, op);
}

// ---- one-value actions ----

void absolute() {
    Cell* value = stack::arg(0);
    cell::put_double(value, magnitude(cell::get_double(value)));
}

// Written as a subtraction so that negating 0.0 gives 0.0, not -0.0.
void negate(Cell* value) { cell::put_double(value, 0.0 - cell::get_double(value)); }

// The parity of the integral part, without converting to an integer: every
// double at or above 2^53 is even, and so are infinities and NaN.
bool even(Cell* value) {
    double t = std::trunc(cell::get_double(value));
    if (not_finite_q(t) || std::fabs(t) >= 0x1p53) return true;
    // The remainder keeps the sign, so the test is against 0: -3.7 truncates to -3, leaves -1 and
    // is odd.
    return std::fmod(t, 2.0) == 0;
}

bool odd(Cell* value) { return !even(value); }

void power() {
    Cell* base = stack::arg(0);
    Cell* exponent = stack::arg(1);
    uint32_t type = cell::type(exponent);
    // Only integer! and float! exponents pass; a percent! is refused too.
    if (type != TYPE_INTEGER && type != TYPE_FLOAT) actions::raise_unsupported(type, ACT_POWER, 1);
    cell::put_double(base, std::pow(cell::get_double(base), double_of(exponent)));
}

void round(Cell* value, Cell* scale, bool even, bool down, bool half_down, bool floor, bool ceiling,
           bool half_ceiling) {
    uint32_t type = cell::type(value);
    double r = round_double(cell::get_double(value), type == TYPE_PERCENT, scale, even, down, half_down, floor,
                            ceiling, half_ceiling);
    // Without a scale the value keeps its type; with one the result takes the scale's type. 7.3
    // rounded to the integer 2 gives the integer 8, and a result that cannot be converted to a
    // 32-bit integer raises overflow.
    if (!scale) {
        cell::put_double(value, r);
    } else if (cell::type(scale) == TYPE_INTEGER) {
        int32_t n;
        if (!integer::truncate_double(r, &n)) error::fire(err::math::overflow);
        cell::make(value, TYPE_INTEGER, 0, uint32_t(n));
    } else {
        make_typed(value, cell::type(scale), r);
    }
}

}  // namespace

void init() {
    set_pretty_print(true);
    ActionRow row = ActionRow::empty()
            .set<ACT_MAKE>(to)
            .set<ACT_RANDOM>(random)
            .set<ACT_TO>(to)
            .set<ACT_FORM>(form)
            .set<ACT_MOLD>(mold)
            .set<ACT_COMPARE>(compare)
            .set<ACT_ABSOLUTE>(absolute)
            .set<ACT_NEGATE>(negate)
            .set<ACT_POWER>(power)
            .set<ACT_ROUND>(round)
            .set<ACT_EVEN_Q>(even)
            .set<ACT_ODD_Q>(odd);
    // The arithmetic entries must be in the row before it is registered.
    set_arithmetic<math_op>(row);
    datatype::register_type(TYPE_FLOAT, 0, "float!", row);
}

}  // namespace kov::float_

/*
 * Implements arithmetic, conversion, text, comparison and rounding for 32-bit whole numbers and
 * registers them as the type's actions. Binary operators enter math_op, which reads arguments 0
 * and 1 and chooses by the right operand's type. Integers and chars are computed by op_32,
 * float-like operands go to the float worker, and several compound types are swapped to the left
 * so that their own worker can run. Many results overwrite argument 0, so the old value must be
 * read before anything is written there.
 */
#include "datatypes/integer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "datatypes/datatype.h"
#include "datatypes/float.h"
#include "datatypes/none.h"
#include "datatypes/number.h"
#include "datatypes/string.h"
#include "evaluator/random.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"

namespace kov::integer {

using namespace number;

Cell* push(int32_t value) { return cell::make(stack::push_slot(), TYPE_INTEGER, 0, uint32_t(value)); }

Cell* make_at(Cell* c, int32_t value) {
    cell::set_type(c, TYPE_INTEGER);
    c->data2 = uint32_t(value);
    return c;
}

Cell* make_in(const Cell* block_value, int32_t value) {
    return cell::make(block::alloc_tail(block_value), TYPE_INTEGER, 0, uint32_t(value));
}

Cell* set_result(int32_t value) { return cell::make(stack::result_slot(), TYPE_INTEGER, 0, uint32_t(value)); }

int32_t result_value() {
    const Cell* result = stack::result_slot();
    return cell::type(result) == TYPE_INTEGER ? get(result) : 0;
}

int32_t result_raw() { return get(stack::result_slot()); }

int32_t sign_of(int32_t value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

int32_t absolute_checked(int32_t value) {
    // The test precedes the negation, because 2147483648 has no 32-bit form and negating the
    // minimum would be signed overflow in C++.
    if (value == INT32_MIN) error::fire(err::math::overflow);
    return value < 0 ? -value : value;
}

// The bounds are tested before the cast, since casting an out-of-range double is undefined in C++.
// 2147483647.5 is refused here although its whole part would fit; of_number truncates first and
// accepts it. On false, out is untouched.
bool truncate_double(double value, int32_t* out) {
    // Written so that NaN fails both comparisons.
    if (!(value <= 2147483647.0 && value >= -2147483648.0)) return false;
    *out = int32_t(value);
    return true;
}

int32_t of_number(const Cell* number) {
    if (cell::type(number) == TYPE_INTEGER) return int32_t(number->data2);
    // Truncating before the range test lets -2147483648.9 through as -2147483648; NaN fails both
    // comparisons and raises the error.
    double d = std::trunc(cell::get_double(number));
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) error::fire(err::script::out_of_range, number);
    return int32_t(d);
}

int32_t from_double_checked(double value) {
    int32_t out;
    if (!truncate_double(value, &out)) fire_type(err::script::type_limit, TYPE_INTEGER);
    return out;
}

bool float_out_of_range_q(const Cell* value) {
    int32_t ignored;
    return !truncate_double(cell::get_double(value), &ignored);
}

ShortText format(int32_t value) {
    ShortText text;
    char digits[12];
    auto r = std::to_chars(digits, digits + sizeof digits, value);
    text.append(std::string_view(digits, size_t(r.ptr - digits)));
    return text;
}

// The operands come by value, so result may be the very cell that held the left one. An integer
// result touches word 2 only and leaves the cell's type as it was, while a float result replaces
// the type as well.
int32_t op_32(int32_t left, int32_t right, int op, Cell* result) {
    int32_t r = 0;
    switch (op) {
        case OP_ADD:
        case OP_SUBTRACT:
        case OP_MULTIPLY: {
            bool overflow = op == OP_ADD        ? __builtin_add_overflow(left, right, &r)
                            : op == OP_SUBTRACT ? __builtin_sub_overflow(left, right, &r)
                                                : __builtin_mul_overflow(left, right, &r);
            // With a result cell, 2147483647 + 1 becomes the float 2147483648.0; a large product
            // may be rounded, since a double holds 53 significant bits. Without one, the wrapped
            // low 32 bits are answered.
            if (overflow && result) {
                double a = left, b = right;
                float_::make_at(result, op == OP_ADD ? a + b : op == OP_SUBTRACT ? a - b : a * b);
                return 0;
            }
            break;
        }
        case OP_OR: r = left | right; break;
        case OP_AND: r = left & right; break;
        case OP_XOR: r = left ^ right; break;
        case OP_REMAINDER:
        case OP_DIVIDE:
            if (right == 0) error::fire(err::math::zero_divide);
            // C++ leaves both / and % undefined for the minimum and -1, so the remainder raises
            // the error too.
            if (left == INT32_MIN && right == -1) error::fire(err::math::overflow);
            if (op == OP_REMAINDER) {
                r = left % right;
            } else if (result && left % right != 0) {
                // 7 / 2 leaves a remainder and becomes 3.5, while 6 / 2 stays the integer 3.
                // Without a result cell, 7 / 2 answers 3.
                float_::make_at(result, double(left) / double(right));
                return 0;
            } else {
                r = left / right;
            }
            break;
        default: sys::runtime_error(sys::RT_NO_SWITCH, KOV_HERE);
    }
    if (result) result->data2 = uint32_t(r);
    return r;
}

namespace {

// Argument 0 receives the right operand; argument 1 becomes an integer!
// holding the left value, so the right operand's worker sees its own type
// on the left.
void exchange(Cell* left, Cell* right) {
    int32_t value = get(left);
    *left = *right;
    cell::make(right, TYPE_INTEGER, 0, uint32_t(value));
}

}  // namespace

Cell* math_op(int op) {
    Cell* left = stack::arg(0);
    Cell* right = stack::arg(1);
    uint32_t type = cell::type(right);
    switch (type) {
        case TYPE_INTEGER:
        case TYPE_CHAR: op_32(get(left), get(right), op, left); return left;
        case TYPE_FLOAT:
        case TYPE_PERCENT:
        case TYPE_TIME: return float_::math_op(op);
        case TYPE_MONEY: worker_for(type)(op); return left;
        case TYPE_PAIR:
        case TYPE_POINT2D:
        case TYPE_POINT3D: {
            MathWorker worker = worker_for(type);
            // Swapping the operands would change the meaning of a division, so an integer divided
            // by a pair or point is refused.
            if (op == OP_DIVIDE) fire_word_type(err::script::not_related, "divide", TYPE_INTEGER);
            exchange(left, right);
            // Subtraction becomes adding the negated right operand: 10 - 3x4 is swapped to 3x4 and
            // 10, negated to -3x-4, and adding 10 gives 7x6.
            if (op == OP_SUBTRACT) {
                actions::get<ACT_NEGATE>(type)(left);
                op = OP_ADD;
            }
            worker(op);
            return left;
        }
        case TYPE_TUPLE: {
            MathWorker worker = worker_for(type);
            if (op == OP_SUBTRACT || op == OP_DIVIDE) fire_word_type(err::script::not_related, op_word(op), TYPE_INTEGER);
            exchange(left, right);
            worker(op);
            return left;
        }
        case TYPE_VECTOR: {
            VectorScalarOp scalar_op = hooks().vector_scalar_op;
            if (!scalar_op) fire_type(err::script::invalid_type, type);
            // The vector is passed first and the number second. The answer is copied to the result
            // slot, and that slot, not argument 0, is returned.
            Cell* result = scalar_op(op, right, left);
            cell::copy(result, stack::result_slot());
            return stack::result_slot();
        }
        case TYPE_DATE: {
            MathWorker worker = worker_for(type);
            if (op != OP_ADD) fire_word_type(err::script::not_related, "subtract", TYPE_INTEGER);
            exchange(left, right);
            worker(OP_ADD);
            return left;
        }
        default: refuse_operand(op, type);
    }
}

namespace {

// ---- make and to ----

Cell* to(Cell*, Cell* spec, int) {
    uint32_t type = cell::type(spec);
    switch (type) {
        // An integer is answered as the spec cell itself, whereas the other conversions push a new
        // cell.
        case TYPE_INTEGER: return spec;
        case TYPE_CHAR: return push(get(spec));
        case TYPE_FLOAT:
        case TYPE_PERCENT: return push(from_double_checked(cell::get_double(spec)));
        case TYPE_TIME: return push(from_double_checked(std::trunc(cell::get_double(spec) + 0.5)));
        default: break;
    }
    // The bound test keeps a large type number from indexing past the hook table; a type with no
    // converter is refused.
    ToInteger convert = type < TYPE_ID_LIMIT ? hooks().to_integer[type] : nullptr;
    if (!convert) fire_bad_to(TYPE_INTEGER, spec);
    return push(convert(spec));
}

Cell* make(Cell* proto, Cell* spec, int type) {
    if (cell::type(spec) == TYPE_LOGIC) return push(spec->data1 == 1 ? 1 : 0);
    return to(proto, spec, type);
}

// ---- random, text, compare ----

void random(Cell* value, bool seed, bool secure, bool) {
    // Seeding uses up the value: its word 2 becomes the seed and its cell turns into unset!.
    if (seed) {
        random::seed(value->data2);
        cell::make(value, TYPE_UNSET);
        return;
    }
    int32_t n = get(value);
    // Zero stays zero, and the generator is not called with a bound of 0.
    if (n != 0) value->data2 = uint32_t(random::int_uniform(secure, n));
}

// Answers what remains of the part budget, which may go negative, because the text is appended
// whole and not cut here. For -42 with part 10 it appends three characters and answers 7.
int form(Cell* value, Cell* buffer, Cell*, int part) {
    constexpr uint32_t kMostDigits = 11;  // "-2147483648"
    SeriesBuffer* b = string::buffer(buffer);
    if (b->unit() == 1) {
        // Digits are ASCII, so a 1-byte text with the room takes them in
        // place, also one made with exactly their room (what a failed
        // conversion leaves past the tail is no content).
        char* at = reinterpret_cast<char*>(b->tail_ptr());
        // The limit is the free room or 11, whichever is less. If the digits do not fit, the tail
        // stays unmoved and the code below appends them instead.
        std::to_chars_result r = std::to_chars(at, at + std::min(b->capacity - b->tail, kMostDigits), get(value));
        if (r.ec == std::errc()) {
            int n = int(r.ptr - at);
            b->tail += uint32_t(n);
            return part - n;
        }
    }
    char digits[kMostDigits];
    int n = int(std::to_chars(digits, digits + kMostDigits, get(value)).ptr - digits);
    string::append_c_bytes(buffer, digits, size_t(n));
    return part - n;
}

int mold(Cell* value, Cell* buffer, bool, bool, bool, Cell* part_arg, int part, int) {
    return form(value, buffer, part_arg, part);
}

int compare(Cell* value1, Cell* value2, int op) {
    uint32_t type = cell::type(value2);
    // Strict equality and find need the same type, so 1 against 1.0 answers 1, meaning different,
    // before any numeric comparison.
    if ((op == COMP_STRICT_EQUAL || op == COMP_FIND) && type != TYPE_INTEGER) return 1;
    switch (type) {
        case TYPE_INTEGER:
        case TYPE_CHAR: {
            int32_t a = get(value1), b = get(value2);
            // Comparing rather than subtracting avoids overflow for operands far apart, such as
            // -2147483648 and 1.
            return a < b ? -1 : a > b ? 1 : 0;
        }
        case TYPE_FLOAT:
        case TYPE_PERCENT:
        case TYPE_TIME: return float_::compare_double(double(get(value1)), TYPE_INTEGER, value2, op);
        case TYPE_MONEY: {
            MoneyCompare money_compare = hooks().money_compare;
            return money_compare ? money_compare(value1, value2, op) : kNotComparable;
        }
        default: return kNotComparable;
    }
}

// ---- one-value actions ----

void absolute() {
    Cell* value = stack::arg(0);
    value->data2 = uint32_t(absolute_checked(get(value)));
}

void negate(Cell* value) {
    if (get(value) == INT32_MIN) error::fire(err::math::overflow);
    value->data2 = uint32_t(-get(value));
}

Cell* complement(Cell* value) {
    // Flipping every bit gives -n - 1, so 5 becomes -6.
    value->data2 = ~value->data2;
    return value;
}

bool even(Cell* value) { return (value->data2 & 1) == 0; }
bool odd(Cell* value) { return (value->data2 & 1) != 0; }

// ---- power ----

// Exponentiation by squaring; false when a product leaves the 32-bit range.
bool power_by_squaring(int32_t base, int32_t exponent, int32_t* out) {
    // For 3 to the 5th, result becomes 3 and base 9, then base 81, then result 243. The exponent
    // must not be negative: shifting a negative one right settles at -1, so the loop might never
    // reach 0.
    int32_t result = 1;
    while (exponent != 0) {
        if ((exponent & 1) && __builtin_mul_overflow(result, base, &result)) return false;
        exponent >>= 1;
        // The base is squared only while exponent bits remain, so 65536 to the 1st succeeds
        // although its square would not fit.
        if (exponent > 0 && __builtin_mul_overflow(base, base, &base)) return false;
    }
    *out = result;
    return true;
}

void power() {
    Cell* base = stack::arg(0);
    Cell* exponent = stack::arg(1);
    uint32_t type = cell::type(exponent);
    if (type != TYPE_INTEGER && type != TYPE_FLOAT) actions::raise_unsupported(type, ACT_POWER, 1);
    // A negative exponent skips the integer path, so 2 to the -1 gives 0.5. An integer power that
    // overflows has not yet changed argument 0, so the double computation below still finds the
    // original base.
    if (type == TYPE_INTEGER && get(exponent) >= 0) {
        int32_t result;
        if (power_by_squaring(get(base), get(exponent), &result)) {
            base->data2 = uint32_t(result);
            return;
        }
    }
    double e = type == TYPE_INTEGER ? double(get(exponent)) : cell::get_double(exponent);
    float_::make_at(base, std::pow(double(get(base)), e));
}

// ---- round ----

void round(Cell* value, Cell* scale, bool even, bool down, bool half_down, bool floor, bool ceiling,
           bool half_ceiling) {
    int64_t s = 1;
    if (scale) {
        uint32_t scale_type = cell::type(scale);
        if (scale_type != TYPE_INTEGER) {
            // A float-like scale rounds as a float and gives its own type.
            double rounded = float_::round_double(double(get(value)), false, scale, even, down, half_down,
                                                  floor, ceiling, half_ceiling);
            float_::make_typed(value, scale_type, rounded);
            return;
        }
        s = absolute_checked(get(scale));
    }
    int64_t v = get(value);
    // A scale of 0 leaves the value unchanged and must be caught before the modulo.
    if (s == 0) return;
    int64_t a = v < 0 ? -v : v;
    int64_t r = a % s;
    if (r == 0) return;
    // 64-bit arithmetic: the next multiple may lie outside the 32-bit range,
    // which only matters when it is the answer.
    int64_t d = s - r;
    // For -7 at scale 2, a is 7, r and d are 1, toward_zero is -6 and up is 8.
    int64_t up = a + d;
    int64_t sign = v < 0 ? -1 : 1;
    int64_t toward_zero = sign * (a - r);
    int64_t n;
    // Down, floor and ceiling decide outright; the other modes matter only on a tie, when r equals
    // d. For -7 at scale 2, floor gives -8 and ceiling -6; even gives -8 because 7 / 2 is the odd
    // 3; half_down and half_ceiling give -6, and the default rounds away from zero to -8.
    if (down) n = toward_zero;
    else if (floor) n = v > 0 ? a - r : -up;
    else if (ceiling) n = v > 0 ? up : r - a;
    else if (r < d) n = toward_zero;
    else if (r > d) n = sign * up;
    else if (even) n = (a / s) % 2 == 0 ? toward_zero : sign * up;
    else if (half_down) n = toward_zero;
    else if (half_ceiling) n = v > 0 ? up : r - a;
    else n = sign * up;
    // 2147483647 at scale 10 would round up to 2147483650 and raises overflow, whereas down gives
    // 2147483640.
    if (n < INT32_MIN || n > INT32_MAX) error::fire(err::math::overflow);
    value->data2 = uint32_t(int32_t(n));
}

}  // namespace

void init() {
    ActionRow row = ActionRow::empty()
            .set<ACT_MAKE>(make)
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
            .set<ACT_ODD_Q>(odd)
            .set<ACT_COMPLEMENT>(complement);
    set_arithmetic<math_op>(row);
    set_bitwise<math_op>(row);
    datatype::register_type(TYPE_INTEGER, 0, "integer!", row);
}

}  // namespace kov::integer

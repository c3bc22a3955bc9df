/*
 * Implements the construction, text output, comparison and arithmetic of char! values, and
 * registers them as the type's actions. The arithmetic actions only pass an operation code to one
 * worker, which reads both operands from the argument stack and leaves the result in the first
 * one's cell. Construction and arithmetic both compute in 64 bits and check the range once at the
 * end, but only construction refuses surrogates. The one piece of shared state is the hook for
 * vector! operands, which raises an error until it is set.
 */
#include "datatypes/char.h"

#include <cmath>

#include "datatypes/datatype.h"
#include "datatypes/number.h"
#include "datatypes/string-actions.h"
#include "datatypes/string.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/unicode.h"

namespace kov::char_ {

namespace {

void no_vector_op(int, Cell*, Cell*) { error::fire(err::internal::not_done); }
VectorOp g_vector_op = no_vector_op;

[[noreturn]] void bad_to(const Cell* spec) {
    Cell target;
    datatype::make_at(&target, TYPE_CHAR);
    error::fire(err::script::bad_to_arg, &target, spec);
}

// A double truncated toward zero to 32 bits; outside them (or NaN) the
// lowest 32-bit value.
int32_t truncate32(double d) {
    double t = std::trunc(d);
    // The test is negated so that NaN, which fails every comparison, also takes this exit. In make
    // the negative answer then fails the range check, so a NaN or huge float! raises out-of-range.
    if (!(t >= -2147483648.0 && t <= 2147483647.0)) return INT32_MIN;
    return int32_t(t);
}

// What is returned is the remaining length budget, less the one code point written.
int form(Cell* value, Cell* buffer, Cell*, int part) {
    string::append_code_point(string::buffer(buffer), value->data2);
    return part - 1;
}

int mold(Cell* value, Cell* buffer, bool, bool all, bool, Cell*, int part, int) {
    string::append_c_text(buffer, "#\"");
    string::append_escaped_char(buffer, value->data2, all);
    string::append_c_text(buffer, "\"");
    // The 4 are the three delimiter characters and one code point.
    return part - 4;
}

// An integer! equals a char! of the same number under ordinary equality but not under find or
// strict equality: 97 against the char! of code point 97 gives 0 for the first and 1 for the other
// two. Other types are not comparable, except that those two codes answer 1 for them as well.
int compare(Cell* value1, Cell* value2, int op) {
    uint32_t t2 = cell::type(value2);
    if ((op == COMP_FIND || op == COMP_STRICT_EQUAL) && t2 != TYPE_CHAR) return 1;
    if (t2 != TYPE_INTEGER && t2 != TYPE_CHAR) return kNotComparable;
    return order(value1->data2, value2->data2);
}

void add() { do_math(0); }
void subtract() { do_math(1); }
void multiply() { do_math(2); }
void divide() { do_math(3); }
void remainder() { do_math(4); }
void or_() { do_math(5); }
void and_() { do_math(6); }
void xor_() { do_math(7); }

}  // namespace

Cell* push(uint32_t cp) { return make_at(stack::push_slot(), cp); }

Cell* make_in(const Cell* block, uint32_t cp) { return make_at(block::alloc_tail(block), cp); }

void set_vector_op(VectorOp op) { g_vector_op = op ? op : no_vector_op; }

Cell* make(Cell* proto, Cell* spec, int) {
    int64_t cp;
    uint32_t st = cell::type(spec);
    switch (st) {
        case TYPE_CHAR: case TYPE_INTEGER: cp = int32_t(spec->data2); break;
        case TYPE_FLOAT: case TYPE_PERCENT: cp = truncate32(cell::get_double(spec)); break;
        case TYPE_BINARY: {
            SeriesBuffer* b = string::buffer(spec);
            // The index may lie past the tail, where a plain subtraction would wrap around; such a
            // binary! counts as empty and is refused.
            uint32_t n = spec->data1 < b->used() ? b->used() - spec->data1 : 0;
            if (n == 0) bad_to(spec);
            int32_t available = int32_t(std::min<uint32_t>(n, 0x7FFFFFFF));
            cp = unicode::decode_utf8_char_checked(b->head_ptr() + spec->data1, &available);
            if (cp < 0) error::fire(err::access::invalid_utf8, spec);
            break;
        }
        default:
            if (!string::any_string(st) || string::count_to_tail(spec) == 0) bad_to(spec);
            cp = string::code_point_at(spec, spec->data1);
    }
    // This one check serves every source type, so a negative integer!, kept negative by the signed
    // read above, is caught here too.
    if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) error::fire(err::script::out_of_range, spec);
    return cell::make(proto, TYPE_CHAR, 0, uint32_t(cp));
}

// Operands are 32-bit, so no sum, difference or product can overflow the 64-bit result before the
// range check. A percent! is accepted by make but refused here.
void do_math(int op) {
    Cell* left = stack::arg(0);
    Cell* right = stack::arg(1);
    int64_t r;
    switch (cell::type(right)) {
        case TYPE_CHAR: case TYPE_INTEGER: r = int32_t(right->data2); break;
        case TYPE_FLOAT: r = truncate32(cell::get_double(right)); break;
        // The operands are handed over vector first, and the range check and the store below are
        // skipped.
        case TYPE_VECTOR: g_vector_op(op, right, left); return;
        default: number::refuse_operand(op, cell::type(right));
    }
    int64_t a = int32_t(left->data2);
    int64_t result;
    switch (op) {
        case 0: result = a + r; break;
        case 1: result = a - r; break;
        case 2: result = a * r; break;
        case 3:
        case 4:
            if (r == 0) error::fire(err::math::zero_divide);
            // Division truncates toward zero: 97 / 2 gives 48, while 97 / -2 gives -48 and then
            // raises overflow. The remainder takes the sign of the left operand, so 97 % -2 is 1.
            result = op == 3 ? a / r : a % r;
            break;
        // The cast back to signed makes a result with the top bit set negative: 97 or -1 gives -1
        // and raises overflow, while 97 and -1 gives 97.
        case 5: result = int32_t(uint32_t(a) | uint32_t(r)); break;
        case 6: result = int32_t(uint32_t(a) & uint32_t(r)); break;
        case 7: result = int32_t(uint32_t(a) ^ uint32_t(r)); break;
        default: error::fire(err::internal::not_here);
    }
    // Anything outside 32 bits, below 0 or beyond the last code point.
    if (result < 0 || result > 0x10FFFF) error::fire(err::math::overflow);
    // Only word 2 is written; the cell is already a char!, so its header stays as it is.
    left->data2 = uint32_t(result);
}

void init() {
    datatype::register_type(TYPE_CHAR, TYPE_INTEGER, "char!",
                            ActionRow::empty()
                                .set<ACT_MAKE>(make)
                                .set<ACT_TO>(make)
                                .inherit(ACT_RANDOM)
                                .inherit(ACT_ABSOLUTE)
                                .inherit(ACT_EVEN_Q)
                                .inherit(ACT_ODD_Q)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_COMPARE>(compare)
                                .set<ACT_ADD>(add)
                                .set<ACT_SUBTRACT>(subtract)
                                .set<ACT_MULTIPLY>(multiply)
                                .set<ACT_DIVIDE>(divide)
                                .set<ACT_REMAINDER>(remainder)
                                .set<ACT_OR>(or_)
                                .set<ACT_AND>(and_)
                                .set<ACT_XOR>(xor_));
}

}  // namespace kov::char_

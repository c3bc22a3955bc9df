// The inline path of the built-in operators.
//
// When the operator's value is a built-in arithmetic or bitwise op (`+ - * /
// % and or xor`, the op! made from the action itself) or one of the seven
// comparisons (the op! made from the native), whatever word names it, and
// the left operand is an integer! or float! value, the call is made here
// without the general argument fetching: under the same frame an ordinary
// call would mark, the right operand is taken (a number literal or a word's
// number value is read at once; anything else is evaluated as the ordinary
// call would evaluate it) and the type's action, or the comparison native,
// runs on the two cells. A right operand that is not a number is checked
// against the operator's argument types exactly as an ordinary call checks
// it. Results and errors are the ordinary call's; anything else takes the
// ordinary call.
//
// The architecture chapter: docs/architecture/fast-paths.md
#pragma once

#include "datatypes/char.h"
#include "datatypes/datatype.h"
#include "datatypes/float.h"
#include "datatypes/logic.h"
#include "evaluator/interpreter-internal.h"
#include "evaluator/natives.h"
#include "runtime/actions.h"
#include "runtime/status.h"
#include "runtime/cell.h"

namespace kov::interpreter::fast {

constexpr uint32_t kActionOp = TYPE_OP | (TYPE_ACTION << 16);
constexpr uint32_t kNativeOp = TYPE_OP | (TYPE_NATIVE << 16);

inline bool number_type(uint32_t t) { return t == TYPE_INTEGER || t == TYPE_FLOAT; }

inline bool inline_action(uint32_t action) {
    switch (action) {
        case ACT_ADD: case ACT_SUBTRACT: case ACT_MULTIPLY: case ACT_DIVIDE: case ACT_REMAINDER:
        case ACT_AND: case ACT_OR: case ACT_XOR: return true;
        default: return false;
    }
}

// The seven comparisons sit in consecutive slots; none of them takes a
// refinement or runs code.
inline bool inline_comparison(uint32_t slot) {
    return slot >= natives::SLOT_EQUAL_Q && slot <= natives::SLOT_GREATER_OR_EQUAL_Q;
}

// The number a right operand cell stands for without evaluation: a number
// literal, or a word whose value is a number. Null for anything else.
inline const Cell* number_at_hand(const Cell* right) {
    if (cell::type(right) == TYPE_WORD) right = word_value(right);
    return right && number_type(cell::type(right)) ? right : nullptr;
}

// Two integer! operands whose result is an integer! or a logic! (no
// overflow, no zero divisor, an exact quotient) are computed right here,
// the way the integer action or the comparison computes them: the result
// is written over the left operand (an integer keeps the left cell's
// header, a logic! gets a new one). False when anything else must happen
// (another operator, or a result the action computes): the action then
// runs as usual, with its frame.
inline bool integer_in_place(const Cell* op, Cell* left, const Cell* right) {
    if (cell::type(left) != TYPE_INTEGER || cell::type(right) != TYPE_INTEGER) return false;
    int32_t a = int32_t(left->data2), b = int32_t(right->data2), r;
    if (op->header == kNativeOp) {
        bool flag;
        switch (op->data1) {
            case natives::SLOT_EQUAL_Q: case natives::SLOT_STRICT_EQUAL_Q: flag = a == b; break;
            case natives::SLOT_NOT_EQUAL_Q: flag = a != b; break;
            case natives::SLOT_LESSER_Q: flag = a < b; break;
            case natives::SLOT_GREATER_Q: flag = a > b; break;
            case natives::SLOT_LESSER_OR_EQUAL_Q: flag = a <= b; break;
            case natives::SLOT_GREATER_OR_EQUAL_Q: flag = a >= b; break;
            default: return false;
        }
        cell::make(left, TYPE_LOGIC, flag ? 1 : 0);  // as logic::make_at, in place
        return true;
    }
    if (op->header != kActionOp) return false;
    switch (op->data1) {
        case ACT_ADD: if (__builtin_add_overflow(a, b, &r)) return false; break;
        case ACT_SUBTRACT: if (__builtin_sub_overflow(a, b, &r)) return false; break;
        case ACT_MULTIPLY: if (__builtin_mul_overflow(a, b, &r)) return false; break;
        case ACT_DIVIDE:
            if (b == 0 || (a == INT32_MIN && b == -1) || a % b != 0) return false;
            r = a / b;
            break;
        case ACT_REMAINDER:
            if (b == 0 || (a == INT32_MIN && b == -1)) return false;
            r = a % b;
            break;
        case ACT_AND: r = a & b; break;
        case ACT_OR: r = a | b; break;
        case ACT_XOR: r = a ^ b; break;
        default: return false;
    }
    left->data2 = uint32_t(r);
    return true;
}

// The operators integer_in_place computes, each named by a code read once
// from its op! cell (none for any other op!, which integer_in_place never
// computes), so that an instruction that keeps its operator's cell
// computes two integers without reading that cell's kind and slot again.
enum InPlaceOp : uint8_t {
    IN_PLACE_NONE,
    IN_PLACE_EQUAL,
    IN_PLACE_NOT_EQUAL,
    IN_PLACE_LESSER,
    IN_PLACE_GREATER,
    IN_PLACE_LESSER_OR_EQUAL,
    IN_PLACE_GREATER_OR_EQUAL,
    IN_PLACE_STRICT_EQUAL,  // as IN_PLACE_EQUAL for two integers; exact, and false across types, for floats
    IN_PLACE_ADD,
    IN_PLACE_SUBTRACT,
    IN_PLACE_MULTIPLY,
    IN_PLACE_DIVIDE,
    IN_PLACE_REMAINDER,
    IN_PLACE_AND,
    IN_PLACE_OR,
    IN_PLACE_XOR,
};

inline uint8_t in_place_op(const Cell* op) {
    if (op->header == kNativeOp) {
        switch (op->data1) {
            case natives::SLOT_EQUAL_Q: return IN_PLACE_EQUAL;
            case natives::SLOT_STRICT_EQUAL_Q: return IN_PLACE_STRICT_EQUAL;
            case natives::SLOT_NOT_EQUAL_Q: return IN_PLACE_NOT_EQUAL;
            case natives::SLOT_LESSER_Q: return IN_PLACE_LESSER;
            case natives::SLOT_GREATER_Q: return IN_PLACE_GREATER;
            case natives::SLOT_LESSER_OR_EQUAL_Q: return IN_PLACE_LESSER_OR_EQUAL;
            case natives::SLOT_GREATER_OR_EQUAL_Q: return IN_PLACE_GREATER_OR_EQUAL;
            default: return IN_PLACE_NONE;
        }
    }
    if (op->header != kActionOp) return IN_PLACE_NONE;
    switch (op->data1) {
        case ACT_ADD: return IN_PLACE_ADD;
        case ACT_SUBTRACT: return IN_PLACE_SUBTRACT;
        case ACT_MULTIPLY: return IN_PLACE_MULTIPLY;
        case ACT_DIVIDE: return IN_PLACE_DIVIDE;
        case ACT_REMAINDER: return IN_PLACE_REMAINDER;
        case ACT_AND: return IN_PLACE_AND;
        case ACT_OR: return IN_PLACE_OR;
        case ACT_XOR: return IN_PLACE_XOR;
        default: return IN_PLACE_NONE;
    }
}

// The integer operator whose code is `code` on a and b, as the integer
// actions compute it: false when they would not answer an integer! or a
// logic! in place (an overflow, a division with a remainder or by zero);
// else a comparison's answer in `flag` (`compared` true) or the number in
// `r`.
[[gnu::always_inline]] inline bool integer_op(uint8_t code, int32_t a, int32_t b, int32_t& r, bool& flag,
                                              bool& compared) {
    compared = false;
    switch (code) {
        case IN_PLACE_EQUAL: case IN_PLACE_STRICT_EQUAL: flag = a == b; break;
        case IN_PLACE_NOT_EQUAL: flag = a != b; break;
        case IN_PLACE_LESSER: flag = a < b; break;
        case IN_PLACE_GREATER: flag = a > b; break;
        case IN_PLACE_LESSER_OR_EQUAL: flag = a <= b; break;
        case IN_PLACE_GREATER_OR_EQUAL: flag = a >= b; break;
        case IN_PLACE_ADD: return !__builtin_add_overflow(a, b, &r);
        case IN_PLACE_SUBTRACT: return !__builtin_sub_overflow(a, b, &r);
        case IN_PLACE_MULTIPLY: return !__builtin_mul_overflow(a, b, &r);
        case IN_PLACE_DIVIDE:
            if (b == 0 || (a == INT32_MIN && b == -1) || a % b != 0) return false;
            r = a / b;
            return true;
        case IN_PLACE_REMAINDER:
            if (b == 0 || (a == INT32_MIN && b == -1)) return false;
            r = a % b;
            return true;
        case IN_PLACE_AND: r = a & b; return true;
        case IN_PLACE_OR: r = a | b; return true;
        case IN_PLACE_XOR: r = a ^ b; return true;
        default: return false;
    }
    compared = true;
    return true;
}

// Whether the code is one of the seven comparisons.
inline bool comparison_code(uint8_t code) { return code >= IN_PLACE_EQUAL && code <= IN_PLACE_GREATER_OR_EQUAL; }

// A comparison of two char! values, its answer written over the left one
// as the comparison native writes it: their order (char_::order) taken as
// the integer comparison takes two integers' order, since the comparison
// natives answer from the order alone. False, having changed nothing, for
// anything else.
[[gnu::noinline]] inline bool chars_in_place(uint8_t code, Cell* left, const Cell* right) {
    if (cell::type(left) != TYPE_CHAR || cell::type(right) != TYPE_CHAR || !comparison_code(code)) return false;
    int32_t r;
    bool flag, compared;
    integer_op(code, char_::order(left->data2, right->data2), 0, r, flag, compared);
    cell::make(left, TYPE_LOGIC, flag ? 1 : 0);  // as logic::make_at, in place
    return true;
}

// An equality (=, <>, ==) of two words of any word type, its answer
// written over the left one as the comparison native writes it: the
// word's compare action decides, as the native's call would have it
// decide, and for these codes it neither raises nor runs code. False,
// having changed nothing, for anything else.
bool words_in_place(uint8_t code, Cell* left, const Cell* right);

// A comparison of two string! values, its answer written over the left one
// as the comparison native writes it: the type's compare action, which
// neither raises nor runs code for two texts of one type. False, having
// changed nothing, for anything else.
[[gnu::noinline]] inline bool texts_in_place(uint8_t code, Cell* left, const Cell* right) {
    if (cell::type(left) != TYPE_STRING || cell::type(right) != TYPE_STRING || !comparison_code(code)) return false;
    static constexpr int kComparisons[] = {0, COMP_EQUAL, COMP_NOT_EQUAL, COMP_LESSER, COMP_GREATER,
                                           COMP_LESSER_EQUAL, COMP_GREATER_EQUAL};
    Cell r = *right;
    logic::make_at(left, actions::compare(left, &r, kComparisons[code]));
    return true;
}

// integer_in_place(op, left, right) for the op! whose code is `code`: the
// same answer, the same result written over the left operand.
[[gnu::always_inline]] inline bool integer_by_code(uint8_t code, Cell* left, const Cell* right) {
    if (cell::type(left) != TYPE_INTEGER || cell::type(right) != TYPE_INTEGER) return false;
    int32_t r;
    bool flag, compared;
    if (!integer_op(code, int32_t(left->data2), int32_t(right->data2), r, flag, compared)) return false;
    if (compared) {
        cell::make(left, TYPE_LOGIC, flag ? 1 : 0);  // as logic::make_at, in place
    } else {
        left->data2 = uint32_t(r);
    }
    return true;
}

// integer_by_code's answer made in `out`, a cell the caller holds, the
// operands left as they are. A step that copies the answer on (a set, a
// loop's test) writes it whole from there: reading back a cell just
// written part by part would wait for those writes to reach the cache.
[[gnu::always_inline]] inline bool integer_answer(uint8_t code, const Cell* left, const Cell* right, Cell& out) {
    if (cell::type(left) != TYPE_INTEGER || cell::type(right) != TYPE_INTEGER) return false;
    int32_t r;
    bool flag, compared;
    if (!integer_op(code, int32_t(left->data2), int32_t(right->data2), r, flag, compared)) return false;
    if (compared) {
        cell::make(&out, TYPE_LOGIC, flag ? 1 : 0);
    } else {
        out = *left;  // the left operand's header and payload, as the in-place step keeps them
        out.data2 = uint32_t(r);
    }
    return true;
}

// The operator whose code is `code` on two numbers that are not both
// integers (or two integers whose quotient the integer action makes a
// float!), as the float action and the float compare answer them: the
// answer made whole in `out`, which may be the left operand. False for the
// bitwise operators, which a float! has not (the general call refuses
// them), and for anything but integer! and float! operands.
[[gnu::always_inline]] inline bool float_op(uint8_t code, const Cell* left, const Cell* right, Cell* out) {
    uint32_t lt = cell::type(left), rt = cell::type(right);
    double a, b;
    if (lt == TYPE_FLOAT) a = cell::get_double(left);
    else if (lt == TYPE_INTEGER) a = double(int32_t(left->data2));
    else return false;
    if (rt == TYPE_FLOAT) b = cell::get_double(right);
    else if (rt == TYPE_INTEGER) b = double(int32_t(right->data2));
    else return false;
    bool flag;
    switch (code) {
        case IN_PLACE_EQUAL: flag = float_::compare_doubles(a, b, COMP_EQUAL) == 0; break;
        case IN_PLACE_NOT_EQUAL: flag = float_::compare_doubles(a, b, COMP_NOT_EQUAL) != 0; break;
        case IN_PLACE_STRICT_EQUAL: flag = lt == rt && float_::compare_doubles(a, b, COMP_STRICT_EQUAL) == 0; break;
        case IN_PLACE_LESSER: flag = float_::compare_doubles(a, b, COMP_LESSER) < 0; break;
        case IN_PLACE_GREATER: flag = float_::compare_doubles(a, b, COMP_GREATER) > 0; break;
        case IN_PLACE_LESSER_OR_EQUAL: flag = float_::compare_doubles(a, b, COMP_LESSER_EQUAL) <= 0; break;
        case IN_PLACE_GREATER_OR_EQUAL: flag = float_::compare_doubles(a, b, COMP_GREATER_EQUAL) >= 0; break;
        case IN_PLACE_ADD: float_::make_at(out, float_::op_64(a, b, number::OP_ADD)); return true;
        case IN_PLACE_SUBTRACT: float_::make_at(out, float_::op_64(a, b, number::OP_SUBTRACT)); return true;
        case IN_PLACE_MULTIPLY: float_::make_at(out, float_::op_64(a, b, number::OP_MULTIPLY)); return true;
        case IN_PLACE_DIVIDE: float_::make_at(out, float_::op_64(a, b, number::OP_DIVIDE)); return true;
        case IN_PLACE_REMAINDER: float_::make_at(out, float_::op_64(a, b, number::OP_REMAINDER)); return true;
        default: return false;
    }
    cell::make(out, TYPE_LOGIC, flag ? 1 : 0);  // as logic::make_at
    return true;
}

// Two numbers the integer step does not answer: two integers whose
// quotient the integer action makes a float! (a divisor neither zero nor
// an overflow's), or operands not both integers, by float_op. False when
// the action must run (an integer overflow or zero divisor, another type).
[[gnu::always_inline]] inline bool float_rest(uint8_t code, const Cell* left, const Cell* right, Cell* out) {
    if (cell::type(left) == TYPE_INTEGER && cell::type(right) == TYPE_INTEGER) {
        if (code != IN_PLACE_DIVIDE) return false;
        int32_t a = int32_t(left->data2), b = int32_t(right->data2);
        if (b == 0 || (a == INT32_MIN && b == -1)) return false;
    }
    return float_op(code, left, right, out);
}

// integer_by_code, and the floats' answers too, written over the left
// operand (a float! or a logic! with a new header, as their actions make
// them).
[[gnu::always_inline]] inline bool number_by_code(uint8_t code, Cell* left, const Cell* right) {
    if (integer_by_code(code, left, right)) [[likely]] return true;
    return float_rest(code, left, right, left);
}

// integer_answer, and the floats' answers too, made in `out`.
[[gnu::always_inline]] inline bool number_answer(uint8_t code, const Cell* left, const Cell* right, Cell& out) {
    if (integer_answer(code, left, right, out)) [[likely]] return true;
    return float_rest(code, left, right, &out);
}

// The walker's in-place step: integer_in_place, and the floats' answers
// too (the op! read for its code only then).
inline bool number_in_place(const Cell* op, Cell* left, const Cell* right) {
    if (integer_in_place(op, left, right)) return true;
    uint8_t code = in_place_op(op);
    return code != IN_PLACE_NONE && float_rest(code, left, right, left);
}

// Runs the operator on the two cells of the native frame on top (the
// left operand at the base, the right above it): the type's action, or
// the comparison native when entry is null; drops the frame, leaving the
// result.
void run_operator(const Cell* op, StackEntry entry);

// The action an inline operator runs on a left operand of that type (null
// for a comparison, whose native runs, and for a type without it, which
// takes the ordinary call).
StackEntry operator_entry(const Cell* op, const Cell* left);
// The rest of an inline operator whose frame is on top, the right operand
// evaluated and pushed above the left one: the operand's check, the
// computation, the frame dropped (infix_call's end). The caller has found
// the operator's entry (operator_entry) where it needs one.
void finish_operand(const Cell* op, const Cell* name, Cell* left);

// The call with its frame: the right operand is the number at hand, or
// null when it must be evaluated. Answers as try_infix does.
bool infix_call(const Cell* op, const Cell* name, Cursor& at, Cell* left, const Cell* number, Status& status);

// The left operand is the cell at `left`; the cursor (synced) is at the
// operator's word `name`, whose value is `op`. Answers false, having
// changed nothing, when the inline path does not apply. Otherwise it
// answers true with the call's status in `status`: on success the result
// replaces the left operand and the cursor, synced, is past the right
// operand.
// Two integers computed in place are the common case, kept inline.
inline bool try_infix(const Cell* op, const Cell* name, Cursor& at, Cell* left, Status& status) {
    if (!number_type(cell::type(left))) {
        // Any other value compared: the comparison natives take every
        // type, so the call is the inline one with the operand evaluated.
        if (op->header != kNativeOp || !inline_comparison(op->data1) || at.index + 1 >= at.count) return false;
        return infix_call(op, name, at, left, nullptr, status);
    }
    // The ordinary call reports a missing right operand.
    if (at.index + 1 >= at.count) return false;
    // The in-place computation knows its own operators: it is tried first,
    // and the list of inline operators is read only when it cannot help.
    const Cell* number = number_at_hand(at.cells + at.index + 1);
    if (number && number_in_place(op, left, number)) {
        at.index += 2;
        status = STATUS_OK;
        return true;
    }
    if (op->header == kActionOp ? !inline_action(op->data1)
                                : !(op->header == kNativeOp && inline_comparison(op->data1)))
        return false;
    return infix_call(op, name, at, left, number, status);
}

}  // namespace kov::interpreter::fast

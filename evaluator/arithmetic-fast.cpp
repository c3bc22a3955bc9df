#include "evaluator/arithmetic-fast.h"

#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/logic.h"
#include "datatypes/native.h"
#include "datatypes/word.h"
#include "evaluator/interpreter-internal.h"
#include "evaluator/native-table.h"
#include "evaluator/natives.h"
#include "evaluator/stack.h"
#include "runtime/collector.h"

namespace kov::interpreter::fast {

namespace {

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

const int32_t kNoRefinements[1] = {-1};

// The number a right operand cell stands for without evaluation: a number
// literal, or a word whose value is a number. Null for anything else.
inline const Cell* number_at_hand(const Cell* right) {
    if (cell::type(right) == TYPE_WORD) right = bound_value(right);
    return right && number_type(cell::type(right)) ? right : nullptr;
}

// Two integer! operands whose result is an integer! or a logic! (no
// overflow, no zero divisor, an exact quotient) are computed right here,
// the way the integer action or the comparison computes them: the result
// is written over the left operand (an integer keeps the left cell's
// header, a logic! gets a new one). False when anything else must happen:
// the action then runs as usual, with its frame.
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
        logic::make_at(left, flag);
        return true;
    }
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

// Runs the operator on the two cells of the frame on top (left at the
// base, right above it) and drops the frame, leaving the result.
inline void run(const Cell* op, StackEntry entry) {
    if (entry) {
        entry();
    } else {
        // Comparisons answer in the result slot and never exit.
        (void)natives::get(op->data1)(false, kNoRefinements);
    }
    stack::unwind();
}

}  // namespace

bool try_infix(const Cell* op, const Cell* name_cell, Cursor& at, Cell* left, Status& status) {
    if (!number_type(cell::type(left))) return false;
    bool action_op = op->header == kActionOp;
    if (action_op ? !inline_action(op->data1) : !(op->header == kNativeOp && inline_comparison(op->data1)))
        return false;
    // The ordinary call reports a missing right operand.
    if (at.index + 1 >= at.count) return false;
    const Cell* number = number_at_hand(at.cells + at.index + 1);
    if (number && integer_in_place(op, left, number)) {
        at.index += 2;
        status = STATUS_OK;
        return true;
    }
    // A type without the action (a float! has no `and`) takes the ordinary
    // call, which raises the error.
    StackEntry entry = nullptr;
    if (action_op) {
        entry = reinterpret_cast<StackEntry>(datatype::slot(cell::type(left), op->data1));
        if (!entry) return false;
    }

    Cell name = *name_cell;
    at.index++;
    status = STATUS_OK;
    stack::g_args.top = left;
    stack::mark_word(&name, stack::FRAME_INTERP_NATIVE);
    stack::g_args.top = left + 1;
    if (number) {
        at.index++;
        stack::push(number);
        run(op, entry);
        return true;
    }

    // The right operand is evaluated as the ordinary call evaluates an
    // argument of an operator: one expression, no infix after it. It may
    // run any code, even redefine the operator, so the op is held here.
    Cell callee = *op;
    gc::Roots roots;
    roots.add(&callee);
    status = step(at, STEP_NO_INFIX);
    if (status != STATUS_OK) return true;
    Cell* value = stack::g_args.top - 1;
    if (!number_type(cell::type(value))) {
        callee.header = kov::op::source_type(&callee);
        check_argument(&callee, 1, &name, value);
    }
    if (integer_in_place(&callee, left, value)) stack::unwind();
    else run(&callee, entry);
    return true;
}

}  // namespace kov::interpreter::fast

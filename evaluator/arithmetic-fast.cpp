#include "evaluator/arithmetic-fast.h"

#include "datatypes/context.h"
#include "datatypes/datatype.h"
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
    if (cell::type(right) == TYPE_WORD) {
        const Cell* v = global_value(right);
        if (!v) {
            if (!right->data1 || right->data3 == word::kUnresolved) return nullptr;
            v = context::value_at(right->data1, right->data3);
            if (!v) return nullptr;
        }
        right = v;
    }
    return number_type(cell::type(right)) ? right : nullptr;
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

bool try_infix(const Cell* op, const Cell* name, Cursor& at, Cell* left, Status& status) {
    bool action_op = op->header == kActionOp;
    if (action_op ? !inline_action(op->data1) : !(op->header == kNativeOp && inline_comparison(op->data1)))
        return false;
    if (!number_type(cell::type(left))) return false;
    // A type without the action (a float! has no `and`) takes the ordinary
    // call, which raises the error.
    StackEntry entry = nullptr;
    if (action_op) {
        entry = reinterpret_cast<StackEntry>(datatype::slot(cell::type(left), op->data1));
        if (!entry) return false;
    }
    const Cell* right = at.synced_cell();
    if (!right) return false;  // the ordinary call reports the missing argument

    stack::g_args.top = left;
    stack::mark_word(name, stack::FRAME_INTERP_NATIVE);
    stack::g_args.top = left + 1;
    status = STATUS_OK;
    if (const Cell* number = number_at_hand(right)) {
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
    status = eval_expression(at, STEP_NO_INFIX);
    if (status != STATUS_OK) return true;
    Cell* value = stack::g_args.top - 1;
    if (!number_type(cell::type(value))) {
        callee.header = kov::op::source_type(&callee);
        check_argument(&callee, 1, name, value);
    }
    run(&callee, entry);
    return true;
}

}  // namespace kov::interpreter::fast

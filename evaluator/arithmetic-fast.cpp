#include "evaluator/arithmetic-fast.h"

#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/logic.h"
#include "datatypes/native.h"
#include "datatypes/word.h"
#include "evaluator/interpreter-internal.h"
#include "evaluator/native-table.h"
#include "evaluator/natives.h"
#include "runtime/actions.h"
#include "runtime/stack.h"
#include "runtime/collector.h"

namespace kov::interpreter::fast {

namespace {

const int32_t kNoRefinements[1] = {-1};

// Runs the operator on the two cells of the frame on top (left at the
// base, right above it) and drops the frame, leaving the result.
inline void run(const Cell* op, StackEntry entry) {
    if (entry) {
        entry();
    } else {
        // Comparisons answer in the result slot and never exit.
        (void)natives::get(native::index_of(op))(false, kNoRefinements);
    }
    stack::unwind();
}

// The right operand (the cursor is before its cell): one step without
// infix. Untraced, a paren, the usual case, is run at once.
inline Status operand(Cursor& at) {
    const Cell* value = at.cells + at.index;
    if (cell::type(value) != TYPE_PAREN || g_tracing) return step(at, STEP_NO_INFIX);
    at.index++;
    Status s = paren_in_place(value);
    at.sync();
    return s;
}

}  // namespace

void run_operator(const Cell* op, StackEntry entry) { run(op, entry); }

bool infix_call(const Cell* op, const Cell* name_cell, Cursor& at, Cell* left, const Cell* number,
                Status& status) {
    // A type without the action (a float! has no `and`) takes the ordinary
    // call, which raises the error.
    StackEntry entry = nullptr;
    if (op->header == kActionOp) {
        entry = reinterpret_cast<StackEntry>(datatype::slot(cell::type(left), native::index_of(op)));
        if (!entry) return false;
    }

    Cell name = *name_cell;
    at.index++;
    status = STATUS_OK;
    stack::g_args.top = left;
    stack::mark_word(&name, interpreter::native_frame_kind());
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
    status = operand(at);
    if (status != STATUS_OK) return true;
    finish_operand(&callee, &name, left);
    return true;
}

bool words_in_place(uint8_t code, Cell* left, const Cell* right) {
    int op = code == IN_PLACE_EQUAL          ? COMP_EQUAL
             : code == IN_PLACE_NOT_EQUAL    ? COMP_NOT_EQUAL
             : code == IN_PLACE_STRICT_EQUAL ? COMP_STRICT_EQUAL
                                             : -1;
    if (op < 0 || !word::any_word_type(cell::type(left)) || !word::any_word_type(cell::type(right))) return false;
    bool flag = actions::compare(left, const_cast<Cell*>(right), op);
    cell::make(left, TYPE_LOGIC, flag ? 1 : 0);  // as logic::make_at, in place
    return true;
}

StackEntry operator_entry(const Cell* op, const Cell* left) {
    if (op->header != kActionOp) return nullptr;
    return reinterpret_cast<StackEntry>(datatype::slot(cell::type(left), native::index_of(op)));
}

void finish_operand(const Cell* op_in, const Cell* name, Cell* left) {
    StackEntry entry = operator_entry(op_in, left);
    Cell callee = *op_in;
    Cell* value = stack::g_args.top - 1;
    if (!number_type(cell::type(value))) {
        callee.header = kov::op::source_type(&callee);
        check_argument(&callee, 1, name, value);
    }
    uint8_t code = in_place_op(&callee);
    if (number_in_place(&callee, left, value) || chars_in_place(code, left, value) ||
        words_in_place(code, left, value) || texts_in_place(code, left, value)) {
        stack::unwind();  // the answer is in the native's result slot, the left operand's cell
    } else {
        run(&callee, entry);
    }
}

}  // namespace kov::interpreter::fast

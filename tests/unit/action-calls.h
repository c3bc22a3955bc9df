// Actions called the way the evaluator calls them: the argument-stack
// entries inside a native frame, and `make`/`to` through the action table.
#pragma once

#include "datatypes/datatype.h"
#include "runtime/actions.h"
#include "runtime/stack.h"
#include "runtime/cell.h"

namespace kov::test {

// Calls an argument-stack action of the first operand's type inside a
// native frame, with the operands as its arguments; answers argument 0.
template <Action A, typename... More>
Cell call_stack_action(Cell first, More... more) {
    stack::mark_native(0);
    stack::push(&first);
    (stack::push(&more), ...);
    try {
        actions::get_for<A>(&first)();
    } catch (...) {
        stack::revert();
        throw;
    }
    Cell result = *stack::result_slot();
    stack::unwind();
    stack::pop(1);
    return result;
}

// The two-operand actions (add, subtract, ...).
template <Action A>
Cell call_binary(Cell left, Cell right) { return call_stack_action<A>(left, right); }

// The one-operand actions (absolute).
template <Action A>
Cell call_unary(Cell value) { return call_stack_action<A>(value); }

// `make` or `to` of the target type from the spec, as the evaluator calls it.
template <Action A>
Cell convert(uint32_t target, Cell spec) {
    Cell proto;
    datatype::make_at(&proto, target);
    return *actions::get<A>(target)(&proto, &spec, int(target));
}

}  // namespace kov::test

// Actions called the way the evaluator calls them: the argument-stack
// entries inside a native frame, and `make`/`to` through the action table.
#pragma once

#include "datatypes/datatype.h"
#include "evaluator/actions.h"
#include "evaluator/stack.h"
#include "runtime/cell.h"

namespace kov::test {

// Calls an argument-stack action of the left operand's type inside a native
// frame, with the operands as arguments 0 and 1; answers argument 0.
template <Action A>
Cell call_binary(Cell left, Cell right) {
    stack::mark_native(0);
    stack::push(&left);
    stack::push(&right);
    try {
        actions::get_for<A>(&left)();
    } catch (...) {
        stack::revert();
        throw;
    }
    Cell result = *stack::result_slot();
    stack::unwind();
    stack::pop(1);
    return result;
}

// The one-operand argument-stack actions (absolute).
template <Action A>
Cell call_unary(Cell value) {
    stack::mark_native(0);
    stack::push(&value);
    try {
        actions::get_for<A>(&value)();
    } catch (...) {
        stack::revert();
        throw;
    }
    Cell result = *stack::result_slot();
    stack::unwind();
    stack::pop(1);
    return result;
}

// `make` or `to` of the target type from the spec, as the evaluator calls it.
template <Action A>
Cell convert(uint32_t target, Cell spec) {
    Cell proto;
    datatype::make_at(&proto, target);
    return *actions::get<A>(target)(&proto, &spec, int(target));
}

}  // namespace kov::test

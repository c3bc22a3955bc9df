// The natives that make functions: func, function, does and has; and
// apply, which calls one with arguments taken from a block.
//
// All four end in the same maker: the spec and the body are clamped to
// their tails, the spec is validated (which answers the trace attributes),
// and a new function! is made with its own context and a deep copy of the
// body bound to it. `function`, `does` and `has` only prepare another spec
// first; `function` and `has` work on a shallow copy, so the caller's spec
// block is never changed.
#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/error.h"
#include "datatypes/function.h"
#include "datatypes/native.h"
#include "datatypes/word.h"
#include "evaluator/interpreter-internal.h"
#include "evaluator/native-types.h"
#include "evaluator/natives.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/words.h"

namespace kov::natives {

namespace {

using stack::arg;

// A block index past the tail (another value shortened the block) reads
// as the tail.
void clamp_to_tail(Cell* block) { block::head_cell(block); }

// The pattern of every function maker: the spec and the body are argument
// cells (so rooted); the new function! becomes the result.
Status make_function(Cell* spec, Cell* body) {
    clamp_to_tail(spec);
    clamp_to_tail(body);
    uint32_t flags = function::validate_spec(spec);
    function::make_value(spec, body, 0, flags);
    interpreter::made_function(body, stack::top());
    stack::set_result(stack::top());
    return STATUS_OK;
}

// Argument n (counted as the spec counts parameters) must be a block! when
// runtime code asks the native to check.
void expect_block(bool check, const Cell* value, int n) {
    if (!check || cell::type(value) == TYPE_BLOCK) return;
    native_types::refuse(value, n);
}

}  // namespace

Status func(bool check, const int32_t*) {
    expect_block(check, arg(0), 0);
    expect_block(check, arg(1), 1);
    return make_function(arg(0), arg(1));
}

// The native's own /extern takes nothing: the words to leave global are
// written after /extern inside the spec.
Status function(bool check, const int32_t*) {
    expect_block(check, arg(0), 0);
    expect_block(check, arg(1), 1);
    clamp_to_tail(arg(0));
    *arg(0) = *block::clone(arg(0), false, false);
    stack::g_args.top = arg(2);
    function::collect_locals(arg(0), arg(1));
    stack::g_args.top = arg(2);
    return make_function(arg(0), arg(1));
}

Status does(bool check, const int32_t*) {
    expect_block(check, arg(0), 0);
    *arg(1) = *arg(0);
    block::make_at(cell::make(arg(0), TYPE_UNSET), 1);
    stack::g_args.top = arg(2);
    return make_function(arg(0), arg(1));
}

Status has(bool check, const int32_t*) {
    expect_block(check, arg(0), 0);
    expect_block(check, arg(1), 1);
    clamp_to_tail(arg(0));
    *arg(0) = *block::clone(arg(0), false, false);
    stack::g_args.top = arg(2);
    block::insert_value(arg(0), words::refinements.local, false, true);
    return make_function(arg(0), arg(1));
}

namespace {

bool any_word(uint32_t t) {
    return t == TYPE_WORD || t == TYPE_LIT_WORD || t == TYPE_GET_WORD || t == TYPE_SET_WORD;
}

bool applicable(uint32_t t) { return interpreter::callable_type(t) || t == TYPE_OP; }

}  // namespace

Status apply(bool check, const int32_t* refinements) {
    Cell* target = arg(0);
    uint32_t type = cell::type(target);
    if (check && !any_word(type) && type != TYPE_PATH && !applicable(type)) {
        native_types::refuse(target, 0);
    }
    expect_block(check, arg(1), 1);

    // The callee is the value of the word, or of the path's first element,
    // which names the call; a function given as it is runs as `<applied>`.
    Cell callee, name = *words::cells.applied;
    interpreter::CallPath path{};
    bool named_by_path = false;
    if (any_word(type) || type == TYPE_PATH) {
        Cell head = *target;
        if (type == TYPE_PATH) {
            if (block::cell_count(target) <= 0) error::fire(err::script::invalid_arg, target);
            head = *block::item_at(target, 0);
            if (cell::type(&head) != TYPE_WORD) error::fire(err::script::invalid_arg, target);
            path = interpreter::CallPath{target, 0};
            named_by_path = true;
        }
        cell::set_type(&head, TYPE_WORD);
        callee = *word::get_value(&head);
        name = head;
    } else {
        callee = *target;
    }
    if (!applicable(cell::type(&callee))) error::fire(err::script::invalid_arg, target);
    if (cell::type(&callee) == TYPE_OP) callee.header = op::source_type(&callee);

    uint32_t mode = refinements[0] >= 0 ? interpreter::APPLY_ALL : interpreter::APPLY_NAMED;
    if (refinements[1] >= 0) mode |= interpreter::APPLY_SAFER;
    // Natives reached through apply behave as called by the interpreter.
    stack::set_interp_flag();
    Cell* args = arg(1);
    stack::g_args.top = arg(2);
    if (Status s = interpreter::apply_call(&callee, args, mode, named_by_path ? &path : nullptr, &name)) return s;
    stack::set_result(stack::g_args.top - 1);
    return STATUS_OK;
}

}  // namespace kov::natives

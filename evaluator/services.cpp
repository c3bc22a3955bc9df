#include "evaluator/services.h"

#include "datatypes/none.h"
#include "evaluator/interpreter.h"
#include "runtime/stack.h"

namespace kov {

namespace {
services::Hooks g_hooks{};
}

namespace services {

Hooks& hooks() { return g_hooks; }
void reset() { g_hooks = Hooks{}; }

}  // namespace services

namespace interpreter {

void call_function(const Cell* function, Node object_context, const Cell* word, int kind) {
    if (g_hooks.call_function) return g_hooks.call_function(function, object_context, word, kind);
    raise_status(run_function(function, object_context, word, kind));
}

void eval(const Cell* block) {
    if (g_hooks.eval) return g_hooks.eval(block);
    Cell* top = stack::g_args.top;
    // An object's or error's spec block in library code is library code:
    // the methods it makes are compiled.
    raise_status(eval_body(block, false));
    stack::g_args.top = top;
}

Cell eval_position() {
    if (g_hooks.eval_position) return g_hooks.eval_position();
    // Outside any evaluation an error is near nothing.
    const Cell* code = current_code();
    return code && cell::type(code) != TYPE_UNSET ? *code : *none::value();
}

}  // namespace interpreter

namespace stack {

Cell get_call() { return g_hooks.get_call ? g_hooks.get_call() : call_word(); }

void throw_error(Throw& t) {
    if (g_hooks.throw_error) g_hooks.throw_error(t);
    raise_error(t);
}

int form_calls(int depth, int frame_index, Cell* buffer, int part) {
    return g_hooks.form_calls ? g_hooks.form_calls(depth, frame_index, buffer, part)
                              : form_call_words(depth, frame_index, buffer, part);
}

void capture_calls(int depth, Cell* block, int frame_index) {
    if (g_hooks.capture_calls) return g_hooks.capture_calls(depth, block, frame_index);
    capture_call_words(depth, block, frame_index);
}

}  // namespace stack

}  // namespace kov

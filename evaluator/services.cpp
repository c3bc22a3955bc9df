#include "evaluator/services.h"

#include "datatypes/none.h"
#include "runtime/error.h"
#include "runtime/words.h"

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
    if (!g_hooks.call_function) error::fire(err::internal::not_done);
    g_hooks.call_function(function, object_context, word, kind);
}

void eval(const Cell* block) {
    if (!g_hooks.eval) error::fire(err::internal::not_done);
    g_hooks.eval(block);
}

Cell eval_position() { return g_hooks.eval_position ? g_hooks.eval_position() : *none::value(); }

}  // namespace interpreter

namespace stack {

Cell get_call() {
    if (g_hooks.get_call) return g_hooks.get_call();
    if (words::cells.not_found) return *words::cells.not_found;
    return *none::value();
}

void throw_error(Throw& t) {
    if (g_hooks.throw_error) g_hooks.throw_error(t);
    throw t;
}

int form_calls(int depth, int frame_index, Cell* buffer, int part) {
    return g_hooks.form_calls ? g_hooks.form_calls(depth, frame_index, buffer, part) : part;
}

void capture_calls(int depth, Cell* block, int frame_index) {
    if (g_hooks.capture_calls) g_hooks.capture_calls(depth, block, frame_index);
}

}  // namespace stack

}  // namespace kov

#include "evaluator/function-call.h"

#include "runtime/collector.h"
#include "runtime/error.h"

namespace kov::function_call {

namespace {
Runner g_runner = nullptr;
}

void set_runner(Runner runner) { g_runner = runner; }

void call(const Cell* function, const Cell* args, uint32_t count, Cell* result, int kind) {
    if (!g_runner) error::fire(err::internal::not_done);
    // Entering a function is a safepoint: the caller holds what it keeps in
    // root scopes and pins.
    gc::safepoint();
    g_runner(function, args, count, result, kind);
}

}  // namespace kov::function_call

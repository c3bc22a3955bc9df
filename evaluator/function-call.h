// Calling a language function from runtime code.
//
// Runtime code that runs a user function in the middle of its own work (a
// sort comparator, a change handler) goes through `function_call::call`.
// The function may raise an error or throw; that leaves the caller through
// C++ exception unwinding, so the caller holds its values in `gc::Roots`
// scopes and its raw buffer pointers under `gc::Pin`, and re-reads every
// position afterwards: the function may have changed any series.
//
// The interpreter installs the runner; until it does, a call raises
// internal `not-done`. Tests install stand-ins.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::function_call {

// Runs the function! value on `count` argument cells and stores its answer.
// kind is the callback kind that tracing looks at (interpreter::CallKind,
// a sort comparator's CALL_SORT); 0 runs the call untraced.
using Runner = void (*)(const Cell* function, const Cell* args, uint32_t count, Cell* result, int kind);

void set_runner(Runner runner);

void call(const Cell* function, const Cell* args, uint32_t count, Cell* result, int kind = 0);

}  // namespace kov::function_call

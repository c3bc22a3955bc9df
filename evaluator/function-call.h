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
using Runner = void (*)(const Cell* function, const Cell* args, uint32_t count, Cell* result);

void set_runner(Runner runner);

void call(const Cell* function, const Cell* args, uint32_t count, Cell* result);

}  // namespace kov::function_call

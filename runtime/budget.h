// Budgets that end an evaluation: a count of steps and a ceiling on the
// memory the memory manager maps. The evaluator fuzz target gives each
// input both, so an endless loop or a series doubled without end stops
// with a language error instead of a hang or an exhausted machine.
//
// They exist only in the fuzz build (KOV_FUZZ). Everywhere else `step` and
// `memory_allows` are empty inline functions and cost nothing.
//
// A safepoint is a step: every statement the interpreter runs, every
// function entry and every loop pass passes one (see collector.h), so no
// language code runs long without taking a step. A step costs one, and one
// more for each MiB the memory manager maps beyond what it mapped when the
// budget was set: the stress build collects at every safepoint, and a
// collection's time grows with the heap. Once the steps are spent, every
// later step raises internal `limit-hit` again: a `try` that catches the
// error reaches its next step outside the `try`, and the evaluation
// unwinds to the caller that set the budget. Past the memory ceiling the
// memory manager maps nothing more and raises internal `no-memory`, as
// when the system refuses.
#pragma once

#include <cstdint>

namespace kov::budget {

#ifdef KOV_FUZZ

namespace detail {
extern uint64_t g_memory_limit;  // mapped bytes; 0: no ceiling
}

// Sets both budgets, the memory one as the bytes that may be mapped beyond
// what is mapped now; 0 lifts one. Clears a budget spent before.
void set(uint64_t steps, uint64_t more_memory);

// Takes one step; raises `limit-hit` when the steps are spent.
void step();

// Whether the memory manager may hold this many mapped bytes.
inline bool memory_allows(uint64_t mapped_bytes) {
    return !detail::g_memory_limit || mapped_bytes <= detail::g_memory_limit;
}

#else

inline void step() {}
inline bool memory_allows(uint64_t) { return true; }

#endif

}  // namespace kov::budget

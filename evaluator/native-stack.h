// The guard that keeps deep recursion a language error.
//
// Language recursion is bounded by the frame stack (12,000 frames), but
// every interpreted call also takes C++ stack, and a deep paren nesting or
// a recursive function must end in internal `stack-overflow`, never in a
// signal. The evaluator runs on a thread of its own with a large stack;
// this guard compares the stack pointer with a limit kept a safe distance
// above the lowest usable address of the running thread's stack, at every
// block evaluation and call.
#pragma once

#include <cstdint>

namespace kov::native_stack {

extern uintptr_t g_limit;

// Takes the limit from the stack of the calling thread.
void init_for_current_thread();

[[noreturn]] void overflow();

inline void check() {
    if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < g_limit) overflow();
}

}  // namespace kov::native_stack

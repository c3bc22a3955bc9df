// Fatal runtime errors: failures of the runtime itself, not of the program.
//
// `sys::runtime_error` reports "*** Runtime Error %d: %s" and "*** at: %08Xh"
// on stderr and ends the process with the code as exit status. It formats
// with async-signal-safe code only, because the fault handler calls it from
// a signal handler. Code 0 ends the process silently with status 0.
#pragma once

#include <cstdint>

namespace kov::sys {

enum RuntimeErrorCode : int {
    RT_OUT_OF_MEMORY = 94,
    RT_NO_CATCH      = 95,
    RT_ASSERTION     = 98,
    RT_UNKNOWN       = 99,
    RT_NO_CASE       = 100,
    RT_NO_SWITCH     = 101,
};

// The message of a runtime error code ("unknown error code!" for codes
// outside the table).
const char* runtime_error_message(int code);

// Writes the two report lines into `out` (NUL-terminated, at most `size`
// bytes) and answers their length. Async-signal-safe.
int format_runtime_error(char* out, int size, int code, uintptr_t address);

[[noreturn]] void runtime_error(int code, uintptr_t address);

// The address of the caller, for the "*** at:" line.
#define KOV_HERE reinterpret_cast<uintptr_t>(__builtin_return_address(0))

}  // namespace kov::sys

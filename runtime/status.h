// How `break`, `continue`, `return` and `exit` travel inside the evaluator.
//
// They are not exceptions: every evaluator function that runs language code
// answers a Status, 0 for a normal end or the throw code of the exit in
// progress. The primitive that starts an exit has already unrolled the
// frames to its target (the loop frame, the frame with the body flag) and
// put the exit's value in the target's result slot; each C++ level on the
// way back only returns the status at once, without touching either stack,
// and restores its own state through its guards. The target's owner (a
// loop native, the function call) consumes the status and returns 0.
//
// Where C++ runtime code calls back into language code (a sort comparator,
// a change handler), a non-zero status becomes a `Throw` with the same code
// (`raise_status`), and the interpreter's native call site turns it back
// into the status.
#pragma once

#include <cstdint>

#include "runtime/throw.h"

namespace kov {

enum [[nodiscard]] Status : uint32_t {
    STATUS_OK = 0,
    STATUS_EXIT = THROW_EXIT,
    STATUS_RETURN = THROW_RETURN,
    STATUS_CONTINUE = THROW_CONTINUE,
    STATUS_BREAK = THROW_BREAK,
};

// The statuses that travel as statuses (the others are exceptions).
inline bool travels_as_status(uint32_t code) { return code >= THROW_EXIT && code <= THROW_BREAK; }

// A non-zero status becomes the exception of the same code.
void raise_status(Status status);

}  // namespace kov

// A block's statements walked one at a time from native code.
//
// A library function's native body (native-bodies.h) may run the first
// statements of its library source through the walker and then do the
// rest itself, or have the walker go on: what the walker does there
// (frames, errors, exits, stack overflow) is then the library source's by
// construction. `StatementWalk` runs the block as eval_compiled runs it
// (the block frame marked, the block named as the running code, a
// safepoint before each statement), but hands control back after each
// statement. It lives on the C++ stack and must end in the scope it began.
#pragma once

#include <cstdint>

#include "evaluator/interpreter-internal.h"
#include "evaluator/interpreter.h"

namespace kov::interpreter {

class StatementWalk {
public:
    // Marks the block frame over the frame on top.
    explicit StatementWalk(const Cell* block);
    StatementWalk(const StatementWalk&) = delete;
    StatementWalk& operator=(const StatementWalk&) = delete;

    // Whether the walk has passed the block's last statement.
    bool at_end() {
        at_.sync();
        return at_.index >= at_.count;
    }
    // The next statement (not at the end); its value replaces the last one
    // in the block frame's result slot. A status other than STATUS_OK has
    // unwound the frames as eval_compiled's would have been.
    Status next();
    // The walker's statements from here to the end of the block, then the
    // block frame dropped, its last value going to the frame below's
    // result slot: the end of eval_compiled(block, true).
    Status finish();
    // Drops the block frame and its value: native code answers instead.
    void drop();

private:
    Cursor at_;
    CodeEntry entry_;
    Cell* base_;
};

}  // namespace kov::interpreter

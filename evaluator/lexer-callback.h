// A language function as the lexer's trace callback.
//
// `transcode/trace` hands the lexer a function! of five arguments (event,
// input, type, line, token) answering a truth value. Each event runs it
// under a function frame named `<lexer-callback>`; `input` is the source
// series positioned where the event puts it, and a callback that sets its
// `input` to another position of the same series moves the scan there.
//
// The events it wants come from its body: a leading block of event words
// (prescan scan load open close error) is its mask; without one it gets
// all six.
//
// The record lives in the caller's C++ frame for the whole scan. Its cells
// are copies of values the caller keeps rooted (the function and the source
// sit in the native's argument cells), and the lexer marks the function
// through `Callback::function` while the scan runs.
#pragma once

#include <cstdint>

#include "evaluator/lexer.h"
#include "runtime/cell.h"

namespace kov::lexer {

struct FunctionCallback {
    Callback callback;  // what the lexer is given: &callback
    Cell source;        // the source as the caller passed it, its head at the input start
};

// Fills the record for the function and the source. A value that cannot be
// called as a function raises script `invalid-arg`.
void make_function_callback(FunctionCallback* out, const Cell* function, const Cell* source);

// The event bits the function's body asks for (all six without a leading block).
uint32_t event_mask(const Cell* function);

}  // namespace kov::lexer

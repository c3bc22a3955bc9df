// The evaluator's services that datatypes call back into language code
// through.
//
// Object construction evaluates a spec block, change handlers run language
// functions, and errors record where they were made. Those needs meet the
// interpreter here and only here: `interpreter::call_function` runs a
// function whose frame the caller has marked and whose arguments it has
// pushed; `interpreter::eval` runs a block for its effects;
// `interpreter::eval_position` is the block position being evaluated;
// `stack::get_call` is the word of the innermost call; `stack::throw_error`
// sends an error on its way to the nearest try or catch; the call-trace
// services give an error its Stack line.
//
// Each service answers through the real interpreter and stacks unless a
// test has installed a double for it through `services::hooks()`.
//
// Every call into language code is a safepoint: callers keep what they
// still need in a `gc::Roots` scope and re-read positions afterwards.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"
#include "runtime/throw.h"

namespace kov {

namespace interpreter {

// Why runtime code calls a language function: the bits of the callback
// kinds that tracing looks at. Under a trace run a callback of a kind runs
// traced exactly when `system/state/callbacks/bits` holds its bit (with
// `call` and `return` events around it), else with events off; 0 is an
// ordinary call.
enum CallKind : int {
    CALL_LEXER = 1,
    CALL_PARSE = 2,
    CALL_SORT = 4,
    CALL_CHANGE = 8,
    CALL_DEEP_CHANGE = 16,
    CALL_PORT = 32,
};

// Runs the function on the arguments pushed since the caller marked its
// frame; the answer is left in the frame's result slot. object_context is
// the object a method runs for (0 for none); word names the call. An exit
// that leaves the function (`break` to a loop of the caller) arrives as a
// `Throw` of its code.
void call_function(const Cell* function, Node object_context, const Cell* word, int kind);

// Evaluates the block from its index, discarding the result.
void eval(const Cell* block);

// The block at the position being evaluated, or none.
Cell eval_position();

}  // namespace interpreter

namespace stack {

// The word of the innermost call, or the `<not-found>` word.
Cell get_call();

// Sends the error (a Throw carrying an error! value) to the nearest try or
// catch point.
[[noreturn]] void throw_error(Throw& t);

// Appends to the string buffer the words of the calls up to the frame
// index, at most depth of them; answers the budget left.
int form_calls(int depth, int frame_index, Cell* buffer, int part);

// Appends to the block the words of the calls up to the frame index, at
// most depth of them.
void capture_calls(int depth, Cell* block, int frame_index);

}  // namespace stack

namespace services {

struct Hooks {
    void (*call_function)(const Cell* function, Node object_context, const Cell* word, int kind);
    void (*eval)(const Cell* block);
    Cell (*eval_position)();
    Cell (*get_call)();
    void (*throw_error)(Throw& t);
    int (*form_calls)(int depth, int frame_index, Cell* buffer, int part);
    void (*capture_calls)(int depth, Cell* block, int frame_index);
};

// The installed services; a null entry answers its default.
Hooks& hooks();

// Back to the defaults (a fresh runtime).
void reset();

}  // namespace services

}  // namespace kov

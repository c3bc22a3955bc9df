// Interpreter tracing: `do/trace` runs code while the interpreter reports
// each step worth observing to a language function, the trace callback.
//
// A trace run is owned by the `do` that started it: it installs the
// callback (kept in a root cell, so the collector sees it), the event mask
// the callback asked for and the number of its context's slots beyond its
// six arguments, and switches the tracing flag on. A `do/trace` inside a
// run starts nothing: its code reports to the outer callback.
//
// Every event site in the interpreter tests `interpreter::g_tracing` and
// only then calls `fire_event`, which is out of line: with tracing off an
// event costs one test. The callback runs with tracing off (the events of
// its own code are not reported) in a function frame named
// `<interp-callback>`, above the cell at the old top, which stays intact.
//
// Exits of the callback: `return` and `exit` end the callback only. An
// error, a `throw`, a `break` or a `continue` that leaves the callback
// ends tracing for the rest of the run and goes to the caller of the
// `do/trace` that owns the run, not into the traced code: the frames are
// dropped down to that `do`'s frame and a `CallbackExit` carries the exit
// there, where `do` closes the run and raises it again from its own frame.
// No catch point of the traced code can take a `CallbackExit`.
#pragma once

#include <cstdint>

#include "evaluator/interpreter.h"
#include "runtime/cell.h"
#include "runtime/throw.h"

namespace kov::tracing {

// The events, as bits of the mask.
enum Event : uint32_t {
    EV_INIT = 0x1,
    EV_END = 0x2,
    EV_PROLOG = 0x4,
    EV_EPILOG = 0x8,
    EV_ENTER = 0x10,
    EV_EXIT = 0x20,
    EV_OPEN = 0x40,
    EV_RETURN = 0x80,
    EV_FETCH = 0x100,
    EV_PUSH = 0x200,
    EV_SET = 0x400,
    EV_CALL = 0x800,
    EV_ERROR = 0x1000,
    EV_THROW = 0x2000,
    EV_CATCH = 0x4000,
    EV_EXPR = 0x8000,
};
constexpr uint32_t kEventCount = 16;
// What a callback gets when its body does not name its events.
constexpr uint32_t kDefaultMask = 0x1FFFF;

// An exit that left the callback, on its way to the `do/trace` owning the
// run. `thrown` holds an error (THROW_ERROR) or a `throw` (THROW_THROW)
// as raised, or a break or continue (THROW_BREAK, THROW_CONTINUE) with
// its value.
struct CallbackExit {
    Throw thrown;
};

// Start-up: reserves the callback cell at the root block's tail and makes
// the event words.
void init();

// Whether a trace run is in progress.
bool run_active();

// The events the callback asked for: the words of a block standing first
// in its body, else the default mask.
uint32_t trace_mask(const Cell* callback);

// The callback's spec must begin with six argument words: script
// `invalid-arg` with the callback otherwise.
void check_callback(const Cell* callback);
// Opens a run for the callback on behalf of the native whose frame is on
// top (its frame depth and arguments are where exits of the callback
// land), then fires `init`.
void start_run(const Cell* callback);
// Fires `end` while tracing, then closes the run: the callback cell is
// none, tracing off.
void end_run();
// The same where the stacks stand now (an exit on its way has moved them):
// an exit of the callback lands here.
void end_run_here();
// Closes the run without any event (an exit is on its way).
void abandon_run();

// The `trace` switch of the language: pauses (false) or resumes (true)
// the events of the run in progress. Outside a run, and inside a callback
// (whose own code is never traced), it changes nothing.
void switch_events(bool on);

// `system/state/callbacks/bits`: the kinds of callbacks run by natives
// (interpreter::CallKind) that are traced, 0 when the field is missing.
// Read only while tracing, so an untraced callback pays nothing for it.
uint32_t callback_bits();

// Calls the callback for the event when its bit is in the mask. code is
// the block or path (null for none), offset the position counted in cells
// from code's index (-1 for none, and when outside the block); ref and
// value may be null. Call it only while tracing.
void fire_event(uint32_t event, const Cell* code, int32_t offset, const Cell* ref, const Cell* value);

// The same for a position in the block a cursor walks: the code is the
// block at its head, the offset the cursor's index.
void fire_at(uint32_t event, const interpreter::Cursor& at, uint32_t index, const Cell* ref, const Cell* value);

// Events that carry no position.
inline void fire(uint32_t event, const Cell* value) {
    if (interpreter::g_tracing) fire_event(event, nullptr, -1, nullptr, value);
}

// Switches tracing off for a scope (callbacks run by natives, functions
// made with `no-trace`) and puts the flag back however the scope ends.
// Without `when` it changes nothing.
class Suspend {
public:
    explicit Suspend(bool when = true) : saved_(interpreter::g_tracing), active_(when && saved_) {
        if (active_) interpreter::g_tracing = false;
    }
    ~Suspend() {
        if (active_) interpreter::g_tracing = run_active();
    }
    Suspend(const Suspend&) = delete;
    Suspend& operator=(const Suspend&) = delete;

private:
    bool saved_;
    bool active_;
};

// A function's trace attribute for the time its body runs: `trace` turns
// tracing on while a run is in progress (never inside the callback),
// `no-trace` turns it off; the previous state comes back however the body
// ends.
class Attribute {
public:
    explicit Attribute(uint32_t function_header);
    ~Attribute();
    Attribute(const Attribute&) = delete;
    Attribute& operator=(const Attribute&) = delete;

private:
    bool saved_;
    bool changed_;
};

}  // namespace kov::tracing

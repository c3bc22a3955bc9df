// Interrupt requests: a person's Ctrl-C while code runs.
//
// A signal handler can do almost nothing safely, so it only records the
// request (`request`, async-signal-safe: two lock-free atomic stores and a
// monotonic clock read). The evaluation takes it at its next safepoint
// (collector.h: the safepoint's one-byte test covers both a due collection
// and a pending interrupt), where the handler that the console installed
// stops the running code as `halt` does. Nothing is delivered while no
// handler is installed: the request then simply waits.
//
// A native that blocks (a sleep, a wait for a child, a slow transfer)
// passes no safepoint. A second request within a second of the first, while
// that one is still pending, asks such waits to end (`waits_should_end`);
// the native then stops waiting and takes the interrupt at once
// (`take_pending`), so the halt follows without another safepoint.
//
// Ticks. A program that computes for a long time takes no window events,
// yet its windows must still answer the desktop (be drawn, answer the
// window manager, hear Ctrl+C). A ticker thread marks a tick due at a
// fixed period (`start_ticks`: one atomic store, as a request makes); the
// next safepoint runs the tick handler on the evaluation's own thread. So
// the thread only keeps time: everything the tick does runs where the
// evaluation stands, at a point where a collection could run.
#pragma once

namespace kov::interrupt {

// From a signal handler (or any thread): an interrupt is wanted.
// `end_waits`: blocking waits end at once too, as at a second request (a
// key a person pressed in a window, which needs no second press).
void request(bool end_waits = false);

// Whether a request waits to be taken.
bool pending();

// Forgets a pending request (a line editor that took Ctrl-C itself).
void clear();

// What taking a request does; null takes none (they stay pending). The
// handler answers false when it cannot take it here: it stays pending for
// a later safepoint.
using Handler = bool (*)();
void set_handler(Handler handler);

// Whether a request or a tick waits: the safepoint's test.
bool due();

// Called by the safepoint when something is due: runs a due tick's handler,
// then, when a request is pending, clears it and runs the handler, which
// may throw. `may_run_code` false (a loop that holds raw buffer addresses
// across its steps) tells the tick handler that no language code may run
// and no collection happen here.
void deliver(bool may_run_code = true);

// The tick handler: runs at a safepoint, may call `request` and, with
// `may_run_code`, language code (which passes safepoints of its own; a tick
// due meanwhile waits for the handler's end).
using TickHandler = void (*)(bool may_run_code);
// Starts the ticker thread, or changes its handler when it runs; a tick is
// due every `period_ms` milliseconds from then on.
void start_ticks(int period_ms, TickHandler handler);
// No tick is due from now on (the thread ends at its next wake-up).
void stop_ticks();

// A second request came within a second of a pending first: a blocking
// wait should end now.
bool waits_should_end();

// For a native whose wait ended early: delivers the pending request now
// (the handler throws); does nothing when none is pending.
void take_pending();

}  // namespace kov::interrupt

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
#pragma once

namespace kov::interrupt {

// From a signal handler (or any thread): an interrupt is wanted.
void request();

// Whether a request waits to be taken.
bool pending();

// Forgets a pending request (a line editor that took Ctrl-C itself).
void clear();

// What taking a request does; null takes none (they stay pending). The
// handler answers false when it cannot take it here: it stays pending for
// a later safepoint.
using Handler = bool (*)();
void set_handler(Handler handler);

// Called by the safepoint when a request is pending: clears it and runs the
// handler, which may throw.
void deliver();

// How many requests were delivered so far: a safepoint that neither
// collected nor changed this ran nothing.
namespace detail {
extern unsigned long long g_deliveries;
}
inline unsigned long long deliveries() { return detail::g_deliveries; }

// A second request came within a second of a pending first: a blocking
// wait should end now.
bool waits_should_end();

// For a native whose wait ended early: delivers the pending request now
// (the handler throws); does nothing when none is pending.
void take_pending();

}  // namespace kov::interrupt

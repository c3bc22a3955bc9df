// The run loop: the clock, timers, deferred performs and input sources.
//
// One thread. A wait is one poll() on the input sources' descriptors,
// timed out at the next due timer or the caller's limit; timers and
// deferred performs run only inside `run_due`, which the application's
// event wait calls on every pass, so they fire only while somebody waits
// for events, as on the platform.
//
// The clock is monotonic seconds since start-up, except while a driver is
// attached: then `now()` is the driver's virtual clock and the loop calls
// the driver wherever it would block (`Driver::idle`).
//
// Timers fire in due order; a repeating timer that fell behind fires once
// and is rescheduled from now. A deferred perform (afterDelay 0, or on the
// main thread without waiting) runs at the next pass: performs queued while
// a pass runs wait for the pass after.
#pragma once

#include <cmath>

#include "platform/appkit/appkit.h"

namespace kov::appkit {

class Timer : public Object {
public:
    ~Timer() override;
    double fire_date = 0;
    double interval = 0;
    bool repeats = false;
    bool valid = true;
    Id target = 0;     // retained while the timer is valid
    Sel selector = nullptr;
    Id user_info = 0;  // retained while the timer is valid
};

namespace loop {

constexpr double kDistantFuture = INFINITY;
constexpr double kNoWait = -INFINITY;

// A test driver or another owner of time.
class Driver {
public:
    virtual ~Driver() = default;
    virtual double now() = 0;
    // Called where the loop would block until `deadline` (kDistantFuture:
    // for ever). The driver injects input or moves its clock; false when
    // nothing more will happen, which ends the wait empty-handed.
    virtual bool idle(double deadline) = 0;
};

void init();
void shutdown();

double now();
void attach_driver(Driver* driver);  // nullptr detaches
Driver* driver();

// A timer that fires `selector` on `target` with the timer as argument
// after `interval` seconds; retained by the loop until invalidated.
Timer* schedule(double interval, Object* target, Sel selector, Object* user_info, bool repeats);
void invalidate(Timer* timer);
double next_timer_date();  // kDistantFuture when none
size_t timer_count();

// Sends `selector` with `argument` to `target` at the next pass; both are
// retained until then.
void defer(Object* target, Sel selector, Object* argument);
size_t deferred_count();

// An input source: `ready` runs when the descriptor is readable (or at its
// end).
using ReadyFn = void (*)(void* data);
int add_source(int fd, ReadyFn ready, void* data);  // answers a handle
// A source of a keyboard that gives input only to a wait for ever (an
// event loop blocked with nothing to dispatch): timed waits and waits
// without waiting leave its descriptor alone. `holding` tells whether it
// still holds input it read earlier; such a wait then runs `ready` at
// once, without polling.
using HoldingFn = bool (*)(void* data);
int add_blocking_source(int fd, ReadyFn ready, HoldingFn holding, void* data);
void remove_source(int handle);
size_t source_count();
// An input source without a descriptor of its own: a display whose library
// waits for its events itself. `wait` blocks until input came or the
// deadline (the loop's clock) passed and answers whether input came. While
// one is set no wait is one that nothing could end. nullptr removes it.
using InputWaitFn = bool (*)(double deadline, void* data);
void set_input_wait(InputWaitFn wait, void* data);

// Runs the deferred performs queued before this call, then the due timers.
// Answers whether anything ran.
bool run_due();

enum class WaitResult { READY, TIMED_OUT, NOTHING_CAN_END };
// Waits until `deadline`, a ready input source or the next due timer.
// NOTHING_CAN_END: the deadline is for ever and no timer, deferred perform,
// input source or driver could ever end the wait.
WaitResult wait(double deadline);

}  // namespace loop
}  // namespace kov::appkit

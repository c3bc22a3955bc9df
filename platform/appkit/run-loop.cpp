/*
 * Keeps the single loop state behind the clock, timers, deferred performs and input sources.
 * Callers alternate between wait, which blocks until something may be ready, and run_due, which
 * sends the queued performs and then fires the due timers; source callbacks run from wait itself.
 * Queued targets, arguments and timers hold references until they are sent, invalidated or shut
 * down. Callbacks can change the lists while a pass is under way, so run_due and the poll step
 * work on copies and check again before each call. init must come before scheduling a timer or
 * adding a source.
 */
#include "platform/appkit/run-loop.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/appkit/classes.h"

namespace kov::appkit {

// invalidate and shutdown clear valid when they release the target and user info, so only a timer
// that went through neither releases them here.
Timer::~Timer() {
    if (valid) {
        valid = false;
        objc::release(objc::resolve(target));
        objc::release(objc::resolve(user_info));
    }
}

namespace loop {

namespace {

struct Deferred {
    Object* target;
    Sel selector;
    Object* argument;
};

// Sources are known by handle rather than descriptor, so one descriptor can be registered more
// than once and each entry removed by itself.
struct Source {
    int handle;
    int fd;
    ReadyFn ready;
    void* data;
    HoldingFn holding = nullptr;  // set for a source of blocking waits only
};

struct LoopState {
    double start = 0;
    Driver* driver = nullptr;
    std::vector<Timer*> timers;  // retained
    std::vector<Deferred> deferred;
    std::vector<Source> sources;
    int next_handle = 1;
    InputWaitFn input_wait = nullptr;
    void* input_wait_data = nullptr;
};

LoopState* g_loop = nullptr;

double monotonic() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

}  // namespace

void init() {
    g_loop = new LoopState();
    g_loop->start = monotonic();
}

// Performs still queued are released without being sent.
void shutdown() {
    if (!g_loop) return;
    for (const Deferred& d : g_loop->deferred) {
        objc::release(d.target);
        objc::release(d.argument);
    }
    // The timers are moved out and g_loop is cleared before their references go, so a destructor
    // that calls invalidate or defer on the way finds no loop and returns at once.
    std::vector<Timer*> timers = std::move(g_loop->timers);
    delete g_loop;
    g_loop = nullptr;
    for (Timer* t : timers) {
        t->valid = false;
        objc::release(objc::resolve(t->target));
        objc::release(objc::resolve(t->user_info));
        objc::release(t);
    }
}

// Gives 0 when there is no loop. Fire dates and deadlines are on this clock, so they compare
// directly with its result.
double now() {
    if (!g_loop) return 0;
    if (g_loop->driver) return g_loop->driver->now();
    return monotonic() - g_loop->start;
}

void attach_driver(Driver* d) {
    if (g_loop) g_loop->driver = d;
}
Driver* driver() { return g_loop ? g_loop->driver : nullptr; }

// The returned pointer is borrowed: the only reference made here belongs to the loop, and a caller
// that keeps the timer past its invalidation must retain it.
Timer* schedule(double interval, Object* target, Sel selector, Object* user_info, bool repeats) {
    auto* t = objc::alloc_as<Timer>(classes().timer);
    // The platform treats a non-positive interval as a tenth of a millisecond.
    t->interval = interval > 0 ? interval : 0.0001;
    t->fire_date = now() + t->interval;
    t->repeats = repeats;
    t->target = objc::id_of(objc::retain(target));
    t->selector = selector;
    t->user_info = objc::id_of(objc::retain(user_info));
    g_loop->timers.push_back(t);  // the loop's reference: the one from alloc
    return t;
}

// Clearing valid first makes a second call, even one made from a destructor run by the releases
// below, return at once. The loop's reference goes last because it may be the one keeping the
// timer alive.
void invalidate(Timer* t) {
    if (!t || !t->valid || !g_loop) return;
    t->valid = false;
    Object* target = objc::resolve(t->target);
    Object* info = objc::resolve(t->user_info);
    auto it = std::find(g_loop->timers.begin(), g_loop->timers.end(), t);
    bool listed = it != g_loop->timers.end();
    if (listed) g_loop->timers.erase(it);
    objc::release(target);
    objc::release(info);
    if (listed) objc::release(t);
}

double next_timer_date() {
    double best = kDistantFuture;
    if (g_loop)
        for (Timer* t : g_loop->timers) best = std::min(best, t->fire_date);
    return best;
}

size_t timer_count() { return g_loop ? g_loop->timers.size() : 0; }

// Without a loop or a target the perform is dropped silently.
void defer(Object* target, Sel selector, Object* argument) {
    if (!g_loop || !target) return;
    g_loop->deferred.push_back(Deferred{objc::retain(target), selector, objc::retain(argument)});
}

size_t deferred_count() { return g_loop ? g_loop->deferred.size() : 0; }

int add_source(int fd, ReadyFn ready, void* data) {
    int h = g_loop->next_handle++;
    g_loop->sources.push_back(Source{h, fd, ready, data});
    return h;
}

// A non-null holding callback is what marks a source as blocking; wait tests for it to decide
// whether the source takes part.
int add_blocking_source(int fd, ReadyFn ready, HoldingFn holding, void* data) {
    int h = g_loop->next_handle++;
    g_loop->sources.push_back(Source{h, fd, ready, data, holding});
    return h;
}

// An unknown or already removed handle changes nothing.
void remove_source(int handle) {
    if (!g_loop) return;
    auto& s = g_loop->sources;
    s.erase(std::remove_if(s.begin(), s.end(), [handle](const Source& x) { return x.handle == handle; }), s.end());
}

size_t source_count() { return g_loop ? g_loop->sources.size() : 0; }

void set_input_wait(InputWaitFn wait, void* data) {
    if (!g_loop) return;
    g_loop->input_wait = wait;
    g_loop->input_wait_data = data;
}

bool run_due() {
    if (!g_loop) return false;
    bool ran = false;
    // Taking the whole queue leaves an empty one for performs queued by these sends. A nested
    // run_due, as from a modal loop inside a perform, therefore sees only the new ones; the rest
    // of this batch waits until the outer call goes on.
    std::vector<Deferred> batch = std::move(g_loop->deferred);
    g_loop->deferred.clear();
    for (const Deferred& d : batch) {
        objc::send(d.target, d.selector, d.argument);
        objc::release(d.target);
        objc::release(d.argument);
        ran = true;
    }
    // Due timers in due order; each is looked at once per pass, so a
    // timer rescheduled into the past does not spin here.
    double t_now = now();
    // Each due timer is retained because a callback may invalidate others in the list; those stay
    // readable and are skipped by the valid check. The stable sort keeps timers with equal dates
    // in the order they were scheduled.
    std::vector<Timer*> due;
    for (Timer* t : g_loop->timers)
        if (t->fire_date <= t_now) { objc::retain(t); due.push_back(t); }
    std::stable_sort(due.begin(), due.end(), [](Timer* a, Timer* b) { return a->fire_date < b->fire_date; });
    for (Timer* t : due) {
        if (t->valid && g_loop) {
            if (t->repeats) {
                // With interval 1 and fire date 10, a pass at 10.2 gives 11, which keeps the
                // rhythm. A pass at 13.5 finds 11 already past and gives 14.5, dropping the missed
                // firings. The date moves before the send, so a loop nested in the callback does
                // not find this firing still due.
                double next = t->fire_date + t->interval;
                t->fire_date = next <= t_now ? t_now + t->interval : next;
            }
            // Held apart from the timer's own reference, which the callback gives up if it
            // invalidates the timer.
            Object* target = objc::retain(objc::resolve(t->target));
            objc::send(target, t->selector, static_cast<Object*>(t));
            objc::release(target);
            if (!t->repeats) invalidate(t);
            ran = true;
        }
        objc::release(t);
    }
    return ran;
}

WaitResult wait(double deadline) {
    if (!g_loop) return WaitResult::NOTHING_CAN_END;
    // Queued performs count as ready so that the caller goes straight to run_due.
    if (!g_loop->deferred.empty()) return WaitResult::READY;
    double limit = std::min(deadline, next_timer_date());
    // With a driver attached the sources are not polled; the driver alone decides whether the wait
    // can end.
    if (g_loop->driver) {
        if (!g_loop->driver->idle(limit)) return WaitResult::NOTHING_CAN_END;
        return WaitResult::READY;
    }
    // Only a wait for ever hears the sources of blocking waits; one that
    // holds input gets its turn at once.
    bool for_ever = std::isinf(deadline) && deadline > 0;
    std::vector<Source> polled;
    for (const Source& s : g_loop->sources) {
        if (s.holding && !for_ever) continue;
        // ready may change the source list, so the function returns right after it instead of
        // continuing the iteration.
        if (s.holding && s.holding(s.data)) {
            s.ready(s.data);
            return WaitResult::READY;
        }
        polled.push_back(s);
    }
    InputWaitFn input_wait = g_loop->input_wait;
    // Here the limit is infinite only if no timer is scheduled either, so blocking would never
    // end.
    if (std::isinf(limit) && limit > 0 && polled.empty() && !input_wait) return WaitResult::NOTHING_CAN_END;
    std::vector<pollfd> fds;
    for (const Source& s : polled) fds.push_back(pollfd{s.fd, POLLIN, 0});
    int timeout = -1;
    if (!std::isinf(limit)) {
        double ms = (limit - now()) * 1000.0;
        // Rounds up so that poll does not return just before the due time: 0.4 ms left becomes 1,
        // not 0. The upper bound keeps the value within an int.
        timeout = ms <= 0 ? 0 : ms > 2e9 ? 2000000000 : int(std::ceil(ms));
    }
    if (input_wait) {
        // The display's wait, with the descriptors looked at in slices of
        // it when there are any.
        if (!fds.empty()) {
            // The display waits for at most 0.02 s, then poll only glances at the descriptors.
            // TIMED_OUT can therefore come before the limit, and a caller with time left has to
            // wait again.
            timeout = 0;
            double slice = now() + 0.02;
            if (input_wait(std::min(limit, slice), g_loop->input_wait_data)) return WaitResult::READY;
        } else {
            return input_wait(limit, g_loop->input_wait_data) ? WaitResult::READY : WaitResult::TIMED_OUT;
        }
    }
    int n = ::poll(fds.data(), fds.size(), timeout);
    // A signal that interrupts poll counts as ready, which gives the caller a pass to look at what
    // changed.
    if (n <= 0) return n < 0 && errno == EINTR ? WaitResult::READY : WaitResult::TIMED_OUT;
    // Copy first: a ready callback may remove sources.
    std::vector<Source> ready;
    // Any returned event counts, not just POLLIN, so a source also hears of a hang-up or an error
    // on its descriptor.
    for (size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents) ready.push_back(polled[i]);
    for (const Source& s : ready) {
        // An earlier callback in this round may have removed this source. Handles are compared
        // because a descriptor number can be reused once it is closed.
        bool still = std::any_of(g_loop->sources.begin(), g_loop->sources.end(),
                                 [&](const Source& x) { return x.handle == s.handle; });
        if (still) s.ready(s.data);
    }
    return WaitResult::READY;
}

}  // namespace loop
}  // namespace kov::appkit

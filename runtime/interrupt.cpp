#include "runtime/interrupt.h"

#include <pthread.h>
#include <time.h>

#include <csignal>

#include <atomic>

#include "runtime/collector.h"

namespace kov::interrupt {

namespace {

std::atomic<bool> g_pending{false};
std::atomic<bool> g_end_waits{false};
// Monotonic milliseconds of the last request; 0 before the first.
std::atomic<long long> g_last_ms{0};
Handler g_handler = nullptr;
std::atomic<bool> g_tick{false};
TickHandler g_tick_handler = nullptr;
bool g_in_tick = false;
// The ticker thread's settings: it runs while `g_ticking`, waking every
// `g_period_ms`. Started once; stopping only makes it idle and end.
std::atomic<bool> g_ticking{false};
std::atomic<bool> g_ticker_runs{false};
std::atomic<int> g_period_ms{50};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<long long>::is_always_lock_free,
              "the flags are set from a signal handler");

long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

constexpr long long kSecondRequestMs = 1000;

void* ticker(void*) {
    for (;;) {
        while (g_ticking.load()) {
            int ms = g_period_ms.load();
            timespec t{ms / 1000, long(ms % 1000) * 1000000};
            nanosleep(&t, nullptr);
            if (!g_ticking.load()) break;
            g_tick.store(true);
            gc::detail::note_interrupt();
        }
        g_ticker_runs.store(false);
        // A start that came while this thread was ending found it running.
        if (!g_ticking.load() || g_ticker_runs.exchange(true)) break;
    }
    return nullptr;
}

}  // namespace

void request(bool end_waits) {
    long long now = now_ms();
    long long last = g_last_ms.exchange(now);
    if (end_waits || (g_pending.load() && last > 0 && now - last <= kSecondRequestMs)) g_end_waits.store(true);
    g_pending.store(true);
    gc::detail::note_interrupt();
}

bool pending() { return g_pending.load(std::memory_order_relaxed); }

bool due() { return g_pending.load(std::memory_order_relaxed) || g_tick.load(std::memory_order_relaxed); }

void clear() {
    g_pending.store(false);
    g_end_waits.store(false);
    gc::detail::refresh_due();
}

void set_handler(Handler handler) {
    g_handler = handler;
    gc::detail::refresh_due();
}

namespace {

void deliver_request() {
    if (!g_handler || !g_pending.load()) return;
    bool ending = g_end_waits.load();
    clear();
    if (g_handler()) return;
    g_pending.store(true);
    if (ending) g_end_waits.store(true);
    gc::detail::note_interrupt();
}

}  // namespace

void deliver(bool may_run_code) {
    // The tick's own code passes safepoints: what comes due meanwhile (a
    // halt the tick asked for among them) waits for the tick's end, where
    // it lands in the evaluation and not in the tick's code.
    if (g_in_tick) return;
    if (g_tick.exchange(false)) {
        if (g_tick_handler) {
            g_in_tick = true;
            struct Done {
                ~Done() { g_in_tick = false; }
            } done;
            g_tick_handler(may_run_code);
        }
        if (!g_pending.load()) {
            gc::detail::refresh_due();
            return;
        }
    }
    deliver_request();
}

bool waits_should_end() { return g_end_waits.load(std::memory_order_relaxed); }

void start_ticks(int period_ms, TickHandler handler) {
    g_tick_handler = handler;
    g_period_ms.store(period_ms > 0 ? period_ms : 1);
    g_ticking.store(true);
    if (g_ticker_runs.exchange(true)) return;
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The thread takes no signal: Ctrl-C and the others stay the
    // evaluation's.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    if (pthread_create(&thread, &attr, ticker, nullptr) != 0) g_ticker_runs.store(false);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    pthread_attr_destroy(&attr);
}

void stop_ticks() {
    g_ticking.store(false);
    g_tick.store(false);
    gc::detail::refresh_due();
}

void take_pending() {
    if (!g_in_tick) deliver_request();
}

}  // namespace kov::interrupt

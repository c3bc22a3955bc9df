#include "runtime/interrupt.h"

#include <time.h>

#include <atomic>

#include "runtime/collector.h"

namespace kov::interrupt {

namespace {

std::atomic<bool> g_pending{false};
std::atomic<bool> g_end_waits{false};
// Monotonic milliseconds of the last request; 0 before the first.
std::atomic<long long> g_last_ms{0};
Handler g_handler = nullptr;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<long long>::is_always_lock_free,
              "the flags are set from a signal handler");

long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

constexpr long long kSecondRequestMs = 1000;

}  // namespace

namespace detail {
unsigned long long g_deliveries = 0;
}

void request() {
    long long now = now_ms();
    long long last = g_last_ms.exchange(now);
    if (g_pending.load() && last > 0 && now - last <= kSecondRequestMs) g_end_waits.store(true);
    g_pending.store(true);
    gc::detail::note_interrupt();
}

bool pending() { return g_pending.load(std::memory_order_relaxed); }

void clear() {
    g_pending.store(false);
    g_end_waits.store(false);
    gc::detail::refresh_due();
}

void set_handler(Handler handler) {
    g_handler = handler;
    gc::detail::refresh_due();
}

void deliver() {
    if (!g_handler) return;
    detail::g_deliveries++;
    bool ending = g_end_waits.load();
    clear();
    if (g_handler()) return;
    g_pending.store(true);
    if (ending) g_end_waits.store(true);
    gc::detail::note_interrupt();
}

bool waits_should_end() { return g_end_waits.load(std::memory_order_relaxed); }

void take_pending() {
    if (pending()) deliver();
}

}  // namespace kov::interrupt

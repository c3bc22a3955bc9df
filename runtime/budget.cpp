/*
 * Charges each step against a count, dearer as mapped memory grows, and once that is spent raises
 * the error at every step until the budget is set again.
 */
#include "runtime/budget.h"

#ifdef KOV_FUZZ

#include "runtime/error.h"
#include "runtime/memory.h"

namespace kov::budget {

namespace detail {
uint64_t g_memory_limit = 0;
}

namespace {
uint64_t g_steps_left = 0;  // 0 with g_spent false: no step budget
bool g_spent = false;
uint64_t g_base_memory = 0;  // mapped bytes when the budget was set
}  // namespace

void set(uint64_t steps, uint64_t more_memory) {
    g_steps_left = steps;
    g_spent = false;
    g_base_memory = memory::record().os_bytes;
    detail::g_memory_limit = more_memory ? g_base_memory + more_memory : 0;
}

void step() {
    if (!g_spent) {
        if (!g_steps_left) return;
        uint64_t mapped = memory::record().os_bytes;
        // The shift counts whole MiB: 3.5 MiB above the base makes a step cost 4.
        uint64_t cost = 1 + (mapped > g_base_memory ? (mapped - g_base_memory) >> 20 : 0);
        // A cost equal to what is left also spends the budget: with 5 set and a cost of 1, the
        // fifth step raises.
        if (cost < g_steps_left) {
            g_steps_left -= cost;
            return;
        }
        g_steps_left = 0;
        g_spent = true;
    }
    error::fire(err::internal::limit_hit);
}

}  // namespace kov::budget

#endif

// The cycle stack: how recursive walks over values stay finite.
//
// Blocks, maps and objects may contain themselves. Every walk that descends
// into nested values (forming, molding, comparing, deep copying, ownership
// marking) pushes the node of the series or context it enters, and before
// descending into a value asks whether that node is already being walked.
// A value found on the stack is printed as a placeholder ("[...]") or
// treated as already handled, instead of being entered again.
//
// The stack also bounds nesting: the 1,000th nested push empties the stack
// and raises internal `too-deep`, so a later walk starts clean.
//
// Invariant for every walker: what a walk pushes, it pops, also when an
// error leaves the walk. Hold a `cycles::Guard` for the walk's duration;
// its destructor drops whatever the walk left above the depth it found.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::cycles {

constexpr uint32_t kCapacity = 1000;

// Empties the stack (start-up).
void init();

namespace detail {
// The stack, read inline by the walkers' push, pop and find: binding and
// deep copies at start-up enter tens of thousands of blocks.
extern Node g_entries[kCapacity];
extern uint32_t g_top;  // next free entry
[[noreturn]] void too_deep();
}  // namespace detail

// Stores the node and advances the top; raises `too-deep` (after emptying
// the stack) when the top reaches the end.
inline void push(Node node) {
    detail::g_entries[detail::g_top++] = node;
    if (detail::g_top >= kCapacity) [[unlikely]] detail::too_deep();
}
// For walks that have no placeholder to write (conversions gathering bytes
// or bits from nested blocks): a node already being walked would be walked
// forever, so the stack is emptied and `too-deep` raised, as at the depth
// limit; otherwise the node is pushed.
void enter(Node node);
// Drops the top entry; nothing when the stack is empty.
inline void pop() {
    if (detail::g_top > 0) detail::g_top--;
}
// Drops n entries, never below the base.
void drop(uint32_t n);
void reset();

inline bool find(Node node) {
    for (uint32_t i = 0; i < detail::g_top; i++) {
        if (detail::g_entries[i] == node) return true;
    }
    return false;
}
inline uint32_t depth() { return detail::g_top; }

// The node a walk records for a value: an object's context node (word 1),
// any other value's series node (word 2).
Node node_of(const Cell* value);

// When the value's node is being walked, appends its placeholder to the
// string buffer, lowers the budget by the placeholder's length and answers
// true; otherwise answers false and appends nothing.
bool detect(const Cell* value, Cell* buffer, int& part, bool mold);

// Restores the depth found at construction when the walk ends, normally or
// by an exception. A `too-deep` that emptied the stack leaves it empty.
class Guard {
public:
    Guard() : saved_(depth()) {}
    ~Guard() {
        uint32_t now = depth();
        if (now > saved_) drop(now - saved_);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    uint32_t saved_;
};

}  // namespace kov::cycles

/*
 * Keeps three growable arrays of function pointers on the system heap, one per kind of hook, which
 * the call functions walk from index 0. init gives each array its first block without releasing an
 * earlier one, so free_all belongs between two inits.
 */
#include "runtime/hooks.h"

#include <cstring>

#include "runtime/system-heap.h"

namespace kov::hooks {

namespace {

template <typename Fn>
struct HookList {
    Fn* entries = nullptr;
    int count = 0;
    int capacity = 0;

    void init() {
        capacity = 5;
        count = 0;
        entries = static_cast<Fn*>(system_heap::allocate(sizeof(Fn) * 5));
    }
    void release() {
        system_heap::release(entries);
        // With the count back at 0, calls made after the release loop over nothing instead of
        // reading the freed block.
        entries = nullptr;
        count = capacity = 0;
    }
    void add(Fn fn) {
        // The sixth add finds 5 == 5, copies five entries into a block of ten, and only then
        // releases the old block.
        if (count == capacity) {
            auto* grown = static_cast<Fn*>(system_heap::allocate(sizeof(Fn) * size_t(capacity + 5)));
            std::memcpy(grown, entries, sizeof(Fn) * size_t(count));
            system_heap::release(entries);
            entries = grown;
            capacity += 5;
        }
        entries[count++] = fn;
    }
};

HookList<PrintHook> g_print;
HookList<OutputHook> g_output;
HookList<FlushHook> g_flush;

}  // namespace

void init() {
    g_print.init();
    g_output.init();
    g_flush.init();
}

void free_all() {
    g_print.release();
    g_output.release();
    g_flush.release();
}

void add(PrintHook print, OutputHook output) {
    if (print) g_print.add(print);
    if (output) g_output.add(output);
}

void add_flush(FlushHook flush) {
    if (flush) g_flush.add(flush);
}

void call_print(const Cell* value, uint32_t flags) {
    // Count and entries are read afresh each round, so a hook added during the walk is called in
    // it too.
    for (int i = 0; i < g_print.count; i++) g_print.entries[i](value, flags);
}

void call_output(const void* text, uint32_t length, uint32_t unit) {
    for (int i = 0; i < g_output.count; i++) g_output.entries[i](text, length, unit);
}

void flush() {
    for (int i = 0; i < g_flush.count; i++) g_flush.entries[i]();
}

void output_text(const char* text) { call_output(text, uint32_t(std::strlen(text)), 1); }

int print_capacity() { return g_print.capacity; }
int output_capacity() { return g_output.capacity; }

}  // namespace kov::hooks

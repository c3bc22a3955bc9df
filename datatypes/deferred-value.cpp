#include "datatypes/deferred-value.h"

#include <vector>

#include "datatypes/context.h"
#include "datatypes/context-layout.h"

namespace kov::deferred {

namespace {

struct Entry {
    Node ctx;
    uint32_t index;
    Maker make;
};

// A handful of fields at most: a list is the cheapest look-up.
std::vector<Entry> g_entries;

bool has_entries(Node ctx) {
    for (const Entry& e : g_entries)
        if (e.ctx == ctx) return true;
    return false;
}

void set_flag(Node ctx, bool on) {
    if (on) context::forget_layout(ctx);  // a layout promises values made
    Cell* c = context::cell_of(ctx);
    c->header = on ? (c->header | context::kDeferredFlag) : (c->header & ~context::kDeferredFlag);
}

// Makes entry i's value and stores it in its slot.
void make_entry(size_t i) {
    Entry e = g_entries[i];
    Cell value;
    cell::make(&value, TYPE_NONE);
    e.make(&value);  // may throw (no memory): the entry then stays
    g_entries.erase(g_entries.begin() + std::ptrdiff_t(i));
    if (!has_entries(e.ctx)) set_flag(e.ctx, false);
    SeriesBuffer* b = memory::buffer_of(context::cell_of(e.ctx)->data2);
    if (e.index < (b->capacity - b->head) / 16) reinterpret_cast<Cell*>(b->head_ptr())[e.index] = value;
}

}  // namespace

void defer(Node ctx, uint32_t index, Maker make) {
    for (Entry& e : g_entries) {
        if (e.ctx == ctx && e.index == index) {
            e.make = make;
            return;
        }
    }
    g_entries.push_back({ctx, index, make});
    set_flag(ctx, true);
}

void resolve(Node ctx, uint32_t index) {
    for (size_t i = 0; i < g_entries.size(); i++) {
        if (g_entries[i].ctx == ctx && g_entries[i].index == index) {
            make_entry(i);
            return;
        }
    }
    // A flag left on a context none of whose fields waits (a node that
    // came back for another context cannot carry it: a new context's
    // header starts clear).
    if (!has_entries(ctx)) set_flag(ctx, false);
}

Cell* value_after_making(Node ctx, uint32_t index) {
    resolve(ctx, index);
    // value_at's own way for values a context owns: the flag may stay on
    // while other fields of the context wait.
    const Cell* c = context::cell_of(ctx);
    SeriesBuffer* b = memory::buffer_of(c->data2);
    return index < (b->capacity - b->head) / 16 ? reinterpret_cast<Cell*>(b->head_ptr()) + index : nullptr;
}

void resolve_all(Node ctx) {
    for (size_t i = 0; i < g_entries.size();) {
        if (g_entries[i].ctx == ctx) make_entry(i);
        else i++;
    }
    set_flag(ctx, false);
}

uint32_t pending() { return uint32_t(g_entries.size()); }

void forget_all() { g_entries.clear(); }

}  // namespace kov::deferred

#include "datatypes/deferred-value.h"

#include <vector>

#include "datatypes/context.h"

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
    Cell* c = context::cell_of(ctx);
    c->header = on ? (c->header | context::kDeferredFlag) : (c->header & ~context::kDeferredFlag);
}

// Makes entry i's value and stores it. The entry leaves the list before
// the store, so the store's own value_at takes the plain way.
void make_entry(size_t i) {
    Entry e = g_entries[i];
    Cell value;
    cell::make(&value, TYPE_NONE);
    e.make(&value);  // may throw (no memory): the entry then stays
    g_entries.erase(g_entries.begin() + std::ptrdiff_t(i));
    if (!has_entries(e.ctx)) set_flag(e.ctx, false);
    if (Cell* slot = context::value_at(e.ctx, e.index)) *slot = value;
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

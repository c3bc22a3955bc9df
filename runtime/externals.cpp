/*
 * Keeps platform pointers in a growable array of slots whose index is the handle. Slots are
 * threaded on a used or a free list by index rather than by address, so moving the array leaves
 * the links intact. init has to run first, and a kind must be registered before store can name it.
 * In a collection the mark calls come first; sweep then walks the used list, releases what was not
 * marked and moves those slots to the free list.
 */
#include "runtime/externals.h"

#include "runtime/system-heap.h"

namespace kov::externals {

namespace {

struct Kind {
    const char* name;
    ReleaseFn release;
};

struct Slot {
    uint32_t flags;   // kind id in bits 0-7, kMarked, kFree
    void* pointer;    // null in a free slot
    int32_t next;     // next slot on the used or free list; -1 at the end
};

Kind* g_kinds = nullptr;
int g_kind_count = 0;
int g_kind_capacity = 0;

Slot* g_slots = nullptr;
int g_capacity = 0;
int32_t g_used_head = -1;
int32_t g_free_head = -1;

void chain_free(int from, int to) {
    for (int i = from; i < to; i++) g_slots[i] = {kFree, nullptr, i + 1 < to ? i + 1 : -1};
}

}  // namespace

void init() {
    g_kind_capacity = 20;
    g_kinds = static_cast<Kind*>(system_heap::allocate_zeroed(sizeof(Kind) * size_t(g_kind_capacity)));
    g_kind_count = 0;
    g_capacity = 1000;
    g_slots = static_cast<Slot*>(system_heap::allocate(sizeof(Slot) * size_t(g_capacity)));
    chain_free(0, g_capacity);
    g_used_head = -1;
    g_free_head = 0;
}

void free_all() {
    // At shutdown every resource still held is released through its kind,
    // as the sweep would have: nothing a value owned outlives the runtime.
    for (int32_t i = g_used_head; g_slots && i != -1; i = g_slots[i].next) {
        Slot& s = g_slots[i];
        int k = int(s.flags & 0xFF);
        if (k >= 1 && k <= g_kind_count && g_kinds[k - 1].release) g_kinds[k - 1].release(s.pointer);
    }
    system_heap::release(g_kinds);
    system_heap::release(g_slots);
    g_kinds = nullptr;
    g_slots = nullptr;
    g_kind_count = g_kind_capacity = g_capacity = 0;
    g_used_head = g_free_head = -1;
}

int register_kind(const char* name, ReleaseFn release) {
    if (g_kind_count == g_kind_capacity) {
        g_kind_capacity *= 2;
        g_kinds = static_cast<Kind*>(system_heap::reallocate(g_kinds, sizeof(Kind) * size_t(g_kind_capacity)));
    }
    // The name is kept as a pointer and not copied, so it must outlive the table. Index 0 becomes
    // kind 1.
    g_kinds[g_kind_count] = {name, release};
    return ++g_kind_count;
}

const char* kind_name(int kind) { return kind >= 1 && kind <= g_kind_count ? g_kinds[kind - 1].name : nullptr; }

int store(void* pointer, int kind) {
    int32_t handle = g_free_head;
    // A next of -1 means this is the last free slot. Growing now leaves g_free_head valid for the
    // following store: from 1000 slots, the new ones 1000 to 1999 are chained and this slot links
    // to 1000.
    if (g_slots[handle].next == -1) {
        // Taking the last free slot: double the table first.
        int old = g_capacity;
        g_capacity *= 2;
        g_slots = static_cast<Slot*>(system_heap::reallocate(g_slots, sizeof(Slot) * size_t(g_capacity)));
        chain_free(old, g_capacity);
        g_slots[handle].next = old;
    }
    g_free_head = g_slots[handle].next;
    g_slots[handle] = {uint32_t(kind) & 0xFF, pointer, g_used_head};
    g_used_head = handle;
    return handle;
}

void* pointer(int handle) { return g_slots[handle].pointer; }
int kind(int handle) { return int(g_slots[handle].flags & 0xFF); }

bool mark(int handle, void* replacement) {
    Slot& s = g_slots[handle];
    bool first = !(s.flags & kMarked);
    s.flags |= kMarked;
    // Applies on a repeated mark too, so the last non-null replacement stays.
    if (replacement) s.pointer = replacement;
    return first;
}

void sweep() {
    // Points at the field that leads to the current slot, either the list head or the previous
    // slot's next, so unlinking the first slot needs no special case. A release callback must not
    // call store, which may move the array under this pointer.
    int32_t* link = &g_used_head;
    while (*link != -1) {
        int32_t i = *link;
        Slot& s = g_slots[i];
        if (s.flags & kMarked) {
            s.flags &= ~kMarked;
            link = &s.next;
            continue;
        }
        int k = int(s.flags & 0xFF);
        if (k >= 1 && k <= g_kind_count && g_kinds[k - 1].release) g_kinds[k - 1].release(s.pointer);
        *link = s.next;
        // The old s.next was saved in *link just above; overwriting it earlier would lose the rest
        // of the used list. The last slot freed is the first one reused.
        s = {kFree, nullptr, g_free_head};
        g_free_head = i;
    }
}

int capacity() { return g_capacity; }

}  // namespace kov::externals

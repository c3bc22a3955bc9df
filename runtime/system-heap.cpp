/*
 * Puts a header in front of each malloc block and threads the headers on one doubly linked list,
 * so a block's address alone is enough to resize or free it. The list head and the byte total
 * change together, in link and unlink.
 */
#include "runtime/system-heap.h"

#include <cstdlib>
#include <cstring>

#include "runtime/fatal.h"

namespace kov::system_heap {

namespace {

// Each block is preceded by its list links and size.
struct alignas(16) Header {
    Header* next;
    Header* prev;
    size_t size;
};

Header* g_head = nullptr;
uint64_t g_bytes = 0;

void link(Header* h) {
    h->prev = nullptr;
    h->next = g_head;
    if (g_head) g_head->prev = h;
    g_head = h;
    // Needs size set beforehand; unlink subtracts the same sum, so size must not change while
    // linked.
    g_bytes += h->size + 16;
}

void unlink(Header* h) {
    if (h->prev) h->prev->next = h->next; else g_head = h->next;
    if (h->next) h->next->prev = h->prev;
    g_bytes -= h->size + 16;
}

Header* header_of(void* block) { return static_cast<Header*>(block) - 1; }

}  // namespace

void* allocate(size_t size) {
    auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (!h) sys::runtime_error(sys::RT_OUT_OF_MEMORY, KOV_HERE);
    h->size = size;
    link(h);
    // Header's size is a multiple of 16, so the caller's address stays 16-byte aligned.
    return h + 1;
}

void* allocate_zeroed(size_t size) {
    void* block = allocate(size);
    std::memset(block, 0, size);
    return block;
}

void* reallocate(void* block, size_t size) {
    if (!block) return allocate(size);
    Header* old = header_of(block);
    // Must precede realloc, which may move the block and leave its neighbours pointing at freed
    // memory.
    unlink(old);
    auto* h = static_cast<Header*>(std::realloc(old, sizeof(Header) + size));
    if (!h) sys::runtime_error(sys::RT_OUT_OF_MEMORY, KOV_HERE);
    h->size = size;
    link(h);
    return h + 1;
}

void release(void* block) {
    if (!block) return;
    Header* h = header_of(block);
    unlink(h);
    std::free(h);
}

uint64_t tracked_bytes() { return g_bytes; }

void release_all() {
    while (g_head) {
        Header* h = g_head;
        unlink(h);
        std::free(h);
    }
}

}  // namespace kov::system_heap

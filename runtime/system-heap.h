// Blocks the runtime takes directly from the system allocator.
//
// The few tables that live outside the series heap (the external-resource
// tables, the hook lists, the cycle stack, fixed series) are taken here. Each
// block is tracked on one list so that memory statistics can count them and
// the exit handler can return them all. A refused request is fatal (runtime
// error 94, "out of memory").
#pragma once

#include <cstddef>
#include <cstdint>

namespace kov::system_heap {

void* allocate(size_t size);
// Zero-filled allocation.
void* allocate_zeroed(size_t size);
// Grows or shrinks a tracked block; the content up to the smaller size stays.
void* reallocate(void* block, size_t size);
void release(void* block);

// Bytes counted by memory statistics: each live block's size + 16.
uint64_t tracked_bytes();

// Frees every block still tracked. Runs at exit.
void release_all();

}  // namespace kov::system_heap

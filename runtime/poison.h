// Poisoning of dead series memory, so a stale pointer faults at first use.
//
// In the stress build with AddressSanitizer, every stretch of series memory
// that no live value may use is filled with a pattern and poisoned through
// the sanitizer's manual poisoning interface: the free top of each frame
// after compaction, the filler left before a pinned buffer, and the data of
// a buffer that a copying expansion left behind (unless it is pinned). The
// allocator unpoisons exactly the bytes it hands out again, and a frame is
// unpoisoned whole before it goes back to the system. Without the sanitizer
// these calls cost nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KOV_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define KOV_HAS_ASAN 1
#endif
#endif

namespace kov::poison {

// The byte dead memory is filled with in the stress build.
constexpr uint8_t kDeadByte = 0xDB;

#ifdef KOV_HAS_ASAN
constexpr bool kAvailable = true;
inline void unpoison(void* start, size_t size) { ASAN_UNPOISON_MEMORY_REGION(start, size); }
inline void poison(void* start, size_t size) { ASAN_POISON_MEMORY_REGION(start, size); }
inline bool is_poisoned(const void* address) { return __asan_address_is_poisoned(address) != 0; }

namespace detail {
struct ShadowMapping {
    size_t scale;
    size_t offset;
    ShadowMapping() { __asan_get_shadow_mapping(&scale, &offset); }
};
inline const ShadowMapping g_shadow;
}  // namespace detail

// Asks for the line at `address` to be fetched for a write, and under the
// sanitizer also the shadow byte that every load and store of it checks
// first: in the heap walks of the stress build the shadow misses the cache
// as often as the memory itself.
inline void prefetch(const void* address) {
    __builtin_prefetch(address, 1);
    __builtin_prefetch(reinterpret_cast<const void*>((reinterpret_cast<uintptr_t>(address) >> detail::g_shadow.scale) +
                                                     detail::g_shadow.offset));
}
#else
constexpr bool kAvailable = false;
inline void unpoison(void*, size_t) {}
inline void poison(void*, size_t) {}
inline bool is_poisoned(const void*) { return false; }
inline void prefetch(const void* address) { __builtin_prefetch(address, 1); }
#endif

// Fills the dead stretch with the pattern and poisons it (stress build only).
inline void kill(void* start, size_t size, bool stress) {
    if (!stress || size == 0) return;
    unpoison(start, size);  // parts may be poisoned already
    std::memset(start, kDeadByte, size);
    poison(start, size);
}

}  // namespace kov::poison

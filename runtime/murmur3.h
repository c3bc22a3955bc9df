// MurmurHash3, x86 32-bit variant: the runtime's hash of byte runs.
//
// Value hashing, the symbol index and `random/seed` of a series all hash
// bytes with it, under the runtime's fixed hash seed (random::hash_seed),
// so the same bytes always give the same 32-bit hash on every host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kov::murmur3 {

uint32_t hash32(const void* data, size_t length, uint32_t seed);

// The finaliser: mixes the bits of one 32-bit word.
inline uint32_t fmix32(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

}  // namespace kov::murmur3

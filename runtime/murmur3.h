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

// The same hash fed one 4-byte block at a time, for bytes that are made
// on the way (code points read from units of any width, a name with its
// capitals lowered): blocks first, then at most one tail, then finish.
struct Stream {
    uint32_t h;
    uint32_t length = 0;

    explicit Stream(uint32_t seed) : h(seed) {}

    static uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
    static uint32_t scramble(uint32_t k) { return rotl(k * 0xCC9E2D51u, 15) * 0x1B873593u; }

    void block(uint32_t k) {
        h ^= scramble(k);
        h = rotl(h, 13) * 5 + 0xE6546B64u;
        length += 4;
    }

    // The last 0-3 bytes, low byte first.
    void tail(uint32_t k, uint32_t n) {
        length += n;
        if (n) h ^= scramble(k);
    }

    uint32_t finish() const { return fmix32(h ^ length); }
};

}  // namespace kov::murmur3

#include "runtime/murmur3.h"

#include <cstring>

namespace kov::murmur3 {

namespace {
inline uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
}  // namespace

uint32_t hash32(const void* data, size_t length, uint32_t seed) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const size_t blocks = length / 4;
    const uint32_t c1 = 0xCC9E2D51u, c2 = 0x1B873593u;
    uint32_t h = seed;

    for (size_t i = 0; i < blocks; i++) {
        uint32_t k;
        std::memcpy(&k, bytes + i * 4, 4);  // little-endian host
        k *= c1;
        k = rotl32(k, 15);
        k *= c2;
        h ^= k;
        h = rotl32(h, 13);
        h = h * 5 + 0xE6546B64u;
    }

    const uint8_t* tail = bytes + blocks * 4;
    uint32_t k = 0;
    switch (length & 3) {
        case 3: k ^= uint32_t(tail[2]) << 16; [[fallthrough]];
        case 2: k ^= uint32_t(tail[1]) << 8; [[fallthrough]];
        case 1:
            k ^= tail[0];
            k *= c1;
            k = rotl32(k, 15);
            k *= c2;
            h ^= k;
    }

    h ^= uint32_t(length);
    return fmix32(h);
}

}  // namespace kov::murmur3

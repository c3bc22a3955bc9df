/*
 * Hashes a complete byte run in one call by feeding it to Stream.
 */
#include "runtime/murmur3.h"

#include <cstring>

namespace kov::murmur3 {

uint32_t hash32(const void* data, size_t length, uint32_t seed) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    Stream m(seed);
    size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        uint32_t k;
        std::memcpy(&k, bytes + i, 4);  // little-endian host
        m.block(k);
    }
    uint32_t k = 0;
    // Runs backwards so the first byte ends lowest: 01 02 03 gives 0x030201.
    for (size_t j = length - i; j-- > 0;) k = k << 8 | bytes[i + j];
    m.tail(k, uint32_t(length - i));
    return m.finish();
}

}  // namespace kov::murmur3

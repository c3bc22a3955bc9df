// The byte hash against published vectors and the whole-function check
// value (keys 0, 01, 012 ... of up to 255 bytes under seeds 256 - length,
// their hashes hashed again under seed 0).
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/murmur3.h"

using namespace kov;

TEST(Murmur3, PublishedVectors) {
    struct Case {
        const char* text;
        uint32_t seed;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 0, 0x00000000}, {"", 1, 0x514E28B7}, {"", 0xFFFFFFFF, 0x81F16F39},
        {"aaaa", 0x9747B28C, 0x5A97808A}, {"Hello, world!", 0x9747B28C, 0x24884CBA},
        {"The quick brown fox jumps over the lazy dog", 0x9747B28C, 0x2FA826CD},
    };
    for (const Case& c : cases) EXPECT_EQ(murmur3::hash32(c.text, std::strlen(c.text), c.seed), c.hash) << c.text;
    const uint8_t zeros[4] = {};
    EXPECT_EQ(murmur3::hash32(zeros, 4, 0), 0x2362F9DEu);
}

TEST(Murmur3, VerificationValue) {
    uint8_t key[256];
    uint8_t hashes[256 * 4];
    for (int i = 0; i < 256; i++) {
        key[i] = uint8_t(i);
        uint32_t h = murmur3::hash32(key, size_t(i), uint32_t(256 - i));
        std::memcpy(hashes + i * 4, &h, 4);
    }
    EXPECT_EQ(murmur3::hash32(hashes, sizeof hashes, 0), 0xB0F57EE3u);
}

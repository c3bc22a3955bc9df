#include "evaluator/random.h"

#include <cstring>

#include "datatypes/string.h"
#include "evaluator/checksum.h"
#include "runtime/error.h"

namespace kov::random {

namespace {

constexpr int kStateWords = 624;
constexpr uint32_t kHashSeed = 0x5D2C9A37;

uint32_t g_state[kStateWords];
int g_index = kStateWords;

}  // namespace

uint32_t detail::g_hash_seed = 0;

void init() {
    seed(19650218);
    detail::g_hash_seed = kHashSeed;
}


void seed(uint32_t s) {
    g_state[0] = s;
    for (uint32_t i = 1; i < kStateWords; i++) g_state[i] = 1812433253u * (g_state[i - 1] ^ (g_state[i - 1] >> 30)) + i;
    g_index = kStateWords;
}

int32_t next() {
    if (g_index == kStateWords) {
        for (int k = 0; k < kStateWords; k++) {
            uint32_t y = (g_state[k] & 0x80000000u) | (g_state[(k + 1) % kStateWords] & 0x7FFFFFFFu);
            g_state[k] = g_state[(k + 397) % kStateWords] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0u);
        }
        g_index = 0;
    }
    // Tempering with arithmetic right shifts: bit 31 is copied into the
    // vacated bits, so the last step always clears it.
    int32_t y = int32_t(g_state[g_index++]);
    y ^= y >> 11;
    y ^= int32_t((uint32_t(y) << 7) & 0x9D2C5680u);
    y ^= int32_t((uint32_t(y) << 15) & 0xEFC60000u);
    y ^= y >> 18;
    return y;
}

int32_t next_secure() {
    uint32_t word;
    if (!crypto::urandom(&word, sizeof word)) {
        // Answering any fixed value here would hand out a predictable
        // "secure" number; the caller hears that the device failed instead.
        // The path goes as a string! until file! values exist.
        Cell device;
        cell::make(&device, TYPE_NONE);
        string::make_at(&device, uint32_t(std::strlen(crypto::kRandomDevice)), 1);
        string::append_c_text(&device, crypto::kRandomDevice);
        error::fire(err::access::cannot_open, &device);
    }
    return int32_t(word & 0x7FFFFFFFu);
}

int32_t int_uniform(bool secure, int32_t n) {
    if (n == 0) return 0;
    auto draw = [secure] { return secure ? next_secure() : next(); };
    if (n == INT32_MIN) return -1 - draw();
    int32_t m = n < 0 ? -n : n;
    int32_t limit = (2147483647 / m) * m;
    int32_t r;
    do r = draw(); while (r >= limit);
    int32_t result = r % m + 1;
    return n < 0 ? -result : result;
}

}  // namespace kov::random

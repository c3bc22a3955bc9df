// The runtime's random numbers: one process-wide twister generator (624
// words of state), a secure source reading the OS random device, and the
// uniform integer draw the `random` actions build on. Every draw is a
// non-negative integer of at most 31 bits.
#pragma once

#include <cstdint>

namespace kov::random {

// Seeds the generator with 19650218 and sets the hashing seed.
void init();

void seed(uint32_t seed);
int32_t next();
// From the OS random source (crypto::urandom). When it gives no bytes, raises
// access `cannot-open` naming the random device: never a fixed or weak value.
int32_t next_secure();

// 1 to n for n > 0, n to -1 for n < 0, 0 for n = 0, uniformly.
int32_t int_uniform(bool secure, int32_t n);

namespace detail {
// Set once by init, before any table exists: every hash of the run uses it.
extern uint32_t g_hash_seed;
}  // namespace detail

// The fixed, non-zero seed of the runtime's value hashing (read in line:
// every look-up of a text key hashes with it).
inline uint32_t hash_seed() { return detail::g_hash_seed; }

}  // namespace kov::random

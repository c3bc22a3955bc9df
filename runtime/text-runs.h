// Text kernels: comparison, search and hashing of runs of code points.
//
// A run is a stretch of one string's stored units: an address, the unit
// width (1, 2 or 4 bytes, little-endian) and a count of code points. Every
// text comparison, search and text hash of the runtime comes down to these
// routines, so that what they answer never depends on the unit width of
// either side: a 1-byte "abc" and a 4-byte "abc" compare equal and hash
// alike.
//
// The answers are defined one code point at a time: compare the code
// points in order, both folded to upper case (casefold::upper) when
// folding, and stop at the first pair that differs. The kernels give the
// same answers faster: runs of equal units are skipped 16 bytes at a time
// (SSE2 where the host has it, word-wise otherwise), and a code point is
// folded only where the raw units differ, since equal code points fold
// equal. A 1-byte unit folds through a 256-entry table, a code point up to
// 0xFFFF through the case tables, anything above through the scan of
// casefold::fold_char. tests/unit/text-runs-test.cpp holds the kernels to
// that per-code-point definition on tables of mixed-width text.
//
// Runs are raw addresses: they stay valid only until the next allocation
// that could move the buffer. None of these routines allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/case-folding.h"
#include "runtime/murmur3.h"

namespace kov::runs {

struct Run {
    const uint8_t* p = nullptr;  // the first unit
    uint32_t unit = 1;           // bytes per code point: 1, 2 or 4
    uint32_t n = 0;              // code points
};

// The code point i of a run.
inline uint32_t at(const Run& r, uint32_t i) {
    const uint8_t* q = r.p + size_t(i) * r.unit;
    switch (r.unit) {
        case 1: return *q;
        case 2: return uint32_t(q[0]) | uint32_t(q[1]) << 8;
        default: return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
    }
}

// The run from code point i on.
inline Run skip(const Run& r, uint32_t i) { return {r.p + size_t(i) * r.unit, r.unit, i < r.n ? r.n - i : 0}; }

// A code point folded toward upper case, as casefold::upper does.
uint32_t fold(uint32_t cp);

// The first n code points of a and b (both hold at least n): 0 when they
// are equal, else -1 or 1 by the first pair that differs, folded when
// `folding`.
int compare_runs(const Run& a, const Run& b, uint32_t n, bool folding);

// Short 1-byte runs, the usual keys and words, are compared in line.
inline int compare(const Run& a, const Run& b, uint32_t n, bool folding) {
    if (a.unit != 1 || b.unit != 1 || n > 16) return compare_runs(a, b, n, folding);
    const uint32_t* upper = casefold::upper_latin1();
    for (uint32_t i = 0; i < n; i++) {
        uint32_t c1 = a.p[i], c2 = b.p[i];
        if (c1 == c2) continue;
        if (folding) {
            c1 = upper[c1];
            c2 = upper[c2];
            if (c1 == c2) continue;
        }
        return c1 < c2 ? -1 : 1;
    }
    return 0;
}

// The index of the first of the first n pairs that differs (folded when
// `folding`), or n when none does.
uint32_t mismatch(const Run& a, const Run& b, uint32_t n, bool folding);

namespace detail {
// Whether the first and the last sizeof(T) bytes of two n-byte texts agree
// (sizeof(T) <= n): all of them when n <= 2 * sizeof(T).
template <typename T>
inline bool ends_equal(const uint8_t* a, const uint8_t* b, uint32_t n) {
    T x, y, u, v;
    std::memcpy(&x, a, sizeof(T));
    std::memcpy(&y, b, sizeof(T));
    std::memcpy(&u, a + n - sizeof(T), sizeof(T));
    std::memcpy(&v, b + n - sizeof(T), sizeof(T));
    return ((x ^ y) | (u ^ v)) == 0;
}
}  // namespace detail

// Whether two runs hold the same code points (folded when `folding`): the
// equality of hash keys. Two short 1-byte runs, the usual keys, are first
// compared whole in two overlapping loads; only runs whose bytes differ are
// folded.
inline bool equal(const Run& a, const Run& b, bool folding) {
    uint32_t n = a.n;
    if (n != b.n) return false;
    if (a.unit != 1 || b.unit != 1 || n > 16) return mismatch(a, b, n, folding) == n;
    if (n >= 8 ? detail::ends_equal<uint64_t>(a.p, b.p, n) : n >= 4 && detail::ends_equal<uint32_t>(a.p, b.p, n))
        return true;
    if (!folding) {
        if (n >= 4) return false;  // the loads covered every byte
        for (uint32_t i = 0; i < n; i++) {
            if (a.p[i] != b.p[i]) return false;
        }
        return true;
    }
    const uint32_t* upper = casefold::upper_latin1();
    for (uint32_t i = 0; i < n; i++) {
        if (a.p[i] != b.p[i] && upper[a.p[i]] != upper[b.p[i]]) return false;
    }
    return true;
}

// The first start s, from <= s and s + pattern.n <= to, at which the
// pattern's code points equal the run's (folded when `folding`), or -1.
// An empty pattern is never found.
int64_t find(const Run& hay, uint32_t from, uint32_t to, const Run& pattern, bool folding);

// The index of the first code point of [from, to) equal to cp (both folded
// when `folding`), or -1.
int64_t find_code_point(const Run& hay, uint32_t from, uint32_t to, uint32_t cp, bool folding);

// An 8-byte key that orders texts as `compare` does (shorter first when
// one is a prefix of the other), from the first 8 code points, each folded
// when `folding` and stored as code point + 1 in one byte, 0 past the end.
// When two texts' keys differ, the texts order as their keys do; equal keys
// of texts shorter than 8 mean equal texts; longer ones need `compare`.
// Answers false (no key) when one of those code points is 255 or above.
bool order_key(const Run& r, bool folding, uint64_t* key);

namespace detail {
// The scramble of MurmurHash3 for each 1-byte unit taken as a 4-byte block:
// row 0 as it stands, row 1 folded.
extern uint32_t g_scrambles[2][256];
extern bool g_scrambles_ready;
void fill_scrambles();
uint32_t hash_wide(const Run& r, bool folding, uint32_t seed);
}  // namespace detail

// MurmurHash3 (x86, 32-bit) over the code points, each one 4-byte
// little-endian block, folded when `folding`: what a string value hashes
// to, whatever its unit width. A block enters the hash only through its
// scramble, so for 1-byte units the scrambles are looked up, folding
// included: one load and the mixing step a code point.
inline uint32_t hash(const Run& r, bool folding, uint32_t seed) {
    if (r.unit != 1) return detail::hash_wide(r, folding, seed);
    if (!detail::g_scrambles_ready) detail::fill_scrambles();
    const uint32_t* scrambled = detail::g_scrambles[folding ? 1 : 0];
    auto mix = [](uint32_t h, uint32_t k) { return murmur3::Stream::rotl(h ^ k, 13) * 5 + 0xE6546B64u; };
    uint32_t h = seed;
    uint32_t i = 0;
    for (; i + 2 <= r.n; i += 2) h = mix(mix(h, scrambled[r.p[i]]), scrambled[r.p[i + 1]]);
    if (i < r.n) h = mix(h, scrambled[r.p[i]]);
    return murmur3::fmix32(h ^ r.n * 4);
}

}  // namespace kov::runs

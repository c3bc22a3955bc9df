#include "runtime/text-runs.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/case-folding.h"
#include "runtime/murmur3.h"

namespace kov::runs {

namespace {

template <uint32_t U>
inline uint32_t load(const uint8_t* p, size_t i) {
    if constexpr (U == 1) {
        return p[i];
    } else if constexpr (U == 2) {
        uint16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        return v;
    } else {
        uint32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        return v;
    }
}

// Folding with the tables read once per call, not once per code point.
struct Folder {
    const uint32_t* latin1 = casefold::upper_latin1();
    const uint32_t* bmp = casefold::upper_table();

    // A code point read from a unit of U bytes.
    template <uint32_t U>
    uint32_t fold(uint32_t cp) const {
        if constexpr (U == 1) {
            return latin1[cp];
        } else {
            if (cp < 65536) {
                uint32_t mapped = bmp[cp];
                return mapped ? mapped : cp;
            }
            return uint32_t(casefold::upper(int32_t(cp)));
        }
    }
};

// ---- Raw mismatches: the first unit that differs -------------------------

// Same unit width: the bytes are compared 16 (SSE2) or 8 at a time, and the
// first differing byte names the first differing unit.
template <uint32_t U>
uint32_t raw_mismatch(const uint8_t* a, const uint8_t* b, uint32_t i, uint32_t n) {
#if defined(__SSE2__)
    constexpr uint32_t per_block = 16 / U;
    for (; n - i >= per_block; i += per_block) {
        __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + size_t(i) * U));
        __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + size_t(i) * U));
        unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(va, vb)));
        if (same != 0xFFFF) return i + uint32_t(__builtin_ctz(~same)) / U;
    }
#endif
    constexpr uint32_t per_word = 8 / U;
    for (; n - i >= per_word; i += per_word) {
        uint64_t wa, wb;
        std::memcpy(&wa, a + size_t(i) * U, 8);
        std::memcpy(&wb, b + size_t(i) * U, 8);
        if (uint64_t x = wa ^ wb) return i + uint32_t(__builtin_ctzll(x)) / 8 / U;  // little-endian host
    }
    for (; i < n; i++) {
        if (load<U>(a, i) != load<U>(b, i)) return i;
    }
    return n;
}

// Different widths: code point by code point, except 1-byte units against
// 2-byte ones, which SSE2 widens 8 at a time.
template <uint32_t UA, uint32_t UB>
uint32_t raw_mismatch_mixed(const uint8_t* a, const uint8_t* b, uint32_t i, uint32_t n) {
#if defined(__SSE2__)
    if constexpr ((UA == 1 && UB == 2) || (UA == 2 && UB == 1)) {
        const uint8_t* narrow = UA == 1 ? a : b;
        const uint8_t* wide = UA == 1 ? b : a;
        const __m128i zero = _mm_setzero_si128();
        for (; n - i >= 8; i += 8) {
            __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(narrow + i));
            __m128i v16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wide + size_t(i) * 2));
            unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_unpacklo_epi8(v8, zero), v16)));
            if (same != 0xFFFF) return i + uint32_t(__builtin_ctz(~same)) / 2;
        }
    }
#endif
    for (; i < n; i++) {
        if (load<UA>(a, i) != load<UB>(b, i)) return i;
    }
    return n;
}

template <uint32_t UA, uint32_t UB>
inline uint32_t raw_from(const uint8_t* a, const uint8_t* b, uint32_t i, uint32_t n) {
    if constexpr (UA == UB) return raw_mismatch<UA>(a, b, i, n);
    else return raw_mismatch_mixed<UA, UB>(a, b, i, n);
}

#if defined(__SSE2__)
// ASCII letters a-z of each byte lane moved to A-Z; other bytes unchanged.
inline __m128i upper_ascii(__m128i v) {
    __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(char('a' + 128)));  // 'a' .. 'z' to -128 .. -103
    __m128i lower = _mm_cmplt_epi8(shifted, _mm_set1_epi8(char(-128 + 26)));
    return _mm_sub_epi8(v, _mm_and_si128(lower, _mm_set1_epi8(0x20)));
}
#endif

// Two 1-byte runs folded: a block whose bytes differ only in the case of
// ASCII letters passes whole; the table decides the rest (the Latin-1
// letters, whatever their mappings).
uint32_t folded_mismatch_1(const uint8_t* a, const uint8_t* b, uint32_t n, const uint32_t* upper) {
    uint32_t i = 0;
    for (;;) {
#if defined(__SSE2__)
        for (; n - i >= 16; i += 16) {
            __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
            __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(va, vb)) == 0xFFFF) continue;
            unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(upper_ascii(va), upper_ascii(vb))));
            if (same == 0xFFFF) continue;
            // Bytes before the first lane that differs after ASCII folding
            // are equal or the same letter in two cases.
            i += uint32_t(__builtin_ctz(~same));
            break;
        }
#endif
        for (; i < n; i++) {
            if (a[i] != b[i]) break;
        }
        if (i >= n) return n;
        if (upper[a[i]] != upper[b[i]]) return i;
        i++;
    }
}

template <uint32_t UA, uint32_t UB>
uint32_t mismatch_of(const uint8_t* a, const uint8_t* b, uint32_t n, bool folding) {
    if (!folding) return raw_from<UA, UB>(a, b, 0, n);
    Folder f;
    if constexpr (UA == 1 && UB == 1) return folded_mismatch_1(a, b, n, f.latin1);
    for (uint32_t i = 0;;) {
        // Equal code points fold equal: only where the raw units differ is
        // there anything to fold.
        i = raw_from<UA, UB>(a, b, i, n);
        if (i >= n) return n;
        if (f.fold<UA>(load<UA>(a, i)) != f.fold<UB>(load<UB>(b, i))) return i;
        i++;
    }
}

template <uint32_t UA>
uint32_t mismatch_with(const uint8_t* a, const Run& b, uint32_t n, bool folding) {
    switch (b.unit) {
        case 1: return mismatch_of<UA, 1>(a, b.p, n, folding);
        case 2: return mismatch_of<UA, 2>(a, b.p, n, folding);
        default: return mismatch_of<UA, 4>(a, b.p, n, folding);
    }
}

// ---- Searching one code point ---------------------------------------------

// An ASCII code point that is no letter folds to itself, and nothing else
// folds onto it: searching for it folded is searching for it exactly.
inline bool caseless(uint32_t cp) { return cp < 0x80 && !((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z'); }

template <uint32_t U>
int64_t find_unit(const uint8_t* p, uint32_t from, uint32_t to, uint32_t cp, bool folding) {
    if (!folding || caseless(cp)) {
        if constexpr (U == 1) {
            if (cp > 0xFF || from >= to) return -1;
            const void* hit = std::memchr(p + from, int(cp), to - from);
            return hit ? static_cast<const uint8_t*>(hit) - p : -1;
        }
        for (uint32_t i = from; i < to; i++) {
            if (load<U>(p, i) == cp) return i;
        }
        return -1;
    }
    Folder f;
    uint32_t want = fold(cp);
    for (uint32_t i = from; i < to; i++) {
        if (f.fold<U>(load<U>(p, i)) == want) return i;
    }
    return -1;
}

template <uint32_t U>
uint32_t hash_of(const uint8_t* p, uint32_t n, bool folding, uint32_t seed) {
    murmur3::Stream m(seed);
    if (folding) {
        Folder f;
        for (uint32_t i = 0; i < n; i++) m.block(f.fold<U>(load<U>(p, i)));
    } else {
        for (uint32_t i = 0; i < n; i++) m.block(load<U>(p, i));
    }
    return m.finish();
}

}  // namespace

uint32_t fold(uint32_t cp) { return Folder().fold<4>(cp); }

uint32_t mismatch(const Run& a, const Run& b, uint32_t n, bool folding) {
    if (n == 0) return 0;
    switch (a.unit) {
        case 1: return mismatch_with<1>(a.p, b, n, folding);
        case 2: return mismatch_with<2>(a.p, b, n, folding);
        default: return mismatch_with<4>(a.p, b, n, folding);
    }
}

int compare_runs(const Run& a, const Run& b, uint32_t n, bool folding) {
    uint32_t i = mismatch(a, b, n, folding);
    if (i >= n) return 0;
    uint32_t c1 = at(a, i), c2 = at(b, i);
    if (folding) {
        c1 = fold(c1);
        c2 = fold(c2);
    }
    return c1 < c2 ? -1 : 1;
}

int64_t find_code_point(const Run& hay, uint32_t from, uint32_t to, uint32_t cp, bool folding) {
    if (to > hay.n) to = hay.n;
    if (from >= to) return -1;
    switch (hay.unit) {
        case 1: return find_unit<1>(hay.p, from, to, cp, folding);
        case 2: return find_unit<2>(hay.p, from, to, cp, folding);
        default: return find_unit<4>(hay.p, from, to, cp, folding);
    }
}

int64_t find(const Run& hay, uint32_t from, uint32_t to, const Run& pattern, bool folding) {
    uint32_t m = pattern.n;
    if (to > hay.n) to = hay.n;
    if (m == 0 || to < m || from > to - m) return -1;
    uint32_t last = to - m;  // the last start that leaves room for the pattern
    if (!folding && hay.unit == 1 && pattern.unit == 1) {
        const void* hit = memmem(hay.p + from, size_t(to - from), pattern.p, m);
        return hit ? static_cast<const uint8_t*>(hit) - hay.p : -1;
    }
    uint32_t first = at(pattern, 0);
    Run rest = skip(pattern, 1);
    for (uint32_t s = from; s <= last; s++) {
        int64_t candidate = find_code_point(hay, s, last + 1, first, folding);
        if (candidate < 0) return -1;
        s = uint32_t(candidate);
        if (mismatch(skip(hay, s + 1), rest, m - 1, folding) == m - 1) return s;
    }
    return -1;
}

bool order_key(const Run& r, bool folding, uint64_t* key) {
    Folder f;
    uint32_t n = r.n < 8 ? r.n : 8;
    uint64_t k = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t c = at(r, i);
        if (folding) c = r.unit == 1 ? f.latin1[c] : f.fold<4>(c);
        if (c >= 255) return false;
        k |= uint64_t(c + 1) << (56 - 8 * i);
    }
    *key = k;
    return true;
}

namespace detail {

uint32_t g_scrambles[2][256];
bool g_scrambles_ready = false;

void fill_scrambles() {
    casefold::init();  // the folded row reads the case tables
    const uint32_t* upper = casefold::upper_latin1();
    for (uint32_t c = 0; c < 256; c++) {
        g_scrambles[0][c] = murmur3::Stream::scramble(c);
        g_scrambles[1][c] = murmur3::Stream::scramble(upper[c]);
    }
    g_scrambles_ready = true;
}

uint32_t hash_wide(const Run& r, bool folding, uint32_t seed) {
    return r.unit == 2 ? hash_of<2>(r.p, r.n, folding, seed) : hash_of<4>(r.p, r.n, folding, seed);
}

}  // namespace detail

}  // namespace kov::runs

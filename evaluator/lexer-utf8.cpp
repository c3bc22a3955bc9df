// UTF-8 checks of the lexer.
//
// Every token that becomes text (strings, chars, words and the string-shaped
// tokens) is decoded through `decode_utf8`, which refuses overlong forms,
// code points above 0x10FFFF (so the lead bytes 0xF5-0xF7), stray
// continuation bytes and sequences cut by the end of the token. It accepts
// exactly what the runtime's checked decoder accepts, but answers 0 instead
// of raising, so the scanner can report the token as invalid.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "evaluator/lexer-state.h"

namespace kov::lexer {

uint32_t decode_utf8(const uint8_t* p, const uint8_t* end, uint32_t* code_point) {
    if (p >= end) return 0;
    uint32_t b0 = p[0];
    if (b0 < 0x80) {
        *code_point = b0;
        return 1;
    }
    uint32_t length;
    uint32_t cp;
    uint32_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;  // overlong below U+0800
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;   // overlong below U+10000
        if (b0 == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (end - p < int64_t(length)) return 0;
    for (uint32_t i = 1; i < length; i++) {
        uint32_t b = p[i];
        if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return 0;
        cp = cp << 6 | (b & 0x3F);
    }
    // The same set as the runtime's checked decoder: encoded surrogates are
    // kept except 0xDC00-0xDCFF, and U+FFFE is refused.
    if ((cp >= 0xDC00 && cp <= 0xDCFF) || cp == 0xFFFE) return 0;
    *code_point = cp;
    return length;
}

// A string source's positions are characters: every byte but the
// continuation bytes (10xxxxxx) starts one. The count runs over the whole
// text once per scan (the consumed length), so it goes many bytes at a time.
namespace detail {

uint32_t count_code_points_words(const uint8_t* p, const uint8_t* end) {
    uint32_t n = 0;
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        // A byte's high bit, where the bit below it is clear.
        uint64_t continuation = word & ~(word << 1) & 0x8080808080808080ull;
        n += 8 - uint32_t(std::popcount(continuation));
        p += 8;
    }
    for (; p < end; p++) n += (*p & 0xC0) != 0x80;
    return n;
}

#if defined(__SSE2__)
uint32_t count_code_points_vector(const uint8_t* p, const uint8_t* end) {
    uint32_t n = 0;
    // As signed bytes the continuation bytes are the ones below 0xC0 (-64).
    const __m128i limit = _mm_set1_epi8(-64);
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        // Up to 255 rows of sixteen into byte-wide counters, then summed.
        uint64_t rows = std::min<uint64_t>(uint64_t(end - p) / 16, 255);
        __m128i counts = zero;
        for (uint64_t i = 0; i < rows; i++) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            counts = _mm_sub_epi8(counts, _mm_cmplt_epi8(v, limit));
            p += 16;
        }
        __m128i sums = _mm_sad_epu8(counts, zero);
        uint32_t continuation = uint32_t(_mm_cvtsi128_si32(sums)) + uint32_t(_mm_extract_epi16(sums, 4));
        n += uint32_t(rows * 16) - continuation;
    }
    return n + count_code_points_words(p, end);
}
#endif

}  // namespace detail

uint32_t count_code_points(const uint8_t* start, const uint8_t* end) {
#if defined(__SSE2__)
    return detail::count_code_points_vector(start, end);
#else
    return detail::count_code_points_words(start, end);
#endif
}

uint32_t unicode_space_at(const uint8_t* p, const uint8_t* end) {
    if (p >= end || *p < 0xC2) return 0;
    uint32_t cp;
    uint32_t n = decode_utf8(p, end, &cp);
    if (n == 0) return 0;
    switch (cp) {
        case 0x0085: case 0x00A0: case 0x1680: case 0x180E: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return n;
        default:
            return cp >= 0x2000 && cp <= 0x200B ? n : 0;
    }
}

}  // namespace kov::lexer

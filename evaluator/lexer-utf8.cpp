// UTF-8 checks of the lexer.
//
// Every token that becomes text (strings, chars, words and the string-shaped
// tokens) is decoded through `decode_utf8`, which refuses overlong forms,
// code points above 0x10FFFF (so the lead bytes 0xF5-0xF7), stray
// continuation bytes and sequences cut by the end of the token. It accepts
// exactly what the runtime's checked decoder accepts, but answers 0 instead
// of raising, so the scanner can report the token as invalid.
#include <cstdint>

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

uint32_t count_code_points(const uint8_t* start, const uint8_t* end) {
    uint32_t n = 0;
    for (const uint8_t* p = start; p < end; p++) n += (*p & 0xC0) != 0x80;
    return n;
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

// The loader of binary literals: #{...} in base 16, 2#{...} and 64#{...}.
//
// One decoder per base walks the text once. Without an output it only
// validates (the modes that make no value); with one it writes into a byte
// series sized from the text, an upper bound of what it decodes. A bad byte
// is reported where it stands. The rules are stricter than those of the
// language's own decoders: an odd count of hexadecimal digits, a group of
// binary digits or of base-64 characters cut short, and stray padding are
// errors, never bytes silently dropped.
#include <array>
#include <cstring>

#include "datatypes/binary.h"
#include "datatypes/series.h"
#include "evaluator/lexer-state.h"

namespace kov::lexer {

namespace {

constexpr int64_t kDecoded = -1;  // the text is valid: no failing position

// A decoder reads [p, end) of the text, writes to `out` when it is not null
// and answers the position of the first bad byte or kDecoded; `count` gets
// the bytes decoded.
struct Decoded {
    int64_t bad;
    uint32_t count;
};

constexpr int hex_digit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// hex_digit by byte, 0xFF for the bytes that are not digits.
constexpr auto kHexValue = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; b++) t[b] = hex_digit(uint8_t(b)) < 0 ? 0xFF : uint8_t(hex_digit(uint8_t(b)));
    return t;
}();

int base64_digit(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// A comment runs to the end of its line; answers the line feed's position.
uint32_t skip_comment(const uint8_t* text, uint32_t p, uint32_t end) {
    while (p < end && text[p] != '\n') p++;
    return p;
}

int binary_digit(uint8_t c) { return c == '0' || c == '1' ? c - '0' : -1; }

// Bases 16 and 2: each digit gives `Bits` bits of a byte, high bits first,
// and a byte cut short reports the first of its digits.
template <uint32_t Bits, int (*Digit)(uint8_t)>
Decoded decode_bits(const uint8_t* text, uint32_t p, uint32_t end, uint8_t* out) {
    constexpr uint32_t kDigitsPerByte = 8 / Bits;
    uint32_t count = 0, digits = 0, byte = 0;
    uint32_t byte_start = p;
    for (; p < end; p++) {
        // Between bytes, two hexadecimal digits in a row are a byte at once
        // (most of the text); anything else goes through the step below,
        // which leaves the same state after a whole byte.
        if constexpr (Bits == 4) {
            while (digits == 0 && end - p >= 2) {
                uint32_t high = kHexValue[text[p]], low = kHexValue[text[p + 1]];
                if ((high | low) > 15) break;
                if (out) out[count] = uint8_t(high << 4 | low);
                count++;
                p += 2;
            }
            if (p >= end) break;
        }
        uint8_t c = text[p];
        int d = Digit(c);
        if (d >= 0) {
            if (digits == 0) byte_start = p;
            byte = byte << Bits | uint32_t(d);
            if (++digits == kDigitsPerByte) {
                if (out) out[count] = uint8_t(byte);
                count++;
                digits = byte = 0;
            }
        } else if (c == ';') {
            p = skip_comment(text, p, end);
        } else if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            return {p, 0};
        }
    }
    if (digits) return {byte_start, 0};
    return {kDecoded, count};
}

constexpr auto decode16 = decode_bits<4, hex_digit>;
constexpr auto decode2 = decode_bits<1, binary_digit>;

// Groups of four characters make three bytes; "=" ends the text after the
// third character of a group (two bytes) and "==" after the second (one).
Decoded decode64(const uint8_t* text, uint32_t p, uint32_t end, uint8_t* out) {
    uint32_t count = 0, chars = 0, group = 0;
    uint32_t group_start = p;
    for (; p < end; p++) {
        uint8_t c = text[p];
        int d = base64_digit(c);
        if (d >= 0) {
            if (chars == 0) group_start = p;
            group = group << 6 | uint32_t(d);
            if (++chars == 4) {
                if (out) {
                    out[count] = uint8_t(group >> 16);
                    out[count + 1] = uint8_t(group >> 8);
                    out[count + 2] = uint8_t(group);
                }
                count += 3;
                chars = group = 0;
            }
        } else if (c == '=') {
            bool one = chars == 2 && p + 1 < end && text[p + 1] == '=';
            if (chars != 3 && !one) return {p, 0};
            // Padding ends the text; what follows it is not read.
            uint32_t n = chars == 3 ? 2 : 1;
            group <<= 6 * (4 - chars);
            if (out) {
                out[count] = uint8_t(group >> 16);
                if (n == 2) out[count + 1] = uint8_t(group >> 8);
            }
            return {kDecoded, count + n};
        } else if (c == ';') {
            p = skip_comment(text, p, end);
        } else if (!(c == 8 || c == '\t' || c == '\n' || c == 12 || c == '\r' || c == ' ' || c == '\'')) {
            return {p, 0};
        }
    }
    if (chars) return {group_start, 0};
    return {kDecoded, count};
}

}  // namespace

// [start, end): an optional decimal base, "#{", the digits; `end` is the
// closing brace.
void load_binary(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    const uint8_t* text = s.text;
    uint32_t hash = start;
    uint32_t base = 0;
    for (; hash < end && text[hash] != '#'; hash++) base = base < 1000 ? base * 10 + uint32_t(text[hash] - '0') : base;
    if (hash == start) base = 16;
    if ((base != 2 && base != 16 && base != 64) || hash + 2 > end) throw_error(s, start, end, TYPE_BINARY);
    uint32_t from = hash + 2;
    auto decode = base == 16 ? decode16 : base == 2 ? decode2 : decode64;
    s.pos = end < s.input_end ? end + 1 : end;
    Cell made;
    uint8_t* out = nullptr;
    if (load) {
        uint64_t n = end - from;
        uint64_t capacity = base == 16 ? n / 2 : base == 2 ? n / 8 : (n + 3) / 4 * 3;
        binary::make_at(&made, uint32_t(capacity));
        out = binary::rs_head(&made);
    }
    Decoded d = decode(text, from, end, out);
    if (d.bad != kDecoded) throw_error(s, d.bad, end, TYPE_BINARY);
    if (!load) return;
    SeriesBuffer* b = series::buffer(&made);
    b->tail = b->head + d.count;
    push_value(s, made);
}

}  // namespace kov::lexer

// The base-2, base-16, base-58 and base-64 text codecs of binary!.
//
// Decoders read code points through a bounded reader, so they never look
// past the count they were given, also when a ";" comment runs to the end.
// The 128-entry tables cover ASCII only: a code point of 128 or more is no
// digit of base 16 or 64 (the decode fails) and ends base-58 input.
#include <cstring>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/string.h"

namespace kov::binary {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase58Alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

constexpr uint8_t kInvalid = 0xFF;
constexpr uint8_t kSkip = 0xFE;

struct Tables {
    uint8_t base16[128];
    uint8_t base58[128];
    uint8_t base64[128];
};

constexpr Tables make_tables() {
    Tables t{};
    for (int i = 0; i < 128; i++) t.base16[i] = t.base58[i] = t.base64[i] = kInvalid;
    for (int i = 0; i < 10; i++) t.base16['0' + i] = uint8_t(i);
    for (int i = 0; i < 6; i++) t.base16['A' + i] = t.base16['a' + i] = uint8_t(10 + i);
    for (int i = 0; i < 64; i++) t.base64[uint8_t(kBase64Alphabet[i])] = uint8_t(i);
    for (int i = 0; i < 58; i++) t.base58[uint8_t(kBase58Alphabet[i])] = uint8_t(i);
    t.base64[int('=')] = 0;
    for (int c : {8, 9, 10, 12, 13, 32, 39}) t.base64[c] = t.base58[c] = kSkip;
    return t;
}

constexpr Tables kTables = make_tables();

// Reads code points one by one and passes over ";" comments (through the
// line feed that ends them).
class Reader {
public:
    Reader(const uint8_t* text, uint32_t count, uint32_t unit) : text_(text), count_(count), unit_(unit) {}

    // The next code point outside comments; false at the end.
    bool next(uint32_t* cp) {
        while (i_ < count_) {
            uint32_t c = at(i_++);
            if (c != ';') {
                *cp = c;
                return true;
            }
            while (i_ < count_ && at(i_) != '\n') i_++;
            if (i_ < count_) i_++;
        }
        return false;
    }

private:
    uint32_t at(uint32_t i) const { return string::read_code_point(text_ + uint64_t(i) * unit_, unit_); }
    const uint8_t* text_;
    uint32_t count_;
    uint32_t unit_;
    uint32_t i_ = 0;
};

// A new byte series of at least `capacity` bytes and a writer into it.
struct Output {
    Node node;
    uint8_t* start;
    uint8_t* p;
    explicit Output(uint64_t capacity) {
        node = memory::alloc_bytes(capacity ? capacity : 1);
        start = p = memory::buffer_of(node)->data();
    }
    Node finish() {
        SeriesBuffer* b = memory::buffer_of(node);
        b->tail = b->head + uint32_t(p - start);
        return node;
    }
};

}  // namespace

// ---- Encoders -------------------------------------------------------------------

uint8_t* encode_base2(uint8_t* out, const uint8_t* data, uint32_t n) {
    for (uint32_t i = 0; i < n; i++)
        for (int bit = 7; bit >= 0; bit--) *out++ = uint8_t((data[i] >> bit) & 1 ? '1' : '0');
    return out;
}

uint8_t* encode_base16(uint8_t* out, const uint8_t* data, uint32_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < n; i++) {
        *out++ = uint8_t(kDigits[data[i] >> 4]);
        *out++ = uint8_t(kDigits[data[i] & 15]);
    }
    return out;
}

uint8_t* encode_base64(uint8_t* out, const uint8_t* data, uint32_t n) {
    uint32_t i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t g = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        *out++ = uint8_t(kBase64Alphabet[(g >> 18) & 63]);
        *out++ = uint8_t(kBase64Alphabet[(g >> 12) & 63]);
        *out++ = uint8_t(kBase64Alphabet[(g >> 6) & 63]);
        *out++ = uint8_t(kBase64Alphabet[g & 63]);
    }
    if (n - i == 1) {
        uint32_t g = uint32_t(data[i]) << 16;
        *out++ = uint8_t(kBase64Alphabet[(g >> 18) & 63]);
        *out++ = uint8_t(kBase64Alphabet[(g >> 12) & 63]);
        *out++ = '=';
        *out++ = '=';
    } else if (n - i == 2) {
        uint32_t g = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8;
        *out++ = uint8_t(kBase64Alphabet[(g >> 18) & 63]);
        *out++ = uint8_t(kBase64Alphabet[(g >> 12) & 63]);
        *out++ = uint8_t(kBase64Alphabet[(g >> 6) & 63]);
        *out++ = '=';
    }
    return out;
}

uint8_t* encode_base58(uint8_t* out, const uint8_t* data, uint32_t n) {
    uint32_t zeros = 0;
    while (zeros < n && data[zeros] == 0) zeros++;
    // Big-number division by 58 on a scratch copy; digits fill from the end
    // of a scratch text, so the area only needs to hold the final text.
    std::vector<uint8_t> number(data + zeros, data + n);
    std::vector<uint8_t> digits;
    digits.reserve(size_t(n - zeros) * 138 / 100 + 1);
    size_t first = 0;
    while (first < number.size()) {
        uint32_t remainder = 0;
        for (size_t i = first; i < number.size(); i++) {
            uint32_t acc = remainder << 8 | number[i];
            number[i] = uint8_t(acc / 58);
            remainder = acc % 58;
        }
        digits.push_back(uint8_t(kBase58Alphabet[remainder]));
        while (first < number.size() && number[first] == 0) first++;
    }
    for (uint32_t i = 0; i < zeros; i++) *out++ = '1';
    for (size_t i = digits.size(); i > 0; i--) *out++ = digits[i - 1];
    return out;
}

// ---- Decoders ---------------------------------------------------------------------

Node decode_base2(const uint8_t* text, uint32_t count, uint32_t unit) {
    Output out(count / 8);
    Reader r(text, count, unit);
    uint32_t cp, bits = 0, acc = 0;
    while (r.next(&cp)) {
        if (cp <= 32) continue;
        if (cp != '0' && cp != '1') return 0;
        acc = acc << 1 | (cp - '0');
        if (++bits == 8) {
            *out.p++ = uint8_t(acc);
            bits = acc = 0;
        }
    }
    if (bits) return 0;
    return out.finish();
}

Node decode_base16(const uint8_t* text, uint32_t count, uint32_t unit) {
    Output out(count / 2);
    Reader r(text, count, unit);
    uint32_t cp, digits = 0, acc = 0;
    while (r.next(&cp)) {
        if (cp <= 32) continue;
        uint8_t v = cp < 128 ? kTables.base16[cp] : kInvalid;
        if (v == kInvalid) return 0;
        acc = acc << 4 | v;
        if (++digits == 2) {
            *out.p++ = uint8_t(acc);
            digits = acc = 0;
        }
    }
    return out.finish();  // a trailing unpaired digit is dropped
}

Node decode_base64(const uint8_t* text, uint32_t count, uint32_t unit) {
    Output out((uint64_t(count) + 3) * 3 / 4);
    Reader r(text, count, unit);
    uint32_t cp, digits = 0, acc = 0;
    while (r.next(&cp)) {
        uint8_t v = cp < 128 ? kTables.base64[cp] : kInvalid;
        if (v == kSkip) continue;
        if (v == kInvalid) return 0;
        if (cp == '=') {
            // Padding ends the text; nothing after it is read.
            if (digits == 3) {
                *out.p++ = uint8_t(acc >> 10);
                *out.p++ = uint8_t(acc >> 2);
            } else if (digits == 2) {
                *out.p++ = uint8_t(acc >> 4);
            } else {
                return 0;
            }
            return out.finish();
        }
        acc = acc << 6 | v;
        if (++digits == 4) {
            *out.p++ = uint8_t(acc >> 16);
            *out.p++ = uint8_t(acc >> 8);
            *out.p++ = uint8_t(acc);
            digits = acc = 0;
        }
    }
    return out.finish();  // digits pending without padding are dropped
}

Node decode_base58(const uint8_t* text, uint32_t count, uint32_t unit) {
    std::vector<uint8_t> digits;
    Reader r(text, count, unit);
    uint32_t cp;
    while (r.next(&cp)) {
        if (cp >= 128) break;
        uint8_t v = kTables.base58[cp];
        if (v == kSkip) continue;
        if (v == kInvalid) return 0;
        digits.push_back(v);
    }
    size_t zeros = 0;
    while (zeros < digits.size() && digits[zeros] == 0) zeros++;
    // Big-number division by 256, bytes from the end backwards.
    std::vector<uint8_t> bytes;
    size_t first = zeros;
    while (first < digits.size()) {
        uint32_t remainder = 0;
        for (size_t i = first; i < digits.size(); i++) {
            uint32_t acc = remainder * 58 + digits[i];
            digits[i] = uint8_t(acc / 256);
            remainder = acc % 256;
        }
        bytes.push_back(uint8_t(remainder));
        while (first < digits.size() && digits[first] == 0) first++;
    }
    Output out(digits.size());
    for (size_t i = 0; i < zeros; i++) *out.p++ = 0;
    for (size_t i = bytes.size(); i > 0; i--) *out.p++ = bytes[i - 1];
    return out.finish();
}

}  // namespace kov::binary

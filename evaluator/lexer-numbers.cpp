// Loaders of numeric tokens and the text-to-number conversions.
//
// Integers accumulate with overflow checks and fall back to a float when
// they do not fit 32 bits (or have more than 10 digits). Floats are checked
// by a small automaton before conversion; a percent is converted with its
// decimal exponent lowered by 2 in the text, never by dividing the
// converted value, which would round twice.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "datatypes/string.h"
#include "evaluator/lexer-state.h"
#include "runtime/dtoa.h"
#include "runtime/error.h"

namespace kov::lexer {

namespace {

constexpr uint32_t kMaxFloatText = 312;

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Powers of ten that a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The end of a short float's text: perhaps e or E, an optional sign and one
// to three digits, added to `exponent`; then the exact value of `mantissa`
// (at most 15 digits) scaled by an exact power of ten, or false when the
// text goes on otherwise or the exponent is past 22 either way.
bool exact_with_exponent(const uint8_t* p, const uint8_t* end, uint64_t mantissa, int exponent, bool negative,
                         double* out) {
    if (p < end) {
        if (*p != 'e' && *p != 'E') return false;
        p++;
        bool exponent_negative = false;
        if (p < end && (*p == '+' || *p == '-')) exponent_negative = *p++ == '-';
        if (p == end || end - p > 3) return false;
        int written = 0;
        for (; p < end; p++) {
            if (!is_digit(*p)) return false;
            written = written * 10 + (*p - '0');
        }
        exponent += exponent_negative ? -written : written;
    }
    if (exponent < -22 || exponent > 22) return false;
    double v = double(mantissa);
    v = exponent < 0 ? v / kExactPowers[-exponent] : v * kExactPowers[exponent];
    *out = negative ? -v : v;
    return true;
}

// The common short float text in one exact operation: with at most 15
// significant digits the digits are an exact double, and so is 10^k for
// |k| <= 22, so one multiplication or division rounds once, correctly.
// Answers false, leaving `out` alone, for any text outside that shape (more
// digits, a far exponent, anything unusual); the general converter decides
// those.
bool exact_short_float(const uint8_t* p, const uint8_t* end, int shift, double* out) {
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    uint64_t mantissa = 0;
    uint32_t significant = 0;  // digits from the first non-zero one
    uint32_t digits = 0;
    int exponent = shift;
    bool fraction = false;
    for (; p < end; p++) {
        uint8_t c = *p;
        if (is_digit(c)) {
            digits++;
            if (significant || c != '0') {
                if (++significant > 15) return false;
                mantissa = mantissa * 10 + (c - '0');
            }
            if (fraction) exponent--;
        } else if (c == '.' || c == ',') {
            if (fraction) return false;
            fraction = true;
        } else if (c != '\'') {
            break;
        }
    }
    if (digits == 0) return false;
    return exact_with_exponent(p, end, mantissa, exponent, negative, out);
}

// Converts decimal float text (already checked) with an extra decimal
// exponent. Apostrophes are dropped in a scratch copy. The conversion is
// correctly rounded and independent of the user's locale.
bool decimal_to_double(const uint8_t* text, uint32_t n, int shift, double* out) {
    if (n > kMaxFloatText) return false;
    if (exact_short_float(text, text + n, shift, out)) return true;
    char buffer[kMaxFloatText];
    uint32_t w = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t c = text[i];
        if (c == '\'') continue;
        buffer[w++] = char(c == ',' ? '.' : c);
    }
    int left = 0;
    double v = dtoa::strtod(buffer, buffer + w, shift, &left);
    if (left != 0) return false;
    *out = v;
    return true;
}

// The common float text in one pass: an optional sign, digits with at most
// one full stop among them, then perhaps e or E, an optional sign and one
// to three digits (after a full stop only when a digit follows it); at
// most 15 digits and the decimal exponent within 22. Such text is valid
// float syntax, and its digits are an exact double, so one multiplication
// or division gives exact_short_float's value. False for any other text,
// which float_syntax and decimal_to_double decide.
bool plain_float(const uint8_t* p, const uint8_t* end, int shift, double* out) {
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    uint64_t mantissa = 0;
    const uint8_t* first = p;
    uint32_t digit;
    for (; p < end && (digit = uint32_t(*p - '0')) <= 9; p++) mantissa = mantissa * 10 + digit;
    uint32_t digits = uint32_t(p - first);
    int exponent = shift;
    if (p < end && *p == '.') {
        const uint8_t* fraction = ++p;
        for (; p < end && (digit = uint32_t(*p - '0')) <= 9; p++) mantissa = mantissa * 10 + digit;
        if (p == fraction && p < end) return false;  // "1.e5" is no float
        digits += uint32_t(p - fraction);
        exponent -= int(p - fraction);
    }
    // More digits could overflow the mantissa or lose exactness: the
    // general converter reads them.
    if (digits == 0 || digits > 15) return false;
    return exact_with_exponent(p, end, mantissa, exponent, negative, out);
}

// Reads optional sign, then digits with apostrophe separators; answers
// false on two apostrophes in a row. `digits` counts the digits read.
struct Digits {
    bool negative = false;
    uint32_t digits = 0;
    uint64_t value = 0;  // saturates above 2^32
    bool apostrophes_doubled = false;
    bool other = false;  // a byte that is neither digit nor apostrophe
};

Digits read_digits(const uint8_t* p, const uint8_t* end) {
    Digits d;
    if (p < end && (*p == '-' || *p == '+')) d.negative = *p++ == '-';
    bool apostrophe = false;
    for (; p < end; p++) {
        if (*p == '\'') {
            if (apostrophe) d.apostrophes_doubled = true;
            apostrophe = true;
            continue;
        }
        apostrophe = false;
        if (!is_digit(*p)) {
            d.other = true;
            break;
        }
        d.digits++;
        if (d.value <= 0xFFFFFFFFull) d.value = d.value * 10 + (*p - '0');
    }
    return d;
}

}  // namespace

// ---- Float syntax -----------------------------------------------------------------

bool float_syntax(const uint8_t* start, const uint8_t* end) {
    if (end < start || uint64_t(end - start) > kMaxFloatText) return false;
    // Groups: sign, digit, E/e, dot, apostrophe, other; then the end column.
    static constexpr uint8_t kNext[11][7] = {
        {0, 1, 10, 4, 10, 10, 10},  {10, 1, 6, 5, 2, 10, 9},   {10, 1, 10, 10, 10, 10, 9},
        {10, 3, 6, 10, 4, 10, 9},   {10, 3, 10, 10, 10, 10, 9}, {10, 3, 10, 10, 10, 10, 9},
        {7, 8, 10, 10, 10, 10, 10}, {10, 8, 10, 10, 10, 10, 10}, {10, 8, 10, 10, 10, 10, 9},
        {9, 9, 9, 9, 9, 9, 9},      {10, 10, 10, 10, 10, 10, 10},
    };
    uint32_t state = 0;
    for (const uint8_t* p = start; p < end && state < 9; p++) {
        uint8_t c = *p;
        int group = c == '+' || c == '-' ? 0 : is_digit(c) ? 1 : c == 'e' || c == 'E' ? 2 : c == '.' ? 3
                    : c == '\'' ? 4 : 5;
        state = kNext[state][group];
    }
    if (state < 9) state = kNext[state][6];
    return state == 9;
}

// ---- Shared number texts ------------------------------------------------------------

int read_int32(const uint8_t* p, const uint8_t* end, int32_t* out) {
    // Nine characters at most cannot leave the 32 bits: one tight loop;
    // any other text is read in full below.
    if (end - p <= 9) {
        const uint8_t* q = p;
        bool negative = q < end && *q == '-';
        q += q < end && (negative || *q == '+');
        const uint8_t* first = q;
        uint32_t v = 0;
        for (uint32_t digit; q < end && (digit = uint32_t(*q - '0')) <= 9; q++) v = v * 10 + digit;
        if (q == end && q > first) {
            *out = int32_t(negative ? 0u - v : v);
            return 0;
        }
    }
    Digits d = read_digits(p, end);
    if (d.apostrophes_doubled || d.other || d.digits == 0) return -1;
    if (d.digits > 10 || d.value > 2147483648ull || (d.value == 2147483648ull && !d.negative)) return -2;
    *out = int32_t(d.negative ? -int64_t(d.value) : int64_t(d.value));
    return 0;
}

bool decimal_float(const uint8_t* p, const uint8_t* end, double* out) {
    return plain_float(p, end, 0, out) || (float_syntax(p, end) && decimal_to_double(p, uint32_t(end - p), 0, out));
}

bool special_float(const uint8_t* p, const uint8_t* end, double* out) {
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (end - p != 6 || p[0] != '1' || p[1] != '.' || p[2] != '#') return false;
    auto upper = [](uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; };
    uint8_t a = upper(p[3]), b = upper(p[4]), c = upper(p[5]);
    if (a == 'N' && b == 'A' && c == 'N') *out = std::numeric_limits<double>::quiet_NaN();
    else if (a == 'I' && b == 'N' && c == 'F') *out = negative ? -HUGE_VAL : HUGE_VAL;
    else return false;
    return true;
}

// ---- Integers ---------------------------------------------------------------------

namespace {

// Any integer text: apostrophes between digits, ten digits, a value past
// 32 bits (read as a float). Out of line, so that the common text's loop
// below saves no registers for it.
[[gnu::noinline]] void load_integer_text(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    const uint8_t* text = s.text;
    Digits d = read_digits(text + start, text + end);
    if (d.apostrophes_doubled) throw_error(s, start, end, TYPE_INTEGER);
    if (d.digits == 0 || d.other) throw_error(s, start, end, TYPE_INTEGER);
    bool fits = d.digits <= 10 && (d.value <= 2147483647ull || (d.negative && d.value == 2147483648ull));
    if (!fits) {
        s.token_type = TYPE_FLOAT;
        load_float(s, start, end, flags, load);
        return;
    }
    s.pos = end;
    if (load) {
        int64_t v = d.negative ? -int64_t(d.value) : int64_t(d.value);
        new_value(s, TYPE_INTEGER)->data2 = uint32_t(int32_t(v));
    }
}

}  // namespace

// Most integers are a sign and at most nine digits, which cannot overflow:
// one tight loop. Any other text takes the general reading.
void load_integer(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    if (end - start <= 9) {
        const uint8_t* p = s.text + start;
        const uint8_t* stop = s.text + end;
        bool negative = *p == '-';
        p += negative || *p == '+';
        const uint8_t* first = p;
        uint32_t v = 0;
        for (uint32_t digit; p < stop && (digit = uint32_t(*p - '0')) <= 9; p++) v = v * 10 + digit;
        if (p == stop && p > first) {
            s.pos = end;
            if (load) new_value(s, TYPE_INTEGER)->data2 = negative ? 0u - v : v;
            return;
        }
    }
    load_integer_text(s, start, end, flags, load);
}

// Two to eight digits 0-9 and A-F before a small h; eight give all 32 bits.
void load_hex_integer(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    const uint8_t* text = s.text;
    uint32_t h = start;
    while (h < end && text[h] != 'h') h++;
    uint8_t first = text[start];
    uint32_t n = h - start;
    if (!is_digit(first) && first != '+' && first != '-' && n == 1) throw_error(s, start, end, TYPE_WORD);
    if (first == '+' || first == '-' || (flags & F_QUOTE) || n < 2 || n > 8 || h >= end)
        throw_error(s, start, end, TYPE_INTEGER);
    uint32_t v = 0;
    for (uint32_t i = start; i < h; i++) {
        uint8_t c = text[i];
        uint32_t digit = is_digit(c) ? uint32_t(c - '0') : (c >= 'A' && c <= 'F') ? uint32_t(c - 'A' + 10) : 16;
        if (digit > 15) throw_error(s, start, end, TYPE_INTEGER);
        v = v << 4 | digit;
    }
    s.pos = h + 1;
    if (load) new_value(s, TYPE_INTEGER)->data2 = v;
}

// ---- Floats -----------------------------------------------------------------------

namespace {

// A float or percent text that plain_float does not take: checked, then
// converted correctly rounded; `after` is the position past the token.
[[gnu::noinline]] void load_decimal_text(LexerState& s, uint32_t start, uint32_t end, uint32_t after, int shift,
                                         uint32_t type, bool load) {
    const uint8_t* text = s.text;
    if (!float_syntax(text + start, text + end)) throw_error(s, start, end, TYPE_FLOAT);
    s.pos = after;
    if (!load) return;
    double v;
    if (!decimal_to_double(text + start, end - start, shift, &v)) throw_error(s, start, end, TYPE_FLOAT);
    cell::put_double(new_value(s, type), v);
}

}  // namespace

void load_float(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    double v;
    if (!plain_float(s.text + start, s.text + end, 0, &v)) {
        load_decimal_text(s, start, end, end, 0, TYPE_FLOAT, load);
        return;
    }
    s.pos = end;
    if (load) cell::put_double(new_value(s, TYPE_FLOAT), v);
}

// The text before the percent sign, read as hundredths.
void load_percent(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    double v;
    if (!plain_float(s.text + start, s.text + end, -2, &v)) {
        load_decimal_text(s, start, end, end + 1, -2, TYPE_PERCENT, load);
        return;
    }
    s.pos = end + 1;
    if (load) cell::put_double(new_value(s, TYPE_PERCENT), v);
}

// 1.#NaN and 1.#INF, with an optional sign, the name in any case.
void load_special_float(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    double v;
    if (!special_float(s.text + start, s.text + end, &v)) throw_error(s, start, end, TYPE_FLOAT);
    s.pos = end;
    if (load) cell::put_double(new_value(s, TYPE_FLOAT), v);
}

// ---- Times ------------------------------------------------------------------------

namespace {

// The digits at p, at most nine of them, up to `stop` or a byte that is no
// digit: their count (0 when there are none or too many) and value.
inline uint32_t short_digits(const uint8_t*& p, const uint8_t* stop, uint32_t* value) {
    const uint8_t* first = p;
    uint32_t v = 0;
    for (uint32_t digit; p < stop && (digit = uint32_t(*p - '0')) <= 9; p++) v = v * 10 + digit;
    *value = v;
    uint32_t n = uint32_t(p - first);
    return n <= 9 ? n : 0;
}

// The common time texts, hours:minutes and hours:minutes:seconds with
// whole seconds, each field at most nine digits: the value as the general
// reading below computes it. False for any other text.
bool plain_time(const uint8_t* p, const uint8_t* stop, double* out) {
    if (p < stop && *p == '+') p++;
    bool negative = p < stop && *p == '-';
    p += negative;
    uint32_t hours, minutes, seconds = 0;
    if (!short_digits(p, stop, &hours) || p == stop || *p++ != ':' || !short_digits(p, stop, &minutes)) return false;
    if (p < stop && (*p++ != ':' || !short_digits(p, stop, &seconds) || p != stop)) return false;
    double total = double(hours) * 3600 + double(minutes) * 60 + double(seconds);
    *out = negative ? -total : total;
    return true;
}

}  // namespace

// hours:minutes, hours:minutes:seconds or minutes:seconds.fraction.
void load_time(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    double plain;
    if (plain_time(s.text + start, s.text + end, &plain)) {
        s.pos = end;
        if (load) cell::put_double(new_value(s, TYPE_TIME), plain);
        return;
    }
    const uint8_t* text = s.text;
    uint32_t p = start;
    if (text[p] == '+') p++;
    bool negative = text[p] == '-';
    auto number = [&](bool allow_minus, int64_t* out) {
        uint32_t q = p;
        bool minus = false;
        if (q < end && text[q] == '-') {
            if (!allow_minus) return false;
            minus = true;
            q++;
        }
        uint32_t digits_start = q;
        uint64_t v = 0;
        bool apostrophe = false;
        for (; q < end && (is_digit(text[q]) || text[q] == '\''); q++) {
            if (text[q] == '\'') {
                if (apostrophe) return false;
                apostrophe = true;
                continue;
            }
            apostrophe = false;
            if (v <= 0xFFFFFFFFull) v = v * 10 + (text[q] - '0');
        }
        if (q == digits_start) return false;
        if (v > 2147483647ull && !(minus && v == 2147483648ull)) return false;
        *out = minus ? -int64_t(v) : int64_t(v);
        p = q;
        return true;
    };
    int64_t first, second;
    if (!number(true, &first) || p >= end || text[p] != ':') throw_error(s, start, end, TYPE_TIME);
    p++;
    uint32_t second_start = p;
    if (!number(false, &second)) throw_error(s, start, end, TYPE_TIME);
    int64_t hours = first, minutes = second;
    double seconds = 0;
    if (p < end) {
        uint8_t c = text[p];
        if (p + 1 >= end && c == ':') throw_error(s, start, end, TYPE_TIME);
        if ((c != '.' && c != ',' && c != ':') || (flags & F_EXPONENT)) throw_error(s, start, end, TYPE_TIME);
        uint32_t seconds_start = p + 1;
        if (c != ':') {
            hours = 0;
            minutes = first;
            seconds_start = second_start;
        }
        const uint8_t* from = text + seconds_start;
        if (!float_syntax(from, text + end) ||
            !decimal_to_double(from, end - seconds_start, 0, &seconds) || seconds < 0 || std::isnan(seconds))
            throw_error(s, start, end, TYPE_TIME);
    }
    if (hours < 0) negative = true;
    double total = double(hours < 0 ? -hours : hours) * 3600 + double(minutes) * 60 + seconds;
    s.pos = end;
    if (load) cell::put_double(new_value(s, TYPE_TIME), negative ? -total : total);
}

// ---- Conversions for `to` -------------------------------------------------------------

namespace {

// The code point at unit k of a text of units of `Unit` bytes.
template <uint32_t Unit>
inline uint32_t unit_at(const uint8_t* text, uint32_t k) {
    if constexpr (Unit == 1) {
        return text[k];
    } else if constexpr (Unit == 2) {
        uint16_t v;
        std::memcpy(&v, text + uint64_t(k) * 2, 2);
        return v;
    } else {
        uint32_t v;
        std::memcpy(&v, text + uint64_t(k) * 4, 4);
        return v;
    }
}

// scan_integer at one unit width, so that no read switches on it.
template <uint32_t Unit>
int32_t scan_integer_units(const uint8_t* text, uint32_t count, int* error) {
    *error = 0;
    uint32_t i = 0;
    bool negative = false;
    auto at = [&](uint32_t k) { return unit_at<Unit>(text, k); };
    if (i < count && (at(i) == '-' || at(i) == '+')) negative = at(i++) == '-';
    uint64_t v = 0;
    uint32_t digits = 0;
    for (; i < count; i++) {
        uint32_t c = at(i);
        if (c == '\'') continue;
        if (c < '0' || c > '9') {
            *error = -1;
            return 0;
        }
        digits++;
        v = v * 10 + (c - '0');
        if (v > 2147483648ull || (v == 2147483648ull && !negative)) {
            // Keep reading: a later bad character makes the text invalid, not an overflow.
            for (i++; i < count; i++) {
                uint32_t r = at(i);
                if (r != '\'' && (r < '0' || r > '9')) {
                    *error = -1;
                    return 0;
                }
            }
            *error = -2;
            return 0;
        }
    }
    if (digits == 0) {
        *error = -1;
        return 0;
    }
    return int32_t(negative ? -int64_t(v) : int64_t(v));
}

}  // namespace

int32_t scan_integer(const uint8_t* text, uint32_t count, uint32_t unit, int* error) {
    switch (unit) {
        case 1: return scan_integer_units<1>(text, count, error);
        case 2: return scan_integer_units<2>(text, count, error);
        default: return scan_integer_units<4>(text, count, error);
    }
}

double scan_float(const uint8_t* text, uint32_t count, uint32_t unit, int* error) {
    *error = -1;
    double nan = std::numeric_limits<double>::quiet_NaN();
    if (count > kMaxFloatText) return nan;
    uint8_t bytes[kMaxFloatText];
    for (uint32_t i = 0; i < count; i++) {
        uint32_t c = string::read_code_point(text + uint64_t(i) * unit, unit);
        if (c > 0x7F) return nan;
        bytes[i] = c == ',' ? '.' : uint8_t(c);
    }
    double v;
    if (!float_syntax(bytes, bytes + count) || !decimal_to_double(bytes, count, 0, &v)) return nan;
    *error = 0;
    return v;
}

}  // namespace kov::lexer

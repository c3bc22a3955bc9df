#include "runtime/dtoa.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kov::dtoa {

namespace {

uint64_t bits_of(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Splits a scientific text "d.ddde+XX" into its digits and the point
// position (the exponent + 1).
void take_scientific(const char* text, const char* text_end, Digits& out) {
    const char* p = text;
    for (; p < text_end && *p != 'e'; p++)
        if (*p != '.') out.text.push(*p);
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+'), text_end, exponent);
    out.point = exponent + 1;
}

}  // namespace

Digits digits(double value, int ndigits, bool zero_text) {
    Digits out{};
    uint64_t bits = bits_of(value);
    out.negative = (bits >> 63) != 0;
    uint64_t magnitude_bits = bits & ~(uint64_t(1) << 63);
    if ((magnitude_bits >> 52) == 0x7FF) {
        out.point = kSpecialPoint;
        bool infinite = (magnitude_bits & ((uint64_t(1) << 52) - 1)) == 0;
        out.text.append(!infinite ? "1.#NaN" : out.negative ? "-1.#INF" : "1.#INF");
        return out;
    }
    if (magnitude_bits == 0) {
        out.point = kZeroPoint;
        if (out.negative) out.text.push('-');
        out.text.append(zero_text ? "0.0" : "0");
        return out;
    }
    double magnitude = std::fabs(value);
    char text[40];
    // Without a precision the library answers the shortest digits that read
    // back as the same double, the nearest of them when several exist.
    auto r = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
    take_scientific(text, r.ptr, out);
    if (ndigits > 0 && out.text.length > ndigits) {
        out.text = ShortText{};
        r = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, ndigits - 1);
        take_scientific(text, r.ptr, out);
        int n = out.text.length;
        while (n > 1 && out.text.chars[n - 1] == '0') n--;
        out.text.truncate(n);
    }
    return out;
}

ShortText form_float(double value, int ndigits, bool point_zero) {
    Digits d = digits(value, ndigits, point_zero);
    if (d.point > kZeroPoint - 1) return d.text;

    ShortText out;
    if (d.negative) out.push('-');
    std::string_view ds = d.text.view();
    int k = d.point;
    bool exponent_form = k > 17 || k < -6;
    if (exponent_form) {
        out.push(ds[0]);
        out.push('.');
        out.append(ds.substr(1));
    } else if (k > 0) {
        for (int i = 0; i < k; i++) out.push(i < int(ds.size()) ? ds[size_t(i)] : '0');
        out.push('.');
        if (k < int(ds.size())) out.append(ds.substr(size_t(k)));
    } else {
        out.append("0.");
        for (int i = 0; i < -k; i++) out.push('0');
        out.append(ds);
    }
    if (out.back() == '.') {
        if (point_zero) out.push('0');
        else out.truncate(out.length - 1);
    }
    if (exponent_form) {
        char exponent[12];
        auto r = std::to_chars(exponent, exponent + sizeof exponent, k - 1);
        out.push('e');
        out.append(std::string_view(exponent, size_t(r.ptr - exponent)));
    }
    return out;
}

namespace {

// Significant digits kept for the exact conversion. A decimal text that
// decides a rounding between two doubles never needs more than 767 of
// them; past the kept ones, only whether any dropped digit is non-zero
// matters, which one extra "1" stands for.
constexpr int kKeptDigits = 780;
// Exponents beyond this magnitude already give an infinity or zero.
constexpr int kExponentLimit = 19999;

struct Mantissa {
    char digits[kKeptDigits + 1];
    int kept = 0;
    int64_t dropped = 0;  // digits beyond the kept ones
    bool sticky = false;  // a dropped digit was not "0"

    void take(char c) {
        if (kept < kKeptDigits) {
            digits[kept++] = c;
        } else {
            dropped++;
            if (c != '0') sticky = true;
        }
    }
};

}  // namespace

double strtod(const char* first, const char* end, int extra_exponent, int* left) {
    *left = 0;
    const char* p = first;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    const double zero = negative ? -0.0 : 0.0;
    const double infinity = negative ? -std::numeric_limits<double>::infinity()
                                     : std::numeric_limits<double>::infinity();

    while (p < end && *p == '0') p++;
    if (p == end) return zero;

    Mantissa m;
    int64_t exponent = 0;  // of the last digit taken
    const char* run = p;
    while (p < end && is_digit(*p)) m.take(*p++);
    if (p < end && *p == '.') {
        if (p - run == 1 && p + 2 < end && p[1] == '#') {
            char c = p[2];
            if (c == 'I' || c == 'i') return infinity;
            if (c == 'N' || c == 'n') return std::numeric_limits<double>::quiet_NaN();
        }
        p++;
        if (m.kept == 0)
            while (p < end && *p == '0') {
                p++;
                exponent--;
            }
        for (; p < end && is_digit(*p); p++) {
            m.take(*p);
            exponent--;
        }
    }

    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool exponent_negative = false;
        if (q < end && (*q == '+' || *q == '-')) exponent_negative = *q++ == '-';
        if (q < end && is_digit(*q)) {
            int written = 0;
            for (; q < end && is_digit(*q); q++) {
                written = written * 10 + (*q - '0');
                if (written > kExponentLimit) written = kExponentLimit;
            }
            exponent += exponent_negative ? -written : written;
            p = q;
        }
    }
    *left = int(end - p);
    if (m.kept == 0) return zero;

    exponent += m.dropped + extra_exponent;
    if (m.sticky) {
        m.digits[m.kept++] = '1';
        exponent--;
    }
    // The value is (kept digits as an integer) x 10^exponent; its decimal
    // magnitude decides what an out-of-range answer means.
    int64_t magnitude = exponent + m.kept;
    if (magnitude > 400) return infinity;
    if (magnitude < -400) return zero;

    char text[kKeptDigits + 2 + 12];
    std::memcpy(text, m.digits, size_t(m.kept));
    char* t = text + m.kept;
    *t++ = 'e';
    t = std::to_chars(t, text + sizeof text, exponent).ptr;
    double result = 0;
    auto r = std::from_chars(text, t, result, std::chars_format::scientific);
    if (r.ec == std::errc::result_out_of_range) return magnitude > 0 ? infinity : zero;
    return negative ? -result : result;
}

}  // namespace kov::dtoa

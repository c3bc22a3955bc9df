// The float texts that `form` shows: one routine for float!, percent!, the
// seconds of a time!, vector elements and point coordinates, told apart by
// the kind. `mold` of a float! does not come here: it shows the shortest
// digits that read back exactly (runtime/dtoa.h).
#include <charconv>
#include <cmath>

#include "datatypes/float.h"
#include "runtime/dtoa.h"

namespace kov::float_ {

namespace {

bool g_pretty_print = true;

// The general number format with n significant digits: fixed notation for
// decimal exponents from -4 to n - 1, else d.ddde+XX; trailing zeros of the
// fraction and a trailing point removed.
ShortText general(double value, int precision) {
    char text[40];
    auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
    ShortText out;
    out.append(std::string_view(text, size_t(r.ptr - text)));
    return out;
}

ShortText primary(double value, int kind) {
    switch (kind) {
        case KIND_FLOAT: return general(value, 16);
        case KIND_PERCENT: return general(value, 13);
        case KIND_SECONDS: return dtoa::form_float(value, 6, false);
        default: return general(value, 7);
    }
}

const char* zero_text(int kind) {
    switch (kind) {
        case KIND_PERCENT32: case KIND_PERCENT: return "0%";
        case KIND_COORDINATE: return "0";
        default: return "0.0";
    }
}

int exponent_at(const ShortText& t) {
    for (int i = 0; i < t.length; i++)
        if (t.chars[i] == 'e') return i;
    return -1;
}

bool has_point(const ShortText& t) { return t.view().find('.') != std::string_view::npos; }

// A text whose digits run past what a double carries.
bool long_text(const ShortText& t) {
    int e = exponent_at(t);
    if (e >= 0) return e > 16;
    int first = t.chars[0] == '-' ? 1 : 0;
    return t.length > (t.chars[first] == '0' ? 17 : 16);
}

// Ends in the digits that binary rounding leaves behind.
bool noisy(const ShortText& t) {
    int e = exponent_at(t);
    int end = e >= 0 ? e : t.length;
    if (end < 2) return false;
    std::string_view last = t.view().substr(size_t(end - 2), 2);
    return last == "01" || last == "99";
}

}  // namespace

bool pretty_print_q() { return g_pretty_print; }
void set_pretty_print(bool on) { g_pretty_print = on; }

ShortText format(double value, int kind) {
    if (not_finite_q(value)) return dtoa::digits(value, 0, false).text;
    if (g_pretty_print && std::fabs(value) < kEpsilon) {
        ShortText zero;
        zero.append(zero_text(kind));
        return zero;
    }
    ShortText t = primary(value, kind);
    // At most one reprint: a reprinted text that is noisy again stays.
    if (g_pretty_print && long_text(t) && noisy(t))
        t = general(value, kind == KIND_FLOAT || kind == KIND_PERCENT32 || kind == KIND_PERCENT ? 14 : 5);

    int e = exponent_at(t);
    if (e >= 0) {
        // "e+05" becomes "e5", "e-05" becomes "e-5".
        int i = e + 1;
        if (t.chars[i] == '+') t.erase(i, 1);
        else if (t.chars[i] == '-') i++;
        while (i < t.length - 1 && t.chars[i] == '0') t.erase(i, 1);
    }
    if (kind == KIND_PERCENT32 || kind == KIND_PERCENT) {
        t.push('%');
    } else if (kind != KIND_SECONDS && kind != KIND_COORDINATE && !has_point(t)) {
        if (e >= 0) t.insert(e, ".0");
        else t.append(".0");
    }
    return t;
}

}  // namespace kov::float_

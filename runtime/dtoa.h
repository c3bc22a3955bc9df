// Conversion between doubles and decimal text, correctly rounded both ways.
//
// `digits` turns a double into its decimal digits and the position of the
// point; `form_float` lays those digits out as the runtime's float text (the
// text `mold` of a float!, the seconds of a time! and money! conversion
// show); `strtod` reads a character range back into the nearest double. All
// of it runs in the C locale whatever the environment says, and answers
// its texts by value, so nothing is shared between calls and nothing is
// allocated.
//
// Infinities and NaN have texts of their own, "1.#INF", "-1.#INF" and
// "1.#NaN", which `strtod` reads back; zero is "0" or "0.0" with its sign.
#pragma once

#include "runtime/short-text.h"

namespace kov::dtoa {

// Decimal-point positions that mark the special texts.
constexpr int kSpecialPoint = 9999;  // infinity or NaN
constexpr int kZeroPoint = 9998;     // plus or minus zero

struct Digits {
    ShortText text;  // the digits (no sign, no point), or the special text
    int point;       // the value is 0.d1d2d3... x 10^point, or a marker above
    bool negative;   // the sign bit of the value
};

// ndigits <= 0: the shortest digits that read back as the same double.
// ndigits > 0: at most ndigits digits, rounded to nearest with ties to even,
// trailing zeros removed; fewer when fewer already identify the value.
// With zero_text a zero is "0.0" instead of "0".
Digits digits(double value, int ndigits, bool zero_text);

// The digits laid out: exponent form for a point position above 17 or
// below -6, fixed form otherwise. With point_zero a text that would end in
// "." gets "0" after it ("123.0", "1.0e17"), otherwise the "." goes.
ShortText form_float(double value, int ndigits, bool point_zero);

// Reads [first, end): an optional sign, digits with an optional point and
// an optional exponent, or one of the special texts; the extra exponent
// shifts the decimal point (-2 reads "50" as 0.5). `*left` receives the
// count of characters not read, which callers treat as a syntax error. No
// digits give zero with the sign; a value beyond the largest double gives
// an infinity, one below the smallest subnormal gives zero.
double strtod(const char* first, const char* end, int extra_exponent, int* left);

}  // namespace kov::dtoa

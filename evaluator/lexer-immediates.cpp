// Loaders of the values that live in their cell and are written with
// separators: pairs (10x20), tuples (1.2.3) and point literals ((1, 2.5)).
//
// No field wraps: a pair half that is not a 32-bit integer and a tuple
// byte above 255 are syntax errors, never a value that differs from the
// text.
#include <cmath>

#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/tuple.h"
#include "evaluator/lexer-state.h"

namespace kov::lexer {

// ---- Pairs ----------------------------------------------------------------------

// Two integers around an x: each half an integer text of its own (sign and
// apostrophes allowed), neither with a fraction or an exponent.
void load_pair(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    const uint8_t* text = s.text;
    if (flags & (F_DOT | F_EXPONENT)) throw_error(s, start, end, TYPE_PAIR);
    uint32_t x = start;
    while (x < end && text[x] != 'x' && text[x] != 'X') x++;
    int32_t a = 0, b = 0;
    if (x >= end || read_int32(text + start, text + x, &a) != 0 || read_int32(text + x + 1, text + end, &b) != 0)
        throw_error(s, start, end, TYPE_PAIR);
    s.pos = end;
    if (load) pair::make_at(new_value(s, TYPE_PAIR), a, b);
}

// ---- Tuples ---------------------------------------------------------------------

// Decimal bytes between dots, 3 to 12 of them; a trailing dot adds a 0.
void load_tuple(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    const uint8_t* p = s.text + start;
    const uint8_t* stop = s.text + end;
    uint8_t bytes[tuple::kMaxSize] = {};
    uint32_t count = 0;
    for (;;) {
        const uint8_t* first = p;
        uint32_t value = 0;
        for (uint32_t digit; p < stop && (digit = uint32_t(*p - '0')) <= 9; p++) {
            value = value * 10 + digit;
            if (value > 255) throw_error(s, start, end, TYPE_TUPLE);
        }
        // A dot or the end closes a component; an empty one is only allowed
        // last, after a trailing dot.
        bool last = p == stop;
        bool empty = p == first;
        if ((empty && !(last && count > 0 && p[-1] == '.')) || (!last && *p != '.') || count == tuple::kMaxSize)
            throw_error(s, start, end, TYPE_TUPLE);
        bytes[count++] = uint8_t(value);
        if (last) break;
        p++;
    }
    if (count < 3) throw_error(s, start, end, TYPE_TUPLE);
    s.pos = end;
    if (!load) return;
    Cell made;
    tuple::make_at(&made, count, bytes);
    push_value(s, made);
}

// ---- Points ---------------------------------------------------------------------

namespace {

// A double as the nearest single float; magnitudes past the largest single
// float round to infinity, as the IEEE conversion would, without a C++
// conversion out of range.
float to_single(double v) {
    constexpr double kRoundsToInfinity = 3.4028235677973366e38;  // FLT_MAX plus half its last unit
    if (std::isnan(v)) return std::nanf("");
    if (v >= kRoundsToInfinity) return HUGE_VALF;
    if (v <= -kRoundsToInfinity) return -HUGE_VALF;
    return float(v);
}

bool point_blank(uint8_t b) { return b == ' ' || b == '\t'; }

}  // namespace

// The text between the parens: two or three numbers separated by commas,
// blanks around them. The run of the point literal started after `(` and
// stopped at `)`.
void load_point(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    const uint8_t* text = s.text;
    uint32_t opener = start - 1;
    double v[3] = {0, 0, 0};
    uint32_t n = 0;
    uint32_t p = start;
    for (;;) {
        while (p < end && point_blank(text[p])) p++;
        if (p >= end || text[p] == ',') throw_error(s, opener, end + 1, TYPE_POINT2D);
        uint32_t from = p;
        while (p < end && text[p] != ',' && !point_blank(text[p])) p++;
        const uint8_t* a = text + from;
        const uint8_t* b = text + p;
        bool special = false;
        for (const uint8_t* q = a; q < b; q++) special = special || *q == '#';
        if (!(special ? special_float(a, b, &v[n]) : decimal_float(a, b, &v[n])))
            throw_error(s, from, p, TYPE_FLOAT);
        n++;
        while (p < end && point_blank(text[p])) p++;
        bool comma = p < end && text[p] == ',';
        if (n == 1 && !comma) throw_error(s, opener, end + 1, TYPE_POINT2D);
        if (n == 3 && p < end) throw_error(s, opener, end + 1, TYPE_POINT3D);
        if (n == 3 || (n == 2 && !comma)) {
            if (p < end) throw_error(s, opener, end + 1, TYPE_POINT2D);
            break;
        }
        p++;
    }
    // The new-line flag belongs to the run that ended before the paren.
    s.new_line = s.point_new_line;
    s.initial = S_START;
    s.pos = end + 1;
    s.token_type = n == 3 ? TYPE_POINT3D : TYPE_POINT2D;
    if (!load) return;
    Cell made;
    if (n == 3) point3d::make_at(&made, to_single(v[0]), to_single(v[1]), to_single(v[2]));
    else point2d::make_at(&made, to_single(v[0]), to_single(v[1]));
    push_value(s, made);
}

}  // namespace kov::lexer

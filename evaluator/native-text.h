// What the native bodies (native-bodies.h) share for reading text: a
// text's units at their own width, the case folding of parse's matching
// without /case, and the copy of a part of a series as `copy/part` (and
// parse's `copy`) makes it.
#pragma once

#include <cstdint>
#include <cstring>

#include "datatypes/datatype.h"
#include "datatypes/series.h"
#include "runtime/case-folding.h"
#include "runtime/cell.h"

namespace kov::native_text {

// A text's units from the buffer head, read at their width. Valid until
// the buffer grows or moves.
struct Units {
    const uint8_t* data;
    uint32_t unit;
    uint32_t at(uint64_t i) const {
        if (unit == 1) return data[i];
        if (unit == 2) {
            uint16_t v;
            std::memcpy(&v, data + i * 2, 2);
            return v;
        }
        uint32_t v;
        std::memcpy(&v, data + i * 4, 4);
        return v;
    }
};

// Writes a code point as one unit of the width (it fits).
inline void store(uint8_t* p, uint32_t unit, uint32_t cp) {
    if (unit == 1) {
        *p = uint8_t(cp);
    } else if (unit == 2) {
        uint16_t v = uint16_t(cp);
        std::memcpy(p, &v, 2);
    } else {
        std::memcpy(p, &cp, 4);
    }
}

// A hexadecimal digit's value (either case), or -1.
inline int hex_value(uint32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

inline Units units_of(const Cell* s) {
    SeriesBuffer* b = series::buffer(s);
    return Units{b->head_ptr(), b->unit()};
}

// The series' length in units from the buffer head, and its index there
// (an index past the tail counts as the tail).
inline uint32_t total_of(const Cell* s) { return uint32_t(series::buffer_length(s)); }
inline uint32_t index_of(const Cell* s) {
    uint32_t total = total_of(s);
    return series::index_of(s) < total ? series::index_of(s) : total;
}

// Parse's case-insensitive comparison folds both sides toward upper case.
inline uint32_t fold(uint32_t cp) { return casefold::match_fold(cp); }

// The new series `copy/part` makes of count units from start (counted from
// the buffer head), in out, as a value reaches a block: without the
// new-line flag the copy takes from the series' cell. `room`: units the
// caller means to append at once, made room for where the copy can take
// it.
inline Cell* copy_part(const Cell* series, uint32_t start, uint32_t count, Cell* out, uint32_t room = 0) {
    Cell s = *series, part;
    if (actions::get_for<ACT_COPY>(&s) == &series::copy && uint64_t(start) + count <= series::buffer_length(series)) {
        series::copy_units(series, start, count, out, room);  // what the action does with that part
        cell::clear_new_line(out);
        return out;
    }
    series::put_index(&s, start);
    cell::make(&part, TYPE_INTEGER, 0, count);
    actions::get_for<ACT_COPY>(&s)(&s, out, &part, false, nullptr);
    cell::clear_new_line(out);
    return out;
}

}  // namespace kov::native_text

#include "datatypes/string.h"

#include <cstring>

#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::string {

Cell* make_at(Cell* c, uint32_t n, uint32_t unit) {
    uint32_t flags = c->header & ~kTypeMask;
    cell::set_type(c, TYPE_UNSET);
    Node node = memory::alloc_codepoints(n, unit);
    c->header = flags | TYPE_STRING;
    c->data1 = 0;
    c->data2 = node;
    c->data3 = 0;
    return c;
}

SeriesBuffer* widen_to(SeriesBuffer* b, uint32_t from, uint32_t to) {
    uint32_t count = b->used() / from;
    uint64_t needed = uint64_t(b->head) / from * to + uint64_t(count) * to;
    if (needed > b->capacity) {
        // Grow first so the widened units fit; positions count code points,
        // so they stay valid.
        uint64_t grown = needed * 2;
        b = memory::expand_series_copy(b, grown);
    }
    uint32_t head_units = b->head / from;
    uint8_t* base = b->data();
    // Widen from the last unit down so nothing is overwritten before it is read.
    for (uint32_t i = head_units + count; i-- > 0;) {
        uint32_t cp = read_code_point(base + i * from, from);
        if (to == 2) {
            uint16_t v = uint16_t(cp);
            std::memcpy(base + i * 2, &v, 2);
        } else {
            std::memcpy(base + i * 4, &cp, 4);
        }
    }
    b->head = head_units * to;
    b->tail = (head_units + count) * to;
    b->flags = (b->flags & ~SERIES_UNIT_MASK) | to;
    return b;
}

uint32_t read_code_point(const uint8_t* address, uint32_t unit) {
    switch (unit) {
        case 1: return *address;
        case 2: {
            uint16_t v;
            std::memcpy(&v, address, 2);
            return v;
        }
        default: {
            uint32_t v;
            std::memcpy(&v, address, 4);
            return v;
        }
    }
}

SeriesBuffer* append_code_point(SeriesBuffer* b, uint32_t cp) {
    uint32_t unit = b->unit();
    if (unit == 1 && cp > 0x7F) b = widen_to(b, 1, cp > 0xFFFF ? 4 : 2);
    else if (unit == 2 && cp > 0xFFFF) b = widen_to(b, 2, 4);
    unit = b->unit();
    Node node = b->node;
    series::reserve_tail(b, unit);
    b = memory::buffer_of(node);
    uint8_t* at = b->tail_ptr() - unit;
    if (unit == 1) *at = uint8_t(cp);
    else if (unit == 2) {
        uint16_t v = uint16_t(cp);
        std::memcpy(at, &v, 2);
    } else {
        std::memcpy(at, &cp, 4);
    }
    return b;
}

void append_c_bytes(const Cell* s, const char* text, size_t n) {
    SeriesBuffer* b = buffer(s);
    for (size_t i = 0; i < n; i++) b = append_code_point(b, uint8_t(text[i]));
}

void append_c_text(const Cell* s, const char* text) { append_c_bytes(s, text, std::strlen(text)); }

void truncate_buffer(SeriesBuffer* b, uint32_t n) {
    uint64_t end = uint64_t(b->head) + uint64_t(n) * b->unit();
    if (end > b->capacity || end > b->tail) return;
    b->tail = uint32_t(end);
}

uint32_t count_to_tail(const Cell* s) {
    SeriesBuffer* b = buffer(s);
    uint32_t total = b->used() >> series::unit_shift(b);
    return s->data1 >= total ? 0 : total - s->data1;
}

std::string to_utf8(const Cell* s) {
    SeriesBuffer* b = buffer(s);
    uint32_t unit = b->unit();
    std::string out;
    for (uint8_t* p = b->head_ptr() + s->data1 * unit; p < b->tail_ptr(); p += unit) {
        uint32_t cp = read_code_point(p, unit);
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

void init() { datatype::register_type(TYPE_STRING, TYPE_SERIES, "string!", ActionRow::inheriting()); }

}  // namespace kov::string

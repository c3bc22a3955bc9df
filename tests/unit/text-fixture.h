// Small builders for text tests: strings from UTF-8 or from code points in
// a chosen unit, and readers that answer code points and UTF-8.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "datatypes/datatype.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "runtime/unicode.h"
#include "tests/unit/runtime-fixture.h"

namespace kov::test {

// A string loaded from UTF-8: Latin-1 text keeps 1-byte units.
inline Cell text(std::string_view utf8) {
    Cell c;
    Node node = unicode::load_utf8_string(reinterpret_cast<const uint8_t*>(utf8.data()), uint32_t(utf8.size()));
    return *cell::make(&c, TYPE_STRING, 0, node, 0);
}

// A string holding the code points in exactly the given unit.
inline Cell units(const std::u32string& cps, uint32_t unit, uint32_t type = TYPE_STRING) {
    Cell c;
    string::make_at(&c, uint32_t(cps.size()), unit);
    SeriesBuffer* b = string::buffer(&c);
    for (size_t i = 0; i < cps.size(); i++) {
        uint32_t cp = cps[i];
        // Copies the low bytes, so a code point too big for the unit loses its upper part: 0x20AC
        // at unit 1 would be stored as AC.
        std::memcpy(b->data() + i * unit, &cp, unit);  // little-endian low bytes
    }
    // Writing through data() does not move the tail, which counts bytes: 3 code points at unit 2
    // set it to 6.
    b->tail = uint32_t(cps.size() * unit);
    cell::set_type(&c, type);
    return c;
}

// Starts at the cell's position, not at the series head: hello at position 3 reads as lo.
inline std::u32string code_points(const Cell& s) {
    std::u32string out;
    SeriesBuffer* b = string::buffer(&s);
    uint32_t unit = b->unit();
    const uint8_t* p = string::head_unit(&s);
    for (uint32_t i = 0, n = string::count_to_tail(&s); i < n; i++) out += char32_t(string::read_code_point(p + i * unit, unit));
    return out;
}

inline const uint8_t* head(const Cell& s) { return string::head_unit(&s); }
inline const uint8_t* tail(const Cell& s) { return string::tail_unit(&s); }

inline std::string utf8(const Cell& s) { return string::to_utf8(&s); }
inline uint32_t unit_of(const Cell& s) { return string::buffer(&s)->unit(); }

inline Cell integer(int32_t v) {
    Cell c;
    return *cell::make(&c, TYPE_INTEGER, 0, uint32_t(v));
}

inline Cell character(uint32_t cp) {
    Cell c;
    return *cell::make(&c, TYPE_CHAR, 0, cp);
}

inline Cell none() {
    Cell c;
    return *cell::make(&c, TYPE_NONE);
}

inline Cell floating(double d) {
    Cell c;
    cell::make(&c, TYPE_FLOAT);
    cell::put_double(&c, d);
    return c;
}

inline Cell bytes(const std::vector<uint8_t>& b) {
    Cell c;
    string::make_binary(&c, b.data(), uint32_t(b.size()));
    return c;
}

// Bytes before the cell's position are left out; data1 is added as a byte count, which suits a
// binary's one-byte units.
inline std::vector<uint8_t> bytes_of(const Cell& binary) {
    SeriesBuffer* b = memory::buffer_of(binary.data2);
    return std::vector<uint8_t>(b->head_ptr() + binary.data1, b->tail_ptr());
}

inline Cell block_of(const std::vector<Cell>& cells) {
    Cell blk;
    // The extra cell keeps the request above zero for an empty list.
    cell::make(&blk, TYPE_BLOCK, 0, memory::alloc_cells(cells.size() + 1));
    for (const Cell& c : cells) *block::alloc_tail(&blk) = c;
    return blk;
}

// A stand-in number type (id 55) that forms and molds its word 2 in
// decimal, for tests that form values of other datatypes.
inline void register_number_type() {
    auto form = [](Cell* v, Cell* buffer, Cell*, int part) {
        std::string s = std::to_string(int32_t(v->data2));
        string::append_c_text(buffer, s.c_str());
        // Answers what is left of the limit: a part of 10 less the 3 characters of -42 gives 7.
        // The text is appended whole even when that goes below zero.
        return part - int(s.size());
    };
    auto mold = [](Cell* v, Cell* buffer, bool, bool, bool, Cell*, int part, int) {
        std::string s = std::to_string(int32_t(v->data2));
        string::append_c_text(buffer, s.c_str());
        return part - int(s.size());
    };
    // The row starts empty, so this type has form and mold alone; the unary plus turns each lambda
    // into a plain function pointer.
    datatype::register_type(55, 0, "number!",
                            ActionRow::empty().set<ACT_FORM>(+form).set<ACT_MOLD>(+mold));
}

// Call register_number_type before forming or molding one of these, as type 55 gets its actions
// there.
inline Cell number(int32_t v) {
    Cell c;
    return *cell::make(&c, 55, 0, uint32_t(v));
}

// The cell is taken by value because the action wants a pointer it could write through. The buffer
// starts at one-byte units and may widen; utf8 reads it back in either case.
inline std::string molded(Cell v, bool all = false, int limit = kNoLimit, Cell* part = nullptr) {
    Cell out;
    string::make_at(&out, 16, 1);
    actions::mold(&v, &out, false, all, false, part, limit, 0);
    return utf8(out);
}

inline std::string formed(Cell v) {
    Cell out;
    string::make_at(&out, 16, 1);
    actions::form(&v, &out, nullptr, kNoLimit);
    return utf8(out);
}

}  // namespace kov::test

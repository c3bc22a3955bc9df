// Value cells.
//
// Every value of the language lives in a cell of exactly 16 bytes: four
// 32-bit words. Word 0 is the header: the datatype id in bits 0-7, the
// new-line flag in bit 30 (a line break and indentation precede the value
// when its block is molded) and, above the id, flags whose meaning belongs
// to each datatype. Words 1-3 are the payload, laid out by the datatype.
//
// A cell never holds a machine pointer. Series contents are reached through
// a node (a 32-bit index, see memory.h); anything else that lives outside
// the cell is reached through a registry index. That keeps the cell layout
// the same on every host and lets the collector move buffers freely.
//
// Doubles and 64-bit payloads sit in words 2-3 (low half in word 2) and are
// read and written with memcpy, never by type punning.
//
// The architecture chapter: docs/architecture/values-and-memory.md
#pragma once

#include <cstdint>
#include <cstring>

namespace kov {

struct Cell {
    uint32_t header;  // type id in bits 0-7, flags above
    uint32_t data1;   // payload word 1 (for series: head index in units)
    uint32_t data2;   // payload word 2 (for series: the node)
    uint32_t data3;   // payload word 3 (type-specific extra)
};
static_assert(sizeof(Cell) == 16, "a value cell is exactly 16 bytes");

constexpr uint32_t kTypeMask     = 0xFF;
constexpr uint32_t kNewLineFlag  = 0x40000000;

// Datatype ids: the fixed numbers every cell header carries.
enum TypeId : uint32_t {
    TYPE_UNWRITTEN = 0,
    TYPE_DATATYPE = 1, TYPE_UNSET, TYPE_NONE, TYPE_LOGIC, TYPE_BLOCK, TYPE_PAREN,
    TYPE_STRING, TYPE_FILE, TYPE_URL, TYPE_CHAR, TYPE_INTEGER, TYPE_FLOAT,
    TYPE_SYMBOL, TYPE_CONTEXT, TYPE_WORD, TYPE_SET_WORD, TYPE_LIT_WORD,
    TYPE_GET_WORD, TYPE_REFINEMENT, TYPE_ISSUE, TYPE_NATIVE, TYPE_ACTION,
    TYPE_OP, TYPE_FUNCTION, TYPE_PATH, TYPE_LIT_PATH, TYPE_SET_PATH,
    TYPE_GET_PATH, TYPE_ROUTINE, TYPE_BITSET, TYPE_TRIPLE, TYPE_OBJECT,
    TYPE_TYPESET, TYPE_ERROR, TYPE_VECTOR, TYPE_HASH, TYPE_PAIR, TYPE_PERCENT,
    TYPE_TUPLE, TYPE_MAP, TYPE_BINARY, TYPE_SERIES, TYPE_TIME, TYPE_TAG,
    TYPE_EMAIL, TYPE_HANDLE, TYPE_DATE, TYPE_PORT, TYPE_MONEY, TYPE_REF,
    TYPE_POINT2D, TYPE_POINT3D, TYPE_IMAGE, TYPE_EVENT,
    TYPE_ID_LIMIT = 57  // rows of the type tables: ids 0-56
};
static_assert(TYPE_SERIES == 42 && TYPE_IMAGE == 53 && TYPE_EVENT == 54);

namespace cell {

inline uint32_t type(const Cell* c) { return c->header & kTypeMask; }

// Changes only the type; every flag bit (the new-line flag included) stays.
inline Cell* set_type(Cell* c, uint32_t type_id) {
    c->header = (c->header & ~kTypeMask) | (type_id & kTypeMask);
    return c;
}

inline Cell* clear_new_line(Cell* c) {
    c->header &= ~kNewLineFlag;
    return c;
}

inline bool new_line(const Cell* c) { return (c->header & kNewLineFlag) != 0; }
// Whether two cells hold the same 16 bytes: the same value, made by the
// same maker (what a guard that a word still names a value compares).
inline bool same_bits(const Cell* a, const Cell* b) {
    uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a, 8);
    std::memcpy(&a1, reinterpret_cast<const char*>(a) + 8, 8);
    std::memcpy(&b0, b, 8);
    std::memcpy(&b1, reinterpret_cast<const char*>(b) + 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// Copies all four words, the new-line flag with them.
inline Cell* copy(const Cell* source, Cell* target) {
    if (source != target) *target = *source;
    return target;
}

inline double get_double(const Cell* c) {
    double d;
    std::memcpy(&d, &c->data2, sizeof d);
    return d;
}

inline void put_double(Cell* c, double d) { std::memcpy(&c->data2, &d, sizeof d); }

inline int64_t get_int64(const Cell* c) {
    int64_t v;
    std::memcpy(&v, &c->data2, sizeof v);
    return v;
}

inline void put_int64(Cell* c, int64_t v) { std::memcpy(&c->data2, &v, sizeof v); }

// Constructors that build a fresh value write the whole header.
inline Cell* make(Cell* c, uint32_t type_id, uint32_t d1 = 0, uint32_t d2 = 0, uint32_t d3 = 0) {
    c->header = type_id;
    c->data1 = d1;
    c->data2 = d2;
    c->data3 = d3;
    return c;
}

}  // namespace cell
}  // namespace kov

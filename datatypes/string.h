// string!: the runtime's text value, and the text routines every form and
// mold is written with.
//
// A string cell is a series cell: word 1 the head index in code points,
// word 2 the node of the text buffer, word 3 0 or the node of the cell's
// conversion scratch (runtime/unicode.h). The buffer stores code points in
// 1-, 2- or 4-byte units (its unit bits) with no terminator. Positions and
// lengths always count code points; an index given "from the buffer's
// start" counts from the buffer's head address, where index 0 lives.
//
// A buffer only widens, in place and at most twice in its life (1 to 2 to
// 4); `reset` is the one operation that sets it back to 1-byte units, and
// it empties the buffer at the same time. What each writer keeps in 1-byte
// units differs, by design:
//
//   appending (every form and mold, `append_c_text`)   0x00-0x7F
//   overwriting, inserting a code point, loading       0x00-0xFF
//   the unit a char! brings to append/insert/change     0x00-0x7F
//
// so a string built by appending characters stays 1-byte only while it is
// ASCII, while loaded or overwritten Latin-1 text keeps 1-byte units. Both
// hold the same code points; only the storage differs.
//
// Invariant for callers: every routine that may grow a buffer returns it at
// its new place (or re-reads it through the node); a unit pointer taken
// before such a call is stale after it.
//
// The architecture chapter: docs/architecture/text-and-hash-tables.md
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/cell.h"
#include "datatypes/series.h"
#include "runtime/memory.h"
#include "runtime/text-runs.h"

namespace kov::string {

// True for the members of the string family: string!, file!, url!, tag!,
// email!, ref!.
inline bool any_string(uint32_t type) { return series::is_text(type); }

inline SeriesBuffer* buffer(const Cell* s) { return memory::buffer_of(s->data2); }

// ---- Constructors ---------------------------------------------------------

// Makes the cell an empty string! with room for n code points of the unit;
// the cell's header flags stay.
Cell* make_at(Cell* c, uint32_t n, uint32_t unit);

// A fresh string! (whole header written) with a 1-byte buffer of max(n, 1).
Cell* make_latin1_at(Cell* c, uint32_t n);

Cell* push(const Cell* s);

// A string from external text, in the target cell or (target null) in a new
// pushed cell: encoding 0 = UTF-8 of size bytes, -1 = UTF-16LE of size
// units. Any other encoding is a start-up failure: the loading message and
// exit status 1.
Cell* load_c_text(const char* text, uint32_t size, Cell* target, int encoding);
Cell* load_c_text_in(const char* text, uint32_t size, const Cell* block, int encoding);
Cell* push_c_text(const char* text, uint32_t size, int encoding);

// A new string pushed on the stack and loaded from UTF-8; an incomplete
// final sequence raises access `invalid-utf8` with its bytes.
Cell* load_utf8_checked(const uint8_t* bytes, uint32_t n);

// A byte series typed binary! holding a copy of the bytes (the value the
// UTF-8 errors carry, and what text converts to as bytes).
Cell* make_binary(Cell* out, const uint8_t* bytes, uint32_t n);

// ---- Positions and reading ------------------------------------------------

// Code points from the head to the tail. A head past the tail is set to the
// tail in the cell (the non-const form) and counts 0.
uint32_t count_to_tail(Cell* s);
uint32_t count_to_tail(const Cell* s);
inline uint32_t count_from_start(const Cell* s) {
    SeriesBuffer* b = buffer(s);
    return b->used() >> series::unit_shift(b);
}

// The text from the head to the tail as a run of the text kernels
// (runtime/text-runs.h): a negative head counts from 0, one past the tail
// gives an empty run. Valid until the next allocation.
inline runs::Run run(const Cell* s) {
    SeriesBuffer* b = buffer(s);
    uint32_t shift = series::unit_shift(b);
    uint32_t total = b->used() >> shift;
    uint32_t head = int32_t(s->data1) < 0 ? 0 : s->data1 < total ? s->data1 : total;
    return {b->head_ptr() + (size_t(head) << shift), b->unit(), total - head};
}

// The unit at the head index (a head past the tail is first set to it).
uint8_t* head_unit(Cell* s);
const uint8_t* head_unit(const Cell* s);
uint8_t* tail_unit(const Cell* s);
bool at_tail(const Cell* s);

uint32_t read_code_point(const uint8_t* address, uint32_t unit);

// The code point at index n from the buffer's start (not from the head).
uint32_t code_point_at(const Cell* s, uint32_t n);

// Index from the head of the first unit equal to the code point; -1 when
// absent.
int find_code_point(const Cell* s, uint32_t cp);

// True when the code point equals the unit at the head or at every skip-th
// unit after it; without case_ both sides fold to upper case.
bool contains_code_point(const Cell* s, uint32_t cp, uint32_t skip, bool case_);

// True when the string's first code points are the text's bytes.
bool starts_with_c_text(const Cell* s, const char* text);

// ---- Writing --------------------------------------------------------------

// The unit a char! brings to a text it is appended, inserted or changed
// into: only ASCII keeps 1-byte units.
inline uint32_t char_unit(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x10000 ? 2 : 4; }

// Appends one code point (ASCII keeps 1-byte units).
SeriesBuffer* append_code_point(SeriesBuffer* b, uint32_t cp);

// Overwrites the unit at `at` (Latin-1 keeps 1-byte units); after a
// widening `at` is re-based into the widened buffer. The tail stays.
SeriesBuffer* write_code_point(SeriesBuffer* b, uint8_t*& at, uint32_t cp);

// Writes at index (from the buffer's start), growing to hold it; an index
// at the tail appends. An index past the tail raises internal `not-here`:
// it would leave units nobody wrote.
SeriesBuffer* write_code_point_at(SeriesBuffer* b, uint32_t index, uint32_t cp);

// Moves the units from index up by one and writes the code point there.
SeriesBuffer* insert_code_point_at(SeriesBuffer* b, uint32_t index, uint32_t cp);

// Removes up to n units at index (from the buffer's start); nothing when
// the index is at or past the tail.
void remove_units(const Cell* s, uint32_t index, uint32_t n);

// Cuts the tail to n units from the buffer's start; nothing when n units
// exceed the capacity or the current tail.
void truncate_buffer(SeriesBuffer* b, uint32_t n);

// Empties the buffer, sets its unit back to 1 and the head index to 0.
void reset(Cell* s);

// Widens the units in place (1 to 2, 1 to 4, 2 to 4); answers the buffer.
SeriesBuffer* widen_to(SeriesBuffer* b, uint32_t from, uint32_t to);

// Copies the source units [source_offset, source_end) (to the tail when
// source_end is 0) into the target at target_offset, converting to the
// wider unit `to`. With no target the source series first moves to a new
// buffer of `size` bytes and the units are read from the old one. Unless
// keep_tail, the target's tail ends after the copy and its unit becomes
// `to`. Offsets are in units. Answers the target buffer.
SeriesBuffer* widen_copy(SeriesBuffer* source, SeriesBuffer* target, uint64_t size, uint32_t to,
                         uint32_t source_offset, uint32_t target_offset, uint32_t source_end, bool keep_tail);

enum class Mode { append = 0, insert = 1, overwrite = 2 };

// Copies the source's text from its head (at most `part` code points when
// part >= 0) into the target: at its tail (append), or at head + offset
// moving the rest up (insert) or over it (overwrite). A symbol! or word!
// source stands for its spelling. With keep the source buffer is never
// widened; without it a narrower source is widened in place.
void concatenate(Cell* target, const Cell* source, int part, uint32_t offset, bool keep, Mode mode);

// Appends each byte as one code point (no UTF-8 decoding).
void append_c_text(const Cell* s, const char* text);
void append_c_bytes(const Cell* s, const char* text, size_t n);

// Appends the text and takes its length off `part`, the budget of
// characters a form or mold counts down.
inline void emit(const Cell* s, const char* text, int& part) {
    append_c_text(s, text);
    part -= int(std::strlen(text));
}
// Four spaces for each level of a mold's indentation, counted off `part`.
inline void emit_indent(const Cell* s, int level, int& part) {
    for (int i = 0; i < level; i++) emit(s, "    ", part);
}

// Inserts the n code points at the source's head at the target's head
// index, in order, then removes them from the source.
void move_text(Cell* source, Cell* target, uint32_t n);

// Exchanges two blocks of bytes: afterwards the b bytes that were at
// `second` (which lies at or after first + a) start at `first`, and the a
// bytes that were at `first` start at first + b + gap. The bytes of the
// gap are left unspecified. Uses the 64 KB text scratch area, enlarged
// for one call when the smaller block is larger.
void swap_blocks(uint8_t* first, uint32_t a, uint8_t* second, uint32_t b, uint32_t gap);

// ---- Numbers as text ------------------------------------------------------

struct Hex {
    char digits[9];  // NUL-terminated
    uint8_t length;
    const char* c_str() const { return digits; }
};

// Two upper-case hexadecimal digits.
Hex byte_to_hex(uint8_t byte);

// Upper-case hexadecimal: all 8 digits (two's complement), or trimmed to
// the significant digits of a non-negative value ("00" for 0).
Hex int_to_hex(int32_t value, bool trimmed);

// The float! value of a decimal text; `count` receives the characters left
// unread (above 0 means the text was not a complete number).
double parse_float(const char* text, uint32_t length, int* count);

// ---- Branches filled by later datatypes -----------------------------------

// Each hook starts as a stand-in that raises internal `not-done`; the
// datatype that owns the behaviour installs its function at start-up.
struct Hooks {
    // The spelling of a word! or symbol! as a new string in `out`.
    void (*spelling)(const Cell* word, Cell* out);
    // `make binary!` from a spec that is no money!.
    Cell* (*binary_to)(Cell* proto, Cell* spec, int type);
    // find on, or with a value in, a vector! (answers the series or none).
    Cell* (*vector_find)(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same, Cell* skip,
                         bool last, bool reverse, bool tail, bool match);
    // select on a vector!: the element after a match at `index`, or none.
    Cell* (*vector_select)(Cell* series, uint32_t index);
    // sort of a vector!.
    Cell* (*vector_sort)(Cell* series, bool case_, Cell* skip, Cell* compare, Cell* part, bool all, bool reverse,
                         bool stable);
    // A vector element of the element type pushed as a value.
    Cell* (*push_vector_element)(const uint8_t* element, uint32_t unit, uint32_t element_type);
    // swap where either side is a binary!.
    void (*binary_swap)(Cell* series1, Cell* series2);
};
Hooks& hooks();

// The text from the head as UTF-8 (for tests and OS boundaries).
std::string to_utf8(const Cell* s);

void init();

}  // namespace kov::string

// series!: the actions every series shares, whatever its unit.
//
// `series!` (id 42) is abstract: no value carries it. Its row holds the
// actions that work on any series by unit arithmetic alone (1, 2 or 4-byte
// text and binary units, 8-byte vector elements, 16-byte cells), and
// block!, string! and image! inherit them, passing them on to paren!, the
// path family, hash!, the other text types, binary! and vector!.
//
// A series value is a cell with the head index in units in word 1 and the
// node in word 2. Values share buffers, so an index may lie past the tail
// after another value shortened the series: each routine here states how it
// treats that, and none reads or writes outside the content.
//
// Every modifying action tells an owning object before and after the change
// (ownership::check). The handler it runs may change the series in any way,
// so after the "before" call every position and count is computed again
// from the node.
//
// The architecture chapter: docs/architecture/datatypes.md
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "runtime/cell.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"

namespace kov::series {

// ---- Kinds of series ---------------------------------------------------

// Each kind is a set of type ids, one bit per id, so that the tests every
// series action makes cost one shift and one mask.
namespace kinds {
constexpr uint64_t bits(std::initializer_list<uint32_t> types) {
    uint64_t set = 0;
    for (uint32_t t : types) set |= uint64_t(1) << t;
    return set;
}
constexpr uint64_t kBlockLike =
    bits({TYPE_BLOCK, TYPE_PAREN, TYPE_PATH, TYPE_LIT_PATH, TYPE_SET_PATH, TYPE_GET_PATH, TYPE_HASH});
constexpr uint64_t kText = bits({TYPE_STRING, TYPE_FILE, TYPE_URL, TYPE_TAG, TYPE_EMAIL, TYPE_REF});
constexpr uint64_t kSeries = kBlockLike | kText | bits({TYPE_BINARY, TYPE_VECTOR, TYPE_IMAGE});
constexpr bool in(uint64_t set, uint32_t type) { return type < 64 && (set >> type & 1) != 0; }
static_assert(TYPE_ID_LIMIT <= 64, "every type id has a bit");
}  // namespace kinds

// block!, paren!, the path family and hash!: the series spread by append.
inline bool is_block_like(uint32_t type) { return kinds::in(kinds::kBlockLike, type); }
// string!, file!, url!, tag!, email!, ref!.
inline bool is_text(uint32_t type) { return kinds::in(kinds::kText, type); }
// Any value with a series behind it.
inline bool is_series(uint32_t type) { return kinds::in(kinds::kSeries, type); }

// ---- Positions ---------------------------------------------------------

// The value's head index, in units from the buffer head; another value may
// have shortened the series, so it can lie past the tail.
inline uint32_t index_of(const Cell* s) { return s->data1; }
// The node of the buffer the value shares.
inline Node node_of(const Cell* s) { return s->data2; }
// Writes the head index as given: the caller keeps it within the tail, or
// clamps it before the next read.
inline void put_index(Cell* s, uint32_t index) { s->data1 = index; }

inline SeriesBuffer* buffer(const Cell* s) { return memory::buffer_of(node_of(s)); }

// A series of the library's code: made by its boot load, or a library
// function's body copy (SERIES_LIBRARY; copies never carry it).
inline bool library_q(const Cell* s) { return s->data2 && (buffer(s)->flags & SERIES_LIBRARY) != 0; }

// Units from the buffer head to the tail (the value's index ignored).
inline uint32_t buffer_length(const Cell* s) {
    SeriesBuffer* b = buffer(s);
    return b->used() >> unit_shift(b);
}
// The head position is at or past the tail.
bool at_tail(const Cell* s);
// Moves the index by n unless that passes the tail; answers whether the new
// position is at or past the tail.
bool skip_within(Cell* s, int32_t n);
// Units from the index (from 0 with from_start) to the tail. An index past
// the tail is set to the tail in the value and 0 is answered.
int32_t count_to_tail(Cell* s, bool from_start);
// Address of unit i counted from the buffer head.
inline uint8_t* address(SeriesBuffer* b, uint64_t i) { return b->head_ptr() + (i << unit_shift(b)); }

// The count a /part argument gives: an integer!'s value, or the index
// difference to a series of the same type and node (else script
// `invalid-refine-arg` with `part`).
int64_t part_count(const Cell* s, const Cell* part);

// Opens count units at unit position `at`, growing the buffer to exactly
// the need or to twice it. Size overflow raises internal `no-memory`
// before anything changes. Answers the buffer at its (possibly new) place.
SeriesBuffer* open_gap(Node node, uint64_t at, uint64_t count, bool exact);
// Removes count units at `at`, moving the rest down.
void close_gap(Node node, uint64_t at, uint64_t count);

// ---- Shared by the series actions -------------------------------------

// The word naming a refinement or an argument in an error's arguments (a
// global word!).
Cell argument_word(const char* spelling);
// Script `invalid-refine-arg` with the refinement's word and the value.
[[noreturn]] void bad_refine_arg(const char* refinement, const Cell* value);
// Tells an owner about a change (a null value passes none); answers
// whether a handler ran, after which the caller recomputes its positions.
bool notify(const Cell* s, ownership::Change change, const Cell* value, int64_t index, int64_t part);

// Fills `total` bytes at p by repeating the first n (n > 0), doubling the
// copied length each round: how /dup writes its copies.
inline void repeat_bytes(uint8_t* p, uint64_t n, uint64_t total) {
    uint64_t len = n;
    while (total - len >= len) {
        std::memcpy(p + len, p, size_t(len));
        len *= 2;
    }
    std::memcpy(p + len, p, size_t(total - len));
}

// What a sort of a text or a vector covers: `units` in all, `record` to a
// record (1 without /skip).
struct SortSpan {
    uint32_t units;
    uint32_t record;
};
// The span from the `units` between the index and the tail: /part limits
// it, and a negative /part first moves the index back over that many
// (to the start, sorting nothing, when fewer stand before it). Then /skip
// must divide the span, and /all goes only with /skip. A span of 0 units
// sorts nothing and checks no /skip.
SortSpan sort_span(Cell* s, uint32_t units, const Cell* part, const Cell* skip, bool all);
// A user function's answer as the sort's comparison of its two arguments
// (-1, 0 or 1), read the same way for every series type: a logic!, the
// sign of a number, none!, and anything else as one fixed order.
int32_t sort_answer(const Cell* answer);

// ---- Type-specific element access --------------------------------------

// Reading and writing one element of a series whose units are neither
// cells nor code points (a binary! byte write, vector! elements, image!
// pixels). Their datatypes install these; without one the action raises
// internal `not-done`.
using ElementReader = void (*)(const Cell* series, uint32_t position, Cell* out);
using ElementWriter = void (*)(Cell* series, uint32_t position, const Cell* value);
void set_element_access(uint32_t type, ElementReader reader, ElementWriter writer);

// The converting move between text series of different units, installed
// by the text datatypes.
using TextMove = Cell* (*)(Cell* origin, Cell* target, uint32_t count);
void set_text_move(TextMove move);

// The element at unit position p as a value: a cell series answers its
// cell, a text a char!, a binary! an integer!, the others their reader.
// Non-cell answers are written to `out`.
const Cell* element(const Cell* s, uint32_t p, Cell* out);

// ---- Actions -----------------------------------------------------------

// Argument-stack entries: the series is argument 0 (the result slot), an
// offset argument 1.
void at();
void back();
void head();
void head_q();
void index_q();
void next();
void skip();
void tail();
void tail_q();

int length_q(Cell* s);
Cell* pick(Cell* s, int index, Cell* index_cell);
void poke(Cell* s, int index, Cell* value, Cell* index_cell);
// poke's store into cell p (in range) of a series of cells, its owner told
// already or none: a copy of the value, and the series' index told.
void store_cell(Cell* s, uint32_t p, const Cell* value);
void clear(Cell* s);
void remove(Cell* s, Cell* part, Cell* key);
void reverse(Cell* s, Cell* part, Cell* skip);
Cell* take(Cell* s, Cell* part, bool deep, bool last);
Cell* copy(Cell* value, Cell* result, Cell* part, bool deep, Cell* types);
// What `copy` makes of `length` units from `start` (counted from the buffer
// head; the range lies within the content): a new series of the value's
// type, flags and unit, with room for `room` more units after them (room
// the caller fills at once, so that the series need not grow).
Cell* copy_units(const Cell* value, uint32_t start, uint32_t length, Cell* result, uint32_t room = 0);
Cell* move(Cell* origin, Cell* target, Cell* part);
void random(Cell* value, bool seed, bool secure, bool only);
void reflect(Cell* value, int field_symbol);
void modify(Cell* target, Cell* field, Cell* value, bool case_);

void init();

}  // namespace kov::series

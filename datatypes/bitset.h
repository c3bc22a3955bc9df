// bitset!: a set of non-negative integers, above all a set of characters.
//
// Cell: word 2 the node of a byte series (unit 1) holding the bit array
// from the buffer's head to its tail; words 1 and 3 unused. Member n is
// bit 0x80 >> (n mod 8) of byte n div 8, the highest bit of each byte
// first. The buffer flag SERIES_COMPLEMENT says what every number beyond
// the array is: a member (complemented set) or not. The background byte is
// 0xFF for a complemented set and 0x00 otherwise.
//
// Invariant every writer keeps: the bytes between the tail and the end of
// the capacity hold the background, so moving the tail over them never
// changes membership and a membership test may read up to the capacity.
// Byte counts are computed in 64 bits; a size beyond what one buffer can
// hold raises internal `no-memory`.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::bitset {

enum Op : int { OP_SIZE = 0, OP_SET = 1, OP_TEST = 2, OP_CLEAR = 3 };
// Which error a spec of the wrong type raises.
enum Kind : int { KIND_MAKE = 0, KIND_TO = 1, KIND_OTHER = 2 };

inline SeriesBuffer* buffer(const Cell* bs) { return memory::buffer_of(bs->data2); }
inline bool complemented_q(const Cell* bs) { return (buffer(bs)->flags & SERIES_COMPLEMENT) != 0; }
inline uint8_t background(const Cell* bs) { return complemented_q(bs) ? 0xFF : 0x00; }

uint8_t* bits_head(const Cell* bs);
uint8_t* bits_tail(const Cell* bs);
uint32_t byte_count(const Cell* bs);

// Membership of one number: a bounds check and one bit test.
inline bool member_q(const Cell* bs, int64_t n) {
    SeriesBuffer* b = buffer(bs);
    bool complement = (b->flags & SERIES_COMPLEMENT) != 0;
    if (n < 0 || uint64_t(n) >= uint64_t(b->capacity) * 8) return complement;
    return (b->head_ptr()[n >> 3] & (0x80 >> (n & 7))) != 0;
}

// True when n is negative or its byte lies at or past the tail.
bool beyond_q(const Cell* bs, int64_t n);

// Makes room for bit n (added bytes take the background) and moves the tail
// to cover its byte; answers the array start.
uint8_t* grow_to(Cell* bs, int64_t n);

// Inverts every byte of the buffer's whole capacity.
void invert_all(SeriesBuffer* b);

// Applies one spec value: op 0 answers the bytes the array needs (top
// level), ops 1 and 3 the highest number touched, op 2 1 when every listed
// number is a member. `bs` may be null for op 0.
int64_t process(const Cell* spec, Cell* bs, int op, bool nested, int kind);

// The make (kind 0) and to (kind 1) worker; answers the result cell.
Cell* make_from(Cell* result, const Cell* spec, int kind);
Cell* push(const Cell* bs);

// The two-operand worker on arguments 0 and 1 of the current call: 5 or~,
// 6 and~, 7 xor~, 8 unique (the first operand), 9 union, 10 intersect,
// 11 exclude, 12 difference. Answers the result slot.
Cell* set_op(int op);

// Words the specs and `modify` recognise, installed once words exist.
enum Keyword : int { KEY_NONE = 0, KEY_NOT = 1, KEY_RANGE = 2, KEY_OWNED = 3 };
using KeywordOf = int (*)(const Cell* word);
void set_keyword_of(KeywordOf fn);

void init();

}  // namespace kov::bitset

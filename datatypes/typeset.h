// typeset!: a set of datatypes, as function specs and argument checks use
// them.
//
// One bit per datatype id, held in the cell itself: words 1-3 are a 12-byte
// bit array (96 bits), byte 0 the lowest byte of word 1, byte 11 the
// highest of word 3. Id t is bit 0x80 >> (t mod 8) of byte t div 8, the
// highest bit of each byte first. Id 0 (no type) is set only by
// `complement` and the any-value constructor. Walks over a set (counting,
// forming, converting to a block) visit ids 1 to the highest registered id.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "runtime/cell.h"

namespace kov::typeset {

constexpr uint32_t kBits = 96;

// Every argument check asks this, so it is inline. On a little-endian
// machine the bit array's byte i is byte i of the cell's words 1-3 as they
// lie in memory, so the test reads one byte.
inline bool has(const Cell* ts, uint32_t type) {
    static_assert(std::endian::native == std::endian::little, "the bit array is read as bytes in memory order");
    if (type >= kBits) return false;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(ts) + offsetof(Cell, data1);
    return (bytes[type / 8] >> (7 - type % 8)) & 1;
}
void add(Cell* ts, uint32_t type);

// Words 1-3 := 0.
Cell* clear_bits(Cell* ts);
// Members from id 1 to the highest registered id.
int32_t count_types(const Cell* ts);
// Appends a typeset of the three bit words to the block.
Cell* make_in(const Cell* block, uint32_t word1, uint32_t word2, uint32_t word3);
// Appends a typeset of every bit but unset!'s.
Cell* make_in_any_value(const Cell* block);
// True when the set is exactly what make_in_any_value makes: it refuses
// unset! and the ids past its bits, and takes every other value.
bool is_any_value(const Cell* ts);
// Appends the typeset of a function spec's type block: a word stands for
// its value; a datatype! sets its bit, a typeset! is merged, a value that
// is itself a word sets object!'s bit, a block is skipped; anything else
// raises script `invalid-type-spec`, an unset word `no-value`.
Cell* make_in_from_spec(const Cell* block, const Cell* spec);
// Adds one member given in a `make typeset!` block: a word stands for its
// value (`no-value` when unset); a typeset! is merged, a datatype! sets its
// bit; anything else raises script `invalid-arg` with the value as given.
void add_type(Cell* ts, const Cell* value);
// A new block of the words naming each member, in id order, in `result`.
Cell* to_block(Cell* result, const Cell* ts);
// The set operation on arguments 0 and 1 of the current call into the
// result slot: 5 or~, 6 and~, 7 xor~, 8 unique, 9 union, 10 intersect,
// 11 exclude, 12 difference. Value 2 must be a typeset! or a datatype!.
Cell* set_op(int op);
Cell* push(const Cell* ts);

Cell* make(Cell* proto, Cell* spec, int type);
int form(Cell* value, Cell* buffer, Cell* part_arg, int part);
int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent);
int compare(Cell* value1, Cell* value2, int op);
Cell* complement(Cell* value);
Cell* find(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same, bool any, Cell* with,
           Cell* skip, bool last, bool reverse, bool tail, bool match);

void init();

}  // namespace kov::typeset

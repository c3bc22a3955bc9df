// Case folding of code points.
//
// Every case-insensitive operation of the runtime (text comparison, search,
// sort, hashing of text keys, set operations on text, the case-changing
// natives, case-insensitive parse matching) maps code points through one
// pair of mappings: one code point to one code point, no expansion and no
// context (no final-sigma or language rule). Comparison folds both sides
// toward upper case.
//
// The mappings are those of Unicode 11.0, generated into
// case-folding-tables.cpp by scripts/gen-case-tables. Code points up to
// 0xFFFF fold through two 65,536-entry tables built by `init` (one read,
// no branch on the data); the 225 + 225 pairs above 0xFFFF are searched.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::casefold {

// Builds the two tables; the first call does the work, later calls
// nothing (the tables never change).
void init();

// The upper-case (upper = true) or lower-case mapping of a code point, or
// the code point itself when it has none. A negative code point, or one
// beyond 0x10FFFF, is answered unchanged.
int32_t fold_char(int32_t cp, bool upper);

inline int32_t upper(int32_t cp) { return fold_char(cp, true); }
inline int32_t lower(int32_t cp) { return fold_char(cp, false); }

// The upper table's entry for the parse engine's case-insensitive
// matching: the upper-case mapping of a code point up to 0xFFFF, or 0 when
// it maps to itself (and for any code point above 0xFFFF).
uint32_t upper_entry(uint32_t cp);

// The tables themselves, for kernels that fold many code points: the upper
// table of the code points up to 0xFFFF (65,536 entries, 0 where a code
// point maps to itself), and the upper-case mapping of each of the 256
// values a 1-byte unit holds (every entry filled, so no test is needed).
namespace detail {
extern uint32_t g_upper[65536];
extern uint32_t g_upper_latin1[256];
}  // namespace detail
inline const uint32_t* upper_table() { return detail::g_upper; }
inline const uint32_t* upper_latin1() { return detail::g_upper_latin1; }

// Changes the case of a char! (no owner is told) or of a range of an
// any-string value in place, from its head for the length given by the
// /part argument that lies part_index cells after the value (no /part when
// part_index <= 0): an integer!, or a value of the same type over the same
// buffer. A count beyond the tail is cut to it; a negative one changes
// nothing. The buffer widens when a mapping needs wider units. The owner
// is told once, also for an empty range. Answers the value.
Cell* change(Cell* value, int part_index, bool upper);

// The generated pair lists: flat (code point, mapping) pairs sorted by code
// point, and their pair counts.
namespace tables {
extern const uint32_t kUpperBmp[];
extern const uint32_t kUpperBmp_count;
extern const uint32_t kLowerBmp[];
extern const uint32_t kLowerBmp_count;
extern const uint32_t kUpperAstral[];
extern const uint32_t kUpperAstral_count;
extern const uint32_t kLowerAstral[];
extern const uint32_t kLowerAstral_count;
}  // namespace tables

}  // namespace kov::casefold

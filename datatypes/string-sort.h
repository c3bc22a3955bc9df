// How string sort reaches the runtime's two record sorts.
//
// `sort` hands the record sorts an array of n records of w bytes with a
// comparator (a, b, arg, flags): negative when a sorts first. The
// quicksort is used whenever the order of equal records cannot be seen;
// the stable merge sort otherwise (runtime/sort.h). Whatever a comparator
// does, the records stay a permutation of what they were.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::string::sorting {

using Comparator = int (*)(const uint8_t* a, const uint8_t* b, intptr_t arg, uint32_t flags);
// Whether the unstable quicksort gives the same result as a stable sort:
// true unless stability is asked for and equal records could differ.
bool quicksort_is_enough(bool case_, uint32_t skip, bool user_compare, bool all, bool stable);

// The comparators of 1-, 2- and 4-byte units. arg is the compare code (7,
// or 8 case-sensitive); flags: bit 0 reverse, bit 1 whole record, bits 2
// and up the offset in units (or, with bit 1, the record size).
int compare_units1(const uint8_t* a, const uint8_t* b, intptr_t arg, uint32_t flags);
int compare_units2(const uint8_t* a, const uint8_t* b, intptr_t arg, uint32_t flags);
int compare_units4(const uint8_t* a, const uint8_t* b, intptr_t arg, uint32_t flags);

// What a user comparator works with: the function and the record size.
struct CallbackContext {
    const Cell* function;
    uint32_t record_size;
};

// Calls the user function (arg points at a CallbackContext) with the two
// elements, (b, a) by default and (a, b) under reverse, and maps its
// answer: true 1, false -1, an integer its negation, a float -1 above zero
// and 1 below, none -1, anything else 1. flags: bit 0 reverse, bit 1 whole
// records, bits 2-5 the unit, bits 6-11 the element type.
int sort_callback(const uint8_t* a, const uint8_t* b, intptr_t arg, uint32_t flags);

}  // namespace kov::string::sorting

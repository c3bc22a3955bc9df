// tuple!: 3 to 12 unsigned bytes in the cell itself (1.2.3, 255.0.0.128):
// colours, versions, addresses.
//
// The header holds the size in bits 19-22 above the type id; the bytes
// follow from word 1 on, first byte lowest. Bytes past the size mean
// nothing and are never read.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::tuple {

constexpr uint32_t kMaxSize = 12;

inline uint32_t size(const Cell* t) { return (t->header >> 19) & 0x0F; }
inline uint8_t* bytes(Cell* t) { return reinterpret_cast<uint8_t*>(&t->data1); }
inline const uint8_t* bytes(const Cell* t) { return reinterpret_cast<const uint8_t*>(&t->data1); }

// A tuple of the size (3-12) with the bytes given (missing ones zero).
Cell* make_at(Cell* c, uint32_t size, const uint8_t* values);
// Pushes a tuple of that size whose payload words are the three given.
Cell* push(uint32_t size, uint32_t word1, uint32_t word2, uint32_t word3);
// Pushes a tuple of max(count, 3) bytes, each the low byte of one value.
Cell* push_values(uint32_t count, const int32_t* values);
// A colour: size 3 without alpha (-1), else 4 with alpha as the 4th byte.
Cell* make_rgba(Cell* c, int32_t r, int32_t g, int32_t b, int32_t alpha);
// Every byte is 0.
bool all_zero(const Cell* t);

// The byte-wise arithmetic worker on arguments 0 and 1; result in argument 0.
void math_op(int op);
int compare(Cell* value1, Cell* value2, int op);

}  // namespace kov::tuple

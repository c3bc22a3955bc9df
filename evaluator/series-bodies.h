// The native bodies of the library's `first`, `second` and `empty?` (native-bodies.h).
#pragma once

#include <cstdint>

#include "datatypes/series.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::series_bodies {

// Fills the slots of `first` and `second`.
void install();

// What `first` (n 1) and `second` (n 2) answer for a block!: its cell n
// places from its position, or null for none (past its tail).
inline const Cell* block_pick(const Cell* block, uint32_t n) {
    SeriesBuffer* b = series::buffer(block);
    int32_t left = int32_t(b->used() / 16) - int32_t(series::index_of(block));
    if (int32_t(n) > left) return nullptr;
    return reinterpret_cast<const Cell*>(b->head_ptr()) + series::index_of(block) + (n - 1);
}

// What they answer for a text: the char its pick makes n places from its
// position (series::element), or null for none (past its tail).
inline const Cell* text_pick(const Cell* text, uint32_t n, Cell* held) {
    uint64_t p = uint64_t(series::index_of(text)) + n - 1;
    if (p >= series::buffer_length(text)) return nullptr;
    return series::element(text, uint32_t(p), held);
}

// What `empty?` answers for a text at or before its tail: 1 when its
// position is its tail, 0 when not, -1 past its tail (the library source
// answers then).
inline int32_t text_empty(const Cell* text) {
    uint32_t length = series::buffer_length(text);
    if (series::index_of(text) > length) return -1;
    return series::index_of(text) == length ? 1 : 0;
}

}  // namespace kov::series_bodies

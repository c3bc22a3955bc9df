// Keeping a hash! index in step with its cells.
//
// A hash! is a block whose cells are indexed by a hash table. Every block
// and series action that moves, enters or removes cells tells the index
// through these calls, with positions counted in cells from the buffer
// head. They do nothing for any other type, and nothing at all until the
// hash! datatype installs its upkeep.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::hash_index {

struct Upkeep {
    // `count` cells that were at `from` now stand `by` cells further (by < 0: before).
    void (*moved)(const Cell* hash, uint32_t from, uint32_t count, int32_t by);
    // `count` cells at `from` hold new values to enter.
    void (*entered)(const Cell* hash, uint32_t from, uint32_t count);
    // The cell at `at` has been overwritten in place: the index may enter
    // it only when a look-up could meet it.
    void (*changed)(const Cell* hash, uint32_t at);
    // `count` cells at `from` are about to leave the series.
    void (*removed)(const Cell* hash, uint32_t from, uint32_t count);
    // The cells changed too much to follow: index them anew.
    void (*rebuild)(const Cell* hash);
};

// Null entries stay no-ops.
void install(const Upkeep& upkeep);

void moved(const Cell* series, uint32_t from, uint32_t count, int32_t by);
void entered(const Cell* series, uint32_t from, uint32_t count);
void changed(const Cell* series, uint32_t at);
void removed(const Cell* series, uint32_t from, uint32_t count);
void rebuild(const Cell* series);

}  // namespace kov::hash_index

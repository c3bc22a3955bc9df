// Value slots: a way for platform objects, which cannot hold a cell the
// collector sees, to keep a value alive. The value is copied into a cell of
// one runtime block that the collector marks as a root, and the platform
// object keeps the slot number (the cell's index + 1; 0 names no slot).
// Free cells are integer! cells chained through their word 2.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::slots {

void init();
void free_all();

int store(const Cell* value);
// The slot's cell; valid until the next allocation.
Cell* get(int slot);
void free(int slot);

// The slot block's value cell, for the collector.
const Cell* block_value();
int capacity();

}  // namespace kov::slots

// The root block: the anchor of every permanent series of the runtime.
//
// Its cells hold the argument stack, the frame stack, the symbol table and,
// after boot, the literal table, so the collector keeps everything they
// reach. Its buffers never move: it is made of fixed segments, and when the
// last segment is full a further one is added rather than the block being
// expanded. Cell addresses in the root block therefore stay valid for the
// whole run, and literal N is one index away.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::root {

constexpr uint32_t kSegmentCells = 9825;

void init();
void free_all();
bool ready();

// The block value of the first segment.
const Cell* value();

// Appends one cell (typed unset!); answers its address, valid for the run.
Cell* alloc_tail();
// Appends a copy of the value; answers the root cell.
Cell* append(const Cell* value);

uint32_t count();
Cell* cell(uint32_t index);

// The segments, first to last, for the collector.
const std::vector<Node>& segments();

}  // namespace kov::root

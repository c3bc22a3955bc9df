// percent!: a float! shown as a percentage. The cell holds the fraction
// (50% holds 0.5) in the float! layout; only the text multiplies by 100.
// Everything but the text is inherited from the float! row.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::percent {

Cell* make_at(Cell* c, double fraction);                       // whole header written
Cell* make_at_halves(Cell* c, uint32_t high, uint32_t low);
Cell* make_in(const Cell* block_value, uint32_t high, uint32_t low);

void init();

}  // namespace kov::percent

// paren!: a block that evaluates when met; it molds with parentheses.
#pragma once

#include "runtime/cell.h"

namespace kov::paren {

int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent);

// Retypes the cell in place as a paren! (whole header) and pushes a copy.
Cell* push(Cell* value);

}  // namespace kov::paren

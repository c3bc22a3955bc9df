// What the immediate values (pair!, tuple!, point2D!, point3D!, date!,
// time!) share: the report of a field written through a path, and reading
// one value of a type from text.
//
// An immediate lives entirely in its cell, so a path write changes the cell
// that holds the value and then tells the holder: an object's `on-change*`
// handler gets the word, the old and the new value; any other holder goes to
// the ownership check with `set-path`. A hash! holder first enters the
// changed cell in its index again.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::immediate {

// Tells the holder that the value at `parent` (old value `old`) was changed
// through a path by writing `value` at field `index`.
void report_set_path(Cell* holder, Cell* word, const Cell* old, const Cell* parent, const Cell* value, int index);

// Loads the whole text as one value into `out`: unset! for a text without
// any, none! for one holding more. A text that does not load answers false
// (and leaves `out`); errors other than syntax errors pass through.
bool scan_whole(const Cell* text, Cell* out);

// Loads the whole text as one value; true when it holds exactly one value
// and that value is of the target type, which is then in `out`. Text that
// does not load answers false; errors other than syntax errors pass through.
bool scan_one(const Cell* text, uint32_t target, Cell* out);

// A float's bits as a cell word and back.
uint32_t float_bits(float f);
float bits_float(uint32_t w);

}  // namespace kov::immediate

// Text to one value, for conversions that read source text (`to word!` of
// a string, `to path!` and the like).
#pragma once

#include "runtime/cell.h"

namespace kov::lexer {

// Scans the string's whole text (from its head) into a new block at the
// target, keeping one value. Answers the shared none! when the text holds
// more than that value, the target made unset! when it holds none, else
// the block's first value (valid until the next allocation). Syntax errors
// are raised as language errors.
const Cell* scan_value(const Cell* string, Cell* target);

// The same with the result slot of the current call as the target.
const Cell* scan_value_to_result(const Cell* string);

// The block of every value of the string's text from its head, in the
// result cell: `to block!` (and `to path!`) of a string.
Cell* scan_block(Cell* result, const Cell* string);

}  // namespace kov::lexer

// The inline path of the built-in operators.
//
// When the operator's value is a built-in arithmetic or bitwise op (`+ - * /
// % and or xor`, the op! made from the action itself) or one of the seven
// comparisons (the op! made from the native), whatever word names it, and
// both operands are integer! or float! values already at hand (the right
// operand a literal or a word's value), the result is computed in place by
// the action or native itself under the same frame an ordinary call would
// mark, without the argument fetching and checks that cannot fail for these
// operands. Errors (a zero divisor) are raised from that frame as in an
// ordinary call. Anything else takes the ordinary call.
#pragma once

#include "evaluator/interpreter.h"
#include "runtime/cell.h"

namespace kov::interpreter::fast {

// The left operand is the cell at `left`; the cursor is just past the
// operator. On success the result replaces the left operand, the cursor
// is past the right operand, and the answer is true.
bool try_infix(const Cell* op, const Cell* name, Cursor& at, Cell* left);

}  // namespace kov::interpreter::fast

// The inline path of the built-in operators.
//
// When the operator's value is a built-in arithmetic or bitwise op (`+ - * /
// % and or xor`, the op! made from the action itself) or one of the seven
// comparisons (the op! made from the native), whatever word names it, and
// the left operand is an integer! or float! value, the call is made here
// without the general argument fetching: under the same frame an ordinary
// call would mark, the right operand is taken (a number literal or a word's
// number value is read at once; anything else is evaluated as the ordinary
// call would evaluate it) and the type's action, or the comparison native,
// runs on the two cells. A right operand that is not a number is checked
// against the operator's argument types exactly as an ordinary call checks
// it. Results and errors are the ordinary call's; anything else takes the
// ordinary call.
#pragma once

#include "evaluator/interpreter.h"
#include "evaluator/status.h"
#include "runtime/cell.h"

namespace kov::interpreter::fast {

// The left operand is the cell at `left`; the cursor (synced) is at the
// operator's word `name`, whose value is `op`. Answers false, having
// changed nothing, when the inline path does not apply. Otherwise it
// answers true with the call's status in `status`: on success the result
// replaces the left operand and the cursor, synced, is past the right
// operand.
bool try_infix(const Cell* op, const Cell* name, Cursor& at, Cell* left, Status& status);

}  // namespace kov::interpreter::fast

// The toolbox that natives, actions and the evaluator use around errors:
// argument checks against typesets, word and field access with the checks
// the language makes, the case search behind `switch`, and a few
// conversion helpers.
//
// The checks name their failure as the language shows it: `expect-arg`
// with the word of the innermost call (`<not-found>` outside any call), the
// value's datatype and the argument's word. The setters read the new value
// from the top cell of the argument stack.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov {

namespace typecheck {

// The value's type must be in the typeset; answers the value.
const Cell* check_arg(const Cell* typeset, int argument, const Cell* value);
// The same on argument slot n of the current call; n < 0 checks nothing.
const Cell* check_stack_arg(int slot, const Cell* typeset, int argument);
// Checks only when the refinement (word 1) is in use.
const Cell* check_arg_if_set(const Cell* refinement, const Cell* typeset, int argument, const Cell* value);
// The value must not be unset!.
const Cell* check_set(int argument, const Cell* value);

}  // namespace typecheck

namespace word {

// The word's value; script `no-value` when it is unset!.
Cell* get_checked(const Cell* word);
// Sets the word to the top cell; script `need-value` when that is unset!.
Cell* set_from_result_keep(Cell* word);
// The same, then the stack top returns to the arguments base.
Cell* set_from_result(Cell* word);

}  // namespace word

namespace object {

// Value i of the context := the top cell; script `need-value` (word i)
// when that is unset!.
Cell* set_field(Node ctx, uint32_t index);
Cell* set_field_reset(Node ctx, uint32_t index);
// Value i's cell; script `not-defined` (word i) when the context has no
// values now.
Cell* field_cell(Node ctx, uint32_t index);

}  // namespace object

namespace context {

Cell* word_cell(const Cell* context_cell, uint32_t index);
SeriesBuffer* words_buffer(const Cell* context_cell);
Node words_node(const Cell* context_cell);

}  // namespace context

namespace switch_ {

// Searches argument 0 among the cases in argument 1: compared only with
// cases of the same datatype, a step of one cell (select) or two. With
// to_block, the cell found is the first block after the match (the shared
// unset! when none follows); else the cell after the match, or the match
// when it is last. select pushes the cell found (none when nothing
// matched); otherwise it goes to the result slot. Answers the cell.
Cell* select(bool select, bool to_block);

}  // namespace switch_

namespace number {

// An integer!'s value, or a float! truncated toward zero; script
// `out-of-range` for NaN and for what falls outside 32 bits.
int32_t get_integer(const Cell* value);

}  // namespace number

namespace math {

// The trigonometric functions' modes.
enum TrigMode : int { kTangent = 0, kCosine = 1, kSine = 2 };

// The angle in degrees as radians, folded for the tangent (mode 0), the
// cosine (1) or the sine (2).
double normalize_angle(double degrees, int mode);

// The tangent, cosine or sine of an angle in radians, as the natives
// answer it: the tangent of a right angle is an infinity, and a sine or
// cosine below the rounding noise of an exact 0 is 0.
double trig_in_radians(double angle, int mode);

}  // namespace math

namespace mold {

// Appends level times four spaces; answers the budget less what it wrote.
int indent(Cell* buffer, int level, int part);

}  // namespace mold

namespace memory {

// Repeats the first `size` bytes of the buffer until size x count bytes
// are filled, doubling the copied run; answers the end.
uint8_t* fill_pattern(uint8_t* buffer, size_t size, size_t count);

}  // namespace memory

}  // namespace kov

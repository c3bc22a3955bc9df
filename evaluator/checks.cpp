/*
 * Guards and small steps of the runtime, grouped by the namespace each one extends. The argument
 * checks hand a value back unchanged or raise a script error that does not return, so callers can
 * use them inside expressions. The setters for words and object fields take their value from the
 * top of the stack, refuse unset!, and store it; only their resetting variants then clear the
 * stack. The remaining helpers search case blocks, convert numbers and angles, indent molded text
 * and fill memory.
 */
#include "evaluator/checks.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/error.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/typeset.h"
#include "datatypes/unset.h"
#include "datatypes/word.h"
#include "runtime/actions.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/hashtable.h"

namespace kov {

namespace typecheck {

namespace {

[[noreturn]] void expect_arg(int argument, uint32_t type) {
    Cell call = stack::get_call(), datatype, word = error::argument_word(argument);
    datatype::make_at(&datatype, type);
    error::fire(err::script::expect_arg, &call, &datatype, &word);
}

}  // namespace

const Cell* check_arg(const Cell* typeset, int argument, const Cell* value) {
    if (!typeset::has(typeset, cell::type(value))) expect_arg(argument, cell::type(value));
    return value;
}

// A negative slot stands for an absent argument: it answers null and nothing is checked.
const Cell* check_stack_arg(int slot, const Cell* typeset, int argument) {
    if (slot < 0) return nullptr;
    return check_arg(typeset, argument, stack::arg(uint32_t(slot)));
}

// The typeset is consulted only when the refinement cell's payload is nonzero; otherwise the value
// passes unchecked.
const Cell* check_arg_if_set(const Cell* refinement, const Cell* typeset, int argument, const Cell* value) {
    if (refinement->data1 == 0) return value;
    return check_arg(typeset, argument, value);
}

const Cell* check_set(int argument, const Cell* value) {
    if (cell::type(value) == TYPE_UNSET) expect_arg(argument, TYPE_UNSET);
    return value;
}

}  // namespace typecheck

namespace word {

Cell* get_checked(const Cell* word) {
    Cell* v = get_value(word);
    if (cell::type(v) == TYPE_UNSET) {
        Cell w = *word;
        error::fire(err::script::no_value, &w);
    }
    return v;
}

// The result stays on the stack here. Unset! is refused before the word is touched, so a failed
// set leaves the old value.
Cell* set_from_result_keep(Cell* word) {
    Cell v = *stack::top();
    if (cell::type(&v) == TYPE_UNSET) {
        Cell w = *word;
        error::fire(err::script::need_value, &w);
    }
    return set_value(word, &v);
}

Cell* set_from_result(Cell* word) {
    Cell* v = set_from_result_keep(word);
    stack::reset();
    return v;
}

}  // namespace word

namespace object {

// A plain cell copy: unlike word::set_value_in, it neither flags the word as changed nor tells
// `on-change*`. The index must name a word of the context, since the unset! error reads that word
// without a range check.
Cell* set_field(Node ctx, uint32_t index) {
    Cell v = *stack::top();
    if (cell::type(&v) == TYPE_UNSET) {
        Cell w = *context::word_at(ctx, index);
        error::fire(err::script::need_value, &w);
    }
    Cell* slot = field_cell(ctx, index);
    *slot = v;
    return slot;
}

Cell* set_field_reset(Node ctx, uint32_t index) {
    Cell* slot = set_field(ctx, index);
    stack::reset();
    return slot;
}

Cell* field_cell(Node ctx, uint32_t index) {
    Cell* v = context::value_at(ctx, index);
    if (!v) {
        // An index past the context's words has no name to report, so the error carries none!
        // instead.
        Cell w = index < context::word_count(ctx) ? *context::word_at(ctx, index) : *none::value();
        error::fire(err::script::not_defined, &w);
    }
    return v;
}

}  // namespace object

namespace context {

Cell* word_cell(const Cell* context_cell, uint32_t index) {
    return reinterpret_cast<Cell*>(words_buffer(context_cell)->head_ptr()) + index;
}

SeriesBuffer* words_buffer(const Cell* context_cell) { return memory::buffer_of(words_node(context_cell)); }

Node words_node(const Cell* context_cell) { return words_of(context_cell); }

}  // namespace context

namespace switch_ {

Cell* select(bool select_, bool to_block) {
    Cell value = *stack::arg(0), cases = *stack::arg(1);
    const Cell* found = nullptr;
    // A block! value never matches, and neither does anything when the cases are not a block!;
    // both answer none!.
    if (cell::type(&value) != TYPE_BLOCK && cell::type(&cases) == TYPE_BLOCK) {
        int32_t n = block::cell_count(&cases);
        uint32_t base = series::index_of(&cases);
        // With select_ each cell from the block's index on is a candidate; otherwise only those at
        // even offsets are.
        int32_t step = select_ ? 1 : 2;
        for (int32_t i = 0; i < n && !found; i += step) {
            Cell c = *block::cell_at(&cases, base + uint32_t(i));
            // Types must be identical before the values are compared, so 1 does not match 1.0.
            if (cell::type(&c) != cell::type(&value) || !actions::compare(&c, &value, COMP_EQUAL)) continue;
            if (to_block) {
                // No block after the match: the shared unset!, never a cell
                // past the tail (none would run a /default block).
                found = unset::value();
                for (int32_t k = i + 1; k < n; k++) {
                    const Cell* b = block::cell_at(&cases, base + uint32_t(k));
                    if (cell::type(b) == TYPE_BLOCK) {
                        found = b;
                        break;
                    }
                }
            } else {
                // A match in the last cell answers that cell itself, which keeps the read inside
                // the block.
                found = block::cell_at(&cases, base + uint32_t(i + 1 < n ? i + 1 : i));
            }
        }
    }
    if (!found) found = none::value();
    Cell answer = *found;
    if (select_) return stack::push(&answer);
    *stack::result_slot() = answer;
    return stack::result_slot();
}

}  // namespace switch_

namespace number {

int32_t get_integer(const Cell* value) {
    if (cell::type(value) != TYPE_FLOAT) return int32_t(value->data2);
    double d = std::trunc(cell::get_double(value));
    // Tested after truncation, so 2147483647.9 still passes as 2147483647. Casting a NaN or an
    // out-of-range double to int32_t would be undefined.
    if (std::isnan(d) || d >= 2147483648.0 || d <= -2147483649.0) {
        Cell v = *value;
        error::fire(err::script::out_of_range, &v);
    }
    return int32_t(d);
}

}  // namespace number

namespace math {

double normalize_angle(double a, int mode) {
    a = std::fmod(a, 360.0);
    // fmod leaves the angle strictly between -360 and 360; one full turn then brings it within
    // -180 to 180.
    if (a > 180.0 || a < -180.0) a = a >= 0 ? a - 360.0 : a + 360.0;
    if (a > 90.0 || a < -90.0) {
        // Mode 0 shifts by half a turn, which keeps the tangent (135 becomes -45); mode 2 mirrors
        // about 90, which keeps the sine (150 becomes 30). Other modes skip this fold.
        if (mode == 0) a = a >= 0 ? a - 180.0 : a + 180.0;
        else if (mode == 2) a = a >= 0 ? 180.0 - a : -180.0 - a;
    }
    return a * 3.141592653589793 / 180.0;
}

double trig_in_radians(double angle, int mode) {
    constexpr double kPi = 3.141592653589793;
    // Sines and cosines smaller than this are the rounding noise of an exact 0.
    constexpr double kTrigZero = 2.220446049250313e-16;
    if (mode == kTangent) {
        // Only an angle exactly equal to these doubles answers an infinity.
        if (angle == kPi / 2) return std::numeric_limits<double>::infinity();
        if (angle == -kPi / 2) return -std::numeric_limits<double>::infinity();
        return std::tan(angle);
    }
    double v = mode == kSine ? std::sin(angle) : std::cos(angle);
    return std::fabs(v) < kTrigZero ? 0.0 : v;
}

}  // namespace math

namespace mold {

// Answers the budget left: level 2 with part 10 appends eight spaces and answers 2.
int indent(Cell* buffer, int level, int part) {
    for (int i = 0; i < level; i++) string::append_c_text(buffer, "    ");
    return part - 4 * level;
}

}  // namespace mold

namespace memory {

// The first `size` bytes must already hold the pattern. The filled part doubles each round: size
// 3, count 5 grows 3, 6, 12, then the last 3 bytes are copied. No copy exceeds what is filled, so
// memcpy's ranges never overlap.
uint8_t* fill_pattern(uint8_t* buffer, size_t size, size_t count) {
    size_t total = size * count, len = size;
    // Also keeps a zero size out of the loop, where len would stay 0 and never end it.
    if (total == 0) return buffer;
    while (total - len >= len) {
        std::memcpy(buffer + len, buffer, len);
        len *= 2;
    }
    std::memcpy(buffer + len, buffer, total - len);
    return buffer + total;
}

}  // namespace memory

}  // namespace kov

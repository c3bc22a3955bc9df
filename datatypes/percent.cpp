/*
 * Builds percent! cells and writes their text. The value stays a fraction in the cell, form scales
 * it by 100 on the way out and mold goes through form, while init takes the numeric actions from
 * float!.
 */
#include "datatypes/percent.h"

#include "datatypes/datatype.h"
#include "datatypes/float.h"
#include "datatypes/string.h"
#include "runtime/memory.h"

namespace kov::percent {

Cell* make_at(Cell* c, double fraction) { return float_::make_typed(c, TYPE_PERCENT, fraction); }

// The low half goes to word 2 and the high half to word 3, the reverse of the parameter order.
Cell* make_at_halves(Cell* c, uint32_t high, uint32_t low) { return cell::make(c, TYPE_PERCENT, 0, low, high); }

Cell* make_in(const Cell* block_value, uint32_t high, uint32_t low) {
    return make_at_halves(block::alloc_tail(block_value), high, low);
}

namespace {

int form(Cell* value, Cell* buffer, Cell*, int part) {
    // A cell holding 0.25 hands 25 to the formatter.
    ShortText text = float_::format(cell::get_double(value) * 100, float_::KIND_PERCENT);
    string::append_c_bytes(buffer, text.chars, size_t(text.length));
    // Can fall below zero, as the text is appended whole.
    return part - text.length;
}

int mold(Cell* value, Cell* buffer, bool, bool, bool, Cell* part_arg, int part, int) {
    return form(value, buffer, part_arg, part);
}

}  // namespace

void init() {
    ActionRow row = ActionRow::empty().set<ACT_FORM>(form).set<ACT_MOLD>(mold);
    for (Action a : {ACT_MAKE, ACT_RANDOM, ACT_TO, ACT_COMPARE, ACT_ABSOLUTE, ACT_ADD, ACT_DIVIDE, ACT_MULTIPLY,
                     ACT_NEGATE, ACT_POWER, ACT_REMAINDER, ACT_ROUND, ACT_SUBTRACT, ACT_EVEN_Q, ACT_ODD_Q})
        row.inherit(a);
    datatype::register_type(TYPE_PERCENT, TYPE_FLOAT, "percent!", row);
}

}  // namespace kov::percent

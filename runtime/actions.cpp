/*
 * Runs a value's form, mold or compare through the slot get_for finds for its type, and adds what
 * is the same for every type. Form and mold note the buffer's tail before the slot writes, then
 * cut what was added to the limit; compare turns the slot's raw order into a truth value for the
 * operator asked.
 */
#include "runtime/actions.h"

#include "datatypes/string.h"
#include "runtime/error.h"
#include "runtime/fatal.h"

namespace kov::actions {

namespace {

// Units of the buffer from its head address up to the tail.
uint32_t units_in(const Cell* buffer) {
    SeriesBuffer* b = string::buffer(buffer);
    return b->tail >> series::unit_shift(b);
}

// The limit counts from where this call began, so earlier text stays: start 10 and limit 5 cut at
// unit 15.
void cut(Cell* buffer, uint32_t start, int limit) {
    string::truncate_buffer(string::buffer(buffer), start + uint32_t(limit));
}

}  // namespace

int form(Cell* value, Cell* buffer, Cell* part_arg, int limit) {
    if (limit <= 0) return limit;
    uint32_t start = units_in(buffer);
    int left = get_for<ACT_FORM>(value)(value, buffer, part_arg, limit);
    if (limit != kNoLimit) cut(buffer, start, limit);
    return left;
}

int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int limit, int indent) {
    if (limit <= 0) return limit;
    uint32_t start = units_in(buffer);
    int left = get_for<ACT_MOLD>(value)(value, buffer, only, all, flat, part_arg, limit, indent);
    if (limit != kNoLimit) cut(buffer, start, limit);
    return left;
}

int compare_values(Cell* value1, Cell* value2, int op) {
    return get_for<ACT_COMPARE>(value1)(value1, value2, op);
}

bool compare(Cell* value1, Cell* value2, int op) {
    // Checked first, or an unknown code would reach a default below and pass for an equality test.
    if (op < COMP_EQUAL || op > COMP_FIND) sys::runtime_error(sys::RT_NO_SWITCH, KOV_HERE);
    int r = compare_values(value1, value2, op);
    switch (op) {
        case COMP_NOT_EQUAL: return r != 0;
        case COMP_LESSER:
        case COMP_LESSER_EQUAL:
        case COMP_GREATER:
        case COMP_GREATER_EQUAL:
        case COMP_SORT:
        case COMP_CASE_SORT:
            // Left to the second switch, the -2 of values without an order would read as lesser.
            if (r == kNotComparable) error::fire(err::script::invalid_compare, value1, value2);
            break;
        default: return r == 0;
    }
    switch (op) {
        case COMP_LESSER: return r < 0;
        case COMP_LESSER_EQUAL: return r <= 0;
        case COMP_GREATER: return r > 0;
        case COMP_GREATER_EQUAL: return r >= 0;
        default: return r == 0;  // sort codes ask equality of the order
    }
}

}  // namespace kov::actions

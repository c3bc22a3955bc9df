/*
 * Supplies the value that stands for nothing, as a shared constant, in the result slot, on the
 * stack or at a block's tail. With no payload to tell two of them apart, they compare as equal
 * under the listed operators, and forming one adds no text.
 */
#include "datatypes/unset.h"

#include "datatypes/datatype.h"
#include "datatypes/string.h"
#include "runtime/stack.h"
#include "runtime/memory.h"

namespace kov::unset {

namespace {

// Filled by `init`, which must run before `value` is used.
Cell g_value;

Cell* make(Cell*, Cell*, int) { return push(); }

int form(Cell*, Cell*, Cell*, int part) { return part; }

int mold(Cell*, Cell* buffer, bool, bool all, bool, Cell*, int part, int) {
    string::append_c_text(buffer, all ? "#(unset)" : "unset");
    return part - (all ? 8 : 5);
}

int compare(Cell*, Cell* value2, int op) {
    if (cell::type(value2) != TYPE_UNSET) return kNotComparable;
    switch (op) {
        case COMP_EQUAL: case COMP_NOT_EQUAL: case COMP_STRICT_EQUAL: case COMP_SAME: case COMP_FIND:
        case COMP_SORT: case COMP_CASE_SORT:
            return 0;
        default: return kNotComparable;
    }
}

}  // namespace

const Cell* value() { return &g_value; }

Cell* set_result() {
    Cell* slot = stack::result_slot();
    // Just the header changes, so the payload words keep whatever the slot held before and must
    // not be read.
    slot->header = TYPE_UNSET;
    return slot;
}
Cell* push() { return cell::make(stack::push_slot(), TYPE_UNSET); }
Cell* make_in(const Cell* block_value) { return cell::make(block::alloc_tail(block_value), TYPE_UNSET); }

void init() {
    cell::make(&g_value, TYPE_UNSET);
    datatype::register_type(TYPE_UNSET, 0, "unset!",
                            ActionRow::empty()
                                .set<ACT_MAKE>(make)
                                .set<ACT_TO>(make)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_COMPARE>(compare));
}

}  // namespace kov::unset

/*
 * Gives none! its cells and its row of actions. A none! value is told by its header alone, so
 * making, printing and comparing never read a payload. init stamps the shared cell that value()
 * hands out and then registers the row, so it has to run before either is used. The series actions
 * answer through the result slot, while make and to answer in a newly pushed one.
 */
#include "datatypes/none.h"

#include "datatypes/datatype.h"
#include "datatypes/string.h"
#include "runtime/stack.h"
#include "runtime/memory.h"

namespace kov::none {

namespace {

Cell g_value;

Cell* make(Cell*, Cell*, int) { return push(); }

int form(Cell*, Cell* buffer, Cell*, int part) {
    string::append_c_text(buffer, "none");
    // The text goes in whole whatever part is, so the remainder can fall below zero: part 3 leaves
    // -1.
    return part - 4;
}

int mold(Cell*, Cell* buffer, bool, bool all, bool, Cell*, int part, int) {
    string::append_c_text(buffer, all ? "#(none)" : "none");
    return part - (all ? 7 : 4);
}

int compare(Cell*, Cell* value2, int op) {
    if (cell::type(value2) != TYPE_NONE) return kNotComparable;
    switch (op) {
        case COMP_EQUAL: case COMP_NOT_EQUAL: case COMP_STRICT_EQUAL: case COMP_SAME: case COMP_FIND:
        case COMP_SORT: case COMP_CASE_SORT:
            // The code says how the two values relate, not whether the test holds, so
            // COMP_NOT_EQUAL gets 0 as well.
            return 0;
        default: return kNotComparable;
    }
}

// The series actions on none answer none, whatever their other arguments:
// a search in nothing finds nothing.
void clear(Cell*) { set_result(); }
Cell* find(Cell*, Cell*, Cell*, bool, bool, bool, bool, Cell*, Cell*, bool, bool, bool, bool) { return set_result(); }
void remove(Cell*, Cell*, Cell*) { set_result(); }
Cell* select(Cell*, Cell*, Cell*, bool, bool, bool, bool, Cell*, Cell*, bool, bool) { return set_result(); }
Cell* take(Cell*, Cell*, bool, bool) { return set_result(); }
// No series has a negative length, so -1 keeps none! apart from an empty series.
int length(Cell*) { return -1; }

}  // namespace

const Cell* value() { return &g_value; }

Cell* set_result() {
    Cell* slot = stack::result_slot();
    // Writing the whole header also drops any flags the slot's former value had.
    slot->header = TYPE_NONE;
    return slot;
}
Cell* push() { return cell::make(stack::push_slot(), TYPE_NONE); }
Cell* make_in(const Cell* block_value) { return cell::make(block::alloc_tail(block_value), TYPE_NONE); }

void init() {
    cell::make(&g_value, TYPE_NONE);
    datatype::register_type(TYPE_NONE, 0, "none!",
                            ActionRow::empty()
                                .set<ACT_MAKE>(make)
                                .set<ACT_TO>(make)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_COMPARE>(compare)
                                .set<ACT_CLEAR>(clear)
                                .set<ACT_FIND>(find)
                                .set<ACT_LENGTH_Q>(length)
                                .set<ACT_REMOVE>(remove)
                                .set<ACT_SELECT>(select)
                                .set<ACT_TAKE>(take));
}

}  // namespace kov::none

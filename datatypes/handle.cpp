// handle!: construction for the backend, the printed forms and compare.
#include "datatypes/handle.h"

#include <string>

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/string.h"
#include "datatypes/types.h"
#include "runtime/stack.h"

namespace kov::handle {

namespace {

// Printed names by class; the first is never printed.
constexpr const char* kClassNames[] = {"null", "fd", "monitor", "window", "font", "rich-text"};
// Bounds the name look-up in mold: with six names, classes 1 to 5 have one to print.
constexpr uint32_t kClassCount = sizeof kClassNames / sizeof kClassNames[0];

// Takes nine characters off part, one for the `h` and eight for the digits.
int form(Cell* value, Cell* out, Cell*, int part) {
    string::Hex hex = string::int_to_hex(int32_t(value->data2), false);
    string::append_c_text(out, hex.c_str());
    string::append_c_text(out, "h");
    return part - 9;
}

// Without `all` the output is just the type name, so neither value nor class shows.
int mold(Cell* value, Cell* out, bool, bool all, bool, Cell* part_arg, int part, int) {
    if (!all) {
        string::append_c_text(out, "handle!");
        return part - 7;
    }
    // With part 100 and class 3, the opening leaves 90, form 81, " window" 74 and the bracket 73.
    string::append_c_text(out, "#[handle! ");
    part = form(value, out, part_arg, part - 10);
    uint32_t klass = value->data1;
    // Class 0 and numbers past the table print no name; the upper bound also keeps the index
    // inside kClassNames.
    if (klass >= 1 && klass < kClassCount) {
        std::string name = std::string(" ") + kClassNames[klass];
        string::append_c_text(out, name.c_str());
        part -= int(name.size());
    }
    string::append_c_text(out, "]");
    return part - 1;
}

// Another type is simply unequal (never "not comparable"); handles order by
// their values as signed numbers, whatever their classes.
int compare(Cell* value1, Cell* value2, int) {
    if (cell::type(value2) != TYPE_HANDLE) return 1;
    // The signed view puts 0xFFFFFFFF before 0, since it reads as -1.
    int32_t a = int32_t(value1->data2), b = int32_t(value2->data2);
    return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

// The last word is -1: a handle made here owns no external resource for the collector to keep
// alive.
Cell* make_at(Cell* c, uint32_t value, uint32_t klass) { return cell::make(c, TYPE_HANDLE, klass, value, 0xFFFFFFFF); }

Cell* box(uint32_t value, uint32_t klass) { return make_at(stack::result_slot(), value, klass); }

// The new cell is allocated at the block's tail first and then filled in place.
Cell* make_in(const Cell* block_value, uint32_t value, uint32_t klass) {
    return make_at(block::alloc_tail(block_value), value, klass);
}

Cell* push_null() { return make_at(stack::push_slot(), 0, CLASS_NULL); }

void init() {
    datatype::register_type(TYPE_HANDLE, TYPE_INTEGER, "handle!",
                            ActionRow::empty()
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_COMPARE>(compare));
}

}  // namespace kov::handle

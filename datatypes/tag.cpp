// tag!: markup tags, printed between "<" and ">" (the brackets are not
// stored); every other behaviour is string!'s.
#include "datatypes/tag.h"

#include "datatypes/datatype.h"
#include "datatypes/string-actions.h"
#include "datatypes/string.h"
#include "datatypes/types.h"
#include "runtime/stack.h"

namespace kov::tag {

namespace {

// Form and mold both end here. One unit of the budget pays for "<" before string::form runs and
// one for ">" after it, so the answer is what string::form leaves, less one.
int write(Cell* value, Cell* out, int part) {
    string::append_code_point(string::buffer(out), '<');
    part = string::form(value, out, nullptr, part - 1);
    string::append_code_point(string::buffer(out), '>');
    return part - 1;
}

int form(Cell* value, Cell* out, Cell*, int part) { return write(value, out, part); }

int mold(Cell* value, Cell* out, bool, bool, bool, Cell*, int part, int) { return write(value, out, part); }

}  // namespace

Cell* push(const Cell* tag) { return stack::push(tag); }

// The row starts from string!'s actions, so the three actions marked unsupported have to be
// switched off by name. Both printing actions are replaced, which keeps the brackets in formed as
// well as molded text.
void init() {
    datatype::register_type(TYPE_TAG, TYPE_STRING, "tag!",
                            ActionRow::inheriting()
                                .unsupported(ACT_RANDOM).unsupported(ACT_SORT).unsupported(ACT_TRIM)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold));
}

}  // namespace kov::tag

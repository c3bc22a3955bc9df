/*
 * Builds triple! cells and prints them as "make triple! [a b c]", with form and mold giving the
 * same text.
 */
#include "datatypes/triple.h"

#include "datatypes/datatype.h"
#include "datatypes/integer.h"
#include "datatypes/string.h"

namespace kov::triple {

// The casts keep the bits, so a negative number survives storage: -1 is held as 4294967295, and
// the cast back to int32_t in form prints -1 again.
Cell* make_at(Cell* c, int32_t a, int32_t b, int32_t c3) {
    return cell::make(c, TYPE_TRIPLE, uint32_t(a), uint32_t(b), uint32_t(c3));
}

namespace {

// Writes the whole text whatever the budget: the dispatchers cut it.
int form(Cell* value, Cell* buffer, Cell*, int part) {
    ShortText text;
    text.append("make triple! [");
    text.append(integer::format(int32_t(value->data1)).view());
    text.push(' ');
    text.append(integer::format(int32_t(value->data2)).view());
    text.push(' ');
    text.append(integer::format(int32_t(value->data3)).view());
    text.push(']');
    string::append_c_bytes(buffer, text.chars, size_t(text.length));
    return part - text.length;
}

int mold(Cell* value, Cell* buffer, bool, bool, bool, Cell* part_arg, int part, int) {
    return form(value, buffer, part_arg, part);
}

}  // namespace

void init() {
    // With an empty row and just these two actions set, printing is all the type offers.
    datatype::register_type(TYPE_TRIPLE, 0, "triple!", ActionRow::empty().set<ACT_FORM>(form).set<ACT_MOLD>(mold));
}

}  // namespace kov::triple

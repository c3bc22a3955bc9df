// ref!: references, molded as "@" and the name, formed as the name alone.
// Inserting works; appending does not.
#include "datatypes/datatype.h"
#include "datatypes/string-actions.h"
#include "datatypes/string.h"
#include "datatypes/tag.h"
#include "datatypes/types.h"
#include "runtime/stack.h"

namespace kov::ref {

namespace {

int mold(Cell* value, Cell* out, bool, bool, bool, Cell*, int part, int) {
    string::append_code_point(string::buffer(out), '@');
    return string::form(value, out, nullptr, part - 1);
}

}  // namespace

Cell* push(const Cell* ref) { return stack::push(ref); }

void init() {
    datatype::register_type(TYPE_REF, TYPE_STRING, "ref!",
                            ActionRow::inheriting()
                                .unsupported(ACT_RANDOM).unsupported(ACT_SORT).unsupported(ACT_TRIM)
                                .unsupported(ACT_APPEND).unsupported(ACT_EVAL_PATH)
                                .set<ACT_MOLD>(mold));
}

}  // namespace kov::ref

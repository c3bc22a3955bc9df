// email!: mail addresses, molded without quotes, with the path fields
// `user` (the text before the first "@") and `host` (the text after it).
#include "datatypes/datatype.h"
#include "datatypes/none.h"
#include "datatypes/field-word.h"
#include "datatypes/string-actions.h"
#include "datatypes/string.h"
#include "datatypes/types.h"
#include "runtime/stack.h"
#include "runtime/error.h"

namespace kov::email {

namespace {

int mold(Cell* value, Cell* out, bool, bool, bool, Cell*, int part, int) {
    return string::form(value, out, nullptr, part);
}

// The field's stretch of the email's text, from its head: the start and the
// length in code points.
struct Stretch {
    uint32_t start, length;
};

Stretch field_stretch(Cell* email, bool host) {
    int at = string::find_code_point(email, '@');
    uint32_t n = string::count_to_tail(email);
    uint32_t split = at < 0 ? n : uint32_t(at);
    if (!host) return {0, split};
    uint32_t start = split < n ? split + 1 : n;
    return {start, n - start};
}

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* holder, Cell* word, int index,
                bool case_, bool get, bool last, bool notify) {
    if (cell::type(element) == TYPE_INTEGER)
        return string::eval_path(parent, element, value, path, holder, word, index, case_, get, last, notify);
    static const char* const kFields[] = {"user", "host", nullptr};
    int field = field_word::index_of(element, kFields);
    if (!field) error::fire(err::script::invalid_path, path ? path : none::value(), element);
    Stretch s = field_stretch(parent, field == 2);
    Cell* copy = stack::push(parent);
    copy->data1 += s.start;
    if (!value) {  // a read: only a set-path brings a value
        Cell part;
        cell::make(&part, TYPE_INTEGER, 0, s.length);
        Cell result;
        actions::get<ACT_COPY>(TYPE_STRING)(copy, &result, &part, false, nullptr);
        cell::set_type(&result, TYPE_STRING);
        *copy = result;
        return copy;
    }
    string::change(copy, value, int(s.length), false, 1);
    stack::pop(1);
    return value;
}

}  // namespace

void init() {
    datatype::register_type(TYPE_EMAIL, TYPE_STRING, "email!",
                            ActionRow::inheriting()
                                .unsupported(ACT_RANDOM).unsupported(ACT_SORT).unsupported(ACT_TRIM)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_EVAL_PATH>(eval_path));
}

}  // namespace kov::email

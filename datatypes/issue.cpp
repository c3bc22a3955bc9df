/*
 * Builds, converts, prints and compares issues on top of the word code. Text is turned into a
 * symbol, and make_of_symbol wraps that symbol in an unresolved cell; words of other kinds keep
 * their cell content and only change type. Conversion to integer! is not an action of this type
 * but a converter that init places in the number hooks, where the integer code looks it up by
 * type.
 */
#include "datatypes/issue.h"

#include <string_view>

#include "boot/startup.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/number.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/types.h"
#include "datatypes/url.h"
#include "datatypes/word.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/root.h"

namespace kov::issue {

namespace {

Cell* make_of_symbol(Cell* c, uint32_t symbol) {
    return cell::make(c, TYPE_ISSUE, context::global(), symbol, word::kUnresolved);
}

// `to integer!` of an issue: its name read as up to eight hexadecimal
// digits, the last 32 bits kept as they are (#FFFFFFFF is -1).
int32_t to_integer(Cell* spec) {
    std::string_view name = symbol::utf8_name(spec->data2);
    if (name.size() > 8) error::fire(err::script::invalid_data, spec);
    uint32_t n = 0;
    for (char c : name) {
        int digit = url::hex_digit(uint8_t(c));
        if (digit < 0) error::fire(err::script::invalid_data, spec);
        // At most eight digits reach this loop, filling exactly 32 bits, so no digit is shifted
        // out. For FF it computes 15 * 16 + 15 = 255.
        n = n * 16 + uint32_t(digit);
    }
    return int32_t(n);
}

}  // namespace

Cell* make_at(Cell* c, const char* text) { return make_of_symbol(c, symbol::from_c_text(text)); }

Cell* make_in(const char* text, const Cell* block) {
    Cell i;
    make_at(&i, text);
    return cell::copy(&i, block::alloc_tail(block));
}

Cell* load(const char* text) {
    Cell i;
    make_at(&i, text);
    return startup::flag() ? root::append(&i) : stack::push(&i);
}

Cell* push(const Cell* c) { return word::push(c, TYPE_ISSUE); }

// Serves both make and to. The result is assembled in a local cell and copied to proto only at the
// end, after the spec has been read.
Cell* make(Cell* proto, Cell* spec, int type) {
    Cell s = *spec;
    Cell result;
    switch (cell::type(&s)) {
        case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD: case TYPE_REFINEMENT:
        case TYPE_ISSUE:
            result = s;
            break;
        case TYPE_STRING:
            // The text from the head, whole: the name is never cut at a NUL.
            make_of_symbol(&result, symbol::from_string(&s));
            break;
        case TYPE_CHAR: {
            // A char goes through a temporary one-character string, so it is interned the same way
            // as text.
            Cell text;
            string::make_latin1_at(&text, 1);
            string::append_code_point(string::buffer(&text), s.data2);
            make_of_symbol(&result, symbol::from_string(&text));
            break;
        }
        default:
            result = *word::make(proto, &s, type);
    }
    // Replacing the whole header drops the source's type and flags together, while the symbol and
    // binding words stay.
    result.header = uint32_t(type);
    return cell::copy(&result, proto);
}

int mold(Cell* value, Cell* buffer, bool, bool, bool, Cell*, int part, int) {
    string::append_c_text(buffer, "#");
    // The budget is reduced by 1 for the "#" already written.
    return word::append_name(value, buffer, part - 1);
}

int compare(Cell* value1, Cell* value2, int op) {
    if (cell::type(value2) != TYPE_ISSUE) return kNotComparable;
    return word::compare(value1, value2, op);
}

void init() {
    // Only form is marked as inherited from word!; make, mold and compare are the issue's own.
    datatype::register_type(TYPE_ISSUE, TYPE_WORD, "issue!",
                            ActionRow::empty()
                                .set<ACT_MAKE>(make)
                                .set<ACT_TO>(make)
                                .inherit(ACT_FORM)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_COMPARE>(compare));
    number::hooks().to_integer[TYPE_ISSUE] = to_integer;
}

}  // namespace kov::issue

#include "evaluator/system-fields.h"

#include <string>
#include <string_view>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/date.h"
#include "datatypes/error.h"
#include "datatypes/file.h"
#include "datatypes/integer.h"
#include "datatypes/money.h"
#include "datatypes/object.h"
#include "datatypes/symbol.h"
#include "runtime/stack.h"
#include "runtime/platform.h"
#include "runtime/words.h"

namespace kov::system_fields {

const Cell* find(std::initializer_list<const char*> names) {
    const Cell* v = context::global_value_any_case(words::sym.system);
    for (const char* name : names) {
        if (!object::object_type(cell::type(v))) return nullptr;
        int32_t i = context::find_symbol(v->data1, symbol::from_c_text(name), true);
        if (i < 0) return nullptr;
        v = context::value_at(v->data1, uint32_t(i));
    }
    return v;
}

const Cell* find_object(std::initializer_list<const char*> names) {
    const Cell* v = find(names);
    return v && object::object_type(cell::type(v)) ? v : nullptr;
}

namespace {

void set_field(std::initializer_list<const char*> where, const char* name, const Cell* value) {
    const Cell* obj = find_object(where);
    if (!obj) return;
    int32_t i = context::find_symbol(obj->data1, symbol::from_c_text(name), true);
    if (i >= 0) *context::value_at(obj->data1, uint32_t(i)) = *value;
}

}  // namespace

void complete() {
    if (!find_object({})) return;
    Cell words_object;
    cell::make(&words_object, TYPE_OBJECT, context::global(), uint32_t(-1), 0);
    *context::self_cell(context::global()) = words_object;
    set_field({}, "words", &words_object);
    set_field({"catalog"}, "errors", error::catalog());
    set_field({"standard"}, "error", error::prototype());
    std::string dir = platform::get_current_dir();
    if (dir.empty() || dir.back() != '/') dir += '/';
    Cell* top = stack::g_args.top;
    Cell path = *file::push_c_text(dir.data(), uint32_t(dir.size()));
    stack::g_args.top = top;
    set_field({"options"}, "path", &path);
}

namespace {

const Cell* month_names() { return find({"locale", "months"}); }

int money_digits() {
    const Cell* d = find({"options", "money-digits"});
    return d && cell::type(d) == TYPE_INTEGER ? integer::get(d) : -1;
}

// Codes appended to the locale's list since the last look are entered in
// the money table in their list order, so a currency's index stays its
// position in the list. An entry that is no three-letter word ends the
// walk: later entries would otherwise take the wrong positions.
void sync_currencies() {
    const Cell* found = find({"locale", "currencies", "list"});
    if (!found || cell::type(found) != TYPE_BLOCK) return;
    Cell list = *found;
    int32_t n = int32_t(memory::buffer_of(list.data2)->used() / sizeof(Cell));
    for (int32_t i = money::currency_count(); i < n; i++) {
        const Cell* entry = block::cell_at(&list, uint32_t(i));
        if (cell::type(entry) != TYPE_WORD) return;
        std::string code(symbol::utf8_name(entry->data2));
        if (money::add_currency(code.c_str()) != i + 1) return;
    }
}

}  // namespace

void init() {
    date::set_month_names(month_names);
    money::hooks().digits_option = money_digits;
    money::hooks().sync_currencies = sync_currencies;
}

}  // namespace kov::system_fields

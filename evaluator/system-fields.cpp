#include "evaluator/system-fields.h"

#include <cstring>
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
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/issue.h"
#include "datatypes/logic.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "evaluator/build-info.h"
#include "runtime/stack.h"
#include "runtime/platform.h"
#include "runtime/words.h"

namespace kov::system_fields {

const Cell* find(std::initializer_list<const char*> names) {
    // The system object of the boot, whatever a script sets the word to.
    const Cell* v = context::library_value(words::sym.system);
    if (!v) return nullptr;
    for (const char* name : names) {
        if (!object::object_type(cell::type(v))) return nullptr;
        int32_t i = context::find_symbol(object::context_of(v), symbol::from_c_text(name), true);
        if (i < 0) return nullptr;
        v = context::value_at(object::context_of(v), uint32_t(i));
    }
    return v;
}

const Cell* find_object(std::initializer_list<const char*> names) {
    const Cell* v = find(names);
    return v && object::object_type(cell::type(v)) ? v : nullptr;
}

void set(std::initializer_list<const char*> where, const char* name, const Cell* value) {
    const Cell* obj = find_object(where);
    if (!obj) return;
    int32_t i = context::find_symbol(object::context_of(obj), symbol::from_c_text(name), true);
    if (i >= 0) *context::value_at(object::context_of(obj), uint32_t(i)) = *value;
}

namespace {

// An instant (seconds since 1970, UTC) as a date! in the local zone, the
// zone `now` gives: the same instant `to-local-date` would show.
Cell local_date(int64_t seconds) {
    int64_t day = seconds / 86400, in_day = seconds % 86400;
    if (in_day < 0) day -= 1, in_day += 86400;
    double t = double(in_day);
    uint32_t zone = platform::pack_zone(platform::zone_offset());
    int64_t days = date::shift_by_zone(date::date_to_days(1970, 1, 1) + day, &t, zone);
    Cell d;
    uint32_t p;
    if (!date::to_packed(days, zone, true, &p)) return *cell::make(&d, TYPE_NONE);
    cell::make(&d, TYPE_DATE, p);
    cell::put_double(&d, t);
    return d;
}

// `build/date` and `build/git` from the record written at configure time.
// Without git the `git` field becomes none.
void complete_build() {
    const build_info::Record& r = build_info::record;
    Cell date = local_date(r.configured);
    set({"build"}, "date", &date);
#ifdef KOV_SANITIZE
    Cell debug;
    set({"build", "config"}, "debug?", logic::make_at(&debug, true));  // the checking build
#endif
    if (!r.git) {
        Cell none;
        set({"build"}, "git", cell::make(&none, TYPE_NONE));
        return;
    }
    Cell* top = stack::g_args.top;
    Cell value;
    value = *string::push_c_text(r.branch, uint32_t(strlen(r.branch)), 0);
    set({"build", "git"}, "branch", &value);
    if (*r.tag) issue::make_at(&value, r.tag);
    else cell::make(&value, TYPE_NONE);
    set({"build", "git"}, "tag", &value);
    integer::make_at(&value, int32_t(r.ahead));
    set({"build", "git"}, "ahead", &value);
    value = local_date(r.commit_time);
    set({"build", "git"}, "date", &value);
    issue::make_at(&value, r.commit);
    set({"build", "git"}, "commit", &value);
    value = *string::push_c_text(r.message, uint32_t(strlen(r.message)), 0);
    set({"build", "git"}, "message", &value);
    stack::g_args.top = top;
}

}  // namespace

void complete() {
    if (!find_object({})) return;
    Cell words_object;
    cell::make(&words_object, TYPE_OBJECT, context::global(), uint32_t(-1), 0);
    *context::self_cell(context::global()) = words_object;
    set({}, "words", &words_object);
    set({"catalog"}, "errors", error::catalog());
    set({"standard"}, "error", error::prototype());
    complete_build();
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
    int32_t n = int32_t(series::buffer(&list)->used() / sizeof(Cell));
    for (int32_t i = money::currency_count(); i < n; i++) {
        const Cell* entry = block::cell_at(&list, uint32_t(i));
        if (cell::type(entry) != TYPE_WORD) return;
        std::string code(symbol::utf8_name(word::symbol_of(entry)));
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

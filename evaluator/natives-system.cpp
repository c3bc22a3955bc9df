// The natives that reach outside the evaluator: time (wait, now), the
// process environment, memory (recycle, stats), file size, processes
// (call, browse, through the door of evaluator/os-services.h), the entry
// of a service that comes with a later module, which checks everything it
// is given and then raises internal `not-done`, the memory report of
// stats/show (printed by the library's `show-memory-stats`), and
// compress and decompress, which call the compression methods installed
// at start-up.
//
// Text crosses to the OS as owned UTF-8; a name or value holding U+0000
// never reaches it, since the OS would read only up to that character.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/date.h"
#include "datatypes/error.h"
#include "datatypes/file.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/map.h"
#include "datatypes/none.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/time.h"
#include "datatypes/unset.h"
#include "datatypes/url.h"
#include "datatypes/word.h"
#include "evaluator/function-call.h"
#include "evaluator/native-types.h"
#include "evaluator/natives.h"
#include "evaluator/os-services.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/platform.h"
#include "runtime/unicode.h"

extern char** environ;

namespace kov::natives {

namespace {

using stack::arg;

bool used(const int32_t* refinements, int k) { return refinements[k] >= 0; }

bool in(uint32_t type, std::initializer_list<uint32_t> types) {
    for (uint32_t t : types)
        if (type == t) return true;
    return false;
}

// With check set, argument n (counted as the spec counts its words and
// refinements) must have one of the types.
void expect(bool check, const Cell* value, int n, std::initializer_list<uint32_t> types) {
    if (!check || in(cell::type(value), types)) return;
    native_types::refuse(value, n);
}

const std::initializer_list<uint32_t> kAnyStringOrWord = {TYPE_STRING, TYPE_FILE,     TYPE_URL,      TYPE_TAG,
                                                          TYPE_EMAIL,  TYPE_REF,      TYPE_WORD,     TYPE_SET_WORD,
                                                          TYPE_LIT_WORD, TYPE_GET_WORD};

Status result(const Cell* value) {
    stack::set_result(value);
    stack::keep();
    return STATUS_OK;
}

Status none_result() {
    none::set_result();
    stack::keep();
    return STATUS_OK;
}

Status unset_result() {
    unset::set_result();
    stack::keep();
    return STATUS_OK;
}

// A byte count as the language shows it: integer!, or float! beyond 32 bits.
Status amount_result(double n) {
    if (n <= 2147483647.0) integer::set_result(int32_t(n));
    else float_::set_result(n);
    stack::keep();
    return STATUS_OK;
}

// A variable's name as UTF-8: a string's text, a word's spelling. False
// when it holds U+0000.
bool env_name(const Cell* var, std::string* out) {
    if (word::any_word_type(cell::type(var))) {
        std::string_view name = symbol::utf8_name(word::symbol_of(var));
        out->assign(name.data(), name.size());
    } else {
        *out = unicode::utf8_string(var);
    }
    return out->find('\0') == std::string::npos;
}

// Raises `not-done` for the work of a service that is not there yet.
[[noreturn]] void service_pending() { error::fire(err::internal::not_done); }

[[noreturn]] int pending_method_of(uint32_t) { error::fire(err::internal::not_done); }
[[noreturn]] void pending_compress(const uint8_t*, uint64_t, int, int, Cell*) { error::fire(err::internal::not_done); }
[[noreturn]] void pending_decompress(const uint8_t*, uint64_t, int, int64_t, Cell*) {
    error::fire(err::internal::not_done);
}
int pending_max_level(int method) { return method == 3 ? 19 : 9; }

CompressionService g_compression = {pending_method_of, pending_compress, pending_decompress, pending_max_level};

[[noreturn]] int32_t call_pending(const Cell*, bool, bool, bool, bool, Cell*, Cell*, Cell*) { service_pending(); }
[[noreturn]] void browse_pending(const Cell*) { service_pending(); }

}  // namespace

}  // namespace kov::natives

namespace kov::os_services {

Services& services() {
    static Services s = {natives::call_pending, natives::browse_pending, nullptr};
    return s;
}

}  // namespace kov::os_services

namespace kov::natives {

// ---- Time ----------------------------------------------------------------------

Status wait(bool check, const int32_t*) {
    Cell* value = arg(0);
    expect(check, value, 0, {TYPE_INTEGER, TYPE_FLOAT, TYPE_PERCENT, TYPE_TIME, TYPE_BLOCK, TYPE_NONE});
    double seconds;
    switch (cell::type(value)) {
        case TYPE_INTEGER: seconds = double(integer::get(value)); break;
        case TYPE_FLOAT: seconds = float_::get(value); break;
        case TYPE_TIME: seconds = time::get(value); break;
        default: error::fire(err::script::invalid_arg, value);
    }
    none::set_result();
    stack::keep();
    if (auto gui_wait = os_services::services().wait) gui_wait(seconds);
    else platform::wait(seconds);
    return STATUS_OK;
}

Status now(bool, const int32_t* refinements) {
    enum { YEAR, MONTH, DAY, TIME, ZONE, DATE, WEEKDAY, YEARDAY, PRECISE, UTC };
    auto on = [refinements](int k) { return used(refinements, k); };
    int picked = 0;
    for (int k = YEAR; k <= PRECISE; k++) picked += on(k);
    if (picked >= 2 && !(on(TIME) && on(PRECISE))) error::fire(err::script::bad_refines);
    bool utc = on(UTC);

    if (on(DATE)) {
        uint32_t p = platform::get_date(utc) & ~(date::kTimeFlag | date::kZoneMask);
        return result(date::push(p, 0.0));
    }
    // The UTC day and the time of day from one reading of the clock: read
    // again when midnight passed between the two.
    uint32_t day;
    double t;
    do {
        day = platform::get_date(true);
        t = platform::get_time(on(PRECISE));
    } while (platform::get_date(true) != day);
    uint32_t zone = utc ? 0 : platform::pack_zone(platform::zone_offset());
    int64_t days = date::shift_by_zone(date::date_to_days(day), &t, zone);
    uint32_t p;
    if (!date::to_packed(days, zone, true, &p)) error::fire(err::math::overflow);
    Cell d;
    cell::make(&d, TYPE_DATE, p);
    cell::put_double(&d, t);

    const struct {
        int refinement;
        int field;
    } fields[] = {{YEAR, 2}, {MONTH, 3}, {DAY, 4}, {ZONE, 5}, {TIME, 6}, {WEEKDAY, 10}, {YEARDAY, 11}};
    for (const auto& f : fields)
        if (on(f.refinement)) return result(date::get_field(&d, f.field));
    return result(&d);
}

// ---- Environment -----------------------------------------------------------

Status get_env(bool check, const int32_t*) {
    expect(check, arg(0), 0, kAnyStringOrWord);
    std::string name;
    if (!env_name(arg(0), &name)) return none_result();
    int size = platform::get_env(name.c_str(), nullptr, 0);
    if (size <= 0) return none_result();
    std::string value(size_t(size), '\0');
    int n = platform::get_env(name.c_str(), value.data(), size);
    if (n <= 0) return none_result();
    return result(string::push_c_text(value.data(), uint32_t(n), 0));
}

Status set_env(bool check, const int32_t*) {
    Cell* var = arg(0);
    Cell* value = arg(1);
    expect(check, var, 0, kAnyStringOrWord);
    expect(check, value, 1, {TYPE_STRING, TYPE_NONE});
    // An empty name, a name with "=", or U+0000 in either text would set or
    // remove some other variable than the one named: refused.
    std::string name;
    bool valid = env_name(var, &name) && !name.empty() && name.find('=') == std::string::npos;
    std::string text;
    bool set = cell::type(value) == TYPE_STRING;
    if (set) {
        text = unicode::utf8_string(value);
        valid = valid && text.find('\0') == std::string::npos;
    }
    if (!valid || !platform::set_env(name.c_str(), set ? text.c_str() : nullptr))
        error::fire(err::script::invalid_arg, var);
    return result(value);
}

Status list_env(bool, const int32_t*) {
    Cell* pairs = block::make_at(cell::make(stack::push_slot(), TYPE_UNSET), 64);
    for (char** e = environ; e && *e; e++) {
        const char* entry = *e;
        const char* eq = std::strchr(entry, '=');
        size_t name_length = eq ? size_t(eq - entry) : std::strlen(entry);
        const char* value = eq ? eq + 1 : "";
        string::load_c_text_in(entry, uint32_t(name_length), pairs, 0);
        string::load_c_text_in(value, uint32_t(std::strlen(value)), pairs, 0);
    }
    Cell* m = stack::push(pairs);
    map::make_at(m, pairs, block::cell_count(pairs));
    return result(m);
}

// ---- Memory ----------------------------------------------------------------

Status recycle(bool, const int32_t* refinements) {
    enum { ON, OFF };
    if (used(refinements, ON) || used(refinements, OFF)) {
        gc::set_enabled(used(refinements, ON));
        return unset_result();
    }
    gc::collect();
    return amount_result(memory::stats(nullptr, 1));
}

// The memory report is the library's `show-memory-stats` (its own value of
// the word, whatever a script sets the word to), called with the block
// `/info` answers; a word without a function raises script `no-value`
// naming it.
void show_memory_stats(const Cell* info) {
    Cell name = word::named("show-memory-stats");
    const Cell* found = context::library_value(word::symbol_of(&name));
    if (!found || cell::type(found) != TYPE_FUNCTION) error::fire(err::script::no_value, &name);
    Cell fn = *found, arg = *info, answer;
    cell::make(&answer, TYPE_UNSET);
    gc::Roots roots;
    for (Cell* c : {&name, &fn, &arg, &answer}) roots.add(c);
    function_call::call(&fn, &arg, 1, &answer);
}

Status stats(bool, const int32_t* refinements) {
    enum { SHOW, INFO };
    if (used(refinements, SHOW) || used(refinements, INFO)) {
        Cell* info = block::make_at(cell::make(stack::push_slot(), TYPE_UNSET), 5);
        memory::stats(info, 2);
        if (!used(refinements, SHOW)) return result(info);
        show_memory_stats(info);
        return unset_result();
    }
    return amount_result(memory::stats(nullptr, 1));
}

// ---- Files -----------------------------------------------------------------

Status size_q(bool, const int32_t*) {
    Cell* file = arg(0);
    if (cell::type(file) != TYPE_FILE) error::fire(err::script::invalid_arg, file);
    std::string path;
    if (!file::to_os_path(file, &path)) return none_result();
    // A name in the form of a directory names no file content.
    size_t slash = path.find_last_of("/\\");
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return none_result();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return none_result();
    struct stat st;
    bool known = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) && st.st_size >= 0;
    ::close(fd);
    if (!known) return none_result();
    return amount_result(double(st.st_size));
}

// ---- Processes and services of later modules ----------------------------------------------

Status call(bool check, const int32_t* refinements) {
    enum { WAIT, SHOW, CONSOLE, SHELL, INPUT, OUTPUT, ERROR };
    Cell* cmd = arg(0);
    expect(check, cmd, 0, {TYPE_STRING, TYPE_FILE});
    const int numbers[] = {6, 8, 10};
    for (int k = INPUT; k <= ERROR; k++)
        if (used(refinements, k))
            expect(check, arg(refinements[k]), numbers[k - INPUT], {TYPE_STRING, TYPE_FILE, TYPE_BINARY});
    if (string::count_to_tail(cmd) == 0) {
        integer::set_result(0);
        stack::keep();
        return STATUS_OK;
    }
    auto value = [refinements](int k) { return used(refinements, k) ? arg(refinements[k]) : nullptr; };
    int32_t code = os_services::services().call(cmd, used(refinements, WAIT), used(refinements, SHOW),
                                                used(refinements, CONSOLE), used(refinements, SHELL), value(INPUT),
                                                value(OUTPUT), value(ERROR));
    integer::set_result(code);
    stack::keep();
    return STATUS_OK;
}

Status browse(bool check, const int32_t*) {
    expect(check, arg(0), 0, {TYPE_URL, TYPE_FILE});
    os_services::services().browse(arg(0));
    return unset_result();
}

void set_compression_service(const CompressionService& service) { g_compression = service; }

// Both natives read their input in place: nothing between here and the end
// of the method reaches a safepoint, and the output is another series, so
// the argument's buffer neither moves nor goes away.
Status compress(bool check, const int32_t* refinements) {
    Cell* data = arg(0);
    Cell* method = arg(1);
    std::initializer_list<uint32_t> inputs = {TYPE_STRING, TYPE_FILE, TYPE_URL, TYPE_TAG, TYPE_EMAIL, TYPE_REF, TYPE_BINARY};
    expect(check, data, 0, inputs);
    expect(check, method, 1, {TYPE_WORD});
    int index = g_compression.method_of(word::symbol_of(method));
    int level = -1;
    if (used(refinements, 0)) {
        Cell* lvl = arg(refinements[0]);
        expect(check, lvl, 3, {TYPE_INTEGER});
        level = integer::get(lvl);
        if (level < 1 || level > g_compression.max_level(index)) error::fire(err::script::out_of_range, lvl);
    }
    if (index < 0) error::fire(err::script::invalid_arg, method);
    Cell* out = cell::make(stack::push_slot(), TYPE_NONE);
    if (cell::type(data) == TYPE_BINARY) {
        g_compression.compress(binary::rs_head(data), binary::rs_length(data), index, level, out);
    } else {
        std::string text = unicode::utf8_string(data);
        g_compression.compress(reinterpret_cast<const uint8_t*>(text.data()), text.size(), index, level, out);
    }
    return result(out);
}

Status decompress(bool check, const int32_t* refinements) {
    Cell* data = arg(0);
    Cell* method = arg(1);
    expect(check, data, 0, {TYPE_BINARY});
    expect(check, method, 1, {TYPE_WORD});
    int64_t size = -1;
    if (used(refinements, 0)) {
        Cell* sz = arg(refinements[0]);
        expect(check, sz, 3, {TYPE_INTEGER});
        size = integer::get(sz);
    }
    int index = g_compression.method_of(word::symbol_of(method));
    if (index < 0) error::fire(err::script::invalid_arg, method);
    Cell* out = cell::make(stack::push_slot(), TYPE_NONE);
    g_compression.decompress(binary::rs_head(data), binary::rs_length(data), index, size, out);
    return result(out);
}

}  // namespace kov::natives

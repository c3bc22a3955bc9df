/*
 * Gives file names their path conversions, their molded text and the actions that reach the disk.
 * An I/O action first refuses arguments it cannot serve, then looks for U+0000 in the name, and
 * only then calls through one shared table of services. That table starts out with stubs and is
 * refilled through the reference that `services()` hands out, so the registered actions need no
 * change when the real services arrive. Actions not set at registration come from url!.
 */
#include "datatypes/file.h"

#include <algorithm>

#include "datatypes/datatype.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/string-actions.h"
#include "datatypes/string.h"
#include "datatypes/url.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/fatal.h"
#include "runtime/platform.h"
#include "runtime/unicode.h"

namespace kov::file {

namespace {

// The actions call through the table without a null test, so its slots need functions from the
// outset. These raise and never return, hence no result values.
[[noreturn]] Cell* not_done_read(Cell*, Cell*, Cell*, bool, bool) { error::fire(err::internal::not_done); }
[[noreturn]] int64_t not_done_write(Cell*, Cell*, Cell*, Cell*, bool, bool, bool) {
    error::fire(err::internal::not_done);
}
[[noreturn]] Cell* not_done_query(Cell*) { error::fire(err::internal::not_done); }
[[noreturn]] bool not_done_delete(Cell*) { error::fire(err::internal::not_done); }
[[noreturn]] bool not_done_rename(Cell*, Cell*) { error::fire(err::internal::not_done); }

// Before the file services are installed no file can be loaded.
bool nothing_loaded(const Cell*, uint64_t, std::vector<uint8_t>*) { return false; }

// Filled by position: the order must stay that of the members of `Services`.
Services g_services = {not_done_read,   not_done_write,  not_done_query,
                       not_done_delete, not_done_rename, nothing_loaded};

}  // namespace

Services& services() { return g_services; }

// ---- Path text ------------------------------------------------------------------

void to_local_path(const Cell* file, Cell* target, bool full) {
    uint32_t n = string::count_to_tail(file);
    // The count starts at the cell's own position, and testing it first keeps the read inside the
    // text. An empty name counts as relative, so with `full` it yields the bare directory.
    bool absolute = n > 0 && string::code_point_at(file, file->data1) == '/';
    if (!absolute && full) {
        Cell* dir = current_dir();
        string::concatenate(target, dir, -1, 0, true, string::Mode::append);
        // Drops the string that `current_dir` pushed; its text has been appended by now, and the
        // caller's stack is level again.
        stack::pop(1);
    }
    string::concatenate(target, file, -1, 0, true, string::Mode::append);
}

bool to_os_path(const Cell* file, std::string* out) {
    if (url::holds_nul_q(file)) return false;
    *out = unicode::utf8_string(file);
    return true;
}

Cell* current_dir() {
    std::string dir = platform::get_current_dir();
    // An empty answer becomes "/", and a root folder gets no second slash.
    if (dir.empty() || dir.back() != '/') dir += '/';
    Cell* s = string::push_c_text(dir.data(), uint32_t(dir.size()), 0);
    return s;
}

void from_local_path(Cell* s) {
    uint32_t n = string::count_to_tail(s);
    SeriesBuffer* b = string::buffer(s);
    for (uint32_t i = 0; i < n; i++) {
        if (string::code_point_at(s, s->data1 + i) != '\\') continue;
        // `data1` counts characters, so the byte address is that offset times the unit size. Head
        // and unit are read from `b` on each pass, because `write_code_point` answers the buffer
        // to go on with.
        uint8_t* at = b->head_ptr() + uint64_t(s->data1 + i) * b->unit();
        b = string::write_code_point(b, at, '/');
    }
}

Cell* push_c_text(const char* text, uint32_t length) {
    Cell* s = string::push_c_text(text, length, 0);
    cell::set_type(s, TYPE_FILE);
    return s;
}

Cell* push(const Cell* file) { return stack::push(file); }

namespace {

// ---- mold ------------------------------------------------------------------------

// A colon, an at sign and the parens are safe in a URL but end an unquoted
// file name when it is read back, so a name holding one is quoted.
bool needs_quotes(uint32_t cp) {
    return cp < 0x7F && (!url::safe_q(uint8_t(cp)) || cp == ':' || cp == '@' || cp == '(' || cp == ')');
}

// Inside the quotes a caret, a double quote and the controls take their
// string escapes, so every name loads back as it was.
int mold(Cell* value, Cell* buffer, bool, bool, bool, Cell* part_arg, int part, int) {
    uint32_t n = string::count_to_tail(value);
    if (part_arg) n = part < 0 ? 0 : std::min<uint32_t>(n, uint32_t(part));
    SeriesBuffer* b = string::buffer(value);
    uint32_t unit = b->unit();
    // The reads below step by `unit` bytes, so another size stops here.
    if (unit != 1 && unit != 2 && unit != 4) sys::runtime_error(sys::RT_NO_SWITCH, KOV_HERE);
    const uint8_t* head = string::head_unit(value);
    string::append_c_text(buffer, "%");
    // Tests the whole name, not `n`: a name cut to nothing by `part` molds as a bare percent sign,
    // only an empty one as %"".
    if (string::count_to_tail(value) == 0) {
        string::append_c_text(buffer, "\"\"");
        return part - 1;
    }
    bool quoted = false;
    for (uint32_t i = 0; i < n && !quoted; i++) quoted = needs_quotes(string::read_code_point(head + i * unit, unit));
    if (quoted) string::append_c_text(buffer, "\"");
    for (uint32_t i = 0; i < n; i++) {
        // The address is taken again on each pass, since this loop appends between its reads; the
        // scan above does not.
        uint32_t cp = string::read_code_point(string::head_unit(value) + i * unit, unit);
        if (quoted && (cp < 0x20 || cp == '"' || cp == '^' || cp == 0x7F)) string::append_escaped_char(buffer, cp, false);
        else string::append_code_point(string::buffer(buffer), cp);
    }
    if (quoted) string::append_c_text(buffer, "\"");
    // Counts the percent sign and the characters taken: with part 10 and a name of 4, the answer
    // is 5.
    return part - int(n) - 1;
}

// ---- I/O -------------------------------------------------------------------------

[[noreturn]] void fire_not_done() { error::fire(err::internal::not_done); }

// A name holding U+0000 would reach the system cut short, naming another
// file: it fails as an unreachable name fails.
Cell* read(Cell* source, Cell* part, Cell* seek, bool binary, bool lines, bool, Cell* as) {
    if (as) fire_not_done();
    if (url::holds_nul_q(source)) error::fire(err::access::cannot_open, source);
    return g_services.read(source, part, seek, binary, lines);
}

Cell* write(Cell* destination, Cell* data, bool binary, bool lines, bool, bool append, Cell* part, Cell* seek,
            Cell* allow, Cell* as) {
    if (allow || as) fire_not_done();
    if (url::holds_nul_q(destination)) error::fire(err::access::cannot_open, destination);
    // The service takes `append` before `lines`, the reverse of this action's parameters; both are
    // bools, so a swap would compile unnoticed.
    g_services.write(destination, data, part, seek, binary, append, lines);
    return cell::make(stack::push_slot(), TYPE_UNSET);
}

Cell* query(Cell* file) {
    if (url::holds_nul_q(file)) return none::push();
    return g_services.query(file);
}

Cell* delete_(Cell* file) {
    if (url::holds_nul_q(file)) return logic::push(false);
    return logic::push(g_services.delete_file(file));
}

Cell* rename(Cell* from, Cell* to) {
    // The target may be any string type, not just file!. This comes before the U+0000 test, which
    // reads the value as text.
    if (!string::any_string(cell::type(to))) error::fire(err::script::invalid_arg, to);
    if (url::holds_nul_q(from) || url::holds_nul_q(to)) return logic::push(false);
    return logic::push(g_services.rename(from, to));
}

}  // namespace

void init() {
    // `open` is switched off explicitly, as it would otherwise be inherited like the rest.
    datatype::register_type(TYPE_FILE, TYPE_URL, "file!",
                            ActionRow::inheriting()
                                .set<ACT_MOLD>(mold)
                                .set<ACT_READ>(read)
                                .set<ACT_WRITE>(write)
                                .set<ACT_QUERY>(query)
                                .set<ACT_DELETE>(delete_)
                                .set<ACT_RENAME>(rename)
                                .unsupported(ACT_OPEN));
}

}  // namespace kov::file

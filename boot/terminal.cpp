#include "boot/terminal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "boot/line-editor.h"
#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/pair.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "evaluator/console-halt.h"
#include "evaluator/function-call.h"
#include "evaluator/interpreter.h"
#include "evaluator/native-table.h"
#include "evaluator/routines.h"
#include "datatypes/file.h"
#include "io/file-primitives.h"
#include "io/routine-services.h"
#include "runtime/cell.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/hooks.h"
#include "runtime/interrupt.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "runtime/unicode.h"

namespace kov::terminal {

namespace {

void print_value(const Cell* value, uint32_t flags) {
    std::string text = cell::type(value) == TYPE_UNSET ? std::string() : unicode::utf8_string(value);
    if (flags) text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// Raw output: UTF-8 bytes (unit 1) or code points of 2 or 4 bytes.
void output_text(const void* text, uint32_t length, uint32_t unit) {
    if (unit == 1) {
        std::fwrite(text, 1, length, stdout);
        return;
    }
    std::string out;
    for (uint32_t i = 0; i < length; i++) {
        uint32_t cp = unit == 2 ? static_cast<const uint16_t*>(text)[i] : static_cast<const uint32_t*>(text)[i];
        unicode::append_utf8_char(out, cp);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

void install_hooks() {
    hooks::add(print_value, output_text);
    hooks::add_flush(flush);
}

void flush() { std::fflush(stdout); }


// ---- The terminal stand-in's routines ------------------------------------

namespace {

volatile sig_atomic_t g_resized = 1;  // the size is read at the first ask
int g_columns = 80;
int g_rows = 24;

// The saved terminal state while echo is off: the signal handlers put it
// back before the signal's default action ends the process.
termios g_saved_termios;
volatile sig_atomic_t g_echo_off = 0;

void on_winch(int) {
    g_resized = 1;
    line_editor::note_resize();
}

void restore_echo() {
    if (g_echo_off) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
        g_echo_off = 0;
    }
}

void on_fatal_signal(int sig) {
    restore_echo();
    std::signal(sig, SIG_DFL);
    raise(sig);
}

// Echo off for the life of the object, when stdin is a terminal.
class HiddenInput {
public:
    explicit HiddenInput(bool hide) {
        if (!hide || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved_termios) != 0) return;
        termios quiet = g_saved_termios;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        struct sigaction sa {};
        sa.sa_handler = on_fatal_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &old_int_);
        sigaction(SIGTERM, &sa, &old_term_);
        active_ = true;
        g_echo_off = 1;
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    ~HiddenInput() {
        if (!active_) return;
        restore_echo();
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGTERM, &old_term_, nullptr);
        // The user's Enter was not echoed either.
        std::fputc('\n', stdout);
    }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;

private:
    bool active_ = false;
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
};

struct TracingOff {
    bool saved = interpreter::g_tracing;
    TracingOff() { interpreter::g_tracing = false; }
    ~TracingOff() { interpreter::g_tracing = saved; }
};

// Bytes up to LF (not kept, nor a CR before it). False at end of input
// with nothing read; a last line without LF is still a line.
bool read_line_bytes(std::string* out) {
    for (;;) {
        int c = std::getc(stdin);
        if (c == EOF) {
            if (std::ferror(stdin) && errno == EINTR) {
                std::clearerr(stdin);
                continue;
            }
            if (out->empty()) return false;
            break;
        }
        if (c == '\n') break;
        out->push_back(char(c));
    }
    if (!out->empty() && out->back() == '\r') out->pop_back();
    return true;
}

// ---- The line editor's view of the console ----------------------------------

std::wstring wide_of(const std::string& utf8) {
    std::wstring out;
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    const uint8_t* end = p + utf8.size();
    while (p < end) {
        int32_t cp;
        p = unicode::decode_utf8_char(p, end, &cp);
        // A line holds no U+0000: the editor's strings end there.
        out += wchar_t(cp > 0 ? cp : 0xFFFD);
    }
    return out;
}

std::string utf8_of(const std::wstring& wide) {
    std::string out;
    for (wchar_t c : wide) unicode::append_utf8_char(out, uint32_t(c));
    return out;
}

// A string! of the text, positioned at the index.
Cell string_of(const std::string& text, uint32_t index) {
    Cell s;
    cell::make(&s, TYPE_UNSET);
    s.header = TYPE_STRING;
    s.data2 = unicode::load_utf8_string(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
    s.data1 = index;
    return s;
}

// The text of a string-family value from its buffer's start.
std::string whole_text(const Cell* s) {
    Cell from = *s;
    from.data1 = 0;
    return unicode::utf8_string(&from);
}

// The history block is the routine's third argument, on the argument
// stack for the whole read.
size_t history_size(void*) {
    int32_t n = block::cell_count(stack::arg(2));
    return n > 0 ? size_t(n) : 0;
}

std::wstring history_entry(void*, size_t k) {
    const Cell* blk = stack::arg(2);
    if (k == 0 || k > history_size(nullptr)) return {};
    const Cell* entry = block::cell_at(blk, blk->data1 + uint32_t(k) - 1);
    if (!string::any_string(cell::type(entry))) return {};
    return wide_of(unicode::utf8_string(entry));
}

// Tab: the library's completion (the routine's fourth argument) on the
// whole line at the caret, in console mode. It runs behind a wall: nothing
// it raises or throws may cross the editor's C frames, and a failing
// completion completes nothing.
bool complete(void*, const std::wstring& line, size_t caret, line_editor::Completion* out) {
    const Cell* fn = stack::arg(3);
    if (cell::type(fn) != TYPE_FUNCTION) return false;
    Cell function = *fn;
    Cell args[2];
    args[0] = string_of(utf8_of(line), uint32_t(caret));
    logic::make_at(&args[1], true);
    Cell answer;
    cell::make(&answer, TYPE_NONE);
    gc::Roots roots;
    roots.add(&function);
    roots.add(&args[0]);
    roots.add(&answer);
    try {
        stack::Catching wall(true);
        function_call::call(&function, args, 2, &answer);
    } catch (const Throw&) {
        return false;
    }
    if (cell::type(&answer) != TYPE_BLOCK) return false;
    int32_t n = block::cell_count(&answer);
    if (n <= 0) return false;
    const Cell* first = block::cell_at(&answer, answer.data1);
    if (!string::any_string(cell::type(first))) return false;
    out->line = wide_of(whole_text(first));
    out->caret = first->data1;
    for (int32_t i = 1; i < n; i++) {
        const Cell* choice = block::cell_at(&answer, answer.data1 + uint32_t(i));
        if (string::any_string(cell::type(choice))) out->choices.push_back(wide_of(unicode::utf8_string(choice)));
    }
    return true;
}

// Ctrl-C taken at a safepoint (evaluator/console-halt.h): the terminal
// showed the Ctrl-C where the cursor was, so a line feed comes first.
bool halt_now() {
    if (!console_halt::lands()) return false;
    std::fputc('\n', stdout);
    console_halt::throw_halt();
}

// The answer of an edited read: the question and the line (with Escape's
// character for a cancelled one), none at end of input, false for Ctrl-C.
Status read_edited(const Cell* question) {
    std::string head = unicode::utf8_string(question);
    // The editor draws the prompt's last line; what comes before it is
    // printed as output.
    size_t cut = head.rfind('\n');
    std::string shown = cut == std::string::npos ? std::string() : head.substr(0, cut + 1);
    if (!shown.empty()) {
        std::fwrite(shown.data(), 1, shown.size(), stdout);
    }
    hooks::flush();
    interrupt::set_handler(halt_now);
    line_editor::Client client;
    client.history_size = history_size;
    client.history_entry = history_entry;
    client.complete = complete;
    std::wstring line;
    line_editor::Outcome outcome = line_editor::read(wide_of(head.substr(shown.size())), client, &line);
    switch (outcome) {
        case line_editor::Outcome::END:
            cell::make(stack::arg(0), TYPE_NONE);
            stack::keep();
            return STATUS_OK;
        case line_editor::Outcome::INTERRUPTED:
            // Asked for by a running command (a script's `input`): the
            // Ctrl-C halts the command. At the console's own prompt the
            // typed line is dropped.
            halt_now();
            logic::set_result(false);
            stack::keep();
            return STATUS_OK;
        case line_editor::Outcome::ESCAPED: line += wchar_t(0x1B); break;
        case line_editor::Outcome::LINE: break;
    }
    std::string text = head + unicode::repaired_utf8(reinterpret_cast<const uint8_t*>(utf8_of(line).data()),
                                                     utf8_of(line).size());
    if (text.size() > UINT32_MAX) error::fire(err::internal::no_memory);
    const auto* h = reinterpret_cast<const uint8_t*>(head.data());
    Cell answer = string_of(text, unicode::count_codepoints(h, h + head.size()));
    stack::set_result(&answer);
    return STATUS_OK;
}

Status read_line(bool, const int32_t*) {
    TracingOff tracing;
    Cell question = *stack::arg(0);
    bool hide = logic::get(stack::arg(1));
    if (!hide && line_editor::usable()) return read_edited(&question);
    hooks::call_print(&question, 0);
    hooks::flush();
    std::fflush(stdout);
    std::string line;
    bool got;
    {
        HiddenInput hidden(hide);
        got = read_line_bytes(&line);
    }
    if (!got) {
        cell::make(stack::arg(0), TYPE_NONE);
        stack::keep();
        return STATUS_OK;
    }
    std::string head = unicode::utf8_string(&question);
    // Every rejected sequence becomes U+FFFD, so a bad line never stops
    // the console.
    std::string text = head + unicode::repaired_utf8(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    if (text.size() > UINT32_MAX) error::fire(err::internal::no_memory);
    const auto* h = reinterpret_cast<const uint8_t*>(head.data());
    Cell answer = string_of(text, unicode::count_codepoints(h, h + head.size()));
    stack::set_result(&answer);
    return STATUS_OK;
}

Status report(bool, const int32_t*) {
    std::string text = unicode::utf8_string(stack::arg(0));
    text += '\n';
    hooks::flush();
    flush();
    (void)fileio::write_bytes(STDERR_FILENO, reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()));
    stack::keep();
    return STATUS_OK;
}

Status size(bool, const int32_t*) {
    if (g_resized) {
        g_resized = 0;
        winsize ws {};
        if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
            g_columns = ws.ws_col;
            g_rows = ws.ws_row;
        } else {
            g_columns = 80;
            g_rows = 24;
        }
    }
    Cell* top = stack::g_args.top;
    Cell p = *pair::push(g_columns, g_rows);
    stack::g_args.top = top;
    stack::set_result(&p);
    return STATUS_OK;
}

Status editing_q(bool, const int32_t*) {
    logic::set_result(line_editor::usable());
    stack::keep();
    return STATUS_OK;
}

// ---- The saved history --------------------------------------------------------
// Consoles that end at once take turns: each takes the lock, reads what
// the file holds then, adds its own new entries and writes the file whole.

int g_history_lock = -1;

void release_history_lock() {
    if (g_history_lock >= 0) {
        close(g_history_lock);
        g_history_lock = -1;
    }
}

Status logic_answer(bool flag) {
    logic::set_result(flag);
    stack::keep();
    return STATUS_OK;
}

Status history_lock(bool, const int32_t*) {
    release_history_lock();
    std::string path;
    if (!file::to_os_path(stack::arg(0), &path)) return logic_answer(false);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0 || !routine_services::make_private_folder(path.substr(0, slash))) {
        return logic_answer(false);
    }
    int fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return logic_answer(false);
    int rc;
    while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        close(fd);
        return logic_answer(false);
    }
    g_history_lock = fd;
    return logic_answer(true);
}

Status history_write(bool, const int32_t*) {
    std::string path;
    bool ok = g_history_lock >= 0 && file::to_os_path(stack::arg(0), &path);
    if (ok) {
        std::string text = unicode::utf8_string(stack::arg(1));
        ok = routine_services::write_whole_file(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    release_history_lock();
    return logic_answer(ok);
}

Status history_unlock(bool, const int32_t*) {
    release_history_lock();
    stack::keep();
    return STATUS_OK;
}

// The largest saved file read; a larger one is left as it is.
Status saved_read(bool, const int32_t*) {
    std::string path;
    if (!file::to_os_path(stack::arg(0), &path)) return logic_answer(false);
    int32_t limit = integer::get(stack::arg(1));
    std::string bytes;
    switch (routine_services::read_saved_file(path, limit > 0 ? size_t(limit) : 0, &bytes)) {
        case routine_services::SavedRead::READ:
            stack::set_result(binary::load(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size())));
            return STATUS_OK;
        case routine_services::SavedRead::ABSENT:
            none::set_result();
            stack::keep();
            return STATUS_OK;
        case routine_services::SavedRead::UNREADABLE: break;
    }
    return logic_answer(false);
}

Status nothing(bool, const int32_t*) {
    stack::keep();
    return STATUS_OK;
}

}  // namespace

void install_routines() {
    struct sigaction sa {};
    sa.sa_handler = on_winch;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);
    using namespace routines;
    set(SLOT_CONSOLE_INIT, nothing, {TYPE_STRING}, -1);
    set(SLOT_TERM_READ_LINE, read_line, {TYPE_STRING, TYPE_LOGIC, TYPE_BLOCK, 0}, -1);
    set(SLOT_TERM_REPORT, report, {TYPE_STRING}, -1);
    set(SLOT_TERM_SIZE, size, {}, -1);
    set(SLOT_TERM_EDITING_Q, editing_q, {}, TYPE_LOGIC);
    set(SLOT_TERM_HISTORY_LOCK, history_lock, {TYPE_FILE}, TYPE_LOGIC);
    set(SLOT_TERM_HISTORY_WRITE, history_write, {TYPE_FILE, TYPE_STRING}, TYPE_LOGIC);
    set(SLOT_TERM_SAVED_READ, saved_read, {TYPE_FILE, TYPE_INTEGER}, -1);
    set(SLOT_TERM_HISTORY_UNLOCK, history_unlock, {}, -1);
}

}  // namespace kov::terminal

#include "boot/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "datatypes/logic.h"
#include "datatypes/pair.h"
#include "evaluator/interpreter.h"
#include "evaluator/native-table.h"
#include "evaluator/routines.h"
#include "io/file-primitives.h"
#include "runtime/cell.h"
#include "runtime/error.h"
#include "runtime/hooks.h"
#include "runtime/stack.h"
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

void on_winch(int) { g_resized = 1; }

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

Status read_line(bool, const int32_t*) {
    TracingOff tracing;
    Cell question = *stack::arg(0);
    bool hide = logic::get(stack::arg(1));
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
    Cell answer;
    cell::make(&answer, TYPE_UNSET);
    answer.header = TYPE_STRING;
    answer.data2 = unicode::load_utf8_string(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
    const auto* h = reinterpret_cast<const uint8_t*>(head.data());
    answer.data1 = unicode::count_codepoints(h, h + head.size());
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
    set(SLOT_TERM_READ_LINE, read_line, {TYPE_STRING, TYPE_LOGIC}, -1);
    set(SLOT_TERM_REPORT, report, {TYPE_STRING}, -1);
    set(SLOT_TERM_SIZE, size, {}, -1);
}

}  // namespace kov::terminal

/*
 * Turns a runtime error code and an address into a two-line report, writes it to stderr and ends
 * the process. The report is built by a small writer over a stack buffer, without heap or stdio,
 * so that it also works inside a signal handler. runtime_error drives the path: it formats the
 * text, which looks up the message, then writes and exits.
 */
#include "runtime/fatal.h"

#include <unistd.h>

namespace kov::sys {

namespace {

// Codes 1-34 are the fault codes, in code order.
const char* const kFaultMessages[] = {
    "access violation", "invalid alignment", "breakpoint", "single step",
    "bounds exceeded", "float denormal operan", "float divide by zero",
    "float inexact result", "float invalid operation", "float overflow",
    "float stack check", "float underflow", "integer divide by zero",
    "integer overflow", "privileged instruction", "invalid virtual address",
    "illegal instruction", "non-continuable exception", "stack error or overflow",
    "invalid disposition", "guard page", "invalid handle", "illegal operand",
    "illegal addressing mode", "illegal trap", "coprocessor error",
    "non-existent physical address", "object specific hardware error",
    "hardware memory error consumed AR", "hardware memory error consumed AO",
    "privileged register", "segmentation fault", "FPU error", "Bus error",
};
// The lookup below uses code - 1 as index, so a dropped or added message would shift the later
// ones; code 32 has to reach index 31, "segmentation fault".
static_assert(sizeof kFaultMessages / sizeof *kFaultMessages == 34);

struct Writer {
    char* out;
    int size;
    int len = 0;
    void put(char c) {
        // Keeps one byte back for the final NUL and silently drops what does not fit, so size must
        // be at least 1.
        if (len < size - 1) out[len++] = c;
    }
    void text(const char* s) {
        while (*s) put(*s++);
    }
    void decimal(int v) {
        char digits[12];
        int n = 0;
        // Negating as unsigned also works for the smallest int, whose positive value does not fit
        // in an int.
        unsigned u = v < 0 ? 0u - unsigned(v) : unsigned(v);
        // Digits come out lowest first, so 94 is stored as 4, 9 and then written backwards. The do
        // loop makes 0 print one digit.
        do digits[n++] = char('0' + u % 10); while ((u /= 10) != 0);
        if (v < 0) put('-');
        while (n) put(digits[--n]);
    }
    void hex8(uint32_t v) {
        // Takes four bits at a time from the top, so leading zeros are kept: 0x1F gives 0000001F.
        for (int shift = 28; shift >= 0; shift -= 4) put("0123456789ABCDEF"[(v >> shift) & 0xF]);
    }
};

}  // namespace

const char* runtime_error_message(int code) {
    if (code >= 1 && code <= 34) return kFaultMessages[code - 1];
    switch (code) {
        case 94: return "out of memory";
        case 95: return "no CATCH for THROW";
        case 98: return "assertion failed";
        case 99: return "unknown error";
        case 100: return "no value matched in CASE";
        case 101: return "no value matched in SWITCH";
        default: return "unknown error code!";
    }
}

int format_runtime_error(char* out, int size, int code, uintptr_t address) {
    Writer w{out, size};
    w.text("*** Runtime Error ");
    w.decimal(code);
    w.text(": ");
    w.text(runtime_error_message(code));
    w.text("\n*** at: ");
    w.hex8(uint32_t(address));  // the low 32 bits identify the place well enough
    w.text("h\n");
    out[w.len] = '\0';
    return w.len;
}

void runtime_error(int code, uintptr_t address) {
    if (code == 0) _exit(0);
    char report[1024];
    int len = format_runtime_error(report, sizeof report, code, address);
    ssize_t written = write(STDERR_FILENO, report, size_t(len));
    (void)written;
    // Unlike exit, _exit runs no atexit handlers and flushes no stdio buffers, which a signal
    // handler could not rely on.
    _exit(code);
}

}  // namespace kov::sys

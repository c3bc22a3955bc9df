/*
 * Checks how runtime errors and fatal signals become a report and an exit code. The first two
 * tests compare the report text and the signal mapping with tables, in process. The death tests
 * run a crash or a direct error call in a child process, then match its exit status and standard
 * error.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "boot/faults.h"
#include "runtime/fatal.h"

using namespace kov;

TEST(RuntimeErrorReport, FormatsCodeMessageAndTheLowAddressBits) {
    struct Case {
        int code;
        uintptr_t address;
        const char* text;
    };
    // Only the low 32 bits of the address are printed, padded to eight digits: 0x7F00DEADBEEF
    // gives DEADBEEFh.
    const Case cases[] = {
        {1, 0x1234, "*** Runtime Error 1: access violation\n*** at: 00001234h\n"},
        {6, 0xABCDEF01, "*** Runtime Error 6: float denormal operan\n*** at: ABCDEF01h\n"},
        {95, uintptr_t(0x7F00DEADBEEFull), "*** Runtime Error 95: no CATCH for THROW\n*** at: DEADBEEFh\n"},
        {101, 0, "*** Runtime Error 101: no value matched in SWITCH\n*** at: 00000000h\n"},
        {7777, 1, "*** Runtime Error 7777: unknown error code!\n*** at: 00000001h\n"},
    };
    for (const Case& c : cases) {
        char out[1024];
        int len = sys::format_runtime_error(out, sizeof out, c.code, c.address);
        EXPECT_EQ(std::string(out, size_t(len)), c.text);
    }
}

TEST(RuntimeErrorReport, FaultSignalsMapByName) {
    struct Case {
        int signal, si_code, code;
    };
    // The si_code 99 rows pin each signal's fallback, such as 32 for SIGSEGV.
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, 1}, {SIGSEGV, SEGV_ACCERR, 16}, {SIGSEGV, 99, 32},
        {SIGBUS, BUS_ADRALN, 2}, {SIGBUS, BUS_ADRERR, 27}, {SIGBUS, BUS_OBJERR, 28}, {SIGBUS, 99, 34},
        {SIGFPE, FPE_INTDIV, 13}, {SIGFPE, FPE_INTOVF, 14}, {SIGFPE, FPE_FLTDIV, 7}, {SIGFPE, FPE_FLTINV, 9},
        {SIGFPE, 99, 33}, {SIGILL, ILL_ILLOPC, 17}, {SIGILL, ILL_BADSTK, 19}, {SIGILL, 99, 99},
    };
    for (const Case& c : cases) EXPECT_EQ(boot::fault_code(c.signal, c.si_code), c.code);
}

namespace {

// An unmapped address that is not null, so the sanitizers let the store through.
volatile int* volatile g_null = reinterpret_cast<volatile int*>(uintptr_t(16));

void touch_null() {
    // Installed here, inside the EXPECT_EXIT statement, so that only the child's signal handling
    // changes.
    boot::install_fault_handlers();
    *g_null = 1;
}

volatile bool g_forever = true;

int recurse(int depth) {
    // Each frame takes at least 512 bytes, and reading pad after the call keeps the recursion from
    // becoming a loop that never exhausts the stack.
    volatile char pad[512];
    pad[0] = char(depth);
    if (!g_forever) return 0;
    return recurse(depth + 1) + pad[0];
}

void overflow_stack() {
    boot::install_fault_handlers();
    recurse(0);
}

// Takes the raw wait status. Either code passes because running off the stack may report an
// unmapped address (1) or a protected page (16).
bool exited_with_segv_code(int status) {
    return WIFEXITED(status) && (WEXITSTATUS(status) == 1 || WEXITSTATUS(status) == 16);
}

}  // namespace

TEST(FaultHandlerDeathTest, ASegmentationFaultReportsAndExitsWithTheMappedCode) {
    EXPECT_EXIT(touch_null(), ::testing::ExitedWithCode(1), "\\*\\*\\* Runtime Error 1: access violation\n\\*\\*\\* at: [0-9A-F]{8}h");
}

TEST(FaultHandlerDeathTest, ANativeStackOverflowIsReportedToo) {
#if defined(KOV_SANITIZE)
    GTEST_SKIP() << "the address sanitizer reports stack overflows itself";
#endif
    EXPECT_EXIT(overflow_stack(), exited_with_segv_code, "\\*\\*\\* Runtime Error (1|16): ");
}

TEST(FaultHandlerDeathTest, UnknownCodesStillExitWithTheirCode) {
    EXPECT_EXIT(sys::runtime_error(123, 0), ::testing::ExitedWithCode(123), "unknown error code!");
    // Code 0 must exit without printing: the pattern matches only empty output.
    EXPECT_EXIT(sys::runtime_error(0, 0), ::testing::ExitedWithCode(0), "^$");
}

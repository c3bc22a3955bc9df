/*
 * Turns four fault signals into fatal runtime errors. The handler installed here maps the signal
 * and its si_code to an error number, takes the interrupted instruction's address from the saved
 * registers, and passes both to sys::runtime_error. Signal handlers belong to the whole process
 * but an alternate stack belongs to one thread, so installing the handlers equips only the calling
 * thread, and another thread has to set up its own stack.
 */
#include "boot/faults.h"

#include <ucontext.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "runtime/fatal.h"

namespace kov::boot {

namespace {

uintptr_t instruction_address(void* context) {
#if defined(__x86_64__)
    auto* uc = static_cast<ucontext_t*>(context);
    return uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    auto* uc = static_cast<ucontext_t*>(context);
    return uintptr_t(uc->uc_mcontext.pc);
#else
    (void)context;
    return 0;
#endif
}

void on_fault(int signal, siginfo_t* info, void* context) {
    sys::runtime_error(fault_code(signal, info->si_code), instruction_address(context));
}

}  // namespace

// The signal is switched on first because si_code values repeat between signals: on Linux
// SEGV_MAPERR and BUS_ADRALN are both 1, yet give 1 and 2 here.
int fault_code(int signal, int si_code) {
    switch (signal) {
        case SIGSEGV:
            switch (si_code) {
                case SEGV_MAPERR: return 1;
                case SEGV_ACCERR: return 16;
                // A SIGSEGV sent by kill carries SI_USER, so it ends here as 32.
                default: return 32;
            }
        case SIGBUS:
            switch (si_code) {
                case BUS_ADRALN: return 2;
                case BUS_ADRERR: return 27;
                case BUS_OBJERR: return 28;
#ifdef BUS_MCEERR_AR
                case BUS_MCEERR_AR: return 29;
                case BUS_MCEERR_AO: return 30;
#endif
                default: return 34;
            }
        case SIGFPE:
            switch (si_code) {
                case FPE_FLTDIV: return 7;
                case FPE_FLTOVF: return 10;
                case FPE_FLTUND: return 12;
                case FPE_FLTRES: return 8;
                case FPE_FLTINV: return 9;
                case FPE_FLTSUB: return 5;
                case FPE_INTDIV: return 13;
                case FPE_INTOVF: return 14;
                default: return 33;
            }
        case SIGILL:
            switch (si_code) {
                case ILL_ILLOPC: return 17;
                case ILL_ILLTRP: return 25;
                case ILL_PRVOPC: return 15;
                case ILL_ILLOPN: return 23;
                case ILL_ILLADR: return 24;
                case ILL_PRVREG: return 31;
                case ILL_COPROC: return 26;
                case ILL_BADSTK: return 19;
                default: return 99;
            }
        default: return 99;
    }
}

stack_t install_alternate_signal_stack() {
    // Each thread has its own; the memory is kept for the life of the
    // process, reachable from here.
    static void* stacks[8] = {};
    static int used = 0;
    stack_t previous{};
    // A null first argument only queries, leaving the thread's current setting untouched.
    sigaltstack(nullptr, &previous);
    // A thread that has one already (the sanitizers give every thread
    // theirs) keeps it.
    if (!(previous.ss_flags & SS_DISABLE) || used == 8) return previous;
    size_t size = 64 * 1024;
    stack_t ss{};
    ss.ss_sp = stacks[used] = std::malloc(size);
    ss.ss_size = size;
    if (ss.ss_sp) {
        // The slot is taken only when malloc succeeded; otherwise the next call reuses it.
        used++;
        sigaltstack(&ss, nullptr);
    }
    return previous;
}

void install_fault_handlers() {
    // The handler needs a stack of its own to report a native stack overflow.
    static bool installed = false;
    if (!installed) {
        install_alternate_signal_stack();
        installed = true;
    }
    struct sigaction action{};
    action.sa_sigaction = on_fault;
    // SA_ONSTACK moves the handler to the alternate stack, and SA_SIGINFO supplies the siginfo and
    // context that on_fault reads.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGILL, SIGBUS, SIGFPE, SIGSEGV}) sigaction(sig, &action, nullptr);
}

}  // namespace kov::boot

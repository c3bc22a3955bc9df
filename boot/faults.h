// The fault handler: turns SIGSEGV, SIGBUS, SIGFPE and SIGILL inside the
// runtime into a fatal runtime error report and its exit status. It runs on
// an alternate signal stack, so a native stack overflow is reported too.
#pragma once

#include <csignal>

namespace kov::boot {

void install_fault_handlers();

// Gives the calling thread an alternate signal stack of its own, unless it
// has one already; answers what it had.
stack_t install_alternate_signal_stack();

// The runtime error code for a fault signal and its si_code.
int fault_code(int signal, int si_code);

}  // namespace kov::boot

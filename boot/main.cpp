// The process entry: prepares the process, then runs the runtime on the
// evaluator thread and ends with the exit status of what ran.
#include <csignal>

#include "boot/evaluator-thread.h"
#include "boot/faults.h"
#include "boot/system.h"

int main(int argc, char** argv, char** envp) {
    using namespace kov;
    boot::record_process(argc, argv, envp);
    // A write to a pipe whose reader is gone (a child that stopped reading
    // its input, a closed standard output) fails with EPIPE instead of
    // ending the process; set before the evaluator thread exists.
    std::signal(SIGPIPE, SIG_IGN);
    boot::install_fault_handlers();
    return boot::run_on_evaluator_thread(argc, argv);
}

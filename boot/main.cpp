// The process entry: prepares the process, then runs the runtime on the
// evaluator thread and ends with the exit status of what ran.
#include "boot/evaluator-thread.h"
#include "boot/faults.h"
#include "boot/system.h"

int main(int argc, char** argv, char** envp) {
    using namespace kov;
    boot::record_process(argc, argv, envp);
    boot::install_fault_handlers();
    return boot::run_on_evaluator_thread(argc, argv);
}

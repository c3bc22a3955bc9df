// The process entry: prepares the process, brings up the runtime and ends
// with the exit status of what ran.
#include <cstdio>

#include "boot/faults.h"
#include "boot/runtime-init.h"
#include "boot/startup.h"
#include "boot/system.h"
#include "runtime/collector.h"
#include "runtime/fatal.h"
#include "runtime/throw.h"

int main(int argc, char** argv, char** envp) {
    using namespace kov;
    boot::record_process(argc, argv, envp);
    boot::install_fault_handlers();
    try {
        boot::init_runtime();
        // Everything start-up made is anchored: collections may run now.
        startup::set_flag(false);
        gc::set_enabled(true);
        int status = boot::run(argc, argv);
        boot::shutdown_runtime();
        return status;
    } catch (const Throw& t) {
        // Only what escapes every catch point of the runtime arrives here.
        return boot::report_uncaught(t);
    }
}

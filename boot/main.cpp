// The process entry: prepares the process, then runs the runtime on the
// evaluator thread and ends with the exit status of what ran.
#include <csignal>
#include <cstdio>
#include <string_view>

#include "boot/evaluator-thread.h"
#include "boot/faults.h"
#include "boot/system.h"

namespace {

// `system/version`, read from library/05-system.kov when CMake configures.
#ifndef KOV_VERSION
#define KOV_VERSION "?"
#endif

constexpr const char* kHelp =
    "Usage: kov [--catch] [--] [script [argument ...]]\n"
    "\n"
    "Without a script kov starts the console: a window on a desktop, else in\n"
    "the terminal (KOV_HEADLESS=1 keeps it in the terminal). With a script it\n"
    "runs it, with the arguments after it as the script's own.\n"
    "\n"
    "  --catch    stay in the console after the script\n"
    "  --         what follows is the script, even when it starts with -\n"
    "  --help     show this text and end (also -h)\n"
    "  --version  show the version and end (also -v)\n";

// --help and --version (-h, -v) among the options before the script answer
// on stdout before anything starts, and the process ends: status 0, or 1
// when the text could not be written.
bool answers_option(int argc, char** argv, int* status) {
    for (int i = 1; i < argc; i++) {
        std::string_view arg = argv[i];
        const char* text = nullptr;
        if (arg == "--help" || arg == "-h") text = kHelp;
        if (arg == "--version" || arg == "-v") text = "Kov " KOV_VERSION "\n";
        if (text) {
            bool written = std::fputs(text, stdout) >= 0;
            *status = std::fflush(stdout) == 0 && written ? 0 : 1;
            return true;
        }
        if (arg == "--" || arg.substr(0, 2) != "--") break;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    using namespace kov;
    int status = 0;
    if (answers_option(argc, argv, &status)) return status;
    boot::record_process(argc, argv, envp);
    // A write to a pipe whose reader is gone (a child that stopped reading
    // its input, a closed standard output) fails with EPIPE instead of
    // ending the process; set before the evaluator thread exists.
    std::signal(SIGPIPE, SIG_IGN);
    boot::install_fault_handlers();
    return boot::run_on_evaluator_thread(argc, argv);
}

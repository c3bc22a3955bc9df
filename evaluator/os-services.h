// The natives' door to the operating-system services that live above the
// evaluator (io/): starting processes for `call` and `browse`. The natives
// make every check of their own, then call through here; until start-up
// fills the entries they raise internal `not-done`.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::os_services {

struct Services {
    // The command (string! or file!), the /wait, /show, /console and
    // /shell flags, the /input, /output and /error values or null. Answers
    // the exit code, -1, or the process id of a child not waited for.
    int32_t (*call)(const Cell* command, bool wait, bool show, bool console, bool shell, Cell* input,
                    Cell* output, Cell* error);
    // Opens the url! or file! with the desktop's opener.
    void (*browse)(const Cell* target);
    // `wait`'s sleep and, once the GUI runs, its event pass; nullptr for
    // a plain sleep.
    void (*wait)(double seconds);
};
Services& services();

}  // namespace kov::os_services

// The GUI console's routines (slots 150-152 and 156 of the routine table),
// made by its modules at boot: `add-gui-print`, `get-caret-blink-time`, the
// console's report of its own failures on stderr and the interrupt that
// Ctrl+C asks for while a command runs.
#pragma once

#include <cstdint>

namespace kov::gui_console {

enum Slot : uint32_t {
    SLOT_ADD_GUI_PRINT = 150,
    SLOT_CARET_BLINK_TIME = 151,  // milliseconds, fixed on this platform
    SLOT_REPORT = 152,            // one line of text to descriptor 2
    SLOT_INTERRUPT = 156,         // the running command halts (runtime/interrupt.h), waits end
};

constexpr int32_t kCaretBlinkMilliseconds = 500;

void install_routines();

}  // namespace kov::gui_console

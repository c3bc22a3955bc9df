#include "gui-console/console-routines.h"

#include <unistd.h>

#include <string>

#include "backend/busy.h"
#include "datatypes/integer.h"
#include "evaluator/console-halt.h"
#include "evaluator/native-table.h"
#include "gui-console/print-hooks.h"
#include "io/file-primitives.h"
#include "runtime/hooks.h"
#include "runtime/interrupt.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

namespace kov::gui_console {

namespace {

// The interrupt handler (runtime/interrupt.h) from the console's launch
// on: the throw `halt` makes, in the command the console runs. Before and
// after a command the request is dropped: no safepoint runs while the
// input is awaited, so a request made at the prompt (a Ctrl-C in the
// terminal the program started from) would halt the next command at once.
// While a loop's handler runs it waits for the handler's end, unless that
// handler is what computes.
bool halt_command() {
    if (!console_halt::lands()) return true;
    if (gui::handling_lately()) return false;
    console_halt::throw_halt();
}

Status add_gui_print_routine(bool, const int32_t*) {
    add_gui_print();
    interrupt::set_handler(halt_command);
    stack::keep();
    return STATUS_OK;
}

Status caret_blink_time(bool, const int32_t*) {
    integer::make_at(stack::result_slot(), kCaretBlinkMilliseconds);
    stack::keep();
    return STATUS_OK;
}

// What reaches the terminal's buffer never reaches the process's streams:
// the console's own failures are written where a user can read them.
Status report(bool, const int32_t*) {
    std::string text = unicode::utf8_string(stack::arg(0));
    text += '\n';
    hooks::flush();
    (void)fileio::write_bytes(STDERR_FILENO, reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()));
    stack::keep();
    return STATUS_OK;
}

// Ctrl+C typed while a command waits in a loop of the window (`wait`, a
// script's `view`): the command halts at its next safepoint, and the wait
// ends at once.
Status interrupt_command(bool, const int32_t*) {
    interrupt::request(true);
    stack::keep();
    return STATUS_OK;
}

}  // namespace

void install_routines() {
    routines::set(SLOT_ADD_GUI_PRINT, add_gui_print_routine, {}, -1);
    routines::set(SLOT_CARET_BLINK_TIME, caret_blink_time, {}, 11);
    routines::set(SLOT_REPORT, report, {TYPE_STRING}, -1);
    routines::set(SLOT_INTERRUPT, interrupt_command, {}, -1);
}

}  // namespace kov::gui_console

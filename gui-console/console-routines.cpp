#include "gui-console/console-routines.h"

#include <unistd.h>

#include <string>

#include "datatypes/integer.h"
#include "evaluator/native-table.h"
#include "gui-console/print-hooks.h"
#include "io/file-primitives.h"
#include "runtime/hooks.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

namespace kov::gui_console {

namespace {

Status add_gui_print_routine(bool, const int32_t*) {
    add_gui_print();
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

}  // namespace

void install_routines() {
    routines::set(SLOT_ADD_GUI_PRINT, add_gui_print_routine, {}, -1);
    routines::set(SLOT_CARET_BLINK_TIME, caret_blink_time, {}, 11);
    routines::set(SLOT_REPORT, report, {TYPE_STRING}, -1);
}

}  // namespace kov::gui_console

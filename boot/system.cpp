#include "boot/system.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "boot/console-mode.h"
#include "boot/line-editor.h"
#include "boot/terminal.h"
#include "datatypes/error.h"
#include "datatypes/unset.h"
#include "evaluator/interpreter.h"
#include "evaluator/lexer.h"
#include "platform/appkit/presenter.h"
#include "platform/presenter/stdin-keyboard.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/root.h"
#include "runtime/stack.h"
#include "runtime/error-catalog.h"
#include "runtime/fatal.h"

namespace kov::boot {

namespace {
SystemRecord g_record;
}

void record_process(int argc, char** argv, char** envp) { g_record = {argc, argv, envp}; }

const SystemRecord& system_record() { return g_record; }

int hand_over() {
    // The launch of the console chosen, as a path call, so its frame is
    // named by `launch`. The terminal console's engine ends the process
    // itself whenever a status other than 0 is due; the GUI console's ends
    // it by `quit`. A launch that returns leaves status 0.
    const char* call = console_mode::gui() ? "gui-console-ctx/launch" : "system/console/launch";
    // The GUI console run without a screen reads its keys from stdin, a
    // line for each wait of its event loop.
    std::unique_ptr<headless::StdinKeyboard> keyboard;
    // SIGINT halts the command the window console runs, as Ctrl+C in its
    // window does (gui-console/console-routines.h).
    if (console_mode::gui()) line_editor::install_interrupt_handler();
    if (console_mode::gui() && appkit::headless()) {
        keyboard = std::make_unique<headless::StdinKeyboard>(STDIN_FILENO,
                                                             headless::StdinKeyboard::Feeding::LINE_PER_WAIT);
    }
    Cell* held = root::append(unset::value());
    Cell code;
    cell::make(&code, TYPE_NONE);
    lexer::scan(&code, reinterpret_cast<const uint8_t*>(call), uint32_t(std::strlen(call)), false, true, true, false,
                nullptr, nullptr, nullptr, nullptr);
    *held = code;
    Cell* top = stack::g_args.top;
    // Up to the user's own code, the launch is the same library code at
    // every start: the checking build spaces its collections as for the
    // library's run (gc::space_until_user_code).
    struct Spacing {
        Spacing() { gc::space_until_user_code(); }
        ~Spacing() { gc::end_start_up_spacing(); }
    } spacing;
    raise_status(interpreter::eval_block(held, false));
    stack::g_args.top = top;
    return 0;
}

int report_uncaught(const Throw& t) {
    // Whatever was printed before goes out before the report.
    terminal::flush();
    if (t.code != THROW_ERROR) sys::runtime_error(sys::RT_NO_CATCH, KOV_HERE);
    std::string text;
    if (cell::type(&t.value) == TYPE_ERROR) {
        text = error::text(&t.value);
    } else {
        text = "*** ";
        text += catalog::category(t.error.category).name;
        text += " error: ";
        text += catalog::id_name(t.error);
    }
    text += "\n";
    ssize_t written = write(STDERR_FILENO, text.data(), text.size());
    (void)written;
    return kExitUncaughtError;
}

}  // namespace kov::boot

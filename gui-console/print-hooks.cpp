#include "gui-console/print-hooks.h"

#include <string>

#include "backend/busy.h"
#include "gui-console/busy-drawing.h"

#include "datatypes/logic.h"
#include "datatypes/context.h"
#include "datatypes/object.h"
#include "datatypes/string.h"
#include "datatypes/unset.h"
#include "datatypes/word.h"
#include "evaluator/function-call.h"
#include "evaluator/interpreter.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/hooks.h"
#include "runtime/root.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

namespace kov::gui_console {

namespace {

// The words of the path to `vprint`, looked up at every print so that the
// terminal a script replaces (`gui-console-ctx/terminal`) is the one
// printed to; `gui-console-ctx` is the console's object of the boot,
// whatever a script sets the word to. Made by add_gui_print: symbols belong
// to one run of the runtime.
Cell g_ctx_word, g_terminal_word, g_vprint_word;
Cell* g_buffer = nullptr;  // gui-console-buffer: a root cell

struct TracingOff {
    bool saved = interpreter::g_tracing;
    TracingOff() { interpreter::g_tracing = false; }
    ~TracingOff() { interpreter::g_tracing = saved; }
};

// The terminal's function of that name, or null.
const Cell* terminal_function(const Cell* name) {
    const Cell* ctx = context::library_value(g_ctx_word.data2);
    if (!ctx || cell::type(ctx) != TYPE_OBJECT) return nullptr;
    const Cell* terminal = object::select_field(ctx, &g_terminal_word);
    if (cell::type(terminal) != TYPE_OBJECT) return nullptr;
    const Cell* fn = object::select_field(terminal, name);
    return cell::type(fn) == TYPE_FUNCTION ? fn : nullptr;
}

// The text of units of 1 (UTF-8), 2 or 4 bytes as valid UTF-8.
std::string utf8_of(const void* text, uint32_t length, uint32_t unit) {
    if (unit == 1) return unicode::repaired_utf8(static_cast<const uint8_t*>(text), length);
    std::string out;
    for (uint32_t i = 0; i < length; i++) {
        uint32_t cp = unit == 2 ? static_cast<const uint16_t*>(text)[i] : static_cast<const uint32_t*>(text)[i];
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        unicode::append_utf8_char(out, cp);
    }
    return out;
}

}  // namespace

void add_gui_print() {
    g_ctx_word = word::named("gui-console-ctx");
    g_terminal_word = word::named("terminal");
    g_vprint_word = word::named("vprint");
    g_buffer = root::append(unset::value());
    hooks::add(print_value, print_text);
    busy_drawing::install();
}

void print_value(const Cell* value, uint32_t flags) {
    // Inside a runtime catch point's reserve the top is past the end.
    uint32_t free_frames =
        stack::g_frames.top >= stack::g_frames.end ? 0 : uint32_t(stack::g_frames.end - stack::g_frames.top);
    uint32_t free_cells = uint32_t(stack::g_args.bottom + stack::kArgumentCells - stack::g_args.top);
    if (free_frames <= kFramesKept || free_cells <= kCellsKept) error::fire(err::internal::stack_overflow);
    TracingOff tracing;
    const Cell* found = terminal_function(&g_vprint_word);
    if (!found) return;
    Cell fn = *found, args[2], answer, text = *value;
    gc::Roots roots;
    roots.add(&fn);
    roots.add(&text);
    roots.add(cell::make(&args[0], TYPE_NONE));
    roots.add(logic::make_at(&args[1], flags != 0));
    roots.add(cell::make(&answer, TYPE_UNSET));
    // A copy of the text: the printed string may be the caller's own.
    string::make_at(&args[0], 16, 1);
    if (cell::type(&text) != TYPE_UNSET) actions::form(&text, &args[0], nullptr, kNoLimit);
    {
        // The terminal's buffer is half changed until vprint returns.
        gui::DrawingHeld held;
        function_call::call(&fn, args, 2, &answer);
    }
    gui::drawing_point();
}

void print_text(const void* text, uint32_t length, uint32_t unit) {
    if (!g_buffer) return;
    std::string bytes = utf8_of(text, length, unit);
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    if (cell::type(g_buffer) == TYPE_STRING) {
        string::reset(g_buffer);
        unicode::load_utf8(b, uint32_t(bytes.size()), g_buffer->data2, nullptr, false);
    } else {
        // Unset while the string is made: a collection meanwhile finds no
        // half-made value.
        cell::make(g_buffer, TYPE_UNSET);
        Node node = unicode::load_utf8_string(b, uint32_t(bytes.size()));
        g_buffer->header = TYPE_STRING;
        g_buffer->data1 = 0;
        g_buffer->data2 = node;
    }
    print_value(g_buffer, 0);
}

}  // namespace kov::gui_console

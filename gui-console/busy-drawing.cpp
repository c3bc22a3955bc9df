/*
 * Gives the backend's busy drawing two hooks: a test for whether the console is in its own code,
 * and a step that runs the terminal's `on-time`. The test gathers the identities of the console's
 * functions, then walks the frame stack down to the running command looking for one of them. Both
 * find the console's objects by word at every call and keep nothing between calls.
 */
#include "gui-console/busy-drawing.h"

#include <algorithm>
#include <vector>

#include "backend/busy.h"
#include "datatypes/context.h"
#include "datatypes/object.h"
#include "datatypes/word.h"
#include "evaluator/function-call.h"
#include "evaluator/interpreter.h"
#include "runtime/collector.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace kov::busy_drawing {

namespace {

// The payload nodes of an object's functions: a function's identity.
void add_functions_of(const Cell* obj, std::vector<Node>* out) {
    if (!obj || cell::type(obj) != TYPE_OBJECT) return;
    Node ctx = object::context_of(obj);
    uint32_t n = object::field_count(obj);
    for (uint32_t i = 0; i < n; i++) {
        const Cell* v = context::value_at(ctx, i);
        if (cell::type(v) == TYPE_FUNCTION) out->push_back(v->data3);
    }
}

// Null or a non-object gives null, so nested lookups pass a missing link along and need one check
// at the end.
const Cell* field_of(const Cell* obj, const char* name) {
    if (!obj || cell::type(obj) != TYPE_OBJECT) return nullptr;
    Cell w = word::named(name);
    return object::select_field(obj, &w);
}

// Looked up at each drawing: a script may replace the console's objects.
std::vector<Node> console_functions() {
    std::vector<Node> out;
    Cell ctx_word = word::named("gui-console-ctx"), system_word = word::named("system");
    const Cell* ctx = word::get_value(&ctx_word);
    add_functions_of(ctx, &out);
    add_functions_of(field_of(ctx, "terminal"), &out);
    add_functions_of(field_of(word::get_value(&system_word), "console"), &out);
    // The binary search in `console_code_runs` needs this order.
    std::sort(out.begin(), out.end());
    return out;
}

// The terminal's timer step: the output that came since the last paint
// becomes a redraw.
void redraw_output() {
    Cell ctx_word = word::named("gui-console-ctx");
    const Cell* found = field_of(field_of(word::get_value(&ctx_word), "terminal"), "on-time");
    if (!found || cell::type(found) != TYPE_FUNCTION) return;
    // A copy, rooted below, keeps the function alive even if the script replaces the field during
    // the call.
    Cell fn = *found, answer;
    gc::Roots roots;
    roots.add(&fn);
    roots.add(cell::make(&answer, TYPE_UNSET));
    bool tracing = interpreter::g_tracing;
    interpreter::g_tracing = false;
    // Nothing it raises may reach the command it interrupts.
    try {
        stack::Catching wall(true);
        function_call::call(&fn, nullptr, 0, &answer);
    } catch (const Throw&) {
    }
    // Placed after the catch, so tracing comes back when `on-time` throws too.
    interpreter::g_tracing = tracing;
}

}  // namespace

bool console_code_runs() {
    Cell name = word::named("console");
    const stack::Frame* command = stack::innermost_catch_by_name(&name);
    if (!command) return true;
    std::vector<Node> own = console_functions();
    // From the innermost frame outwards, stopping short of the catch: with `command` at index 3
    // and `top` at 7, frames 6, 5 and 4 are looked at.
    for (const stack::Frame* f = stack::g_frames.top - 1; f > command; f--) {
        if (f->kind() != stack::FRAME_FUNCTION || !f->function_context) continue;
        const Cell* fn = context::self_cell(f->function_context);
        if (cell::type(fn) == TYPE_FUNCTION && std::binary_search(own.begin(), own.end(), fn->data3)) return true;
    }
    return false;
}

void install() { gui::set_busy_hooks(gui::BusyHooks{console_code_runs, redraw_output}); }

}  // namespace kov::busy_drawing

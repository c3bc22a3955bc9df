#include "evaluator/tracing.h"

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/pair.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/interpreter-internal.h"
#include "evaluator/system-fields.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/root.h"
#include "runtime/words.h"

namespace kov::tracing {

namespace {

constexpr const char* kEventNames[kEventCount] = {
    "init", "end", "prolog", "epilog", "enter", "exit", "open", "return",
    "fetch", "push", "set", "call", "error", "throw", "catch", "expr",
};

// The events whose `ref` argument is passed on; the others get none.
constexpr uint32_t kRefEvents = EV_SET | EV_PROLOG | EV_EPILOG | EV_RETURN | EV_CALL;

struct Run {
    bool active = false;
    uint32_t mask = 0;
    int32_t extra = 0;         // callback slots beyond its six arguments
    uint32_t owner_depth = 0;  // frame depth with the owning native's frame on top
    uint32_t owner_base = 0;   // that native's arguments base, as a cell index
    int callbacks = 0;         // callbacks running now
};

Run g_run;
Cell* g_callback = nullptr;  // a root cell: none! outside a run
Cell g_event_words[kEventCount];

uint32_t event_index(uint32_t event) { return uint32_t(__builtin_ctz(event)); }

// The callback's spec must begin with six argument words: the digest's
// first six cells are typesets.
bool six_arguments(const Cell* callback) {
    Node digest = interpreter::callee_digest(callback);
    SeriesBuffer* b = memory::buffer_of(digest);
    uint32_t n = b->used() / 16;
    if (n < 6 + 2) return false;
    const Cell* d = reinterpret_cast<const Cell*>(b->head_ptr());
    for (uint32_t i = 0; i < 6; i++) {
        if (cell::type(d + i) != TYPE_TYPESET) return false;
    }
    return true;
}

// Drops everything above the owning native's frame, as an error does on
// its way to its try, and sends the exit there.
[[noreturn]] void leave(const Throw& thrown) {
    interpreter::g_tracing = false;
    g_run.callbacks = 0;
    stack::set_frame_depth(g_run.owner_depth);
    stack::g_args.arguments = stack::g_args.bottom + g_run.owner_base;
    stack::g_args.top = stack::g_args.arguments + 1;
    throw CallbackExit{thrown};
}

}  // namespace

namespace {

void on_exit_event(stack::ExitEvent event, const Cell* value) {
    fire(event == stack::EXIT_EVENT_ERROR ? EV_ERROR : EV_THROW, value);
}

}  // namespace

void init() {
    stack::set_exit_event_hook(on_exit_event);
    g_callback = root::append(none::value());
    g_run = Run{};
    for (uint32_t i = 0; i < kEventCount; i++) g_event_words[i] = word::named(kEventNames[i]);
}

bool run_active() { return g_run.active; }

uint32_t trace_mask(const Cell* callback) {
    const Cell* body = function::payload(callback, function::PAYLOAD_BODY);
    if (cell::type(body) != TYPE_BLOCK || block::cell_count(body) <= 0) return kDefaultMask;
    Cell first = *block::item_at(body, 0);
    if (cell::type(&first) != TYPE_BLOCK) return kDefaultMask;
    uint32_t mask = 0;
    int32_t n = block::cell_count(&first);
    for (int32_t i = 0; i < n; i++) {
        const Cell* c = block::item_at(&first, uint32_t(i));
        if (cell::type(c) != TYPE_WORD) continue;
        uint32_t s = symbol::canonical(word::symbol_of(c));
        for (uint32_t e = 0; e < kEventCount; e++) {
            if (symbol::canonical(word::symbol_of(&g_event_words[e])) == s) mask |= 1u << e;
        }
    }
    return mask;
}

void check_callback(const Cell* callback) {
    Cell f = *callback;
    if (!six_arguments(&f)) error::fire(err::script::invalid_arg, &f);
}

void start_run(const Cell* callback) {
    Cell f = *callback;
    g_run.extra = int32_t(context::word_count(function::context_of(&f))) - 6;
    g_run.mask = trace_mask(&f);
    g_run.owner_depth = stack::frame_depth();
    g_run.owner_base = stack::index_of(stack::g_args.arguments);
    g_run.callbacks = 0;
    *g_callback = f;
    g_run.active = true;
    // `do` may run from library code (a tool's `do/trace`): the flag is
    // then the one the traced code will be interpreted with.
    interpreter::set_tracing_state(true);
    fire_event(EV_INIT, nullptr, -1, nullptr, nullptr);
}

void end_run() {
    if (interpreter::tracing_state()) fire_event(EV_END, nullptr, -1, nullptr, nullptr);
    abandon_run();
}

void end_run_here() {
    g_run.owner_depth = stack::frame_depth();
    g_run.owner_base = stack::index_of(stack::g_args.arguments);
    end_run();
}

void abandon_run() {
    *g_callback = *none::value();
    g_run.active = false;
    g_run.callbacks = 0;
    interpreter::g_tracing = false;
    interpreter::set_tracing_state(false);
}

void switch_events(bool on) {
    // Inside a callback events stay off whatever it asks; outside a run
    // there is nothing to switch.
    if (!g_run.active || g_run.callbacks > 0) return;
    interpreter::set_tracing_state(on);
}

uint32_t callback_bits() {
    const Cell* bits = system_fields::find({"state", "callbacks", "bits"});
    return bits && cell::type(bits) == TYPE_INTEGER ? uint32_t(integer::get(bits)) : 0;
}

void fire_event(uint32_t event, const Cell* code, int32_t offset, const Cell* ref, const Cell* value) {
    if (!(g_run.mask & event) || !g_run.active) return;

    // The six arguments are made before anything is pushed: the cells
    // given may lie just above the stack top.
    Cell args[6];
    args[0] = g_event_words[event_index(event)];
    if (code) {
        args[1] = *code;
        integer::make_at(&args[2], offset);
    } else {
        cell::make(&args[1], TYPE_NONE);
        integer::make_at(&args[2], -1);
    }
    if (value) args[3] = *value;
    else cell::make(&args[3], TYPE_NONE);
    if (ref && (event & kRefEvents)) args[4] = *ref;
    else cell::make(&args[4], TYPE_NONE);
    Cell* saved_top = stack::g_args.top;
    Cell* saved_base = stack::g_args.arguments;
    uint32_t depth = stack::frame_depth();
    pair::make_at(cell::make(&args[5], TYPE_NONE), int32_t(stack::index_of(saved_base)),
                  int32_t(stack::index_of(saved_top)));

    // Nothing of the callback's own machinery is traced, a frame overflow
    // on the way included. `init` fires before the traced code is
    // interpreted, so the flag comes back as it was, not simply on.
    bool tracing_was = interpreter::g_tracing;
    interpreter::g_tracing = false;
    // The cell at the old top may be a value still being built (an infix
    // left operand): it is stepped over, not reused. Being above the top it
    // may as well be stale, naming a series collected since; the callback's
    // collections mark every cell up to the new top, so it is unset while
    // the callback runs and its bits are put back after.
    Cell* stepped = stack::push_slot();
    Cell stepped_bits = *stepped;
    cell::make(stepped, TYPE_UNSET);
    // Catch points under the callback hold every exit that leaves it: an
    // error stops at the try, a throw at the catch, break and continue at
    // the loop. `return` and `exit` end at the callback's own frame.
    uint32_t label = word::symbol_of(words::cells.body_label);
    stack::mark(label, 0, stack::FRAME_TRY);
    stack::mark(label, 0, stack::FRAME_CATCH);
    stack::mark(label, 0, stack::FRAME_LOOP);
    Cell callback = *g_callback;
    stack::mark_func(words::cells.interp_callback, function::context_of(&callback));
    for (const Cell& a : args) stack::push(&a);
    function::push_refinement_off(g_run.extra);

    g_run.callbacks++;
    Status s;
    try {
        s = interpreter::run_function(&callback, 0, words::cells.interp_callback, 0);
    } catch (const Throw& t) {
        leave(t);
    }
    if (s != STATUS_OK) {
        // break or continue reached the loop under the callback with its
        // value in that frame's slot.
        Throw t{};
        t.code = s;
        t.value = *stack::g_args.arguments;
        cell::make(&t.name, TYPE_NONE);
        leave(t);
    }
    g_run.callbacks--;
    interpreter::g_tracing = tracing_was;
    stack::set_frame_depth(depth);
    stack::g_args.arguments = saved_base;
    stack::g_args.top = saved_top;
    *stepped = stepped_bits;
}

void fire_at(uint32_t event, const interpreter::Cursor& at, uint32_t index, const Cell* ref, const Cell* value) {
    Cell code;
    cell::make(&code, at.type, 0, at.node);
    fire_event(event, &code, int32_t(index), ref, value);
}

Attribute::Attribute(uint32_t function_header) : saved_(interpreter::g_tracing), changed_(false) {
    if (function_header & function::kTraceFlag) {
        interpreter::g_tracing = g_run.active && g_run.callbacks == 0;
        changed_ = true;
    } else if (function_header & function::kNoTraceFlag) {
        interpreter::g_tracing = false;
        changed_ = true;
    }
}

Attribute::~Attribute() {
    if (changed_) interpreter::g_tracing = saved_ && g_run.active;
}

}  // namespace kov::tracing

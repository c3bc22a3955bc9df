#include "runtime/stack.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/error.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/string.h"
#include "datatypes/unset.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/cycles.h"
#include "runtime/error.h"
#include "runtime/fatal.h"
#include "runtime/root.h"
#include "runtime/words.h"

namespace kov::stack {

ArgStack g_args;
FrameStack g_frames;
uint32_t g_paren_depth = 0;
bool g_gaps = false;
void (*g_fill_gaps)() = nullptr;
Cell* g_args_limit = nullptr;

namespace {

// Symbols of the labels every report skips.
uint32_t g_body_symbol = 0;
uint32_t g_anon_symbol = 0;

// The frame a `throw` started from, as a depth (0: none recorded).
uint32_t g_throw_origin = 0;

constexpr uint32_t kUnsetChunk = 1024;

void make_unset_cells() {
    Cell* grown = g_args.end + std::min<ptrdiff_t>(kUnsetChunk, g_args_limit - g_args.end);
    for (Cell* c = g_args.end; c < grown; c++) cell::make(c, TYPE_UNSET);
    g_args.end = grown;
}

// Set while a stack-overflow error is being raised: overflowing again then
// is fatal instead of recursing.
bool g_raising_overflow = false;

[[noreturn]] void overflow() {
    if (g_raising_overflow) {
        std::fflush(stdout);
        sys::runtime_error(19, KOV_HERE);  // "stack error or overflow"
    }
    struct Raising {
        Raising() { g_raising_overflow = true; }
        ~Raising() { g_raising_overflow = false; }
    } raising;
    cycles::reset();
    error::fire(err::internal::stack_overflow);
}

bool named(const Frame* f) {
    uint32_t s = f->symbol();
    return s != g_body_symbol && s != g_anon_symbol;
}

void restore_context(const Frame* f) {
    if (f->kind() == FRAME_FUNCTION && f->function_context) {
        context::set_stack_position(f->function_context, f->saved_values);
    }
}

// Own base of the frame at index i: the saved arguments of the record
// above it, or the current base when it is the top frame.
Cell* own_base(const Frame* f) {
    if (f + 1 < g_frames.top) return g_args.bottom + (f + 1)->saved_arguments;
    return g_args.arguments;
}

inline void push_frame(uint32_t header, Node word_context, Node function_context, uint32_t saved_values) {
    if (g_frames.top >= g_frames.end) frame_overflow();
    *g_frames.top++ = Frame{header, uint32_t(g_args.arguments - g_args.bottom), word_context, function_context,
                            saved_values};
    g_args.arguments = g_args.top;
}

Frame* find_target(bool (*is_target)(const Frame*), bool* walled) {
    fill_gaps();
    // The native that raised the exit is the top frame: the walk starts
    // below it.
    *walled = false;
    for (Frame* f = g_frames.top - 2; f >= g_frames.bottom; f--) {
        if (is_target(f)) return f;
        if (f->kind() == FRAME_TRY_ALL) {
            *walled = true;
            return nullptr;
        }
    }
    return nullptr;
}

// Drops every frame above the target, restoring contexts; the target stays
// on top with its own base current and `top` at that base.
Cell* land_on(Frame* target) {
    Cell* base = own_base(target);
    for (Frame* f = g_frames.top - 1; f > target; f--) restore_context(f);
    g_frames.top = target + 1;
    g_args.arguments = base;
    g_args.top = base;
    return base;
}

}  // namespace

void init() {
    Cell anchor;
    Node args = memory::alloc_fixed_series(kArgumentCells, 16);
    SeriesBuffer* b = memory::buffer_of(args);
    cell::make(&anchor, TYPE_BLOCK, 0, args);
    root::append(&anchor);
    g_args.bottom = g_args.arguments = g_args.top = reinterpret_cast<Cell*>(b->data());
    g_args.end = g_args.bottom;
    g_args_limit = g_args.bottom + b->capacity / 16;
    make_unset_cells();

    // The frame records live in a root series used as raw memory.
    Node frames = memory::alloc_fixed_series(kFrameSeriesCells, 16);
    SeriesBuffer* fb = memory::buffer_of(frames);
    cell::make(&anchor, TYPE_BINARY, 0, frames);
    root::append(&anchor);
    g_frames.bottom = g_frames.top = reinterpret_cast<Frame*>(fb->data());
    g_frames.end = g_frames.bottom + kFrameCapacity;
    g_throw_origin = 0;
    g_raising_overflow = false;
}

void cache_labels() {
    g_body_symbol = words::cells.body_label ? words::cells.body_label->data2 : 0;
    g_anon_symbol = words::cells.anon ? words::cells.anon->data2 : 0;
}

void free_all() {
    g_args = {};
    g_args_limit = nullptr;
    g_frames.bottom = g_frames.top = g_frames.end = nullptr;
    g_throw_origin = 0;
}

void raise_overflow() { overflow(); }

bool make_cells(const Cell* last) {
    while (g_args.end <= last) {
        if (g_args.end >= g_args_limit) return false;
        make_unset_cells();
    }
    return true;
}

void frame_overflow() {
    g_args.top = g_args.top - 5 < g_args.bottom ? g_args.bottom : g_args.top - 5;
    overflow();
}

Cell* push_slot_overflow() {
    if (g_args.end < g_args_limit) {
        make_unset_cells();
        return push_slot();
    }
    g_args.top = g_args.top + 1 - 5 < g_args.bottom ? g_args.bottom : g_args.top + 1 - 5;
    overflow();
}

void pop(uint32_t n) {
    g_args.top = uint32_t(g_args.top - g_args.bottom) < n ? g_args.bottom : g_args.top - n;
}

void set_last(const Cell* value) { cell::copy(value, g_args.arguments); }

void set_result(const Cell* value) {
    cell::copy(value, g_args.arguments);
    g_args.top = g_args.arguments + 1;
}

// ---- Frames -----------------------------------------------------------------

void mark_func(const Cell* word, Node function_context) {
    uint32_t saved = function_context ? context::stack_position(function_context) : 0;
    mark_function(word, function_context, saved, FRAME_FUNCTION);
}

void mark_interp_func(const Cell* word, Node function_context) {
    uint32_t saved = function_context ? context::stack_position(function_context) : 0;
    mark_function(word, function_context, saved, FRAME_INTERP_FUNCTION);
}

void mark_func_body(const Cell* word, Node function_context) {
    context::attach_stack_values(function_context, g_args.arguments);
    push_frame((word->data2 & 0xFFFFFF) | (FRAME_FUNCTION_BODY << 24), word->data1, 0, 0);
}

void unwind_func() {
    restore_context(g_frames.top - 1);
    unwind();
}

void unwind_func_last() {
    restore_context(g_frames.top - 1);
    unwind_last();
}

void revert() {
    Frame* f = --g_frames.top;
    g_args.top = g_args.arguments;  // the frame's own base: nothing of the call stays
    g_args.arguments = g_args.bottom + f->saved_arguments;
}

void revert_func() {
    restore_context(g_frames.top - 1);
    revert();
}

void revert_checked() {
    if (g_frames.top == g_frames.bottom) return;
    Frame* f = --g_frames.top;
    restore_context(f);
    if (g_frames.top == g_frames.bottom) {
        g_args.arguments = g_args.top = g_args.bottom;
        return;
    }
    g_args.top = g_args.arguments;
    g_args.arguments = g_args.bottom + f->saved_arguments;
}

void unroll_to(uint32_t kind, bool keep) {
    fill_gaps();
    Frame* remembered = g_frames.top;
    Frame* found = nullptr;
    while (g_frames.top > g_frames.bottom) {
        Frame* f = --g_frames.top;
        restore_context(f);
        found = f;
        if (f->kind() == kind || f->kind() == FRAME_TRY_ALL) break;
    }
    if (!found) return;
    // The frame found stays on the stack in every case.
    if (keep) g_frames.top = found + 1;
    if (g_frames.top == remembered) {
        g_args.top = g_args.arguments + 1;
    } else if (g_frames.top == g_frames.bottom) {
        g_args.arguments = g_args.top = g_args.bottom;
    } else {
        // With keep the record at the top is the one above the frame found
        // (whose saved base is the found frame's own); without, the frame
        // found itself (its caller's base).
        g_args.top = g_args.arguments + 1;
        g_args.arguments = g_args.bottom + g_frames.top->saved_arguments;
    }
    g_frames.top = found + 1;
}

void unroll(uint32_t kind) {
    Cell* from = g_args.arguments;
    Cell value = *from;
    unroll_to(kind, false);
    Frame* found = g_frames.top - 1;
    // The found frame's own base: the saved base of the record above it.
    Cell* base = g_args.bottom + (found + 1)->saved_arguments;
    *base = value;
    g_args.arguments = base;
    g_args.top = base;
}

void unroll_loop(bool continue_) { unroll_to(FRAME_LOOP, continue_); }

Frame* top_frame() {
    fill_gaps();
    return g_frames.top > g_frames.bottom ? g_frames.top - 1 : nullptr;
}

Frame* frame_at(uint32_t index) {
    fill_gaps();
    return g_frames.bottom + index;
}

uint32_t frame_depth() { return uint32_t(g_frames.top - g_frames.bottom); }

void set_frame_depth(uint32_t depth) {
    fill_gaps();
    while (frame_depth() > depth) restore_context(--g_frames.top);
}

void set_body_flag(bool on) {
    Frame* f = top_frame();
    if (!f) return;
    if (on) f->header |= kFrameBodyFlag;
    else f->header &= ~kFrameBodyFlag;
}

void set_interp_flag() {
    if (Frame* f = top_frame()) f->header |= kFrameInterpFlag;
}

Frame* claim_body_flag() {
    fill_gaps();
    if (g_frames.top - g_frames.bottom < 2) return nullptr;
    Frame* f = g_frames.top - 2;
    if (f->body()) return nullptr;
    f->header |= kFrameBodyFlag;
    return f;
}

void clear_body_flag(Frame* frame) {
    if (frame) frame->header &= ~kFrameBodyFlag;
}

bool from_interpreter(const Frame* from, bool first_only) {
    fill_gaps();
    const Frame* f = (from ? from : g_frames.top - 1) - 1;
    for (; f >= g_frames.bottom; f--) {
        if (f->interpreted()) return true;
        if (first_only) return false;
    }
    return false;
}

// ---- Reports ------------------------------------------------------------------

// The word naming the frame, as a word! cell.
static Cell frame_word(const Frame* f) {
    Cell w = *context::find_word(f->word_context ? f->word_context : context::global(), f->symbol());
    return *cell::make(&w, TYPE_WORD, w.data1, w.data2, w.data3);
}

Cell call_word() {
    fill_gaps();
    Frame* start = g_frames.top;
    // An origin above the current top belongs to frames already gone.
    if (g_throw_origin && g_throw_origin <= frame_depth()) start = g_frames.bottom + g_throw_origin;
    g_throw_origin = 0;
    for (Frame* f = start - 1; f >= g_frames.bottom; f--) {
        if (named(f)) return frame_word(f);
    }
    return *words::cells.not_found;
}

Cell caller_word(uint32_t stop) {
    Frame* own = g_frames.top - 1;
    while (own >= g_frames.bottom && own->kind() != FRAME_FUNCTION) own--;
    if (own < g_frames.bottom) return *words::cells.not_found;
    for (Frame* f = own - 1; f >= g_frames.bottom; f--) {
        if (f->kind() == FRAME_NATIVE && f->symbol() == stop) break;
        if (f->kind() == FRAME_FUNCTION && named(f)) return frame_word(f);
    }
    return frame_word(own);
}

void clear_throw_origin() { g_throw_origin = 0; }

Catching::Catching(bool walled) : top_(g_args.top), arguments_(g_args.arguments), depth_(frame_depth()) {
    // The frame comes from the reserve when the language's frames are
    // full: raised here, stack-overflow would unroll to an outer try frame
    // and then reach the catch around this one as if the guarded code had
    // raised it, with that try's frames already gone. Inside, the next
    // frame any code pushes overflows, and lands on this one.
    if (g_frames.top >= g_frames.end + kCatchReserve) {
        std::fflush(stdout);
        sys::runtime_error(19, KOV_HERE);  // "stack error or overflow"
    }
    *g_frames.top++ = Frame{(g_anon_symbol & 0xFFFFFF) | (uint32_t(walled ? FRAME_TRY_ALL : FRAME_TRY) << 24),
                            uint32_t(g_args.arguments - g_args.bottom), 0, 0, 0};
    g_args.arguments = g_args.top;
}

Catching::~Catching() {
    set_frame_depth(depth_);
    g_args.arguments = arguments_;
    g_args.top = top_;
    g_throw_origin = 0;
}

void trace_calls(Cell* block) {
    fill_gaps();
    for (Frame* f = g_frames.top - 1; f >= g_frames.bottom; f--) {
        if (!named(f)) continue;
        Node ctx = f->function_context ? f->function_context : context::global();
        Cell w = *context::find_word(ctx, f->symbol());
        block::append_copy(block, &w);
        Cell n;
        integer::make_at(&n, int32_t(f->saved_arguments));
        block::append_copy(block, &n);
    }
}

namespace {

// The frames from the bottom up to (not including) the frame at `last`.
template <typename Visit>
void walk_named(int last, Visit visit) {
    fill_gaps();
    // The records up to `last` are read even above the frame top: an error
    // formed after its frames were unrolled still finds them, since nothing
    // has been pushed over them yet.
    uint32_t end = last < 0 ? 0 : uint32_t(last);
    if (end > kFrameCapacity + kCatchReserve) end = kFrameCapacity + kCatchReserve;
    for (uint32_t i = 0; i < end; i++) {
        Frame* f = g_frames.bottom + i;
        if (named(f)) visit(f);
    }
}

}  // namespace

// Whether the frame's word holds a function: its value, or for a global
// word the library's own (a library call's frame whose word a script set
// to something else still names the function).
static bool names_function(const Frame* f) {
    if (cell::type(context::symbol_value(f->symbol(), f->word_context)) == TYPE_FUNCTION) return true;
    if (f->word_context && f->word_context != context::global()) return false;
    const Cell* v = context::library_value(f->symbol());
    return v && cell::type(v) == TYPE_FUNCTION;
}

int form_call_words(int depth, int frame_index, Cell* buffer, int part) {
    walk_named(frame_index, [&](Frame* f) {
        if (part <= 0) return;
        if (depth <= 1 && !names_function(f)) return;
        Cell w = *context::find_word(f->word_context ? f->word_context : context::global(), f->symbol());
        part = actions::form(&w, buffer, nullptr, part);
        string::append_c_text(buffer, " ");
        part -= 1;
    });
    return part;
}

void capture_call_words(int depth, Cell* block, int frame_index) {
    walk_named(frame_index, [&](Frame* f) {
        if (depth <= 1 && !names_function(f)) return;
        Cell w = *context::find_word(f->word_context ? f->word_context : context::global(), f->symbol());
        cell::make(&w, TYPE_WORD, w.data1, w.data2, w.data3);
        block::append_copy(block, &w);
    });
}

void mark_frames(void (*mark_context)(Node node)) {
    fill_gaps();
    uint32_t self = words::sym.self;
    for (Frame* f = g_frames.bottom; f < g_frames.top; f++) {
        if (f->word_context) {
            if (f->symbol() == self) gc::mark_block(f->word_context);
            else mark_context(f->word_context);
        }
        if (f->function_context) {
            mark_context(f->function_context);
            if (f->saved_values && !context::on_stack(f->function_context)) gc::mark_block(f->saved_values);
        }
    }
}

void reset_all() {
    g_args.arguments = g_args.top = g_args.bottom;
    g_frames.top = g_frames.bottom;
    g_throw_origin = 0;
}

// ---- Exits --------------------------------------------------------------------

namespace {

ExitEventHook g_exit_event_hook = nullptr;

}  // namespace

void set_exit_event_hook(ExitEventHook hook) { g_exit_event_hook = hook; }

namespace {

// Drops the frames down to the nearest try frame, that frame too: the
// argument base is then that of the code that entered the try, which finds
// the error pushed.
void unroll_for_error() {
    Cell* remembered = g_args.top;
    unroll_to(FRAME_TRY, false);
    if (g_frames.top > g_frames.bottom) --g_frames.top;
    g_args.top = remembered < g_args.arguments ? g_args.arguments : remembered;
}

}  // namespace

void raise_error(Throw& t) {
    fill_gaps();
    // A stack overflow leaves no room for the callback.
    if (g_exit_event_hook && !(t.error == err::internal::stack_overflow)) {
        gc::Roots roots;  // the callback may raise and catch errors of its own
        roots.add(&t.value);
        g_exit_event_hook(EXIT_EVENT_ERROR, &t.value);
    }
    if (cell::type(&t.value) == TYPE_ERROR && g_frames.top > g_frames.bottom) {
        const Cell* where = error::field(&t.value, error::FIELD_WHERE);
        if (where && cell::type(where) == TYPE_NONE) {
            Cell call = call_word();
            error::set_where(&t.value, &call);
        }
        record_error_frame(&t.value);
        unroll_for_error();
    }
    g_throw_origin = 0;
    throw t;
}

void rethrow(const Throw& t) {
    fill_gaps();
    Throw again = t;
    if (again.code == THROW_ERROR && cell::type(&again.value) == TYPE_ERROR && g_frames.top > g_frames.bottom)
        unroll_for_error();
    g_throw_origin = 0;
    throw again;
}

namespace {

bool is_loop(const Frame* f) { return f->kind() == FRAME_LOOP; }
bool has_body_flag(const Frame* f) { return f->body(); }

}  // namespace

Status throw_break(bool with_value, bool continue_) {
    Cell value;
    if (with_value) value = *g_args.arguments;
    else cell::make(&value, TYPE_UNSET);
    bool walled;
    Frame* target = find_target(is_loop, &walled);
    if (!target) error::fire(continue_ ? err::throw_::continue_ : err::throw_::break_);
    *land_on(target) = value;
    return continue_ ? STATUS_CONTINUE : STATUS_BREAK;
}

Status throw_return(bool with_value) {
    Cell value;
    if (with_value) value = *g_args.arguments;
    else cell::make(&value, TYPE_UNSET);
    bool walled;
    Frame* target = find_target(has_body_flag, &walled);
    if (!target) error::fire(err::throw_::return_);
    *land_on(target) = value;
    return with_value ? STATUS_RETURN : STATUS_EXIT;
}

namespace {
const Cell* g_thrown_name = nullptr;
}

bool (*g_catch_names_match)(const Cell* thrown, const Cell* names) = nullptr;

bool catches_by_name(const Cell* name) { return innermost_catch_by_name(name) != nullptr; }

const Frame* innermost_catch_by_name(const Cell* name) {
    fill_gaps();
    if (!g_catch_names_match) return nullptr;
    for (Frame* f = g_frames.top - 1; f >= g_frames.bottom; f--) {
        if (f->kind() != FRAME_CATCH || f->saved_values == 0) continue;
        if (g_catch_names_match(name, g_args.bottom + (f->saved_values - 1))) return f;
    }
    return nullptr;
}

void mark_named_catch(uint32_t symbol_id, const Cell* names) {
    mark(symbol_id, 0, FRAME_CATCH);
    (g_frames.top - 1)->saved_values = uint32_t(names - g_args.bottom) + 1;
}

void throw_value(uint32_t code) {
    // A catch that passes a throw on raises it again: one event per throw.
    if (!g_throw_origin && g_exit_event_hook) g_exit_event_hook(EXIT_EVENT_THROW, g_args.arguments);
    Cell value = *g_args.arguments;
    Cell name = *(g_args.arguments + 1);
    // The origin is the frame below the throw native's own, so that an
    // error for a throw nothing catches names the function that threw.
    if (!g_throw_origin) g_throw_origin = frame_depth() - 1;
    // A named catch whose names do not take this throw is passed over, as
    // if it were not there: the throw goes on to the next catch, or fails
    // where it was thrown, inside the tries around it.
    g_thrown_name = &name;
    bool walled;
    Frame* target = find_target(
        [](const Frame* f) {
            if (f->kind() != FRAME_CATCH) return false;
            if (f->saved_values == 0 || !g_catch_names_match) return true;
            return g_catch_names_match(g_thrown_name, g_args.bottom + (f->saved_values - 1));
        },
        &walled);
    g_thrown_name = nullptr;
    if (!target) error::fire(err::throw_::throw_, &value);
    land_on(target);
    push(&value);
    push(&name);
    Throw t{};
    t.code = code;
    t.value = value;
    t.name = name;
    throw t;
}

void adjust_post_try() {
    if (g_args.top > g_args.arguments && cell::type(g_args.top - 1) == TYPE_ERROR) {
        *g_args.arguments = *(g_args.top - 1);
    }
    g_args.top = g_args.arguments + 1;
}

void record_error_frame(const Cell* err) {
    Cell* field = error::field(err, error::FIELD_STACK);
    if (!field || cell::type(field) == TYPE_BLOCK) return;
    integer::make_at(field, int32_t(frame_depth()));
}

}  // namespace kov::stack

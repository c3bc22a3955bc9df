// The block walker: one table of evaluators indexed by the type of the
// cell at the position, and the infix check after each value.
#include "evaluator/interpreter.h"

#include <cstdlib>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/native.h"
#include "datatypes/object-layout.h"
#include "datatypes/symbol.h"
#include "datatypes/unset.h"
#include "datatypes/word.h"
#include "evaluator/arithmetic-fast.h"
#include "evaluator/function-call.h"
#include "evaluator/interpreter-internal.h"
#include "evaluator/native-stack.h"
#include "evaluator/natives.h"
#include "evaluator/series-fast.h"
#include "runtime/stack.h"
#include "evaluator/tracing.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/root.h"
#include "runtime/words.h"
#include "evaluator/vm.h"

namespace kov::interpreter {

static_assert(natives::SLOT_UNLESS == natives::SLOT_IF + 1 && natives::SLOT_EITHER == natives::SLOT_IF + 2,
              "the control natives' slots follow each other");

bool g_tracing = false;
bool g_fast_paths = true;
bool g_compiled = false;
static_assert(stack::FRAME_NATIVE == 0x02 && stack::FRAME_INTERP_NATIVE == 0x82, "native_frame_kind's values");
Node g_global_context = 0;
Node g_global_values = 0;
GlobalValues g_global{nullptr, 0, 0};

void refresh_global_values() {
    SeriesBuffer* b = memory::buffer_of(g_global_values);
    g_global = GlobalValues{reinterpret_cast<Cell*>(b->head_ptr()), (b->capacity - b->head) / 16,
                            memory::detail::g_layout_epoch};
}

namespace {

// The code stack: the cursors of the running blocks, parens and eval_next
// expressions, innermost on top, each entry the cursor's address with bit
// 0 set when it was pushed in compiled mode (compiled code names no code:
// an error in it is near the interpreted statement that called in). An
// entry costs a store and its removal a decrement, where saving and
// putting back a current-code cell moved 32 bytes; the current code is
// made from the top entries only when asked for (current_code).
//
// Room: every block run marks a frame, an eval_next runs under the frame
// of the native that walks, and parens count against the frame stack's
// room (ParenDepth), so the entries never outnumber the frame capacity.
constexpr uint32_t kCodeCapacity = stack::kFrameCapacity + stack::kCatchReserve + 64;
uintptr_t g_code_stack[kCodeCapacity];

}  // namespace

uintptr_t* g_code_top = g_code_stack;

namespace {

// The collector keeps the blocks the entries run.
void mark_code_stack() {
    stack::fill_gaps();
    for (uintptr_t* e = g_code_stack; e < g_code_top; e++) {
        gc::mark_block(reinterpret_cast<const Cursor*>(*e & ~uintptr_t(1))->node);
    }
}

Cell* g_code = nullptr;  // a root cell: current_code's view

// The tracing of the interpreted code that entered compiled mode: what
// interpreted code run from compiled mode traces with.
bool g_outer_tracing = false;

// Compiled mode for a scope: no events, the caller's tracing kept aside.
class Compiled {
public:
    Compiled() : compiled_(g_compiled), tracing_(g_tracing), outer_(g_outer_tracing) {
        if (!g_compiled) g_outer_tracing = g_tracing;
        g_compiled = true;
        g_tracing = false;
    }
    ~Compiled() {
        g_compiled = compiled_;
        if (compiled_) {
            g_tracing = tracing_;
        } else {
            // Back to the interpreted caller with the tracing it resumes
            // with, which the compiled code may have switched.
            g_tracing = g_outer_tracing;
            g_outer_tracing = outer_;
        }
    }
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;

private:
    bool compiled_, tracing_, outer_;
};

// Interpreted mode for a scope entered from compiled mode.
class Interpreted {
public:
    Interpreted() : outer_(g_outer_tracing) {
        g_compiled = false;
        g_tracing = g_outer_tracing;
    }
    ~Interpreted() {
        g_compiled = true;
        g_tracing = false;
        g_outer_tracing = outer_;
    }
    Interpreted(const Interpreted&) = delete;
    Interpreted& operator=(const Interpreted&) = delete;

private:
    bool outer_;
};

// The frame kinds of the running mode.
inline uint32_t block_frame() { return g_compiled ? stack::FRAME_BLOCK : stack::FRAME_INTERP_BLOCK; }

using Evaluator = Status (*)(const Cell* value, Cursor& at, uint32_t flags);

// A trace event at the cursor; the callback may change the block, so the
// cursor is synced after it.
inline void fire(uint32_t event, Cursor& at, const Cell* ref, const Cell* value) {
    tracing::fire_at(event, at, at.index, ref, value);
    at.sync();
}

// The push event: a value was produced without a call.
inline void pushed(Cursor& at) {
    if (g_tracing) fire(tracing::EV_PUSH, at, nullptr, stack::g_args.top - 1);
}

Status literal(const Cell* value, Cursor& at, uint32_t) {
    stack::push(value);
    pushed(at);
    return STATUS_OK;
}

inline bool lists_may_run() { return vm::g_enabled && !g_tracing && !g_compiled && g_fast_paths; }

// The statements from the cursor, each one's value replacing the last in
// the cell at `base` (unset! when there are none). A paren's statements
// run this way where the paren stands: no frame of their own (a paren
// names no call and no exit stops at it). Inlined into its callers: it is
// the walker's hottest loop. The caller has put the cursor on the code
// stack; until the first statement's safepoint has passed, its start names
// nothing and the code below it stays current.
//
// A block's statements (kToLists) hand a statement that starts a loop,
// with the block's rest, to an instruction list made there while lists
// may run, so that the loop runs compiled even in code entered only once.
template <bool kToLists>
[[gnu::always_inline]] inline Status statements(Cursor& at, Cell* base) {
    at.sync();
    if (at.index >= at.count) {
        cell::make(stack::push_slot(), TYPE_UNSET);
        return STATUS_OK;
    }
    do {
        stack::g_args.top = base;
        if (gc::safepoint()) at.sync();
        at.start = at.index;
        if (kToLists && vm::starts_loop(at.cells + at.index) && lists_may_run()) {
            Status s;
            bool ran = vm::run_rest(at, s);
            if (ran && s) return s;
            at.sync();
            if (ran) continue;
        }
        if (Status s = step(at, 0)) return s;
        if (g_tracing) fire(tracing::EV_EXPR, at, nullptr, stack::g_args.top - 1);
    } while (at.index < at.count);
    return STATUS_OK;
}

[[gnu::always_inline]] inline Status run_statements(Cursor& at) { return statements<false>(at, stack::g_args.top); }

// An untraced paren, inlined into the step's evaluator and the operand's
// exported entry.
[[gnu::always_inline]] inline Status run_paren(const Cell* value) {
    native_stack::check();
    ParenDepth depth;
    Cursor inner = cursor_of(value);
    CodeEntry entry(inner);
    return run_statements(inner);
}

// A traced paren shows its block with its frames, as the `frame` of its
// events counts them.
[[gnu::noinline]] Status paren_traced(const Cell* value) {
    Cell p = *value;
    stack::mark_native(word::symbol_of(words::cells.body_label));
    Status s = eval_block(&p, true);
    if (s == STATUS_OK) stack::unwind();
    return s;
}

Status paren(const Cell* value, Cursor& at, uint32_t) {
    Status s = g_tracing ? paren_traced(value) : run_paren(value);
    at.sync();
    return s;
}

// A word whose value is a call or an error; v is its value cell, or null
// when the general look-up must find it (or raise).
[[gnu::noinline]] Status word_acting(const Cell* value, const Cell* v, Cursor& at) {
    Cell w = *value;
    if (!v) v = word::get_value(&w);
    switch (cell::type(v)) {
        case TYPE_UNSET: error::fire(err::script::no_value, &w);
        case TYPE_NATIVE:
            if (native::index_of(v) - natives::SLOT_IF < 3u) {  // if, unless, either
                Cell callee = *v;
                Status s = call_control(&callee, at, &w);
                at.sync();
                return s;
            }
            [[fallthrough]];
        case TYPE_ACTION: {
            Cell callee = *v;
            Status s = cell::type(&callee) == TYPE_ACTION && fast::series_site(native::index_of(&callee))
                           ? call_series(&callee, at, &w)
                           : call_word(&callee, at, &w);
            at.sync();
            return s;
        }
        case TYPE_FUNCTION: {
            Cell callee = *v;
            Status s = call_function_word(&callee, at, &w);
            at.sync();
            return s;
        }
        case TYPE_ROUTINE: {
            Cell callee = *v;
            Status s = call(&callee, at, &w, &w, nullptr, nullptr);
            at.sync();
            return s;
        }
        case TYPE_OP: error::fire(err::script::no_op_arg, &w);
        default: stack::push(v); pushed(at); return STATUS_OK;
    }
}

// A word's value is pushed; the rest is out of line.
Status word(const Cell* value, Cursor& at, uint32_t) {
    const Cell* v = word_value(value);
    if (v && pushed_as_is(cell::type(v))) [[likely]] {
        stack::push(v);
        pushed(at);
        return STATUS_OK;
    }
    return word_acting(value, v, at);
}

// Compiled code sets a word without a frame of its own.
[[gnu::noinline]] Status set_word_compiled(const Cell* value, Cursor& at) {
    Cell w = *value;
    Cell* slot = stack::push(&w);
    if (Status s = step(at, 0)) return s;
    Cell v = *(stack::g_args.top - 1);
    stack::g_args.top = slot + 1;
    *slot = v;  // the value stays rooted in the result cell
    if (cell::type(&v) == TYPE_UNSET) error::fire(err::script::need_value, &w);
    word::set_value_in(&w, slot, word::context_of(&w), true);  // an owning object is told, as the interpreted set does
    at.sync();
    return STATUS_OK;
}

// The set itself, the word at the frame's base and the value above it.
[[gnu::always_inline]] inline Status set_word_rest(const Cell* w, Cursor& at) {
    if (g_tracing) fire(tracing::EV_SET, at, w, stack::arg(1));
    // A global word, or one of a running function's context, is written in
    // place: no object, no handler to tell.
    Cell* slot = written_in_place(w);
    if (slot && cell::type(stack::arg(1)) != TYPE_UNSET) {
        *slot = *stack::arg(1);
        *stack::arg(0) = *slot;
    } else if (!slot && g_fast_paths && !g_tracing && cell::type(stack::arg(1)) != TYPE_UNSET &&
               field_set_word(w, stack::arg(1))) {
        *stack::arg(0) = *stack::arg(1);
    } else {
        word::set_from_arguments(true);  // a change handler may run
        at.sync();
    }
    stack::unwind();
    return STATUS_OK;
}

Status set_word(const Cell* value, Cursor& at, uint32_t) {
    Cell w = *value;
    if (at.index >= at.count) error::fire(err::script::need_value, &w);
    if (g_compiled) [[unlikely]] return set_word_compiled(value, at);
    stack::mark_word(&w, stack::FRAME_INTERP_NATIVE);
    stack::push(&w);
    if (Status s = step(at, 0)) return s;
    return set_word_rest(&w, at);
}

Status set_path(const Cell* value, Cursor& at, uint32_t) {
    Cell p = *value;
    if (at.index >= at.count) error::fire(err::script::need_value, &p);
    if (g_compiled) [[unlikely]] {
        stack::mark(word::symbol_of(words::cells.eval_set_path), 0, stack::FRAME_NATIVE);
    } else {
        stack::mark(word::symbol_of(words::cells.set_path), 0, stack::FRAME_INTERP_NATIVE);
    }
    // The value comes first, before any part of the path is evaluated.
    if (Status s = step(at, 0)) return s;
    return finish_set_path(&p, at);
}

Status get_word(const Cell* value, Cursor& at, uint32_t) {
    Cell w = *value;
    stack::push(word::get_value(&w));
    pushed(at);
    return STATUS_OK;
}

Status lit_word(const Cell* value, Cursor& at, uint32_t) {
    Cell* c = stack::push(value);
    c->header = TYPE_WORD;
    pushed(at);
    return STATUS_OK;
}

Status path(const Cell* value, Cursor& at, uint32_t) {
    // The sites push the value alone, where the general path pushes the
    // path and then the value: they answer where both would fit.
    if (!g_tracing && g_fast_paths && stack::call_fits(0, 2)) {
        if (const Cell* cells = site_path(value)) {
            if (fast::g_block_sites && fast::path_pick(cells)) return STATUS_OK;
        } else {
            uint32_t method;
            if (const Cell* field = field_read(value, method)) {
                if (method) return field_method(value, field, method, at);
                stack::push(field);
                return STATUS_OK;
            }
        }
    }
    Cell* p = stack::push(value);  // the path stays rooted while it runs
    Status s = eval_path(p, at, PathMode::normal, nullptr, false);
    at.sync();
    if (s) return s;
    *p = *(stack::g_args.top - 1);
    stack::g_args.top = p + 1;
    return STATUS_OK;
}

Status get_path(const Cell* value, Cursor& at, uint32_t) {
    Cell* p = stack::push(value);
    Status s = eval_path(p, at, PathMode::get, nullptr, false);
    at.sync();
    if (s) return s;
    *p = *(stack::g_args.top - 1);
    stack::g_args.top = p + 1;
    return STATUS_OK;
}

Status lit_path(const Cell* value, Cursor& at, uint32_t) {
    Cell* c = stack::push(value);
    cell::set_type(c, TYPE_PATH);
    c->data3 = 0;
    pushed(at);
    return STATUS_OK;
}

Status op_value(const Cell*, Cursor&, uint32_t) { error::fire(err::internal::not_done); }

Status function_value(const Cell* value, Cursor& at, uint32_t flags) {
    if (flags & STEP_PASSIVE) return literal(value, at, flags);
    Cell callee = *value;
    Status s = call(&callee, at, nullptr, words::cells.anon, nullptr, nullptr);
    at.sync();
    return s;
}

Status issue(const Cell* value, Cursor& at, uint32_t flags) {
    const Cell* next = at.synced_cell();
    if (next && cell::type(next) == TYPE_BLOCK) {
        uint32_t s = symbol::canonical(word::symbol_of(value));
        if (s == symbol::canonical(words::sym.system) || s == symbol::canonical(words::sym.system_global)) {
            error::fire(err::internal::kov_system);
        }
    }
    return literal(value, at, flags);
}

struct EvaluatorTable {
    Evaluator row[256];
    constexpr EvaluatorTable() : row{} {
        for (Evaluator& e : row) e = literal;
        row[TYPE_PAREN] = paren;
        row[TYPE_WORD] = word;
        row[TYPE_SET_WORD] = set_word;
        row[TYPE_SET_PATH] = set_path;
        row[TYPE_GET_WORD] = get_word;
        row[TYPE_LIT_WORD] = lit_word;
        row[TYPE_PATH] = path;
        row[TYPE_GET_PATH] = get_path;
        row[TYPE_LIT_PATH] = lit_path;
        row[TYPE_OP] = op_value;
        row[TYPE_NATIVE] = function_value;
        row[TYPE_ACTION] = function_value;
        row[TYPE_FUNCTION] = function_value;
        row[TYPE_ROUTINE] = function_value;
        row[TYPE_ISSUE] = issue;
    }
};
constexpr EvaluatorTable kEvaluators;

// The op! a word names now, or null. A word of a function context that is
// not running has no values and is never an operator.
inline const Cell* operator_of(const Cell* next) {
    if (cell::type(next) != TYPE_WORD) return nullptr;
    const Cell* v = bound_value(next);
    return v && cell::type(v) == TYPE_OP ? v : nullptr;
}

// The ordinary call of the operator word `next` at the cursor, whose value
// is `op`; the left operand is the cell at `start`.
[[gnu::noinline]] Status operator_call(Cursor& at, Cell* start, const Cell* next, const Cell* op) {
    Cell name = *next;
    Cell callee = *op;
    if (g_tracing) fire(tracing::EV_FETCH, at, nullptr, &name);
    at.index++;
    callee.header = op::source_type(&callee);
    gc::Roots roots;  // the operator's value may be redefined by its right operand
    roots.add(&callee);
    Status s = call(&callee, at, &name, &name, nullptr, start);
    at.sync();
    return s;
}

// Kept out of line and entered only when an operator follows the value:
// the step stays small for the rest. `op` is the value of the word `next`
// at the cursor. The loop itself holds only the inline operators; the
// ordinary call is out of line, so the loop saves few registers.
[[gnu::noinline]] Status infix(Cursor& at, Cell* start, const Cell* next, const Cell* op) {
    for (;;) {
        Status s;
        if (g_tracing || !fast::try_infix(op, next, at, start, s)) s = operator_call(at, start, next, op);
        if (s) return s;
        if (!(next = at.synced_cell()) || !(op = operator_of(next))) return STATUS_OK;
    }
}

}  // namespace

Status paren_in_place(const Cell* value) { return run_paren(value); }

Status finish_set_path(const Cell* path, Cursor& at) {
    Cell p = *path;
    if (g_tracing) {
        fire(tracing::EV_SET, at, &p, stack::arg(0));
    } else if (g_fast_paths && stack::call_fits(0, 2) &&
               (field_write(&p, stack::arg(0)) || (fast::g_block_sites && fast::path_poke(&p, stack::arg(0))))) {
        stack::unwind();
        return STATUS_OK;
    }
    stack::push(&p);
    Status s = eval_path(stack::arg(1), at, PathMode::set, stack::arg(0), false);
    at.sync();
    if (s) return s;
    stack::unwind();
    return STATUS_OK;
}

Status finish_set_word(Cursor& at) {
    Cell w = *stack::arg(0);
    at.sync();
    return set_word_rest(&w, at);
}

Status walk_statements(Cursor& at, Cell* base) {
    at.sync();
    if (at.index >= at.count) return STATUS_OK;  // the last value stays at `base`
    return statements<false>(at, base);
}

Status continue_infix(Cursor& at, Cell* start) {
    const Cell* next = at.synced_cell();
    if (!next) return STATUS_OK;
    const Cell* op = operator_of(next);
    return op ? infix(at, start, next, op) : STATUS_OK;
}

Status eval_expression(Cursor& at, uint32_t flags) {
    at.sync();
    return step(at, flags);
}

// One copy of the step serves every caller: a copy specialised on its
// flags would split the walker's hottest code in two. (clang makes no such
// copies and has no attribute to forbid them.)
#if defined(__clang__)
#define KOV_ONE_COPY
#else
#define KOV_ONE_COPY [[gnu::noclone]]
#endif
KOV_ONE_COPY Status step(Cursor& at, uint32_t flags) {
    Cell* start = stack::g_args.top;
    // The callback of a trace event may change the block: the cell is read
    // after it.
    if (g_tracing) fire(tracing::EV_FETCH, at, nullptr, at.cell());
    if (at.index >= at.count) {
        cell::make(stack::push_slot(), TYPE_UNSET);
        return STATUS_OK;
    }
    const Cell* value = at.cells + at.index;
    at.index++;
    if (Status s = kEvaluators.row[cell::type(value)](value, at, flags)) return s;
    if (flags & STEP_NO_INFIX) return STATUS_OK;
    const Cell* next = at.synced_cell();
    if (!next) return STATUS_OK;
    const Cell* op = operator_of(next);
    return op ? infix(at, start, next, op) : STATUS_OK;
}

namespace {

// A block's statements: by its instruction list when it has one, else by
// the walker. Lists run untraced, outside compiled mode.
inline Status block_statements(Cursor& at) {
    if (lists_may_run()) {
        Status s;
        Cell* base = stack::g_args.top;
        if (vm::run_block(at, s) && (s || at.index >= memory::buffer_of(at.node)->used() / 16)) return s;
        return statements<true>(at, base);
    }
    return run_statements(at);
}

inline Status run_block(const Cell* block, bool into_last) {
    native_stack::check();
    stack::mark(word::symbol_of(words::cells.body_label), 0, block_frame());
    Cursor at = cursor_of(block);
    CodeEntry entry(at);
    if (g_tracing) tracing::fire_at(tracing::EV_ENTER, at, at.index, nullptr, nullptr);
    if (Status s = block_statements(at)) return s;
    if (g_tracing) tracing::fire_at(tracing::EV_EXIT, at, at.index, nullptr, stack::g_args.top - 1);
    if (into_last) stack::unwind_last();
    else stack::unwind();
    return STATUS_OK;
}

[[gnu::noinline]] Status eval_interpreted(const Cell* block, bool into_last) {
    // A block the library did not make is the user's code (or made from
    // it): the checking build collects at every safepoint from here on.
    if (!library_q(block)) gc::user_code_starts();
    Interpreted mode;
    return run_block(block, into_last);
}

}  // namespace

Status eval_block(const Cell* block, bool into_last) {
    if (g_compiled) [[unlikely]] return eval_interpreted(block, into_last);
    return run_block(block, into_last);
}

bool tracing_state() { return g_compiled ? g_outer_tracing : g_tracing; }

void set_tracing_state(bool on) {
    if (g_compiled) g_outer_tracing = on;
    else g_tracing = on;
}

Status eval_compiled(const Cell* block, bool into_last) {
    Compiled mode;
    return run_block(block, into_last);
}

Status run_in_compiled_mode(Status (*code)(void* data), void* data) {
    Compiled mode;
    return code(data);
}

ModeFor::ModeFor(const Cell* block) : switched_(g_compiled && !library_q(block)), tracing_(g_outer_tracing) {
    if (!switched_) return;
    gc::user_code_starts();
    g_compiled = false;
    g_tracing = g_outer_tracing;
}

ModeFor::~ModeFor() {
    if (!switched_) return;
    g_compiled = true;
    g_tracing = false;
    g_outer_tracing = tracing_;
}

void mark_library(const Cell* block) { block::set_flag_deep(block, SERIES_LIBRARY); }

void made_function(const Cell* body, const Cell* fn) {
    if (!g_compiled || !library_q(body)) return;
    function::set_compiled(fn, true);
    Cell copied = *function::payload(fn, function::PAYLOAD_BODY);
    if (cell::type(&copied) == TYPE_BLOCK) mark_library(&copied);
}

void BodyPasses::release() {
    if (!framed_) return;
    framed_ = false;
    stack::unwind_last();
}

Status BodyPasses::run() {
    if (g_tracing || (g_compiled && !library_q(body_))) {
        release();
        return eval_block(body_, true);
    }
    native_stack::check();
    if (framed_) {
        stack::reset();
    } else {
        stack::mark(word::symbol_of(words::cells.body_label), 0, block_frame());
        framed_ = true;
    }
    Cursor at = cursor_of(body_);
    CodeEntry entry(at);
    Status s = block_statements(at);
    if (s) {
        framed_ = false;  // the exit has dropped the frame
        return s;
    }
    // The value stays in the kept frame's result slot: `release` hands it
    // to the loop frame's, as unwind_last does at the end of eval_block.
    return STATUS_OK;
}

Status eval_next(Cursor& at) {
    if (at.at_end()) {
        cell::make(stack::push_slot(), TYPE_UNSET);
        return STATUS_OK;
    }
    CodeEntry entry(at);
    at.start = at.index;
    return eval_expression(at, 0);
}

void add_markers() { gc::add_marker(mark_code_stack); }

Cell* current_code() {
    stack::fill_gaps();
    cell::make(g_code, TYPE_UNSET);
    for (uintptr_t* e = g_code_top; e > g_code_stack;) {
        uintptr_t entry = *--e;
        if (entry & 1) continue;  // compiled code keeps naming the statement that called it
        const Cursor* at = reinterpret_cast<const Cursor*>(entry);
        if (at->start == Cursor::kNotStarted) continue;
        cell::make(g_code, at->type, at->start, at->node);
        break;
    }
    return g_code;
}

namespace {

// Runtime code calling a language value (a sort comparator, ...): the
// arguments given, the refinements off, the answer copied out. An exit that
// leaves the call becomes a Throw of its code.
void run_for_runtime(const Cell* function, const Cell* args, uint32_t count, Cell* result, int kind) {
    if (lists_may_run()) {
        Cell* base = stack::g_args.top;
        Status s;
        if (call_lean_with_values(function, args, count, s)) {
            Cell answer = *(stack::g_args.top - 1);
            stack::g_args.top = base;
            raise_status(s);
            *result = answer;
            return;
        }
    }
    // A call of no callback kind is not traced; a callback's kind decides
    // in run_function.
    tracing::Suspend untraced(kind == 0);
    Cell* base = stack::g_args.top;
    Status s = call_with_values(function, args, count, words::cells.anon, nullptr, kind);
    Cell answer = *(stack::g_args.top - 1);
    stack::g_args.top = base;
    raise_status(s);
    *result = answer;
}

}  // namespace

void init() {
    g_global_context = context::global();
    g_global_values = context::values_node(g_global_context);
    refresh_global_values();
    g_code = root::append(unset::value());
    g_code_top = g_code_stack;
    g_running = RunningValues{0, 0, nullptr};
    g_tracing = false;
    g_compiled = false;
    g_outer_tracing = false;
    const char* slow = std::getenv("KOV_NO_FAST_PATHS");
    g_fast_paths = !slow || !*slow || (slow[0] == '0' && !slow[1]);
    object_layout::follow_switch(&g_fast_paths);
    tracing::init();
    vm::init();
    function_call::set_runner(run_for_runtime);
    function::set_made_hook(made_function);
}

}  // namespace kov::interpreter

namespace kov {

void raise_status(Status status) {
    if (status == STATUS_OK) return;
    Throw t{};
    t.code = status;
    cell::make(&t.value, TYPE_UNSET);
    cell::make(&t.name, TYPE_NONE);
    throw t;
}

}  // namespace kov

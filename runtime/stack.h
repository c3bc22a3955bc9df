// The evaluator's two stacks.
//
// The argument stack is an array of cells on which arguments are pushed and
// results returned. Each call has an arguments base: the cell at the base is
// the call's result slot and also its first argument; argument i is i cells
// above it; `top` is the next free cell. Natives and actions read their
// arguments from the base and leave their result in the result slot.
//
// The frame stack holds one record per call, loop, try and catch, marking
// where it began. Pushing a frame sets the arguments base to the current top,
// so the new call's arguments start there; unwinding restores the caller's.
// A record is five 32-bit fields (20 bytes): the header, the caller's
// arguments base as a cell index from the bottom, the naming word's
// context, and for function frames the function's context and the stack
// position its values had when the frame was pushed, so that every way out
// of a call (an unwind, an error, an exit) can point them back.
//
// Both stacks live in fixed buffers (they never move), anchored as root
// cells 0 and 1, so raw cell pointers into the argument stack stay valid.
// Cells above `top` are stale and never read as live. The argument stack's
// cells are made unset a chunk at a time as top first reaches them (`end`
// is where the made cells end), so a run touches only the pages it needs.
//
// Exits: errors and `throw` leave through a `Throw` exception after the
// frames have been unrolled to their target; `break`, `continue`, `return`
// and `exit` unroll the same way and then travel back as a Status (see
// status.h). The frames an exit drops are dropped here, eagerly, with the
// function contexts they held restored; C++ code on the way restores only
// its own state.
//
// The architecture chapter: docs/architecture/evaluator.md
#pragma once

#include <cstdint>

#include "runtime/status.h"
#include "runtime/cell.h"
#include "runtime/memory.h"
#include "runtime/throw.h"

namespace kov::stack {

constexpr uint32_t kArgumentCells = 20000;
constexpr uint32_t kFrameCapacity = 12000;
// Frames above the capacity that only runtime catch points (`Catching`)
// take, so that standing one never raises stack-overflow itself.
constexpr uint32_t kCatchReserve = 64;
// The frame records' series, in 16-byte cells (a record is 20 bytes).
constexpr uint32_t kFrameSeriesCells = ((kFrameCapacity + kCatchReserve) * 20 + 15) / 16;

// Header bits 24-31 of the frames each `mark_*` pushes. Bits 24-27 are the
// kind, bit 28 the function-body flag that `return` and `exit` stop at, bit
// 31 the flag of a frame the interpreter pushed.
enum FrameType : uint32_t {
    FRAME_FUNCTION = 0x01,
    FRAME_NATIVE = 0x02,
    FRAME_TRY = 0x04,
    FRAME_TRY_ALL = 0x05,
    FRAME_CATCH = 0x06,
    FRAME_BLOCK = 0x07,
    FRAME_LOOP = 0x08,
    FRAME_FUNCTION_BODY = 0x12,
    FRAME_INTERP_FUNCTION = 0x81,
    FRAME_INTERP_NATIVE = 0x82,
    FRAME_INTERP_BLOCK = 0x87,
};

constexpr uint32_t kFrameBodyFlag = 0x10000000;
constexpr uint32_t kFrameInterpFlag = 0x80000000;

struct Frame {
    uint32_t header;           // symbol id in bits 0-23, then kind and flags (above)
    uint32_t saved_arguments;  // the caller's arguments base, as a cell index from the bottom
    Node word_context;         // context of the word naming the call (0 for none)
    Node function_context;     // a function frame's context, else 0
    uint32_t saved_values;     // that context's stack position when the frame was pushed
    uint32_t kind() const { return (header >> 24) & 0x0F; }
    uint32_t type_bits() const { return header >> 24; }
    uint32_t symbol() const { return header & 0xFFFFFF; }
    bool body() const { return (header & kFrameBodyFlag) != 0; }
    bool interpreted() const { return (header & kFrameInterpFlag) != 0; }
};
static_assert(sizeof(Frame) == 20, "a frame record is five 32-bit fields");

struct ArgStack {
    Cell* bottom;
    Cell* arguments;  // current call's arguments base; its first cell is the result slot
    Cell* top;        // next free cell
    Cell* end;        // end of the cells made so far; top stays below it
};

extern ArgStack g_args;

struct FrameStack {
    Frame* bottom;
    Frame* top;  // the next free record
    Frame* end;
};

extern FrameStack g_frames;
// The argument stack's cells are made unset a chunk at a time, when top
// first reaches them, so that a run touches only the pages its deepest
// call needs: `g_args.end` is the end of the cells made so far, this the
// end of the buffer. Top never passes `g_args.end`, so nothing above it is
// ever reached.
extern Cell* g_args_limit;
// Nested parens being evaluated: they push no frames but take a frame's
// room each (the interpreter checks them against `g_frames.end`).
extern uint32_t g_paren_depth;

// Compiled code (the evaluator's instruction lists) leaves the frame
// records, code stack entries and bookkeeping cells of the constructs it
// runs unwritten while it runs: the stacks keep their true heights, with
// gaps where those records belong. `g_gaps` says some may be unwritten;
// `fill_gaps` has them written, as the walker would hold them. Every
// reader of records below the top frame calls it first (here: errors,
// exits, the reports, the collector's marking; the evaluator's own
// readers call it too).
extern bool g_gaps;
extern void (*g_fill_gaps)();
inline void fill_gaps() {
    if (g_gaps) [[unlikely]] g_fill_gaps();
}

// Makes the argument stack's cells up to `last` (included) when they are
// within the buffer: false, having made what it could, when they are not.
bool make_cells(const Cell* last);

// Makes both stack series (root cells 0 and 1).
void init();
// Caches the symbols of `<body>` and `<anon>`, once the fixed words exist.
void cache_labels();
void free_all();

// ---- Argument stack ---------------------------------------------------------

// Reserves the cell at top. Reaching the end makes the next chunk of cells;
// reaching the buffer's end raises internal `stack-overflow` with top moved
// back 5 cells from the advanced position.
Cell* push_slot_overflow();
inline Cell* push_slot() {
    Cell* c = g_args.top;
    if (c + 1 >= g_args.end) return push_slot_overflow();
    g_args.top = c + 1;
    return c;
}
inline Cell* push(const Cell* value) {
    Cell v = *value;  // the value may live in the cell about to be reused
    Cell* c = push_slot();
    *c = v;
    return c;
}
void pop(uint32_t n);
// Raises internal `stack-overflow`; overflowing again while that error is
// being raised ends the process with a fatal runtime error.
[[noreturn]] void raise_overflow();
// The last pushed cell, or the bottom when nothing is pushed.
inline Cell* top() { return g_args.top > g_args.bottom ? g_args.top - 1 : g_args.bottom; }
inline uint32_t top_type() { return cell::type(top()); }

inline Cell* arguments() { return g_args.arguments; }
inline Cell* result_slot() { return g_args.arguments; }
inline Cell* arg(uint32_t i) { return g_args.arguments + i; }
// A cell's index from the bottom, as frames and errors record positions.
inline uint32_t index_of(const Cell* c) { return uint32_t(c - g_args.bottom); }

// top := arguments base (drops everything of the current call); answers it.
inline Cell* reset() {
    g_args.top = g_args.arguments;
    return g_args.arguments;
}
// top := arguments base + 1 (keeps only the result slot); answers the base.
inline Cell* keep() {
    g_args.top = g_args.arguments + 1;
    return g_args.arguments;
}
void set_last(const Cell* value);
void set_result(const Cell* value);

// ---- Frames -----------------------------------------------------------------

// Whether the stacks could take `frames` more frames and `cells` more
// argument cells now without overflowing.
inline bool has_room(uint32_t frames, uint32_t cells) {
    return g_frames.top + frames + g_paren_depth < g_frames.end && g_args.top + cells < g_args_limit;
}

// Whether `frames` more frames and `cells` more argument cells pushed now
// would all fit, to the frame and the cell: a short cut that answers for a
// call without pushing what the call pushes answers only where the call
// would not overflow, so that a recursion overflows at the same depth
// either way.
inline bool call_fits(uint32_t frames, uint32_t cells) {
    return g_frames.top + frames <= g_frames.end && g_args.top + cells < g_args_limit;
}

// Raises `stack-overflow` for a frame that does not fit.
[[noreturn]] void frame_overflow();

// Pushes a frame of the given header bits 24-31 named by the symbol.
inline void mark(uint32_t symbol, Node word_context, uint32_t type_bits) {
    if (g_frames.top >= g_frames.end) frame_overflow();
    *g_frames.top++ = Frame{(symbol & 0xFFFFFF) | (type_bits << 24), uint32_t(g_args.arguments - g_args.bottom),
                            word_context, 0, 0};
    g_args.arguments = g_args.top;
}
// The same, named by a word cell (its symbol and context).
inline void mark_word(const Cell* word, uint32_t type_bits) { mark(word->data2, word->data1, type_bits); }
inline void mark_native(uint32_t symbol) { mark(symbol, 0, FRAME_NATIVE); }
// A function frame records the function's context and the stack position
// its values had when the frame was pushed, which every way out of the
// call gives back.
inline void mark_function(const Cell* word, Node function_context, uint32_t saved_values, uint32_t type_bits) {
    if (g_frames.top >= g_frames.end) frame_overflow();
    *g_frames.top++ = Frame{(word->data2 & 0xFFFFFF) | (type_bits << 24), uint32_t(g_args.arguments - g_args.bottom),
                            word->data1, function_context, saved_values};
    g_args.arguments = g_args.top;
}
// The same, reading the context's current stack position.
void mark_func(const Cell* word, Node function_context);
void mark_interp_func(const Cell* word, Node function_context);
// Points the context's values at the current arguments, then pushes a
// compiled body frame (0x12) for it.
void mark_func_body(const Cell* word, Node function_context);

// Drops the top frame keeping its value as a pushed cell of the caller.
inline void unwind() {
    Frame* f = --g_frames.top;
    g_args.top = g_args.arguments + 1;
    g_args.arguments = g_args.bottom + f->saved_arguments;
}
// The same, the value going to the caller's result slot instead.
inline void unwind_last() {
    Cell* result = g_args.arguments;
    unwind();
    cell::copy(result, g_args.arguments);
}
void unwind_func();
void unwind_func_last();
void revert();
void revert_func();
// Drops the top frame; when the frame stack is then empty both argument
// pointers return to the bottom.
void revert_checked();

// Unrolls to the nearest frame of the kind (or a try/all frame, or the
// bottom), restoring the function contexts of the frames it drops; the
// frame found stays (see the .cpp for where the argument pointers land).
void unroll_to(uint32_t kind, bool keep);
// Unrolls to the nearest frame of the kind and hands it the current
// call's result: that frame is left on top with the value in its slot.
void unroll(uint32_t kind);
void unroll_loop(bool continue_);

Frame* top_frame();  // null when empty
Frame* frame_at(uint32_t index);
uint32_t frame_depth();
// Drops frames down to the depth, restoring function contexts on the way.
void set_frame_depth(uint32_t depth);

void set_body_flag(bool on);
void set_interp_flag();
// On the frame just below the top: null when its body flag is already set,
// else sets it and answers the frame.
Frame* claim_body_flag();
void clear_body_flag(Frame* frame);
// True when a frame below `from` (below the top frame when null) carries
// the interpreter flag; with first_only only the frame directly below.
bool from_interpreter(const Frame* from, bool first_only);

// ---- Reports ------------------------------------------------------------------

// What the services of services.h answer when no test double stands in:
// the word of the innermost named call (`<not-found>` when none), the
// error's way to its try frame, and the call words of an error's trace.
Cell call_word();
// The word of the function that called the running function: the first
// named function frame below the innermost one, looked for past frames of
// other kinds but not past a native frame of the symbol `stop` (the code
// that native runs has no caller function); the running function's own word
// when there is none, `not-found` when no function runs.
Cell caller_word(uint32_t stop);
[[noreturn]] void raise_error(Throw& t);
// Throws again what a `Catching` caught: an error drops the frames down to
// the nearest try frame once more, as when it was raised (no event fires
// again); any other code goes on as it was.
[[noreturn]] void rethrow(const Throw& t);

// Errors and throws are events the evaluator's tracer may want to see
// before the frames are unrolled. The evaluator installs the hook at
// start-up; it decides itself whether tracing is on.
enum ExitEvent { EXIT_EVENT_ERROR, EXIT_EVENT_THROW };
using ExitEventHook = void (*)(ExitEvent event, const Cell* value);
void set_exit_event_hook(ExitEventHook hook);
int form_call_words(int depth, int frame_index, Cell* buffer, int part);
void capture_call_words(int depth, Cell* block, int frame_index);

// Appends, top to bottom, each named frame's word and the cell index of its
// saved arguments.
void trace_calls(Cell* block);

// The frame a `throw` recorded as its origin; cleared by `get_call` and by
// every catch point that finishes handling a code.
void clear_throw_origin();

// For the collector: the contexts and value series every frame holds.
void mark_frames(void (*mark_context)(Node node));

// A catch point for runtime code that turns a language error into another
// (text that does not load becomes `bad-to-arg`). An error unrolls the
// frames to the nearest try frame before it is thrown, so code that catches
// one in C++ must stand a try frame of its own, or it would go on with the
// frames of an outer try (and that try itself) already dropped. Hold one
// while the code that may raise runs; when it ends, raised or not, both
// stacks are as they were when it was made. Code that passes a caught
// error on calls `rethrow`: the frames the error had dropped are back by
// then. A walled one stands a try/all frame instead: a throw or an exit
// that meets it becomes its error, so nothing thrown gets past it (runtime
// code that runs language code from inside a C library's callback).
class Catching {
public:
    explicit Catching(bool walled = false);
    ~Catching();
    Catching(const Catching&) = delete;
    Catching& operator=(const Catching&) = delete;

private:
    Cell* top_;
    Cell* arguments_;
    uint32_t depth_;
};

// Unsets every cell of the argument stack above top (stale cells stay
// harmless for the collector) and empties both stacks.
void reset_all();

// ---- Exits --------------------------------------------------------------------

// `break` (continue_ false) or `continue` from the native on top: unrolls
// to the nearest loop frame and puts the value (the native's first
// argument when with_value, else unset!) in its result slot. A try/all
// frame on the way, or no loop at all, raises the throw error instead.
Status throw_break(bool with_value, bool continue_);
// `return` (with_value) or `exit`: the same toward the nearest frame with
// the body flag.
Status throw_return(bool with_value);
// `throw`: the native's first argument (and its second, the name) go to
// the nearest catch frame as its first two cells; then the code is thrown.
[[noreturn]] void throw_value(uint32_t code);
// A catch frame that takes only the throws its names accept (the names'
// cell stays on the argument stack below it while it runs); the test is
// the catch native's, installed with it.
void mark_named_catch(uint32_t symbol_id, const Cell* names);
extern bool (*g_catch_names_match)(const Cell* thrown, const Cell* names);
// Whether a catch frame on the stack names the throw's name (catches
// without names are not counted).
bool catches_by_name(const Cell* name);
// The innermost such catch frame, or null.
const Frame* innermost_catch_by_name(const Cell* name);

// After a try: an error! last pushed becomes the result; top := base + 1.
void adjust_post_try();
// Stores the current frame position in the error's `stack` field unless
// that field already holds a block.
void record_error_frame(const Cell* err);

}  // namespace kov::stack

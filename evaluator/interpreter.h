// The interpreter: a direct walker over loaded blocks.
//
// The loaded block is the program: the walker reads its cells (a block
// entered again runs as an instruction list, vm.h, which hands whatever it
// cannot do as the walker would back to the walker at that cell). Each
// step evaluates one expression, chosen by the type of the cell at the
// position through one table indexed by type id; after the value, one look
// at the next cell tells whether an infix operator extends the expression
// to the right, so operators chain left to right without precedence.
//
// Values in flight live only in argument-stack cells. A position in a
// block is kept as the block's node and a cell index, and the cell is read
// again through the node after every sub-evaluation: code may grow, shrink
// or move the very block it runs from, and a collection may move any
// buffer. Nothing allocates per expression or per call.
//
// Every function here answers a Status (status.h): an exit in progress has
// already unrolled the frames, and the caller returns it at once.
//
// The current code is the block being evaluated, positioned at the start
// of the current statement: each running block or paren puts its cursor on
// the code stack, each statement notes its start there, and errors make
// their `near` field from the top entry (current_code). The collector
// marks the blocks of every entry.
//
// The architecture chapter: docs/architecture/evaluator.md
#pragma once

#include <cstdint>

#include "datatypes/series.h"
#include "runtime/status.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::interpreter {

// A position in a block or paren: its node and a cell index from the
// buffer head. `cell()` and `at_end()` read the buffer through the node
// each time. The walker itself reads a copy of the buffer's cells and
// count taken by `sync()`: the copy stays true only until language code
// runs or anything allocates, so the walker syncs after every step that
// may do either, and every interpreter function taking a cursor returns
// it synced.
//
// `start` is where the cursor's current statement began: while the cursor
// is on the code stack (CodeEntry), the top entry with a start names the
// current code (errors' `near`).
struct Cursor {
    static constexpr uint32_t kNotStarted = 0xFFFFFFFFu;

    Node node;
    uint32_t index;
    uint32_t type;  // block! or paren!, the type `near` shows
    uint32_t start = kNotStarted;
    Cell* cells = nullptr;
    uint32_t count = 0;

    Cell* cell() const {
        SeriesBuffer* b = memory::buffer_of(node);
        return index < b->used() / 16 ? reinterpret_cast<Cell*>(b->head_ptr()) + index : nullptr;
    }
    bool at_end() const { return index >= memory::buffer_of(node)->used() / 16; }

    void sync() {
        SeriesBuffer* b = memory::buffer_of(node);
        cells = reinterpret_cast<Cell*>(b->head_ptr());
        count = b->used() / 16;
    }
    // The cell at the position by the synced copy, or null at the end.
    const Cell* synced_cell() const { return index < count ? cells + index : nullptr; }
};

// A cursor at a block value's index.
inline Cursor cursor_of(const Cell* block) {
    return Cursor{series::node_of(block), series::index_of(block), cell::type(block)};
}

// Flags of one evaluation step.
enum StepFlag : uint32_t {
    STEP_NO_INFIX = 1,  // the right operand of an operator: no infix after it
    STEP_PASSIVE = 2,   // a function value written in the block is yielded, not called
};

// Start-up: the current-code cell and the function runner.
void init();
// Registers the marker that keeps the blocks on the code stack. Start-up
// calls it after the collector's own set-up, which clears the markers.
void add_markers();

// Evaluates the whole block from its index under a block frame. The value
// (unset! for an empty block) goes to the caller's result slot with
// into_last, else it is left pushed for the caller.
Status eval_block(const Cell* block, bool into_last);

// A loop's passes over one body. Each pass evaluates the body as
// eval_block(body, true) does; but the block frame the first pass marks
// stays on top between passes, its result slot holding the pass's value,
// as long as nothing between two passes may run code or raise. Before
// anything that may, and before the loop reads its value, the loop calls
// `release`, which hands the value to the loop frame's result slot and
// puts the frames back as eval_block would have left them. Under tracing
// every pass is an eval_block of its own, as the trace events count its
// frame.
class BodyPasses {
public:
    explicit BodyPasses(const Cell* body) : body_(body) {}  // body: a cell that does not move
    BodyPasses(const BodyPasses&) = delete;
    BodyPasses& operator=(const BodyPasses&) = delete;

    // One pass with the loop frame (or the kept block frame) on top. A
    // status other than STATUS_OK has already dropped the block frame and
    // put its value where the exit puts it.
    Status run();
    // Drops the kept block frame, its value going to the loop frame's
    // result slot.
    void release();
    // Takes the block frame on top as the kept one: a pass that compiled
    // code began and handed to the walker part way ended under it.
    void adopt() { framed_ = true; }

private:
    const Cell* body_;
    bool framed_ = false;
};

// One evaluation step at the cursor, which moves past the expression. The
// value is pushed: it is the one new cell at the top.
Status eval_expression(Cursor& at, uint32_t flags);

// One expression at the cursor, which names the current code while it
// runs (in interpreted mode); the value is pushed. At the end of the block
// it pushes unset!.
Status eval_next(Cursor& at);

// Runs a function! whose frame the caller marked and whose arguments it
// pushed; the answer is left in the frame's result slot.
Status run_function(const Cell* function, Node owner, const Cell* word, int kind);

// The current code as a cell: the block or paren of the innermost running
// interpreted statement, at that statement's start (unset! when nothing
// runs). The cell is a view, made again at each call.
Cell* current_code();

// Tracing comes with the trace natives; every event site tests this flag.
extern bool g_tracing;

// The walker's fast paths (control natives run in the walker, ...): each
// has a guard and falls back to the general path, which stays the
// reference. Off when the environment sets KOV_NO_FAST_PATHS (any value
// but empty or "0"), so a run can be compared with the general path alone.
extern bool g_fast_paths;

// ---- Compiled mode --------------------------------------------------------------
//
// The library's code runs as compiled code would: module top levels, the
// bodies of functions made from library blocks, and the library blocks
// that the inlined control natives (if, either, loops, try ...) run when
// called from it. In compiled mode no trace event fires, the current code
// keeps naming the user's expression (so an error's `near` is the
// caller's), a set-word pushes no frame and a set-path one named
// `eval-set-path`, and frames carry no interpreter flag. Everything else
// that evaluates a block from compiled mode (do, reduce, parse, a user's
// block handed to an inlined native, an interpreted function) switches
// back to interpreted mode, with the tracing of the code that called in.
extern bool g_compiled;

// The tracing of the interpreted code in progress. In compiled mode
// g_tracing stays off and this is the flag the interpreted code that
// called in resumes with: a trace run opened, closed or paused from
// library code (`do/trace` in a tool, the `trace` switch) changes it.
bool tracing_state();
void set_tracing_state(bool on);

// The kind of a native's call frame in the running mode.
inline uint32_t native_frame_kind() { return g_compiled ? 0x02u : 0x82u; }  // FRAME_NATIVE, FRAME_INTERP_NATIVE

// A series the library's boot load made (the flag is set deep on every
// module block; copies never carry it).
inline bool library_q(const Cell* series) {
    return series::library_q(series);
}
// Sets the library flag on the block and every series inside it.
void mark_library(const Cell* block);

// A function made from a library body while compiled mode runs becomes a
// compiled function: the mark, and the library flag on its body copy.
void made_function(const Cell* body, const Cell* fn);

// Evaluates the block in compiled mode, as eval_block does otherwise.
Status eval_compiled(const Cell* block, bool into_last);

// Runs native code in compiled mode, as eval_compiled runs a block: a
// library function's native body (native-bodies.h).
Status run_in_compiled_mode(Status (*code)(void* data), void* data);

// What an inlined control native runs a block with: compiled mode for a
// library block called from compiled mode, else interpreted.
inline Status eval_body(const Cell* block, bool into_last) {
    return g_compiled && library_q(block) ? eval_compiled(block, into_last) : eval_block(block, into_last);
}

// For the expression-by-expression natives (any, all, case): interpreted
// mode while they walk a block that is not the library's.
class ModeFor {
public:
    explicit ModeFor(const Cell* block);
    ~ModeFor();
    ModeFor(const ModeFor&) = delete;
    ModeFor& operator=(const ModeFor&) = delete;

private:
    bool switched_;
    bool tracing_;
};

}  // namespace kov::interpreter

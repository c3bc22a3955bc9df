// What the interpreter's own files share: calls (interpreter-calls.cpp),
// paths (interpreter-paths.cpp) and the block walker (interpreter.cpp).
#pragma once

#include <cstdint>

#include "evaluator/interpreter.h"
#include "runtime/status.h"
#include "datatypes/context.h"
#include "datatypes/word.h"
#include "runtime/cell.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "datatypes/typeset.h"
#include "evaluator/native-table.h"

namespace kov::interpreter {

// The global context and the node of its values block (fixed for the run:
// growing the block keeps its node).
extern Node g_global_context;
extern Node g_global_values;

// The global values' cells and how many fit, as they were at a layout
// epoch (memory.h): read again when the epoch has moved on.
struct GlobalValues {
    Cell* cells;
    uint32_t limit;
    uint64_t epoch;
};
extern GlobalValues g_global;
void refresh_global_values();

// The value cell of a resolved word of the global context, or null for any
// other word (the caller then takes the general look-up). Valid until the
// next allocation. An unresolved word's index (word::kUnresolved) is past
// any limit, so the limit test refuses it too.
inline Cell* global_value(const Cell* word) {
    if (word->data1 != g_global_context) return nullptr;
    if (g_global.epoch != memory::detail::g_layout_epoch) refresh_global_values();
    return word->data3 < g_global.limit ? g_global.cells + word->data3 : nullptr;
}

// The context of the innermost running interpreted function body and where
// its values are (the stack position the context's record holds, as the
// cell of value 0), so that its words are read without looking the record
// up; ctx 0 and limit 0 when no body runs or the fast paths are off. A
// body's start sets it and its end, however it ends, puts back what was
// there (see Running in interpreter-calls.cpp); the context's position
// changes only through such starts and ends while the body runs, so the
// two stay equal. The limit counts the cells made from `values` on when
// the body started: the argument stack's made cells only grow, so a value
// below it is one context::value_at answers, and one past it takes the
// general look-up. An unresolved word's index is past it.
struct RunningValues {
    Node ctx;
    uint32_t limit;
    Cell* values;
};
extern RunningValues g_running;

// The value cell of a word of the innermost running body's context, or
// null for any other word.
inline Cell* running_cell(const Cell* word) {
    return word->data1 == g_running.ctx && word->data3 < g_running.limit ? g_running.values + word->data3 : nullptr;
}

// Value n of a stack context whose values start at `position` (as
// context::value_at reads it), or null past the cells made.
inline Cell* stack_value(uint32_t position, uint32_t n) {
    uint64_t at = uint64_t(position - 1) + n;
    return at < uint64_t(stack::g_args.end - stack::g_args.bottom) ? stack::g_args.bottom + at : nullptr;
}

// The value cell of a resolved word of a function context whose call is
// running (its values on the argument stack, where they stay for the
// call), or null for any other word: an object's words keep the general
// set, which marks them changed and tells the owner. Valid until the
// frames change.
inline Cell* running_value(const Cell* word) {
    if (Cell* v = running_cell(word)) return v;
    if (!word->data1 || word->data3 == word::kUnresolved) return nullptr;
    const Cell* record = context::cell_of(word->data1);
    if (!(record->header & context::kOnStackFlag) || !record->data2) return nullptr;
    return stack_value(record->data2, word->data3);
}

// The value cell a set of the word writes without running code: a global
// word's, or with the fast paths on and untraced a running function's
// (running_value); null for any other word, whose set takes the general
// way. Valid until the next allocation.
inline Cell* written_in_place(const Cell* word) {
    if (Cell* v = global_value(word)) return v;
    return g_fast_paths && !g_tracing ? running_value(word) : nullptr;
}

// The value types a word does not simply push: it calls the functions and
// raises for unset! and op!.
constexpr uint64_t kWordActsOn = 1ull << TYPE_UNSET | 1ull << TYPE_NATIVE | 1ull << TYPE_ACTION |
                                 1ull << TYPE_OP | 1ull << TYPE_FUNCTION | 1ull << TYPE_ROUTINE;
static_assert(TYPE_ROUTINE < 64, "the word's special value types fit one mask");
inline bool pushed_as_is(uint32_t type) { return type >= 64 || !((kWordActsOn >> type) & 1); }

// Whether a path may be a block site (fast::path_pick): two elements, the
// second an integer or a get-word; its elements, or null. A refinement path
// fails here, at the cost of a few reads.
inline const Cell* site_path(const Cell* path) {
    SeriesBuffer* b = memory::buffer_of(path->data2);
    if (b->used() != (uint64_t(path->data1) + 2) * 16) return nullptr;
    const Cell* cells = reinterpret_cast<const Cell*>(b->head_ptr()) + path->data1;
    uint32_t key = cell::type(cells + 1);
    return key == TYPE_INTEGER || key == TYPE_GET_WORD ? cells : nullptr;
}

// eval_expression on a cursor known to be synced (see Cursor).
Status step(Cursor& at, uint32_t flags);

// The top of the code stack (see interpreter.cpp): the cursors of the
// running blocks, parens and eval_next expressions, each entry the
// cursor's address with bit 0 set when it was pushed in compiled mode.
extern uintptr_t* g_code_top;

// The cursor is the current code from here until the scope ends, however
// it ends; its statements set `start`.
class CodeEntry {
public:
    explicit CodeEntry(Cursor& at) { *g_code_top++ = reinterpret_cast<uintptr_t>(&at) | uintptr_t(g_compiled); }
    ~CodeEntry() { --g_code_top; }
    CodeEntry(const CodeEntry&) = delete;
    CodeEntry& operator=(const CodeEntry&) = delete;
};

// Parens nest without frames, but their depth (stack::g_paren_depth)
// counts against the frame stack's room: a paren holding itself ends in
// `stack-overflow` as soon as a recursive call would, not deep in the
// machine stack.
class ParenDepth {
public:
    ParenDepth() {
        if (stack::g_frames.top + ++stack::g_paren_depth >= stack::g_frames.end) {
            --stack::g_paren_depth;
            stack::frame_overflow();
        }
    }
    ~ParenDepth() { --stack::g_paren_depth; }
    ParenDepth(const ParenDepth&) = delete;
    ParenDepth& operator=(const ParenDepth&) = delete;
};

// The walker's statements of a block from the cursor's index on, each
// value replacing the last in the cell at `base` (see run_statements);
// the cursor names the current code. Instruction lists hand the rest of a
// block to it.
Status walk_statements(Cursor& at, Cell* base);
// The infix loop of the walker's step for the value pushed at `start`,
// from the synced cursor on: the operators that follow, if any.
Status continue_infix(Cursor& at, Cell* start);

// Runs a paren's statements untraced where the stack stands (no frame of
// its own); its value is pushed. `paren` is read before anything runs.
Status paren_in_place(const Cell* paren);

// The value cell of a resolved word whose context has its values now
// (the global context's or a running function's), or null: the caller
// then takes the general look-up, which raises what must be raised.
// Valid until the next allocation.
inline const Cell* bound_value(const Cell* word) {
    if (const Cell* v = global_value(word)) return v;
    if (!word->data1 || word->data3 == word::kUnresolved) return nullptr;
    return context::value_at_or_null(word->data1, word->data3);
}

// The same, reading the innermost running function's words through
// g_running. Kept apart from bound_value: the step's operator test inlines
// that one, and the step must stay small enough to be inlined itself.
inline const Cell* word_value(const Cell* word) {
    if (const Cell* v = global_value(word)) return v;
    if (const Cell* v = running_cell(word)) return v;
    if (!word->data1 || word->data3 == word::kUnresolved) return nullptr;
    return context::value_at_or_null(word->data1, word->data3);
}

// The closing cells of a digest, read once per call.
struct DigestFacts {
    uint32_t positions;    // cells standing for context words
    uint32_t leading;      // arguments before the first refinement
    int32_t locals;        // the /local slot and its words, or 0
    bool plain;            // every leading argument ordinary, taking any value
    bool ordinary;         // every leading argument ordinary (one expression)
};

// What the any-value typeset of a plain parameter accepts (typeset.h).
inline bool takes_any_value(uint32_t type) { return type != TYPE_UNSET && type < typeset::kBits; }

// What a call reads of its callee's digest, kept in a small table keyed by
// the payload node, so that a call repeated while no buffer changes place
// reads neither the payload nor the digest. An entry holds for the layout
// epoch it was taken at (memory.h): while the count stays, no node has been
// released, so the payload node still names the same payload, whose digest
// never changes once made.
struct CallPlan {
    Node payload;  // the key; 0 for an empty entry
    Node digest;
    DigestFacts facts;
    uint64_t epoch;
    bool control;  // a control native of the built-in shape (see call_control)
    bool open_first;  // the first parameter's typeset holds every type id it can
    bool series;   // a block site's action of the built-in shape (see call_series)
    bool lean;     // a function whose leading arguments are all ordinary (see lean_call)
    // For a lean function, the cells a call pushes after the leading
    // arguments (see fill_unused), in one word: their count in the low 6
    // bits (kUnpacked when they are too many), and above it one bit per
    // cell, set for a false one (a refinement, the /local slot) rather
    // than none.
    uint64_t unfilled;
};

constexpr uint64_t kUnfilledCount = 63;
constexpr uint64_t kUnpacked = kUnfilledCount;  // more cells than the bits above hold

// The plan of a callee, found or made (a copy).
CallPlan plan_for(const Cell* callee);

// A lean call's cells after its leading arguments (refinements off with
// their arguments none, the /local slot and its locals), written at once
// from its plan's pattern when the argument stack has room for them all;
// false, having pushed nothing, when they must be pushed one by one (so
// the overflow point is the general call's) or are too many for the
// pattern.
[[gnu::always_inline]] inline bool push_unfilled_pattern(uint64_t unfilled) {
    Cell* c = stack::g_args.top;
    uint32_t count = uint32_t(unfilled & kUnfilledCount);
    if (count == kUnpacked || c + count >= stack::g_args.end) return false;
    for (uint32_t k = 0; k < count; k++) cell::make(c + k, (unfilled >> (6 + k)) & 1 ? TYPE_LOGIC : TYPE_NONE);
    stack::g_args.top = c + count;
    return true;
}

// The function's words read the call's cells while its body runs; the
// frame carries the body flag so that `return` and `exit` stop here. The
// frame records never move, so the frame is held by its address. Made
// with the function frame on top and the arguments pushed; however the
// body ends, the context gets back the stack position it had.
struct Running {
    Node ctx;
    uint32_t saved;
    stack::Frame* frame;
    RunningValues outer;
    [[gnu::always_inline]] explicit Running(Node ctx_)
        : ctx(ctx_), frame(stack::g_frames.top - 1), outer(g_running) {
        Cell* record = context::cell_of(ctx);  // read once for both: nothing moves between
        saved = record->data2;
        uint32_t position = stack::index_of(stack::g_args.arguments) + 1;  // as context::attach_stack_values
        record->data2 = position;
        if (g_fast_paths) {
            Cell* values = stack::g_args.arguments;  // value 0's cell at that position
            g_running = RunningValues{ctx, uint32_t(stack::g_args.end - values), values};
        }
        if (frame >= stack::g_frames.bottom) frame->header |= stack::kFrameBodyFlag;
    }
    ~Running() {
        context::set_stack_position(ctx, saved);
        g_running = outer;
        if (stack::g_frames.top > frame) frame->header &= ~stack::kFrameBodyFlag;
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
};

// What instruction lists share with the walker's calls (interpreter-
// calls.cpp): the entry of a native, action or routine and its effect; an
// entry run with every refinement unused, an exit that crossed runtime
// code as a Throw a status again; and what call_control does once the
// condition of if, unless or either is pushed under its frame (the branch
// run and the frame dropped).
NativeEntry native_entry(const Cell* callee);
// What the native, action or routine may do (native-table.h).
Effect native_effect(const Cell* callee);
Status invoke_unrefined(NativeEntry entry);
Status control_after_condition(Cell* slot, const CallPlan& plan, Cursor& at, const Cell* name);

// The rest of a call named by a word, whose callee's cell is `slot`, its
// frame on top, with its first `i` leading arguments pushed and checked:
// what the walker's call of that callee does from there (the remaining
// arguments from the cursor, the entry or the body, the frame dropped,
// the value left in the slot). Compiled code hands a call to the walker
// with it.
Status call_from(Cell* slot, const Cell* name, const Cell* shown, uint32_t i, Cursor& at);
// The rest of a set-word whose frame is on top with the word and the value
// pushed: the set as the walker's makes it, the frame dropped, the value
// left at the frame's base.
Status finish_set_word(Cursor& at);
// The rest of a set-path once its value is at arg(0) under its frame: the
// set, by the field site when it takes it, and the frame dropped.
Status finish_set_path(const Cell* path, Cursor& at);

// Where a call's refinements come from: the path that named it, from the
// element after `index` on. Null for a call without a path.
struct CallPath {
    const Cell* path;  // the path value (a copy held by the caller on the stack)
    uint32_t index;    // the element that named the callee
};

// One call of a native, action, function or routine (an op! already
// retyped to its source type). The arguments come from the cursor; the
// value is pushed as the one new cell at the top (for an infix call, the
// left operand's cell at `infix_base` becomes the value). name is the
// naming word (or null: `<anon>`), shown is what argument errors name
// (the word, or the whole path of a path call). A method runs as any
// function: its words were bound to its object when it was made.
Status call(const Cell* callee, Cursor& at, const Cell* name, const Cell* shown, const CallPath* path,
            Cell* infix_base);

// The call of a native named by a word whose slot is if, unless or either:
// their block arguments are taken as they stand and the chosen block runs
// without the native's entry call, when the native has the built-in shape,
// tracing is off and the fast paths are on; otherwise the general call.
// Frames, errors and values are the general call's. The cursor comes
// synced, as the walker's step holds it.
Status call_control(const Cell* callee, Cursor& at, const Cell* name);

// The call of a native or action named by a word alone (no path, not as an
// operator): what `call` does for it, without the branches for the other
// cases.
Status call_word(const Cell* callee, Cursor& at, const Cell* name);

// The call of an action named by a word whose number has a block site
// (fast::series_site: length? index? head? tail? next back head tail
// pick): when the action has the built-in shape, tracing is off, the
// fast paths and block sites are on and the operands are at hand (a block
// literal or a word whose value is a block! not past its tail; for pick an
// integer literal or a word whose value is an integer!, from 1 to the
// values left) with no operator after the last, the answer is pushed
// without a frame (series-fast.h); otherwise the general call. The cursor
// comes synced, as the walker's step holds it.
Status call_series(const Cell* callee, Cursor& at, const Cell* name);

// The call of a function! named by a word alone (no path, not as an
// operator). When its plan is lean (every leading argument an ordinary
// word, typed or not), tracing is off, the code is
// interpreted, the fast paths are on and the function is an interpreted
// one with no trace attribute, the arguments are fetched straight into its
// frame and its body runs without the general setup; otherwise the
// general call. Frames, errors, values and exits are the general call's.
// The cursor comes synced, as the walker's step holds it.
Status call_function_word(const Cell* callee, Cursor& at, const Cell* name);
// The same for a path whose head word names the function: its refinements
// are taken from the path as the general call takes them.
Status call_function_path(const Cell* callee, Cursor& at, const Cell* head, const CallPath* path);
// The rest of `call` for a function whose frame holds its arguments and
// unfilled cells (slot: the callee's cell below the frame, name: the
// frame's word): the trace events, the body, the frame dropped, the value
// left in the slot as the call's.
Status run_function_frame(Cell* slot, const Cell* name, Cursor& at);
// How many refinement integers a native's or action's entry is given.
constexpr uint32_t kRefinementIntegers = 32;

// How far a path call (of a function the lists run lean, or of a native,
// action or routine) had got when compiled code hands it to the walker:
// its first `leading` arguments pushed and checked; `filled` when a
// function's cells after them are pushed too; `position`, when not -1,
// the digest position of the refinement being taken, its arguments from
// `next` on still to fetch; `used` the refinements' bits taken (for the
// duplicate check); `refs` a native's refinement integers so far
// (kRefinementIntegers of them, -1 for unused).
struct PathCallState {
    uint32_t leading;
    bool filled;
    uint32_t used;
    int32_t position;
    uint32_t next;
    int32_t* refs;
};
// The rest of such a call, whose callee's cell is `slot` under its frame
// (named by `name`), as the walker's path call does it from there: the
// remaining arguments and refinements from the cursor, the path's
// elements after `path->index` read as they are now, then the body or the
// entry, the frame dropped and the value left in the slot.
Status path_call_from(Cell* slot, const Cell* name, const CallPath* path, const PathCallState& state, Cursor& at);
// A native's, action's or routine's entry run on its arguments under its
// frame with the refinement integers given; an exit that crossed runtime
// code as a Throw is a status again.
Status invoke_refined(NativeEntry entry, const int32_t* refs);
// How many calls took that lean path (tests read it).
extern uint64_t g_lean_calls;
// How many call plans were made (tests read it): a plan is made again only
// when the node epoch has moved or another callee took its slots.
extern uint64_t g_plans_made;

// Runtime code's call of a callable value on argument values taken as they
// are; the refinements are off. The value is pushed.
Status call_with_values(const Cell* callee, const Cell* args, uint32_t count);
// The same for a lean interpreted function while instruction lists run
// (untraced, outside compiled mode): the general call's callee cell,
// function frame, arguments and cells written with no checks left to
// make, its body run by its list when it has one. False having done
// nothing when the general call must make the call (another callee, an
// argument it refuses, too little room).
bool call_lean_with_values(const Cell* callee, const Cell* args, uint32_t count, Status& status);
// The same under a frame named by `label`; `after`, when not null, receives
// the argument cells as a function! callee left them.
Status call_with_values(const Cell* callee, const Cell* args, uint32_t count, const Cell* label, Cell* after,
                        int kind = 0);

// How `apply` takes the arguments from its block: every parameter in
// spec order (/all), or the mandatory ones then named refinements; with
// /safer each argument is one cell and an unused refinement's arguments
// are skipped unevaluated.
enum ApplyMode : uint32_t { APPLY_ALL = 1, APPLY_NAMED = 2, APPLY_SAFER = 4 };

// `apply`'s call of a callee (an op! already retyped to its source type)
// with its arguments taken from the block in the mode; a path names
// refinements from the element after `index` on. name is the naming word
// (or null: `<applied>`). The value is pushed.
Status apply_call(const Cell* callee, const Cell* args, uint32_t mode, const CallPath* path, const Cell* name);

enum class PathMode { normal, get, set };

// Evaluates a path. Normal and get modes push the value; set mode stores
// `value` at the last step and leaves the stack top as it was.
Status eval_path(const Cell* path, Cursor& at, PathMode mode, Cell* value, bool case_);

// The field sites of the walker: a path of 2 to 4 elements, a word! whose
// value is an object! and then words, each already bound to the object it
// selects from (the general walk binds them at its first pass), each field
// but the last holding an object!. field_read answers the last field's
// value when it is set and not callable, with method 0; or the first
// field on the way holding a function!, with its element's index in
// method, which field_method then calls as the general walk calls a
// method (named by the element, the rest of the path its refinements),
// leaving the value pushed. field_write stores a set value into the last
// field when its object has no change handler record, with the changed
// mark the general set gives. Null or false, having done nothing, whenever
// the general walk must run (a miss, another callable, a handler, an
// argument stack near its made end). The caller tests the switches and
// tracing.
const Cell* field_read(const Cell* path, uint32_t& method);
// The map sites: a path of two elements, a word! whose value is a map! and
// a get-word or word giving the key (the get-word's value, else the word).
// field_read (through map_entry) answers the entry's value, or none when
// the map has no live entry for the key, with method 0; field_write stores
// into an entry the key has already (live or removed), as the general set
// does. Both take the general walk for a callable or unset value, a new
// key, an unresolved get-word and a key of a type no map holds.
// map_entry's `element` is the path's second cell, its head word just
// before it.
const Cell* map_entry(const Cell* map, const Cell* element);
Status field_method(const Cell* path, const Cell* method, uint32_t index, Cursor& at);
bool field_write(const Cell* path, const Cell* value);
// A set-word of an object's field (a method's word, or one of the code
// that made the object) whose object has no change handler record: the
// value is stored with the changed mark word::set_value_in gives it. False,
// having done nothing, for any other word. The caller tests the switches,
// tracing and an unset value.
bool field_set_word(const Cell* word, const Cell* value);
// The cells a field set writes: the field's value and its word, which
// takes the changed mark.
struct FieldCells {
    Cell* slot;
    Cell* word;
};
// Where field_set_word would store for the word: false when it would not.
// Valid until the next allocation.
bool field_word_cells(const Cell* word, FieldCells& target);
// The value cell of the live entry field_write would store into at a map
// site, when the head word and a get-word key belong to the global context
// or an object (not to a running function); null otherwise, a removed
// entry included (storing into it counts it again). Valid until the next
// allocation.
Cell* map_entry_cell(const Cell* path);

// An instruction's cache for a path whose head word's value cell is not
// kept (a function's local or loop word, whose object changes from pass
// to pass): the field each element named in the last walk, by the layout
// of the object it selected from (context-layout.h), so that a hit serves
// every object made alike. A use checks, for each element, the object's
// layout (one compare) and that the element is still the word it was;
// it binds the element to the object it selects from, as the walker's
// field site does. Anything else takes the field site.
struct FieldShape {
    static constexpr uint32_t kSteps = 3;  // the field sites' longest chain, past its head
    static constexpr int32_t kMisses = 8;  // misses after which a site no longer tries its shape
    uint32_t count = 0;                    // the path's length when kept; 0 for none
    int32_t misses = 0;                    // uses its shape did not serve
    uint32_t layout[kSteps + 1] = {};      // layout[i]: that of the object element i selects from
    uint32_t symbol[kSteps + 1] = {};      // element i's symbol
    uint32_t index[kSteps + 1] = {};       // the field element i names there
};

// A field site's chain as an instruction keeps it for its path: the
// cells each element was found at, which hold while no buffer moves (the
// layout epoch) and while what they were found from is still there: the
// path's elements and length, each element's binding, and each object on
// the way being the one whose context the element names. A use compares
// those and reads the cells; any difference takes the field site, which
// finds the chain again. A head word of a function's context (whose values
// move from call to call) or a map is never kept.
struct FieldChain {
    static constexpr uint32_t kSteps = 3;  // the field sites' longest chain, past its head
    uint64_t epoch = 0;                    // g_layout_epoch when found; 0 for none
    const SeriesBuffer* buffer = nullptr;  // the path's
    uint32_t head = 0, tail = 0;           // its content's bounds then
    const Cell* cells = nullptr;           // the path's elements, head first
    uint32_t steps = 0;                    // elements followed past the head
    uint32_t method = 0;                   // the read's method index, or 0
    const Cell* value = nullptr;           // the head word's value cell
    Node head_ctx = 0;
    uint32_t head_index = 0;
    Node ctx[kSteps + 1] = {};             // ctx[i]: the context element i names a field of
    uint32_t index[kSteps + 1] = {};
    Cell* slot[kSteps + 1] = {};           // slot[i]: that field's value cell
    Cell* word = nullptr;                  // the last field's word cell (a write's changed mark)
    bool unkept = false;                   // its head was a function's word or no object: none kept
    FieldShape shape;                      // an unkept chain's fields by layout
};

// The walk the chain stands for, compared: the last object's cell (the
// last field's parent), or null when anything differs.
inline const Cell* chain_parent(const FieldChain& c) {
    if (c.epoch != memory::detail::g_layout_epoch || c.buffer->head != c.head || c.buffer->tail != c.tail) {
        return nullptr;
    }
    const Cell* e = c.cells;
    if (cell::type(e) != TYPE_WORD || e->data1 != c.head_ctx || e->data3 != c.head_index) return nullptr;
    const Cell* v = c.value;
    for (uint32_t i = 1; i < c.steps; i++) {
        if (cell::type(v) != TYPE_OBJECT || v->data1 != c.ctx[i] || cell::type(e + i) != TYPE_WORD ||
            e[i].data1 != c.ctx[i] || e[i].data3 != c.index[i]) {
            return nullptr;
        }
        v = c.slot[i];
    }
    const Cell* last = e + c.steps;
    if (cell::type(v) != TYPE_OBJECT || v->data1 != c.ctx[c.steps] || cell::type(last) != TYPE_WORD ||
        last->data1 != c.ctx[c.steps] || last->data3 != c.index[c.steps]) {
        return nullptr;
    }
    return v;
}

// Whether the general walk stays within the made cells of the argument
// stack (see the field sites).
inline bool field_walk_room(uint32_t count) { return stack::g_args.end - stack::g_args.top > ptrdiff_t(2 * count + 2); }

// field_read and field_write through an instruction's chain (the path the
// instruction's own cell, which never changes): the same answers, the
// chain found again on a miss; an unkept chain's are shape_load's and
// shape_store's.
const Cell* chain_read_slow(const Cell* path, FieldChain& c, uint32_t& method);
// What the general walk reads for a path's head word: its value, or the
// object for an object's `self`; null when it has none.
const Cell* path_head_value(const Cell* head);
// The function a path whose head is an object's `self` reaches, as the
// general walk reaches it (the field sites take no such path): each
// element a word bound, as the object's path action binds it, to a field
// of the object it selects from, each field on the way an object!; its
// element's index in method. Null when the walk would do anything else.
const Cell* self_method(const Cell* path, uint32_t& method);
// chain_read_slow for a method's path, which may also start at `self`.
const Cell* chain_method_slow(const Cell* path, FieldChain& c, uint32_t& method);
bool chain_store_slow(const Cell* path, FieldChain& c, const Cell* value);

// field_read and field_write for an unkept chain: through its shape when
// it holds, else by the field site, after which the shape is kept anew
// (evaluator/field-shapes.cpp). The same answers.
// shape_read and shape_write answer null or false when the shape does not
// hold, having done nothing but bind elements as the field site would. A
// site its shape has missed kMisses times (a map's, or one that meets a new
// object at every use, which the field site's rebinding serves as cheaply)
// is the field site alone from then on.
const Cell* shape_read(const Cell* path, const FieldShape& s);
bool shape_write(const Cell* path, const FieldShape& s, const Cell* value);
const Cell* shape_load_slow(const Cell* path, FieldChain& c, uint32_t& method);
bool shape_store_slow(const Cell* path, FieldChain& c, const Cell* value);
inline const Cell* shape_load(const Cell* path, FieldChain& c, uint32_t& method) {
    if (c.shape.misses >= FieldShape::kMisses) return field_read(path, method);
    if (c.shape.count) {
        if (const Cell* v = shape_read(path, c.shape)) {
            method = 0;
            return v;
        }
    }
    return shape_load_slow(path, c, method);
}
inline bool shape_store(const Cell* path, FieldChain& c, const Cell* value) {
    if (c.shape.misses >= FieldShape::kMisses) return field_write(path, value);
    if (c.shape.count && shape_write(path, c.shape, value)) return true;
    return shape_store_slow(path, c, value);
}

// What field_read answers when the chain holds, else null. A chain is
// kept only for a path of words whose head is a global or object word, so
// a hit is never a block site's path.
inline const Cell* chain_hit(const FieldChain& c, uint32_t& method) {
    if (c.method == 0 && chain_parent(c)) [[likely]] {
        const Cell* v = c.slot[c.steps];
        uint32_t t = cell::type(v);
        if (t != TYPE_UNSET && t != TYPE_NATIVE && t != TYPE_ACTION && t != TYPE_FUNCTION && t != TYPE_ROUTINE &&
            field_walk_room(c.steps + 1)) {
            method = 0;
            return v;
        }
    } else if (c.method && chain_parent(c)) {
        const Cell* v = c.slot[c.steps];
        if (cell::type(v) == TYPE_FUNCTION) {
            method = c.method;
            return v;
        }
    }
    return nullptr;
}

inline bool chain_store(const Cell* path, FieldChain& c, const Cell* value) {
    if (c.unkept) [[unlikely]] return shape_store(path, c, value);
    if (c.method == 0) [[likely]] {
        const Cell* obj = chain_parent(c);
        if (obj && !obj->data3 && field_walk_room(c.steps + 1) && cell::type(value) != TYPE_UNSET) {
            c.word->header |= context::kChangedFlag;
            *c.slot[c.steps] = *value;
            return true;
        }
    }
    return chain_store_slow(path, c, value);
}

// The call digest of a callee (datatypes/call-digest.h), made with it; a
// callable cell without one raises script `invalid-arg`.
Node callee_digest(const Cell* callee);

// Raises the error an ordinary call raises when argument `position` of
// the callee does not accept the value's type; shown is what it names.
void check_argument(const Cell* callee, uint32_t position, const Cell* shown, const Cell* value);

// The word of digest position n, as the callee's context names it (a
// refinement! for a refinement), or `<anon>`.
Cell parameter_word(const Cell* callee, uint32_t n);

// What a word or a path step calls rather than answers (an op! is called
// only as an operator).
inline bool callable_type(uint32_t type) {
    return type == TYPE_NATIVE || type == TYPE_ACTION || type == TYPE_FUNCTION || type == TYPE_ROUTINE;
}

}  // namespace kov::interpreter

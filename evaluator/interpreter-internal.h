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

// eval_expression on a cursor known to be synced (see Cursor).
Status step(Cursor& at, uint32_t flags);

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
    return context::value_at(word->data1, word->data3);
}

// The same, reading the innermost running function's words through
// g_running. Kept apart from bound_value: the step's operator test inlines
// that one, and the step must stay small enough to be inlined itself.
inline const Cell* word_value(const Cell* word) {
    if (const Cell* v = global_value(word)) return v;
    if (const Cell* v = running_cell(word)) return v;
    if (!word->data1 || word->data3 == word::kUnresolved) return nullptr;
    return context::value_at(word->data1, word->data3);
}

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
// How many calls took that lean path (tests read it).
extern uint64_t g_lean_calls;
// How many call plans were made (tests read it): a plan is made again only
// when the layout epoch has moved or another callee took its slots.
extern uint64_t g_plans_made;

// Runtime code's call of a callable value on argument values taken as they
// are; the refinements are off. The value is pushed.
Status call_with_values(const Cell* callee, const Cell* args, uint32_t count);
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
Status field_method(const Cell* path, const Cell* method, uint32_t index, Cursor& at);
bool field_write(const Cell* path, const Cell* value);
// A set-word of an object's field (a method's word, or one of the code
// that made the object) whose object has no change handler record: the
// value is stored with the changed mark word::set_value_in gives it. False,
// having done nothing, for any other word. The caller tests the switches,
// tracing and an unset value.
bool field_set_word(const Cell* word, const Cell* value);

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

// Compiled bodies: a block the walker enters again runs as a tree of
// nodes made from its cells (docs/architecture/compiled-bodies.md).
//
// A form is made at the second entry of a block position (its node and
// index) and kept in a table keyed by it. It runs the block's statements
// as the walker would, with the same frames, pushes, checks, errors and
// safepoints; every node falls back to the walker at its own expression
// when its guard fails. A form holds only while its block holds the cells
// it was made from: blocks a form was made from carry SERIES_WATCHED, and
// the form compares its copy of the cells again whenever
// memory::detail::g_code_epoch has moved since it last found them equal.
#pragma once

#include <cstdint>

#include "evaluator/interpreter.h"
#include "runtime/status.h"

namespace kov::interpreter::forms {

struct Form;

// On with the fast paths, unless the environment sets
// KOV_NO_COMPILED_BODIES (any value but empty or "0"): then the walker runs
// every block, so a run can be compared with the walker alone.
extern bool g_enabled;

// How many forms were made (tests read it).
extern uint64_t g_forms_made;

// Reads the switch and empties the table (start-up).
void init();

// The form of the block the cursor starts at (its node, index and type),
// made at the block's second entry; null when the walker runs it: no form
// yet, its block changed, or its locals are those of a function context
// that is not the innermost running one. Called untraced, outside
// compiled mode, with the fast paths on. The usual case, a form found in
// its slot and still valid, is answered inline.
Form* find(const Cursor& at);

// The form's statements, run as the walker runs the block's from the
// cursor (which is on the code stack): each value replaces the last in the
// cell at the top when it starts, unset! for no statement.
Status run(Form& form, Cursor& at);

// The evaluation of the block at the cursor one expression at a time, as
// reduce, all and any make it with eval_next, by the block's form when it
// has one and may run (untraced, outside compiled mode, with the fast
// paths on): each statement's value, from `base` up, handed to `take` with
// the same code stack entry, safepoint and `near` as eval_next's. `take`
// answers false to stop (`stopped` is then set). Else the cursor is left
// where the native's own loop goes on: the block's end, the first
// statement the form does not compile, or the cell after a statement that
// derailed the run; at its start when there is no form.
using StatementValue = bool (*)(Cell* value, void* data);
Status each_statement(Cursor& at, Cell* base, StatementValue take, void* data, bool& stopped);

// A form a loop keeps for its passes: the loop holds it (it is not deleted
// while held) and asks again whether it may run it at each pass.
void keep(Form* form);
void let_go(Form* form);
// Whether a held form still runs its block: its cells unchanged and its
// locals' context the innermost running one.
bool usable(Form& form);

// A function! value called from runtime code (a sort comparator) on
// `count` argument cells, its refinements off, by the pure evaluation of
// its body's form: true with the answer stored, when the function is an
// interpreted one of ordinary leading arguments that take the cells, its
// body has a pure form and it runs pure with room for the function and
// block frames the general call would push; false, having changed
// nothing, when the general call must run it. Nothing the general call
// does could be seen: no safepoint could collect, nothing is traced.
bool call_pure(const Cell* function, const Cell* args, uint32_t count, Cell* result);

}  // namespace kov::interpreter::forms

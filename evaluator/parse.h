// The parse dialect: an input series matched against a block of rules.
//
// `parse::run` is what the `parse` native does once its arguments are
// checked: it turns /case and /part into a case mode and a limit and runs
// `parse::process`, the engine. The engine is an explicit state machine
// (parse-engine.h): sub-blocks, rule words, `into`, nested commands and
// nested collects push three-cell frames onto a work block instead of
// recursing, so a grammar may nest or recurse as deep as the work block
// allows (about 3,300 levels) on any machine stack, a paren or the trace
// callback may run `parse` again, and an error may unwind the run at any
// point.
//
// The two work blocks are language values anchored in the root block and
// shared by every run: `parse-series-stack` (the input and the series that
// `into` entered) and `parse-rule-stack` (the frames, which the trace
// callback receives). A run owns their cells from the indices current at
// its start to their tails; a nested run appends a triple saving those
// indices and moves them up. Whatever way a run ends (its result, an error
// of its own, an error or throw from a paren or the callback, a stop by
// the callback) both blocks are left with the indices and tails they had
// before it.
//
// Every call into language code (a paren, the callback, a typed edit that
// tells an owner) is a safepoint: the engine keeps its registers in a root
// scope and holds every position as an index, re-read after the call.
//
// Non-local exits: language errors and `throw` travel as `kov::Throw` and
// pass through. `break`, `continue`, `return` and `exit` raised by paren
// code have already unrolled the frames to their target; they cross the
// engine as a `Throw` of their code (THROW_BREAK ...), and the native
// answers that code as its status.
//
// The architecture chapter: docs/architecture/lexer-and-parse.md
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/throw.h"

namespace kov::parse {

// The case modes: 0 compares letters without regard to case, 2 exactly.
enum CaseMode : int { CASE_FOLD = 0, CASE_EXACT = 2 };

// Makes the two work blocks in the root block (runtime initialisation).
void init();

// The native's work after its argument checks: `part` is the /part
// argument or null, `callback` the /trace function or null. Answers the
// result (logic! or the outermost collected block) in `result`.
void run(const Cell* input, const Cell* rules, bool case_, const Cell* part, const Cell* callback, Cell* result);

// The engine: matches the rules block against the input from its index.
// `limit` is an absolute index into the input, or -1 for none. Answers the
// result cell (a logic! or the outermost collected block).
Cell process(const Cell* input, const Cell* rules, int case_mode, int64_t limit, const Cell* callback);

// The work blocks, for the collector's tests and for checks that a run
// left them as it found them.
const Cell* series_stack();
const Cell* rule_stack();

// Beyond this many cells from its buffer start, a work block raises
// `parse-stack`.
constexpr uint32_t kStackLimit = 10000;

}  // namespace kov::parse

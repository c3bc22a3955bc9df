// The conditional natives: if, unless, either, any, all, switch and case.
//
// Two truth tests: the lenient one (none! and false are falsy, everything
// else, unset! included, is truthy) for if, unless, any and all; the strict
// one, where unset! raises `no-return`, for either and case.
#include "datatypes/datatype.h"
#include "datatypes/error.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/word.h"
#include "evaluator/checks.h"
#include "evaluator/interpreter.h"
#include "evaluator/native-types.h"
#include "evaluator/natives.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/words.h"

namespace kov::natives {

namespace {

using stack::arg;

// Argument n (counted as the spec counts parameters) must be a block! when
// runtime code asks the native to check.
void check_block(bool check, const Cell* value, int n) {
    if (!check || cell::type(value) == TYPE_BLOCK) return;
    native_types::refuse(value, n);
}

Status none_result() {
    none::set_result();
    stack::keep();
    return STATUS_OK;
}

Status run_block(Cell* block) { return interpreter::eval_body(block, true); }

}  // namespace

Status if_(bool check, const int32_t*) {
    check_block(check, arg(1), 1);
    if (!logic::truthy(arg(0))) return none_result();
    return run_block(arg(1));
}

Status unless(bool check, const int32_t*) {
    check_block(check, arg(1), 1);
    if (logic::truthy(arg(0))) return none_result();
    return run_block(arg(1));
}

Status either(bool check, const int32_t*) {
    check_block(check, arg(1), 1);
    check_block(check, arg(2), 2);
    return run_block(logic::strictly_truthy(arg(0)) ? arg(1) : arg(2));
}

// any and all keep their block in the result slot while they evaluate its
// expressions into the cell above it.
namespace {

// any's and all's walk over the block's expressions from the cursor on.
Status any_from(interpreter::Cursor& at) {
    while (!at.at_end()) {
        stack::g_args.top = stack::arguments() + 1;
        gc::safepoint();
        if (Status s = interpreter::eval_next(at)) return s;
        Cell* v = stack::g_args.top - 1;
        if (logic::truthy(v)) {
            stack::set_result(v);
            return STATUS_OK;
        }
    }
    return none_result();
}

Status all_from(interpreter::Cursor& at) {
    while (!at.at_end()) {
        stack::g_args.top = stack::arguments() + 1;
        gc::safepoint();
        if (Status s = interpreter::eval_next(at)) return s;
        if (!logic::truthy(stack::g_args.top - 1)) return none_result();
    }
    stack::set_result(stack::g_args.top - 1);
    return STATUS_OK;
}

}  // namespace

Status any(bool check, const int32_t*) {
    check_block(check, arg(0), 0);
    interpreter::ModeFor mode(arg(0));
    interpreter::Cursor at = interpreter::cursor_of(arg(0));
    return any_from(at);
}

Status any_rest(interpreter::Cursor& at) {
    Cell* v = stack::g_args.top - 1;
    if (logic::truthy(v)) {
        stack::set_result(v);
        return STATUS_OK;
    }
    return any_from(at);
}

Status all(bool check, const int32_t*) {
    check_block(check, arg(0), 0);
    interpreter::ModeFor mode(arg(0));
    interpreter::Cursor at = interpreter::cursor_of(arg(0));
    if (at.at_end()) return none_result();
    return all_from(at);
}

Status all_rest(interpreter::Cursor& at) {
    if (!logic::truthy(stack::g_args.top - 1)) return none_result();
    return all_from(at);
}

Status switch_(bool check, const int32_t* refinements) {
    check_block(check, arg(1), 1);
    int32_t default_at = refinements[0];
    if (default_at >= 0) check_block(check, arg(uint32_t(default_at)), 3);
    // A match is compared only with cases of its own datatype; the block
    // after it is the branch (a match with no block after it gives none).
    Cell* found = kov::switch_::select(true, true);
    switch (cell::type(found)) {
        case TYPE_BLOCK: return run_block(found);
        case TYPE_NONE:
            if (default_at >= 0) return run_block(arg(uint32_t(default_at)));
            return none_result();
        default: return none_result();
    }
}

// case keeps its block in the result slot; the value of the last
// condition or branch sits just above it.
namespace {

Cell* case_last() { return stack::arguments() + 1; }

// case's answer once its block is done: the last branch's value, or none
// when the last condition tried failed (with /all; without it, every one).
Status case_answer(bool matched) {
    if (!matched) return none_result();
    stack::set_result(case_last());
    return STATUS_OK;
}

// The next condition's value, from the cursor, at `last`.
Status case_condition(interpreter::Cursor& at) {
    stack::g_args.top = case_last();
    gc::safepoint();
    return interpreter::eval_next(at);
}

// The branch at the cursor after a condition that held: a block runs as a
// body, anything else is an expression; its value left at `last`.
Status case_branch(interpreter::Cursor& at) {
    Cell* last = case_last();
    stack::g_args.top = last;
    Cell* branch = at.cell();
    if (cell::type(branch) != TYPE_BLOCK) return interpreter::eval_next(at);
    Cell* b = stack::push(branch);
    at.index++;
    if (Status s = interpreter::eval_body(b, false)) return s;
    *last = *(stack::g_args.top - 1);
    stack::g_args.top = last + 1;
    return STATUS_OK;
}

// The walk from a condition's value at `last`, the cursor past it: its
// branch taken or skipped (one cell), and the conditions after it.
Status case_tested(interpreter::Cursor& at, bool all_cases) {
    for (;;) {
        if (at.at_end()) {
            Cell w = word::named("case");
            error::fire(err::script::need_value, &w);
        }
        bool matched = logic::strictly_truthy(case_last());
        if (matched) {
            if (Status s = case_branch(at)) return s;
            if (!all_cases) return case_answer(true);
        } else {
            at.index++;
        }
        if (at.at_end()) return case_answer(matched);
        if (Status s = case_condition(at)) return s;
    }
}

}  // namespace

Status case_(bool check, const int32_t* refinements) {
    check_block(check, arg(0), 0);
    bool all_cases = refinements[0] >= 0;
    interpreter::ModeFor mode(arg(0));
    interpreter::Cursor at = interpreter::cursor_of(arg(0));
    if (at.at_end()) return none_result();
    cell::make(case_last(), TYPE_NONE);
    if (Status s = case_condition(at)) return s;
    return case_tested(at, all_cases);
}

Status case_rest(interpreter::Cursor& at, bool all_cases, bool branched) {
    if (!branched) return case_tested(at, all_cases);
    if (!all_cases || at.at_end()) return case_answer(true);
    if (Status s = case_condition(at)) return s;
    return case_tested(at, all_cases);
}

}  // namespace kov::natives

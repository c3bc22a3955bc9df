// The executors of compiled nodes. Each does what the walker's path for
// its expression does (interpreter.cpp, interpreter-calls.cpp,
// arithmetic-fast.cpp): the same frames, pushes, checks and errors, in the
// same order. A guard that fails runs the walker's step at the node's
// expression instead; a node whose child derailed finishes its own
// expression as the walker would from the cursor.
#include "evaluator/compiled-nodes.h"

#include <cstring>

#include "datatypes/block.h"
#include "datatypes/call-digest.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/function.h"
#include "datatypes/logic.h"
#include "datatypes/native.h"
#include "datatypes/none.h"
#include "datatypes/typeset.h"
#include "datatypes/unset.h"
#include "datatypes/word.h"
#include "evaluator/arithmetic-fast.h"
#include "evaluator/native-stack.h"
#include "evaluator/natives.h"
#include "evaluator/series-fast.h"
#include "evaluator/tracing.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/words.h"

namespace kov::interpreter::forms::exec {

namespace {

// The walker's step at the expression. When it ends the expression at
// another cell than the node's end, the run is derailed there; when it ends
// it there, the block is checked as after any node that may run code.
Status walk(const Expr* e, Run& r, uint32_t flags) {
    Cursor& at = r.at;
    at.index = e->index;
    at.sync();
    if (Status s = step(at, flags)) return s;
    if (at.index != e->end) {
        r.derailed = true;
        return STATUS_OK;
    }
    aligned(r, e->end);
    return STATUS_OK;
}

// Whether a call node's callee is still the value of its word, with its
// plan's facts read for the present layout epoch.
inline bool callee_holds(const CallExpr* n, const Cell* v) {
    if (!v || !cell::same_bits(v, &n->callee)) return false;
    if (n->plan.epoch == memory::detail::g_layout_epoch) [[likely]] return true;
    CallPlan plan = plan_for(v);
    const DigestFacts& a = plan.facts;
    const DigestFacts& b = n->plan.facts;
    if (plan.digest != n->plan.digest || a.leading != b.leading || a.plain != b.plain || a.ordinary != b.ordinary ||
        plan.control != n->plan.control || plan.series != n->plan.series || plan.lean != n->plan.lean) {
        return false;
    }
    const_cast<CallExpr*>(n)->plan = plan;
    return true;
}

// Argument i as the call's fetch checks it.
inline void check_argument_at(const CallExpr* n, Cell* slot, uint32_t i, const Cell* shown) {
    const Cell* got = stack::g_args.top - 1;
    uint32_t type = cell::type(got);
    if (!n->takes(i, type)) check_argument(slot, i, shown, got);
}

// The leading arguments of a call whose frame is on top. After a child
// that derailed, or changed the block, the rest are fetched from the
// cursor as the walker fetches them.
Status arguments(const CallExpr* n, Run& r, Cell* slot, const Cell* shown) {
    uint32_t leading = n->plan.facts.leading;
    for (uint32_t i = 0; i < leading; i++) {
        const Expr* a = n->args[i].get();
        Cell* start = stack::g_args.top;
        if (Status s = a->exec(a, r)) return s;
        if (r.derailed || (a->effects && !aligned(r, a->end))) [[unlikely]] {
            if (Status s = finish_expression(r, start)) return s;
            check_argument_at(n, slot, i, shown);
            return fetch_remaining(slot, n->plan, i + 1, r.at, shown);
        }
        check_argument_at(n, slot, i, shown);
    }
    return STATUS_OK;
}

// The native frame on top is dropped, its value going to the callee's
// cell, which becomes the call's value.
inline Status finish_native(Cell* slot) {
    stack::unwind();
    *slot = *(stack::g_args.top - 1);
    stack::g_args.top = slot + 1;
    return STATUS_OK;
}

// The call of a native or action whose frame and arguments are in place.
inline Status enter_native(Cell* slot) {
    NativeEntry entry = native_entry(slot);
    if (!entry) error::fire(err::internal::not_done);
    if (Status s = invoke_unrefined(entry)) return s;
    return finish_native(slot);
}

// A block run as eval_block runs it, by its form when it still holds.
Status run_block_form(Form* form, const Cell* block, Run& r) {
    native_stack::check();
    stack::mark(words::cells.body_label->data2, 0, stack::FRAME_INTERP_BLOCK);
    Cursor at = cursor_of(block);
    CodeEntry entry(at);
    Status s = form && form->valid() ? run_statements_of(*form, at, r.locals) : walk_block(at);
    if (s) return s;
    stack::unwind_last();
    return STATUS_OK;
}

// A function's body run as eval_block runs it, by its form when it has
// one (kept in the call node's reference).
Status run_body(const Cell* body, FormRef& ref) {
    native_stack::check();
    stack::mark(words::cells.body_label->data2, 0, stack::FRAME_INTERP_BLOCK);
    Cursor at = cursor_of(body);
    CodeEntry entry(at);
    Form* form = body_form(at, ref);
    if (Status s = form ? run_form(*form, at, g_running.values) : walk_block(at)) return s;
    stack::unwind_last();
    return STATUS_OK;
}

// The operand of an operator read without evaluation, as the walker's
// operator path reads it: a number literal, or a word whose value is a
// number.
inline const Cell* number_at_hand(const InfixOp& op, Run& r) {
    const Expr* right = op.right.get();
    if (right->exec == exec::literal) {
        const Cell* v = &static_cast<const LiteralExpr*>(right)->value;
        return fast::number_type(cell::type(v)) ? v : nullptr;
    }
    if (!op.right_word) return nullptr;
    const Cell* v = value_now(op.right_cell, op.right_where, r);
    return v && fast::number_type(cell::type(v)) ? v : nullptr;
}

// The value an operator word has now, read as the walker's infix loop
// reads it.
inline const Cell* operator_value(const Cell& word, Where where, const Run& r) {
    if (where == Where::global) return value_now(word, where, r);
    return bound_value(&word);
}

// The rest of an infix chain by the walker, from the cursor (its index
// set): the operators that follow the value at `start`.
Status walk_chain(const Expr* e, Run& r, Cell* start) {
    r.at.sync();
    if (Status s = continue_infix(r.at, start)) return s;
    if (r.derailed) return STATUS_OK;
    if (r.at.index != e->end) {
        r.derailed = true;
        return STATUS_OK;
    }
    aligned(r, e->end);
    return STATUS_OK;
}

}  // namespace

Status literal(const Expr* e, Run&) {
    stack::push(&static_cast<const LiteralExpr*>(e)->value);
    return STATUS_OK;
}

// A word's value pushed when it is one a word pushes as it is; anything
// else (a call, an error) the walker's step.
inline Status push_word_value(const Expr* e, Run& r, const Cell* v) {
    if (v && pushed_as_is(cell::type(v))) [[likely]] {
        stack::push(v);
        return STATUS_OK;
    }
    return walk(e, r, STEP_NO_INFIX);
}

Status word_global(const Expr* e, Run& r) {
    auto* n = static_cast<const WordExpr*>(e);
    return push_word_value(e, r, value_now(n->word, Where::global, r));
}

Status word_local(const Expr* e, Run& r) {
    auto* n = static_cast<const WordExpr*>(e);
    return push_word_value(e, r, r.locals + n->word.data3);
}

Status word_other(const Expr* e, Run& r) {
    auto* n = static_cast<const WordExpr*>(e);
    return push_word_value(e, r, word_value(&n->word));
}

Status get_word(const Expr* e, Run&) {
    Cell w = static_cast<const GetWordExpr*>(e)->word;
    stack::push(word::get_value(&w));
    return STATUS_OK;
}

Status walker(const Expr* e, Run& r) { return walk(e, r, static_cast<const WalkerExpr*>(e)->flags); }

namespace {

[[gnu::noinline]] Status paren_eager(const Expr* e, Run& r) {
    auto* n = static_cast<const ParenExpr*>(e);
    native_stack::check();
    ParenDepth depth;
    Cursor inner = cursor_of(&n->paren);
    CodeEntry entry(inner);
    if (n->form->valid()) return run_statements_of(*n->form, inner, r.locals);
    return walk_block(inner);
}

}  // namespace

Status paren(const Expr* e, Run& r) {
    if (e->pure_first && try_pure(e, r, 0)) return STATUS_OK;
    return paren_eager(e, r);
}

namespace {

// What the walker's set-word does before the set: its frame, the word
// pushed, the value.
inline Status set_value_of(const SetWordExpr* n, Run& r) {
    stack::mark_word(&n->word, stack::FRAME_INTERP_NATIVE);
    Cell* start = stack::push(&n->word) + 1;
    const Expr* value = n->value.get();
    if (Status s = value->exec(value, r)) return s;
    if (!r.derailed && value->effects) aligned(r, value->end);
    if (r.derailed) [[unlikely]] return finish_expression(r, start);
    return STATUS_OK;
}

// The set itself as the walker makes it, and the frame dropped.
Status finish_set(const SetWordExpr* n, Run& r) {
    Cell w = n->word;
    if (g_tracing) {
        tracing::fire_at(tracing::EV_SET, r.at, r.at.index, &w, stack::arg(1));
        r.at.sync();
    }
    // As the walker's set: a global word, or one of a running function's
    // context, is written in place.
    Cell* slot = written_in_place(&w);
    if (slot && cell::type(stack::arg(1)) != TYPE_UNSET) {
        *slot = *stack::arg(1);
        *stack::arg(0) = *slot;
    } else if (!slot && g_fast_paths && !g_tracing && cell::type(stack::arg(1)) != TYPE_UNSET &&
               field_set_word(&w, stack::arg(1))) {
        *stack::arg(0) = *stack::arg(1);
    } else {
        word::set_from_arguments(true);  // a change handler may run
        if (!r.derailed) aligned(r, n->end);
    }
    stack::unwind();
    return STATUS_OK;
}

// A set written in place into the value cell, as the walker writes a
// global word's or a running function's: unset! and tracing take the
// general set.
inline Status set_in_place(const SetWordExpr* n, Run& r, Cell* slot) {
    const Cell* value = stack::arg(1);
    if (!slot || g_tracing || cell::type(value) == TYPE_UNSET) [[unlikely]] return finish_set(n, r);
    *slot = *value;
    *stack::arg(0) = *slot;
    stack::unwind();
    return STATUS_OK;
}

}  // namespace

namespace {

// A set of an object's field (a method's word) whose value the pure
// evaluation had: stored as finish_set stores it when no change handler
// is told. False, with the stack as it was, when the eager set must run.
inline bool pure_field_set(const SetWordExpr* n, Run& r) {
    const Expr* value = n->value.get();
    if (!value->pure) return false;
    Cell* top = stack::g_args.top;
    if (!try_pure(value, r, 1)) return false;
    if (cell::type(top) == TYPE_UNSET || written_in_place(&n->word) || !field_set_word(&n->word, top)) {
        undo_pure_stores();
        stack::g_args.top = top;
        return false;
    }
    return true;
}

}  // namespace

Status set_word(const Expr* e, Run& r) {
    auto* n = static_cast<const SetWordExpr*>(e);
    if (pure_field_set(n, r)) return STATUS_OK;
    if (Status s = set_value_of(n, r)) return s;
    return finish_set(n, r);
}

namespace {

// A set whose value the pure evaluation had, with the set-word's frame
// held while it ran: the value is written in place, as the eager set
// writes it, and is the set's value. False, with the stack as it was,
// when the eager set must run.
inline bool pure_set(const SetWordExpr* n, Run& r, Where where) {
    const Expr* value = n->value.get();
    if (!value->pure) return false;
    Cell* top = stack::g_args.top;
    if (!try_pure(value, r, 1)) return false;
    Cell* slot = where == Where::local ? r.locals + n->word.data3
                                       : const_cast<Cell*>(value_now(n->word, Where::global, r));
    if (!slot || cell::type(top) == TYPE_UNSET) [[unlikely]] {
        undo_pure_stores();
        stack::g_args.top = top;
        return false;
    }
    *slot = *top;
    return true;
}

}  // namespace

Status set_global(const Expr* e, Run& r) {
    auto* n = static_cast<const SetWordExpr*>(e);
    if (pure_set(n, r, Where::global)) return STATUS_OK;
    if (Status s = set_value_of(n, r)) return s;
    return set_in_place(n, r, const_cast<Cell*>(value_now(n->word, Where::global, r)));
}

Status set_local(const Expr* e, Run& r) {
    auto* n = static_cast<const SetWordExpr*>(e);
    if (pure_set(n, r, Where::local)) return STATUS_OK;
    if (Status s = set_value_of(n, r)) return s;
    return set_in_place(n, r, r.locals + n->word.data3);
}

Status set_path(const Expr* e, Run& r) {
    auto* n = static_cast<const SetPathExpr*>(e);
    Cell p = n->path;
    if (e->pure_first) {
        // The value by its pure evaluation with the set-path's frame held,
        // stored by the field site as the eager set stores it.
        Cell* top = stack::g_args.top;
        if (try_pure(n->value.get(), r, 1)) {
            if (chain_store(&p, n->chain, top)) return STATUS_OK;
            undo_pure_stores();
            stack::g_args.top = top;
        }
    }
    stack::mark(words::cells.set_path->data2, 0, stack::FRAME_INTERP_NATIVE);
    Cell* start = stack::g_args.top;
    const Expr* value = n->value.get();
    if (Status s = value->exec(value, r)) return s;
    if (!r.derailed && value->effects) aligned(r, value->end);
    if (r.derailed) [[unlikely]] {
        if (Status s = finish_expression(r, start)) return s;
    }
    if (!g_tracing && g_fast_paths && stack::call_fits(0, 2) && chain_store(&p, n->chain, stack::arg(0))) [[likely]] {
        stack::unwind();
        return STATUS_OK;
    }
    if (!r.derailed) r.at.index = value->end;  // where the walker's cursor stands
    r.at.sync();
    if (g_tracing) {
        tracing::fire_at(tracing::EV_SET, r.at, r.at.index, &p, stack::arg(0));
        r.at.sync();
    }
    stack::push(&p);
    Status s = eval_path(stack::arg(1), r.at, PathMode::set, stack::arg(0), false);
    if (s) return s;
    if (!r.derailed) aligned(r, e->end);
    stack::unwind();
    return STATUS_OK;
}

Status path(const Expr* e, Run& r) {
    auto* n = static_cast<const PathExpr*>(e);
    const Cell* value = &n->path;
    if (!g_tracing && g_fast_paths && stack::call_fits(0, 2)) {
        // The walker's path step: its sites first, a read of one cell.
        bool read = false;
        uint32_t method = 0;
        const Cell* field = n->chain.unkept ? nullptr : chain_hit(n->chain, method);
        const Cell* cells = field ? nullptr : site_path(value);
        if (cells) {
            read = fast::g_block_sites && fast::path_pick(cells);
        } else {
            if (!field) field = n->chain.unkept ? field_read(value, method) : chain_read_slow(value, n->chain, method);
            if (field) {
                if (method) {
                    r.at.index = e->index + 1;
                    r.at.sync();
                    if (Status s = field_method(value, field, method, r.at)) return s;
                    if (r.at.index != e->end) r.derailed = true;
                    else aligned(r, e->end);
                    return STATUS_OK;
                }
                stack::push(field);
                read = true;
            }
        }
        if (read) {
            if (e->end != e->index + 1) [[unlikely]] {
                r.at.index = e->index + 1;
                r.derailed = true;
            }
            return STATUS_OK;
        }
    }
    return walk(e, r, STEP_NO_INFIX);
}

namespace {

[[gnu::noinline]] Status infix_eager(const Expr* e, Run& r) {
    auto* n = static_cast<const InfixExpr*>(e);
    Cell* start = stack::g_args.top;
    const Expr* h = n->head.get();
    if (Status s = h->exec(h, r)) return s;
    if (r.derailed || (h->effects && !aligned(r, h->end))) [[unlikely]] return walk_chain(e, r, start);
    for (const InfixOp& op : n->ops) {
        const Cell* v = operator_value(op.word, op.where, r);
        if (!v || cell::type(v) != TYPE_OP) {
            // The walker's expression ends before this word.
            r.at.index = op.index;
            r.derailed = true;
            return STATUS_OK;
        }
        if (!op.built_in || !op.right || !cell::same_bits(v, &op.op) || !fast::number_type(cell::type(start))) {
            r.at.index = op.index;
            return walk_chain(e, r, start);
        }
        // A built-in operator on a number: the walker's operator path.
        const Expr* right = op.right.get();
        const Cell* number = number_at_hand(op, r);
        uint32_t right_end = right->end;
        if (number) {
            right_end = op.index + 2;
            if (fast::integer_in_place(v, start, number)) {
                if (right_end != right->end) [[unlikely]] {
                    r.at.index = right_end;
                    return walk_chain(e, r, start);
                }
                continue;
            }
        }
        StackEntry entry = nullptr;
        if (v->header == fast::kActionOp) {
            entry = reinterpret_cast<StackEntry>(datatype::slot(cell::type(start), v->data1));
            if (!entry) {
                r.at.index = op.index;
                return walk_chain(e, r, start);
            }
        }
        Cell name = op.word;
        stack::g_args.top = start;
        stack::mark_word(&name, stack::FRAME_INTERP_NATIVE);
        stack::g_args.top = start + 1;
        Cell callee = *v;
        if (number) {
            stack::push(number);
            fast::run_operator(&callee, entry);
            if (right_end != right->end) [[unlikely]] {
                r.at.index = right_end;
                return walk_chain(e, r, start);
            }
            continue;
        }
        // The right operand may run any code, even redefine the operator.
        gc::Roots roots;
        roots.add(&callee);
        if (Status s = right->exec(right, r)) return s;
        bool derailed = r.derailed || (right->effects && !aligned(r, right->end));
        Cell* value = stack::g_args.top - 1;
        if (!fast::number_type(cell::type(value))) {
            callee.header = kov::op::source_type(&callee);
            check_argument(&callee, 1, &name, value);
        }
        if (fast::integer_in_place(&callee, start, value)) stack::unwind();
        else fast::run_operator(&callee, entry);
        if (derailed) [[unlikely]] return walk_chain(e, r, start);
    }
    if (n->has_tail) {
        // The walker's infix loop reads the word after the expression too.
        const Cell* v = operator_value(n->tail, n->tail_where, r);
        if (v && cell::type(v) == TYPE_OP) [[unlikely]] {
            r.at.index = e->end;
            return walk_chain(e, r, start);
        }
    }
    return STATUS_OK;
}

}  // namespace

Status infix(const Expr* e, Run& r) {
    if (e->pure_first && try_pure(e, r, 0)) return STATUS_OK;
    return infix_eager(e, r);
}

Status word_op_number(const Expr* e, Run& r) {
    // A word (or a number) and one built-in operator with a number
    // literal: when the word's value is an integer and the walker's
    // operator path computes the result in place, it is pushed at once.
    // Reading the two values runs nothing, so anything else starts the
    // general chain from nothing pushed.
    auto* n = static_cast<const InfixExpr*>(e);
    const Expr* h = n->head.get();
    const InfixOp& op = n->ops[0];
    const Cell* left;
    if (h->exec == exec::word_local) left = r.locals + static_cast<const WordExpr*>(h)->word.data3;
    else if (h->exec == exec::word_global) left = value_now(static_cast<const WordExpr*>(h)->word, Where::global, r);
    else left = &static_cast<const LiteralExpr*>(h)->value;
    const Cell* v = operator_value(op.word, op.where, r);
    if (!left || !v || !cell::same_bits(v, &op.op)) [[unlikely]] return infix(e, r);
    Cell result = *left;
    if (!fast::integer_in_place(v, &result, &static_cast<const LiteralExpr*>(op.right.get())->value)) {
        return infix(e, r);
    }
    if (n->has_tail) {
        const Cell* after = operator_value(n->tail, n->tail_where, r);
        if (after && cell::type(after) == TYPE_OP) [[unlikely]] return infix(e, r);
    }
    stack::push(&result);
    return STATUS_OK;
}

Status native_call(const Expr* e, Run& r) {
    auto* n = static_cast<const CallExpr*>(e);
    const Cell* v = value_now(n->word, n->where, r);
    if (!callee_holds(n, v)) return walk(e, r, STEP_NO_INFIX);
    native_stack::check();
    Cell* slot = stack::push(v);  // held on the stack for the whole call
    stack::mark_word(&n->word, stack::FRAME_INTERP_NATIVE);
    if (Status s = arguments(n, r, slot, &n->word)) return s;
    return enter_native(slot);
}

Status series_call(const Expr* e, Run& r) {
    auto* n = static_cast<const CallExpr*>(e);
    const Cell* v = value_now(n->word, n->where, r);
    if (!callee_holds(n, v)) return walk(e, r, STEP_NO_INFIX);
    uint32_t action = n->callee.data1;
    uint32_t operands = action == ACT_PICK ? 2 : 1;
    if (fast::g_block_sites && stack::call_fits(1, operands + 1)) {
        // The walker's block site: the operands at hand, no operator after
        // the last, room for what the call would push.
        const Cell* series = &n->site[0];
        if (cell::type(series) == TYPE_WORD) series = bound_value(series);
        int32_t left = series && cell::type(series) == TYPE_BLOCK ? fast::values_left(series) : -1;
        const Cell* index = nullptr;
        bool at_hand = left >= 0;
        if (at_hand && operands == 2) {
            index = &n->site[1];
            if (cell::type(index) == TYPE_WORD) index = bound_value(index);
            at_hand = index && cell::type(index) == TYPE_INTEGER && int32_t(index->data2) >= 1 &&
                      int32_t(index->data2) <= left;
        }
        if (at_hand && n->has_after && cell::type(&n->site[2]) == TYPE_WORD) {
            const Cell* after = bound_value(&n->site[2]);
            at_hand = after && cell::type(after) != TYPE_OP;
        }
        if (at_hand) {
            Cell name = n->word;
            if (index) fast::fast_pick(series, int32_t(index->data2), &name);
            else fast::fast_series_op(series, fast::series_op_of(action), &name);
            uint32_t end = e->index + 1 + operands;
            if (end != e->end) [[unlikely]] {
                r.at.index = end;
                r.derailed = true;
            }
            return STATUS_OK;
        }
    }
    native_stack::check();
    Cell* slot = stack::push(v);
    stack::mark_word(&n->word, stack::FRAME_INTERP_NATIVE);
    if (Status s = arguments(n, r, slot, &n->word)) return s;
    return enter_native(slot);
}

namespace {

// The start of the walker's lean call of the callee `v`: counted, its cell
// pushed (held for the whole call), its function frame named by `name`.
// Answers the callee's cell.
inline Cell* open_lean_call(const Cell* v, const Cell* name) {
    g_lean_calls++;
    native_stack::check();
    Cell* slot = stack::push(v);
    Node ctx = slot->data1;
    stack::mark_function(name, ctx, context::stack_position(ctx), stack::FRAME_INTERP_FUNCTION);
    return slot;
}

// The end of a lean call whose frame holds its arguments and unfilled
// cells: the safepoint, the body, the frame dropped and the value moved
// down to `into`, the call's cell.
inline Status close_lean_call(const CallExpr* n, Cell* slot, Cell* into) {
    gc::safepoint();
    Cell body = *function::payload(slot, function::PAYLOAD_BODY);
    if (cell::type(&body) != TYPE_BLOCK) {
        unset::set_result();
        stack::keep();
    } else {
        Running running(slot->data1);
        Status s = g_tracing ? eval_block(&body, true) : run_body(&body, n->body);
        if (s != STATUS_OK && s != STATUS_RETURN && s != STATUS_EXIT) return s;
    }
    // Running gave the context back the position the frame recorded.
    stack::unwind();
    *into = *(stack::g_args.top - 1);
    stack::g_args.top = into + 1;
    return STATUS_OK;
}

[[gnu::noinline]] Status function_call_eager(const Expr* e, Run& r) {
    auto* n = static_cast<const CallExpr*>(e);
    const Cell* v = value_now(n->word, n->where, r);
    if (!callee_holds(n, v)) return walk(e, r, STEP_NO_INFIX);
    // What the walker's lean call does, in its order.
    Cell* slot = open_lean_call(v, &n->word);
    if (Status s = arguments(n, r, slot, &n->word)) return s;
    uint64_t unfilled = n->plan.unfilled;
    if (unfilled && !push_unfilled_pattern(unfilled)) push_lean_rest(n->plan);
    return close_lean_call(n, slot, slot);
}

}  // namespace

namespace {

// The number of elements of a path value (0 past its tail).
inline uint32_t path_length(const Cell* path) {
    uint32_t used = uint32_t(memory::buffer_of(path->data2)->used() / 16);
    return used > path->data1 ? used - path->data1 : 0;
}

}  // namespace

Status method_call(const Expr* e, Run& r) {
    auto* n = static_cast<const MethodExpr*>(e);
    if (e->pure_first && try_pure(e, r, 0)) return STATUS_OK;
    uint32_t index = 0;
    const Cell* v = chain_read(&n->path, n->chain, index);
    if (index != n->method || !callee_holds(n, v)) return walk(e, r, STEP_NO_INFIX);
    // What the walker's field site does: the path held on the stack, the
    // method named by its element, then the lean call, in its order.
    Cell* p = stack::push(&n->path);
    Cell name = *block::cell_at(p, p->data1 + index);
    Cell* slot = open_lean_call(v, &name);
    if (Status s = arguments(n, r, slot, p)) return s;
    uint64_t unfilled = n->plan.unfilled;
    if (unfilled && !push_unfilled_pattern(unfilled)) push_lean_rest(n->plan);
    if (path_length(p) > index + 1) [[unlikely]] {
        // The path grew while the arguments ran: its new elements are
        // refinements, taken from the cursor as the walker takes them.
        if (!r.derailed) r.at.index = e->end;
        r.at.sync();
        CallPath refinements{p, index};
        if (Status s = function_path_refinements(slot, n->plan, r.at, p, &refinements)) return s;
        if (r.at.index != e->end) r.derailed = true;
    }
    return close_lean_call(n, slot, p);
}

namespace {

inline bool same_element(const Cell& a, const Cell& b) {
    return ((a.header ^ b.header) & ~kNewLineFlag) == 0 && a.data1 == b.data1 && a.data2 == b.data2 &&
           a.data3 == b.data3;
}

// Whether the path's element k is still the one compiled, and the path no
// longer than it was when `whole`.
inline bool element_holds(const PathCallExpr* n, const Cell* path, uint32_t k, bool whole) {
    SeriesBuffer* b = memory::buffer_of(path->data2);
    uint32_t used = uint32_t(b->used() / 16);
    uint32_t length = uint32_t(n->elements.size());
    if (used < path->data1 + length || (whole && used != path->data1 + length)) return false;
    const Cell* cells = reinterpret_cast<const Cell*>(b->head_ptr()) + path->data1;
    return same_element(cells[k], n->elements[k]);
}

// The walker takes the call's refinements over from element k (the
// arguments of the one at `position` from `next` when it is set), its
// cursor where the compiled arguments stopped.
Status refinements_by_walker(const PathCallExpr* n, Run& r, Cell* slot, Cell* p, uint32_t resume, uint32_t k,
                             uint32_t used, int32_t position, uint32_t next) {
    if (!r.derailed) r.at.index = resume;
    r.at.sync();
    CallPath rest{p, k - 1};
    if (Status s = function_path_refinements(slot, n->plan, r.at, p, &rest, used, position, next)) return s;
    if (r.at.index != n->end) r.derailed = true;
    return STATUS_OK;
}

}  // namespace

namespace {

[[gnu::noinline]] Status path_call_eager(const Expr* e, Run& r) {
    auto* n = static_cast<const PathCallExpr*>(e);
    const Cell* v = value_now(n->word, n->where, r);
    uint32_t length = uint32_t(n->elements.size());
    bool holds = callee_holds(n, v);
    for (uint32_t k = 0; holds && k < length; k++) holds = element_holds(n, &n->path, k, true);
    if (!holds) return walk(e, r, STEP_NO_INFIX);
    // What the walker's path call does, in its order: the path held on the
    // stack, the lean call's frame and leading arguments, its unfilled
    // cells, then each refinement as the path names it.
    Cell* p = stack::push(&n->path);
    Cell* slot = open_lean_call(v, &n->word);
    if (Status s = arguments(n, r, slot, p)) return s;
    uint64_t unfilled = n->plan.unfilled;
    if (unfilled && !push_unfilled_pattern(unfilled)) push_lean_rest(n->plan);
    Cell* base = stack::g_args.arguments;
    uint32_t a = n->plan.facts.leading;
    uint32_t resume = a ? n->args[a - 1]->end : e->index + 1;
    uint32_t used = 0;
    bool walked = false;
    for (uint32_t k = 1; k < length && !walked; k++) {
        const PathCallExpr::Refinement& ref = n->refinements[k - 1];
        if (r.derailed || !element_holds(n, p, k, false)) [[unlikely]] {
            if (Status s = refinements_by_walker(n, r, slot, p, resume, k, used, -1, 1)) return s;
            walked = true;
            break;
        }
        used |= ref.bit;
        cell::make(base + ref.position, TYPE_LOGIC, 1);
        for (uint32_t q = 1; q <= ref.args; q++, a++) {
            const Expr* arg = n->args[a].get();
            Cell* start = stack::g_args.top;
            if (Status s = arg->exec(arg, r)) return s;
            bool derailed = r.derailed || (arg->effects && !aligned(r, arg->end));
            if (derailed) [[unlikely]] {
                if (Status s = finish_expression(r, start)) return s;
            }
            Cell* got = stack::g_args.top - 1;
            uint32_t at_position = ref.position + q;
            if (!typeset::has(call_digest::cells(n->plan.digest) + at_position, cell::type(got))) {
                check_argument(slot, at_position, p, got);
            }
            base[at_position] = *got;
            stack::g_args.top = got;
            resume = arg->end;
            if (derailed) [[unlikely]] {
                if (Status s = refinements_by_walker(n, r, slot, p, resume, k + 1, used, int32_t(ref.position), q + 1)) {
                    return s;
                }
                walked = true;
                break;
            }
        }
    }
    if (!walked && !element_holds(n, p, 0, true)) [[unlikely]] {
        // The path grew while the arguments ran: the walker takes its new
        // elements as refinements.
        if (Status s = refinements_by_walker(n, r, slot, p, resume, length, used, -1, 1)) return s;
    }
    return close_lean_call(n, slot, p);
}

}  // namespace

Status path_call(const Expr* e, Run& r) {
    if (e->pure_first && try_pure(e, r, 0)) return STATUS_OK;
    return path_call_eager(e, r);
}

Status routine_call(const Expr* e, Run& r) {
    if (e->pure_first && try_pure(e, r, 0)) return STATUS_OK;
    auto* n = static_cast<const CallExpr*>(e);
    const Cell* v = value_now(n->word, n->where, r);
    if (!callee_holds(n, v)) return walk(e, r, STEP_NO_INFIX);
    // What the general call does for a routine, in its order.
    native_stack::check();
    Cell* slot = stack::push(v);
    stack::mark_word(&n->word, stack::FRAME_INTERP_NATIVE);
    if (Status s = arguments(n, r, slot, &n->word)) return s;
    if (!r.derailed) r.at.index = e->end;
    return run_routine_frame(slot, &n->word, r.at);
}

Status library_call(const Expr* e, Run& r) {
    if (e->pure_first && try_pure(e, r, 0)) return STATUS_OK;
    auto* n = static_cast<const CallExpr*>(e);
    const Cell* v = value_now(n->word, n->where, r);
    if (!callee_holds(n, v)) return walk(e, r, STEP_NO_INFIX);
    // What the general call does for a library function, in its order.
    native_stack::check();
    Cell* slot = stack::push(v);  // held on the stack for the whole call
    Node ctx = slot->data1;
    stack::mark_function(&n->word, ctx, context::stack_position(ctx), stack::FRAME_FUNCTION);
    if (Status s = arguments(n, r, slot, &n->word)) return s;
    uint64_t unfilled = n->plan.unfilled;
    if (unfilled && !push_unfilled_pattern(unfilled)) push_lean_rest(n->plan);
    if (!r.derailed) r.at.index = e->end;  // where the walker's trace events stand
    return run_function_frame(slot, &n->word, r.at);
}

Status function_call(const Expr* e, Run& r) {
    if (e->pure_first && try_pure(e, r, 0)) return STATUS_OK;
    return function_call_eager(e, r);
}

namespace {

[[gnu::noinline]] Status control_call_eager(const Expr* e, Run& r) {
    auto* n = static_cast<const CallExpr*>(e);
    const Cell* v = value_now(n->word, n->where, r);
    if (!callee_holds(n, v)) return walk(e, r, STEP_NO_INFIX);
    native_stack::check();
    Cell* slot = stack::push(v);
    stack::mark_word(&n->word, stack::FRAME_INTERP_NATIVE);
    const Expr* condition = n->args[0].get();
    Cell* start = stack::g_args.top;
    if (Status s = condition->exec(condition, r)) return s;
    if (r.derailed || (condition->effects && !aligned(r, condition->end))) [[unlikely]] {
        if (Status s = finish_expression(r, start)) return s;
        return control_after_condition(slot, n->plan, r.at, &n->word);
    }
    const Cell* got = stack::g_args.top - 1;
    if ((!n->plan.open_first || cell::type(got) >= typeset::kBits) &&
        !typeset::has(call_digest::cells(n->plan.digest), cell::type(got))) {
        check_argument(slot, 0, &n->word, got);
    }
    uint32_t blocks = n->plan.facts.leading - 1;
    Cell* to = stack::g_args.top;
    if (to + blocks < stack::g_args.end) [[likely]] {
        std::memcpy(to, n->blocks, blocks * sizeof(Cell));
        stack::g_args.top = to + blocks;
    } else {
        for (uint32_t k = 0; k < blocks; k++) std::memcpy(stack::push_slot(), &n->blocks[k], sizeof(Cell));
    }
    uint32_t chosen = 0;
    if (slot->data1 == natives::SLOT_EITHER) {
        chosen = logic::strictly_truthy(stack::arg(0)) ? 0 : 1;
    } else if (logic::truthy(stack::arg(0)) != (slot->data1 == natives::SLOT_IF)) {
        none::set_result();
        stack::keep();
        return finish_native(slot);
    }
    Status s;
    try {
        s = run_block_form(n->branches[chosen], stack::arg(1 + chosen), r);
    } catch (const Throw& t) {
        if (!travels_as_status(t.code)) throw;
        s = Status(t.code);
    }
    if (s) return s;
    return finish_native(slot);
}

}  // namespace

Status control_call(const Expr* e, Run& r) {
    if (e->pure_first && try_pure(e, r, 0)) return STATUS_OK;
    return control_call_eager(e, r);
}

namespace {

// Frameless appends that gave way in a row before the node stops trying.
constexpr uint8_t kAppendMisses = 16;
// Machine stack kept in hand beyond the guard's limit, as the pure
// evaluation keeps it: the native's call raises where its guard would.
constexpr uintptr_t kAppendMachineMargin = 256 * 1024;

// `append block value` as the native's call makes it, without its frame:
// when the series is a word's block! (read as its node reads it, the word
// after it no operator), the value's pure evaluation gives a value that is
// no block, both take the argument checks, and the block takes the value
// at its tail in place. Then nothing can raise, run code or collect while
// the frame would stand, so nothing could see it. False, with the stack as
// it was, when the native's call must run.
bool append_in_place(const AppendExpr* n, Run& r) {
    if (n->misses >= kAppendMisses || !n->series_read || !n->args[1]->pure) return false;
    const Cell* v = value_now(n->word, n->where, r);
    if (!callee_holds(n, v)) return false;
    const Cell* series = value_now(n->series_word, n->series_where, r);
    if (!series || cell::type(series) != TYPE_BLOCK || !typeset::has(&n->typesets[0], TYPE_BLOCK)) return false;
    if (n->has_tail) {
        const Cell* after = value_now(n->tail, Where::global, r);
        if (after && cell::type(after) == TYPE_OP) return false;
    }
    // Room for the series and the cells any node pushes, as the pure
    // evaluation keeps it.
    if (stack::g_args.top + 96 >= stack::g_args.end) return false;
    if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < native_stack::g_limit + kAppendMachineMargin) {
        return false;
    }
    Cell* start = stack::g_args.top;
    *start = *series;
    stack::g_args.top = start + 1;
    // The native's frame stands while the value runs.
    bool made = try_pure(n->args[1].get(), r, 1);
    if (!made || !typeset::has(&n->typesets[1], cell::type(start + 1)) || !block::append_in_place(start, start + 1)) {
        // What the value's evaluation wrote is put back: the native's call
        // evaluates it again.
        if (made) undo_pure_stores();
        stack::g_args.top = start;
        n->misses++;
        return false;
    }
    n->misses = 0;
    stack::g_args.top = start + 1;
    return true;
}

}  // namespace

// The append action named by a word: in place when it can be, else the
// native's call.
Status append_call(const Expr* e, Run& r) {
    if (append_in_place(static_cast<const AppendExpr*>(e), r)) return STATUS_OK;
    return native_call(e, r);
}

Status reduce_call(const Expr* e, Run& r) {
    if (e->pure_first && try_pure(e, r, 0)) return STATUS_OK;
    return native_call(e, r);
}

Status any_all_call(const Expr* e, Run& r) {
    if (e->pure_first && try_pure(e, r, 0)) return STATUS_OK;
    return native_call(e, r);
}

}  // namespace kov::interpreter::forms::exec

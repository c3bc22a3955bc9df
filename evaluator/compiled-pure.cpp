// The pure evaluation of compiled nodes.
//
// Much of what a program computes needs none of the bookkeeping the eager
// nodes keep for it: `n - 1`, `either n < 2 [n] [...]`, a call of a
// function whose body only reads its arguments and calls others like it.
// The frames, code stack entries, cursors and safepoints of that work are
// seen only by code that runs or by an error raised inside it. A pure
// evaluation computes the value alone, and gives way (answers false)
// wherever something could see the difference: a value a word does not
// simply push, an operator that is not computed in place, a check that
// would fail, a native, a set of anything but its own calls' locals, a
// frame or cell the eager nodes would push beyond the stacks' room, a
// machine stack running low. Since it changed nothing but cells above the
// top it started from, the eager nodes then do everything again from
// there, and raise, call and collect exactly where they would have.
//
// It starts only when no safepoint the eager nodes would pass could
// collect or take a step of the fuzz build's budget (pure_allowed), and
// none could while it runs: the only memory it takes is the new blocks of
// `reduce`, carved where the active frame has room, which never asks for a
// collection nor moves a buffer (it gives way where the eager run would
// make a frame). A block made by an evaluation that then gives way is
// garbage the next collection takes.
#include <cstring>

#include "datatypes/call-digest.h"
#include "datatypes/function.h"
#include "datatypes/logic.h"
#include "datatypes/typeset.h"
#include "evaluator/arithmetic-fast.h"
#include "evaluator/compiled-nodes.h"
#include "evaluator/native-bodies.h"
#include "evaluator/native-stack.h"
#include "evaluator/natives.h"
#include "evaluator/series-bodies.h"
#include "evaluator/series-fast.h"

namespace kov::interpreter::forms {

namespace {

// Machine stack a pure evaluation keeps in hand beyond the guard's limit,
// so that the eager nodes run the last levels and the guard raises where
// they reach it.
constexpr uintptr_t kMachineMargin = 256 * 1024;
// Argument-stack cells a pure evaluation keeps in hand below the made
// cells' end, beyond what the calls in progress may push.
constexpr uint32_t kCellMargin = 64;
// Pure evaluations of a node that give way in a row before it stops
// trying.
constexpr uint8_t kMisses = 16;

inline bool machine_stack_low() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < native_stack::g_limit + kMachineMargin;
}

// Whether the eager nodes could push `frames` more frames now without the
// frame stack overflowing (parens count against its room as frames).
inline bool frames_fit(const PureRun& p, uint32_t frames) {
    return stack::g_frames.top + p.frames + frames + stack::g_paren_depth < stack::g_frames.end;
}

inline bool cells_fit(const PureRun& p, uint32_t cells) {
    return stack::g_args.top + p.cells + cells + kCellMargin < stack::g_args.end;
}

// Cells the eager nodes hold beyond the pure evaluation's while a scope
// runs.
struct HeldCells {
    PureRun& p;
    uint32_t n;
    HeldCells(PureRun& p_, uint32_t n_) : p(p_), n(n_) { p.cells += n; }
    ~HeldCells() { p.cells -= n; }
    HeldCells(const HeldCells&) = delete;
    HeldCells& operator=(const HeldCells&) = delete;
};

// A push the room checks made safe.
inline void put(const Cell* v) {
    Cell c = *v;
    *stack::g_args.top++ = c;
}

inline bool same_value(const Cell* a, const Cell* b) {
    uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a, 8);
    std::memcpy(&a1, reinterpret_cast<const char*>(a) + 8, 8);
    std::memcpy(&b0, b, 8);
    std::memcpy(&b1, reinterpret_cast<const char*>(b) + 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

inline const Cell* global_value_of(const Cell& word, const PureRun&) {
    return word.data3 < g_global.limit ? g_global.cells + word.data3 : nullptr;
}

// A word's value as the pure evaluation may read it: never through a
// function context's record, which names the eager run of that function,
// not a pure one.
inline const Cell* pure_value(const Cell& word, Where where, const PureRun& p) {
    switch (where) {
        case Where::global: return global_value_of(word, p);
        case Where::local: return p.locals + word.data3;
        default: {
            Node ctx = word.data1;
            if (!ctx || word.data3 == word::kUnresolved) return nullptr;
            if (ctx == g_global_context) return global_value_of(word, p);
            if (ctx == p.ctx && p.ctx) return p.locals + word.data3;
            if (context::on_stack(ctx)) return nullptr;
            return context::value_at(ctx, word.data3);
        }
    }
}

inline bool push_value(const Cell* v) {
    if (!v || !pushed_as_is(cell::type(v))) return false;
    put(v);
    return true;
}

// A form's statements, each value replacing the last at the top they start
// from (unset! for none).
[[gnu::always_inline]] inline bool statements(const Form& form, PureRun& p) {
    Cell* base = stack::g_args.top;
    const Expr* const* code = form.code.data();
    if (!*code) {
        cell::make(stack::g_args.top++, TYPE_UNSET);
        return true;
    }
    for (; *code; code++) {
        stack::g_args.top = base;
        const Expr* e = *code;
        if (!e->pure(e, p)) return false;
    }
    return true;
}

inline bool runs_pure(Form* form) { return form && form->pure_body && form->valid(); }

// Whether a call node's callee is still its word's value, its plan read for
// this layout epoch (no plan is made here: a moved epoch gives way).
inline bool callee_holds(const CallExpr* n, const Cell* v, const PureRun& p) {
    (void)p;
    return v && same_value(v, &n->callee) && n->plan.epoch == memory::detail::g_layout_epoch;
}

inline bool argument_fits(const CallExpr* n, uint32_t i, const Cell* got) {
    uint32_t type = cell::type(got);
    return n->plan.facts.plain ? takes_any_value(type) : typeset::has(call_digest::cells(n->plan.digest) + i, type);
}

// The value an operator word has now.
inline const Cell* operator_value(const Cell& word, Where where, const PureRun& p) {
    if (where == Where::global) return global_value_of(word, p);
    return pure_value(word, where, p);
}

}  // namespace

uint64_t g_pure_calls = 0;

namespace {

// The native bodies the pure evaluation in progress stood in for (counted
// in native_bodies::g_answered when it succeeds, as the eager calls would
// have).
uint64_t g_pure_answers = 0;

// The argument of a one-argument call computed in place, with the frame
// the eager call holds while it runs: true with it pushed and passing the
// call's check.
// A local word's value (`first t`) is read in place.
inline bool pure_argument(const CallExpr* n, PureRun& p) {
    const Expr* a = n->args[0].get();
    bool made;
    if (a->pure == pure::word_local) {
        made = push_value(p.locals + static_cast<const WordExpr*>(a)->word.data3);
    } else {
        p.frames++;
        p.cells++;  // the callee's cell
        made = a->pure(a, p);
        p.frames--;
        p.cells--;
    }
    return made && argument_fits(n, 0, stack::g_args.top - 1);
}

}  // namespace

namespace pure {

bool literal(const Expr* e, PureRun&) {
    put(&static_cast<const LiteralExpr*>(e)->value);
    return true;
}

bool word_global(const Expr* e, PureRun& p) {
    return push_value(global_value_of(static_cast<const WordExpr*>(e)->word, p));
}

bool word_local(const Expr* e, PureRun& p) {
    return push_value(p.locals + static_cast<const WordExpr*>(e)->word.data3);
}

bool word_other(const Expr* e, PureRun& p) {
    auto* n = static_cast<const WordExpr*>(e);
    return push_value(pure_value(n->word, Where::other, p));
}

bool word_op_number(const Expr* e, PureRun& p) {
    auto* n = static_cast<const InfixExpr*>(e);
    const Expr* h = n->head.get();
    const InfixOp& op = n->ops[0];
    const Cell* left;
    if (h->exec == exec::word_local) left = p.locals + static_cast<const WordExpr*>(h)->word.data3;
    else if (h->exec == exec::word_global) left = global_value_of(static_cast<const WordExpr*>(h)->word, p);
    else left = &static_cast<const LiteralExpr*>(h)->value;
    const Cell* v = operator_value(op.word, op.where, p);
    if (!left || !v || !same_value(v, &op.op)) return false;
    Cell result = *left;
    if (!fast::integer_in_place(v, &result, &static_cast<const LiteralExpr*>(op.right.get())->value)) return false;
    if (n->has_tail) {
        const Cell* after = operator_value(n->tail, n->tail_where, p);
        if (after && cell::type(after) == TYPE_OP) return false;
    }
    put(&result);
    return true;
}

bool path(const Expr* e, PureRun& p) {
    // The walker's path sites read words through their contexts' records,
    // which do not name a pure call's values: only paths of global and
    // object words.
    auto* n = static_cast<const PathExpr*>(e);
    if (e->end != e->index + 1) return false;
    const Cell* value = &n->path;
    auto readable = [](const Cell* w) {
        return w->data1 && (w->data1 == g_global_context || !context::on_stack(w->data1));
    };
    if (const Cell* cells = site_path(value)) {
        if (!fast::g_block_sites || !readable(cells)) return false;
        if (cell::type(cells + 1) == TYPE_GET_WORD && !readable(cells + 1)) return false;
        return fast::path_pick(cells) != nullptr;
    }
    SeriesBuffer* b = memory::buffer_of(value->data2);
    if (value->data1 >= b->used() / 16) return false;
    const Cell* head = reinterpret_cast<const Cell*>(b->head_ptr()) + value->data1;
    if (cell::type(head) != TYPE_WORD || !readable(head)) return false;
    uint32_t method;
    const Cell* field = field_read(value, method);
    if (!field || method) return false;
    put(field);
    return true;
}

bool infix(const Expr* e, PureRun& p) {
    auto* n = static_cast<const InfixExpr*>(e);
    Cell* start = stack::g_args.top;
    const Expr* h = n->head.get();
    if (!h->pure(h, p)) return false;
    for (const InfixOp& op : n->ops) {
        const Cell* v = operator_value(op.word, op.where, p);
        if (!v || !same_value(v, &op.op) || !fast::number_type(cell::type(start))) return false;
        const Expr* right = op.right.get();
        const Cell* number = nullptr;
        if (right->exec == exec::literal) {
            number = &static_cast<const LiteralExpr*>(right)->value;
        } else if (op.right_word) {
            number = pure_value(op.right_cell, op.right_where, p);
            if (number && !fast::number_type(cell::type(number))) number = nullptr;
            // The walker takes the word's number as it stands: the
            // operand ends at the word.
            if (number && right->end != op.index + 2) return false;
        }
        if (number && fast::number_type(cell::type(number))) {
            if (!fast::integer_in_place(v, start, number)) return false;
            continue;
        }
        // The eager node holds the operator's frame while the operand runs.
        if (!frames_fit(p, 1)) return false;
        p.frames++;
        bool made = right->pure(right, p);
        p.frames--;
        if (!made || !fast::integer_in_place(v, start, start + 1)) return false;
        stack::g_args.top = start + 1;
    }
    if (n->has_tail) {
        const Cell* after = operator_value(n->tail, n->tail_where, p);
        if (after && cell::type(after) == TYPE_OP) return false;
    }
    return true;
}

bool paren(const Expr* e, PureRun& p) {
    auto* n = static_cast<const ParenExpr*>(e);
    if (!runs_pure(n->form) || machine_stack_low() || !frames_fit(p, 1)) return false;
    p.frames++;
    bool made = statements(*n->form, p);
    p.frames--;
    return made;
}

bool set_local(const Expr* e, PureRun& p) {
    auto* n = static_cast<const SetWordExpr*>(e);
    if (!p.owned || !frames_fit(p, 1)) return false;
    const Expr* value = n->value.get();
    // The set-word's frame and its word's cell.
    p.frames++;
    p.cells++;
    bool made = value->pure(value, p);
    p.frames--;
    p.cells--;
    if (!made) return false;
    const Cell* v = stack::g_args.top - 1;
    if (cell::type(v) == TYPE_UNSET) return false;
    p.locals[n->word.data3] = *v;
    return true;
}

bool series_call(const Expr* e, PureRun& p) {
    auto* n = static_cast<const CallExpr*>(e);
    if (!callee_holds(n, pure_value(n->word, n->where, p), p) || !fast::g_block_sites) return false;
    uint32_t action = n->callee.data1;
    uint32_t operands = action == ACT_PICK ? 2 : 1;
    if (e->end != e->index + 1 + operands) return false;
    const Cell* series = &n->site[0];
    if (cell::type(series) == TYPE_WORD) series = pure_value(*series, Where::other, p);
    if (!series || cell::type(series) != TYPE_BLOCK) return false;
    int32_t left = fast::values_left(series);
    if (left < 0) return false;
    const Cell* index = nullptr;
    if (operands == 2) {
        index = &n->site[1];
        if (cell::type(index) == TYPE_WORD) index = pure_value(*index, Where::other, p);
        if (!index || cell::type(index) != TYPE_INTEGER || int32_t(index->data2) < 1 ||
            int32_t(index->data2) > left) {
            return false;
        }
    }
    if (n->has_after && cell::type(&n->site[2]) == TYPE_WORD) {
        const Cell* after = pure_value(n->site[2], Where::other, p);
        if (!after || cell::type(after) == TYPE_OP) return false;
    }
    if (index) fast::fast_pick(series, int32_t(index->data2), &n->word);
    else fast::fast_series_op(series, fast::series_op_of(action), &n->word);
    return true;
}

bool control_call(const Expr* e, PureRun& p) {
    auto* n = static_cast<const CallExpr*>(e);
    if (!callee_holds(n, pure_value(n->word, n->where, p), p) || machine_stack_low() || !frames_fit(p, 2)) return false;
    Cell* start = stack::g_args.top;
    const Expr* condition = n->args[0].get();
    // The native's frame and its callee's cell hold while the condition
    // runs; with the condition's value and the blocks while the branch
    // runs.
    p.frames++;
    p.cells++;
    bool made = condition->pure(condition, p);
    p.frames--;
    p.cells--;
    if (!made) return false;
    uint32_t type = cell::type(start);
    if (type == TYPE_UNSET) return false;
    if ((!n->plan.open_first || type >= typeset::kBits) && !typeset::has(call_digest::cells(n->plan.digest), type)) {
        return false;
    }
    uint32_t chosen = 0;
    uint32_t slot = n->callee.data1;
    stack::g_args.top = start;
    if (slot == natives::SLOT_EITHER) {
        chosen = logic::truthy(start) ? 0 : 1;
    } else if (logic::truthy(start) != (slot == natives::SLOT_IF)) {
        cell::make(stack::g_args.top++, TYPE_NONE);
        return true;
    }
    Form* branch = n->branches[chosen];
    if (!runs_pure(branch)) return false;
    // The native's frame and the branch's block frame (the calls and
    // reduces in the branch check the room for what is held).
    uint32_t held = 1 + n->plan.facts.leading;
    p.frames += 2;
    p.cells += held;
    made = statements(*branch, p);
    p.frames -= 2;
    p.cells -= held;
    if (!made) return false;
    *start = *(stack::g_args.top - 1);
    stack::g_args.top = start + 1;
    return true;
}

bool type_test(const Expr* e, PureRun& p) {
    // The routine's native frame and its cell, then the test.
    auto* n = static_cast<const InPlaceCallExpr*>(e);
    if (!callee_holds(n, pure_value(n->word, n->where, p), p) || machine_stack_low() || !frames_fit(p, 1)) return false;
    Cell* slot = stack::g_args.top;
    if (!pure_argument(n, p)) return false;
    cell::make(slot, TYPE_LOGIC, cell::type(slot) == n->what ? 1 : 0);
    stack::g_args.top = slot + 1;
    return true;
}

bool block_pick(const Expr* e, PureRun& p) {
    // The library call's function frame and body frame, its cells, and the
    // answer of its native body, which takes a block! alone.
    auto* n = static_cast<const InPlaceCallExpr*>(e);
    const Cell* v = pure_value(n->word, n->where, p);
    if (!callee_holds(n, v, p) || machine_stack_low() || !frames_fit(p, 2)) return false;
    Cell* slot = stack::g_args.top;
    if (!pure_argument(n, p) || cell::type(slot) != TYPE_BLOCK) return false;
    if (const Cell* picked = series_bodies::block_pick(slot, n->what)) *slot = *picked;
    else cell::make(slot, TYPE_NONE);
    stack::g_args.top = slot + 1;
    g_pure_answers++;
    return true;
}

bool reduce_block(const Expr* e, PureRun& p) {
    // The native's frame, its callee's and block's cells and the new
    // block's hold while the values are made, each on top of the last;
    // then the new block takes them, as the native's loop appends them,
    // where it can be carved in place (nothing moves, nothing is counted).
    auto* n = static_cast<const ReduceExpr*>(e);
    if (!callee_holds(n, pure_value(n->word, n->where, p), p) || machine_stack_low() || !frames_fit(p, 1)) return false;
    // The block passed the native's check when compiled.
    const Cell* source = &static_cast<const LiteralExpr*>(n->args[0].get())->value;
    // The block's form as the native's run finds it in the table (its
    // calls keep their callees' bodies from the eager runs), read without
    // counting an entry.
    const Slot& slot = slot_of(source->data2, source->data1);
    if (slot.node != source->data2 || slot.index != source->data1 || slot.type != TYPE_BLOCK) return false;
    Form* form = slot.form;
    if (!runs_pure(form) || (form->ctx && form->ctx != p.ctx)) return false;
    uint32_t count = uint32_t(form->statements.size());
    if (!cells_fit(p, 3 + count)) return false;
    Cell* start = stack::g_args.top;
    {
        HeldCells held(p, 3);
        p.frames++;
        for (const Expr* const* code = form->code.data(); const Expr* s = *code; ++code) {
            if (!s->pure(s, p)) {
                p.frames--;
                return false;
            }
            cell::clear_new_line(stack::g_args.top - 1);
        }
        p.frames--;
    }
    // Room for the values alone (the native's loop makes room for as many
    // as the block has cells, before it knows how many there are).
    Node node = memory::alloc_cells_in_place(count ? count : 1);
    if (!node) return false;
    SeriesBuffer* b = memory::buffer_of(node);
    Cell* to = reinterpret_cast<Cell*>(b->data());
    for (uint32_t k = 0; k < count; k++) to[k] = start[k];
    b->tail = count * uint32_t(sizeof(Cell));
    cell::make(start, TYPE_BLOCK, 0, node);
    stack::g_args.top = start + 1;
    return true;
}

}  // namespace pure

namespace {

// The body form of a lean call's callee `v`, as the eager call found it,
// when it runs pure and the call's frames and cells fit (`held`: cells the
// eager call holds below the callee's); else null.
[[gnu::always_inline]] inline Form* pure_callee_body(const CallExpr* n, const Cell* v, uint32_t held, const PureRun& p) {
    Form* form = n->body.form;
    if (!form || n->body.epoch != g_forms_epoch || form->evicted || !runs_pure(form)) return nullptr;
    if (form->ctx && form->ctx != v->data1) return nullptr;
    const Cell* body = function::payload(v, function::PAYLOAD_BODY);
    if (cell::type(body) != TYPE_BLOCK || body->data2 != form->node || body->data1 != form->index) return nullptr;
    // The function frame, the body's block frame and the body's own.
    uint32_t frames = 2 + form->frames_bound;
    uint32_t locals = n->plan.facts.locals > 0 ? uint32_t(n->plan.facts.locals) : 0;
    uint32_t cells = held + 2 + n->plan.facts.positions + locals + form->cells_bound;
    return frames_fit(p, frames) && cells_fit(p, cells) ? form : nullptr;
}

// The callee pushed, then its leading arguments by their pure evaluations,
// checked as the call checks them; the callee's frame stays counted in
// p.frames for the caller to drop.
[[gnu::always_inline]] inline bool pure_leading(const CallExpr* n, const Cell* v, PureRun& p) {
    put(v);
    p.frames++;
    uint32_t leading = n->plan.facts.leading;
    for (uint32_t i = 0; i < leading; i++) {
        const Expr* a = n->args[i].get();
        if (!a->pure(a, p) || !argument_fits(n, i, stack::g_args.top - 1)) return false;
    }
    return true;
}

}  // namespace

namespace pure {

bool function_call(const Expr* e, PureRun& p) {
    auto* n = static_cast<const CallExpr*>(e);
    const Cell* v = pure_value(n->word, n->where, p);
    if (!callee_holds(n, v, p) || machine_stack_low()) return false;
    Form* form = pure_callee_body(n, v, 0, p);
    if (!form) return false;
    Cell* slot = stack::g_args.top;
    if (!pure_leading(n, v, p)) return false;
    p.frames--;
    uint64_t unfilled = n->plan.unfilled;
    if (unfilled && !push_unfilled_pattern(unfilled)) return false;
    PureRun q{slot + 1, v->data1, true, p.frames + 2, p.cells};
    if (!statements(*form, q)) return false;
    *slot = *(stack::g_args.top - 1);
    stack::g_args.top = slot + 1;
    g_pure_calls++;
    return true;
}

bool path_call(const Expr* e, PureRun& p) {
    auto* n = static_cast<const PathCallExpr*>(e);
    const Cell* v = pure_value(n->word, n->where, p);
    if (!callee_holds(n, v, p) || machine_stack_low()) return false;
    // The path as compiled: nothing a pure evaluation runs can change it.
    SeriesBuffer* b = memory::buffer_of(n->path.data2);
    uint32_t length = uint32_t(n->elements.size());
    if (b->used() / 16 != n->path.data1 + length) return false;
    const Cell* elements = reinterpret_cast<const Cell*>(b->head_ptr()) + n->path.data1;
    for (uint32_t k = 0; k < length; k++) {
        if (!same_value(elements + k, &n->elements[k])) return false;
    }
    // The eager call holds the path's cell below the callee's.
    Form* form = pure_callee_body(n, v, 1, p);
    if (!form) return false;
    HeldCells path_cell(p, 1);
    Cell* slot = stack::g_args.top;
    if (!pure_leading(n, v, p)) return false;
    uint32_t a = n->plan.facts.leading;
    uint64_t unfilled = n->plan.unfilled;
    if (unfilled && !push_unfilled_pattern(unfilled)) return false;
    Cell* values = slot + 1;
    const Cell* digest = call_digest::cells(n->plan.digest);
    for (const PathCallExpr::Refinement& ref : n->refinements) {
        cell::make(values + ref.position, TYPE_LOGIC, 1);
        for (uint32_t q = 1; q <= ref.args; q++, a++) {
            const Expr* arg = n->args[a].get();
            if (!arg->pure(arg, p)) return false;
            Cell* got = stack::g_args.top - 1;
            if (!typeset::has(digest + ref.position + q, cell::type(got))) return false;
            values[ref.position + q] = *got;
            stack::g_args.top = got;
        }
    }
    p.frames--;
    PureRun q{values, v->data1, true, p.frames + 2, p.cells};
    if (!statements(*form, q)) return false;
    *slot = *(stack::g_args.top - 1);
    stack::g_args.top = slot + 1;
    g_pure_calls++;
    return true;
}

}  // namespace pure

bool try_pure(const Expr* e, Run& r, uint32_t frames) {
    if (e->misses >= kMisses || !pure_allowed()) return false;
    Cell* top = stack::g_args.top;
    // The nodes that push their own frames and parens check the room for
    // them; the frames of the node that starts are checked here, as the
    // room for the few cells any node pushes.
    if (stack::g_frames.top + frames + stack::g_paren_depth >= stack::g_frames.end ||
        top + kCellMargin + 16 >= stack::g_args.end) {
        return false;
    }
    if (g_global.epoch != memory::detail::g_layout_epoch) refresh_global_values();
    g_pure_calls = 0;
    g_pure_answers = 0;
    // The run's locals are the innermost running function's values.
    PureRun p{r.locals, r.locals == g_running.values ? g_running.ctx : 0, false, frames};
    if (e->pure(e, p)) {
        g_lean_calls += g_pure_calls;
        native_bodies::g_answered += g_pure_answers;
        e->misses = 0;
        return true;
    }
    stack::g_args.top = top;
    e->misses++;
    return false;
}

bool run_pure(const Form& form) {
    if (!form.pure_body || !pure_allowed() || machine_stack_low()) return false;
    // The block frame the eager run pushes, and room for the cells any
    // node pushes (as try_pure).
    Cell* top = stack::g_args.top;
    if (stack::g_frames.top + 1 + stack::g_paren_depth >= stack::g_frames.end ||
        top + kCellMargin + 16 >= stack::g_args.end) {
        return false;
    }
    if (g_global.epoch != memory::detail::g_layout_epoch) refresh_global_values();
    g_pure_calls = 0;
    g_pure_answers = 0;
    PureRun p{g_running.values, g_running.ctx, false, 1};
    if (statements(form, p)) {
        g_lean_calls += g_pure_calls;
        native_bodies::g_answered += g_pure_answers;
        return true;
    }
    stack::g_args.top = top;
    return false;
}

}  // namespace kov::interpreter::forms

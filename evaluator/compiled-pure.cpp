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
// would fail, a native, a set of a word that is neither global nor a
// function's local, a frame or cell the eager nodes would push beyond the
// stacks' room, a machine stack running low. Since it changed nothing but
// cells above the top it started from, and the global and running
// function's values it set, which it puts back, the eager nodes then do
// everything again from there, and raise, call and collect exactly where
// they would have. A set of a global word or a local is the eager set's
// in-place write, which tells no change handler and marks nothing.
//
// A store into an object's field that no change handler is told of (a
// method's set-word, a set-path through objects) is made in place too, as
// the eager set makes it, with the field's changed mark. Every such write
// is logged with what it replaced; an evaluation that gives way puts them
// all back before the eager nodes start, so nothing but the evaluation
// itself ever sees them, since it runs no code.
//
// It starts only when no safepoint the eager nodes would pass could
// collect or take a step of the fuzz build's budget (pure_allowed), and
// none could while it runs: the only memory it takes is the new blocks of
// `reduce`, carved where a frame has room or in the new frame the eager
// run would make when no collection is due, which never asks for a
// collection nor moves a buffer (it gives way where a collection is due).
// A block made by an evaluation that then gives way is garbage the next
// collection takes.
#include <algorithm>
#include <cstring>
#include <utility>

#include "datatypes/call-digest.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/string.h"
#include "datatypes/typeset.h"
#include "evaluator/arithmetic-fast.h"
#include "evaluator/compiled-nodes.h"
#include "evaluator/lexer.h"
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

// Checked where an evaluation starts and by the nodes that may go deeper
// than their form (the calls, the natives that run a block's own form): the
// others nest no deeper than the compile's bound on a form's depth.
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

// A push the room checks made safe (the cell copied whole, not field by
// field).
inline void put(const Cell* v) {
    std::memmove(stack::g_args.top++, v, sizeof(Cell));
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
            return context::value_at_or_null(ctx, word.data3);
        }
    }
}

// What a pure evaluation wrote besides cells above its top: the value cells
// of global words and of the running function's locals it set, and the
// object fields it stored (with their words' changed marks), each with what
// it held, in the order written. One that gives way, or whose value its
// caller refuses, puts them back, newest first, so that the eager nodes
// start again from the values they would have seen. Nothing reads them
// meanwhile but the evaluation itself, which runs no code.
struct Store {
    Cell* slot;
    Cell old;
    Cell* word;  // the field's word, whose header is put back too; or null
    uint32_t header;
};
constexpr uint32_t kStores = 256;
Store g_stores[kStores];
uint32_t g_store_count = 0;

inline bool write_undoably(Cell* slot, const Cell* v) {
    if (g_store_count == kStores) [[unlikely]] return false;
    g_stores[g_store_count++] = {slot, *slot, nullptr, 0};
    *slot = *v;
    g_pure_run++;  // what the nodes found held before it (see held_before)
    return true;
}

// Stores `v` into the field as field_write and field_set_word store it,
// logged; false when the log is full.
inline bool store(const FieldCells& target, const Cell* v) {
    if (g_store_count == kStores) return false;
    g_stores[g_store_count++] = {target.slot, *target.slot, target.word, target.word->header};
    target.word->header |= context::kChangedFlag;
    *target.slot = *v;
    g_pure_run++;
    return true;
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

// Whether a path's head word is read by the walker's sites as the pure
// evaluation must read it: a word of the global context or of an object
// (a function context's record names its eager run, not a pure one).
inline bool head_readable(const Cell* path) {
    SeriesBuffer* b = memory::buffer_of(path->data2);
    if (path->data1 >= b->used() / 16) return false;
    const Cell* head = reinterpret_cast<const Cell*>(b->head_ptr()) + path->data1;
    return cell::type(head) == TYPE_WORD && head->data1 &&
           (head->data1 == g_global_context || !context::on_stack(head->data1));
}

inline bool control_in_room(const CallExpr* n, PureRun& p);

// The statements of a callee's body, as statements runs them, the usual
// body of one statement called at once. The call checked the room for the
// frames its body's nodes hold at once (the form's bound), so a body that is
// one control call runs it with no room check of its own.
[[gnu::always_inline]] inline bool body_statements(const Form& form, PureRun& p) {
    const Expr* const* code = form.code.data();
    const Expr* e = code[0];
    if (e && !code[1]) {
        if (e->pure == pure::control_call) return control_in_room(static_cast<const CallExpr*>(e), p);
        return e->pure(e, p);
    }
    return statements(form, p);
}

// A nested form's statements (a branch's, a paren's), as statements runs
// them, a form of one literal (`[1]`) or one other statement at once.
[[gnu::always_inline]] inline bool nested_statements(const Form& form, PureRun& p) {
    const Expr* const* code = form.code.data();
    const Expr* e = code[0];
    if (!e || code[1]) return statements(form, p);
    if (e->pure == pure::literal) {
        put(&static_cast<const LiteralExpr*>(e)->value);
        return true;
    }
    return e->pure(e, p);
}

// Form::valid with its usual case in line.
[[gnu::always_inline]] inline bool runs_pure(Form* form) {
    if (!form || !form->pure_body) return false;
    if (!form->stale && form->verified == memory::detail::g_code_epoch) [[likely]] return true;
    return form->valid();
}

// Whether a call node's callee is still its word's value, its plan read for
// this layout epoch (no plan is made here: a moved epoch gives way).
inline bool callee_holds(const CallExpr* n, const Cell* v, const PureRun& p) {
    (void)p;
    return v && cell::same_bits(v, &n->callee) && n->plan.epoch == memory::detail::g_layout_epoch;
}

// Whether a call node's guards held earlier in the evaluation in progress
// with nothing written since: its callee is still its global word's value,
// and its plan and the forms it found still hold. g_pure_run moves on at
// every evaluation's start and at every logged store and undo; inside an
// evaluation only those write global words, and nothing makes or deletes
// forms, writes a block a form watches, or moves a buffer. So while it
// holds the value a node noted, what held then holds now.
inline bool held_before(const CallExpr* n) { return n->held_run == g_pure_run; }

// Notes that the guards of a global word's call held now.
inline void note_held(const CallExpr* n) {
    if (n->where == Where::global) n->held_run = g_pure_run;
}

// The same for an operator chain's guards (its operators' words and the
// word after it), noted only where all of them are global words.
inline bool held_before(const InfixExpr* n) { return n->held_run == g_pure_run; }
inline void note_held(const InfixExpr* n) {
    if (n->global_guards) n->held_run = g_pure_run;
}

// CallExpr::takes, in line.
[[gnu::always_inline]] inline bool argument_fits(const CallExpr* n, uint32_t i, const Cell* got) {
    uint32_t type = cell::type(got);
    if (n->plan.facts.plain) return takes_any_value(type);
    return typeset::has(i < n->typed ? n->arg_types + i : call_digest::cells(n->plan.digest) + i, type);
}

// The value an operator word has now.
inline const Cell* operator_value(const Cell& word, Where where, const PureRun& p) {
    if (where == Where::global) return global_value_of(word, p);
    return pure_value(word, where, p);
}

}  // namespace

uint64_t g_pure_calls = 0;
uint64_t g_pure_run = 0;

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

}  // namespace pure

namespace {

// A word (or a number), one built-in operator and a number literal,
// computed in place (pure::word_op_number; a call's argument; the flat
// program's step). `held`: the node's guards are noted and found again as
// held_before tells (a node met again in one evaluation; a flat program's
// pass is an evaluation of its own, which would only note them).
template <bool trusted = false, bool held = false>
[[gnu::always_inline]] inline bool word_op_value(const Expr* e, PureRun& p, Cell* out) {
    auto* n = static_cast<const InfixExpr*>(e);
    const Expr* h = n->head.get();
    const InfixOp& op = n->ops[0];
    const Cell* left;
    if (h->exec == exec::word_local) left = p.locals + static_cast<const WordExpr*>(h)->word.data3;
    else if (h->exec == exec::word_global) left = global_value_of(static_cast<const WordExpr*>(h)->word, p);
    else left = &static_cast<const LiteralExpr*>(h)->value;
    if (!left) return false;
    if constexpr (!trusted) {
        // The operator's guard and the word after it (reads alone, in
        // either order).
        if (!held || !held_before(n)) {
            const Cell* v = operator_value(op.word, op.where, p);
            if (!v || !cell::same_bits(v, &op.op)) return false;
            if (n->has_tail) {
                const Cell* after = operator_value(n->tail, n->tail_where, p);
                if (after && cell::type(after) == TYPE_OP) return false;
            }
            if (held) note_held(n);
        }
    }
    Cell result = *left;
    // The operator is the one compiled (its guard held): its code computes.
    if (!fast::integer_by_code(op.in_place, &result, &static_cast<const LiteralExpr*>(op.right.get())->value)) {
        return false;
    }
    *out = result;
    return true;
}

}  // namespace

namespace pure {

bool word_op_number(const Expr* e, PureRun& p) {
    Cell* out = stack::g_args.top;
    if (!word_op_value<false, true>(e, p, out)) return false;
    stack::g_args.top = out + 1;
    return true;
}

}  // namespace

namespace pure {

bool path(const Expr* e, PureRun& p) {
    // The walker's path sites read words through their contexts' records,
    // which do not name a pure call's values: only paths of global and
    // object words.
    auto* n = static_cast<const PathExpr*>(e);
    // The eager sites read where the general path's two cells would fit.
    if (e->end != e->index + 1 || !cells_fit(p, 2)) return false;
    uint32_t method;
    if (const Cell* field = chain_hit(n->chain, method)) [[likely]] {
        if (method) return false;
        put(field);
        return true;
    }
    const Cell* value = &n->path;
    auto readable = [](const Cell* w) {
        return w->data1 && (w->data1 == g_global_context || !context::on_stack(w->data1));
    };
    if (const Cell* cells = site_path(value)) {
        if (!fast::g_block_sites || !readable(cells)) return false;
        if (cell::type(cells + 1) == TYPE_GET_WORD && !readable(cells + 1)) return false;
        return fast::path_pick(cells);
    }
    if (!head_readable(value)) return false;
    const Cell* field = chain_read_slow(value, n->chain, method);
    if (!field || method) return false;
    put(field);
    return true;
}

}  // namespace pure

namespace {

// An operator's operand, with the frames its eager node holds meanwhile
// (`held`: none for the head, the operator's for the others); a paren's
// statements run at once, as the paren runs them.
[[gnu::always_inline]] inline bool operand(const Expr* x, uint32_t held, PureRun& p) {
    if (x->pure == pure::paren) {
        Form* form = static_cast<const ParenExpr*>(x)->form;
        if (!runs_pure(form) || !frames_fit(p, held + 1)) return false;
        p.frames += held + 1;
        bool made = nested_statements(*form, p);
        p.frames -= held + 1;
        return made;
    }
    if (!held) return x->pure(x, p);
    if (!frames_fit(p, held)) return false;
    p.frames += held;
    bool made = x->pure(x, p);
    p.frames -= held;
    return made;
}

}  // namespace

namespace pure {

bool infix(const Expr* e, PureRun& p) {
    auto* n = static_cast<const InfixExpr*>(e);
    Cell* start = stack::g_args.top;
    const Expr* h = n->head.get();
    if (!operand(h, 0, p)) return false;
    // The guards held earlier in this evaluation stand while nothing is
    // written (an operand may store).
    uint64_t key = g_pure_run;
    bool held = n->held_run == key;
    for (const InfixOp& op : n->ops) {
        if (!held || g_pure_run != key) {
            const Cell* v = operator_value(op.word, op.where, p);
            if (!v || !cell::same_bits(v, &op.op)) return false;
        }
        if (!fast::number_type(cell::type(start))) return false;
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
            if (!fast::integer_by_code(op.in_place, start, number)) return false;
            continue;
        }
        // The eager node holds the operator's frame while the operand runs.
        bool made = operand(right, 1, p);
        // The operator as read before its operand, which may have set its
        // word: the eager node applies the value it read.
        if (!made || !fast::integer_by_code(op.in_place, start, start + 1)) return false;
        stack::g_args.top = start + 1;
    }
    if (!held || g_pure_run != key) {
        if (n->has_tail) {
            const Cell* after = operator_value(n->tail, n->tail_where, p);
            if (after && cell::type(after) == TYPE_OP) return false;
        }
        // Every guard was read with nothing written since, when nothing
        // was written while the chain ran.
        if (g_pure_run == key) note_held(n);
    }
    return true;
}

bool paren(const Expr* e, PureRun& p) {
    auto* n = static_cast<const ParenExpr*>(e);
    if (!runs_pure(n->form) || !frames_fit(p, 1)) return false;
    p.frames++;
    bool made = nested_statements(*n->form, p);
    p.frames--;
    return made;
}

namespace {

// The value of a set-word or a set-path by its pure evaluation, with the
// set's frame and its word's (or path's) cell counted while it runs; null
// when it gives way or the value is unset! (the eager set raises).
template <typename Set>
inline const Cell* set_value(const Set* n, PureRun& p) {
    if (!frames_fit(p, 1)) return nullptr;
    const Expr* value = n->value.get();
    // The set-word's frame and its word's cell.
    p.frames++;
    p.cells++;
    bool made = value->pure(value, p);
    p.frames--;
    p.cells--;
    if (!made) return nullptr;
    const Cell* v = stack::g_args.top - 1;
    return cell::type(v) == TYPE_UNSET ? nullptr : v;
}

}  // namespace

// A local of a call this evaluation made is written as it stands; one of
// the running function (the form's locals, as the eager set writes them in
// place) is written undoably.
bool set_local(const Expr* e, PureRun& p) {
    auto* n = static_cast<const SetWordExpr*>(e);
    const Cell* v = set_value(n, p);
    if (!v) return false;
    Cell* slot = p.locals + n->word.data3;
    if (p.owned) {
        *slot = *v;
        return true;
    }
    return write_undoably(slot, v);
}

// A global word's value cell is written in place, as the eager set writes
// it (the global context tells no one of a change), undoably.
bool set_global(const Expr* e, PureRun& p) {
    auto* n = static_cast<const SetWordExpr*>(e);
    const Cell* v = set_value(n, p);
    if (!v) return false;
    const Cell* slot = global_value_of(n->word, p);
    return slot && write_undoably(const_cast<Cell*>(slot), v);
}

// A block site's operands as its pure evaluation reads them: the series (a
// block!, read through its word), how many values it has left, and for
// `pick` an index within them; the word after the site no operator. False
// when the site gives way.
template <bool trusted = false>
[[gnu::always_inline]] inline bool site_operands(const CallExpr* n, bool pick, PureRun& p, const Cell*& series,
                                                 const Cell*& index, int32_t& left) {
    series = &n->site[0];
    if (cell::type(series) == TYPE_WORD) series = pure_value(*series, Where::other, p);
    if (!series || cell::type(series) != TYPE_BLOCK) return false;
    left = fast::values_left(series);
    if (left < 0) return false;
    index = nullptr;
    if (pick) {
        index = &n->site[1];
        if (cell::type(index) == TYPE_WORD) index = pure_value(*index, Where::other, p);
        if (!index || cell::type(index) != TYPE_INTEGER || int32_t(index->data2) < 1 ||
            int32_t(index->data2) > left) {
            return false;
        }
    }
    if (!trusted && n->has_after && cell::type(&n->site[2]) == TYPE_WORD) {
        const Cell* after = pure_value(n->site[2], Where::other, p);
        if (!after || cell::type(after) == TYPE_OP) return false;
    }
    return true;
}

bool series_call(const Expr* e, PureRun& p) {
    auto* n = static_cast<const CallExpr*>(e);
    if (!callee_holds(n, pure_value(n->word, n->where, p), p) || !fast::g_block_sites) return false;
    uint32_t action = n->callee.data1;
    uint32_t operands = action == ACT_PICK ? 2 : 1;
    // The eager site answers only where the call's frame and cells fit.
    if (e->end != e->index + 1 + operands || !frames_fit(p, 1) || !cells_fit(p, operands + 1)) return false;
    const Cell* series;
    const Cell* index;
    int32_t left;
    if (!site_operands(n, operands == 2, p, series, index, left)) return false;
    if (index) fast::fast_pick(series, int32_t(index->data2), &n->word);
    else fast::fast_series_op(series, fast::series_op_of(action), &n->word);
    return true;
}

}  // namespace pure

namespace {

// first or second: the library call's function frame and body frame, its
// cells, and the answer of its native body, which takes a block! alone.
[[gnu::always_inline]] inline bool pick_in_place(const InPlaceCallExpr* n, PureRun& p) {
    // The library call's function frame and body frame, and the room its
    // native body asks for to answer in place of the library source.
    if (!held_before(n)) {
        if (!callee_holds(n, pure_value(n->word, n->where, p), p)) return false;
        note_held(n);
    }
    if (!frames_fit(p, 2 + native_bodies::kPickFrames) || !cells_fit(p, 8 + native_bodies::kPickCells)) return false;
    Cell* slot = stack::g_args.top;
    const Expr* a = n->args[0].get();
    const Cell* series = slot;
    if (a->pure == pure::word_local) {
        // A local word's block is picked from where it stands.
        series = p.locals + static_cast<const WordExpr*>(a)->word.data3;
        if (cell::type(series) != TYPE_BLOCK || !argument_fits(n, 0, series)) return false;
    } else if (!pure_argument(n, p) || cell::type(slot) != TYPE_BLOCK) {
        return false;
    }
    if (const Cell* picked = series_bodies::block_pick(series, n->what)) *slot = *picked;
    else cell::make(slot, TYPE_NONE);
    stack::g_args.top = slot + 1;
    g_pure_answers++;
    return true;
}

// A control call once the room for its native's frame and its branch's
// block frame is known to be there: the callee's guard, the condition and
// its check, the chosen branch's statements.
[[gnu::always_inline]] inline bool control_in_room(const CallExpr* n, PureRun& p) {
    if (!held_before(n)) {
        const Cell* v = n->where == Where::global ? global_value_of(n->word, p) : pure_value(n->word, n->where, p);
        if (!callee_holds(n, v, p)) return false;
        note_held(n);
    }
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
    made = nested_statements(*branch, p);
    p.frames -= 2;
    p.cells -= held;
    if (!made) return false;
    *start = *(stack::g_args.top - 1);
    stack::g_args.top = start + 1;
    return true;
}

}  // namespace

namespace pure {

bool control_call(const Expr* e, PureRun& p) {
    // Nested in a form, a control call adds a bounded depth to the machine
    // stack: the calls and block natives, which may recurse, check it.
    return frames_fit(p, 2) && control_in_room(static_cast<const CallExpr*>(e), p);
}

bool type_test(const Expr* e, PureRun& p) {
    // The routine's native frame and its cell, then the test.
    auto* n = static_cast<const InPlaceCallExpr*>(e);
    if (!held_before(n)) {
        if (!callee_holds(n, pure_value(n->word, n->where, p), p)) return false;
        note_held(n);
    }
    if (!frames_fit(p, 1)) return false;
    Cell* slot = stack::g_args.top;
    const Expr* a = n->args[0].get();
    if (a->pure == block_pick) {
        // A test of `first` or `second` (`none? first t`) picks in place,
        // with the routine's frame and its cell held meanwhile.
        p.frames++;
        p.cells++;
        bool made = pick_in_place(static_cast<const InPlaceCallExpr*>(a), p);
        p.frames--;
        p.cells--;
        if (!made || !argument_fits(n, 0, slot)) return false;
    } else if (!pure_argument(n, p)) {
        return false;
    }
    cell::make(slot, TYPE_LOGIC, cell::type(slot) == n->what ? 1 : 0);
    stack::g_args.top = slot + 1;
    return true;
}

bool block_pick(const Expr* e, PureRun& p) { return pick_in_place(static_cast<const InPlaceCallExpr*>(e), p); }

}  // namespace pure

namespace {

// The form of the literal block of a native that runs one (reduce, any,
// all), as the native's run finds it in the table (its calls keep their
// callees' bodies from the eager runs), read without counting an entry;
// null when the native's word holds another value or the form cannot run
// pure here. The block passed the native's check when compiled.
inline Form* block_native_form(const CallExpr* n, PureRun& p) {
    if (!callee_holds(n, pure_value(n->word, n->where, p), p) || machine_stack_low() || !frames_fit(p, 1)) {
        return nullptr;
    }
    const Cell* source = &static_cast<const LiteralExpr*>(n->args[0].get())->value;
    const Slot& slot = slot_of(source->data2, source->data1);
    if (slot.node != source->data2 || slot.index != source->data1 || slot.type != TYPE_BLOCK) return nullptr;
    Form* form = slot.form;
    if (!runs_pure(form) || (form->ctx && form->ctx != p.ctx)) return nullptr;
    return form;
}

// The same from what the node of a reduce, any or all keeps: a form found
// in the table stays its block's there until it is taken out (marked
// evicted), and is not deleted while the forms epoch holds, so the table's
// slot is looked up only when the form was deleted or taken out since.
template <typename BlockNativeExpr>
inline Form* kept_block_form(const BlockNativeExpr* n, PureRun& p) {
    Form* form = n->table_form.form;
    if (held_before(n)) [[likely]] {
        // The callee, the form and its readiness held: the room and the
        // function's context are asked again.
        if (machine_stack_low() || !frames_fit(p, 1) || (form->ctx && form->ctx != p.ctx)) return nullptr;
        return form;
    }
    if (form && n->table_form.epoch == g_forms_epoch && !form->evicted) [[likely]] {
        if (!callee_holds(n, pure_value(n->word, n->where, p), p) || machine_stack_low() || !frames_fit(p, 1) ||
            !runs_pure(form) || (form->ctx && form->ctx != p.ctx)) {
            return nullptr;
        }
        note_held(n);
        return form;
    }
    form = block_native_form(n, p);
    if (form) {
        n->table_form = FormRef{form, g_forms_epoch};
        note_held(n);
    }
    return form;
}

// Set when a pure reduce found no frame with room for its block; cleared
// by the first that finds room again. While it is set, a reduce looks for
// the room before it makes its values: without it the evaluation gives way
// anyway (nothing it runs frees room), and the eager run that follows tries
// every call below it again, each of which would make its values first.
bool g_heap_was_full = false;

}  // namespace

namespace pure {

bool reduce_block(const Expr* e, PureRun& p) {
    // The native's frame, its callee's and block's cells and the new
    // block's hold while the values are made, each on top of the last;
    // then the new block takes them, as the native's loop appends them,
    // where it can be carved in place (nothing moves, nothing is counted).
    Form* form = kept_block_form(static_cast<const ReduceExpr*>(e), p);
    if (!form) return false;
    uint32_t count = uint32_t(form->statements.size());
    if (!cells_fit(p, 3 + count)) return false;
    if (g_heap_was_full) [[unlikely]] {
        if (!memory::cells_in_place_room(count ? count : 1)) return false;
        g_heap_was_full = false;
    }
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
    if (!node) [[unlikely]] {
        // The frame the eager run would make here, unless a collection is
        // due: the eager run then collects first.
        node = memory::alloc_cells_in_new_frame(count ? count : 1);
        if (!node) {
            g_heap_was_full = true;
            return false;
        }
    }
    SeriesBuffer* b = memory::buffer_of(node);
    Cell* to = reinterpret_cast<Cell*>(b->data());
    for (uint32_t k = 0; k < count; k++) to[k] = start[k];
    b->tail = count * uint32_t(sizeof(Cell));
    cell::make(start, TYPE_BLOCK, 0, node);
    stack::g_args.top = start + 1;
    return true;
}

namespace {

// any (`stop_on` true) and all (false): the block's statements by their
// pure evaluation, as the native's loop runs them, each value in the cell
// above the block's, until one whose truth is `stop_on`. The native's
// frame, its callee's and block's cells hold meanwhile. The answer is that
// value for any, none for all; none for any that found none, the last
// value for all that was not stopped (none for an empty block).
inline bool truth_block(const Expr* e, PureRun& p, bool stop_on) {
    Form* form = kept_block_form(static_cast<const AnyAllExpr*>(e), p);
    if (!form || !cells_fit(p, 3)) return false;
    Cell* start = stack::g_args.top;
    bool stopped = false;
    bool ran = false;
    {
        HeldCells held(p, 2);
        p.frames++;
        for (const Expr* const* code = form->code.data(); const Expr* s = *code; ++code) {
            stack::g_args.top = start;
            if (!s->pure(s, p)) {
                p.frames--;
                return false;
            }
            ran = true;
            if (logic::truthy(stack::g_args.top - 1) == stop_on) {
                stopped = true;
                break;
            }
        }
        p.frames--;
    }
    if (stop_on ? stopped : (ran && !stopped)) *start = *(stack::g_args.top - 1);
    else cell::make(start, TYPE_NONE);
    stack::g_args.top = start + 1;
    return true;
}

}  // namespace

bool any_block(const Expr* e, PureRun& p) { return truth_block(e, p, true); }

bool all_block(const Expr* e, PureRun& p) { return truth_block(e, p, false); }

}  // namespace pure

namespace {

// The body form of a lean call's callee `v` as the eager call found it,
// when it is the callee's body, runs pure and reads the callee's context:
// what the node keeps of it (`held`: cells the eager call holds below the
// callee's), or null.
[[gnu::noinline]] Form* find_pure_body(const CallExpr* n, const Cell* v, uint32_t held) {
    Form* form = n->body.form;
    if (!form || n->body.epoch != g_forms_epoch || form->evicted || !runs_pure(form)) return nullptr;
    if (form->ctx && form->ctx != v->data1) return nullptr;
    const Cell* body = function::payload(v, function::PAYLOAD_BODY);
    if (cell::type(body) != TYPE_BLOCK || body->data2 != form->node || body->data1 != form->index) return nullptr;
    // The function frame, the body's block frame and the body's own.
    uint32_t locals = n->plan.facts.locals > 0 ? uint32_t(n->plan.facts.locals) : 0;
    n->pure_seen = PureBody{form, g_forms_epoch, memory::detail::g_layout_epoch, 2 + form->frames_bound,
                            held + 2 + n->plan.facts.positions + locals + form->cells_bound};
    return form;
}

// The same, read from what the node keeps while its epochs hold (the body
// cell of a payload never changes, a form's pure shape neither), when the
// call's frames and cells fit; else null.
[[gnu::always_inline]] inline Form* pure_callee_body(const CallExpr* n, const Cell* v, uint32_t held, const PureRun& p) {
    const PureBody& seen = n->pure_seen;
    Form* form = seen.form;
    if (form && form == n->body.form && seen.forms_epoch == g_forms_epoch &&
        seen.layout_epoch == memory::detail::g_layout_epoch) [[likely]] {
        if (form->evicted || !form->valid()) return nullptr;
    } else if (!(form = find_pure_body(n, v, held))) {
        return nullptr;
    }
    return frames_fit(p, seen.frames) && cells_fit(p, seen.cells) ? form : nullptr;
}

// An argument by its pure evaluation, the usual ones (a literal, a local
// word, a word and an operator with a number) at once.
[[gnu::always_inline]] inline bool pure_argument(const Expr* a, PureRun& p) {
    Pure evaluate = a->pure;
    if (evaluate == pure::word_local) return push_value(p.locals + static_cast<const WordExpr*>(a)->word.data3);
    if (evaluate == pure::literal) {
        put(&static_cast<const LiteralExpr*>(a)->value);
        return true;
    }
    if (evaluate == pure::word_op_number) {
        Cell* out = stack::g_args.top;
        if (!word_op_value<false, true>(a, p, out)) return false;
        stack::g_args.top = out + 1;
        return true;
    }
    return evaluate(a, p);
}

// The callee's cell taken (it receives the value; nothing reads it before),
// then its leading arguments by their pure evaluations, checked as the call
// checks them; the callee's frame stays counted in p.frames for the caller
// to drop.
[[gnu::always_inline]] inline bool pure_leading(const CallExpr* n, PureRun& p) {
    stack::g_args.top++;
    p.frames++;
    uint32_t leading = n->plan.facts.leading;
    for (uint32_t i = 0; i < leading; i++) {
        const Expr* a = n->args[i].get();
        if (!pure_argument(a, p) || !argument_fits(n, i, stack::g_args.top - 1)) return false;
    }
    return true;
}

// The rest of a lean function's call once its body form is found: the
// leading arguments, the unfilled ones, the body run with the argument
// cells as its locals in the callee's context, the value in the callee's
// cell.
[[gnu::always_inline]] inline bool call_lean_body(const CallExpr* n, Form* form, Node callee, PureRun& p) {
    Cell* slot = stack::g_args.top;
    if (!pure_leading(n, p)) return false;
    p.frames--;
    uint64_t unfilled = n->plan.unfilled;
    if (unfilled && !push_unfilled_pattern(unfilled)) return false;
    PureRun q{PureRun::Nested{}, slot + 1, callee, p.frames + 2, p.cells};
    if (!body_statements(*form, q)) return false;
    *slot = *(stack::g_args.top - 1);
    stack::g_args.top = slot + 1;
    g_pure_calls++;
    return true;
}

}  // namespace

// A path's elements and how many there are, when it has from 2 to 4 and a
// word! head (as the map sites read them); else null.
inline const Cell* set_path_elements(const Cell* path, uint32_t& count) {
    SeriesBuffer* b = memory::buffer_of(path->data2);
    count = uint32_t(b->used() / 16) - path->data1;
    if (count - 2 > 2) return nullptr;
    const Cell* cells = reinterpret_cast<const Cell*>(b->head_ptr()) + path->data1;
    return cell::type(cells) == TYPE_WORD ? cells : nullptr;
}

// Whether two words of paths are one word with one binding, the new-line
// mark aside.
inline bool same_path_word(const Cell* a, const Cell* b) {
    return ((a->header ^ b->header) & ~kNewLineFlag) == 0 && a->data1 == b->data1 && a->data2 == b->data2 &&
           a->data3 == b->data3;
}

// The pure evaluation of a count's set-path, `m/:k: 1 + any [m/:k 0]`,
// when the `any` block's first statement reads the entry the set-path
// names (the same head and key words) and finds a live, true value: the
// nodes' checks made in one go, in their order, and the read's entry taken
// by the set (nothing runs between the two). The room checked is the
// deepest the nodes check: the set's, the operator's and `any`'s frames,
// the set's cell and the three `any` holds, the set's walk room. False,
// having changed nothing, whenever the nodes must do it (another shape, a
// new key, a value that is false, none or no integer, a sum past the
// integers), which find the same answer or give way themselves.
[[gnu::flatten]] bool counted_in_place(const SetPathExpr* n, PureRun& p) {
    auto* chain = static_cast<const InfixExpr*>(n->value.get());
    const InfixOp& op = chain->ops[0];
    auto* any = static_cast<const AnyAllExpr*>(op.right.get());
    if (!n->chain.unkept || !frames_fit(p, 3) || !cells_fit(p, 5) || stack::g_args.end - stack::g_args.top <= 7) {
        return false;
    }
    const Cell* v = operator_value(op.word, op.where, p);
    Cell sum = static_cast<const LiteralExpr*>(chain->head.get())->value;
    if (!v || !cell::same_bits(v, &op.op) || !fast::number_type(cell::type(&sum))) return false;
    // The operand's word is read first: a number it holds is taken.
    if (op.right_word) {
        const Cell* number = pure_value(op.right_cell, op.right_where, p);
        if (number && fast::number_type(cell::type(number))) return false;
    }
    p.frames += 2;
    Form* form = kept_block_form(any, p);
    p.frames -= 2;
    if (!form) return false;
    const Expr* read = form->code[0];
    if (!read || read->pure != pure::path || read->end != read->index + 1) return false;
    auto* r = static_cast<const PathExpr*>(read);
    uint32_t method;
    if (chain_hit(r->chain, method)) return false;
    const Cell* cells = site_path(&r->path);
    if (!cells || !fast::g_block_sites) return false;
    auto readable = [](const Cell* w) {
        return w->data1 && (w->data1 == g_global_context || !context::on_stack(w->data1));
    };
    if (!readable(cells) || (cell::type(cells + 1) == TYPE_GET_WORD && !readable(cells + 1))) return false;
    // The set-path's own elements: the read's words, kept as its map site
    // keeps them.
    uint32_t count;
    const Cell* set = set_path_elements(&n->path, count);
    if (!set || count != 2 || !same_path_word(set, cells) || !same_path_word(set + 1, cells + 1) ||
        set->data3 == word::kUnresolved ||
        (cell::type(set + 1) == TYPE_GET_WORD && set[1].data3 == word::kUnresolved)) {
        return false;
    }
    const Cell* map = bound_value(cells);
    if (!map || cell::type(map) != TYPE_MAP) return false;
    // No entry answers none, which `any` passes over as it does false.
    const Cell* got = map_entry(map, cells + 1);
    if (!got || !logic::truthy(got)) return false;
    if (!fast::integer_in_place(&op.op, &sum, got)) return false;
    if (chain->has_tail) {
        const Cell* after = operator_value(chain->tail, chain->tail_where, p);
        if (after && cell::type(after) == TYPE_OP) return false;
    }
    // The entry's own cell, as the map's look-up found it.
    Cell* entry = const_cast<Cell*>(got);
    if (!write_undoably(entry, &sum)) return false;
    cell::clear_new_line(entry);
    put(&sum);
    return true;
}

namespace pure {

bool function_call(const Expr* e, PureRun& p) {
    auto* n = static_cast<const CallExpr*>(e);
    Form* form;
    if (held_before(n)) [[likely]] {
        // The callee and its body form held: the room is asked again.
        const PureBody& seen = n->pure_seen;
        if (machine_stack_low() || !frames_fit(p, seen.frames) || !cells_fit(p, seen.cells)) return false;
        form = seen.form;
    } else {
        const Cell* v = pure_value(n->word, n->where, p);
        if (!callee_holds(n, v, p) || machine_stack_low()) return false;
        form = pure_callee_body(n, v, 0, p);
        if (!form) return false;
        note_held(n);
    }
    // The callee as it stood before its arguments, which may set its word
    // (its value is the node's callee, the guard found).
    return call_lean_body(n, form, n->callee.data1, p);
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
        if (!cell::same_bits(elements + k, &n->elements[k])) return false;
    }
    // The eager call holds the path's cell below the callee's.
    Form* form = pure_callee_body(n, v, 1, p);
    if (!form) return false;
    auto callee = v->data1;
    HeldCells path_cell(p, 1);
    Cell* slot = stack::g_args.top;
    if (!pure_leading(n, p)) return false;
    uint32_t a = n->plan.facts.leading;
    uint64_t unfilled = n->plan.unfilled;
    if (unfilled && !push_unfilled_pattern(unfilled)) return false;
    Cell* values = slot + 1;
    const Cell* digest = call_digest::cells(n->plan.digest);
    for (const PathCallExpr::Refinement& ref : n->refinements) {
        cell::make(values + ref.position, TYPE_LOGIC, 1);
        for (uint32_t q = 1; q <= ref.args; q++, a++) {
            const Expr* arg = n->args[a].get();
            if (!pure_argument(arg, p)) return false;
            Cell* got = stack::g_args.top - 1;
            if (!typeset::has(digest + ref.position + q, cell::type(got))) return false;
            values[ref.position + q] = *got;
            stack::g_args.top = got;
        }
    }
    p.frames--;
    PureRun q{PureRun::Nested{}, values, callee, p.frames + 2, p.cells};
    if (!body_statements(*form, q)) return false;
    *slot = *(stack::g_args.top - 1);
    stack::g_args.top = slot + 1;
    g_pure_calls++;
    return true;
}

bool set_field(const Expr* e, PureRun& p) {
    auto* n = static_cast<const SetWordExpr*>(e);
    const Cell* v = set_value(n, p);
    FieldCells target;
    return v && field_word_cells(&n->word, target) && store(target, v);
}

bool set_path(const Expr* e, PureRun& p) {
    auto* n = static_cast<const SetPathExpr*>(e);
    if (n->counted && counted_in_place(n, p)) return true;
    const Cell* v = set_value(n, p);
    // The eager store is made where the general set's path and value
    // would fit.
    if (!v || !cells_fit(p, 2)) return false;
    FieldCells target;
    // A path that keeps no chain (a map's, as a rule): a map's live entry
    // takes the value in place, as the map site's store writes it.
    if (n->chain.unkept) {
        if (Cell* entry = map_entry_cell(&n->path)) {
            if (!write_undoably(entry, v)) return false;
            cell::clear_new_line(entry);
            return true;
        }
    }
    if (!chain_target(n->chain, target)) {
        if (!head_readable(&n->path) || !chain_write_slow(&n->path, n->chain, target)) return false;
    }
    return store(target, v);
}

bool method_call(const Expr* e, PureRun& p) {
    auto* n = static_cast<const MethodExpr*>(e);
    if (machine_stack_low()) return false;
    uint32_t index = 0;
    const Cell* v = chain_hit(n->chain, index);
    if (!v) {
        if (!head_readable(&n->path)) return false;
        v = chain_read_slow(&n->path, n->chain, index);
    }
    if (index != n->method || !callee_holds(n, v, p)) return false;
    // A path grown since the compile has refinements after the method.
    SeriesBuffer* b = memory::buffer_of(n->path.data2);
    if (b->used() / 16 != n->path.data1 + index + 1) return false;
    // The eager call holds the path's cell below the callee's.
    Form* form = pure_callee_body(n, v, 1, p);
    if (!form) return false;
    auto callee = v->data1;
    HeldCells path_cell(p, 1);
    return call_lean_body(n, form, callee, p);
}

}  // namespace pure

void undo_pure_stores() {
    if (g_store_count) g_pure_run++;
    while (g_store_count) {
        Store& s = g_stores[--g_store_count];
        *s.slot = s.old;
        if (s.word) s.word->header = s.header;
    }
}

namespace pure {

bool repeat_call(const Expr* e, PureRun& p) {
    // The passes write the loop word: only in a call's own cells.
    auto* n = static_cast<const RepeatExpr*>(e);
    if (!p.owned || n->counter.data1 != p.ctx || n->counter.data3 == word::kUnresolved) return false;
    const Cell* v = pure_value(n->word, n->where, p);
    Form* body = n->body;
    if (!v || !cell::same_bits(v, &n->callee) || !runs_pure(body) || machine_stack_low() ||
        !frames_fit(p, 3 + body->frames_bound)) {
        return false;
    }
    if (n->has_after) {
        const Cell* after = operator_value(n->after, n->after_where, p);
        if (after && cell::type(after) == TYPE_OP) return false;
    }
    Cell* start = stack::g_args.top;
    // The native's frame and its callee's cell hold while the count runs,
    // the callee and its three arguments while the passes run.
    HeldCells native_cells(p, 4);
    const Expr* count = n->count.get();
    p.frames++;
    bool made = count->pure(count, p);
    p.frames--;
    if (!made || cell::type(start) != TYPE_INTEGER) return false;
    // The count's cell is the counter the word takes at each pass.
    Cell counter = *start;
    int32_t passes = int32_t(counter.data2);
    stack::g_args.top = start;
    if (passes <= 0) {
        cell::make(stack::g_args.top++, TYPE_NONE);
        return true;
    }
    if (!cells_fit(p, 8 + body->cells_bound)) return false;
    Cell* word = p.locals + n->counter.data3;
    p.frames += 3;
    for (int32_t k = 1; k <= passes; k++) {
        integer::make_at(&counter, k);
        *word = counter;
        stack::g_args.top = start;
        if (!statements(*body, p)) {
            p.frames -= 3;
            return false;
        }
    }
    p.frames -= 3;
    *start = *(stack::g_args.top - 1);
    stack::g_args.top = start + 1;
    return true;
}

// The entry a pure `select` found while a pure `put`'s arguments ran (the
// put arms it): a put into the same map under the same key cell, as
// `put m k 1 + any [select m k 0]`, takes that entry without a second
// look-up. Nothing a pure evaluation does adds, removes or moves entries.
struct SelectedEntry {
    bool armed = false;
    Cell map;
    Cell key;
    Cell* entry = nullptr;
};
SelectedEntry g_selected;

// `select map key` and `put map key value` of a map, as the actions answer
// them: a select reads the key's live entry (none when it has none); a put
// replaces the value of a live entry in place, logged, and answers the
// value. A put that would add or revive an entry, a value that is unset,
// or a series that is no map gives way. The action's frame and its
// callee's cell stand while the arguments run.
bool map_action(const Expr* e, PureRun& p) {
    auto* n = static_cast<const CallExpr*>(e);
    const Cell* v = pure_value(n->word, n->where, p);
    // The eager call pushes its callee's cell and every position of its
    // digest.
    uint32_t held = 1 + n->plan.facts.positions;
    if (!callee_holds(n, v, p) || machine_stack_low() || !frames_fit(p, 1) || !cells_fit(p, held)) {
        return false;
    }
    Cell* slot = stack::g_args.top;
    bool put = n->callee.data1 == ACT_PUT;
    SelectedEntry outer = g_selected;
    if (put) g_selected = SelectedEntry{true, {}, {}, nullptr};
    bool made = pure_leading(n, p);
    SelectedEntry selected = g_selected;
    if (put) g_selected = outer;
    p.frames--;
    if (!made) return false;
    const Cell* map = slot + 1;
    const Cell* key = slot + 2;
    if (cell::type(map) != TYPE_MAP || !map::valid_key_type(cell::type(key))) return false;
    Cell* entry = put && selected.entry && cell::same_bits(&selected.map, map) && cell::same_bits(&selected.key, key)
                          ? selected.entry
                          : map::value_of(map, key);
    if (!put) {
        if (entry) {
            *slot = *entry;
            if (g_selected.armed) g_selected = SelectedEntry{true, *map, *key, entry};
        } else {
            cell::make(slot, TYPE_NONE);
        }
    } else {
        const Cell* value = slot + 3;
        if (!entry || cell::type(value) == TYPE_UNSET || !write_undoably(entry, value)) return false;
        cell::clear_new_line(entry);
        *slot = *value;
    }
    stack::g_args.top = slot + 1;
    return true;
}

// `to integer! text` of a string whose characters read as an integer, and
// `to integer!` of an integer, as the action answers them; anything else
// (a text that does not read, or that overflows: an error) gives way.
bool to_integer(const Expr* e, PureRun& p) {
    auto* n = static_cast<const CallExpr*>(e);
    const Cell* v = pure_value(n->word, n->where, p);
    uint32_t held = 1 + n->plan.facts.positions;
    if (!callee_holds(n, v, p) || machine_stack_low() || !frames_fit(p, 1) || !cells_fit(p, held)) return false;
    Cell* slot = stack::g_args.top;
    bool made = pure_leading(n, p);
    p.frames--;
    if (!made) return false;
    const Cell* target = slot + 1;
    const Cell* spec = slot + 2;
    if (cell::type(target) != TYPE_DATATYPE || target->data1 != TYPE_INTEGER) return false;
    if (cell::type(spec) == TYPE_STRING) {
        int error = 0;
        int32_t k = lexer::scan_integer(string::head_unit(spec), string::count_to_tail(spec),
                                        memory::buffer_of(spec->data2)->unit(), &error);
        if (error) return false;
        cell::make(slot, TYPE_INTEGER, 0, uint32_t(k));
    } else if (cell::type(spec) == TYPE_INTEGER) {
        *slot = *spec;
    } else {
        return false;
    }
    stack::g_args.top = slot + 1;
    return true;
}

}  // namespace pure

bool try_pure(const Expr* e, Run& r, uint32_t frames) {
    if (e->misses >= kMisses || !pure_allowed() || machine_stack_low()) return false;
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
    g_store_count = 0;
    g_pure_answers = 0;
    // The run's locals are the innermost running function's values.
    PureRun p{r.locals, r.locals == g_running.values ? g_running.ctx : 0, false, frames};
    if (e->pure(e, p)) {
        g_lean_calls += g_pure_calls;
        native_bodies::g_answered += g_pure_answers;
        e->misses = 0;
        return true;
    }
    undo_pure_stores();
    stack::g_args.top = top;
    e->misses++;
    return false;
}

namespace {

// ---- The flat program ----------------------------------------------------------
//
// A loop runs its kept block's pure evaluation at every pass. The flat
// program is that evaluation laid out in order: the reads, operators,
// parens and sets of its statements as steps of one loop, with no call per
// node and the checks that hold for the whole run (the frame room, the
// machine stack, the paren forms) made once at its start; any other node
// is a step that runs the node's own pure evaluation. It pushes what the
// nodes push, in the same order, and gives way wherever they would (and at
// an operator whose word got another value in the operand before it).

enum FlatCode : uint8_t {
    FLAT_END,
    FLAT_LITERAL,   // node: a LiteralExpr
    FLAT_GLOBAL,    // node: a WordExpr of a global word
    FLAT_LOCAL,     // node: a WordExpr of a local word
    FLAT_NODE,      // node: its own pure evaluation, with `frames` more held
    FLAT_OPERATOR,  // op: checked, then applied to a number at hand (or `skip` to the operand's steps)
    FLAT_APPLY,     // op: applied to the two values at the top
    FLAT_TAIL,      // node: an InfixExpr whose word after the chain must not be an operator
    FLAT_OPEN,      // a paren's statements begin
    FLAT_NEXT,      // the next statement: the top back to where its block began
    FLAT_CLOSE,     // the paren's statements end
    FLAT_UNSET,     // no statement: unset!
    FLAT_SET_GLOBAL,  // node: a SetWordExpr of a global word
    FLAT_SET_LOCAL,   // node: a SetWordExpr of a local word
    FLAT_WORD_OP,     // node: an InfixExpr of a word, an operator and a number
    FLAT_SERIES,      // node: a block site's CallExpr
    FLAT_PICK,        // node: the CallExpr of `pick` at its block site
    FLAT_LENGTH,      // node: the CallExpr of `length?` at its block site
    // In a trusted program only: a FLAT_WORD_OP or FLAT_APPLY step and the
    // FLAT_SET_GLOBAL after it in one, the set word's index plus one in
    // site_globals[0].
    FLAT_WORD_OP_SET_GLOBAL,
    FLAT_APPLY_SET_GLOBAL,
};

// Parens a flat program may nest (past it, the form keeps the tree).
constexpr uint32_t kFlatOpen = 16;
// Steps a flat program may hold.
constexpr size_t kFlatSteps = 512;

// An operand that starts with a word and reads more cells (a call of the
// word with its arguments): a number as the word's value would end the
// operand at the word, against the node's extent, so a run that finds one
// gives way, and a run that passed found none.
inline bool long_word_operand(const InfixOp& op) { return op.right_word && op.right->end != op.index + 2; }

struct FlatMaker {
    const Form& form;
    uint32_t most = 0;   // the most frames held at once
    uint32_t open = 0;   // parens open now
    bool fits = true;

    void add(uint8_t code, uint32_t frames, const Expr* node, const InfixOp* op = nullptr) {
        note(code, node, op);
        most = std::max(most, frames);
        FlatStep step;
        step.code = code;
        step.frames = uint8_t(frames);
        step.skip = 0;
        step.node = node;
        step.op = op;
        form.flat.push_back(step);
        if (op) form.flat.back().kind = op->in_place;
        if (code == FLAT_WORD_OP) form.flat.back().kind = static_cast<const InfixExpr*>(node)->ops[0].in_place;
        if (form.flat.size() > kFlatSteps || frames > 255) fits = false;
    }

    // The value cell a word names as a global or local index; a word of
    // another context as the local of its index (no step of a program of
    // its own writes an object's field).
    static uint64_t slot(const Cell& word, Where where) {
        bool global = where == Where::global || (where == Where::other && word.data1 == g_global_context);
        return (uint64_t(global ? 1 : 2) << 32) | word.data3;
    }

    // The guards a step reads and the set it makes.
    void note(uint8_t code, const Expr* node, const InfixOp* op) {
        auto guard = [this](const Cell& word, Where where) { form.flat_guards.push_back(slot(word, where)); };
        switch (code) {
            case FLAT_NODE: form.flat_own = false; break;
            case FLAT_OPERATOR:
                guard(op->word, op->where);
                // An operand that is a word's call: its word is read for a
                // number at hand, which a run that passed did not find.
                if (long_word_operand(*op)) guard(op->right_cell, op->right_where);
                break;
            case FLAT_WORD_OP: {
                auto* n = static_cast<const InfixExpr*>(node);
                guard(n->ops[0].word, n->ops[0].where);
                if (n->has_tail) guard(n->tail, n->tail_where);
                break;
            }
            case FLAT_TAIL: {
                auto* n = static_cast<const InfixExpr*>(node);
                guard(n->tail, n->tail_where);
                break;
            }
            case FLAT_PICK:
            case FLAT_LENGTH: {
                auto* n = static_cast<const CallExpr*>(node);
                guard(n->word, n->where);
                if (n->has_after && cell::type(&n->site[2]) == TYPE_WORD) guard(n->site[2], Where::other);
                break;
            }
            case FLAT_SET_GLOBAL:
            case FLAT_SET_LOCAL: {
                auto* n = static_cast<const SetWordExpr*>(node);
                form.flat_sets.push_back(slot(n->word, code == FLAT_SET_GLOBAL ? Where::global : Where::local));
                break;
            }
            default: break;
        }
    }

    // A site's operand words that are global words, whose value cells the
    // step reads by index (the node's cells never change).
    static void note_site_globals(FlatStep& step, const CallExpr* n, bool pick) {
        auto global = [](const Cell& c) -> uint32_t {
            if (cell::type(&c) != TYPE_WORD || c.data1 != g_global_context || !c.data1) return 0;
            if (c.data3 == word::kUnresolved) return 0;
            return c.data3 + 1;
        };
        uint32_t series = global(n->site[0]);
        uint32_t index = pick ? global(n->site[1]) : 0;
        if (!series || (pick && !index)) return;
        step.site_globals[0] = series;
        step.site_globals[1] = index;
    }

    void statements(const Form& f, uint32_t frames) {
        if (!f.code.data() || !f.code[0]) {
            add(FLAT_UNSET, frames, nullptr);
            return;
        }
        for (size_t k = 0; f.code[k]; k++) {
            if (k) add(FLAT_NEXT, frames, nullptr);
            expression(f.code[k], frames);
        }
    }

    void expression(const Expr* e, uint32_t frames) {
        if (!fits) return;
        if (e->pure == pure::literal) return add(FLAT_LITERAL, frames, e);
        if (e->pure == pure::word_global) return add(FLAT_GLOBAL, frames, e);
        if (e->pure == pure::word_local) return add(FLAT_LOCAL, frames, e);
        if (e->pure == pure::set_global || e->pure == pure::set_local) {
            expression(static_cast<const SetWordExpr*>(e)->value.get(), frames + 1);
            return add(e->pure == pure::set_global ? FLAT_SET_GLOBAL : FLAT_SET_LOCAL, frames + 1, e);
        }
        if (e->pure == pure::paren) {
            const Form* inner = static_cast<const ParenExpr*>(e)->form;
            if (++open > kFlatOpen) fits = false;
            form.flat_parens.push_back(const_cast<Form*>(inner));
            add(FLAT_OPEN, frames + 1, e);
            statements(*inner, frames + 1);
            add(FLAT_CLOSE, frames + 1, e);
            open--;
            return;
        }
        if (e->pure == pure::infix) {
            auto* n = static_cast<const InfixExpr*>(e);
            expression(n->head.get(), frames);
            for (const InfixOp& op : n->ops) {
                size_t at = form.flat.size();
                add(FLAT_OPERATOR, frames + 1, e, &op);
                if (op.right->exec == exec::literal) continue;
                expression(op.right.get(), frames + 1);
                add(FLAT_APPLY, frames + 1, e, &op);
                size_t over = form.flat.size() - at - 1;
                if (over > 0xFFFF) fits = false;
                form.flat[at].skip = uint16_t(over);
            }
            if (n->has_tail) add(FLAT_TAIL, frames, e);
            return;
        }
        if (e->pure == pure::word_op_number) return add(FLAT_WORD_OP, frames, e);
        if (e->pure == pure::series_call) {
            auto* n = static_cast<const CallExpr*>(e);
            uint32_t action = n->callee.data1;
            uint8_t code = FLAT_SERIES;
            if (action == ACT_PICK && e->end == e->index + 3) code = FLAT_PICK;
            if (action == ACT_LENGTH_Q && e->end == e->index + 2) code = FLAT_LENGTH;
            // The room for the frame of the call the site answers for (a
            // node's step checks it itself).
            add(code, code == FLAT_SERIES ? frames : frames + 1, e);
            if (code != FLAT_SERIES) note_site_globals(form.flat.back(), n, code == FLAT_PICK);
            return;
        }
        add(FLAT_NODE, frames, e);
    }
};

// A block site's pure evaluation (pure::series_call) for `pick` and
// `length?`, whose operands the node's extent fixes.
template <bool trusted>
inline bool flat_site(const CallExpr* n, bool pick, PureRun& p, Cell* out) {
    if (!trusted && (!callee_holds(n, pure_value(n->word, n->where, p), p) || !fast::g_block_sites)) return false;
    const Cell* series;
    const Cell* index;
    int32_t left;
    if (!pure::site_operands<trusted>(n, pick, p, series, index, left)) return false;
    if (pick) {
        SeriesBuffer* b = memory::buffer_of(series->data2);
        *out = reinterpret_cast<const Cell*>(b->head_ptr())[series->data1 + (index->data2 - 1)];
    } else {
        cell::make(out, TYPE_INTEGER, 0, uint32_t(left));
    }
    return true;
}

// flat_site for a site whose operand words are global words, read by the
// indices the step keeps (`limit`: the global values' count, checked by
// a run that is not trusted; a trusted one follows a run that checked it
// in the same layout).
template <bool trusted>
inline bool flat_site_globals(const FlatStep* s, bool pick, PureRun& p, const Cell* globals, uint32_t limit,
                              Cell* out) {
    auto* n = static_cast<const CallExpr*>(s->node);
    if (!trusted && (!callee_holds(n, pure_value(n->word, n->where, p), p) || !fast::g_block_sites)) return false;
    uint32_t a = s->site_globals[0] - 1;
    if (!trusted && a >= limit) return false;
    const Cell* series = globals + a;
    if (cell::type(series) != TYPE_BLOCK) return false;
    int32_t left = fast::values_left(series);
    if (left < 0) return false;
    if (pick) {
        uint32_t b = s->site_globals[1] - 1;
        if (!trusted && b >= limit) return false;
        const Cell* index = globals + b;
        if (cell::type(index) != TYPE_INTEGER || int32_t(index->data2) < 1 || int32_t(index->data2) > left) {
            return false;
        }
        if (!trusted && n->has_after && cell::type(&n->site[2]) == TYPE_WORD) {
            const Cell* after = pure_value(n->site[2], Where::other, p);
            if (!after || cell::type(after) == TYPE_OP) return false;
        }
        SeriesBuffer* buffer = memory::buffer_of(series->data2);
        *out = reinterpret_cast<const Cell*>(buffer->head_ptr())[series->data1 + (index->data2 - 1)];
    } else {
        if (!trusted && n->has_after && cell::type(&n->site[2]) == TYPE_WORD) {
            const Cell* after = pure_value(n->site[2], Where::other, p);
            if (!after || cell::type(after) == TYPE_OP) return false;
        }
        cell::make(out, TYPE_INTEGER, 0, uint32_t(left));
    }
    return true;
}

// `pick` or `length?` at a flat step's block site: through the value
// cells of its global series and index words when the step keeps them.
template <bool trusted>
[[gnu::always_inline]] inline bool flat_block_site(const FlatStep* s, bool pick, PureRun& p, const Cell* globals,
                                                   uint32_t limit, Cell* out) {
    return s->site_globals[0] ? flat_site_globals<trusted>(s, pick, p, globals, limit, out)
                              : flat_site<trusted>(static_cast<const CallExpr*>(s->node), pick, p, out);
}

// Whether a trusted run does nothing at the step: the check of the word
// after a chain, and an operator's step that finds no number at hand (its
// operand is neither a literal nor a word, or a word's call whose word,
// a guard no program sets, held no number in the run that passed), which
// only checks its guard and the left value's type, which the apply checks
// again.
inline bool trusted_skips(const FlatStep& step) {
    if (step.code == FLAT_TAIL) return true;
    if (step.code != FLAT_OPERATOR) return false;
    return step.op->right->exec != exec::literal && (!step.op->right_word || long_word_operand(*step.op));
}

// Makes the trusted program from the flat program: its steps less those a
// trusted run skips, each operator's count of steps to pass over counted
// again among the steps kept.
void trusted_program(const Form& form) {
    const std::vector<FlatStep>& flat = form.flat;
    // The bounds of a paren of one statement: only a next statement reads
    // where its paren's block began, so neither bound does anything.
    std::vector<bool> left_out(flat.size(), false);
    std::vector<std::pair<size_t, bool>> open;  // a paren's first step, whether it has a next statement
    for (size_t k = 0; k < flat.size(); k++) {
        uint8_t c = flat[k].code;
        if (c == FLAT_OPEN) open.push_back({k, false});
        if (c == FLAT_NEXT && !open.empty()) open.back().second = true;
        if (c == FLAT_CLOSE) {
            if (!open.back().second) left_out[open.back().first] = left_out[k] = true;
            open.pop_back();
        }
    }
    for (size_t k = 0; k < flat.size(); k++) left_out[k] = left_out[k] || trusted_skips(flat[k]);
    // Where each step's next kept step stands in the trusted program.
    std::vector<uint32_t> at(flat.size() + 1);
    uint32_t kept = 0;
    for (size_t k = 0; k < flat.size(); k++) {
        at[k] = kept;
        if (!left_out[k]) kept++;
    }
    at[flat.size()] = kept;
    form.flat_trusted.clear();
    form.flat_trusted.reserve(kept);
    for (size_t k = 0; k < flat.size(); k++) {
        if (left_out[k]) continue;
        FlatStep step = flat[k];
        if (step.code == FLAT_OPERATOR) step.skip = uint16_t(at[k + 1 + step.skip] - at[k] - 1);
        form.flat_trusted.push_back(step);
    }
    // A global set right after the step that makes its value (a word's
    // operator and number, or an apply) joins that step, but for an apply
    // that ends the steps an operator with a number at hand passes over
    // (that operator's jump lands on the set). No such steps begin at a
    // set: they begin after the operator's own step.
    std::vector<FlatStep>& out = form.flat_trusted;
    std::vector<bool> passed_to(out.size() + 1, false);
    for (size_t k = 0; k < out.size(); k++) {
        if (out[k].code == FLAT_OPERATOR) passed_to[k + out[k].skip] = true;
    }
    size_t n = 0;
    size_t last = 0;  // where the step now at n - 1 stood
    for (size_t k = 0; k < out.size(); k++) {
        uint8_t c = out[k].code;
        if (n > 0 && c == FLAT_SET_GLOBAL &&
            static_cast<const SetWordExpr*>(out[k].node)->word.data3 != word::kUnresolved &&
            (out[n - 1].code == FLAT_WORD_OP || (out[n - 1].code == FLAT_APPLY && !passed_to[last]))) {
            FlatStep& made = out[n - 1];
            made.code = made.code == FLAT_WORD_OP ? FLAT_WORD_OP_SET_GLOBAL : FLAT_APPLY_SET_GLOBAL;
            made.site_globals[0] = static_cast<const SetWordExpr*>(out[k].node)->word.data3 + 1;
            continue;
        }
        last = k;
        out[n++] = out[k];
    }
    out.resize(n);
    // A set that no later step can follow by giving way needs no entry in
    // the undo log: its run either passes or gives way before it writes.
    // (Steps only jump forward, and the callers of a trusted run take the
    // value of every run that passes.)
    bool safe = true;  // no step from here on gives way
    for (size_t k = out.size(); k-- > 0;) {
        uint8_t c = out[k].code;
        bool set = c == FLAT_SET_GLOBAL || c == FLAT_SET_LOCAL || c == FLAT_WORD_OP_SET_GLOBAL ||
                   c == FLAT_APPLY_SET_GLOBAL;
        if (set) out[k].unlogged = safe;
        safe = safe && (c == FLAT_END || c == FLAT_LITERAL || c == FLAT_OPEN || c == FLAT_NEXT || c == FLAT_CLOSE ||
                        c == FLAT_UNSET);
    }
}

// Makes the form's flat program, as flat_program tells; `own`: also one
// that is not worth its start, when its steps are all its own.
void make_flat(const Form& form, bool own) {
    form.flat_made = true;
    form.flat.clear();
    form.flat_parens.clear();
    form.flat_guards.clear();
    form.flat_sets.clear();
    form.flat_trusted.clear();
    form.flat_own = true;
    FlatMaker m{form};
    m.statements(form, 0);
    m.add(FLAT_END, 0, nullptr);
    // A program of reads, sets and whole nodes saves nothing over the
    // nodes' own evaluation: only operators, parens and block sites are
    // worth its start.
    bool worth = own && form.flat_own;
    for (const FlatStep& step : form.flat) {
        uint8_t c = step.code;
        worth = worth || c == FLAT_OPERATOR || c == FLAT_OPEN || c == FLAT_PICK || c == FLAT_LENGTH;
    }
    if (m.fits && worth) {
        form.flat_frames = m.most;
        trusted_program(form);
    } else {
        form.flat.clear();
        form.flat_parens.clear();
        form.flat_own = false;
    }
    form.flat.shrink_to_fit();
}

// Makes the form's flat program once; false when it has none.
bool flat_program(const Form& form) {
    if (!form.flat_made) make_flat(form, false);
    return !form.flat.empty();
}

// A set step's write: in the undo log, but for a trusted program's set that
// no later step can follow by giving way.
template <bool trusted>
[[gnu::always_inline]] inline bool write_logged(const FlatStep* s, Cell* slot, const Cell* v) {
    if (trusted && s->unlogged) {
        *slot = *v;
        return true;
    }
    return write_undoably(slot, v);
}

// The held passes of a `while` whose two programs run trusted, run by one
// flat run (run_flat<true, true>): at the end of the condition's program
// and at the end of the body's, what run_while_pure does between the two
// runs and between two passes (the value in the result slot, the
// condition's truth, the body's start, the next pass's start and whether
// it is held), then the other program from its first step.
struct WhileLoop {
    const Form& cond;
    const Form& body;
    bool (*starts)();    // every pass's start, and the body's
    WhileTrust& trust;
    bool& quiet;         // whether the start of the pass that follows the last one ran nothing
    Cell* top;           // the top where the running program began
    bool in_body;        // the body's program runs
    WhilePure answer;    // when the run ends, and it did not give way
};

inline bool next_held(const WhileTrust& trust, bool (*pass_starts)(), bool& quiet);

// The turn at the end of a program, its value at the top (t - 1): the
// program to run next, or null with the loop's answer set.
inline const FlatStep* while_turn(WhileLoop& w, Cell* t) {
    cell::copy(t - 1, stack::result_slot());
    if (!w.in_body) {
        // A logic! condition's truth read here, any other value's by the call.
        const Cell* truth = stack::result_slot();
        if (cell::type(truth) == TYPE_LOGIC ? !logic::get(truth) : !logic::strictly_truthy(truth)) {
            w.answer = WhilePure::cond_false;
            return nullptr;
        }
        // As while_pass: the body's start ran nothing, and the condition's
        // run left all as it found it.
        if (!w.starts() || gc::may_collect() || stack::g_args.top != w.top ||
            g_global.epoch != memory::detail::g_layout_epoch) {
            w.answer = WhilePure::body_unquiet;
            return nullptr;
        }
        g_store_count = 0;
        w.in_body = true;
        return w.body.flat_trusted.data();
    }
    if (!next_held(w.trust, w.starts, w.quiet)) {
        w.answer = WhilePure::passed;
        return nullptr;
    }
    g_store_count = 0;
    w.in_body = false;
    w.top = stack::g_args.top;
    return w.cond.flat_trusted.data();
}

// The flat program's run: true with the last statement's value pushed.
// A trusted run follows a run that passed with nothing changed since but
// what the programs' own sets wrote (run_while_pure): it skips the guards
// on what they do not write, the room and the paren forms.
// `looped`: the held passes of a `while` (WhileLoop), from its condition's
// program (`form`); true when they end without giving way.
template <bool trusted = false, bool looped = false>
inline bool run_flat(const Form& form, PureRun& p, WhileLoop* w = nullptr) {
    // What a paren's pure evaluation checks of its form, and the frames
    // its nodes would hold, for the whole run.
    if constexpr (!trusted) {
        for (Form* inner : form.flat_parens) {
            if (!inner->pure_body || !inner->valid()) return false;
        }
        if (!frames_fit(p, form.flat_frames)) return false;
    }
    uint32_t held = p.frames;
    // The top and the global values in hand: only the node steps use the
    // stack's own top, and nothing here moves the global values.
    Cell* t = stack::g_args.top;
    Cell* const globals = g_global.cells;
    const uint32_t limit = g_global.limit;
    Cell* bases[kFlatOpen + 1];
    Cell** base = bases;
    *base = t;
    const FlatStep* s = trusted ? form.flat_trusted.data() : form.flat.data();
    // Each step ends by jumping to the next step's code through this table
    // (in FlatCode's order): a jump of its own at every step, which the
    // processor learns the program's order by, where one shared switch
    // would guess the next step from the last one alone.
    static const void* const kSteps[] = {
        &&step_end, &&step_literal, &&step_global, &&step_local, &&step_node, &&step_operator,
        &&step_apply, &&step_tail, &&step_open, &&step_next, &&step_close, &&step_unset,
        &&step_set_global, &&step_set_local, &&step_word_op, &&step_series, &&step_pick,
        &&step_length, &&step_word_op_set_global, &&step_apply_set_global
    };
    static_assert(sizeof kSteps / sizeof kSteps[0] == FLAT_APPLY_SET_GLOBAL + 1);
#define NEXT_STEP goto* kSteps[(++s)->code]
    goto* kSteps[s->code];
    step_end:
        stack::g_args.top = t;
        if constexpr (looped) {
            if (const FlatStep* next = while_turn(*w, t)) {
                s = next - 1;
                t = stack::g_args.top;
                base = bases;
                *base = t;
                NEXT_STEP;
            }
        }
        return true;
    step_literal: *t++ = static_cast<const LiteralExpr*>(s->node)->value; NEXT_STEP;
    step_global: {
        uint32_t n = static_cast<const WordExpr*>(s->node)->word.data3;
        if (n >= limit || !pushed_as_is(cell::type(globals + n))) return false;
        *t++ = globals[n];
        NEXT_STEP;
    }
    step_local: {
        const Cell* v = p.locals + static_cast<const WordExpr*>(s->node)->word.data3;
        if (!pushed_as_is(cell::type(v))) return false;
        *t++ = *v;
        NEXT_STEP;
    }
    step_node: {
        p.frames = held + s->frames;
        stack::g_args.top = t;
        bool made = s->node->pure(s->node, p);
        p.frames = held;
        if (!made) return false;
        t = stack::g_args.top;
        NEXT_STEP;
    }
    step_word_op:
        if (!word_op_value<trusted>(s->node, p, t)) return false;
        t++;
        NEXT_STEP;
    step_series:
        stack::g_args.top = t;
        if (!pure::series_call(s->node, p)) return false;
        t = stack::g_args.top;
        NEXT_STEP;
    step_pick:
        if (!flat_block_site<trusted>(s, true, p, globals, limit, t)) return false;
        t++;
        NEXT_STEP;
    step_length:
        if (!flat_block_site<trusted>(s, false, p, globals, limit, t)) return false;
        t++;
        NEXT_STEP;
    step_operator: {
        const InfixOp& op = *s->op;
        Cell* left = t - 1;
        const Cell* v = &op.op;
        if constexpr (!trusted) {
            v = operator_value(op.word, op.where, p);
            if (!v || !cell::same_bits(v, &op.op)) return false;
        }
        if (!fast::number_type(cell::type(left))) return false;
        const Expr* right = op.right.get();
        const Cell* number = nullptr;
        if (right->exec == exec::literal) {
            number = &static_cast<const LiteralExpr*>(right)->value;
            if (!trusted && !fast::number_type(cell::type(number))) return false;
        } else if (op.right_word) {
            number = pure_value(op.right_cell, op.right_where, p);
            if (number && !fast::number_type(cell::type(number))) number = nullptr;
            if (number && right->end != op.index + 2) return false;
        }
        if (number) {
            if (!fast::integer_by_code(s->kind, left, number)) return false;
            s += s->skip;
        }
        NEXT_STEP;
    }
    step_apply: {
        Cell* left = t - 2;
        if (!fast::integer_by_code(s->kind, left, left + 1)) return false;
        t = left + 1;
        NEXT_STEP;
    }
    step_tail: {
        if constexpr (trusted) NEXT_STEP;
        auto* n = static_cast<const InfixExpr*>(s->node);
        const Cell* after = operator_value(n->tail, n->tail_where, p);
        if (after && cell::type(after) == TYPE_OP) return false;
        NEXT_STEP;
    }
    step_open: *++base = t; NEXT_STEP;
    step_next: t = *base; NEXT_STEP;
    step_close: base--; NEXT_STEP;
    step_unset: cell::make(t++, TYPE_UNSET); NEXT_STEP;
    step_word_op_set_global:
        if (!word_op_value<trusted>(s->node, p, t) ||
            !write_logged<trusted>(s, globals + (s->site_globals[0] - 1), t)) {
            return false;
        }
        t++;
        NEXT_STEP;
    step_apply_set_global: {
        Cell* left = t - 2;
        if (!fast::integer_by_code(s->kind, left, left + 1)) return false;
        t = left + 1;
        if (!write_logged<trusted>(s, globals + (s->site_globals[0] - 1), left)) return false;
        NEXT_STEP;
    }
    step_set_global:
    step_set_local: {
        const Cell* v = t - 1;
        if (cell::type(v) == TYPE_UNSET) return false;
        uint32_t n = static_cast<const SetWordExpr*>(s->node)->word.data3;
        Cell* slot;
        if (s->code == FLAT_SET_LOCAL) {
            slot = p.locals + n;
        } else {
            if (n >= limit) return false;
            slot = globals + n;
        }
        if (!write_logged<trusted>(s, slot, v)) return false;
        NEXT_STEP;
    }
#undef NEXT_STEP
}

}  // namespace

namespace {

// The end of a run by the pure evaluation: its pure calls and native
// bodies' answers counted as the eager run's would be, or, when it gave
// way, its stores put back and the stack's top where it was.
inline bool close_pure_run(bool made, Cell* top) {
    if (made) {
        g_lean_calls += g_pure_calls;
        native_bodies::g_answered += g_pure_answers;
        return true;
    }
    undo_pure_stores();
    stack::g_args.top = top;
    return false;
}

}  // namespace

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
    g_store_count = 0;
    g_pure_answers = 0;
    PureRun p{g_running.values, g_running.ctx, false, 1};
    bool flat = form.flat_made ? !form.flat.empty() : flat_program(form);
    return close_pure_run(flat ? run_flat(form, p) : statements(form, p), top);
}

namespace {

// Whether neither of two forms' programs sets a value cell the guards of
// either read, both being programs of their own steps.
bool programs_apart(const Form& a, const Form& b) {
    if (a.flat.empty() || b.flat.empty() || !a.flat_own || !b.flat_own) return false;
    for (const Form* g : {&a, &b}) {
        for (uint64_t guard : g->flat_guards) {
            for (const Form* w : {&a, &b}) {
                if (std::find(w->flat_sets.begin(), w->flat_sets.end(), guard) != w->flat_sets.end()) return false;
            }
        }
    }
    return true;
}

// The value cell a word names, as FlatMaker::slot tells it.
inline uint64_t flat_slot(const Cell& word) {
    bool global = word.data1 == g_global_context;
    return (uint64_t(global ? 1 : 2) << 32) | word.data3;
}

// A form's run by its pure evaluation for run_while_pure, the value copied
// to the result slot as a kept block's pure run leaves it.
// `trusted`: the flat program's guards on what the programs do not set
// are taken as holding.
// A trusted run is of a program of its own steps, none of which makes a
// pure call or answers for a native body: it counts neither.
inline bool while_run(const Form& form, Cell* top, bool trusted) {
    g_store_count = 0;
    PureRun p{g_running.values, g_running.ctx, false, 1};
    bool made;
    if (trusted) {
        made = run_flat<true>(form, p);
    } else {
        g_pure_calls = 0;
        g_pure_answers = 0;
        bool flat = form.flat_made ? !form.flat.empty() : flat_program(form);
        made = flat ? run_flat(form, p) : statements(form, p);
        if (made) {
            g_lean_calls += g_pure_calls;
            native_bodies::g_answered += g_pure_answers;
        }
    }
    if (made) {
        cell::copy(stack::g_args.top - 1, stack::result_slot());
        return true;
    }
    undo_pure_stores();
    stack::g_args.top = top;
    return false;
}

inline WhilePure while_pass(const Form& cond, const Form& body, bool (*body_starts)(), bool trusted) {
    Cell* top = stack::g_args.top;
    if (!while_run(cond, top, trusted)) return WhilePure::cond_gave_way;
    // A logic! condition's truth read here, any other value's by the call.
    const Cell* truth = stack::result_slot();
    if (cell::type(truth) == TYPE_LOGIC ? !logic::get(truth) : !logic::strictly_truthy(truth)) {
        return WhilePure::cond_false;
    }
    if (!body_starts()) return WhilePure::body_unquiet;
    // Nothing ran: the condition's run left the room, the machine stack,
    // the tracing, the fuzz budget and the global values' place as it found
    // them (the pass start put the argument stack's top back).
    if (gc::may_collect() || stack::g_args.top != top || g_global.epoch != memory::detail::g_layout_epoch) {
        return WhilePure::body_unquiet;
    }
    return while_run(body, top, trusted) ? WhilePure::passed : WhilePure::body_gave_way;
}

}  // namespace

bool program_apart(const Form& form, const Cell* word) {
    if (!programs_apart(form, form)) return false;
    if (!word) return true;
    uint64_t set = flat_slot(*word);
    return std::find(form.flat_guards.begin(), form.flat_guards.end(), set) == form.flat_guards.end();
}

bool run_pure_held(const Form& form, bool trusted) {
    Cell* top = stack::g_args.top;
    g_store_count = 0;
    PureRun p{g_running.values, g_running.ctx, false, 1};
    // A trusted run counts no pure calls and no answers (as while_run).
    if (trusted) return run_flat<true>(form, p) || close_pure_run(false, top);
    g_pure_calls = 0;
    g_pure_answers = 0;
    return close_pure_run(form.flat.empty() ? statements(form, p) : run_flat(form, p), top);
}

namespace {

// The next pass's start, after a pass that passed (`quiet`: its safepoint
// ran nothing), and whether that pass is held, as the loop tells it
// (KeptBlock::while_pass): a quiet start, the collector idle, no budget
// counting, untraced, the same epochs.
inline bool next_held(const WhileTrust& trust, bool (*pass_starts)(), bool& quiet) {
    quiet = pass_starts();
    return quiet && pure_allowed() && trust.code_epoch == memory::detail::g_code_epoch &&
           trust.layout_epoch == memory::detail::g_layout_epoch && trust.forms_epoch == g_forms_epoch;
}

// The pass run_while_pure runs when the last one is not held.
WhilePure unheld_pass(const Form& cond, const Form& body, bool (*body_starts)(), WhileTrust& trust) {
    bool same = trust.cond == &cond && trust.body == &body && trust.code_epoch == memory::detail::g_code_epoch &&
                trust.layout_epoch == memory::detail::g_layout_epoch && trust.forms_epoch == g_forms_epoch;
    trust.held = false;
    if (!cond.pure_body || !body.pure_body || !pure_allowed() || machine_stack_low()) {
        return WhilePure::cond_gave_way;
    }
    if (stack::g_frames.top + 1 + stack::g_paren_depth >= stack::g_frames.end ||
        stack::g_args.top + kCellMargin + 16 >= stack::g_args.end) {
        return WhilePure::cond_gave_way;
    }
    if (g_global.epoch != memory::detail::g_layout_epoch) refresh_global_values();
    WhilePure r = while_pass(cond, body, body_starts, false);
    if (r == WhilePure::passed) {
        if (!same) {
            // The held passes of two programs of their own run in one flat
            // run, with no start of their own: a form whose program was
            // not worth its start for one run gets one.
            for (const Form* f : {&cond, &body}) {
                if (f->flat.empty() && !f->flat_pair_made) {
                    f->flat_pair_made = true;
                    make_flat(*f, true);
                }
            }
            trust.cond = &cond;
            trust.body = &body;
            trust.code_epoch = memory::detail::g_code_epoch;
            trust.layout_epoch = memory::detail::g_layout_epoch;
            trust.forms_epoch = g_forms_epoch;
            trust.apart = programs_apart(cond, body);
        }
        trust.held = true;
    }
    return r;
}

// The held passes of two programs that run trusted, in one flat run: as
// while_pass with `trusted` pass after pass, the next pass started as
// next_held starts it.
WhilePure held_trusted_passes(const Form& cond, const Form& body, bool (*body_starts)(), WhileTrust& trust,
                              bool& quiet) {
    Cell* top = stack::g_args.top;
    g_store_count = 0;
    PureRun p{g_running.values, g_running.ctx, false, 1};
    WhileLoop w{cond, body, body_starts, trust, quiet, top, false, WhilePure::passed};
    // A trusted run counts no pure calls and no answers (as while_run).
    if (run_flat<true, true>(cond, p, &w)) {
        trust.held = w.answer == WhilePure::passed;
        return w.answer;
    }
    undo_pure_stores();
    stack::g_args.top = w.top;
    trust.held = false;
    return w.in_body ? WhilePure::body_gave_way : WhilePure::cond_gave_way;
}

}  // namespace

WhilePure run_while_pure(const Form& cond, const Form& body, bool (*body_starts)(), WhileTrust& trust, bool held,
                         bool& quiet) {
    if (!held) {
        WhilePure r = unheld_pass(cond, body, body_starts, trust);
        if (r != WhilePure::passed || !next_held(trust, body_starts, quiet)) return r;
    }
    // The last pass passed and nothing ran since: what it found holds but
    // for the values the programs set, which they read again. The passes
    // that follow it so run here, each starting the next.
    if (trust.apart) return held_trusted_passes(cond, body, body_starts, trust, quiet);
    for (;;) {
        WhilePure r = while_pass(cond, body, body_starts, trust.apart);
        trust.held = r == WhilePure::passed;
        if (r != WhilePure::passed || !next_held(trust, body_starts, quiet)) return r;
    }
}

namespace {

// The body form of a function value, when the function is one whose
// general call only binds its arguments and runs that body (interpreted,
// no trace attribute, a block body) and the form runs pure for its
// context; else null.
Form* pure_function_body(const Cell* function) {
    if (cell::type(function) != TYPE_FUNCTION || !function->data3) return nullptr;
    if (function->header & (function::kTraceFlag | function::kNoTraceFlag)) return nullptr;
    if (function::compiled_q(function)) return nullptr;
    const Cell* body = function::payload(function, function::PAYLOAD_BODY);
    if (cell::type(body) != TYPE_BLOCK) return nullptr;
    Slot& s = slot_of(body->data2, body->data1);
    if (s.node != body->data2 || s.index != body->data1 || s.type != TYPE_BLOCK) return nullptr;
    Form* form = s.form;
    if (!runs_pure(form) || form->runtime_misses >= kMisses) return nullptr;
    if (form->ctx && form->ctx != function->data1) return nullptr;
    return form;
}

// The function value runtime code called last, with what its pure calls
// read of it: its body form (kept while no form is deleted) and its plan
// (for the layout epoch, under which its payload stays the one it was,
// and a payload's body never changes once made).
struct RuntimeCallee {
    Cell function;
    uint64_t layout_epoch;
    uint64_t forms_epoch;
    Form* form;
    CallPlan plan;
    uint32_t frames;  // the frames and cells the general call and the body push, at most
    uint32_t cells;
};
RuntimeCallee g_callee{};

// The last callee's record when it is still good for `function`, made
// again otherwise; null when the function has no pure call.
const RuntimeCallee* runtime_callee(const Cell* function) {
    RuntimeCallee& c = g_callee;
    if (c.form && cell::same_bits(function, &c.function) && c.layout_epoch == memory::detail::g_layout_epoch &&
        c.forms_epoch == g_forms_epoch) [[likely]] {
        if (!c.form->evicted && runs_pure(c.form) && c.form->runtime_misses < kMisses) return &c;
        return nullptr;
    }
    c.form = nullptr;
    Form* form = pure_function_body(function);
    if (!form) return nullptr;
    CallPlan plan = plan_for(function);
    if (!plan.lean) return nullptr;
    uint32_t locals = plan.facts.locals > 0 ? uint32_t(plan.facts.locals) : 0;
    // The function frame, the body's block frame and the body's own; the
    // callee's cell, its values and the body's cells.
    c = RuntimeCallee{*function, memory::detail::g_layout_epoch, g_forms_epoch, form, plan,
                      2 + form->frames_bound, 2 + plan.facts.positions + locals + form->cells_bound + 16};
    return &c;
}

}  // namespace

bool call_pure(const Cell* function, const Cell* args, uint32_t count, Cell* result) {
    if (!g_enabled || !g_fast_paths || g_compiled || !pure_allowed()) return false;
    const RuntimeCallee* c = runtime_callee(function);
    if (!c || c->plan.facts.leading > count || machine_stack_low()) return false;
    PureRun outer{nullptr, 0, false, 0};
    if (!frames_fit(outer, c->frames) || !cells_fit(outer, c->cells)) return false;
    Form* form = c->form;
    if (g_global.epoch != memory::detail::g_layout_epoch) refresh_global_values();
    Cell* slot = stack::g_args.top;
    put(function);
    const DigestFacts& facts = c->plan.facts;
    const Cell* digest = facts.plain ? nullptr : call_digest::cells(c->plan.digest);
    for (uint32_t i = 0; i < facts.leading; i++) {
        uint32_t type = cell::type(args + i);
        if (!(digest ? typeset::has(digest + i, type) : takes_any_value(type))) {
            stack::g_args.top = slot;
            return false;
        }
        put(args + i);
    }
    if (c->plan.unfilled && !push_unfilled_pattern(c->plan.unfilled)) {
        stack::g_args.top = slot;
        return false;
    }
    g_pure_calls = 0;
    g_store_count = 0;
    PureRun p{slot + 1, function->data1, true, 2};
    bool made = statements(*form, p);
    if (made) *result = *(stack::g_args.top - 1);
    stack::g_args.top = slot;
    if (!made) {
        // The words it set are put back: the general call sets them again.
        undo_pure_stores();
        form->runtime_misses++;
        return false;
    }
    form->runtime_misses = 0;
    g_lean_calls += g_pure_calls;
    return true;
}

}  // namespace kov::interpreter::forms

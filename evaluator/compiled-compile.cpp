// The compiler of forms: a block's cells read as the walker reads them,
// with the values its words have at that moment, into nodes.
//
// Every expression gets the end the walker would give it now: a call takes
// its callee's leading arguments, an expression runs on while an operator
// follows it. What the nodes do not compile themselves (paths, routines,
// calls with quoted parameters, values written as functions) becomes a
// walker node over the cells the walker would read, found the same way; a
// path is followed through the objects its words select to see whether it
// calls a function. An end found wrong later (the values changed) derails
// the run there, so these ends only need to be right in the usual case.
#include <algorithm>

#include "datatypes/call-digest.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "evaluator/arithmetic-fast.h"
#include "evaluator/compiled-nodes.h"
#include "evaluator/native-bodies.h"
#include "evaluator/natives.h"
#include "evaluator/routines.h"
#include "evaluator/series-fast.h"
#include "runtime/words.h"

namespace kov::interpreter::forms {

namespace {

// Nesting deeper than this (arguments within arguments, blocks within
// blocks) is left to the walker.
constexpr int kMaxDepth = 64;

// The type read past the block's end.
constexpr uint32_t kNoCell = 0xFFFFFFFFu;

class Compiler {
public:
    Compiler(Form& form, Form& top, int depth) : f_(form), top_(top), depth_(depth) {}

    void statements() {
        uint32_t i = f_.index;
        f_.walk_from = f_.count;
        while (i < f_.count) {
            ExprPtr e = step(i, 0);
            if (!e) {
                f_.walk_from = i;
                return;
            }
            i = e->end;
            f_.statements.push_back(std::move(e));
        }
    }

    // Whether the form saves anything over the walker: a statement that
    // does not hand its cells to the walker, or one the walker runs that
    // has a pure evaluation. (An empty block is worth it: the walker's run
    // of it is no faster, and a pure call of a function with an empty or
    // simple body needs its form.)
    static bool worth_running(const Form& form) {
        if (form.statements.empty()) return form.walk_from >= form.count;
        for (const ExprPtr& e : form.statements) {
            if (e->exec != exec::walker || e->pure) return true;
        }
        return false;
    }

    // The statements' array, null-terminated, for the runner, and what the
    // pure evaluation needs to know of the form.
    static void seal(Form& form) {
        form.code.clear();
        bool pure = form.walk_from >= form.count;
        uint32_t frames = 0;
        for (const ExprPtr& e : form.statements) {
            form.code.push_back(e.get());
            pure = pure && e->pure;
            frames = std::max(frames, frames_of(e.get()));
        }
        form.code.push_back(nullptr);
        form.pure_body = pure;
        form.gain = false;
        for (const ExprPtr& e : form.statements) {
            Exec x = e->exec;
            bool reads = x == exec::literal || x == exec::word_global || x == exec::word_local ||
                         x == exec::word_other || x == exec::get_word || x == exec::path;
            form.gain = form.gain || !reads;
        }
        form.frames_bound = frames;
        form.cells_bound = 4 * uint32_t(form.cells.size()) + 8;
    }

    // At most how many frames the eager nodes of an expression hold at
    // once (a paren counts as one), not counting a called function's own.
    static uint32_t frames_of(const Expr* e) {
        if (e->exec == exec::set_global || e->exec == exec::set_local || e->exec == exec::set_word) {
            return 1 + frames_of(static_cast<const SetWordExpr*>(e)->value.get());
        }
        if (e->exec == exec::infix || e->exec == exec::word_op_number) {
            auto* n = static_cast<const InfixExpr*>(e);
            uint32_t most = frames_of(n->head.get());
            for (const InfixOp& op : n->ops) {
                if (op.right) most = std::max(most, 1 + frames_of(op.right.get()));
            }
            return most;
        }
        if (e->exec == exec::paren) return 1 + static_cast<const ParenExpr*>(e)->form->frames_bound;
        if (e->exec == exec::set_path) return 1 + frames_of(static_cast<const SetPathExpr*>(e)->value.get());
        if (e->pure == pure::repeat_call) {
            // The native's frame, the loop frame, the body's block frame.
            auto* n = static_cast<const RepeatExpr*>(e);
            return std::max(1 + frames_of(n->count.get()), 3 + n->body->frames_bound);
        }
        if (e->exec == exec::control_call) {
            auto* n = static_cast<const CallExpr*>(e);
            uint32_t most = frames_of(n->args[0].get());
            for (Form* b : n->branches) {
                if (b) most = std::max(most, 1 + b->frames_bound);
            }
            return 1 + most;
        }
        if (e->exec == exec::function_call || e->exec == exec::native_call || e->exec == exec::series_call ||
            e->exec == exec::reduce_call ||
            e->exec == exec::method_call || e->exec == exec::library_call || e->exec == exec::routine_call ||
            e->exec == exec::path_call || e->exec == exec::append_call || e->exec == exec::any_all_call) {
            auto* n = static_cast<const CallExpr*>(e);
            uint32_t most = 0;
            for (const ExprPtr& a : n->args) most = std::max(most, frames_of(a.get()));
            return 1 + most;
        }
        return 0;
    }

private:
    Form& f_;
    Form& top_;
    int depth_;

    const Cell* at(uint32_t i) const { return &f_.cells[i - f_.index]; }
    uint32_t type_at(uint32_t i) const { return i < f_.count ? cell::type(at(i)) : kNoCell; }

    // Where the node reads a word. A word of the innermost running
    // function's context reads that call's cells: the form then runs only
    // while that context is the innermost running one.
    Where where_of(const Cell& w) {
        if (w.data1 == g_global_context) return Where::global;
        if (w.data1 && w.data1 == g_running.ctx && w.data3 < g_running.limit) {
            top_.ctx = g_running.ctx;
            top_.locals_limit = std::max(top_.locals_limit, w.data3 + 1);
            return Where::local;
        }
        return Where::other;
    }

    static ExprPtr walker(uint32_t i, uint32_t end) { return std::make_unique<WalkerExpr>(i, end, STEP_NO_INFIX); }

    // The walker's step at cell i, with its infix loop unless flags say not.
    ExprPtr step(uint32_t i, uint32_t flags) {
        if (depth_ >= kMaxDepth) return nullptr;
        depth_++;
        ExprPtr e = head(i);
        if (e && !(flags & STEP_NO_INFIX)) e = operators(std::move(e));
        depth_--;
        return e;
    }

    // The operators after a head value, and the word after the last one.
    ExprPtr operators(ExprPtr h) {
        std::vector<InfixOp> ops;
        uint32_t end = h->end;
        bool effects = h->effects;
        while (type_at(end) == TYPE_WORD) {
            const Cell& w = *at(end);
            const Cell* v = bound_value(&w);
            if (!v || cell::type(v) != TYPE_OP) break;
            InfixOp op{end, w, where_of(w), *v, built_in(v), nullptr};
            op.in_place = fast::in_place_op(v);
            if (end + 1 >= f_.count) {
                // The walker raises the missing operand.
                ops.push_back(std::move(op));
                end = f_.count;
                effects = true;
                break;
            }
            ExprPtr right = step(end + 1, STEP_NO_INFIX);
            if (!right) return nullptr;
            if (type_at(end + 1) == TYPE_WORD) {
                op.right_word = true;
                op.right_cell = *at(end + 1);
                op.right_where = where_of(op.right_cell);
            }
            end = right->end;
            effects = effects || right->effects || !op.built_in;
            op.right = std::move(right);
            ops.push_back(std::move(op));
        }
        bool tail = type_at(end) == TYPE_WORD;
        if (ops.empty() && !tail) return h;
        auto e = std::make_unique<InfixExpr>(std::move(h), std::move(ops), end, effects);
        if (simple_operation(*e)) {
            e->exec = exec::word_op_number;
            e->pure = pure::word_op_number;
        } else if (pure_operators(*e)) {
            e->pure = pure::infix;
            e->pure_first = keeps_frames(*e);
        }
        if (tail) {
            e->has_tail = true;
            e->tail = *at(end);
            e->tail_where = where_of(e->tail);
        }
        e->global_guards = !e->has_tail || e->tail_where == Where::global;
        for (const InfixOp& op : e->ops) e->global_guards = e->global_guards && op.where == Where::global;
        return e;
    }

    // A word or a number, one built-in operator and a number literal: what
    // word_op_number computes at once.
    static bool simple_operation(const InfixExpr& e) {
        if (e.ops.size() != 1 || !e.ops[0].built_in || !e.ops[0].right) return false;
        const Expr* h = e.head.get();
        const Expr* right = e.ops[0].right.get();
        bool head = h->exec == exec::word_global || h->exec == exec::word_local ||
                    (h->exec == exec::literal && fast::number_type(cell::type(&static_cast<const LiteralExpr*>(h)->value)));
        return head && right->exec == exec::literal &&
               fast::number_type(cell::type(&static_cast<const LiteralExpr*>(right)->value));
    }

    // Operators the pure evaluation computes: built-in ones, each with an
    // operand it evaluates, after a head it evaluates.
    static bool pure_operators(const InfixExpr& e) {
        if (!e.head->pure) return false;
        for (const InfixOp& op : e.ops) {
            if (!op.built_in || !op.right || !op.right->pure) return false;
        }
        return true;
    }

    // Whether the eager chain would mark frames or run parens: an operand
    // it evaluates (not a number literal or a word), or a paren or call at
    // its head.
    static bool keeps_frames(const InfixExpr& e) {
        Exec h = e.head->exec;
        if (h != exec::literal && h != exec::word_global && h != exec::word_local && h != exec::word_other &&
            h != exec::path) {
            return true;
        }
        for (const InfixOp& op : e.ops) {
            Exec x = op.right->exec;
            if (x != exec::literal && x != exec::word_global && x != exec::word_local && x != exec::word_other) {
                return true;
            }
        }
        return false;
    }

    static bool built_in(const Cell* op) {
        if (op->header == fast::kActionOp) return fast::inline_action(op->data1);
        return op->header == fast::kNativeOp && fast::inline_comparison(op->data1);
    }

    ExprPtr head(uint32_t i) {
        const Cell& c = *at(i);
        switch (cell::type(&c)) {
            case TYPE_WORD: return word(i, c);
            case TYPE_SET_WORD: {
                if (i + 1 >= f_.count) return walker(i, f_.count);  // raises need-value
                ExprPtr value = step(i + 1, 0);
                if (!value) return nullptr;
                Where where = where_of(c);
                auto e = std::make_unique<SetWordExpr>(i, c, where, std::move(value));
                if (where == Where::local && e->value->pure) e->pure = pure::set_local;
                if (where == Where::other && e->value->pure) e->pure = pure::set_field;
                if (where == Where::global && e->value->pure) e->pure = pure::set_global;
                return e;
            }
            case TYPE_SET_PATH: {
                if (i + 1 >= f_.count) return walker(i, f_.count);
                ExprPtr value = step(i + 1, 0);
                if (!value) return nullptr;
                // A value read as it stands costs less than the try.
                Exec x = value->exec;
                bool read = x == exec::literal || x == exec::word_global || x == exec::word_local ||
                            x == exec::word_other;
                auto e = std::make_unique<SetPathExpr>(i, c, std::move(value));
                e->pure_first = e->value->pure && !read;
                if (e->value->pure) e->pure = pure::set_path;
                if (e->value->pure == pure::infix) {
                    auto* chain = static_cast<const InfixExpr*>(e->value.get());
                    e->counted = chain->ops.size() == 1 && chain->head->pure == pure::literal &&
                                 chain->ops[0].right && chain->ops[0].right->pure == pure::any_block;
                }
                return e;
            }
            case TYPE_PATH: {
                // A path that calls a function takes the walker's path call.
                uint32_t end = path_end(i, c);
                if (end != i + 1) {
                    if (ExprPtr m = method(i, c)) return m;
                    if (ExprPtr m = path_call(i, c)) return m;
                    return walker(i, end);
                }
                return std::make_unique<PathExpr>(i, end, c);
            }
            case TYPE_GET_PATH: return walker(i, i + 1);
            case TYPE_GET_WORD: return std::make_unique<GetWordExpr>(i, c);
            case TYPE_LIT_WORD: {
                Cell w = c;
                w.header = TYPE_WORD;
                return std::make_unique<LiteralExpr>(i, w);
            }
            case TYPE_LIT_PATH: {
                Cell p = c;
                cell::set_type(&p, TYPE_PATH);
                p.data3 = 0;
                return std::make_unique<LiteralExpr>(i, p);
            }
            case TYPE_PAREN: {
                Form* inner = nested(c);
                if (!inner) return nullptr;
                auto e = std::make_unique<ParenExpr>(i, c, inner);
                if (inner->pure_body) e->pure = pure::paren;
                // Tried first only where the paren's statements keep
                // bookkeeping of their own: the paren's alone costs less
                // than the try.
                bool inner_first = false;
                for (const ExprPtr& st : inner->statements) inner_first = inner_first || st->pure_first;
                e->pure_first = e->pure && inner_first;
                return e;
            }
            case TYPE_OP: return walker(i, f_.count);  // raises
            case TYPE_NATIVE:
            case TYPE_ACTION:
            case TYPE_FUNCTION:
            case TYPE_ROUTINE: {
                uint32_t end = call_end(&c, i + 1, nullptr, 0);
                return end ? walker(i, end) : nullptr;
            }
            case TYPE_ISSUE:
                if (type_at(i + 1) == TYPE_BLOCK) {
                    uint32_t s = symbol::canonical(c.data2);
                    if (s == symbol::canonical(words::sym.system) || s == symbol::canonical(words::sym.system_global)) {
                        return walker(i, f_.count);  // raises
                    }
                }
                return std::make_unique<LiteralExpr>(i, c);
            default: return std::make_unique<LiteralExpr>(i, c);
        }
    }

    // A word: its value pushed, or the call of what it names.
    ExprPtr word(uint32_t i, const Cell& w) {
        const Cell* v = word_value(&w);
        Where where = where_of(w);
        if (!v || pushed_as_is(cell::type(v)) || cell::type(v) == TYPE_UNSET || cell::type(v) == TYPE_OP) {
            return std::make_unique<WordExpr>(i, w, where);
        }
        Cell callee = *v;
        CallPlan plan = plan_for(&callee);
        switch (cell::type(&callee)) {
            case TYPE_NATIVE:
                if (callee.data1 - natives::SLOT_IF < 3u) return control(i, w, where, callee, plan);
                if (callee.data1 == natives::SLOT_REDUCE) return reduce(i, w, where, callee, plan);
                if (callee.data1 == natives::SLOT_ANY || callee.data1 == natives::SLOT_ALL) {
                    return any_all(i, w, where, callee, plan);
                }
                return call(exec::native_call, i, w, where, callee, plan);
            case TYPE_ACTION:
                if (callee.data1 < 64 && fast::series_site(callee.data1) && plan.series) {
                    return series(i, w, where, callee, plan);
                }
                if (callee.data1 == ACT_APPEND && plan.facts.leading == 2 && plan.facts.ordinary) {
                    return append(i, w, where, callee, plan);
                }
                return call(exec::native_call, i, w, where, callee, plan);
            case TYPE_ROUTINE: return call(exec::routine_call, i, w, where, callee, plan);
            case TYPE_FUNCTION: {
                bool lean = plan.lean && !(callee.header & (function::kTraceFlag | function::kNoTraceFlag)) &&
                            callee.data1 && !function::compiled_q(&callee);
                if (lean) return call(exec::function_call, i, w, where, callee, plan);
                bool library = plan.lean && !(callee.header & (function::kTraceFlag | function::kNoTraceFlag)) &&
                               callee.data1 && function::compiled_q(&callee);
                if (library) return call(exec::library_call, i, w, where, callee, plan);
                break;
            }
            default: break;
        }
        uint32_t end = call_end(&callee, i + 1, nullptr, 0);
        return end ? walker(i, end) : nullptr;
    }

    // A lean function callable as a node: an interpreted function with a
    // context, no trace attribute, every leading parameter ordinary.
    static bool lean_callee(const Cell& callee, const CallPlan& plan) {
        return plan.lean && plan.facts.ordinary && !(callee.header & (function::kTraceFlag | function::kNoTraceFlag)) &&
               callee.data1 && !function::compiled_q(&callee);
    }

    // A path whose field site calls a lean function at its last element
    // (the method's refinements, if any, are the walker's).
    ExprPtr method(uint32_t i, const Cell& path) {
        uint32_t index = 0;
        const Cell* v = field_read(&path, index);
        if (!v || !index || cell::type(v) != TYPE_FUNCTION) return nullptr;
        SeriesBuffer* b = memory::buffer_of(path.data2);
        if (path.data1 + index + 1 != b->used() / 16) return nullptr;
        Cell callee = *v;
        CallPlan plan = plan_for(&callee);
        if (!lean_callee(callee, plan)) return nullptr;
        Cell name = reinterpret_cast<const Cell*>(b->head_ptr())[path.data1 + index];
        auto e = std::make_unique<MethodExpr>(i, path, index, name, callee, plan);
        bool missing = false;
        if (!arguments(*e, i + 1, 0, missing) || missing) return nullptr;
        bool pure_args = true;
        for (const ExprPtr& a : e->args) pure_args = pure_args && a->pure;
        if (pure_args) e->pure = pure::method_call;
        e->pure_first = e->pure != nullptr;
        return e;
    }

    // A path whose head word names a lean function and whose other
    // elements are words naming its refinements, each once, each argument
    // ordinary; anything else is the walker's path call.
    ExprPtr path_call(uint32_t i, const Cell& path) {
        SeriesBuffer* b = memory::buffer_of(path.data2);
        uint32_t used = b->used() / 16;
        if (path.data1 + 2 > used) return nullptr;
        const Cell* elements = reinterpret_cast<const Cell*>(b->head_ptr()) + path.data1;
        uint32_t n = used - path.data1;
        for (uint32_t k = 0; k < n; k++) {
            if (cell::type(elements + k) != TYPE_WORD) return nullptr;
        }
        const Cell* v = word_value(elements);
        if (!v || cell::type(v) != TYPE_FUNCTION) return nullptr;
        Cell callee = *v;
        CallPlan plan = plan_for(&callee);
        if (!lean_callee(callee, plan)) return nullptr;
        auto e = std::make_unique<PathCallExpr>(i, path, elements[0], where_of(elements[0]), callee, plan);
        e->elements.assign(elements, elements + n);
        const Cell* d = call_digest::cells(plan.digest);
        uint32_t bits = 0;
        for (uint32_t k = 1; k < n; k++) {
            int32_t position = refinement_in(plan.digest, e->elements[k].data2);
            if (position < 0) return nullptr;
            uint32_t ordinal = d[position].data3;
            uint32_t bit = ordinal < 32 ? 1u << ordinal : 0;
            if (bits & bit) return nullptr;
            bits |= bit;
            uint32_t args = call_digest::refinement_args(d + position);
            for (uint32_t q = 1; q <= args; q++) {
                if ((d[position + q].header & call_digest::kKindMask) != 0) return nullptr;
            }
            e->refinements.push_back({e->elements[k], uint32_t(position), bit, args});
        }
        bool missing = false;
        if (!arguments(*e, i + 1, 0, missing) || missing) return nullptr;
        uint32_t j = e->end;
        for (const PathCallExpr::Refinement& ref : e->refinements) {
            for (uint32_t q = 1; q <= ref.args; q++) {
                if (j >= f_.count) return nullptr;
                ExprPtr a = step(j, 0);
                if (!a) return nullptr;
                j = a->end;
                e->args.push_back(std::move(a));
            }
        }
        e->end = j;
        bool pure_args = true;
        for (const ExprPtr& a : e->args) pure_args = pure_args && a->pure;
        if (pure_args) e->pure = pure::path_call;
        e->pure_first = e->pure != nullptr;
        return e;
    }

    // The arguments of a call whose leading parameters are all ordinary,
    // from cell j on; false when one cannot be compiled. A missing one
    // leaves the call to the walker, which raises it.
    bool arguments(CallExpr& e, uint32_t j, uint32_t from, bool& missing) {
        for (uint32_t k = from; k < e.plan.facts.leading; k++) {
            if (j >= f_.count) {
                missing = true;
                return true;
            }
            ExprPtr a = step(j, 0);
            if (!a) return false;
            j = a->end;
            e.args.push_back(std::move(a));
        }
        e.end = j;
        return true;
    }

    ExprPtr call(Exec x, uint32_t i, const Cell& w, Where where, const Cell& callee, const CallPlan& plan) {
        if (!plan.facts.ordinary) {
            if (ExprPtr e = repeat(i, w, where, callee, plan)) return e;
            if (ExprPtr e = quoting_native(x, i, w, where, callee, plan)) return e;
            uint32_t end = call_end(&callee, i + 1, nullptr, 0);
            return end ? walker(i, end) : nullptr;
        }
        uint32_t what = 0;
        bool computed = in_place(x, callee, plan, what);
        std::unique_ptr<CallExpr> e;
        if (computed) e = std::make_unique<InPlaceCallExpr>(x, i, w, where, callee, plan, what);
        else e = std::make_unique<CallExpr>(x, i, i + 1, w, where, callee, plan);
        bool missing = false;
        if (!arguments(*e, i + 1, 0, missing)) return nullptr;
        if (missing) return walker(i, f_.count);
        if (computed) {
            if (e->args[0]->pure) e->pure = x == exec::routine_call ? pure::type_test : pure::block_pick;
            e->pure_first = e->pure != nullptr;
        } else if (x == exec::function_call) {
            bool pure_args = true;
            for (const ExprPtr& a : e->args) pure_args = pure_args && a->pure;
            if (pure_args) e->pure = pure::function_call;
            e->pure_first = e->pure != nullptr;
        } else if (x == exec::series_call) {
            e->pure = pure::series_call;
        } else if (x == exec::native_call && map_action_shape(callee, plan)) {
            bool pure_args = true;
            for (const ExprPtr& a : e->args) pure_args = pure_args && a->pure;
            if (pure_args) e->pure = pure::map_action;
        } else if (x == exec::native_call && cell::type(&callee) == TYPE_ACTION && callee.data1 == ACT_TO &&
                   plan.facts.ordinary && plan.facts.leading == 2) {
            bool pure_args = true;
            for (const ExprPtr& a : e->args) pure_args = pure_args && a->pure;
            if (pure_args) e->pure = pure::to_integer;
        }
        return e;
    }

    // A native whose leading parameters are ordinary or quoted words
    // (`foreach`, `forall`, `remove-each`), each quoted one written as a
    // word or a block its typeset takes: the walker's fetch pushes such a
    // cell as it stands, so the node pushes a copy of it, and the others
    // are child nodes as in any native's call. Anything else (a get-word
    // parameter, a paren or get-word written for a quoted one, a missing
    // argument) is the walker's step.
    ExprPtr quoting_native(Exec x, uint32_t i, const Cell& w, Where where, const Cell& callee,
                           const CallPlan& plan) {
        if (x != exec::native_call || cell::type(&callee) != TYPE_NATIVE) return nullptr;
        const Cell* d = call_digest::cells(plan.digest);
        for (uint32_t k = 0; k < plan.facts.leading; k++) {
            uint32_t kind = d[k].header & call_digest::kKindMask;
            if (kind != 0 && kind != call_digest::kKindLit) return nullptr;
        }
        auto e = std::make_unique<CallExpr>(x, i, i + 1, w, where, callee, plan);
        uint32_t j = i + 1;
        for (uint32_t k = 0; k < plan.facts.leading; k++) {
            if (j >= f_.count) return nullptr;
            if ((d[k].header & call_digest::kKindMask) == call_digest::kKindLit) {
                uint32_t t = type_at(j);
                if ((t != TYPE_WORD && t != TYPE_BLOCK) || !typeset::has(d + k, t)) return nullptr;
                e->args.push_back(std::make_unique<LiteralExpr>(j, *at(j)));
                j++;
                continue;
            }
            ExprPtr a = step(j, 0);
            if (!a) return nullptr;
            j = a->end;
            e->args.push_back(std::move(a));
        }
        e->end = j;
        return e;
    }

    // `select` of two arguments or `put` of three, no refinement taken:
    // the actions a map's pure look-up and store stand in for.
    static bool map_action_shape(const Cell& callee, const CallPlan& plan) {
        if (cell::type(&callee) != TYPE_ACTION || !plan.facts.ordinary) return false;
        if (callee.data1 == ACT_SELECT) return plan.facts.leading == 2;
        return callee.data1 == ACT_PUT && plan.facts.leading == 3;
    }

    // Whether a native's digest has the shape repeat's pure passes rely
    // on: a quoted word, a count that may be an integer!, a block, nothing
    // more. A `make native!` naming the slot with another spec is walked.
    static bool repeat_shape(const Cell& callee, const CallPlan& plan) {
        if (cell::type(&callee) != TYPE_NATIVE || callee.data1 != natives::SLOT_REPEAT) return false;
        const DigestFacts& f = plan.facts;
        if (f.positions != 3 || f.leading != 3 || f.locals != 0) return false;
        const Cell* d = call_digest::cells(plan.digest);
        for (uint32_t k = 0; k < 3; k++) {
            if (cell::type(d + k) == TYPE_REFINEMENT) return false;
        }
        return (d[0].header & call_digest::kKindMask) == 0x200000 && typeset::has(d, TYPE_WORD) &&
               (d[1].header & call_digest::kKindMask) == 0 && typeset::has(d + 1, TYPE_INTEGER) &&
               (d[2].header & call_digest::kKindMask) == 0 && typeset::has(d + 2, TYPE_BLOCK);
    }

    // repeat over a word of the running function with a literal block:
    // the walker's step, with a pure evaluation of the passes when the
    // count and the block's statements have one.
    ExprPtr repeat(uint32_t i, const Cell& w, Where where, const Cell& callee, const CallPlan& plan) {
        if (!repeat_shape(callee, plan) || type_at(i + 1) != TYPE_WORD || i + 2 >= f_.count) return nullptr;
        const Cell& counter = *at(i + 1);
        if (!counter.data1 || counter.data1 != g_running.ctx || counter.data3 >= g_running.limit) return nullptr;
        uint32_t end = call_end(&callee, i + 1, nullptr, 0);
        ExprPtr count = step(i + 2, 0);
        if (!count || !count->pure) return nullptr;
        uint32_t j = count->end;
        if (end != j + 1 || type_at(j) != TYPE_BLOCK) return nullptr;
        Form* body = nested(*at(j));
        if (!body || !body->pure_body || !body->code[0]) return nullptr;
        where_of(counter);  // a word of the running function: the form runs in its calls alone
        auto e = std::make_unique<RepeatExpr>(i, end, w, where, callee, counter, std::move(count), body);
        // A word after the block, read by the walker's fetch and infix loop.
        if (type_at(j + 1) == TYPE_WORD) {
            e->has_after = true;
            e->after = *at(j + 1);
            e->after_where = where_of(e->after);
        }
        return e;
    }

    // The append action with its two arguments; the series read in place
    // when it is a word of the global context or the form's function.
    ExprPtr append(uint32_t i, const Cell& w, Where where, const Cell& callee, const CallPlan& plan) {
        auto e = std::make_unique<AppendExpr>(i, w, where, callee, plan);
        bool missing = false;
        if (!arguments(*e, i + 1, 0, missing)) return nullptr;
        if (missing) return walker(i, f_.count);
        const Cell* digest = call_digest::cells(plan.digest);
        e->typesets[0] = digest[0];
        e->typesets[1] = digest[1];
        const Expr* series = e->args[0].get();
        if (series->exec == exec::infix) {
            auto* chain = static_cast<const InfixExpr*>(series);
            if (chain->ops.empty() && chain->has_tail && chain->tail_where == Where::global) {
                e->has_tail = true;
                e->tail = chain->tail;
                series = chain->head.get();
            }
        }
        if (series->exec == exec::word_global || series->exec == exec::word_local) {
            auto* word = static_cast<const WordExpr*>(series);
            e->series_read = true;
            e->series_word = word->word;
            e->series_where = word->where;
        }
        return e;
    }

    // Whether a routine or library call has a value the pure evaluation
    // computes in place (InPlaceCallExpr), and which: a single-type
    // predicate's type, the place `first` or `second` picks.
    static bool in_place(Exec x, const Cell& callee, const CallPlan& plan, uint32_t& what) {
        if (plan.facts.leading != 1) return false;
        if (x == exec::routine_call) {
            uint32_t type = routines::type_tested(uint32_t(routine::code_index(&callee)));
            if (type == routines::kNotATypeTest) return false;
            what = type;
            return true;
        }
        if (x != exec::library_call) return false;
        uint32_t slot = native_bodies::slot_of(&callee);
        what = slot == native_bodies::SLOT_FIRST ? 1 : slot == native_bodies::SLOT_SECOND ? 2 : 0;
        return what != 0;
    }

    // A block site's action: the operand cells the walker's site reads.
    ExprPtr series(uint32_t i, const Cell& w, Where where, const Cell& callee, const CallPlan& plan) {
        ExprPtr made = call(exec::series_call, i, w, where, callee, plan);
        if (!made || made->exec != exec::series_call) return made;
        auto* e = static_cast<CallExpr*>(made.get());
        uint32_t operands = callee.data1 == ACT_PICK ? 2 : 1;
        for (uint32_t k = 0; k < operands; k++) e->site[k] = *at(i + 1 + k);
        e->has_after = i + 1 + operands < f_.count;
        if (e->has_after) e->site[2] = *at(i + 1 + operands);
        return made;
    }

    // if, unless and either whose blocks are literal blocks with no word
    // after them (the walker takes those as they stand): the blocks run as
    // forms of their own. Anything else is the native's general call.
    ExprPtr control(uint32_t i, const Cell& w, Where where, const Cell& callee, const CallPlan& plan) {
        if (!plan.control || i + 1 >= f_.count) return call(exec::native_call, i, w, where, callee, plan);
        auto e = std::make_unique<CallExpr>(exec::control_call, i, i + 1, w, where, callee, plan);
        ExprPtr condition = step(i + 1, 0);
        if (!condition) return nullptr;
        uint32_t j = condition->end;
        e->args.push_back(std::move(condition));
        uint32_t blocks = plan.facts.leading - 1;
        for (uint32_t k = 0; k < blocks; k++, j++) {
            if (type_at(j) != TYPE_BLOCK || type_at(j + 1) == TYPE_WORD) {
                return call(exec::native_call, i, w, where, callee, plan);
            }
            e->blocks[k] = *at(j);
            e->branches[k] = nested(e->blocks[k]);
        }
        e->end = j;
        bool pure = e->args[0]->pure;
        for (uint32_t k = 0; k < blocks; k++) pure = pure && e->branches[k] && e->branches[k]->pure_body;
        if (pure) e->pure = pure::control_call;
        e->pure_first = e->pure != nullptr;
        return e;
    }

    // A native of one literal block argument with no operator after it
    // (reduce, any, all): the native's call in a node of type T, with the
    // pure evaluation `pure` by the block's form in the table when the
    // block passes the native's check.
    template <typename T>
    ExprPtr block_native(uint32_t i, const Cell& w, Where where, const Cell& callee, const CallPlan& plan,
                         Pure pure) {
        if (!plan.facts.ordinary || plan.facts.leading != 1 || type_at(i + 1) != TYPE_BLOCK) {
            return call(exec::native_call, i, w, where, callee, plan);
        }
        auto e = std::make_unique<T>(i, w, where, callee, plan);
        bool missing = false;
        if (!arguments(*e, i + 1, 0, missing)) return nullptr;
        if (missing || e->args[0]->exec != exec::literal) return call(exec::native_call, i, w, where, callee, plan);
        const Cell* block = &static_cast<const LiteralExpr*>(e->args[0].get())->value;
        bool checked = plan.facts.plain ? takes_any_value(cell::type(block))
                                        : typeset::has(call_digest::cells(plan.digest), cell::type(block));
        e->pure = checked ? pure : nullptr;
        e->pure_first = checked;
        return e;
    }

    ExprPtr reduce(uint32_t i, const Cell& w, Where where, const Cell& callee, const CallPlan& plan) {
        return block_native<ReduceExpr>(i, w, where, callee, plan, pure::reduce_block);
    }

    ExprPtr any_all(uint32_t i, const Cell& w, Where where, const Cell& callee, const CallPlan& plan) {
        bool any = callee.data1 == natives::SLOT_ANY;
        return block_native<AnyAllExpr>(i, w, where, callee, plan, any ? pure::any_block : pure::all_block);
    }

    // A paren or block run by a node: a form of its own, its cells copied.
    Form* nested(const Cell& series) {
        auto inner = std::make_unique<Form>();
        if (!prepare(*inner, series.data2, series.data1, cell::type(&series), &top_)) return nullptr;
        Compiler(*inner, top_, depth_ + 1).statements();
        seal(*inner);
        f_.nested.push_back(std::move(inner));
        return f_.nested.back().get();
    }

    // The cell after a call of the callee with its leading arguments from
    // cell j and the refinements a path names (its cells from `refinement`
    // on, `count` of them); 0 when an argument cannot be read.
    uint32_t call_end(const Cell* callee, uint32_t j, const Cell* refinement, uint32_t count) {
        uint32_t type = cell::type(callee);
        if (type == TYPE_OP || !callable_type(type) || !callee->data3) return j;
        Node digest = callee_digest(callee);
        const Cell* d = call_digest::cells(digest);
        uint32_t leading = call_digest::leading(digest);
        for (uint32_t k = 0; k < leading; k++) {
            if ((j = argument_end(d + k, j)) == 0) return 0;
        }
        for (uint32_t r = 0; r < count; r++) {
            const Cell& element = refinement[r];
            if (cell::type(&element) != TYPE_WORD && cell::type(&element) != TYPE_GET_WORD) return f_.count;
            int32_t position = refinement_in(digest, element.data2);
            if (position < 0) return f_.count;  // the walker raises
            uint32_t args = call_digest::refinement_args(d + position);
            for (uint32_t k = 1; k <= args; k++) {
                if ((j = argument_end(d + position + k, j)) == 0) return 0;
            }
        }
        return j;
    }

    // The cell after one argument of the parameter's kind taken at j.
    uint32_t argument_end(const Cell* parameter, uint32_t j) {
        if (j >= f_.count) return f_.count;
        if ((parameter->header & call_digest::kKindMask) != 0) return j + 1;
        ExprPtr a = step(j, 0);
        return a ? a->end : 0;
    }

    static int32_t refinement_in(Node digest, uint32_t symbol) {
        const Cell* d = call_digest::cells(digest);
        uint32_t n = call_digest::positions(digest);
        uint32_t canonical = symbol::canonical(symbol);
        for (uint32_t k = 0; k < n; k++) {
            if (cell::type(d + k) == TYPE_REFINEMENT && (d[k].data2 == symbol || d[k].data2 == canonical)) {
                return int32_t(k);
            }
        }
        return -1;
    }

    // The cell after a path at i: past its arguments when its head word, or
    // a field its words select from objects, holds a function.
    uint32_t path_end(uint32_t i, const Cell& path) {
        SeriesBuffer* b = memory::buffer_of(path.data2);
        uint32_t n = b->used() / 16;
        if (path.data1 >= n) return i + 1;
        const Cell* elements = reinterpret_cast<const Cell*>(b->head_ptr()) + path.data1;
        n -= path.data1;
        if (cell::type(elements) != TYPE_WORD) return i + 1;
        const Cell* v = word_value(elements);
        for (uint32_t k = 1;; k++) {
            if (!v) return i + 1;
            uint32_t t = cell::type(v);
            if (callable_type(t)) {
                uint32_t end = call_end(v, i + 1, elements + k, n - k);
                return end ? end : i + 1;
            }
            if (k >= n || t != TYPE_OBJECT || cell::type(elements + k) != TYPE_WORD) return i + 1;
            // As the path step finds it: a word bound to the object names its
            // index, and the library's paths read the library's values.
            const Cell& e = elements[k];
            int32_t field = e.data1 == v->data1 && e.data3 != word::kUnresolved ? int32_t(e.data3)
                                                                                : context::find_symbol(v->data1, e.data2, true);
            if (field < 0) return i + 1;
            if (e.data1 != v->data1 && series::library_q(&path)) field = int32_t(context::library_index(v->data1, uint32_t(field)));
            v = context::value_at(v->data1, uint32_t(field));
        }
    }

public:
    // Fills a form's block position and its copy of the cells.
    static bool prepare(Form& form, Node node, uint32_t index, uint32_t type, Form* top) {
        SeriesBuffer* b = memory::buffer_of(node);
        uint32_t count = b->used() / 16;
        if (index > count) return false;
        form.node = node;
        form.index = index;
        form.type = type;
        form.count = count;
        const Cell* cells = reinterpret_cast<const Cell*>(b->head_ptr());
        form.cells.assign(cells + index, cells + count);
        form.top = top ? top : &form;
        form.verified = memory::detail::g_code_epoch;
        b->flags |= SERIES_WATCHED;
        return true;
    }
};

}  // namespace

std::unique_ptr<Form> compile(const Cursor& at) {
    auto form = std::make_unique<Form>();
    if (!Compiler::prepare(*form, at.node, at.index, at.type, nullptr)) return nullptr;
    Compiler(*form, *form, 0).statements();
    if (!Compiler::worth_running(*form)) return nullptr;
    Compiler::seal(*form);
    return form;
}

}  // namespace kov::interpreter::forms

// The nodes of compiled forms (compiled-forms.h): what the compiler
// (compiled-compile.cpp) makes and the runner (compiled-nodes.cpp)
// executes, and the form that holds them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "datatypes/call-digest.h"
#include "datatypes/typeset.h"
#include "evaluator/compiled-forms.h"
#include "evaluator/interpreter-internal.h"
#include "runtime/budget.h"
#include "runtime/collector.h"

namespace kov::interpreter::forms {

// What a `while` loop's last pass by the pure evaluation found
// (run_while_pure, in compiled-nodes.h).
struct WhileTrust {
    const Form* cond = nullptr;
    const Form* body = nullptr;
    uint64_t code_epoch = 0;
    uint64_t layout_epoch = 0;
    uint64_t forms_epoch = 0;
    bool apart = false;  // neither form's program sets a word the guards of either read
    bool held = false;   // the last pass passed with these forms and epochs
};
// The same for a loop body's passes (BodyPasses): its form, and whether
// neither its program nor the loop's word set a word its guards read.
struct LoopTrust {
    const Form* form = nullptr;
    uint64_t code_epoch = 0;
    uint64_t layout_epoch = 0;
    uint64_t forms_epoch = 0;
    bool apart = false;
    bool held = false;
};

struct Run;
struct Expr;
struct PureRun;
struct InfixOp;
using Exec = Status (*)(const Expr* e, Run& run);
// A node's pure evaluation (compiled-pure.cpp): its value pushed, when it
// can be had with no effect the eager nodes would show but the value; else
// false, and the caller drops what was pushed.
using Pure = bool (*)(const Expr* e, PureRun& p);

// One expression of a form: it pushes its value as the one new cell at the
// top, as the walker's step does for the cells [index, end).
struct Expr {
    Exec exec;
    uint32_t index;  // the expression's first cell in its block
    uint32_t end;    // the cell after it, as the walker read it when compiled
    bool effects;    // may run code (or collect): the block is checked after it
    Pure pure = nullptr;
    // Whether the eager executor tries the pure evaluation first: when the
    // eager nodes would keep bookkeeping for it (frames, code entries), not
    // for what they compute in place anyway.
    bool pure_first = false;
    // Pure evaluations this node's eager executor tried that gave way in a
    // row: past a few, it no longer tries (nested in another's pure
    // evaluation it still runs).
    mutable uint8_t misses = 0;
    Expr(Exec exec_, uint32_t index_, uint32_t end_, bool effects_)
        : exec(exec_), index(index_), end(end_), effects(effects_) {}
    virtual ~Expr() = default;
    Expr(const Expr&) = delete;
    Expr& operator=(const Expr&) = delete;
};

using ExprPtr = std::unique_ptr<Expr>;

// Where a word's value is read: the global context's values by index, the
// running function's own value cells (the form's context), or the general
// look-up (an object's words, another function's).
enum class Where : uint8_t { global, local, other };

// One step of a form's flat program (compiled-pure.cpp): the pure
// evaluation of its statements laid out in order, for a loop that runs the
// form at every pass.
struct FlatStep {
    uint8_t code;
    uint8_t frames;           // frames the eager nodes hold around it, in its statement
    uint16_t skip;            // steps to pass over when a number is at hand
    // What the integers of the op it applies compute (arithmetic-fast.h's
    // InPlaceOp), told when the program is made.
    uint8_t kind = 0;
    // In a trusted program, a set that no later step can follow by giving
    // way: it writes its cell with no entry in the undo log.
    bool unlogged = false;
    const Expr* node = nullptr;    // the node it evaluates, or whose set or paren it is
    const InfixOp* op = nullptr;   // the operator it applies
    // A block site's series and index words when they are global words:
    // their indices in the global values, plus one (0: not such a word).
    uint32_t site_globals[2] = {0, 0};
};

struct Form {
    Node node;
    uint32_t index;
    uint32_t type;                 // block! or paren!
    uint32_t count;                // the block's cells when compiled
    std::vector<Cell> cells;       // its cells [index, count) then
    std::vector<ExprPtr> statements;
    std::vector<Expr*> code;       // the statements, then null
    uint32_t walk_from;            // the first statement the walker runs (count: none)
    Node ctx = 0;                  // the function context its local words read, or 0
    uint32_t locals_limit = 0;     // one past the highest local value it reads
    bool pure_body = false;        // every statement compiled, each with a pure evaluation
    // Whether walker code entering the block runs the form: it has a
    // statement that does more than read (a form of word and path reads is
    // kept for the pure calls of its function; the walker reads as fast).
    bool gain = false;
    // At most how many frames and cells the eager nodes of one statement
    // push (besides those of the calls it makes).
    uint32_t frames_bound = 0;
    uint32_t cells_bound = 0;
    uint64_t verified = 0;         // g_code_epoch when its cells were last found equal
    bool stale = false;            // its block changed: never run again
    bool evicted = false;          // out of the table: deleted when its last run ends
    uint32_t running = 0;          // runs in progress, nested forms' included (top form only)
    Form* top = nullptr;           // the table's form it belongs to (itself for that one)
    std::vector<std::unique_ptr<Form>> nested;  // the parens and blocks its nodes run
    // Pure calls of its function from runtime code (call_pure) that gave
    // way in a row: past a few, that function's calls take the general call.
    uint8_t runtime_misses = 0;

    // The flat program of a pure form (empty until a loop first runs it,
    // or when it has none), and the paren forms it runs, checked as a
    // paren's pure evaluation checks its form.
    mutable std::vector<FlatStep> flat;
    mutable std::vector<Form*> flat_parens;
    mutable bool flat_made = false;
    mutable uint32_t flat_frames = 0;  // the most frames its eager nodes hold at once
    // The value cells its program's guards read (operators, callees, the
    // words after a chain or a block site) and those its sets write, each
    // as a global or local index (flat_slot); whether every step is one of
    // those the program runs itself (none runs another node's evaluation,
    // which could write anywhere).
    mutable std::vector<uint64_t> flat_guards;
    mutable std::vector<uint64_t> flat_sets;
    mutable bool flat_own = false;
    // The program a trusted run follows: the flat program without the steps
    // that only check what a trusted run takes as holding.
    mutable std::vector<FlatStep> flat_trusted;
    // Whether a `while` pass has had its flat program made where it was
    // not worth its start for one run (when its steps are all its own).
    mutable bool flat_pair_made = false;

    // Whether the live block holds the cells the form was made from.
    bool same_cells() const;
    // Verified for the present count, or found equal now; a form that
    // differs is stale from then on.
    bool valid() {
        if (stale) [[unlikely]] return false;
        return verified == memory::detail::g_code_epoch || compare();
    }
    bool compare();
};

// Deletes a form no run holds; nodes that keep it see g_forms_epoch move.
void destroy(Form* form);

// Holds a form's top form while one of its runs is in progress.
class Hold {
public:
    explicit Hold(Form* top) : top_(top) { top_->running++; }
    ~Hold() {
        if (--top_->running == 0 && top_->evicted) [[unlikely]] destroy(top_);
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    Form* top_;
};

// Whether a form still runs its block: its cells unchanged and its locals'
// context the innermost running one.
inline bool usable_now(Form& form) {
    if (!form.valid()) return false;
    return !form.ctx || (form.ctx == g_running.ctx && form.locals_limit <= g_running.limit);
}

// One slot of the table of forms: a block position, how often it was
// entered, its form.
struct Slot {
    Node node;
    uint32_t index;
    uint32_t type;
    int32_t entries;
    Form* form;
};
constexpr uint32_t kSlots = 4096;
extern Slot g_slots[kSlots];

inline Slot& slot_of(Node node, uint32_t index) {
    // Nodes of one frame are consecutive: their low bits spread the slots.
    return g_slots[(node ^ (node >> 12) ^ (index * 0x9E3779B1u >> 20)) & (kSlots - 1)];
}

// find without its usual case: the slot taken, counted, compiled or
// emptied.
Form* find_slow(const Cursor& at);

inline Form* find_form(const Cursor& at) {
    Slot& s = slot_of(at.node, at.index);
    if (s.node == at.node && s.index == at.index && s.type == at.type) [[likely]] {
        Form* form = s.form;
        if (form && usable_now(*form)) [[likely]] return form;
        // A block the walker runs until its retry: only counted.
        if (!form && s.entries < 0) {
            s.entries++;
            return nullptr;
        }
        static_assert((kSlots & (kSlots - 1)) == 0, "the slot index is masked");
    }
    return find_slow(at);
}

// Counts every form deleted: a node that keeps a form it did not make (a
// callee's body) keeps it with this count.
extern uint64_t g_forms_epoch;

struct FormRef {
    Form* form;
    uint64_t epoch;
};

// The form of a callee's body whose block run the cursor starts, kept in
// the reference while no form is deleted and it stays in the table; null
// when the walker runs it (see find).
Form* find_body(const Cursor& at, FormRef& ref);
inline Form* body_form(const Cursor& at, FormRef& ref) {
    Form* form = ref.form;
    if (form && ref.epoch == g_forms_epoch && !form->evicted && usable_now(*form)) [[likely]] return form;
    return find_body(at, ref);
}

// What a call node's pure evaluation found of its callee's body form: that
// it is the body of the node's callee, runs pure and reads the callee's
// context, and the frames and cells its run needs beyond the ones held.
// It holds while no form is deleted and no node released (the epochs it
// was found at) and the node keeps that form.
struct PureBody {
    Form* form = nullptr;
    uint64_t forms_epoch = 0;
    uint64_t layout_epoch = 0;
    uint32_t frames = 0;
    uint32_t cells = 0;
};

// Moves on at every pure evaluation's start (PureRun's constructor) and at
// every store it logs or undoes, so that a node can tell whether nothing
// was written since its guards last held in the evaluation in progress
// (compiled-pure.cpp).
extern uint64_t g_pure_run;

// A pure evaluation in progress. It runs no code and raises nothing: every
// node that would (or that would push a frame beyond the frame stack, a cell
// beyond the made cells, or reach a safepoint that collects) gives way, and
// the eager nodes do it all again from where the evaluation started, with
// the global and running function's values it set put back.
struct PureRun {
    Cell* locals;     // the values of the function whose body runs
    Node ctx;         // that function's context
    bool owned;       // those values are a call's of this evaluation: set-words write them as they stand
    uint32_t frames;  // frames the eager nodes would hold now beyond the real ones, at most
    // Argument-stack cells the eager nodes would hold now beyond those the
    // pure evaluation holds, at most (a control call's callee and blocks,
    // a set-word's word), so that a deep recursion gives way before the
    // stack the eager run would fill.
    uint32_t cells = 0;
    // An evaluation's start: a new one is counted (g_pure_run).
    PureRun(Cell* locals_, Node ctx_, bool owned_, uint32_t frames_, uint32_t cells_ = 0)
        : locals(locals_), ctx(ctx_), owned(owned_), frames(frames_), cells(cells_) {
        g_pure_run++;
    }
    // A call's body run inside the evaluation in progress.
    struct Nested {};
    PureRun(Nested, Cell* locals_, Node ctx_, uint32_t frames_, uint32_t cells_)
        : locals(locals_), ctx(ctx_), owned(true), frames(frames_), cells(cells_) {}
};

// The lean calls the pure evaluation in progress made (counted in
// g_lean_calls when it succeeds). Nothing a pure evaluation does moves a
// buffer (the blocks its reduces make are carved in place), so the global
// values' place read when it starts holds throughout.
extern uint64_t g_pure_calls;

// Whether a pure evaluation may stand in for the eager nodes now: no
// safepoint the eager nodes pass could collect or take a budget step.
inline bool pure_allowed() { return !g_tracing && !gc::may_collect() && !budget::counting(); }

// The node's value by its pure evaluation, with `frames` frames the eager
// node itself would hold while its children run: true with the value
// pushed, false with the stack as it was.
bool try_pure(const Expr* e, Run& r, uint32_t frames);

// A whole block's statements by their pure evaluation, as a loop runs its
// kept block (a `while` condition or body, a `loop` or `repeat` body): the
// last value pushed, with no block frame, code stack entry or safepoint,
// when the form is pure and the frame the eager run would push fits; false
// with the stack and the values it set as they were. The form is held and
// found usable by the caller. A form of operators, parens and block sites
// runs by its flat program, made at its first run.
bool run_pure(const Form& form);

// A `while` pass by the pure evaluation: the condition's form as run_pure
// runs it, its value copied to the result slot; when it is truthy,
// `body_starts` (the body's pass start), and when that answers that its
// safepoint had nothing to do, the body's form the same way, with what the
// condition's run found of the room, the machine stack and the collector
// taken as still holding. Both forms are held and found usable by the
// caller.
//
// A pass that follows one that passed, with nothing run between them but
// a pass start whose safepoint had nothing to do, the same forms and the
// same epochs, finds what the last one found (`held`, told by the caller
// from `trust`, which a pass that passes keeps): the room, the machine
// stack and the collector are not looked at again, nor, when the two
// programs set none of the words their guards read (`trust.apart`), those
// guards.
enum class WhilePure : uint8_t { cond_gave_way, cond_false, body_unquiet, body_gave_way, passed };

// A loop body's pure run as run_pure runs it, after one that passed with
// nothing run since but the set of the loop's word and a safepoint that
// ran nothing (BodyPasses): the room, the machine stack and the global
// values' place are as that one found them, and with `trusted` its flat
// program's guards too (program_apart: neither the program nor the loop's
// word `word`, a word of the global context or of the running function,
// sets a word they read).
bool run_pure_held(const Form& form, bool trusted);
bool program_apart(const Form& form, const Cell* word);
// A pass that passes starts the next one (`body_starts` is every pass's
// start too), `quiet` telling whether its safepoint ran nothing; when that
// pass is held it runs here as well, and so on: the answer is the first
// pass's that did not pass, or `passed` with the next pass started.
WhilePure run_while_pure(const Form& cond, const Form& body, bool (*body_starts)(), WhileTrust& trust, bool held,
                         bool& quiet);

// One run of a form's statements.
struct Run {
    Cursor& at;     // the block's cursor, on the code stack
    Form& form;
    Cell* locals;   // the running function's values, for local words
    uint64_t seen;  // g_code_epoch when the block was last found unchanged
    // The walker took an expression that ended at another cell than the
    // compile saw (at.index): enclosing nodes finish theirs as the walker
    // would from there, and the rest of the block is walked.
    bool derailed = false;
};

// After a node that may have run code: false, having derailed the run at
// `resume`, when tracing was switched on or the block changed; true when
// the compiled nodes may go on.
bool realign(Run& r, uint32_t resume);
[[noreturn]] void missed_write();
inline bool aligned(Run& r, uint32_t resume) {
    if (memory::detail::g_code_epoch == r.seen && !g_tracing) [[likely]] {
#ifdef KOV_GC_STRESS
        // The checking build compares the cells every time: a write to a
        // watched block that did not count would run stale nodes.
        if (!r.form.same_cells()) missed_write();
#endif
        return true;
    }
    return realign(r, resume);
}

// After a child whose expression the walker would end with its infix loop
// (a statement, an argument, a condition, a set's value) derailed the run
// or changed its block: the operators that follow its value (at `start`)
// from the cursor, the cells read afresh, as the walker's step takes them
// after any value. An edit may have put an operator where the compile saw
// none.
Status finish_expression(Run& r, Cell* start);

// The rest of a run's block by the walker from the cursor, after a
// statement that derailed it (or changed its block); `base` holds the
// statement's value, whose expression it finishes first.
Status run_rest(Run& r, Cell* base);

// Runs a form's statements (see run); a nested form runs from a node of
// its top form's run, which holds the top form already.
[[gnu::always_inline]] inline Status run_statements_of(Form& form, Cursor& at, Cell* locals) {
    Run r{at, form, locals, form.verified};
    Cell* base = stack::g_args.top;
    Expr* const* code = form.code.data();
    const Expr* e = *code;
    if (!e) [[unlikely]] {
        if (form.walk_from >= form.count) {
            cell::make(stack::push_slot(), TYPE_UNSET);
            return STATUS_OK;
        }
    } else {
        do {
            stack::g_args.top = base;
            gc::safepoint();
            at.start = e->index;
            if (Status s = e->exec(e, r)) return s;
            if (r.derailed || (e->effects && !aligned(r, e->end))) [[unlikely]] return run_rest(r, base);
        } while ((e = *++code));
    }
    at.index = form.walk_from;
    if (form.walk_from < form.count) [[unlikely]] return walk_statements(at, base);
    return STATUS_OK;
}

// The same under a hold on the form's top form.
[[gnu::always_inline]] inline Status run_form(Form& form, Cursor& at, Cell* locals) {
    Hold hold(form.top);
    return run_statements_of(form, at, locals);
}

// Makes the form of the block at the cursor from its cells now, with the
// values its words have now; null when no statement compiles.
std::unique_ptr<Form> compile(const Cursor& at);

// The value of a word as the node reads it.
inline const Cell* value_now(const Cell& word, Where where, const Run& r) {
    switch (where) {
        case Where::global:
            if (g_global.epoch != memory::detail::g_layout_epoch) refresh_global_values();
            return word.data3 < g_global.limit ? g_global.cells + word.data3 : nullptr;
        case Where::local: return r.locals + word.data3;
        default: return word_value(&word);
    }
}

// The pure evaluations the compiler puts in its nodes (compiled-pure.cpp).
namespace pure {
bool literal(const Expr* e, PureRun& p);
bool word_global(const Expr* e, PureRun& p);
bool word_local(const Expr* e, PureRun& p);
bool word_other(const Expr* e, PureRun& p);
bool word_op_number(const Expr* e, PureRun& p);
bool path(const Expr* e, PureRun& p);
bool infix(const Expr* e, PureRun& p);
bool paren(const Expr* e, PureRun& p);
bool set_local(const Expr* e, PureRun& p);
bool series_call(const Expr* e, PureRun& p);
bool control_call(const Expr* e, PureRun& p);
bool function_call(const Expr* e, PureRun& p);
bool path_call(const Expr* e, PureRun& p);
bool set_field(const Expr* e, PureRun& p);
bool set_path(const Expr* e, PureRun& p);
bool method_call(const Expr* e, PureRun& p);
bool set_global(const Expr* e, PureRun& p);
bool repeat_call(const Expr* e, PureRun& p);
bool type_test(const Expr* e, PureRun& p);
bool block_pick(const Expr* e, PureRun& p);
bool reduce_block(const Expr* e, PureRun& p);
bool any_block(const Expr* e, PureRun& p);
bool all_block(const Expr* e, PureRun& p);
bool map_action(const Expr* e, PureRun& p);
bool to_integer(const Expr* e, PureRun& p);
}  // namespace pure

// Puts back the words' values and the object fields (with their changed
// marks) the last pure evaluation wrote, for a caller that refuses the value
// try_pure had: the eager nodes then write them again themselves. (try_pure
// and run_pure put them back themselves when they give way.)
void undo_pure_stores();

// The executors the compiler puts in its nodes (compiled-nodes.cpp).
namespace exec {
Status literal(const Expr* e, Run& r);
Status word_global(const Expr* e, Run& r);
Status word_local(const Expr* e, Run& r);
Status word_other(const Expr* e, Run& r);
Status get_word(const Expr* e, Run& r);
Status walker(const Expr* e, Run& r);
Status paren(const Expr* e, Run& r);
Status set_global(const Expr* e, Run& r);
Status set_local(const Expr* e, Run& r);
Status set_word(const Expr* e, Run& r);
Status set_path(const Expr* e, Run& r);
Status path(const Expr* e, Run& r);
Status infix(const Expr* e, Run& r);
Status word_op_number(const Expr* e, Run& r);
Status native_call(const Expr* e, Run& r);
Status series_call(const Expr* e, Run& r);
Status function_call(const Expr* e, Run& r);
Status control_call(const Expr* e, Run& r);
Status method_call(const Expr* e, Run& r);
Status library_call(const Expr* e, Run& r);
Status routine_call(const Expr* e, Run& r);
Status path_call(const Expr* e, Run& r);
Status append_call(const Expr* e, Run& r);
Status reduce_call(const Expr* e, Run& r);
Status any_all_call(const Expr* e, Run& r);
}  // namespace exec

inline Exec word_exec(Where where) {
    return where == Where::global ? exec::word_global : where == Where::local ? exec::word_local : exec::word_other;
}
inline Exec set_exec(Where where) {
    return where == Where::global ? exec::set_global : where == Where::local ? exec::set_local : exec::set_word;
}

// ---- Node kinds ---------------------------------------------------------------

struct LiteralExpr : Expr {
    Cell value;
    LiteralExpr(uint32_t i, const Cell& v) : Expr(exec::literal, i, i + 1, false), value(v) { pure = pure::literal; }
};

struct WordExpr : Expr {
    Cell word;
    Where where;
    WordExpr(uint32_t i, const Cell& w, Where wh) : Expr(word_exec(wh), i, i + 1, false), word(w), where(wh) {
        pure = wh == Where::global ? pure::word_global : wh == Where::local ? pure::word_local : pure::word_other;
    }
};

struct GetWordExpr : Expr {
    Cell word;
    GetWordExpr(uint32_t i, const Cell& w) : Expr(exec::get_word, i, i + 1, false), word(w) {}
};

// The walker's step at the expression, with its flags.
struct WalkerExpr : Expr {
    uint32_t flags;
    WalkerExpr(uint32_t i, uint32_t e, uint32_t f) : Expr(exec::walker, i, e, true), flags(f) {}
};

struct ParenExpr : Expr {
    Cell paren;
    Form* form;  // owned by the enclosing form's nested list
    ParenExpr(uint32_t i, const Cell& p, Form* f) : Expr(exec::paren, i, i + 1, true), paren(p), form(f) {}
};

struct SetWordExpr : Expr {
    Cell word;
    Where where;
    ExprPtr value;
    SetWordExpr(uint32_t i, const Cell& w, Where wh, ExprPtr v)
        : Expr(set_exec(wh), i, v->end, v->effects || wh == Where::other), word(w), where(wh),
          value(std::move(v)) {}
};

// A path read as the walker's path step reads it: its block site, its
// field site (a method called through the walker's), or the general walk.
struct PathExpr : Expr {
    Cell path;
    mutable FieldChain chain;  // its field site's chain
    PathExpr(uint32_t i, uint32_t e, const Cell& p) : Expr(exec::path, i, e, true), path(p) { pure = pure::path; }
};

struct SetPathExpr : Expr {
    Cell path;
    ExprPtr value;
    mutable FieldChain chain;  // its field site's chain
    SetPathExpr(uint32_t i, const Cell& p, ExprPtr v)
        : Expr(exec::set_path, i, v->end, true), path(p), value(std::move(v)) {}
    // The value is a number, one operator and an `any` of a literal block,
    // as a count's `m/:k: 1 + any [m/:k 0]` (see counted_in_place).
    bool counted = false;
};

// An operator of an infix chain: its word, the op! it named, the right
// operand (null when the block ends at the word: the walker raises), and
// whether the op is a built-in one the walker's operator path computes.
// When the operand's cell is a word, the walker's operator path reads its
// value first (a number is taken as it stands): right_cell is that word.
struct InfixOp {
    uint32_t index;
    Cell word;
    Where where;
    Cell op;
    bool built_in;
    ExprPtr right;
    bool right_word = false;
    Cell right_cell{};
    Where right_where = Where::other;
    uint8_t in_place = 0;  // the operator's fast::in_place_op code, read from `op` when compiled
};

// A head value and the operators that follow it; `tail` is the word after
// the last operator, which the walker's infix loop reads too (it may have
// become an operator since).
struct InfixExpr : Expr {
    ExprPtr head;
    std::vector<InfixOp> ops;
    bool has_tail;
    Cell tail;
    Where tail_where;
    InfixExpr(ExprPtr h, std::vector<InfixOp> o, uint32_t e, bool fx)
        : Expr(exec::infix, h->index, e, fx), head(std::move(h)), ops(std::move(o)), has_tail(false),
          tail{}, tail_where(Where::other) {}
    // Whether the operators' words and the tail are all global words, and
    // g_pure_run when their guards last held (compiled-pure.cpp).
    bool global_guards = false;
    mutable uint64_t held_run = 0;
};

// A call of the value a word had: a native or action, an action with a
// block site, a routine, a lean function, a library function (its body
// run in compiled mode as the general call runs it), or if/unless/either with
// literal blocks.
// The plan's facts hold for the layout epoch they were read at.
struct CallExpr : Expr {
    Cell word;
    Where where;
    Cell callee;
    CallPlan plan;
    std::vector<ExprPtr> args;
    // A block site's operand cells (the series, the index) and the cell
    // after them, as the walker's site reads them; has_after false at the
    // block's end.
    Cell site[3];
    bool has_after = false;
    // if/unless/either: the literal blocks and their forms.
    Cell blocks[2];
    Form* branches[2] = {nullptr, nullptr};
    // A lean function's body form, kept while no form is deleted.
    mutable FormRef body{nullptr, 0};
    // What the pure evaluation found of that form (compiled-pure.cpp).
    mutable PureBody pure_seen{};
    // The typesets of the first leading parameters (`typed` of them), copied
    // from the digest, which never changes: a check reads them here.
    static constexpr uint32_t kTypedArgs = 4;
    Cell arg_types[kTypedArgs];
    uint32_t typed = 0;
    CallExpr(Exec x, uint32_t i, uint32_t e, const Cell& w, Where wh, const Cell& c, const CallPlan& p)
        : Expr(x, i, e, true), word(w), where(wh), callee(c), plan(p) {
        if (!p.digest || p.facts.plain) return;
        typed = p.facts.leading < kTypedArgs ? p.facts.leading : kTypedArgs;
        const Cell* d = call_digest::cells(p.digest);
        for (uint32_t k = 0; k < typed; k++) arg_types[k] = d[k];
    }
    // Whether the value of type `type` passes leading parameter i's check.
    bool takes(uint32_t i, uint32_t type) const {
        if (plan.facts.plain) return takes_any_value(type);
        return typeset::has(i < typed ? arg_types + i : call_digest::cells(plan.digest) + i, type);
    }
    // g_pure_run when the callee's guards last held, for a global word's
    // call (compiled-pure.cpp).
    mutable uint64_t held_run = 0;
};

// A method call: a path of words through objects whose last element
// names a lean function (no refinements after it), called as the
// walker's field site calls it, its arguments as child nodes. `word` is
// the element that names the method (the frame's word), `method` its
// index in the path; the callee is compared with what the field site
// reads at each use.
struct MethodExpr : CallExpr {
    Cell path;
    uint32_t method;
    mutable FieldChain chain;  // its field site's chain to the method
    MethodExpr(uint32_t i, const Cell& p, uint32_t m, const Cell& name, const Cell& c, const CallPlan& plan)
        : CallExpr(exec::method_call, i, i + 1, name, Where::other, c, plan), path(p), method(m) {}
};

// A call of a lean function named by a path's head word with the
// refinements its other elements name (words only, each once, each
// argument ordinary), as the walker's path call makes it: `args` holds the
// leading arguments, then each refinement's in order. The path's elements
// are compared with the copies here at each use and again before each
// refinement is taken, as the walker reads them.
struct PathCallExpr : CallExpr {
    struct Refinement {
        Cell element;
        uint32_t position;  // in the callee's digest
        uint32_t bit;       // the used-refinement bit the walker's check keeps
        uint32_t args;
    };
    Cell path;
    std::vector<Cell> elements;  // the path's cells when compiled, head first
    std::vector<Refinement> refinements;
    PathCallExpr(uint32_t i, const Cell& p, const Cell& head, Where wh, const Cell& c, const CallPlan& plan)
        : CallExpr(exec::path_call, i, i + 1, head, wh, c, plan), path(p) {}
};

// A call of repeat over a word of the running function, a count and a
// literal block, as the walker's step runs it; its pure evaluation runs
// the passes itself, the word written in the call's own cells. `counter`
// is the loop word, `body` the block's form.
struct RepeatExpr : WalkerExpr {
    Cell word;
    Where where;
    Cell callee;
    Cell counter;
    ExprPtr count;
    Form* body;  // owned by the enclosing form's nested list
    // The word after the block, which may have become an operator.
    bool has_after = false;
    Cell after{};
    Where after_where = Where::other;
    RepeatExpr(uint32_t i, uint32_t e, const Cell& w, Where wh, const Cell& c, const Cell& loop_word, ExprPtr n,
               Form* b)
        : WalkerExpr(i, e, STEP_NO_INFIX), word(w), where(wh), callee(c), counter(loop_word), count(std::move(n)),
          body(b) {
        pure = pure::repeat_call;
    }
};

// A call of the append action named by a word, with its two arguments
// (see exec::append_call). The digest's two typesets are copied: a digest
// never changes once made, and the callee's guard compares its node. When
// the series argument is a word of the global context or of the form's
// function alone (its node reads it and checks the word after it, which
// the walker reads too), that word and the one after it.
struct AppendExpr : CallExpr {
    Cell typesets[2];
    bool series_read = false;
    Cell series_word{};
    Where series_where = Where::other;
    bool has_tail = false;
    Cell tail{};
    AppendExpr(uint32_t i, const Cell& w, Where wh, const Cell& c, const CallPlan& p)
        : CallExpr(exec::append_call, i, i + 1, w, wh, c, p) {}
};

// A call whose value the pure evaluation computes in place: a routine
// that tests its argument's type (`none?`, `what` the type id), or a
// library function whose native body picks from a block (`first`,
// `second`, `what` the place). The eager call is a routine's or a library
// function's as any other.
struct InPlaceCallExpr : CallExpr {
    uint32_t what;
    InPlaceCallExpr(Exec x, uint32_t i, const Cell& w, Where wh, const Cell& c, const CallPlan& p, uint32_t what_)
        : CallExpr(x, i, i + 1, w, wh, c, p), what(what_) {}
};

// `reduce` of a literal block: the native's call, after a pure evaluation
// that makes the block's values by the block's form (the one the native's
// run keeps in the table) and the new block from them, carved in place.
struct ReduceExpr : CallExpr {
    // The table's form of the block as its pure evaluation last found it,
    // kept while no form is deleted (compiled-pure.cpp).
    mutable FormRef table_form{nullptr, 0};
    ReduceExpr(uint32_t i, const Cell& w, Where wh, const Cell& c, const CallPlan& p)
        : CallExpr(exec::reduce_call, i, i + 1, w, wh, c, p) {}
};

// `any` or `all` of a literal block: the native's call, after a pure
// evaluation that runs the block's form (the one the native's run keeps in
// the table) statement by statement until one decides.
struct AnyAllExpr : CallExpr {
    // The table's form of the block as its pure evaluation last found it,
    // kept while no form is deleted (compiled-pure.cpp).
    mutable FormRef table_form{nullptr, 0};
    AnyAllExpr(uint32_t i, const Cell& w, Where wh, const Cell& c, const CallPlan& p)
        : CallExpr(exec::any_all_call, i, i + 1, w, wh, c, p) {}
};

}  // namespace kov::interpreter::forms

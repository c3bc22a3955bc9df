// Calls: argument fetching by parameter kind, refinements named on a path,
// and running natives, actions and functions.
//
// A call reads its callee's call digest (datatypes/call-digest.h), made
// with the callee and never its spec block, which may have been edited
// since. Natives, actions and ops share their payload with their source,
// so an op uses its source's digest. The closing cells of the digest tell
// how many leading arguments every call fetches and whether each is an
// ordinary word (one expression) that also takes any value (the usual
// `func [a b]`), so that a call fetches them without asking each one's
// kind, or without reading the digest at all.
#include <algorithm>
#include <array>
#include <new>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/function.h"
#include "datatypes/logic.h"
#include "datatypes/native.h"
#include "datatypes/none.h"
#include "datatypes/call-digest.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/unset.h"
#include "datatypes/word.h"
#include "evaluator/interpreter-internal.h"
#include "evaluator/native-bodies.h"
#include "evaluator/native-stack.h"
#include "evaluator/native-table.h"
#include "evaluator/natives.h"
#include "evaluator/series-fast.h"
#include "runtime/stack.h"
#include "evaluator/tracing.h"
#include "evaluator/vm.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/hashtable.h"
#include "runtime/memory.h"
#include "runtime/words.h"

namespace kov::interpreter {

namespace {

using call_digest::kKindGet;
using call_digest::kKindLit;
using call_digest::kKindMask;
using call_digest::kOrdinaryFlag;
using call_digest::kPlainFlag;
using call_digest::positions;
using call_digest::refinement_args;

constexpr uint32_t kMaxRefinements = 32;
static_assert(kMaxRefinements == kRefinementIntegers, "compiled path calls fill as many integers");

inline Cell* digest_cells(Node digest) { return call_digest::cells(digest); }
inline int32_t locals_count(Node digest) { return int32_t(digest_cells(digest)[positions(digest)].data2); }

// A native's or action's refinement integers start unused (-1) before its
// arguments are fetched: a `make native!` spec may name fewer refinements
// than the entry reads (native-table.h), and the entry must never see an
// unset integer. Ordinals past the array are not kept (no entry reads so
// many).
inline void clear_refinements(int32_t* refs) { std::fill_n(refs, kMaxRefinements, -1); }

// The refinement integers of a call that names no refinement: every one
// unused. Entries only read them, so such calls share this array.
constexpr auto kNoRefinements = [] {
    std::array<int32_t, kMaxRefinements> refs{};
    refs.fill(-1);
    return refs;
}();

inline void set_refinement(int32_t* refs, uint32_t ordinal, int32_t value) {
    if (ordinal - 1 < kMaxRefinements) refs[ordinal - 1] = value;
}

inline DigestFacts facts_of(Node digest) {
    SeriesBuffer* b = memory::buffer_of(digest);
    const Cell* d = reinterpret_cast<const Cell*>(b->head_ptr());
    uint32_t n = b->used() / 16 - 2;
    return DigestFacts{n, d[n + 1].data1, int32_t(d[n].data2), (d[n + 1].data3 & kPlainFlag) != 0,
                       (d[n + 1].data3 & kOrdinaryFlag) != 0};
}

[[noreturn]] void expect_arg(const Cell* callee, const Cell* shown, uint32_t position, const Cell* value) {
    Cell name = *shown, type, word = parameter_word(callee, position);
    datatype::make_at(&type, cell::type(value));
    error::fire(err::script::expect_arg, &name, &type, &word);
}

inline void check_arg(const Cell* callee, Node digest, uint32_t position, const Cell* shown, const Cell* value) {
    if (!typeset::has(digest_cells(digest) + position, cell::type(value))) expect_arg(callee, shown, position, value);
}

// An ordinary argument from a synced cursor not at its end: the next
// expression. A block no operator can follow is its own value, pushed
// here as the walker's step would push it; anything else is a step.
inline Status next_expression(Cursor& at, uint32_t flags) {
    const Cell* c = at.cells + at.index;
    if (cell::type(c) == TYPE_BLOCK && !g_tracing) {
        bool operand_ends = (flags & STEP_NO_INFIX) || at.index + 1 >= at.count || cell::type(c + 1) != TYPE_WORD;
        if (operand_ends) {
            stack::push(c);
            at.index++;
            return STATUS_OK;
        }
    }
    return step(at, flags);
}

// Pushes argument `position` from the cursor, by the parameter's kind.
Status fetch_one(const Cell* callee, Node digest, uint32_t position, Cursor& at, const Cell* shown, bool infix) {
    const Cell* d = digest_cells(digest) + position;
    uint32_t kind = d->header & kKindMask;
    Cell* next = at.cell();
    if (!next) {
        // An optional last argument: a lit-word parameter that takes unset!.
        if (kind == kKindLit && typeset::has(d, TYPE_UNSET)) {
            unset::push();
            return STATUS_OK;
        }
        Cell name = *shown, word = parameter_word(callee, position);
        error::fire(err::script::no_arg, &name, &word);
    }
    if (kind == 0) return eval_expression(at, infix ? uint32_t(STEP_NO_INFIX) : 0u);
    Cell v = *next;
    if (g_tracing) tracing::fire_at(tracing::EV_FETCH, at, at.index, nullptr, &v);
    at.index++;
    if (kind == kKindGet) {
        stack::push(&v);
        if (g_tracing) tracing::fire_at(tracing::EV_PUSH, at, at.index, nullptr, &v);
        return STATUS_OK;
    }
    switch (cell::type(&v)) {
        case TYPE_PAREN:
            stack::mark_native(words::cells.anon->data2);
            if (Status s = eval_block(&v, true)) return s;
            stack::unwind();
            return STATUS_OK;
        case TYPE_GET_WORD: stack::push(word::get_value(&v)); return STATUS_OK;
        case TYPE_GET_PATH: {
            Cell* p = stack::push(&v);
            if (Status s = eval_path(p, at, PathMode::get, nullptr, false)) return s;
            *p = *(stack::g_args.top - 1);
            stack::g_args.top = p + 1;
            return STATUS_OK;
        }
        default: stack::push(&v); return STATUS_OK;
    }
}

// Pushes argument `position`: an ordinary parameter at once as the next
// expression, any other kind (or a missing argument) through fetch_one.
inline Status fetch_arg(const Cell* callee, Node digest, uint32_t position, Cursor& at, const Cell* shown,
                        bool infix) {
    if ((digest_cells(digest)[position].header & kKindMask) == 0 && !at.at_end()) {
        return eval_expression(at, infix ? uint32_t(STEP_NO_INFIX) : 0u);
    }
    return fetch_one(callee, digest, position, at, shown, infix);
}

// The digest position of the refinement a path element names, or -1.
int32_t find_refinement(Node digest, uint32_t symbol) {
    Cell* d = digest_cells(digest);
    uint32_t n = positions(digest);
    // The digest holds canonical ids: a name spelled as in the spec block (the
    // usual case) is found without looking up its canonical id.
    for (uint32_t i = 0; i < n; i++) {
        if (cell::type(d + i) == TYPE_REFINEMENT && d[i].data2 == symbol) return int32_t(i);
    }
    uint32_t canonical = symbol::canonical(symbol);
    if (canonical == symbol) return -1;
    for (uint32_t i = 0; i < n; i++) {
        if (cell::type(d + i) == TYPE_REFINEMENT && d[i].data2 == canonical) return int32_t(i);
    }
    return -1;
}

// What find_refinement answered for a digest and a spelling, kept in a
// small table: a path call repeated names the same refinements. An entry
// holds for the node epoch it was taken at (memory.h): while the count
// stays, the digest node names the same digest, which never changes.
struct RefinementHit {
    Node digest;  // 0 for an empty entry
    uint32_t symbol;
    int32_t position;
    uint64_t epoch;
};
constexpr uint32_t kRefinementHits = 32;
RefinementHit g_refinement_hits[kRefinementHits];

inline int32_t refinement_position(Node digest, uint32_t symbol) {
    RefinementHit& hit = g_refinement_hits[(digest ^ symbol * 7) % kRefinementHits];
    if (hit.digest == digest && hit.symbol == symbol && hit.epoch == memory::detail::g_node_epoch) {
        return hit.position;
    }
    int32_t position = find_refinement(digest, symbol);
    hit = RefinementHit{digest, symbol, position, memory::detail::g_node_epoch};
    return position;
}

Status path_refinements(const Cell* callee, Node digest, Cursor& at, const Cell* shown, const CallPath* path,
                        bool function, int32_t* refs, uint32_t used = 0) {
    const Cell p = *path->path;
    Cell* base = stack::g_args.arguments;
    for (uint32_t e = path->index + 1;; e++) {
        // The path is read again for each element: fetching an argument
        // may change it.
        SeriesBuffer* b = memory::buffer_of(p.data2);
        if (int64_t(e) >= int64_t(b->used() / 16) - int64_t(p.data1)) break;
        Cell element = reinterpret_cast<const Cell*>(b->head_ptr())[p.data1 + e];
        bool on = true;
        switch (cell::type(&element)) {
            case TYPE_WORD: break;
            case TYPE_GET_WORD: {
                const Cell* v = word::get_value(&element);
                if (cell::type(v) == TYPE_UNSET) error::fire(err::script::no_value, &element);
                on = logic::truthy(v);
                break;
            }
            default: error::fire(err::script::bad_refine, &element);
        }
        int32_t position = refinement_position(digest, element.data2);
        if (position < 0) {
            Cell name = *shown;
            error::fire(err::script::no_refine, &name, &element);
        }
        const Cell* d = digest_cells(digest) + position;
        uint32_t ordinal = d->data3, count = refinement_args(d);
        uint32_t bit = ordinal < kMaxRefinements ? 1u << ordinal : 0;
        if (used & bit) error::fire(err::script::dup_refine, &p);
        used |= bit;
        if (function) cell::make(base + position, TYPE_LOGIC, on ? 1 : 0);
        else if (on) set_refinement(refs, ordinal, int32_t(stack::g_args.top - base));
        for (uint32_t k = 1; k <= count; k++) {
            uint32_t arg = uint32_t(position) + k;
            if (Status s = fetch_arg(callee, digest, arg, at, shown, false)) return s;
            Cell* got = stack::g_args.top - 1;
            if (!on) {
                stack::g_args.top = got;
                continue;
            }
            check_arg(callee, digest, arg, shown, got);
            if (function) {
                base[arg] = *got;
                stack::g_args.top = got;
            }
        }
    }
    return STATUS_OK;
}

// Fills a digest position that the call's mandatory arguments do not: a
// refinement (off until a path or apply turns it on) or, once the first
// refinement has been met, a refinement's argument. Functions get their
// placeholder cells, natives and actions the unused refinement integer.
// A mandatory argument answers false and pushes nothing.
inline bool push_unfilled(const Cell* d, bool function, int32_t* refs, bool& active) {
    if (cell::type(d) == TYPE_REFINEMENT) {
        active = false;
        if (function) logic::push(false);
        else set_refinement(refs, d->data3, -1);
        return true;
    }
    if (active) return false;
    if (function) none::push();
    return true;
}

// What a call leaves unfilled after its leading arguments. A function gets
// its cells: each refinement off (false) with its arguments none, then the
// /local slot and its locals. A native's or action's refinement integers
// start unused already.
void fill_unused(Node digest, const DigestFacts& facts, bool function) {
    if (!function) return;
    if (facts.leading < facts.positions) {
        const Cell* d = digest_cells(digest);  // pushing moves no buffer
        for (uint32_t i = facts.leading; i < facts.positions; i++) {
            if (cell::type(d + i) == TYPE_REFINEMENT) cell::make(stack::push_slot(), TYPE_LOGIC, 0);
            else cell::make(stack::push_slot(), TYPE_NONE);
        }
    }
    if (facts.locals > 0) function::push_refinement_off(facts.locals);
}


// The unfilled cells of a lean plan, as fill_unused pushes them.
uint64_t pack_unfilled(Node digest, const DigestFacts& facts) {
    const Cell* d = digest_cells(digest);
    uint64_t count = uint64_t(facts.positions - facts.leading) + uint64_t(facts.locals > 0 ? facts.locals : 0);
    if (count >= kUnpacked) return kUnpacked;
    uint64_t packed = count;
    uint32_t k = 6;
    for (uint32_t i = facts.leading; i < facts.positions; i++, k++) {
        if (cell::type(d + i) == TYPE_REFINEMENT) packed |= uint64_t(1) << k;
    }
    if (facts.locals > 0) packed |= uint64_t(1) << k;  // the /local slot; its words are none
    return packed;
}

// Whether a typeset holds every type id it can hold, so that a check
// against it refuses only the ids beyond.
bool open_typeset(const Cell* ts) {
    for (uint32_t t = 0; t < typeset::kBits; t++) {
        if (!typeset::has(ts, t)) return false;
    }
    return true;
}

// Whether a native's digest has the shape the walker's own if, unless and
// either rely on: a condition taking one expression of any value, then one
// or two block parameters, nothing more. A `make native!` naming the slot
// with another spec takes the general call.
bool control_shape(const Cell* callee, Node digest, const DigestFacts& facts) {
    if (cell::type(callee) != TYPE_NATIVE) return false;
    uint32_t slot = callee->data1;
    uint32_t wanted = slot == natives::SLOT_EITHER ? 3 : slot == natives::SLOT_IF || slot == natives::SLOT_UNLESS ? 2 : 0;
    if (!wanted || facts.positions != wanted || facts.leading != wanted || facts.locals != 0) return false;
    const Cell* d = digest_cells(digest);
    for (uint32_t i = 0; i < wanted; i++) {
        if ((d[i].header & kKindMask) != 0 || cell::type(d + i) == TYPE_REFINEMENT) return false;
        if (i > 0 && !typeset::has(d + i, TYPE_BLOCK)) return false;
    }
    return true;
}

// Whether an action's digest has the shape the block sites rely on: the
// series (and for pick then the index) as ordinary parameters that take a
// block! (and an integer!), and nothing else before the refinements, which
// a call by the word alone leaves unused. A `make action!` naming the slot
// with another spec takes the general call.
bool series_shape(const Cell* callee, Node digest, const DigestFacts& facts) {
    // The walker's mask test ignores the bits above 63: the number itself
    // is checked here.
    if (cell::type(callee) != TYPE_ACTION || callee->data1 >= 64 || !fast::series_site(callee->data1)) return false;
    uint32_t wanted = callee->data1 == ACT_PICK ? 2 : 1;
    if (facts.leading != wanted) return false;
    const Cell* d = digest_cells(digest);
    for (uint32_t i = 0; i < wanted; i++) {
        if ((d[i].header & kKindMask) != 0 || cell::type(d + i) == TYPE_REFINEMENT) return false;
        if (!typeset::has(d + i, i == 0 ? TYPE_BLOCK : TYPE_INTEGER)) return false;
    }
    return true;
}

// Two ways per key: a callee's payload node picks a pair of slots and the
// plan is in either. Calls that alternate between two callees whose nodes
// pick the same pair (a recursive function and the `either` in its body)
// keep both plans; with one way they made each plan again at every call.
constexpr uint32_t kPlanSlots = 128;
CallPlan g_plans[kPlanSlots];

// The pair of slots a callee's plan may stand in.
inline CallPlan* plan_pair(const Cell* callee) { return &g_plans[(callee->data3 * 2) % kPlanSlots]; }

[[gnu::noinline]] const CallPlan& make_plan(const Cell* callee) {
    g_plans_made++;
    // The plan made goes to the pair's first slot; what was there moves to
    // the second.
    CallPlan* pair = plan_pair(callee);
    CallPlan& entry = pair[0];
    pair[1] = entry;
    Node digest = callee_digest(callee);
    DigestFacts facts = facts_of(digest);
    bool control = control_shape(callee, digest, facts);
    bool lean = cell::type(callee) == TYPE_FUNCTION && facts.ordinary;
    entry = CallPlan{callee->data3, digest, facts, memory::detail::g_node_epoch, control,
                     control && open_typeset(digest_cells(digest)), series_shape(callee, digest, facts), lean,
                     lean ? pack_unfilled(digest, facts) : 0};
    return entry;
}

// The plan of a callee in place, made when neither slot of its pair holds
// it for the node epoch.
inline const CallPlan& find_plan(const Cell* callee) {
    const CallPlan* pair = plan_pair(callee);
    uint64_t epoch = memory::detail::g_node_epoch;
    if (pair[0].payload == callee->data3 && pair[0].epoch == epoch) return pair[0];
    if (pair[1].payload == callee->data3 && pair[1].epoch == epoch) return pair[1];
    return make_plan(callee);
}

// A copy: nested calls may refill the entry while this call runs.
inline CallPlan plan_of(const Cell* callee) { return find_plan(callee); }

// Pushes the leading arguments from position i on, each by its kind and
// checked against its typeset; the cursor is synced and stays so.
[[gnu::noinline]] Status fetch_leading(const Cell* callee, Node digest, const DigestFacts& facts, uint32_t i,
                                       Cursor& at, const Cell* shown, bool infix) {
    uint32_t flags = infix ? uint32_t(STEP_NO_INFIX) : 0u;
    // The digest's cells are read again after each argument: its
    // evaluation may move them.
    const Cell* d = digest_cells(digest);
    for (; i < facts.leading; i++) {
        // An ordinary parameter is one expression.
        bool ordinary = (d[i].header & kKindMask) == 0 && at.index < at.count;
        Status s;
        if (ordinary) {
            s = next_expression(at, flags);
        } else {
            s = fetch_one(callee, digest, i, at, shown, infix);
            at.sync();
        }
        if (s) return s;
        d = digest_cells(digest);
        const Cell* got = stack::g_args.top - 1;
        if (!typeset::has(d + i, cell::type(got))) expect_arg(callee, shown, i, got);
    }
    return STATUS_OK;
}

// Pushes the callee's arguments per its digest (refinements off unless the
// path names them); natives and actions get their refinement integers.
// `function` tells a function's call (argument cells for its refinements
// and locals) from a native's. Inline in both callers: the usual native
// call keeps it in its own body, its function branches dropped.
[[gnu::always_inline]] inline Status fetch_args(const Cell* callee, bool function, Cursor& at, const Cell* shown,
                                                const CallPath* path, Cell* infix_base, int32_t* refs) {
    CallPlan plan = plan_of(callee);
    Node digest = plan.digest;
    const DigestFacts& facts = plan.facts;
    uint32_t i = 0;
    if (infix_base && facts.leading > 0) {
        check_arg(callee, digest, 0, shown, infix_base);
        i = 1;
    }
    uint32_t flags = infix_base ? uint32_t(STEP_NO_INFIX) : 0u;
    // The cursor is synced here and stays so: a step returns it synced,
    // and it is synced again after any other fetch.
    at.sync();
    if (facts.plain) {
        // Each argument is the next expression and only unset! is refused:
        // the digest is not read. A missing argument is left to the loop
        // below, which raises its error.
        for (; i < facts.leading && at.index < at.count; i++) {
            if (Status s = next_expression(at, flags)) return s;
            const Cell* got = stack::g_args.top - 1;
            if (!takes_any_value(cell::type(got))) expect_arg(callee, shown, i, got);
        }
    } else if (facts.ordinary) {
        // Each argument is the next expression, checked against its
        // typeset, which is looked up after it: the evaluation may move it.
        for (; i < facts.leading && at.index < at.count; i++) {
            if (Status s = next_expression(at, flags)) return s;
            const Cell* got = stack::g_args.top - 1;
            if (!typeset::has(digest_cells(digest) + i, cell::type(got))) expect_arg(callee, shown, i, got);
        }
    }
    if (i < facts.leading) {
        if (Status s = fetch_leading(callee, digest, facts, i, at, shown, infix_base != nullptr)) return s;
    }
    fill_unused(digest, facts, function);
    if (path) return path_refinements(callee, digest, at, shown, path, function, refs);
    return STATUS_OK;
}

// The entry of a native, action or routine (its payload names its slot).
NativeEntry entry_of(const Cell* callee) {
    switch (cell::type(callee)) {
        case TYPE_NATIVE: return natives::get(callee->data1);
        case TYPE_ACTION: return dispatcher::get(callee->data1);
        default: return routines::get(uint32_t(routine::code_index(callee)));
    }
}

// Runs a native or action entry; an exit that crossed C++ runtime code as a
// Throw is a status again here.
//
// Every native, action and routine is entered here, so this is also where
// the system allocator's refusal of the C++ code beneath them (a text
// buffer, a vector, a library's layout) becomes the language's no-memory
// error, as the memory manager's own refusals are: the code's C++ frames
// are unwound and their memory given back by then, and the error names
// the call.
Status invoke(NativeEntry entry, bool check, const int32_t* refs) {
    try {
        return entry(check, refs);
    } catch (const Throw& t) {
        if (travels_as_status(t.code)) return Status(t.code);
        throw;
    } catch (const std::bad_alloc&) {
        memory::refused();
    }
}

// A lean call's cells after its leading arguments, from its plan's
// pattern. The room for them all is checked once; when it is short they
// are pushed one by one, which makes the next cells or overflows where the
// general call would.
[[gnu::always_inline]] inline void fill_lean(Node digest, const DigestFacts& facts, uint64_t unfilled) {
    if (unfilled && !push_unfilled_pattern(unfilled)) fill_unused(digest, facts, true);
}

// Drops the function frame on top, giving the function's context back the
// stack position the frame recorded (stack::unwind_func, inline).
inline void unwind_function() {
    const stack::Frame* f = stack::g_frames.top - 1;
    if (f->function_context) context::set_stack_position(f->function_context, f->saved_values);
    stack::unwind();
}

// The usual native or action call: named by a word, no refinement on a
// path, not as an operator. `call` without the branches for the other
// cases, with the shared all-unused refinement integers. Inline in both
// callers: `call_word` (a word's call from the walker) keeps it in its own
// small body instead of entering `call`'s.
[[gnu::always_inline]] inline Status call_native(const Cell* callee_in, Cursor& at, const Cell* name,
                                                 const Cell* shown) {
    Cell* slot = stack::push(callee_in);  // held on the stack for the whole call
    const Cell* frame_name = name && cell::type(name) == TYPE_WORD ? name : words::cells.anon;
    stack::mark_word(frame_name, native_frame_kind());
    if (Status s = fetch_args(slot, false, at, shown, nullptr, nullptr, nullptr)) return s;
    NativeEntry entry = entry_of(slot);
    if (!entry) error::fire(err::internal::not_done);
    if (g_tracing) [[unlikely]] tracing::fire_at(tracing::EV_CALL, at, at.index, frame_name, slot);
    if (Status s = invoke(entry, false, kNoRefinements.data())) return s;
    stack::unwind();
    if (g_tracing) [[unlikely]] tracing::fire_at(tracing::EV_RETURN, at, at.index, frame_name, stack::g_args.top - 1);
    *slot = *(stack::g_args.top - 1);
    stack::g_args.top = slot + 1;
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

// A native's or action's entry run on the arguments pushed under its
// frame, the frame then dropped.
inline Status finish_call(Cell* slot) {
    NativeEntry entry = entry_of(slot);
    if (!entry) error::fire(err::internal::not_done);
    if (Status s = invoke(entry, false, kNoRefinements.data())) return s;
    return finish_native(slot);
}

// The chosen branch of if, unless or either, whose arguments are pushed
// under its native frame: what their entries do, without the entry call.
Status run_control(uint32_t slot) {
    const Cell* branch;
    if (slot == natives::SLOT_EITHER) {
        branch = logic::strictly_truthy(stack::arg(0)) ? stack::arg(1) : stack::arg(2);
    } else {
        if (logic::truthy(stack::arg(0)) != (slot == natives::SLOT_IF)) {
            none::set_result();
            stack::keep();
            return STATUS_OK;
        }
        branch = stack::arg(1);
    }
    try {
        return eval_body(branch, true);
    } catch (const Throw& t) {
        if (travels_as_status(t.code)) return Status(t.code);
        throw;
    }
}

// What call_control does once the condition is pushed (when there is
// one): the condition checked, the literal blocks that follow taken as they
// stand and the chosen one run; otherwise the general fetch from there and
// the native's entry.
[[gnu::always_inline]] inline Status control_rest(Cell* slot, const CallPlan& plan, Cursor& at, const Cell* name,
                                                  bool condition) {
    uint32_t i = 0;
    if (condition) {
        const Cell* got = stack::g_args.top - 1;
        if ((!plan.open_first || cell::type(got) >= typeset::kBits) &&
            !typeset::has(digest_cells(plan.digest), cell::type(got))) {
            expect_arg(slot, name, 0, got);
        }
        for (i = 1; i < plan.facts.leading && at.index < at.count; i++) {
            const Cell* c = at.cells + at.index;
            if (cell::type(c) != TYPE_BLOCK || (at.index + 1 < at.count && cell::type(c + 1) == TYPE_WORD)) break;
            __builtin_memcpy(stack::push_slot(), c, sizeof(Cell));  // a block cell, never the slot itself
            at.index++;
        }
    }
    if (i == plan.facts.leading) {
        if (Status s = run_control(slot->data1)) return s;
        return finish_native(slot);
    }
    if (Status s = fetch_leading(slot, plan.digest, plan.facts, i, at, name, false)) return s;
    return finish_call(slot);
}

}  // namespace

Status call_control(const Cell* callee_in, Cursor& at, const Cell* name) {
    if (g_tracing || !g_fast_paths) return call(callee_in, at, name, name, nullptr, nullptr);
    // What call_native does, with the block arguments taken as the cells
    // they are when a literal block stands where each is expected and no
    // word follows it (a following word could be an operator, which the
    // general fetch must see).
    native_stack::check();
    Cell* slot = stack::push(callee_in);
    stack::mark_word(name, native_frame_kind());
    CallPlan plan = plan_of(slot);
    if (!plan.control) {
        if (Status s = fetch_args(slot, false, at, name, nullptr, nullptr, nullptr)) return s;
        return finish_call(slot);
    }
    // The walker's step hands the cursor synced, and nothing above ran
    // code or allocated.
    bool condition = at.index < at.count;
    if (condition) {
        if (Status s = next_expression(at, 0)) return s;
    }
    return control_rest(slot, plan, at, name, condition);
}

Status control_after_condition(Cell* slot, const CallPlan& plan, Cursor& at, const Cell* name) {
    return control_rest(slot, plan, at, name, true);
}

namespace {

// A block operand at hand: a block literal, or a word whose value is a
// block!. Null for anything else.
inline const Cell* block_at_hand(const Cell* c) {
    if (cell::type(c) == TYPE_WORD) c = bound_value(c);
    return c && cell::type(c) == TYPE_BLOCK ? c : nullptr;
}

// An integer operand at hand: an integer literal, or a word whose value is
// an integer!. Null for anything else.
inline const Cell* integer_at_hand(const Cell* c) {
    if (cell::type(c) == TYPE_WORD) c = bound_value(c);
    return c && cell::type(c) == TYPE_INTEGER ? c : nullptr;
}

// The block site of a call whose plan says the built-in shape: the answer
// pushed and the cursor past the operands, or false having done nothing.
// Taken for a block not past its tail (past it the actions bring the
// index back to the tail first: left to them) and, for pick, an index
// from 1 to the values left (the action counts back from the position
// where fast_pick answers none), with no operator after the last operand
// (it would take that operand as its left one), and where the call's
// native frame, callee and operands would fit on the stacks. Nothing here
// runs code or allocates, so the cursor stays synced.
inline bool series_site(uint32_t action, Cursor& at, const Cell* name) {
    uint32_t operands = action == ACT_PICK ? 2 : 1;
    if (at.index + operands > at.count || !stack::call_fits(1, operands + 1)) return false;
    const Cell* c = at.cells + at.index;
    const Cell* series = block_at_hand(c);
    if (!series) return false;
    int32_t n = fast::values_left(series);
    if (n < 0) return false;
    const Cell* index = nullptr;
    if (operands == 2) {
        index = integer_at_hand(c + 1);
        if (!index || int32_t(index->data2) < 1 || int32_t(index->data2) > n) return false;
    }
    if (at.index + operands < at.count) {
        const Cell* after = c + operands;
        if (cell::type(after) == TYPE_WORD) {
            const Cell* v = bound_value(after);
            if (!v || cell::type(v) == TYPE_OP) return false;
        }
    }
    if (index) fast::fast_pick(series, int32_t(index->data2), name);
    else fast::fast_series_op(series, fast::series_op_of(action), name);
    at.index += operands;
    return true;
}

}  // namespace

// The plan's series flag, read in place: the site copies no plan.
inline bool series_planned(const Cell* callee) {
    return find_plan(callee).series;
}

Status call_word(const Cell* callee_in, Cursor& at, const Cell* name) {
    native_stack::check();
    if (g_tracing) [[unlikely]] tracing::fire_at(tracing::EV_OPEN, at, at.index, nullptr, name);
    return call_native(callee_in, at, name, name);
}

Status call_series(const Cell* callee_in, Cursor& at, const Cell* name) {
    if (!g_tracing && g_fast_paths && fast::g_block_sites && series_planned(callee_in) &&
        series_site(callee_in->data1, at, name)) {
        return STATUS_OK;
    }
    return call_word(callee_in, at, name);
}

Node callee_digest(const Cell* callee) {
    const Cell* cache = function::payload(callee, function::PAYLOAD_SPEC_CACHE);
    if (cell::type(cache) == TYPE_BLOCK) return cache->data2;
    // Every maker of a callable value makes its digest; a cell put
    // together by other means is refused rather than read from its spec.
    Cell c = *callee;
    error::fire(err::script::invalid_arg, &c);
}

void check_argument(const Cell* callee, uint32_t position, const Cell* shown, const Cell* value) {
    check_arg(callee, callee_digest(callee), position, shown, value);
}

Cell parameter_word(const Cell* callee, uint32_t n) {
    // Named from the callee's context, made with its digest: the spec block
    // may have been edited since.
    uint32_t type = cell::type(callee) == TYPE_OP ? op::source_type(callee) : cell::type(callee);
    Node words = type == TYPE_NATIVE || type == TYPE_ACTION
                     ? context::words_of(function::payload(callee, 0))
                     : context::words_block(callee->data1);
    Node digest = callee_digest(callee);
    if (n >= positions(digest) || n >= memory::buffer_of(words)->used() / 16) return *words::cells.anon;
    Cell w = reinterpret_cast<const Cell*>(memory::buffer_of(words)->head_ptr())[n];
    w.header = cell::type(digest_cells(digest) + n) == TYPE_REFINEMENT ? TYPE_REFINEMENT : TYPE_WORD;
    return w;
}

namespace {

// An interpreted body run untraced: a return or exit lands here with its
// value in the call's slot.
[[gnu::always_inline]] inline Status run_untraced(const Cell* body) {
    Status s = eval_block(body, true);
    return s == STATUS_RETURN || s == STATUS_EXIT ? STATUS_OK : s;
}

// The body of a function whose frame is on top, with its arguments pushed.
Status run_body(const Cell* function, const Cell* word) {
    gc::safepoint();
    Node ctx = function->data1;
    Cell body = *function::payload(function, function::PAYLOAD_BODY);
    if (cell::type(&body) != TYPE_BLOCK) {
        unset::set_result();
        stack::keep();
        return STATUS_OK;
    }
    if (function::compiled_q(function)) {
        // The context's values go back to where they were however the body
        // ends: a caller that pushed no function frame (a change handler
        // called by the object code) must find its own arguments again
        // after a nested call of the same function.
        struct Restore {
            Node ctx;
            uint32_t saved;
            ~Restore() { context::set_stack_position(ctx, saved); }
        } restore{ctx, context::stack_position(ctx)};
        Cell* values = stack::arguments();
        // A library function runs in the shape its compiled form has: a
        // body frame carrying the body flag above the function frame.
        stack::mark_func_body(words::cells.body_label, ctx);
        // Its native body, when it has one, in the same frames; the
        // library source when the native declines, and always with the
        // fast paths off or under tracing.
        if (g_fast_paths && !g_tracing) {
            if (native_bodies::Entry entry = native_bodies::entry_of(function)) {
                bool declined = false;
                Status s = native_bodies::run(entry, function, values, declined);
                if (!declined) {
                    if (s != STATUS_OK && s != STATUS_RETURN && s != STATUS_EXIT) return s;
                    stack::unwind_last();
                    return STATUS_OK;
                }
            }
        }
        Status s = eval_compiled(&body, true);
        if (s != STATUS_OK && s != STATUS_RETURN && s != STATUS_EXIT) return s;
        stack::unwind_last();
        return STATUS_OK;
    }

    Running running(ctx);
    if (!g_tracing) {
        // The body's list, entered here without the block's frames.
        Status s;
        if (vm::g_enabled && !g_compiled && g_fast_paths && vm::run_body(&body, s)) {
            return s == STATUS_RETURN || s == STATUS_EXIT ? STATUS_OK : s;
        }
        return run_untraced(&body);
    }
    Cell fn = *function;
    tracing::fire_event(tracing::EV_PROLOG, &body, -1, word, &fn);
    Status s = eval_block(&body, true);
    if (s == STATUS_RETURN || s == STATUS_EXIT) s = STATUS_OK;
    if (g_tracing && s == STATUS_OK) tracing::fire_event(tracing::EV_EPILOG, &body, -1, word, &fn);
    return s;
}

}  // namespace

namespace {

Status run_attributed(const Cell* function, const Cell* word) {
    if (!(function->header & (function::kTraceFlag | function::kNoTraceFlag))) return run_body(function, word);
    tracing::Attribute attribute(function->header);
    return run_body(function, word);
}

// A callback run by a native while tracing: traced, with `call` and
// `return` around it, when its kind's bit is among the traced callbacks;
// else with events off.
[[gnu::noinline]] Status run_callback(const Cell* function, const Cell* word, int kind) {
    if (!(tracing::callback_bits() & uint32_t(kind))) {
        tracing::Suspend untraced;
        return run_attributed(function, word);
    }
    // The caller keeps the function; a copy of the cell is safe to use
    // after the events' collections.
    Cell fn = *function;
    tracing::fire_event(tracing::EV_CALL, nullptr, -1, word, &fn);
    Status s = run_attributed(&fn, word);
    if (s == STATUS_OK && g_tracing) tracing::fire_event(tracing::EV_RETURN, nullptr, -1, word, stack::result_slot());
    return s;
}

}  // namespace

Status run_function(const Cell* function, Node owner, const Cell* word, int kind) {
    (void)owner;
    if (kind != 0 && g_tracing) [[unlikely]] return run_callback(function, word, kind);
    return run_attributed(function, word);
}

Status call(const Cell* callee_in, Cursor& at, const Cell* name, const Cell* shown, const CallPath* path,
            Cell* infix_base) {
    native_stack::check();
    if (g_tracing) [[unlikely]] {
        tracing::fire_at(tracing::EV_OPEN, at, at.index, nullptr, name ? name : words::cells.anon);
    }
    uint32_t callee_type = cell::type(callee_in);
    if (!path && !infix_base && (callee_type == TYPE_NATIVE || callee_type == TYPE_ACTION)) {
        return call_native(callee_in, at, name, shown);
    }
    Cell* slot;
    if (infix_base) {
        slot = const_cast<Cell*>(callee_in);  // rooted by the caller
        stack::g_args.top = infix_base;
    } else {
        slot = stack::push(callee_in);  // held on the stack for the whole call
    }
    const Cell* frame_name = name && cell::type(name) == TYPE_WORD ? name : words::cells.anon;
    uint32_t type = cell::type(slot);
    int32_t refs[kMaxRefinements];

    bool function = type == TYPE_FUNCTION;
    if (function) {
        Node ctx = slot->data1;
        uint32_t saved = ctx ? context::stack_position(ctx) : 0;
        uint32_t kind = function::compiled_q(slot) ? stack::FRAME_FUNCTION : stack::FRAME_INTERP_FUNCTION;
        stack::mark_function(frame_name, ctx, saved, kind);
    } else {
        // Natives, actions and routines run under a native frame.
        stack::mark_word(frame_name, native_frame_kind());
        clear_refinements(refs);
    }
    if (infix_base) stack::g_args.top = infix_base + 1;
    if (Status s = fetch_args(slot, function, at, shown, path, infix_base, refs)) return s;
    if (function) {
        if (g_tracing) [[unlikely]] tracing::fire_at(tracing::EV_CALL, at, at.index, frame_name, slot);
        if (Status s = run_function(slot, 0, frame_name, 0)) return s;
        unwind_function();
    } else {
        NativeEntry entry = entry_of(slot);
        if (!entry) error::fire(err::internal::not_done);
        if (g_tracing) [[unlikely]] tracing::fire_at(tracing::EV_CALL, at, at.index, frame_name, slot);
        if (Status s = invoke(entry, false, refs)) return s;
        stack::unwind();
    }
    if (g_tracing) [[unlikely]] tracing::fire_at(tracing::EV_RETURN, at, at.index, frame_name, stack::g_args.top - 1);
    if (!infix_base) {
        *slot = *(stack::g_args.top - 1);
        stack::g_args.top = slot + 1;
    }
    return STATUS_OK;
}

CallPlan plan_for(const Cell* callee) { return find_plan(callee); }

Status run_function_frame(Cell* slot, const Cell* name, Cursor& at) {
    if (g_tracing) [[unlikely]] tracing::fire_at(tracing::EV_CALL, at, at.index, name, slot);
    if (Status s = run_function(slot, 0, name, 0)) return s;
    unwind_function();
    if (g_tracing) [[unlikely]] tracing::fire_at(tracing::EV_RETURN, at, at.index, name, stack::g_args.top - 1);
    *slot = *(stack::g_args.top - 1);
    stack::g_args.top = slot + 1;
    return STATUS_OK;
}

NativeEntry native_entry(const Cell* callee) { return entry_of(callee); }

Effect native_effect(const Cell* callee) {
    switch (cell::type(callee)) {
        case TYPE_NATIVE: return natives::effect(callee->data1);
        case TYPE_ACTION: return dispatcher::effect(callee->data1);
        case TYPE_ROUTINE: return routines::effect(uint32_t(routine::code_index(callee)));
        default: return Effect::runs_code;
    }
}

Status invoke_unrefined(NativeEntry entry) { return invoke(entry, false, kNoRefinements.data()); }

uint64_t g_lean_calls = 0;
uint64_t g_plans_made = 0;
RunningValues g_running{0, 0, nullptr};

namespace {

// A lean call's rest once its cells are pushed: run_body's interpreted
// branch, untraced, then the frame dropped and the value in the slot.
[[gnu::always_inline]] inline Status lean_body(Cell* slot) {
    gc::safepoint();
    Cell body = *function::payload(slot, function::PAYLOAD_BODY);
    if (cell::type(&body) != TYPE_BLOCK) {
        unset::set_result();
        stack::keep();
    } else {
        Running running(slot->data1);
        if (Status s = run_untraced(&body)) return s;
    }
    // The context has the position the frame recorded again: Running put
    // back what it found, which is what the frame's mark read (a nested
    // call in an argument gave back what it changed), so the frame is
    // dropped without unwind_function's second write.
    stack::unwind();
    *slot = *(stack::g_args.top - 1);
    stack::g_args.top = slot + 1;
    return STATUS_OK;
}

// The lean call of a function named by a word (path null) or by a path
// whose head is that word (shown is then the path, as errors name it).
[[gnu::always_inline]] inline Status lean_call(const Cell* callee_in, Cursor& at, const Cell* name,
                                               const Cell* shown, const CallPath* path) {
    // The guard: the plan's lean mark (read in place: what the call needs
    // is copied out before anything runs that may refill the entry), then
    // what the general path would do otherwise: trace events, compiled
    // mode and its bodies, the trace attributes, a function with no
    // context of its own.
    const CallPlan* entry = &find_plan(callee_in);
    if (!entry->lean || g_tracing || g_compiled || !g_fast_paths ||
        (callee_in->header & (function::kTraceFlag | function::kNoTraceFlag)) || !callee_in->data1 ||
        function::compiled_q(callee_in)) {
        return call(callee_in, at, name, shown, path, nullptr);
    }
    Node digest = entry->digest;
    DigestFacts facts = entry->facts;
    uint64_t unfilled = entry->unfilled;
    g_lean_calls++;
    // What `call` does for such a function, in its order: the frame is
    // marked before the arguments are fetched (an error in one names the
    // callee), each leading argument is the next expression, checked as
    // fetch_args checks it (only unset! refused when all are plain, else
    // its typeset, read again after the evaluation, which may move it),
    // then the refinements' cells (off, their arguments none), the /local
    // slot and its locals, then the refinements the path names.
    native_stack::check();
    Cell* slot = stack::push(callee_in);  // held on the stack for the whole call
    Node ctx = slot->data1;
    stack::mark_function(name, ctx, context::stack_position(ctx), stack::FRAME_INTERP_FUNCTION);
    uint32_t i = 0;
    if (facts.plain) {
        for (; i < facts.leading && at.index < at.count; i++) {
            if (Status s = next_expression(at, 0)) return s;
            const Cell* got = stack::g_args.top - 1;
            if (!takes_any_value(cell::type(got))) expect_arg(slot, shown, i, got);
        }
    } else {
        for (; i < facts.leading && at.index < at.count; i++) {
            if (Status s = next_expression(at, 0)) return s;
            const Cell* got = stack::g_args.top - 1;
            if (!typeset::has(digest_cells(digest) + i, cell::type(got))) expect_arg(slot, shown, i, got);
        }
    }
    if (i < facts.leading) {
        // A missing argument: the general fetch raises its error.
        if (Status s = fetch_leading(slot, digest, facts, i, at, shown, false)) return s;
    }
    fill_lean(digest, facts, unfilled);
    if (path) {
        if (Status s = path_refinements(slot, digest, at, shown, path, true, nullptr)) return s;
    }
    return lean_body(slot);
}

// Whether the walker's call of a function with this plan is the lean call
// whenever the walker may run lists at all (untraced, interpreted, with
// the fast paths on): what lean_call's guard asks of the callee itself.
inline bool runs_lean(const Cell* callee, const CallPlan& plan) {
    return plan.lean && !(callee->header & (function::kTraceFlag | function::kNoTraceFlag)) && callee->data1 &&
           !function::compiled_q(callee);
}

}  // namespace

Status call_from(Cell* slot, const Cell* name, const Cell* shown, uint32_t i, Cursor& at) {
    CallPlan plan = plan_of(slot);
    Node digest = plan.digest;
    const DigestFacts& facts = plan.facts;
    const Cell* frame_name = name && cell::type(name) == TYPE_WORD ? name : words::cells.anon;
    at.sync();
    if (i < facts.leading) {
        if (Status s = fetch_leading(slot, digest, facts, i, at, shown, false)) return s;
    }
    uint32_t type = cell::type(slot);
    if (type != TYPE_FUNCTION) {
        // call_native's rest (a routine's is the same: its refinements are
        // all unused when named by a word).
        NativeEntry entry = entry_of(slot);
        if (!entry) error::fire(err::internal::not_done);
        if (g_tracing) [[unlikely]] tracing::fire_at(tracing::EV_CALL, at, at.index, frame_name, slot);
        if (Status s = invoke(entry, false, kNoRefinements.data())) return s;
        stack::unwind();
        if (g_tracing) [[unlikely]] {
            tracing::fire_at(tracing::EV_RETURN, at, at.index, frame_name, stack::g_args.top - 1);
        }
        *slot = *(stack::g_args.top - 1);
        stack::g_args.top = slot + 1;
        return STATUS_OK;
    }
    bool lean = plan.lean && !g_tracing && !g_compiled && g_fast_paths &&
                !(slot->header & (function::kTraceFlag | function::kNoTraceFlag)) && slot->data1 &&
                !function::compiled_q(slot);
    if (!lean) {
        fill_unused(digest, facts, true);
        return run_function_frame(slot, frame_name, at);
    }
    fill_lean(digest, facts, plan.unfilled);
    return lean_body(slot);
}

Status call_function_word(const Cell* callee_in, Cursor& at, const Cell* name) {
    return lean_call(callee_in, at, name, name, nullptr);
}

Status call_function_path(const Cell* callee_in, Cursor& at, const Cell* head, const CallPath* path) {
    at.sync();  // the path's callers need not hand it synced
    return lean_call(callee_in, at, head, path->path, path);
}

Status path_call_from(Cell* slot, const Cell* name, const CallPath* path, const PathCallState& state, Cursor& at) {
    CallPlan plan = plan_of(slot);
    Node digest = plan.digest;
    const DigestFacts& facts = plan.facts;
    const Cell* shown = path->path;
    bool function = cell::type(slot) == TYPE_FUNCTION;
    at.sync();
    if (state.leading < facts.leading) {
        if (Status s = fetch_leading(slot, digest, facts, state.leading, at, shown, false)) return s;
    }
    if (!state.filled) fill_unused(digest, facts, function);
    if (state.position >= 0) {
        // The rest of the arguments of the refinement being taken.
        Cell* base = stack::g_args.arguments;
        uint32_t count = refinement_args(digest_cells(digest) + state.position);
        for (uint32_t k = state.next; k <= count; k++) {
            uint32_t arg = uint32_t(state.position) + k;
            if (Status s = fetch_arg(slot, digest, arg, at, shown, false)) return s;
            Cell* got = stack::g_args.top - 1;
            check_arg(slot, digest, arg, shown, got);
            if (function) {
                base[arg] = *got;
                stack::g_args.top = got;
            }
        }
    }
    if (Status s = path_refinements(slot, digest, at, shown, path, function, state.refs, state.used)) return s;
    // A function the walker's path call runs lean (runs_lean), or by the
    // general call.
    if (function) {
        if (runs_lean(slot, plan)) return lean_body(slot);
        return run_function_frame(slot, name, at);
    }
    // call's end for a native, action or routine.
    NativeEntry entry = entry_of(slot);
    if (!entry) error::fire(err::internal::not_done);
    if (g_tracing) [[unlikely]] tracing::fire_at(tracing::EV_CALL, at, at.index, name, slot);
    if (Status s = invoke(entry, false, state.refs)) return s;
    stack::unwind();
    if (g_tracing) [[unlikely]] tracing::fire_at(tracing::EV_RETURN, at, at.index, name, stack::g_args.top - 1);
    *slot = *(stack::g_args.top - 1);
    stack::g_args.top = slot + 1;
    return STATUS_OK;
}

Status invoke_refined(NativeEntry entry, const int32_t* refs) { return invoke(entry, false, refs); }

// ---- apply ----------------------------------------------------------------------

namespace {

// The value of the next expression of the apply block; with /safer only
// the next cell is evaluated. Pushed.
Status apply_value(Cursor& at, bool safer) {
    if (!safer) return eval_expression(at, 0);
    Cell* one = block::push_new(1);
    block::append_copy(one, at.cell());
    at.index++;
    Cursor single = cursor_of(one);
    if (Status s = eval_expression(single, 0)) return s;
    *one = *(stack::g_args.top - 1);
    stack::g_args.top = one + 1;
    return STATUS_OK;
}

// Argument `position` from the apply block by its parameter's kind, none!
// once the block is exhausted; with /safer it comes from the next cell
// alone. Pushed.
Status apply_arg(const Cell* callee, Node digest, uint32_t position, Cursor& at, const Cell* shown, bool safer) {
    if (at.at_end()) {
        none::push();
        return STATUS_OK;
    }
    if (!safer) return fetch_one(callee, digest, position, at, shown, false);
    Cell* one = block::push_new(1);
    block::append_copy(one, at.cell());
    at.index++;
    Cursor single = cursor_of(one);
    if (Status s = fetch_one(callee, digest, position, single, shown, false)) return s;
    *one = *(stack::g_args.top - 1);
    stack::g_args.top = one + 1;
    return STATUS_OK;
}

// An argument of an inactive refinement: evaluated and dropped, or with
// /safer its cell skipped.
Status skip_arg(const Cell* callee, Node digest, uint32_t position, Cursor& at, const Cell* shown, bool safer) {
    if (at.at_end()) return STATUS_OK;
    if (safer) {
        at.index++;
        return STATUS_OK;
    }
    Cell* mark = stack::g_args.top;
    if (Status s = fetch_one(callee, digest, position, at, shown, false)) return s;
    stack::g_args.top = mark;
    return STATUS_OK;
}

// apply/all: every parameter in spec order, a refinement as a logic!
// value; an exhausted block leaves the rest none! and false.
Status apply_all(const Cell* callee, Node digest, Cursor& at, const Cell* shown, bool safer, bool function,
                 int32_t* refs) {
    Cell* base = stack::g_args.arguments;
    bool active = true;
    for (uint32_t i = 0; i < positions(digest); i++) {
        const Cell* d = digest_cells(digest) + i;
        if (cell::type(d) == TYPE_REFINEMENT) {
            uint32_t ordinal = d->data3;
            bool on = false;
            if (at.at_end()) {
                if (function) logic::push(false);
            } else {
                Cell* mark = stack::g_args.top;
                if (Status s = apply_value(at, safer)) return s;
                Cell* v = stack::g_args.top - 1;
                if (cell::type(v) != TYPE_LOGIC) expect_arg(callee, shown, i, v);
                on = logic::get(v);
                if (!function) stack::g_args.top = mark;
            }
            if (!function) set_refinement(refs, ordinal, on ? int32_t(stack::g_args.top - base) : -1);
            active = on;
            continue;
        }
        if (!active) {
            if (Status s = skip_arg(callee, digest, i, at, shown, safer)) return s;
            if (function) none::push();
            continue;
        }
        if (Status s = apply_arg(callee, digest, i, at, shown, safer)) return s;
        check_arg(callee, digest, i, shown, stack::g_args.top - 1);
    }
    return STATUS_OK;
}

// apply without /all, after the mandatory arguments: refinement! (or
// get-word!) values naming refinements, each followed by the expression
// deciding whether it is used, then its arguments.
Status apply_refinements(const Cell* callee, Node digest, Cursor& at, const Cell* shown, const Cell* args,
                         bool safer, bool function, int32_t* refs) {
    Cell* base = stack::g_args.arguments;
    bool has_refinements = digest_cells(digest)[positions(digest) + 1].data2 > 0;
    uint32_t used = 0;
    while (!at.at_end()) {
        Cell element = *at.cell();
        uint32_t t = cell::type(&element);
        if (t != TYPE_REFINEMENT && t != TYPE_GET_WORD) {
            if (has_refinements) error::fire(err::script::bad_refine, &element);
            return STATUS_OK;  // a callee without refinements ignores the rest
        }
        at.index++;
        int32_t position = refinement_position(digest, element.data2);
        if (position < 0) {
            Cell name = *shown;
            error::fire(err::script::no_refine, &name, &element);
        }
        const Cell* d = digest_cells(digest) + position;
        uint32_t ordinal = d->data3, count = refinement_args(d);
        uint32_t bit = ordinal < kMaxRefinements ? 1u << ordinal : 0;
        if (used & bit) {
            Cell whole = *args;
            error::fire(err::script::dup_refine, &whole);
        }
        used |= bit;
        bool on = false;
        if (!at.at_end()) {
            Cell* mark = stack::g_args.top;
            if (Status s = apply_value(at, safer)) return s;
            on = logic::truthy(stack::g_args.top - 1);
            stack::g_args.top = mark;
        }
        if (function) logic::make_at(base + position, on);
        else if (on) set_refinement(refs, ordinal, int32_t(stack::g_args.top - base));
        for (uint32_t k = 1; k <= count; k++) {
            uint32_t arg = uint32_t(position) + k;
            if (!on) {
                if (Status s = skip_arg(callee, digest, arg, at, shown, safer)) return s;
                continue;
            }
            if (Status s = apply_arg(callee, digest, arg, at, shown, safer)) return s;
            Cell* got = stack::g_args.top - 1;
            check_arg(callee, digest, arg, shown, got);
            if (function) {
                base[arg] = *got;
                stack::g_args.top = got;
            }
        }
    }
    return STATUS_OK;
}

// The arguments of an apply call, by mode.
Status apply_args(const Cell* callee, const Cell* args, uint32_t mode, const CallPath* path, const Cell* shown,
                  int32_t* refs) {
    bool function = cell::type(callee) == TYPE_FUNCTION;
    bool safer = (mode & APPLY_SAFER) != 0;
    Node digest = callee_digest(callee);
    Cursor at = cursor_of(args);
    if (mode & APPLY_ALL) {
        if (Status s = apply_all(callee, digest, at, shown, safer, function, refs)) return s;
        if (function) function::push_refinement_off(locals_count(digest));
        return STATUS_OK;
    }
    bool active = true;
    for (uint32_t i = 0; i < positions(digest); i++) {
        const Cell* d = digest_cells(digest) + i;
        if (push_unfilled(d, function, refs, active)) continue;
        if (Status s = apply_arg(callee, digest, i, at, shown, safer)) return s;
        check_arg(callee, digest, i, shown, stack::g_args.top - 1);
    }
    if (function) function::push_refinement_off(locals_count(digest));
    if (path) return path_refinements(callee, digest, at, shown, path, function, refs);
    return apply_refinements(callee, digest, at, shown, args, safer, function, refs);
}

}  // namespace

Status apply_call(const Cell* callee_in, const Cell* args_in, uint32_t mode, const CallPath* path, const Cell* name) {
    native_stack::check();
    Cell* slot = stack::push(callee_in);
    Cell* args = stack::push(args_in);
    block::head_cell(args);
    const Cell* frame_name = name && cell::type(name) == TYPE_WORD ? name : words::cells.applied;
    uint32_t type = cell::type(slot);
    int32_t refs[kMaxRefinements];
    if (g_tracing) tracing::fire_event(tracing::EV_OPEN, nullptr, -1, nullptr, frame_name);
    if (type == TYPE_NATIVE || type == TYPE_ACTION || type == TYPE_ROUTINE) {
        stack::mark_word(frame_name, native_frame_kind());
        clear_refinements(refs);
        if (Status s = apply_args(slot, args, mode, path, frame_name, refs)) return s;
        NativeEntry entry = entry_of(slot);
        if (!entry) error::fire(err::internal::not_done);
        if (g_tracing) tracing::fire_event(tracing::EV_CALL, nullptr, -1, frame_name, slot);
        if (Status s = invoke(entry, false, refs)) return s;
        stack::unwind();
    } else if (type == TYPE_FUNCTION) {
        Node ctx = slot->data1;
        if (function::compiled_q(slot)) stack::mark_func(frame_name, ctx);
        else stack::mark_interp_func(frame_name, ctx);
        if (Status s = apply_args(slot, args, mode, path, frame_name, refs)) return s;
        if (g_tracing) tracing::fire_event(tracing::EV_CALL, nullptr, -1, frame_name, slot);
        if (Status s = run_function(slot, 0, frame_name, 0)) return s;
        unwind_function();
    } else {
        error::fire(err::internal::not_done);
    }
    if (g_tracing) tracing::fire_event(tracing::EV_RETURN, nullptr, -1, frame_name, stack::g_args.top - 1);
    *slot = *(stack::g_args.top - 1);
    stack::g_args.top = slot + 1;
    return STATUS_OK;
}

namespace {

// The callee a lean runtime call found lean last, at the node epoch
// beside it, and its plan's facts the call uses: a native calling one
// function over and over (a sort's comparator) reads them once. The plan
// of a callee is read again only at a new node epoch, and what else
// makes a function lean is in its cell or never changes (its payload's
// library flag, its body cell).
struct LeanSeen {
    Cell callee{};
    uint64_t epoch = ~uint64_t(0);
    Node digest = 0;
    uint32_t leading = 0;
    uint64_t unfilled = 0;
    bool plain = false;  // every leading parameter takes any value
};
LeanSeen g_lean_seen;

// Whether the callee is a function the lean call takes (its plan's facts
// then kept in g_lean_seen).
bool lean_callee(const Cell* callee) {
    if (cell::type(callee) != TYPE_FUNCTION || !callee->data3 || function::compiled_q(callee) ||
        (callee->header & (function::kTraceFlag | function::kNoTraceFlag))) {
        return false;
    }
    const Cell* body = function::payload(callee, function::PAYLOAD_BODY);
    if (cell::type(body) != TYPE_BLOCK) return false;
    const CallPlan& plan = find_plan(callee);
    uint32_t unfilled = uint32_t(plan.unfilled & kUnfilledCount);
    if (!plan.lean || !plan.facts.ordinary || plan.facts.leading > 8 || unfilled == kUnpacked) return false;
    g_lean_seen = LeanSeen{*callee,          memory::detail::g_node_epoch, plan.digest, plan.facts.leading,
                           plan.unfilled, plan.facts.plain};
    return true;
}

}  // namespace

bool call_lean_with_values(const Cell* callee, const Cell* args, uint32_t count, Status& status) {
    const LeanSeen& seen = g_lean_seen;
    if (!(cell::same_bits(callee, &seen.callee) && seen.epoch == memory::detail::g_node_epoch) &&
        !lean_callee(callee)) {
        return false;
    }
    uint32_t leading = seen.leading;
    uint64_t pattern = seen.unfilled;
    uint32_t unfilled = uint32_t(pattern & kUnfilledCount);
    if (leading > count) return false;
    const Cell* d = seen.plain ? nullptr : digest_cells(seen.digest);
    Cell given[8];
    for (uint32_t i = 0; i < leading; i++) {
        uint32_t t = cell::type(args + i);
        if (!(seen.plain ? takes_any_value(t) : typeset::has(d + i, t))) return false;  // the general call raises
        given[i] = args[i];
    }
    // The list's run finds the room for the frame and cells it needs, or
    // the frame and cells fit for the walker's run, or the general call
    // overflows where it does.
    if (vm::run_lean_call(callee, given, leading, pattern, words::cells.anon, status)) return true;
    if (!stack::has_room(2, 2 + leading + unfilled)) return false;
    Node ctx = callee->data1;
    Cell* slot = stack::push(callee);
    stack::mark_func(words::cells.anon, ctx);
    for (uint32_t i = 0; i < leading; i++) *stack::push_slot() = given[i];
    for (uint32_t k = 0; k < unfilled; k++) {
        cell::make(stack::push_slot(), (pattern >> (6 + k)) & 1 ? TYPE_LOGIC : TYPE_NONE);
    }
    gc::safepoint();
    {
        Running running(ctx);
        Cell code = *function::payload(slot, function::PAYLOAD_BODY);
        if (!vm::run_body(&code, status)) status = run_untraced(&code);
        else if (status == STATUS_RETURN || status == STATUS_EXIT) status = STATUS_OK;
    }
    if (status) return true;
    stack::unwind();  // the context's position given back by Running, as the frame kept it
    *slot = *(stack::g_args.top - 1);
    stack::g_args.top = slot + 1;
    return true;
}

Status call_with_values(const Cell* callee_in, const Cell* args, uint32_t count) {
    return call_with_values(callee_in, args, count, words::cells.anon, nullptr);
}

Status call_with_values(const Cell* callee_in, const Cell* args, uint32_t count, const Cell* label, Cell* after,
                        int kind) {
    Cell c = *callee_in;
    if (cell::type(&c) == TYPE_OP) c.header = op::source_type(&c);
    uint32_t type = cell::type(&c);
    // Only a made value has a payload; a bare cell of a function type is refused.
    if (!callable_type(type) || !c.data3) error::fire(err::script::invalid_arg, &c);
    Cell given[8];
    uint32_t n = count < 8 ? count : 8;
    for (uint32_t i = 0; i < n; i++) given[i] = args[i];
    Cell* slot = stack::push(&c);
    bool function = type == TYPE_FUNCTION;
    if (function) stack::mark_func(label, slot->data1);
    else stack::mark_native(label->data2);
    Node digest = callee_digest(slot);
    uint32_t positions_ = positions(digest);
    int32_t refs[kMaxRefinements];
    if (!function) clear_refinements(refs);
    bool active = true;
    uint32_t taken = 0;
    for (uint32_t i = 0; i < positions_; i++) {
        const Cell* d = digest_cells(digest) + i;
        if (push_unfilled(d, function, refs, active)) continue;
        if (taken >= n) {
            Cell word = parameter_word(slot, i);
            error::fire(err::script::no_arg, label, &word);
        }
        check_arg(slot, digest, i, label, stack::push(&given[taken++]));
    }
    if (function) {
        function::push_refinement_off(locals_count(digest));
        if (Status s = run_function(slot, 0, label, kind)) return s;
        // The callee may have set its argument words: callers that read
        // them back (a lexer callback moving its input) get them here.
        for (uint32_t i = 0; after && i < taken; i++) after[i] = slot[1 + i];
        stack::unwind_func();
    } else {
        NativeEntry entry = entry_of(slot);
        if (!entry) error::fire(err::internal::not_done);
        if (Status s = invoke(entry, false, refs)) return s;
        stack::unwind();
    }
    *slot = *(stack::g_args.top - 1);
    stack::g_args.top = slot + 1;
    return STATUS_OK;
}

}  // namespace kov::interpreter

// The table of instruction lists and the one dispatch loop that runs them.
//
// The loop keeps the argument stack's top in `sp` and writes the walker's
// stack state (vm.h, set_tops) only before something else runs. Each label
// is one row of VM_KINDS; a guard that fails hands over to the walker
// (vm-exits.cpp) and the activation ends with the walker's run of the rest.
#include <cstdlib>
#include <cstring>

#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/logic.h"
#include "datatypes/typeset.h"
#include "evaluator/arithmetic-fast.h"
#include "evaluator/compiled-forms.h"
#include "evaluator/native-stack.h"
#include "evaluator/vm.h"
#include "runtime/budget.h"
#include "runtime/collector.h"

namespace kov::interpreter::vm {

bool g_enabled = false;
uint64_t g_lists_made = 0;
uint64_t g_runs = 0;
Activation* g_top = nullptr;

namespace {

bool g_dump = false;  // KOV_VM_DUMP: each list made is shown on stderr

// A slot of the table: a block position, how often it was entered, its list.
struct Slot {
    Node node;
    uint32_t index;
    uint32_t type;
    int32_t entries;
    List* list;
};
constexpr uint32_t kSlots = 4096;
Slot g_slots[kSlots];
// The entry that compiles, and how many more entries a block that compiles
// to nothing worth running waits before it is tried again.
constexpr int32_t kCompileAt = 2;
constexpr int32_t kRetryAfter = 4096;

inline Slot& slot_of(Node node, uint32_t index) {
    return g_slots[(node ^ (node >> 12) ^ (index * 0x9E3779B1u >> 20)) & (kSlots - 1)];
}

// A list out of the table is deleted once no activation holds it.
void empty(Slot& s) {
    if (s.list) {
        s.list->evicted = true;
        if (s.list->running == 0) delete s.list;
    }
    s = Slot{};
}

// The list of a block position, made at its second entry.
[[gnu::noinline]] List* find_slow(Node node, uint32_t index, uint32_t type) {
    Slot& s = slot_of(node, index);
    if (s.node != node || s.index != index || s.type != type) {
        empty(s);
        s = Slot{node, index, type, 1, nullptr};
        return nullptr;
    }
    if (s.list) {
        if (s.list->valid()) return s.list;
        empty(s);
        s = Slot{node, index, type, 1, nullptr};
        return nullptr;
    }
    if (++s.entries < kCompileAt) return nullptr;
    Cursor at{node, index, type};
    std::unique_ptr<List> made = compile(at);
    if (!made) {
        s.entries = kCompileAt - kRetryAfter;
        return nullptr;
    }
    g_lists_made++;
    if (g_dump) dump(*made);
    s.list = made.release();
    return s.list;
}

inline List* find(Node node, uint32_t index, uint32_t type) {
    Slot& s = slot_of(node, index);
    if (s.node == node && s.index == index && s.type == type) [[likely]] {
        List* l = s.list;
        if (l && l->valid()) [[likely]] return l;
        if (!l && s.entries < 0) {
            s.entries++;
            return nullptr;
        }
    }
    return find_slow(node, index, type);
}

// The list of a function's body, found as the walker's run of it would
// find it; a body compiled here reads the call's cells as its locals, so
// the call's context and values stand for the compile as they will for
// the run.
inline List* find_body(const Cell* body, Node ctx, Cell* args) {
    Slot& s = slot_of(body->data2, body->data1);
    if (s.node == body->data2 && s.index == body->data1 && s.type == TYPE_BLOCK && s.list && s.list->valid())
        [[likely]] {
        return s.list;
    }
    Cell* record = context::cell_of(ctx);
    uint32_t saved = record->data2;
    RunningValues outer = g_running;
    record->data2 = stack::index_of(args) + 1;
    g_running = RunningValues{ctx, uint32_t(stack::g_args.end - args), args};
    List* l = find(body->data2, body->data1, TYPE_BLOCK);
    context::cell_of(ctx)->data2 = saved;
    g_running = outer;
    return l;
}

inline bool same_value(const Cell* a, const Cell* b) {
    uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a, 8);
    std::memcpy(&a1, reinterpret_cast<const char*>(a) + 8, 8);
    std::memcpy(&b0, b, 8);
    std::memcpy(&b1, reinterpret_cast<const char*>(b) + 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// The global values' place, read again wherever the code the loop calls
// out to may have moved it (an activation's start, the end of each call
// out, a safepoint): in between nothing allocates. A global word's index
// is below the count when compiled, and a context never loses words.
inline void fresh_globals() {
    if (g_global.epoch != memory::detail::g_layout_epoch) [[unlikely]] refresh_global_values();
}
inline Cell* global_cell(uint32_t index) { return g_global.cells + index; }

// The value of the word k2 of an instruction, read by its `where`.
inline const Cell* word_now(const Activation& a, const Instr* ip) {
    switch (ip->where) {
        case W_GLOBAL: return global_cell(ip->x);
        case W_LOCAL: return a.locals + ip->x;
        default: return word_value(&ip->k2);
    }
}

// The same for an operator's word: the walker's infix loop reads it with
// bound_value, which does not read the running function's mirror.
inline const Cell* operator_now(const Activation& a, const Instr* ip) {
    if (ip->where == W_GLOBAL) return global_cell(ip->x);
    return bound_value(&ip->k2);
}

// An operator's operand at hand, as the walker's operator path reads it: a
// number literal, or a word whose value is a number.
inline const Cell* operand_now(const Activation& a, const Instr* ip) {
    const Cell& w = a.list->consts[ip->z];
    if (ip->flags & I_LITERAL2) return &w;
    const Cell* v;
    switch (ip->where2) {
        case W_GLOBAL: v = global_cell(w.data3); break;
        case W_LOCAL: v = a.locals + w.data3; break;
        default: v = word_value(&w); break;
    }
    return v && fast::number_type(cell::type(v)) ? v : nullptr;
}

// Whether a safepoint has anything to do (the fuzz build counts each one).
inline bool safepoint_due() {
#ifdef KOV_FUZZ
    return true;
#else
    return gc::detail::g_due.load(std::memory_order_relaxed);
#endif
}

// An activation in progress: the innermost one while it runs; its list
// held; the code stack and paren depth given back however it ends.
struct Entered {
    Activation& a;
    Activation* below;
    explicit Entered(Activation& a_) : a(a_), below(g_top) {
        g_top = &a;
        a.list->running++;
        g_runs++;
    }
    ~Entered() {
        g_top = below;
        g_code_top = a.code_floor + (a.root ? 1 : 0);
        stack::g_paren_depth = a.paren_floor;
        stack::g_gaps = below && !below->filled;
        detail::release(a.list);
    }
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;
};

// Whether the list fits the stacks' room from the activation's floor: its
// deepest level's frames and its most cells (made now); else the walker
// runs it and overflows where it does.
inline bool room_for(const List& l, uint32_t floor, uint32_t parens, Cell* base) {
    if (stack::g_frames.bottom + floor + parens + l.max_frames + 1 >= stack::g_frames.end) return false;
    Cell* last = base + l.max_cells + 2;
    return last < stack::g_args.end || stack::make_cells(last);
}

// A compiled function's body by its list, the caller's arguments its
// locals: what Running and the body's block run do, as a nested
// activation. The value is left in the call's first argument cell.
Status call_list(Activation& a, const Instr* ip, const Level& L, Cell* sp, List* body) {
    Cell* slot = a.base + L.slot;
    Cell* args = slot + 1;
    Node ctx = ip->k.data1;
    Cell* record = context::cell_of(ctx);
    struct Restore {
        Node ctx;
        uint32_t saved;
        RunningValues outer;
        ~Restore() {
            context::set_stack_position(ctx, saved);
            g_running = outer;
        }
    } restore{ctx, record->data2, g_running};
    record->data2 = stack::index_of(args) + 1;
    g_running = RunningValues{ctx, uint32_t(stack::g_args.end - args), args};
    Activation callee;
    callee.list = body;
    callee.outer = &a;
    callee.base = sp;
    callee.entry_arguments = args;
    callee.floor = a.floor + L.frames;
    callee.paren_floor = a.paren_floor + L.parens;
    callee.code_floor = a.code_floor + L.codes;
    callee.locals = args;
    callee.ctx = ctx;
    callee.root = nullptr;
    callee.call_slot = slot;
    a.pc = ip;
    a.filled = false;
    stack::g_gaps = true;
    return detail::run(callee);
}

}  // namespace

bool List::same_cells() const {
    auto same = [](Node node, uint32_t index, uint32_t count, const std::vector<Cell>& cells) {
        SeriesBuffer* b = memory::buffer_of(node);
        if (!(b->flags & SERIES_IN_USE) || b->used() / 16 != count) return false;
        const Cell* live = reinterpret_cast<const Cell*>(b->head_ptr()) + index;
        for (size_t i = 0; i < cells.size(); i++) {
            const Cell& a = live[i];
            const Cell& c = cells[i];
            if (((a.header ^ c.header) & ~kNewLineFlag) || a.data1 != c.data1 || a.data2 != c.data2 ||
                a.data3 != c.data3) {
                return false;
            }
        }
        return true;
    };
    if (!same(node, index, count, cells)) return false;
    for (const Watched& w : nested) {
        if (!same(w.node, w.index, w.count, w.cells)) return false;
    }
    return true;
}

bool List::compare() {
    if (!same_cells()) {
        stale = true;
        return false;
    }
    verified = memory::detail::g_code_epoch;
    return true;
}

void detail::release(List* list) {
    if (--list->running == 0 && list->evicted) delete list;
}

void init() {
    const char* on = std::getenv("KOV_VM");
    g_enabled = g_fast_paths && on && *on && !(on[0] == '0' && !on[1]);
    if (g_enabled) forms::g_enabled = false;
    const char* dump_lists = std::getenv("KOV_VM_DUMP");
    g_dump = dump_lists && *dump_lists;
    for (Slot& s : g_slots) empty(s);
    g_top = nullptr;
    stack::g_fill_gaps = fill_all;
    stack::g_gaps = false;
}

bool run_block(Cursor& at, Status& status) {
    List* l = find(at.node, at.index, at.type);
    if (!l) return false;
    if (l->ctx && (l->ctx != g_running.ctx || l->locals_limit > g_running.limit)) return false;
    uint32_t floor = uint32_t(stack::g_frames.top - stack::g_frames.bottom) - 1;
    Cell* base = stack::g_args.top;
    if (!room_for(*l, floor, stack::g_paren_depth, base)) return false;
    Activation a;
    a.list = l;
    a.outer = g_top;
    a.base = base;
    a.entry_arguments = stack::g_args.arguments;
    a.floor = floor;
    a.paren_floor = stack::g_paren_depth;
    a.code_floor = g_code_top - 1;
    a.locals = g_running.values;
    a.ctx = g_running.ctx;
    a.root = &at;
    status = detail::run(a);
    return true;
}

Status detail::run(Activation& a) {
    Entered entered(a);
    List& l = *a.list;
    const Instr* const code = l.code.data();
    const Level* const levels = l.levels.data();
    const Instr* ip = code;
    Cell* const base = a.base;
    Cell* sp = base;
    fresh_globals();

    static void* const kLabels[] = {
#define VM_KIND_LABEL(name) &&L_##name,
        VM_KINDS(VM_KIND_LABEL)
#undef VM_KIND_LABEL
    };
#define DISPATCH goto* kLabels[ip->kind]
#define NEXT     \
    do {         \
        ++ip;    \
        DISPATCH; \
    } while (0)
// After an instruction that ran other code: tracing switched on or the
// block edited hands the rest to the walker from the instruction's end.
#define AFTER_CODE                                                                                   \
    do {                                                                                             \
        fresh_globals();                                                                             \
        if ((ip->flags & I_RUNS_CODE) &&                                                             \
            (g_tracing || (l.verified != memory::detail::g_code_epoch && !l.compare()))) [[unlikely]] \
            return ended(a, hand_over(a, ip, sp, R_AFTER));                                                    \
    } while (0)

    DISPATCH;

L_STATEMENT:
    sp = base + ip->x;
    if (safepoint_due()) [[unlikely]] {
        a.pc = ip;
        a.filled = false;
        stack::g_gaps = true;
        set_tops(a, levels[ip->level], sp);
        gc::safepoint();
        fresh_globals();
    }
    sp += ip->y;  // a set-word's cell at the statement's start
    NEXT;

L_LITERAL:
    *sp++ = ip->k;
    NEXT;

L_SKIP:
    sp += ip->x;
    NEXT;

L_WORD_GLOBAL: {
    const Cell* v = global_cell(ip->x);
    if (!pushed_as_is(cell::type(v))) [[unlikely]] return ended(a, hand_over(a, ip, sp, Resume(ip->resume)));
    *sp++ = *v;
    NEXT;
}

L_WORD_LOCAL: {
    const Cell* v = a.locals + ip->x;
    if (!pushed_as_is(cell::type(v))) [[unlikely]] return ended(a, hand_over(a, ip, sp, Resume(ip->resume)));
    *sp++ = *v;
    NEXT;
}

L_WORD_OTHER: {
    const Cell* v = word_value(&ip->k2);
    if (!v || !pushed_as_is(cell::type(v))) [[unlikely]] return ended(a, hand_over(a, ip, sp, Resume(ip->resume)));
    *sp++ = *v;
    NEXT;
}

L_GET_WORD: {
    *sp++ = *global_cell(ip->x);
    NEXT;
}

L_SET_GLOBAL: {
    Cell* v = sp - 1;
    Cell* target = global_cell(ip->x);
    if (cell::type(v) == TYPE_UNSET) [[unlikely]] return ended(a, hand_over(a, ip, sp, R_LEVEL));
    *target = *v;
    *(sp - 2) = *v;
    sp--;
    NEXT;
}

L_SET_LOCAL: {
    Cell* v = sp - 1;
    if (cell::type(v) == TYPE_UNSET) [[unlikely]] return ended(a, hand_over(a, ip, sp, R_LEVEL));
    a.locals[ip->x] = *v;
    *(sp - 2) = *v;
    sp--;
    NEXT;
}

L_SET_OTHER:
    if (Status s = set_by_walker(a, ip, sp)) return ended(a, s);
    AFTER_CODE;
    NEXT;

L_OP_AT_HAND: {
    const Cell* op = operator_now(a, ip);
    Cell* left = sp - 1;
    if (!op || !same_value(op, &ip->k) || !fast::number_type(cell::type(left))) [[unlikely]] {
        return ended(a, hand_over(a, ip, sp, R_INFIX));
    }
    const Cell* right = operand_now(a, ip);
    if (!right) [[unlikely]] return ended(a, hand_over(a, ip, sp, R_INFIX));
    if (fast::integer_by_code(ip->a8, left, right)) [[likely]] NEXT;
    if (!operator_by_action(a, ip, left, right)) return ended(a, hand_over(a, ip, sp, R_INFIX));
    fresh_globals();
    NEXT;
}

L_OP_BEGIN: {
    const Cell* op = operator_now(a, ip);
    Cell* left = sp - 1;
    if (!op || !same_value(op, &ip->k) || !fast::number_type(cell::type(left)) ||
        (ip->k.header == fast::kActionOp && !fast::operator_entry(&ip->k, left))) [[unlikely]] {
        return ended(a, hand_over(a, ip, sp, R_INFIX));
    }
    NEXT;
}

L_OP_END: {
    Cell* left = sp - 2;
    if (fast::integer_by_code(ip->a8, left, sp - 1)) [[likely]] {
        sp--;
        NEXT;
    }
    operator_by_action(a, ip, left, nullptr);
    fresh_globals();
    sp = left + 1;
    NEXT;
}

L_WORD_AFTER: {
    const Cell* v = operator_now(a, ip);
    if (v && cell::type(v) == TYPE_OP) [[unlikely]] return ended(a, hand_over(a, ip, sp, R_INFIX));
    NEXT;
}

L_JUMP:
    ip = code + ip->x;
    DISPATCH;

L_BRANCH: {
    const Cell* c = sp - 1;
    bool taken;
    if (ip->a8 == natives::SLOT_EITHER) {
        if (cell::type(c) == TYPE_UNSET) [[unlikely]] condition_error(a, ip, sp);
        taken = logic::truthy(c);
    } else {
        taken = logic::truthy(c) == (ip->a8 == natives::SLOT_IF);
        if (!taken) {
            Cell* slot = base + ip->y;
            cell::make(slot, TYPE_NONE);
            sp = slot + 1;
        }
    }
    if (taken) NEXT;
    ip = code + ip->x;
    DISPATCH;
}

L_BRANCH_END: {
    Cell* slot = base + ip->y;
    *slot = *(sp - 1);
    sp = slot + 1;
    NEXT;
}

L_CALL_BEGIN: {
    const Cell* v = word_now(a, ip);
    if (!v || !same_value(v, &ip->k)) [[unlikely]] return ended(a, hand_over(a, ip, sp, R_STEP));
    const Level& L = levels[ip->y];
    if (L.epoch != memory::detail::g_layout_epoch) [[unlikely]] {
        // The plan's facts hold while no node was released; past that the
        // callee's digest is read again.
        CallPlan plan = plan_for(v);
        if (plan.digest != L.plan.digest) return ended(a, hand_over(a, ip, sp, R_STEP));
        const_cast<Level&>(L).epoch = memory::detail::g_layout_epoch;
    }
    if (L.fn_ctx) {
        a.dyn[L.dyn] = context::stack_position(L.fn_ctx);
        if (ip->flags & I_LEAN) g_lean_calls++;
    }
    sp++;  // the callee's cell, written when the frames are
    NEXT;
}

L_ARG_CHECK: {
    uint32_t t = cell::type(sp - 1);
    bool ok = (ip->flags & I_PLAIN) ? takes_any_value(t) : typeset::has(&ip->k, t);
    if (!ok) [[unlikely]] argument_error(a, ip, sp);
    NEXT;
}

L_CALL_NATIVE: {
    const Level& L = levels[ip->x];
    Cell* slot = base + L.slot;
    *slot = L.k;  // the callee's cell under its frame, as the walker holds it
    a.pc = ip;
    a.filled = false;
    stack::g_gaps = true;
    set_tops(a, levels[ip->level], slot + 1);
    stack::mark_word(&L.name, stack::FRAME_INTERP_NATIVE);
    stack::g_args.top = sp;
    if (Status s = invoke_unrefined(ip->entry)) return ended(a, s);
    stack::unwind();
    *slot = *(stack::g_args.top - 1);
    sp = slot + 1;
    AFTER_CODE;
    NEXT;
}

L_CALL_FUNCTION: {
    const Level& L = levels[ip->level];
    Cell* slot = base + L.slot;
    uint64_t unfilled = L.plan.unfilled;
    uint32_t count = uint32_t(unfilled & kUnfilledCount);
    if (count == kUnpacked) {
        if (Status s = call_by_walker(a, ip, L, sp)) return ended(a, s);
        AFTER_CODE;
        NEXT;
    }
    for (uint32_t k = 0; k < count; k++) cell::make(sp + k, (unfilled >> (6 + k)) & 1 ? TYPE_LOGIC : TYPE_NONE);
    sp += count;
    if (safepoint_due()) [[unlikely]] {
        a.pc = ip;
        a.filled = false;
        stack::g_gaps = true;
        set_tops(a, L, sp);
        gc::safepoint();
        fresh_globals();
    }
    const Cell* body = function::payload(&ip->k, function::PAYLOAD_BODY);
    if (cell::type(body) != TYPE_BLOCK) {
        cell::make(slot, TYPE_UNSET);
        sp = slot + 1;
        NEXT;
    }
    List* callee = find_body(body, ip->k.data1, slot + 1);
    if (!callee || (callee->ctx && callee->ctx != ip->k.data1) || !room_for(*callee, a.floor + L.frames,
                                                                          a.paren_floor + L.parens, sp) ||
        reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < native_stack::g_limit + 65536) {
        if (Status s = body_by_walker(a, ip, L, sp)) return ended(a, s);
        AFTER_CODE;
        NEXT;
    }
    if (Status s = call_list(a, ip, L, sp, callee)) return ended(a, s);
    *slot = *(slot + 1);
    sp = slot + 1;
    AFTER_CODE;
    NEXT;
}

L_CALL_GENERAL: {
    if (Status s = call_by_walker(a, ip, levels[ip->level], sp)) return ended(a, s);
    AFTER_CODE;
    NEXT;
}

L_RETURN:
L_EXIT: {
    if (a.call_slot) {
        if (ip->kind == K_RETURN) *(a.call_slot + 1) = *(sp - 1);
        else cell::make(a.call_slot + 1, TYPE_UNSET);
        return STATUS_OK;
    }
    // Run by the walker's block: the native, whose exit finds its target.
    const Level& L = levels[ip->x];
    Cell* slot = base + L.slot;
    *slot = L.k;
    a.pc = ip;
    a.filled = false;
    stack::g_gaps = true;
    set_tops(a, levels[ip->level], slot + 1);
    stack::mark_word(&L.name, stack::FRAME_INTERP_NATIVE);
    stack::g_args.top = sp;
    if (Status s = invoke_unrefined(ip->entry)) return s;
    stack::unwind();
    *slot = *(stack::g_args.top - 1);
    sp = slot + 1;
    NEXT;
}

L_WALK: {
    bool on = false;
    if (Status s = walk(a, ip, sp, on)) return s;
    if (!on) return STATUS_OK;
    if (g_tracing || (l.verified != memory::detail::g_code_epoch && !l.compare())) [[unlikely]] {
        return ended(a, hand_over(a, ip, sp, R_AFTER));
    }
    NEXT;
}

L_END:
    if (a.call_slot) {
        *(a.call_slot + 1) = *(sp - 1);
        return STATUS_OK;
    }
    // The block's value where run_statements leaves it, under its frame.
    stack::g_frames.top = stack::g_frames.bottom + a.floor + 1;
    stack::g_args.arguments = base;
    stack::g_args.top = sp;
    return STATUS_OK;

#undef DISPATCH
#undef NEXT
#undef AFTER_CODE
}

}  // namespace kov::interpreter::vm

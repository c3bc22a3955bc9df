// The table of instruction lists and the one dispatch loop that runs them.
//
// The loop keeps the argument stack's top in `sp` and writes the walker's
// stack state (vm.h, set_tops) only before something else runs. Each label
// is one row of VM_KINDS; a guard that fails hands over to the walker
// (vm-exits.cpp) and the activation ends with the walker's run of the rest.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/logic.h"
#include "datatypes/series.h"
#include "datatypes/typeset.h"
#include "datatypes/unset.h"
#include "evaluator/arithmetic-fast.h"
#include "evaluator/natives.h"
#include "evaluator/series-bodies.h"
#include "evaluator/series-fast.h"
#include "evaluator/native-stack.h"
#include "evaluator/vm.h"
#include "runtime/budget.h"
#include "runtime/collector.h"
#include "runtime/fatal.h"
#include "runtime/root.h"

namespace kov::interpreter::vm {

bool g_enabled = false;
uint64_t g_lists_made = 0;
uint64_t g_runs = 0;
Activation* g_top = nullptr;

namespace {

bool g_dump = false;  // KOV_VM_DUMP: each list made is shown on stderr
// Lists deleted so far: a list pointer kept since the count was read
// still names a list.
uint64_t g_lists_deleted = 0;
// Lists taken out of the table so far (each is deleted after it is taken
// out): a list pointer kept since the count was read still names a list
// that is its slot's.
uint64_t g_lists_evicted = 0;
// Whether a slot of the table was taken since start-up (init empties it).
bool g_table_used = false;

// A slot of the table: a block position, how often it was entered, its list.
struct Slot {
    Node node;
    uint32_t index;
    uint32_t type;
    int32_t entries;
    List* list;
    uint32_t edits;  // how often its list was found made from other cells
    bool waited = false;  // it waited as a copy of a much-copied body (see copies_made)
};
// The table is two-way: a block position's slot is one of a pair, the one
// made last in front, so that two blocks whose keys meet in one pair (the
// method bodies each object made from a prototype has of its own) both
// keep their lists.
constexpr uint32_t kPairs = 4096;
Slot g_slots[kPairs][2];
// The entry that compiles, and how many more entries a block that compiles
// to nothing worth running waits before it is tried again.
constexpr int32_t kCompileAt = 2;
constexpr int32_t kRetryAfter = 4096;
constexpr uint32_t kMostEdits = 12;  // the longest wait after edits: 2,047 entries

// Bodies copied again and again. A method of an object made fresh at each
// call, or a function made in a loop, is a new block each time, and each
// copy would pay for its own list at its second entry, though it may run
// only a few times before it is dropped. So the table counts the lists made
// for each shape of block (its cells' types and words' spellings, bindings
// aside; shapes that meet in one count only delay each other's compiles):
// once lists were made for kManyCopies blocks of a shape, a further block
// of it compiles only after kCopyWait more entries, when it has shown that
// it runs more than a few times.
constexpr uint32_t kShapes = 1024;
constexpr uint32_t kManyCopies = 16;
constexpr int32_t kCopyWait = 40;
uint32_t g_copies[kShapes];

uint32_t shape_of(Node node, uint32_t index) {
    SeriesBuffer* b = memory::buffer_of(node);
    uint32_t count = uint32_t(b->used() / 16);
    const Cell* cells = reinterpret_cast<const Cell*>(b->head_ptr());
    uint32_t h = count - index;
    for (uint32_t i = index; i < count && i < index + 64; i++) {
        uint32_t t = cell::type(cells + i);
        h = (h ^ t) * 0x9E3779B1u;
        if (t >= TYPE_WORD && t <= TYPE_REFINEMENT) h = (h ^ cells[i].data2) * 0x85EBCA6Bu;
    }
    return (h ^ (h >> 15)) & (kShapes - 1);
}

inline Slot* pair_of(Node node, uint32_t index) {
    return g_slots[(node ^ (node >> 12) ^ (index * 0x9E3779B1u >> 20)) & (kPairs - 1)];
}

// The slot of a block position, or null when neither of its pair holds it.
inline Slot* slot_of(Node node, uint32_t index, uint32_t type) {
    Slot* p = pair_of(node, index);
    if (p[0].node == node && p[0].index == index && p[0].type == type) [[likely]] return p;
    if (p[1].node == node && p[1].index == index && p[1].type == type) return p + 1;
    return nullptr;
}

// Its list when it has one that may run whole.
inline List* whole_list(Node node, uint32_t index, uint32_t type) {
    Slot* s = slot_of(node, index, type);
    List* l = s ? s->list : nullptr;
    return l && l->valid() && !l->stop ? l : nullptr;
}

// How many lists there are, in the table or still running, made from each
// block or compiling it inline. A block that no list is made from any more
// loses its watched flag when it is next entered (find_slow), so that its
// writes (an object's spec, bound anew at every make) stop sending every
// list to compare its cells again. A block watched while a compile that
// gave it up ran keeps its flag uncounted: that only costs compares.
std::unordered_map<Node, uint32_t> g_watchers;

void count_watchers(const List& l) {
    g_watchers[l.node]++;
    for (const List::Watched& w : l.nested) g_watchers[w.node]++;
}

void uncount(Node node) {
    auto it = g_watchers.find(node);
    if (it != g_watchers.end() && --it->second == 0) g_watchers.erase(it);
}

void delete_list(List* l) {
    uncount(l->node);
    for (const List::Watched& w : l->nested) uncount(w.node);
    delete l;
    g_lists_deleted++;
}

// A list out of the table is deleted once no activation holds it.
void empty(Slot& s) {
    if (s.list) {
        s.list->evicted = true;
        g_lists_evicted++;
        if (s.list->running == 0) delete_list(s.list);
    }
    s = Slot{};
}

// The list of a block position, made at its second entry (at its first
// when `now`).
[[gnu::noinline]] List* find_slow(Node node, uint32_t index, uint32_t type, bool now = false, bool one = false) {
    Slot* found = slot_of(node, index, type);
    bool made_now = !found;
    if (made_now) {
        // A new position goes in front; the pair's older one is let go.
        Slot* p = pair_of(node, index);
        g_table_used = true;
        empty(p[1]);
        p[1] = p[0];
        p[0] = Slot{node, index, type, 1, nullptr, 0};
        if (!now) return nullptr;
        found = p;
    }
    Slot& s = *found;
    if (made_now) {
        // its first entry, compiled at once
    } else if (s.list) {
        // A list of one statement, made where the walker met a loop, gives
        // way to the whole block's at the block's next entry.
        bool whole = !one && s.list->stop;
        bool valid = s.list->valid();
        if (valid && (one || !whole)) return s.list;
        // A block edited between its entries (an object's spec, bound anew
        // at every make, is one) waits twice as many entries as the last
        // time before it compiles again, so that its lists stop being made
        // for one run each.
        uint32_t edits = valid ? s.edits : std::min<uint32_t>(s.edits + 1, kMostEdits);
        empty(s);
        // The block is live, being entered: unwatched when no list is left
        // that reads it.
        if (!g_watchers.count(node)) memory::buffer_of(node)->flags &= ~SERIES_WATCHED;
        s = Slot{node, index, type, 1, nullptr, edits};
        if (edits > 1) s.entries = -int32_t((1u << (edits - 1)) - 1);
        if (!now && !whole) return nullptr;
    } else if (s.entries < 0) {
        // Compiled to nothing worth running a while ago: wait as find does.
        s.entries++;
        return nullptr;
    } else if (++s.entries < kCompileAt && !now) {
        return nullptr;
    }
    uint32_t shape = shape_of(node, index);
    if (!now && !s.waited && g_copies[shape] >= kManyCopies) {
        s.waited = true;
        s.entries = -kCopyWait;
        return nullptr;
    }
    Cursor at{node, index, type};
    std::unique_ptr<List> made = compile(at, one);
    if (!made) {
        s.entries = kCompileAt - kRetryAfter;
        return nullptr;
    }
    g_lists_made++;
    if (g_dump) dump(*made);
    count_watchers(*made);
    if (g_copies[shape] < kManyCopies) g_copies[shape]++;
    s.list = made.release();
    return s.list;
}

inline List* find(Node node, uint32_t index, uint32_t type) {
    if (Slot* s = slot_of(node, index, type)) [[likely]] {
        List* l = s->list;
        if (l && l->valid() && !l->stop) [[likely]] return l;
        if (!l && s->entries < 0) {
            s->entries++;
            return nullptr;
        }
    }
    return find_slow(node, index, type);
}

// A function call's context record, read again when a buffer moved (its
// plan holds longer: until a node is released).
inline Cell* record_of(const Level& L) {
    if (L.record_epoch != memory::detail::g_layout_epoch) [[unlikely]] {
        Level& m = const_cast<Level&>(L);
        m.record = context::cell_of(L.fn_ctx);
        m.record_epoch = memory::detail::g_layout_epoch;
    }
    return L.record;
}

// The list of a function's body, found as the walker's run of it would
// find it; a body compiled here reads the call's cells as its locals, so
// the call's context and values stand for the compile as they will for
// the run.
[[gnu::noinline]] List* body_found(const Level& L, Cell* args) {
    if (List* l = whole_list(L.body_node, L.body_index, TYPE_BLOCK)) return l;
    Node ctx = L.fn_ctx;
    Cell* record = record_of(L);
    uint32_t saved = record->data2;
    RunningValues outer = g_running;
    record->data2 = stack::index_of(args) + 1;
    g_running = RunningValues{ctx, uint32_t(stack::g_args.end - args), args};
    List* l = find(L.body_node, L.body_index, TYPE_BLOCK);
    context::cell_of(ctx)->data2 = saved;
    g_running = outer;
    return l;
}

// The list of a method's body, its callee's cell at args - 1, found as
// body_found finds a call level's.
inline List* find_method_body(Node node, uint32_t index, Node ctx, Cell* record, Cell* args) {
    if (List* l = whole_list(node, index, TYPE_BLOCK)) [[likely]] return l;
    uint32_t saved = record->data2;
    RunningValues outer = g_running;
    record->data2 = stack::index_of(args) + 1;
    g_running = RunningValues{ctx, uint32_t(stack::g_args.end - args), args};
    List* l = find(node, index, TYPE_BLOCK);
    context::cell_of(ctx)->data2 = saved;
    g_running = outer;
    return l;
}

// The same, by the list the call found last while no list was taken out
// of the table since: still its slot's. Only a list that reads the call's
// context is kept (a whole one: the table answers no other for a body),
// and with it the frames and cells the call needs for it (room_for).
inline List* find_body(const Level& L, Cell* args) {
    List* kept = L.body_list;
    if (kept && L.body_seen == g_lists_evicted && kept->valid()) [[likely]] return kept;
    List* l = body_found(L, args);
    if (l && l->ctx && l->ctx != L.fn_ctx) l = nullptr;  // the walker runs it
    Level& m = const_cast<Level&>(L);
    m.body_seen = g_lists_evicted;
    m.body_list = l;
    if (l) {
        m.body_frames = L.frames + L.parens + l->max_frames + 1;
        m.body_cells = l->max_cells + 2;
    }
    return l;
}

inline bool same_value(const Cell* a, const Cell* b) { return cell::same_bits(a, b); }

// Whether a call level's plan still holds for its callee's value: read
// again once a node was released, the same digest.
inline bool plan_holds(const Level& L, const Cell* v) {
    if (L.epoch == memory::detail::g_node_epoch) [[likely]] return true;
    CallPlan plan = plan_for(v);
    if (plan.digest != L.plan.digest) return false;
    const_cast<Level&>(L).epoch = memory::detail::g_node_epoch;
    return true;
}

// A path call's start, as CALL_BEGIN's: a function's context position
// kept for its frame, the lean call counted.
inline void path_call_begins(Activation& a, const Instr* ip, const Level& L) {
    if (L.fn_ctx) {
        a.dyn[L.dyn] = record_of(L)->data2;
        if (ip->flags & I_LEAN) g_lean_calls++;
    }
}

// The elements of a path value (0 past its tail).
inline uint32_t path_length(const Cell& path) {
    uint32_t used = uint32_t(memory::buffer_of(path.data2)->used() / 16);
    return used > path.data1 ? used - path.data1 : 0;
}

// Element k of a path known to have it.
inline const Cell* path_element(const Cell& path, uint32_t k) {
    return reinterpret_cast<const Cell*>(memory::buffer_of(path.data2)->head_ptr()) + path.data1 + k;
}

// Whether a method's call level runs the function v as it runs the one
// compiled: the same, or another the lists run lean whose leading
// arguments are as many and all plain (so the checks compiled hold) with
// the same cells after them.
inline bool runs_alike(const Level& L, const Cell* v) {
    if (same_value(v, &L.k)) [[likely]] return plan_holds(L, v);
    if (cell::type(v) != TYPE_FUNCTION || (v->header & (function::kTraceFlag | function::kNoTraceFlag)) ||
        !v->data1 || function::compiled_q(v)) {
        return false;
    }
    // Copies of one method share its digest, which never changes.
    const Cell* cache = function::payload(v, function::PAYLOAD_SPEC_CACHE);
    if (cell::type(cache) != TYPE_BLOCK) return false;
    Node digest = cache->data2;
    if (digest == L.plan.digest && L.epoch == memory::detail::g_node_epoch) return true;
    if (digest == L.alike && L.alike_epoch == memory::detail::g_node_epoch) return true;
    CallPlan plan = plan_for(v);
    bool alike = plan.lean && (plan.digest == L.plan.digest ||
                               (plan.facts.plain && L.plan.facts.plain && plan.facts.leading == L.plan.facts.leading &&
                                plan.unfilled == L.pattern));
    if (alike) {
        Level& m = const_cast<Level&>(L);
        m.alike = plan.digest;
        m.alike_epoch = memory::detail::g_node_epoch;
    }
    return alike;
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

// Whether the word k2 still holds the instruction's constant k (a callee,
// an action's word): a global word's cell is always there, so only the
// other look-ups can find nothing.
inline bool word_holds(const Activation& a, const Instr* ip) {
    if (ip->where == W_GLOBAL) [[likely]] return same_value(global_cell(ip->x), &ip->k);
    const Cell* v = ip->where == W_LOCAL ? a.locals + ip->x : word_value(&ip->k2);
    return v && same_value(v, &ip->k);
}

// The same for an operator's word, read as operator_now reads it.
inline bool operator_holds(const Instr* ip) {
    if (ip->where == W_GLOBAL) [[likely]] return same_value(global_cell(ip->x), &ip->k);
    const Cell* v = bound_value(&ip->k2);
    return v && same_value(v, &ip->k);
}

// Whether the word after a site's operands (consts[w - 1], when w is not
// 0) now holds an operator, as the walker's infix look reads it: the
// operator would take the last operand as its left one.
inline bool op_after(const List* l, const Instr* ip) {
    if (!ip->w) [[likely]] return false;
    const Cell* v = bound_value(&l->consts[ip->w - 1]);
    return v && cell::type(v) == TYPE_OP;
}

// An operator's operand at hand, as the walker's operator path reads it: a
// number literal, or a word whose value is a number.
inline const Cell* operand_now(const Activation& a, const Instr* ip) {
    if (ip->flags & I_LITERAL2) return &ip->k3;
    const Cell* v;
    switch (ip->where2) {
        case W_GLOBAL: v = global_cell(ip->y); break;
        case W_LOCAL: v = a.locals + ip->y; break;
        default: v = word_value(&ip->k3); break;
    }
    return v && fast::number_type(cell::type(v)) ? v : nullptr;
}

// foreach's next item of a text to its word's cell: the code point as a
// char!, as the text's pick action answers it; false past the tail. Out of
// line, so that the dispatch loop keeps no cell of its own for it.
[[gnu::noinline]] bool text_item(Cell* series, Cell* target) {
    if (series->data1 >= series::buffer_length(series)) return false;
    Cell held;
    *target = *series::element(series, series->data1, &held);
    series->data1++;
    return true;
}

// What first or second answer for a text, into `out`: out of line, as
// text_item.
[[gnu::noinline]] void text_pick_to(const Cell* text, uint32_t n, Cell* out) {
    Cell held;
    if (const Cell* picked = series_bodies::text_pick(text, n, &held)) *out = *picked;
    else cell::make(out, TYPE_NONE);
}

// Whether a safepoint has anything to do (the fuzz build counts each one).
inline bool safepoint_due() {
#ifdef KOV_FUZZ
    return true;
#else
    return gc::detail::g_due.load(std::memory_order_relaxed);
#endif
}

// The walker's block site for a path: its elements as they are now, the
// value pushed at the top. Out of line: the dispatch loop stays as it is.
[[gnu::noinline]] bool block_site(const Cell& path) {
    if (!fast::g_block_sites) return false;
    SeriesBuffer* b = memory::buffer_of(path.data2);
    uint32_t used = uint32_t(b->used() / 16);
    uint32_t count = used - path.data1;
    return path.data1 < used && count - 2 <= 2u &&
           fast::path_picks(reinterpret_cast<const Cell*>(b->head_ptr()) + path.data1, count);
}

// A walker-entered activation in progress: the innermost one while it
// runs; its list held; the code stack and paren depth given back however
// it ends. One started while another runs (a function's body called
// through a native or the walker), like a compiled call, is part of the
// running statement's work: a spaced stretch for the collector (collector.h).
struct Entered {
    Activation& a;
    Activation* below;
    explicit Entered(Activation& a_) : a(a_), below(g_top) {
        g_top = &a;
        a.list->running++;
        if (below) gc::spaced_stretch_begins();
    }
    ~Entered() {
        if (below) gc::spaced_stretch_ends();
        g_top = below;
        g_code_top = a.code_floor + (a.root ? 1 : 0);  // a body's code entry is the list's own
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

// The activations of compiled calls, run by the loop that runs their
// caller: one array, used from the bottom up as calls nest. A call that
// finds it full runs its callee by the walker.
constexpr uint32_t kCalls = 4096;
alignas(Activation) unsigned char g_call_space[kCalls * sizeof(Activation)];
uint32_t g_calls = 0;

// A compiled function's body by its list, the caller's arguments its
// locals: what Running does, the activation entered. Null when there is
// no room for one more.
// The callee's context and its record (read at the layout epoch given)
// are the call level's, or a method's found at its call.
inline Activation* enter_call_of(Activation& a, const Instr* ip, const Level& L, Cell* sp, List* body, Node ctx,
                                 Cell* record, uint64_t record_epoch) {
    if (g_calls == kCalls) return nullptr;
    gc::spaced_stretch_begins();  // a compiled call: see Entered
    Activation* c = new (g_call_space + g_calls++ * sizeof(Activation)) Activation;
    Cell* slot = a.base + L.slot;
    Cell* args = slot + 1;
    uint32_t limit = uint32_t(stack::g_args.end - args);
    c->record = record;
    c->record_epoch = record_epoch;
    c->saved_position = record->data2;
    record->data2 = stack::index_of(args) + 1;
    g_running = RunningValues{ctx, limit, args};
    c->list = body;
    c->outer = &a;
    c->base = sp;
    c->entry_arguments = args;
    c->floor = a.floor + L.frames;
    c->paren_floor = a.paren_floor + L.parens;
    c->code_floor = a.code_floor + L.codes;
    c->locals = args;
    c->ctx = ctx;
    c->limit = limit;
    c->root = nullptr;
    c->call_slot = slot;
    a.pc = ip;
    a.filled = false;
    stack::g_gaps = true;
    body->running++;
    g_top = c;
    return c;
}
inline Activation* enter_call(Activation& a, const Instr* ip, const Level& L, Cell* sp, List* body) {
    Cell* record = record_of(L);
    return enter_call_of(a, ip, L, sp, body, L.fn_ctx, record, L.record_epoch);
}

// Whether the call level L in the activation has the room its body's list
// needs (the frames and cells its call kept with the list), as room_for.
inline bool call_room(const Activation& a, const Level& L, const List& body, Cell* sp) {
    if (stack::g_frames.bottom + a.floor + a.paren_floor + L.body_frames < stack::g_frames.end &&
        sp + L.body_cells < stack::g_args.end) [[likely]] {
        return true;
    }
    return room_for(body, a.floor + L.frames, a.paren_floor + L.parens, sp);
}

// A compiled call's activation left, however it ended: the context's
// stack position given back, and the running values the caller's, its
// list let go. The paren depth and code stack top are the caller's
// business: it sets them (set_tops) before anything reads them.
inline void leave_call(Activation* c) {
    Cell* record = c->record_epoch == memory::detail::g_layout_epoch ? c->record : context::cell_of(c->ctx);
    record->data2 = c->saved_position;
    Activation* outer = c->outer;
    g_running = RunningValues{outer->ctx, outer->limit, outer->locals};
    g_top = outer;
    stack::g_gaps = !outer->filled;
    detail::release(c->list);
    c->~Activation();
    g_calls--;
    gc::spaced_stretch_ends();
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
    // A node released and given to a new series with the same cells (a
    // block made again by the same code) holds a buffer that was never
    // watched: its writes must count from now on.
    memory::buffer_of(node)->flags |= SERIES_WATCHED;
    for (const Watched& w : nested) memory::buffer_of(w.node)->flags |= SERIES_WATCHED;
    verified = memory::detail::g_code_epoch;
    return true;
}

void detail::release(List* list) {
    if (--list->running == 0 && list->evicted) delete_list(list);
}

namespace {

constexpr uint32_t kMethodHints = 64;
struct MethodHint {
    Node path;       // the path's series, 0 for a free entry
    uint32_t index;  // and its position
    Cell* method;    // a root cell holding the function it reached
};
MethodHint g_method_hints[kMethodHints];

MethodHint& hint_for(const Cell& path) {
    return g_method_hints[((path.data2 * 0x9E3779B1u) ^ path.data1) % kMethodHints];
}

}  // namespace

void note_method_reached(const Cell& path, const Cell& method) {
    MethodHint& h = hint_for(path);
    if (!h.method) return;
    h.path = path.data2;
    h.index = path.data1;
    *h.method = method;
}

const Cell* method_reached(const Cell& path) {
    const MethodHint& h = hint_for(path);
    return h.method && h.path == path.data2 && h.index == path.data1 ? h.method : nullptr;
}

void init() {
    for (MethodHint& h : g_method_hints) h = MethodHint{0, 0, kov::root::append(unset::value())};
    const char* off = std::getenv("KOV_NO_COMPILED_BODIES");
    bool switched_off = off && *off && !(off[0] == '0' && !off[1]);
    g_enabled = g_fast_paths && !switched_off;
    const char* dump_lists = std::getenv("KOV_VM_DUMP");
    g_dump = dump_lists && *dump_lists;
    if (g_table_used) {
        for (Slot* p : g_slots) {
            empty(p[0]);
            empty(p[1]);
        }
        g_table_used = false;
    }
    std::fill(std::begin(g_copies), std::end(g_copies), 0u);
    g_top = nullptr;
    stack::g_fill_gaps = fill_all;
    stack::g_gaps = false;
}

namespace {

// An activation the runtime enters from the walker or a native: its list,
// the stacks as they stand and the context its local words read.
void entered(Activation& a, List* l, Cell* base, Cell* entry_arguments, uint32_t floor, Cell* locals, Node ctx,
             uint32_t limit) {
    a.list = l;
    a.outer = g_top;
    a.base = base;
    a.entry_arguments = entry_arguments;
    a.floor = floor;
    a.paren_floor = stack::g_paren_depth;
    a.code_floor = g_code_top;
    a.locals = locals;
    a.ctx = ctx;
    a.limit = limit;
    a.root = nullptr;
    a.call_slot = nullptr;
    a.saved_position = 0;
    a.record = nullptr;
    a.record_epoch = 0;
}

bool run_list(List* l, Cursor& at, Status& status) {
    if (l->ctx && (l->ctx != g_running.ctx || l->locals_limit > g_running.limit)) return false;
    uint32_t floor = uint32_t(stack::g_frames.top - stack::g_frames.bottom) - 1;
    Cell* base = stack::g_args.top;
    if (!room_for(*l, floor, stack::g_paren_depth, base)) return false;
    Activation a;
    entered(a, l, base, stack::g_args.arguments, floor, g_running.values, g_running.ctx, g_running.limit);
    a.code_floor = g_code_top - 1;  // the block's own entry, the root's cursor
    a.root = &at;
    status = detail::run(a);
    return true;
}

}  // namespace

bool run_block(Cursor& at, Status& status) {
    List* l = find(at.node, at.index, at.type);
    return l && run_list(l, at, status);
}

bool starts_loop(const Cell* c) {
    if (cell::type(c) != TYPE_WORD) return false;
    const Cell* v = word_value(c);
    if (!v || cell::type(v) != TYPE_NATIVE) return false;
    uint32_t slot = v->data1;
    return slot == natives::SLOT_LOOP || slot == natives::SLOT_REPEAT || slot == natives::SLOT_FOREACH ||
           slot == natives::SLOT_WHILE || slot == natives::SLOT_FORALL;
}

bool run_rest(Cursor& at, Status& status) {
    Slot* s = slot_of(at.node, at.index, at.type);
    List* l = s && s->list && s->list->valid() ? s->list : find_slow(at.node, at.index, at.type, true, true);
    return l && run_list(l, at, status);
}

// The one dispatch loop. `entry` is the walker-entered activation, its
// run started at instruction `start`; the compiled calls it makes run
// here too, each an activation of the call array, the loop's registers
// switching to it and back.
namespace {

using namespace detail;

#ifdef KOV_GC_STRESS
// An instruction found with another kind's label (the checking build's
// DISPATCH): a fatal runtime error.
[[noreturn, gnu::noinline]] void missed_label() {
    std::fputs("an instruction's kind changed after its list was made\n", stderr);
    sys::runtime_error(sys::RT_ASSERTION, KOV_HERE);
}
#endif

// The loop's table of labels, asked of it once (label_of).
constexpr uint32_t kLabelsWanted = 0xFFFFFFFFu;
void* const* g_labels = nullptr;

Status dispatch(Activation& entry, uint32_t start = 0) {
    const List* l;
    const Instr* code;
    const Level* levels;
    Cell* base;
    Cell* locals;
    const Instr* ip;
    Cell* sp;
    Status st;
    Cell answer;  // an inline operator's answer on its way to the set or test after it

    static void* const kLabels[] = {
#define VM_KIND_LABEL(name) &&L_##name,
        VM_KINDS(VM_KIND_LABEL)
#undef VM_KIND_LABEL
    };
    if (start == kLabelsWanted) [[unlikely]] {
        g_labels = kLabels;
        return STATUS_OK;
    }
    Activation* a = &entry;
#define ENTER(act)                     \
    do {                               \
        a = (act);                     \
        l = a->list;                   \
        code = l->code.data();         \
        levels = l->levels.data();     \
        base = a->base;                \
        locals = a->locals;            \
    } while (0)
#ifdef KOV_GC_STRESS
// The checking build holds each instruction's label to its kind: a kind
// changed after its list was made would run the old kind's code.
#define DISPATCH                                                     \
    do {                                                             \
        if (ip->label != kLabels[ip->kind]) [[unlikely]] missed_label(); \
        goto* ip->label;                                             \
    } while (0)
#else
#define DISPATCH goto* ip->label
#endif
#define NEXT      \
    do {          \
        ++ip;     \
        DISPATCH; \
    } while (0)
// What an instruction that handed over, or called out, answered. The
// part called gets a copy of `sp` to move (its own `sp` in the statement),
// so that the loop's stays in a register: its address is never taken.
#define ANSWERED(status)                \
    do {                                \
        Cell* moved = sp;               \
        {                               \
            Cell*& sp = moved;          \
            (void)sp;                   \
            st = (status);              \
        }                               \
        sp = moved;                     \
        if (st) goto status_out;        \
    } while (0)
#define HANDED_OVER(status)             \
    do {                                \
        st = (status);                  \
        if (st) goto status_out;        \
        goto done;                      \
    } while (0)
// An instruction the walker ran: `on` false when the walker ended the
// list's run there; tracing switched on or code changed meanwhile hands
// the rest over as after other code.
#define WALKED(walker_part)                                                                                \
    do {                                                                                                   \
        bool on = false;                                                                                   \
        ANSWERED(walker_part(*a, ip, sp, on));                                                             \
        if (!on) goto done;                                                                                \
        if (g_tracing || (l->verified != memory::detail::g_code_epoch && !const_cast<List*>(l)->compare())) \
            [[unlikely]]                                                                                   \
            HANDED_OVER(hand_over(*a, ip, sp, R_AFTER));                                                   \
    } while (0)
// An operator whose guard failed: the walker's infix loop from its word,
// the list going on after the chain when the loop ended where compiled.
#define INFIX_BY_WALKER                                         \
    do {                                                        \
        if (!ip->z) HANDED_OVER(hand_over(*a, ip, sp, R_INFIX)); \
        bool on = false;                                        \
        ANSWERED(infix_by_walker(*a, ip, sp, on));              \
        if (!on) goto done;                                     \
        fresh_globals();                                        \
        ip = code + ip->z;                                      \
        DISPATCH;                                               \
    } while (0)
// After an instruction that ran other code: tracing switched on or the
// block edited hands the rest to the walker from the instruction's end.
#define AFTER_CODE                                                                                      \
    do {                                                                                                \
        fresh_globals();                                                                                \
        if ((ip->flags & I_RUNS_CODE) &&                                                                \
            (g_tracing || (l->verified != memory::detail::g_code_epoch && !const_cast<List*>(l)->compare()))) \
            [[unlikely]]                                                                                \
            HANDED_OVER(hand_over(*a, ip, sp, R_AFTER));                                                \
    } while (0)

// Leaves the stacks as the walker's are at the instruction (level L,
// the argument top at `top`), the gap below them to the doors: before
// anything that may run other code, raise or collect.
#define LEAVE_GAPS(L, top)             \
    do {                               \
        a->pc = ip;                    \
        a->filled = false;             \
        stack::g_gaps = true;          \
        set_tops(*a, (L), (top));      \
    } while (0)
// A safepoint with the stacks as at the instruction, level L.
#define SAFEPOINT_AT(L)                     \
    do {                                    \
        if (safepoint_due()) [[unlikely]] { \
            LEAVE_GAPS(L, sp);              \
            gc::safepoint();                \
            fresh_globals();                \
        }                                   \
    } while (0)

// A native's, action's or routine's entry run on its arguments under its
// frame pushed for real above the gap (the call level ip->x), its value
// left in the callee's cell.
#define NATIVE_CALL(invocation)                                                              \
    do {                                                                                     \
        const Level& L = levels[ip->x];                                                      \
        Cell* slot = base + L.slot;                                                          \
        *slot = L.k; /* the callee's cell under its frame, as the walker holds it */         \
        LEAVE_GAPS(levels[ip->level], slot + 1);                                             \
        stack::mark_word(&L.name, stack::FRAME_INTERP_NATIVE);                               \
        stack::g_args.top = sp;                                                              \
        ANSWERED(invocation);                                                                \
        stack::unwind();                                                                     \
        *slot = *(stack::g_args.top - 1);                                                    \
        sp = slot + 1;                                                                       \
        AFTER_CODE;                                                                          \
    } while (0)

    ENTER(&entry);
    ip = code + start;
    sp = base;
    fresh_globals();
    DISPATCH;

L_STATEMENT:
    sp = base + ip->x;
    SAFEPOINT_AT(levels[ip->level]);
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
    if (!pushed_as_is(cell::type(v))) [[unlikely]] HANDED_OVER(hand_over(*a, ip, sp, Resume(ip->resume)));
    *sp++ = *v;
    NEXT;
}

L_WORD_LOCAL: {
    const Cell* v = locals + ip->x;
    if (!pushed_as_is(cell::type(v))) [[unlikely]] HANDED_OVER(hand_over(*a, ip, sp, Resume(ip->resume)));
    *sp++ = *v;
    NEXT;
}

L_WORD_OTHER: {
    const Cell* v = word_value(&ip->k2);
    if (!v || !pushed_as_is(cell::type(v))) [[unlikely]] HANDED_OVER(hand_over(*a, ip, sp, Resume(ip->resume)));
    *sp++ = *v;
    NEXT;
}

L_WORD_OP: {
    // The word's value as WORD_LOCAL or WORD_GLOBAL reads it, and the
    // operator after it as OP_AT_HAND computes it: an integer pushes as it
    // is, so the read's guard holds when the operator's does (a float is
    // the read's own kind, then OP_AT_HAND's: a second test on the
    // integers' path costs them more than the pair saves a float).
    const Instr* o = ip + 1;
    const Cell* v = ip->where == W_GLOBAL ? global_cell(ip->x) : locals + ip->x;
    if (cell::type(v) == TYPE_INTEGER) [[likely]] {
        const Cell* right;
        if (operator_holds(o) && (right = operand_now(*a, o))) [[likely]] {
            uint8_t after = ip->a8;
            if (after == AFTER_NOTHING || after == AFTER_BRANCH) {
                // Nothing after it copies the answer at once (a branch
                // reads only its truth): made in place.
                *sp = *v;
                sp++;
                ip = o;
                if (fast::number_by_code(o->a8, sp - 1, right)) [[likely]] {
                    if (after == AFTER_NOTHING) NEXT;
                    ++ip;
                    goto L_BRANCH;
                }
                goto L_OP_AT_HAND;
            }
            if (fast::number_answer(o->a8, v, right, answer)) [[likely]] {
                sp++;
                ip = o;
                if (after == AFTER_SET) goto set_answer;
                goto test_answer;
            }
            *sp++ = *v;
            ip = o;
            goto L_OP_AT_HAND;
        }
    }
    if (ip->where == W_GLOBAL) goto L_WORD_GLOBAL;
    goto L_WORD_LOCAL;
}

L_WORD_OP_BEGIN: {
    // The word's value as its own kind reads it, and the guard of the
    // OP_BEGIN after it: a number pushes as it is.
    const Instr* o = ip + 1;
    const Cell* v = ip->where == W_GLOBAL ? global_cell(ip->x) : locals + ip->x;
    uint32_t t = cell::type(v);
    if (t == TYPE_INTEGER || (t == TYPE_FLOAT && o->a8 < fast::IN_PLACE_AND)) [[likely]] {
        if (operator_holds(o)) [[likely]] {
            *sp++ = *v;
            ip = o + 1;
            DISPATCH;
        }
    }
    if (ip->where == W_GLOBAL) goto L_WORD_GLOBAL;
    goto L_WORD_LOCAL;
}

// OP_AT_HAND's guards and inline step; anything else is OP_AT_HAND's.
// Each kind its own label, so that none tests which of the pair it is.
L_OP_SET: {
    Cell* left = sp - 1;
    const Cell* right;
    if (operator_holds(ip) && cell::type(left) == TYPE_INTEGER && (right = operand_now(*a, ip)) &&
        fast::number_answer(ip->a8, left, right, answer)) [[likely]] {
        goto set_answer;
    }
    goto L_OP_AT_HAND;
}

L_OP_TEST: {
    Cell* left = sp - 1;
    const Cell* right;
    if (operator_holds(ip) && cell::type(left) == TYPE_INTEGER && (right = operand_now(*a, ip))) [[likely]] {
        if (ip[1].kind == K_BRANCH) {
            if (fast::number_by_code(ip->a8, left, right)) [[likely]] {
                ++ip;
                goto L_BRANCH;
            }
        } else if (fast::number_answer(ip->a8, left, right, answer)) [[likely]] {
            goto test_answer;
        }
    }
    goto L_OP_AT_HAND;
}

L_OP_END_SET:
    if (fast::number_answer(ip->a8, sp - 2, sp - 1, answer)) [[likely]] {
        sp--;
        goto set_answer;
    }
    goto L_OP_END;

L_OP_END_TEST:
    if (ip[1].kind == K_BRANCH) {
        if (fast::number_by_code(ip->a8, sp - 2, sp - 1)) [[likely]] {
            sp--;
            ++ip;
            goto L_BRANCH;
        }
    } else if (fast::number_answer(ip->a8, sp - 2, sp - 1, answer)) [[likely]] {
        sp--;
        goto test_answer;
    }
    goto L_OP_END;

// The SET_GLOBAL or SET_LOCAL after the operator at ip, its answer in
// `answer` for the cell on top (which the set drops).
set_answer: {
    const Instr* s = ip + 1;
    Cell* r = sp - 1;
    Cell* target = s->kind == K_SET_GLOBAL ? global_cell(s->x) : locals + s->x;
    *target = answer;
    *(r - 1) = answer;
    sp = r;
    ip = s + 1;
    DISPATCH;
}

// The LOOP_TEST after the operator at ip (a BRANCH is reached in place,
// never from here), its answer in `answer` for the cell on top.
test_answer:
    ++ip;
    // The loop frame's cell takes the condition's value, whose own cell the
    // test drops; an operator's answer is a number or a logic!, never
    // unset!, and false only as a false logic!.
    base[ip->w] = answer;
    if (!logic::truthy(&answer)) {
        ip = code + ip->x;
        DISPATCH;
    }
    sp = base + ip->w + 1;
    SAFEPOINT_AT(levels[ip->y]);
    NEXT;

L_GET_WORD:
    *sp++ = *global_cell(ip->x);
    NEXT;

L_SET_GLOBAL: {
    Cell* v = sp - 1;
    if (cell::type(v) == TYPE_UNSET) [[unlikely]] HANDED_OVER(hand_over(*a, ip, sp, R_LEVEL));
    *global_cell(ip->x) = *v;
    *(sp - 2) = *v;
    sp--;
    NEXT;
}

L_SET_LOCAL: {
    Cell* v = sp - 1;
    if (cell::type(v) == TYPE_UNSET) [[unlikely]] HANDED_OVER(hand_over(*a, ip, sp, R_LEVEL));
    locals[ip->x] = *v;
    *(sp - 2) = *v;
    sp--;
    NEXT;
}

L_SET_OTHER: {
    // The walker's set with no frame where it runs no code: a word written
    // in place, or an object's field no change handler is told of.
    Cell* v = sp - 1;
    if (cell::type(v) != TYPE_UNSET) [[likely]] {
        Cell* slot = written_in_place(&ip->k2);
        if (slot || field_set_word(&ip->k2, v)) [[likely]] {
            if (slot) *slot = *v;
            *(sp - 2) = *v;
            sp--;
            NEXT;
        }
    }
    ANSWERED(set_by_walker(*a, ip, sp));
    AFTER_CODE;
    NEXT;
}

L_OP_AT_HAND: {
    Cell* left = sp - 1;
    if (!operator_holds(ip) || !fast::number_type(cell::type(left))) [[unlikely]] INFIX_BY_WALKER;
    const Cell* right = operand_now(*a, ip);
    if (!right) [[unlikely]] INFIX_BY_WALKER;
    if (fast::number_by_code(ip->a8, left, right)) [[likely]] NEXT;
    if (!operator_by_action(*a, ip, left, right)) INFIX_BY_WALKER;
    fresh_globals();
    NEXT;
}

L_OP_BEGIN: {
    Cell* left = sp - 1;
    // An integer has every inline operator's action; a float all but the
    // bitwise ones, which the walker's general call refuses; any value is
    // compared (the comparison natives take every type).
    if (!operator_holds(ip) ||
        (cell::type(left) != TYPE_INTEGER &&
         (cell::type(left) != TYPE_FLOAT || ip->a8 >= fast::IN_PLACE_AND) && !fast::comparison_code(ip->a8)))
        [[unlikely]] {
        INFIX_BY_WALKER;
    }
    NEXT;
}

L_OP_END: {
    Cell* left = sp - 2;
    if (fast::number_by_code(ip->a8, left, sp - 1)) [[likely]] {
        sp--;
        NEXT;
    }
    if (fast::chars_in_place(ip->a8, left, sp - 1) || fast::words_in_place(ip->a8, left, sp - 1) ||
        fast::texts_in_place(ip->a8, left, sp - 1)) {
        sp--;
        NEXT;
    }
    operator_by_action(*a, ip, left, nullptr);
    fresh_globals();
    sp = left + 1;
    NEXT;
}

L_WORD_AFTER: {
    const Cell* v = operator_now(*a, ip);
    if (v && cell::type(v) == TYPE_OP) [[unlikely]] HANDED_OVER(hand_over(*a, ip, sp, R_INFIX));
    NEXT;
}

L_JUMP:
    ip = code + ip->x;
    DISPATCH;

L_BRANCH: {
    // The condition's cell: on top, or below the blocks a word after them
    // made the list push.
    Cell* c = base + ip->y + 1;
    bool taken;
    if (ip->a8 == natives::SLOT_EITHER) {
        if (cell::type(c) == TYPE_UNSET) [[unlikely]] condition_error(*a, ip, c + 1);
        taken = logic::truthy(c);
        sp = base + ip->z;  // either branch's base, past the blocks written with the frames
    } else {
        taken = logic::truthy(c) == (ip->a8 == natives::SLOT_IF);
        if (!taken) {
            Cell* slot = base + ip->y;
            cell::make(slot, TYPE_NONE);
            sp = slot + 1;
        } else {
            sp = base + ip->z;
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
    if (!word_holds(*a, ip)) [[unlikely]] HANDED_OVER(hand_over(*a, ip, sp, R_STEP));
    const Level& L = levels[ip->y];
    if (L.epoch != memory::detail::g_node_epoch) [[unlikely]] {
        // The plan's facts hold while no node was released; past that the
        // callee's digest is read again.
        CallPlan plan = plan_for(&ip->k);  // the word's value, the same bits
        if (plan.digest != L.plan.digest) HANDED_OVER(hand_over(*a, ip, sp, R_STEP));
        const_cast<Level&>(L).epoch = memory::detail::g_node_epoch;
    }
    if (L.fn_ctx) {
        a->dyn[L.dyn] = record_of(L)->data2;
        if (ip->flags & I_LEAN) g_lean_calls++;
    }
    sp++;  // the callee's cell, written when the frames are
    NEXT;
}

L_ARG_CHECK: {
    uint32_t t = cell::type(sp - 1);
    bool ok = (ip->flags & I_PLAIN) ? takes_any_value(t) : typeset::has(&ip->k, t);
    if (!ok) [[unlikely]] argument_error(*a, ip, sp);
    NEXT;
}

L_CALL_NATIVE: {
    NATIVE_CALL(invoke_unrefined(ip->entry));
    NEXT;
}

L_CALL_FUNCTION: {
    const Level& L = levels[ip->level];
    Cell* slot = base + L.slot;
    uint64_t unfilled = L.plan.unfilled;
    uint32_t count = uint32_t(unfilled & kUnfilledCount);
    if (count == kUnpacked) {
        ANSWERED(call_by_walker(*a, ip, L, sp));
        AFTER_CODE;
        NEXT;
    }
    for (uint32_t k = 0; k < count; k++) cell::make(sp + k, (unfilled >> (6 + k)) & 1 ? TYPE_LOGIC : TYPE_NONE);
    sp += count;
    SAFEPOINT_AT(L);
    if (!L.body_block) {
        cell::make(slot, TYPE_UNSET);
        sp = slot + 1;
        NEXT;
    }
    List* callee = find_body(L, slot + 1);
    Activation* c;
    if (!callee || !call_room(*a, L, *callee, sp) || !(c = enter_call(*a, ip, L, sp, callee))) {
        ANSWERED(body_by_walker(*a, ip, L, sp));
        AFTER_CODE;
        NEXT;
    }
    ENTER(c);
    ip = code + l->call_entry;
    sp = base;
    DISPATCH;
}

L_CALL_METHOD: {
    const Level& L = levels[ip->level];
    Cell* slot = base + L.slot;
    // The callee compiled: the call level's own facts hold.
    if (same_value(slot, &L.k)) [[likely]] goto L_CALL_FUNCTION;
    uint64_t unfilled = L.plan.unfilled;
    uint32_t count = uint32_t(unfilled & kUnfilledCount);
    for (uint32_t k = 0; k < count; k++) cell::make(sp + k, (unfilled >> (6 + k)) & 1 ? TYPE_LOGIC : TYPE_NONE);
    sp += count;
    SAFEPOINT_AT(L);
    const Cell* body = function::payload(slot, function::PAYLOAD_BODY);
    if (cell::type(body) != TYPE_BLOCK) {
        cell::make(slot, TYPE_UNSET);
        sp = slot + 1;
        NEXT;
    }
    Node ctx = slot->data1;
    Cell* record = context::cell_of(ctx);
    List* callee = find_method_body(body->data2, body->data1, ctx, record, slot + 1);
    record = context::cell_of(ctx);  // a compile may have moved it
    Activation* c;
    if (!callee || (callee->ctx && callee->ctx != ctx) ||
        !room_for(*callee, a->floor + L.frames, a->paren_floor + L.parens, sp) ||
        !(c = enter_call_of(*a, ip, L, sp, callee, ctx, record, memory::detail::g_layout_epoch))) {
        ANSWERED(body_by_walker(*a, ip, L, sp));
        AFTER_CODE;
        NEXT;
    }
    ENTER(c);
    ip = code + l->call_entry;
    sp = base;
    DISPATCH;
}

L_CALL_GENERAL: {
    ANSWERED(call_out(*a, ip, levels[ip->level], sp));
    AFTER_CODE;
    NEXT;
}

L_PATH_CALL: {
    const Cell* v = word_now(*a, ip);
    if (!v || !same_value(v, &ip->k) || !plan_holds(levels[ip->y], v)) [[unlikely]] {
        WALKED(path_by_walker);
        ip = code + ip->z;
        DISPATCH;
    }
    path_call_begins(*a, ip, levels[ip->y]);
    sp += 2;  // the path's cell and the callee's, written when the frames are
    NEXT;
}

L_METHOD_CALL: {
    // The walker's field site finds the method where the general path's
    // two cells would fit.
    stack::g_args.top = sp;
    const Level& L = levels[ip->y];
    if (sp + 2 < stack::g_args_limit) [[likely]] {
        uint32_t method = 0;
        FieldChain& chain = const_cast<List*>(l)->chains[ip->z];
        const Cell* v = chain_hit(chain, method);
        if (!v) v = chain_method_slow(&ip->k3, chain, method);
        const Cell* e = v && method == L.name_element ? path_element(ip->k3, method) : nullptr;
        if (e && cell::type(e) == TYPE_WORD && e->data2 == ip->k2.data2 && runs_alike(L, v)) [[likely]] {
            // The callee's cell and the frame's word context, for the
            // frames and the call.
            sp[1] = *v;
            a->dyn[L.dyn] = context::cell_of(v->data1)->data2;
            a->dyn[L.dyn + 1] = e->data1;
            if (ip->flags & I_LEAN) g_lean_calls++;
            sp += 2;
            NEXT;
        }
    }
    WALKED(path_by_walker);
    ip = code + ip->x;
    DISPATCH;
}

L_UNFILLED: {
    uint64_t unfilled = uint64_t(ip->y) << 32 | ip->x;
    uint32_t count = uint32_t(unfilled & kUnfilledCount);
    for (uint32_t k = 0; k < count; k++) cell::make(sp + k, (unfilled >> (6 + k)) & 1 ? TYPE_LOGIC : TYPE_NONE);
    sp += count;
    NEXT;
}

L_REFINEMENT:
    cell::make(base + levels[ip->level].base + ip->x, TYPE_LOGIC, 1);
    NEXT;

L_ARG_INTO:
    base[levels[ip->level].base + ip->x] = *(sp - 1);
    sp--;
    NEXT;

L_PATH_END:
    if (path_length(ip->k3) != ip->x) [[unlikely]] HANDED_OVER(path_rest_by_walker(*a, ip, sp));
    NEXT;

L_CALL_REFINED: {
    NATIVE_CALL(invoke_refined(ip->entry, l->refinement_sets[ip->z].data()));
    NEXT;
}

L_PATH_CALL_END:
    *(sp - 2) = *(sp - 1);
    sp--;
    NEXT;

L_RETURN:
L_EXIT: {
    if (a->call_slot) {
        if (ip->kind == K_RETURN) *(a->call_slot + 1) = *(sp - 1);
        else cell::make(a->call_slot + 1, TYPE_UNSET);
        goto done;
    }
    // Run by the walker's block: the native, whose exit finds its target.
    goto L_CALL_NATIVE;
}

L_LOOP_BEGIN: {
    const Level& LP = levels[ip->y];
    Cell* slot = base + levels[ip->level].slot;
    uint32_t* state = a->dyn + LP.dyn;
    sp = slot + 1 + ip->part;  // the arguments, the blocks among them written with the frames
    switch (ip->a8) {
        case natives::SLOT_LOOP:
        case natives::SLOT_REPEAT: {
            int32_t count = natives::normalize_count(slot + (ip->a8 == natives::SLOT_LOOP ? 1 : 2));
            if (count <= 0) {
                cell::make(slot, TYPE_NONE);
                sp = slot + 1;
                ip = code + ip->x;
                DISPATCH;
            }
            state[0] = uint32_t(count);
            state[1] = 0;
            break;
        }
        case natives::SLOT_FOREACH:
            if (!series::is_block_like(cell::type(slot + 2)) && !series::is_text(cell::type(slot + 2))) {
                // Another series: the native's own passes.
                ANSWERED(call_by_walker(*a, ip, levels[ip->level], sp));
                AFTER_CODE;
                ip = code + ip->x;
                DISPATCH;
            }
            slot[4] = slot[2];  // the loop's own copy, whose index it moves
            slot[5] = ip->k2;   // the word
            break;
        case natives::SLOT_FORALL: {
            const Cell* v = ip->where == W_GLOBAL ? global_cell(ip->z) : locals + ip->z;
            if (cell::type(v) != TYPE_BLOCK) {
                // Another series, or what the native refuses: its own call.
                ANSWERED(call_by_walker(*a, ip, levels[ip->level], sp));
                AFTER_CODE;
                ip = code + ip->x;
                DISPATCH;
            }
            slot[3] = *v;      // the series as it starts, given back at the end
            slot[4] = ip->k2;  // the word
            break;
        }
        default: break;
    }
    Cell* value = base + LP.base;
    cell::make(value, TYPE_UNSET);
    cell::make(value + 1, TYPE_UNSET);  // a loop with no pass answers unset!
    sp = value + 1;
    NEXT;
}

L_LOOP_PASS: {
    // The pass's start: only the value so far stays, and a safepoint. One
    // switch on the loop's kind, each case with its safepoint where the
    // native has it.
    sp = base + ip->w;
    uint32_t* state = a->dyn + ip->loop_state;
    switch (ip->a8) {
        case natives::SLOT_LOOP:
            SAFEPOINT_AT(levels[ip->level]);
            if (state[0] == 0) goto pass_none;
            state[0]--;
            goto pass_started;
        case natives::SLOT_REPEAT: {
            SAFEPOINT_AT(levels[ip->level]);
            if (state[1] == state[0]) goto pass_none;
            state[1]++;
            // The count made whole here and written to its cell and the
            // word's: reading back a cell just written in part would wait
            // for those writes to reach the cache.
            Cell count;
            cell::make(&count, TYPE_INTEGER, 0, state[1]);
            base[ip->loop_slot + 2] = count;
            *(ip->where == W_GLOBAL ? global_cell(ip->z) : locals + ip->z) = count;
            goto pass_started;
        }
        case natives::SLOT_FOREACH: {
            SAFEPOINT_AT(levels[ip->level]);
            Cell* series = base + ip->loop_slot + 4;
            Cell* target = ip->where == W_GLOBAL ? global_cell(ip->z) : locals + ip->z;
            if (series::is_text(cell::type(series))) [[unlikely]] {
                if (!text_item(series, target)) goto pass_none;
                goto pass_started;
            }
            SeriesBuffer* b = memory::buffer_of(series->data2);
            if (series->data1 >= b->used() / 16) goto pass_none;
            *target = reinterpret_cast<const Cell*>(b->head_ptr())[series->data1];
            series->data1++;
            goto pass_started;
        }
        case natives::SLOT_FORALL: {
            // forall looks for an item before its pass's safepoint.
            const Cell* v = ip->where == W_GLOBAL ? global_cell(ip->z) : locals + ip->z;
            if (v->data1 >= memory::buffer_of(v->data2)->used() / 16) {
                ip = code + ip->x;
                DISPATCH;
            }
            SAFEPOINT_AT(levels[ip->level]);
            NEXT;
        }
        default:  // while: its condition follows
            SAFEPOINT_AT(levels[ip->level]);
            NEXT;
    }
pass_started:
    if (ip->flags & I_REPASS) {
        sp--;  // the last pass's value dropped: the body starts at its base
        ip = code + ip->x;
        DISPATCH;
    }
    NEXT;
pass_none:
    if (ip->flags & I_REPASS) NEXT;
    ip = code + ip->x;
    DISPATCH;
}

L_LOOP_TEST: {
    base[ip->w] = *(sp - 1);  // the condition's value, in the loop frame's slot
    Cell* value = base + ip->w;
    if (cell::type(value) == TYPE_UNSET) [[unlikely]] condition_error(*a, ip, value + 1);
    if (!logic::truthy(value)) {
        ip = code + ip->x;
        DISPATCH;
    }
    sp = value + 1;
    SAFEPOINT_AT(levels[ip->y]);
    NEXT;
}

L_LOOP_NEXT:
    base[ip->w] = *(sp - 1);
    // The next pass's start, at the while's LOOP_PASS: only the value so
    // far stays, and a safepoint; its condition follows.
    ip = code + ip->x;
    sp = base + ip->w;
    SAFEPOINT_AT(levels[ip->level]);
    NEXT;

L_FORALL_NEXT: {
    const Level& LP = levels[ip->y];
    Cell* value = base + LP.base;
    *value = value[1];  // the pass's value, as the loop frame takes it
    sp = value + 1;
    Cell* now = ip->where == W_GLOBAL ? global_cell(ip->z) : locals + ip->z;
    const Cell* first = base + levels[LP.parent].slot + 3;
    if (cell::type(now) != TYPE_BLOCK || now->data2 != first->data2) [[unlikely]] {
        HANDED_OVER(hand_over(*a, ip, sp, R_LEVEL));
    }
    now->data1 += 1;
    ip = code + ip->x;
    DISPATCH;
}

L_LOOP_END:
L_LOOP_BROKEN: {
    const Level& LP = levels[ip->y];
    Cell* slot = base + levels[LP.parent].slot;
    if (LP.loop_kind == natives::SLOT_WHILE) {
        cell::make(slot, TYPE_UNSET);  // while answers unset!
    } else if (LP.loop_kind == natives::SLOT_FORALL) {
        // The last pass's value; at the end the word is given back its start.
        if (ip->kind == K_LOOP_END) *(ip->where == W_GLOBAL ? global_cell(ip->z) : locals + ip->z) = slot[3];
        *slot = base[LP.base];
    } else {
        *slot = base[LP.base + (ip->kind == K_LOOP_END ? 1 : 0)];
    }
    sp = slot + 1;
    if (ip->kind == K_LOOP_END) {
        ip = code + ip->x;
        DISPATCH;
    }
    NEXT;
}

L_SITE: {
    if (!word_holds(*a, ip) || op_after(l, ip)) [[unlikely]] HANDED_OVER(hand_over(*a, ip, sp, R_STEP));
    // The operands as the walker's site reads them: values a word pushes
    // as it stands, or the literals.
    const Cell* series = &ip->k3;
    if (cell::type(series) == TYPE_WORD) {
        series = ip->where2 == W_GLOBAL ? global_cell(ip->y) : ip->where2 == W_LOCAL ? locals + ip->y
                                                                                      : word_value(&ip->k3);
        if (!series || !pushed_as_is(cell::type(series))) [[unlikely]] HANDED_OVER(hand_over(*a, ip, sp, R_STEP));
    }
    const Cell* index = nullptr;
    if (ip->a8 == 0) {
        const Cell& c = l->consts[ip->z];
        index = &c;
        if (cell::type(index) == TYPE_WORD) {
            index = ip->where3 == W_GLOBAL ? global_cell(c.data3) : ip->where3 == W_LOCAL ? locals + c.data3
                                                                                          : word_value(&c);
            if (!index || !pushed_as_is(cell::type(index))) [[unlikely]] {
                HANDED_OVER(hand_over(*a, ip, sp, R_STEP));
            }
        }
    }
    if (cell::type(series) == TYPE_BLOCK && fast::g_block_sites) {
        int32_t n = fast::values_left(series);
        if (n >= 0) {
            if (!index && fast::block_series_op_q(ip->a8)) [[likely]] {
                *sp = *series;
                fast::block_series_op(sp, ip->a8, n);
                sp++;
                NEXT;
            }
            if (!index) {
                stack::g_args.top = sp;
                fast::fast_series_op(series, ip->a8, &ip->k2);
                sp++;
                NEXT;
            }
            if (cell::type(index) == TYPE_INTEGER && int32_t(index->data2) >= 1 && int32_t(index->data2) <= n) {
                const Cell* cells = reinterpret_cast<const Cell*>(memory::buffer_of(series->data2)->head_ptr());
                *sp++ = cells[series->data1 + index->data2 - 1];
                NEXT;
            }
        }
    }
    // A text's length or position: the action's full call, as the walker's
    // site makes it, under its own frame above the gap; on a text these
    // neither raise nor run code, so nothing reads below it.
    if (!index && series::is_text(cell::type(series)) && fast::g_block_sites) {
        LEAVE_GAPS(levels[ip->level], sp);
        fast::fast_series_op(series, ip->a8, &ip->k2);
        sp++;
        NEXT;
    }
    ANSWERED(site_by_walker(*a, ip, sp));
    AFTER_CODE;
    NEXT;
}

L_SITE_OP: {
    // SITE's reads with their places known: a block not past its tail is
    // answered here, anything else (another series, a guard failing) by SITE.
    const Cell* v = ip->where == W_GLOBAL ? global_cell(ip->x) : locals + ip->x;
    const Cell* series = ip->where2 == W_GLOBAL ? global_cell(ip->y) : locals + ip->y;
    if (same_value(v, &ip->k) && cell::type(series) == TYPE_BLOCK && fast::g_block_sites) [[likely]] {
        int32_t n = fast::values_left(series);
        if (n >= 0) [[likely]] {
            // length? answers a new integer, as block_series_op makes it,
            // with no copy of the block's cell first.
            if (ip->a8 == fast::SERIES_LENGTH_Q) {
                cell::make(sp, TYPE_INTEGER, 0, uint32_t(n));
            } else {
                *sp = *series;
                fast::block_series_op(sp, ip->a8, n);
            }
            sp++;
            NEXT;
        }
    }
    goto L_SITE;
}

L_SITE_PICK: {
    const Cell* v = ip->where == W_GLOBAL ? global_cell(ip->x) : locals + ip->x;
    const Cell* series = ip->where2 == W_GLOBAL ? global_cell(ip->y) : locals + ip->y;
    const Cell& c = l->consts[ip->z];
    const Cell* index = ip->where3 == W_GLOBAL ? global_cell(c.data3) : ip->where3 == W_LOCAL ? locals + c.data3 : &c;
    if (same_value(v, &ip->k) && cell::type(series) == TYPE_BLOCK && cell::type(index) == TYPE_INTEGER &&
        fast::g_block_sites) [[likely]] {
        int32_t n = fast::values_left(series);
        if (int32_t(index->data2) >= 1 && int32_t(index->data2) <= n) [[likely]] {
            const Cell* cells = reinterpret_cast<const Cell*>(memory::buffer_of(series->data2)->head_ptr());
            *sp++ = cells[series->data1 + index->data2 - 1];
            NEXT;
        }
    }
    goto L_SITE;
}

L_PICK_AT: {
    if (!word_holds(*a, ip) || op_after(l, ip)) [[unlikely]] HANDED_OVER(hand_over(*a, ip, sp, R_STEP));
    const Cell* series = &ip->k3;
    if (cell::type(series) == TYPE_WORD) {
        series = ip->where2 == W_GLOBAL ? global_cell(ip->y) : ip->where2 == W_LOCAL ? locals + ip->y
                                                                                      : word_value(&ip->k3);
        if (!series || !pushed_as_is(cell::type(series))) [[unlikely]] HANDED_OVER(hand_over(*a, ip, sp, R_STEP));
    }
    if (cell::type(series) == TYPE_BLOCK) [[likely]] {
        if (ip->z == 0) {
            // empty?: a block past its tail is the walker's call.
            int32_t left = fast::values_left(series);
            if (left >= 0) [[likely]] {
                logic::make_at(sp++, left == 0);
                NEXT;
            }
        } else {
            if (const Cell* picked = series_bodies::block_pick(series, ip->z)) *sp = *picked;
            else cell::make(sp, TYPE_NONE);
            sp++;
            NEXT;
        }
    } else if (series::is_text(cell::type(series))) {
        if (ip->z) {
            text_pick_to(series, ip->z, sp);
            sp++;
            NEXT;
        }
        // empty?: a text past its tail is the walker's call.
        int32_t answer = series_bodies::text_empty(series);
        if (answer >= 0) {
            logic::make_at(sp++, answer == 1);
            NEXT;
        }
    }
    // Another series: the library's call, as the walker makes it.
    bool on = false;
    ANSWERED(walk(*a, ip, sp, on));
    if (!on) goto done;
    AFTER_CODE;
    NEXT;
}

L_EACH_BEGIN: {
    Cell* slot = base + ip->y;
    if (levels[ip->level].hand_overs >= kEachHandOvers) [[unlikely]] {
        // A block the walker keeps finishing: the native's own loop serves.
        slot[1] = ip->k;
        sp = slot + 2;
        ip = code + ip->x;
        DISPATCH;
    }
    sp = slot + 2;  // past the block, written with the frames
    if (ip->a8 == natives::SLOT_REDUCE) block::make_at(cell::make(sp++, TYPE_UNSET), ip->z);  // never collects
    NEXT;
}

L_EACH_TAKE: {
    Cell* v = sp - 1;
    Cell* slot = base + ip->y;
    switch (ip->a8) {
        case natives::SLOT_REDUCE:
            cell::clear_new_line(v);
            // The block has room for every expression's value.
            *series::alloc_tail(memory::buffer_of(slot[2].data2)) = *v;
            NEXT;
        case natives::SLOT_ALL:
            if (logic::truthy(v)) NEXT;
            // none in the native's result slot, which held the block
            *slot = ip->k;
            slot->header = TYPE_NONE;
            break;
        default:
            if (!logic::truthy(v)) NEXT;
            *slot = *v;
            break;
    }
    sp = slot + 1;
    ip = code + ip->x;
    DISPATCH;
}

L_EACH_END: {
    Cell* slot = base + ip->y;
    if (ip->a8 == natives::SLOT_REDUCE) {
        *slot = slot[2];
    } else if (ip->a8 == natives::SLOT_ALL && ip->z) {
        *slot = *(sp - 1);
    } else {
        *slot = ip->k;
        slot->header = TYPE_NONE;
    }
    sp = slot + 1;
    ip = code + ip->x;
    DISPATCH;
}

L_TYPE_TEST: {
    Cell* slot = base + ip->y;
    logic::make_at(slot, cell::type(sp - 1) == ip->z);
    sp = slot + 1;
    NEXT;
}

L_BREAK:
L_CONTINUE: {
    if (!word_holds(*a, ip)) [[unlikely]] HANDED_OVER(hand_over(*a, ip, sp, R_STEP));
    const Level& LP = levels[ip->y];
    if (ip->kind == K_BREAK) {
        cell::make(base + LP.base, TYPE_UNSET);
        ip = code + LP.broken_at;
    } else {
        cell::make(base + LP.base + 1, TYPE_UNSET);  // the pass's value, as the loop frame takes it
        ip = code + LP.again_at;
    }
    DISPATCH;
}

L_PATH: {
    // The walker's field site, as its path step tries it: where the general
    // path's two cells would fit, the chain's field when it holds.
    stack::g_args.top = sp;
    if (sp + 2 < stack::g_args_limit) [[likely]] {
        uint32_t method = 1;
        FieldChain& chain = const_cast<List*>(l)->chains[ip->z];
        const Cell* v = chain_hit(chain, method);
        // A head of a function's word keeps a shape in place of a chain.
        if (!v) v = chain.unkept ? shape_load(&ip->k, chain, method) : chain_read_slow(&ip->k, chain, method);
        if (v && method == 0) [[likely]] {
            *sp++ = *v;
            NEXT;
        }
    }
    WALKED(path_by_walker);
    NEXT;
}

L_BLOCK_PATH: {
    // The walker's block site, where the general path's two cells would
    // fit; the path's elements read as they are now.
    stack::g_args.top = sp;
    if (sp + 2 < stack::g_args_limit && block_site(ip->k)) [[likely]] {
        sp++;
        NEXT;
    }
    WALKED(path_by_walker);
    NEXT;
}

L_BLOCK_PICK: {
    // The block site's pick, its word's value read where the list reads
    // words, where the general path's two cells would fit.
    const Cell* v = ip->where == W_GLOBAL ? global_cell(ip->x) : locals + ip->x;
    uint32_t t = cell::type(v);
    if ((t == TYPE_BLOCK || t == TYPE_HASH) && sp + 2 < stack::g_args_limit && fast::g_block_sites) [[likely]] {
        int32_t index = int32_t(ip->y);
        if (index >= 1 && index <= fast::values_left(v)) [[likely]] {
            const Cell* picked =
                reinterpret_cast<const Cell*>(memory::buffer_of(v->data2)->head_ptr()) + v->data1 + uint32_t(index - 1);
            if (!callable_type(cell::type(picked))) [[likely]] {
                *sp++ = *picked;
                NEXT;
            }
        }
    }
    goto L_BLOCK_PATH;
}

L_SET_PATH: {
    // The walker's field site for the set, where the general set's two
    // cells would fit; the value stays the expression's.
    stack::g_args.top = sp;
    if (ip->a8) {
        if (sp + 2 < stack::g_args_limit && fast::g_block_sites && fast::path_poke(&ip->k, sp - 1)) [[likely]] NEXT;
        ANSWERED(set_blocks_path(*a, ip, sp));
        AFTER_CODE;
        NEXT;
    }
    if (sp + 2 < stack::g_args_limit &&
        chain_store(&ip->k, const_cast<List*>(l)->chains[ip->z], sp - 1)) [[likely]] {
        NEXT;
    }
    // A map's new key: the general set under the path's frame.
    ANSWERED(set_blocks_path(*a, ip, sp));
    AFTER_CODE;
    NEXT;
}

L_WALK: {
    WALKED(walk);
    NEXT;
}

L_END:
    if (a->call_slot) {
        if (a != &entry) [[likely]] {
            *a->call_slot = *(sp - 1);  // a compiled call's value, at its callee's cell
            goto call_done;
        }
        *(a->call_slot + 1) = *(sp - 1);
        goto done;
    }
    // The block's value where run_statements leaves it, under its frame,
    // and the cursor where the walker goes on (a block run for its value
    // by run_block_value has none).
    if (a->root) [[likely]] a->root->index = ip->cell;
    stack::g_frames.top = stack::g_frames.bottom + a->floor + 1;
    stack::g_args.arguments = base;
    stack::g_args.top = sp;
    return STATUS_OK;

// The activation's block is done, its value where its caller takes it:
// a compiled call's in its function frame's first cell.
done:
    if (a == &entry) return STATUS_OK;
    *a->call_slot = *(a->call_slot + 1);
call_done:
    {
        Activation* c = a;
        Cell* slot = c->call_slot;  // the callee's cell in the caller, holding the call's value
        ENTER(c->outer);
        leave_call(c);
        ip = a->pc;
        sp = slot + 1;
        AFTER_CODE;
        NEXT;
    }

// A status other than STATUS_OK came out of the activation's instruction:
// `return` or `exit` landing on a compiled call's frame end that call;
// anything else goes on out, through the calls that made it.
status_out:
    st = ended(*a, st);
    if (st == STATUS_OK) goto done;
    if (st == STATUS_BREAK || st == STATUS_CONTINUE) {
        // Of a loop this list runs inline: its frame was the target.
        const Level& here = levels[a->finishing != kNoLevel ? a->finishing : ip->level];
        if (here.loop_level != kNoLevel) {
            const Level& LP = levels[here.loop_level];
            if (here.in_condition) while_condition_error(*a, LP);
            if (st == STATUS_CONTINUE) cell::make(base + LP.base + 1, TYPE_UNSET);
            ip = code + (st == STATUS_BREAK ? LP.broken_at : LP.again_at);
            a->finishing = kNoLevel;  // the list runs on
            DISPATCH;
        }
    }
    if (a == &entry) return st;
    {
        Activation* c = a;
        ENTER(c->outer);
        leave_call(c);
        ip = a->pc;
        goto status_out;
    }

#undef ENTER
#undef DISPATCH
#undef NEXT
#undef ANSWERED
#undef HANDED_OVER
#undef AFTER_CODE
#undef WALKED
#undef INFIX_BY_WALKER
#undef NATIVE_CALL
#undef SAFEPOINT_AT
#undef LEAVE_GAPS
}

}  // namespace

namespace {

// The entered activation's run from instruction `start`: the compiled
// calls an exception leaves are left as they would be.
[[gnu::always_inline]] inline Status dispatch_entered(Activation& entry, uint32_t start) {
    uint32_t calls = g_calls;
    try {
        return dispatch(entry, start);
    } catch (...) {
        while (g_calls > calls) {
            Activation* c = reinterpret_cast<Activation*>(g_call_space) + (g_calls - 1);
            leave_call(c);
        }
        throw;
    }
}

// The list's run in the entered activation, in the caller's body.
[[gnu::always_inline]] inline Status run_entered(Activation& entry) {
    Entered entered(entry);
    return dispatch_entered(entry, 0);
}

}  // namespace

Status detail::run(Activation& entry) { return run_entered(entry); }

const void* detail::label_of(uint8_t kind) {
    if (!g_labels) {
        alignas(Activation) unsigned char none[sizeof(Activation)];
        (void)dispatch(*reinterpret_cast<Activation*>(none), kLabelsWanted);
    }
    return g_labels[kind];
}

namespace {

// The body run_body ran last and its list, while no list was taken out of
// the table since: a native calling one function over and over (a sort's
// comparator) finds its list without the table.
struct BodyRun {
    Node node = 0;
    uint32_t index = 0;
    List* list = nullptr;
    uint64_t seen = 0;
};
BodyRun g_body_run;

inline List* body_list(const Cell* body) {
    BodyRun& last = g_body_run;
    if (last.list && last.node == body->data2 && last.index == body->data1 && last.seen == g_lists_evicted &&
        last.list->valid()) [[likely]] {
        return last.list;
    }
    List* l = whole_list(body->data2, body->data1, TYPE_BLOCK);
    last = BodyRun{body->data2, body->data1, l, g_lists_evicted};
    return l;
}

}  // namespace

namespace {

// Runs a list entered from the walker's run of its block, in the running
// function's context, when it was made for that context (or none) and its
// room is free above the stacks' tops; false for the walker's run. A
// function body's list (framed) has its function frame's result slot
// below the arguments. On success the stacks are as the walker's block
// leaves them: its frame dropped (written by a hand-over or not), the
// value pushed in its result slot.
bool run_here(List* l, bool framed, Status& status) {
    if (l->ctx && (l->ctx != g_running.ctx || l->locals_limit > g_running.limit)) return false;
    uint32_t floor = uint32_t(stack::g_frames.top - stack::g_frames.bottom);
    Cell* base = stack::g_args.top;
    if (!room_for(*l, floor, stack::g_paren_depth, base)) return false;
    native_stack::check();
    Cell* arguments = stack::g_args.arguments;
    Activation a;
    entered(a, l, base, arguments, floor, g_running.values, g_running.ctx, g_running.limit);
    if (framed) {
        a.call_slot = arguments - 1;
        a.framed = true;
    }
    status = run_entered(a);
    if (status == STATUS_OK) {
        stack::g_frames.top = stack::g_frames.bottom + floor;
        stack::g_args.arguments = arguments;
        stack::g_args.top = base + 1;
    }
    return true;
}

}  // namespace

bool run_body(const Cell* body, Status& status) {
    List* l = body_list(body);
    return l && run_here(l, true, status);
}

bool run_block_value(const Cell* block, Status& status) {
    if (!g_enabled || g_tracing || g_compiled || !g_fast_paths) return false;
    List* l = whole_list(block->data2, block->data1, cell::type(block));
    return l && run_here(l, false, status);
}

namespace {

// A runtime-called activation's part of the general call's Running: the
// context's values its cells, given back however the run ends, and the
// function frame written as the general call leaves it when the run does
// not end well (its body flag cleared once the frames went past it).
struct LeanRunning {
    Activation& a;
    RunningValues outer;
    bool ended = false;
    explicit LeanRunning(Activation& a_, Cell* values) : a(a_), outer(g_running) {
        context::cell_of(a.ctx)->data2 = stack::index_of(values) + 1;
        g_running = RunningValues{a.ctx, a.limit, values};
        a.frame_body = true;
    }
    void end(bool ok) {
        context::set_stack_position(a.ctx, a.saved_position);
        g_running = outer;
        ended = true;
        a.frame_body = false;
        if (!ok) write_call_frame(a, stack::g_frames.top <= stack::g_frames.bottom + a.floor - 1);
    }
    ~LeanRunning() {
        if (!ended) end(false);
    }
    LeanRunning(const LeanRunning&) = delete;
    LeanRunning& operator=(const LeanRunning&) = delete;
};

}  // namespace

bool run_lean_call(const Cell* callee, const Cell* given, uint32_t leading, uint64_t unfilled, const Cell* word,
                   Status& status) {
    List* l = body_list(function::payload(callee, function::PAYLOAD_BODY));
    Node ctx = callee->data1;
    if (!l || (l->ctx && l->ctx != ctx)) return false;
    // The cells as the general call pushes them (the caller has found room
    // for them below the stack's limit), made first when they are not yet.
    Cell* slot = stack::g_args.top;
    Cell* values = slot + 1;
    uint32_t count = uint32_t(unfilled & kUnfilledCount);
    Cell* base = values + leading + count;
    if (base >= stack::g_args.end && !stack::make_cells(base)) return false;
    uint32_t limit = uint32_t(stack::g_args.end - values);
    uint32_t floor = uint32_t(stack::g_frames.top - stack::g_frames.bottom) + 1;  // with the function frame
    if ((l->ctx && l->locals_limit > limit) || !room_for(*l, floor, stack::g_paren_depth, base)) return false;
    *slot = *callee;
    // Most callbacks take one or two arguments: copied with no loop.
    switch (leading) {
        case 2: values[1] = given[1]; [[fallthrough]];
        case 1: values[0] = given[0]; [[fallthrough]];
        case 0: break;
        default:
            for (uint32_t i = 0; i < leading; i++) values[i] = given[i];
    }
    for (uint32_t k = 0; k < count; k++) {
        cell::make(values + leading + k, (unfilled >> (6 + k)) & 1 ? TYPE_LOGIC : TYPE_NONE);
    }
    stack::g_args.top = base;
    Activation a;
    entered(a, l, base, values, floor, values, ctx, limit);
    a.call_slot = slot;
    a.framed = true;
    a.frame_word = word;
    a.frame_body = false;
    a.caller_arguments = stack::index_of(stack::g_args.arguments);
    a.saved_position = context::stack_position(ctx);
    // The function frame, written by the doors, as the general call marks it.
    stack::g_frames.top++;
    stack::g_args.arguments = values;
    {
        Entered entered(a);
        stack::g_gaps = true;
        gc::safepoint();
        LeanRunning running(a, values);
        native_stack::check();
        status = dispatch_entered(a, l->call_entry);  // the safepoint passed above
        if (status == STATUS_RETURN || status == STATUS_EXIT) status = STATUS_OK;
        running.end(status == STATUS_OK);
    }
    if (status == STATUS_OK) {
        // As the general call ends: the frame dropped, the value the callee's cell's.
        stack::g_frames.top = stack::g_frames.bottom + floor - 1;
        stack::g_args.arguments = stack::g_args.bottom + a.caller_arguments;
        *slot = *values;
        stack::g_args.top = slot + 1;
    }
    return true;
}

}  // namespace kov::interpreter::vm

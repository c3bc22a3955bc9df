// Marking: which buffers the roots reach.
//
// Every datatype has one marking row, saying which payload words of its
// cells name series and how to follow them. Following never recurses: a
// newly marked buffer of cells goes on the work list, and the list is
// drained by one loop that scans each such buffer once. Cycles end because
// a buffer is queued only when its mark is first set.
//
// Marking a large heap waits mostly on memory: the buffer a cell names is
// rarely in the cache. So the drain loop, scanning a buffer's cells, does
// not test each named buffer's mark at once: it asks for the buffer's
// header to be fetched and parks the buffer in a short queue, testing and
// setting the mark of the buffer parked longest ago, whose header has
// arrived meanwhile. Every drain empties the queue, so when a drain ends
// every buffer the roots reach is marked, as before. The stress build's
// check that a named node is in use waits there too: its frame and slot
// are read when the buffer is parked, the buffer's back reference and
// in-use flag when it is settled, from the header fetched meanwhile.
//
// The ownership table is held weakly. Its own series are marked as a root,
// its entries are not: after everything else is marked, an entry whose
// series or owner did not survive leaves the table (and a series that
// outlived its owner loses its owned mark, so it can be owned again); only
// then are the surviving entries' values marked.
#include <cstdio>

#include "evaluator/lexer.h"
#include "runtime/stack.h"
#include "runtime/collector-internal.h"
#include "runtime/externals.h"
#include "runtime/fatal.h"
#include "runtime/hashtable.h"
#include "runtime/ownership.h"
#include "runtime/poison.h"
#include "runtime/root.h"
#include "runtime/slots.h"

namespace kov::gc {

namespace {

// Context cell header flag: the values live on the argument stack.
constexpr uint32_t kValuesOnStack = 0x400000;
constexpr uint32_t kFewWords = 0x2000000;  // word 1 names the words block, not a word table
// event! header flag: word 2 holds a block.
constexpr uint32_t kEventHoldsBlock = 0x1000;

struct Row {
    MarkRule rule;
    MarkExtra extra;
};

constexpr Row row_for(uint32_t type) {
    switch (type) {
        case TYPE_BLOCK: case TYPE_PAREN: case TYPE_PATH: case TYPE_LIT_PATH: case TYPE_SET_PATH:
        case TYPE_GET_PATH:
            return {MarkRule::block, nullptr};
        case TYPE_HASH: case TYPE_MAP:
            return {MarkRule::indexed_block, nullptr};
        case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_TAG: case TYPE_EMAIL: case TYPE_REF:
            return {MarkRule::text, nullptr};
        case TYPE_SYMBOL:
            return {MarkRule::symbol, nullptr};
        case TYPE_BITSET: case TYPE_VECTOR: case TYPE_BINARY: case TYPE_IMAGE:
            return {MarkRule::bytes, nullptr};
        case TYPE_CONTEXT:
            return {MarkRule::context, nullptr};
        case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD: case TYPE_REFINEMENT:
            return {MarkRule::word, nullptr};
        case TYPE_OBJECT: case TYPE_ERROR: case TYPE_PORT:
            return {MarkRule::object, nullptr};
        case TYPE_FUNCTION: case TYPE_ROUTINE:
            return {MarkRule::function, nullptr};
        case TYPE_NATIVE: case TYPE_ACTION: case TYPE_OP:
            return {MarkRule::native, nullptr};
        case TYPE_HANDLE:
            return {MarkRule::handle, nullptr};
        case TYPE_EVENT:
            return {MarkRule::event, nullptr};
        default:
            return {MarkRule::nothing, nullptr};
    }
}

struct Rows {
    Row rows[TYPE_ID_LIMIT];
    constexpr Rows() : rows{} {
        for (uint32_t t = 0; t < TYPE_ID_LIMIT; t++) rows[t] = row_for(t);
    }
};
Rows g_rows;

// A bit per type whose cells name nothing (no rule, no extra step): the
// drain loop passes such a cell after one test, and most cells of loaded
// data are such numbers, dates and the like.
static_assert(TYPE_ID_LIMIT <= 64);
constexpr uint64_t inert_types(const Rows& r) {
    uint64_t bits = 0;
    for (uint32_t t = 0; t < TYPE_ID_LIMIT; t++)
        if (r.rows[t].rule == MarkRule::nothing && !r.rows[t].extra) bits |= 1ull << t;
    return bits;
}
uint64_t g_inert = inert_types(Rows{});

// Buffers of cells marked but not yet scanned.
SystemList<SeriesBuffer*> g_work;
// Fixed buffers marked in this collection; compaction never walks them, so
// their marks are cleared from this list at the end.
SystemList<SeriesBuffer*> g_fixed;

[[noreturn]] void dead_node(Node node) {
    std::fprintf(stderr, "*** Heap check failed: a live value names node %u, which is not in use\n", node);
    sys::runtime_error(sys::RT_ASSERTION, KOV_HERE);
}

// Sets the buffer's mark; true when it was not set before.
bool mark_buffer(SeriesBuffer* b) {
    if (b->flags & SERIES_MARK) return false;
    b->flags |= SERIES_MARK;
    if (b->flags & SERIES_FIXED) g_fixed.push(b);
    return true;
}

void queue_cells(SeriesBuffer* b) {
    if (b->unit() == 16) g_work.push(b);
}

// The buffers parked while their headers are fetched (see the file
// comment), oldest at `g_parked_first`, with the node that named each and
// what settling one does once its mark is newly set: nothing more, queue
// its cells (when it holds cells), or mark the hash table whose record it
// is.
enum class Then : uint8_t { nothing, cells, table };
struct Parked {
    SeriesBuffer* buffer;
    Node node;
    Then then;
};
constexpr uint32_t kParked = 16;  // a power of two: about one memory latency of scanning
Parked g_parked[kParked];
uint32_t g_parked_first = 0;
uint32_t g_parked_count = 0;
// The node settled last, whose buffer is marked: the cells of a block
// often name one node again and again (its words' context), and parking
// it once more would only find its mark set.
Node g_settled = 0;

// Inlined into every parking step: a call there costs more than its body.
[[gnu::always_inline]] inline void settle(const Parked& p);

inline void park(Node node, Then then) {
    if (!node || node == g_settled) return;
    if (kStress && !detail::node_holds_buffer(node)) dead_node(node);
    SeriesBuffer* b = memory::buffer_of(node);
    poison::prefetch(b);
    if (g_parked_count == kParked) {
        Parked oldest = g_parked[g_parked_first];
        g_parked[g_parked_first] = {b, node, then};
        g_parked_first = (g_parked_first + 1) & (kParked - 1);
        settle(oldest);
        return;
    }
    g_parked[(g_parked_first + g_parked_count) & (kParked - 1)] = {b, node, then};
    g_parked_count++;
}

// A table's own buffers and its data block, parked like a cell's.
const hashtable::Marker kParkingMarker{
    [](Node n) {
        park(n, Then::nothing);
        return true;  // the table engine does not read the answer
    },
    [](Node n) { park(n, Then::cells); },
};

inline void settle(const Parked& p) {
    if (kStress && !detail::buffer_serves(p.buffer, p.node)) dead_node(p.node);
    g_settled = p.node;
    if (!mark_buffer(p.buffer)) return;
    if (p.then == Then::cells) queue_cells(p.buffer);
    // Its record marked, the table counts as handled (see mark_table).
    else if (p.then == Then::table) hashtable::mark(p.buffer->node, kParkingMarker);
}

bool settle_oldest() {
    if (!g_parked_count) return false;
    Parked p = g_parked[g_parked_first];
    g_parked_first = (g_parked_first + 1) & (kParked - 1);
    g_parked_count--;
    settle(p);
    return true;
}

// A table's structure and content, once per collection: the record is
// marked only here, so a marked record means the table was handled.
void mark_table(Node table) {
    if (!table || (memory::buffer_of(table)->flags & SERIES_MARK)) return;
    hashtable::mark(table, hashtable::Marker{mark_node, mark_block});
}

// What a cell's marking row does, with the steps of `Steps`: `block` marks
// a buffer and what its cells reach, `buffer` a buffer alone, `table` a hash
// table. Marking from the roots takes them at once, the drain loop parks
// the buffers (see the file comment).
template <typename Steps>
inline void mark_by_row(const Cell* c) {
    const Row& row = g_rows.rows[cell::type(c)];
    MarkRule rule = row.rule;
    // The extra step first: the order of marking steps does not matter, and
    // the cells that name nothing (most of them) then end at the switch.
    if (row.extra) [[unlikely]] row.extra(c);
    switch (rule) {
        case MarkRule::nothing:
            break;
        case MarkRule::block:
            Steps::block(c->data2);
            break;
        case MarkRule::indexed_block:
            Steps::block(c->data2);
            Steps::table(c->data3);
            break;
        case MarkRule::text:
        case MarkRule::symbol:
            Steps::buffer(c->data2);
            Steps::buffer(c->data3);
            break;
        case MarkRule::bytes:
            Steps::buffer(c->data2);
            break;
        case MarkRule::context:
            // A words block's cells are read too: a copy of a context cell
            // (a native keeps its spec's) may be all that reaches the words,
            // and their context only through them.
            if (c->header & kFewWords) Steps::block(c->data1);
            else Steps::table(c->data1);
            if (!(c->header & kValuesOnStack)) Steps::block(c->data2);
            break;
        case MarkRule::word:
            // A context's node holds its context cell and its self cell, so
            // marking it as a block marks the context; a `self` word, whose
            // index is -1, is covered by the same step.
            Steps::block(c->data1);
            break;
        case MarkRule::object:
            Steps::block(c->data1);
            Steps::block(c->data3);
            break;
        case MarkRule::function:
            Steps::block(c->data1);
            Steps::block(c->data2);
            Steps::block(c->data3);
            break;
        case MarkRule::native: {
            Steps::block(c->data2);
            Steps::block(c->data3);
            uint32_t source = (c->header >> 16) & 0xFF;
            if (cell::type(c) == TYPE_OP && (source == TYPE_FUNCTION || source == TYPE_ROUTINE)) {
                Steps::block(c->data1);
            }
            break;
        }
        case MarkRule::handle: {
            int32_t handle = int32_t(c->data3);
            if (handle >= 0 && handle < externals::capacity()) externals::mark(handle);
            break;
        }
        case MarkRule::event:
            if (c->header & kEventHoldsBlock) Steps::block(c->data2);
            break;
    }
}

struct AtOnce {
    static void block(Node n) { mark_block(n); }
    static void buffer(Node n) { mark_node(n); }
    static void table(Node n) { mark_table(n); }
};

struct Parking {
    static void block(Node n) { park(n, Then::cells); }
    static void buffer(Node n) { park(n, Then::nothing); }
    static void table(Node n) { park(n, Then::table); }
};

constexpr size_t kScanAhead = 4;

void drain() {
    for (;;) {
        if (!g_work.empty()) {
            SeriesBuffer* b = g_work.pop();
            // The buffers of a large block were queued while it was
            // scanned and come off the list long after: fetch the cells of
            // the one a few pops ahead, which is popped next unless the
            // scans before it queue more.
            if (g_work.size() >= kScanAhead) {
                auto* ahead = reinterpret_cast<const char*>(g_work[g_work.size() - kScanAhead]);
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + 64);
            }
            auto* cell = reinterpret_cast<const Cell*>(b->head_ptr());
            auto* end = reinterpret_cast<const Cell*>(b->tail_ptr());
            for (; cell < end; cell++)
                if (!(g_inert >> cell::type(cell) & 1)) mark_by_row<Parking>(cell);
        } else if (!settle_oldest()) {
            return;
        }
    }
}

// The ownership table's entries (see the file comment).
void settle_ownership(Node table) {
    if (!table) return;
    drain();
    auto marked = [](Node n) { return n && (memory::buffer_of(n)->flags & SERIES_MARK); };
    hashtable::each_entry(table, [&](Node key, Cell* values) {
        const Cell* owner = values + 1;
        uint32_t t = cell::type(owner);
        Node context = (t == TYPE_OBJECT || t == TYPE_ERROR || t == TYPE_PORT) ? owner->data1 : 0;
        bool key_lives = marked(key);
        if (key_lives && marked(context)) return;
        Cell* gone = hashtable::delete_(table, key);
        gone[-1].data1 = 0;  // the entry's key word
        for (int i = 0; i < 3; i++) cell::make(gone + i, TYPE_UNSET);
        if (key_lives) memory::buffer_of(key)->flags &= ~SERIES_OWNED;
    });
    hashtable::each_entry(table, [](Node, Cell* values) { mark_cells(values, values + 3); });
    drain();
}

}  // namespace

bool mark_node(Node node) {
    if (!node) return false;
    if (kStress && !detail::node_in_use(node)) dead_node(node);
    return mark_buffer(memory::buffer_of(node));
}

void mark_block(Node node) {
    if (!node) return;
    if (kStress && !detail::node_in_use(node)) dead_node(node);
    SeriesBuffer* b = memory::buffer_of(node);
    if (mark_buffer(b)) queue_cells(b);
}

void mark_context(Node node) { mark_block(node); }

void mark_cells(const Cell* first, const Cell* end) {
    for (; first < end; first++) mark_cell(first);
}

void mark_cell(const Cell* c) { mark_by_row<AtOnce>(c); }

void set_mark_rule(uint32_t type, MarkRule rule, MarkExtra extra) {
    if (type >= TYPE_ID_LIMIT) return;
    g_rows.rows[type] = {rule, extra};
    g_inert = inert_types(g_rows);
}

MarkRule mark_rule(uint32_t type) { return type < TYPE_ID_LIMIT ? g_rows.rows[type].rule : MarkRule::nothing; }

namespace detail {

bool node_holds_buffer(Node node) {
    memory::NodeFrame* frame = memory::node_frame(node);
    if (!frame) return false;
    uintptr_t slot = frame->slots[node & ((1u << memory::kNodeSlotBits) - 1)];
    // Free slots hold links (slot numbers); used ones hold buffer addresses.
    return slot > frame->capacity + 1;
}

bool buffer_serves(const SeriesBuffer* b, Node node) { return b->node == node && (b->flags & SERIES_IN_USE); }

bool node_in_use(Node node) { return node_holds_buffer(node) && buffer_serves(memory::buffer_of(node), node); }

void mark_everything() {
    // The stacks' records compiled code has not written yet are written
    // first: the argument stack's cells below the top are all live then.
    stack::fill_gaps();
    g_work.clear();
    g_fixed.clear();
    g_settled = 0;

    for (Node segment : root::segments()) mark_block(segment);
    drain();
    mark_table(hashtable::symbol_index());
    Node owned = ownership::table();
    if (owned) hashtable::mark_structure(owned, hashtable::Marker{mark_node, mark_block});
    if (stack::g_args.bottom) mark_cells(stack::g_args.bottom, stack::g_args.top);
    stack::mark_frames(mark_context);
    lexer::mark_buffers([](Cell* c) { mark_cell(c); });
    if (cell::type(slots::block_value()) == TYPE_BLOCK) mark_cell(slots::block_value());
    for (Cell* c : root_cells()) mark_cell(c);
    for (MarkerFn marker : markers()) {
        if (marker) marker();
        drain();
    }
    drain();
    // Pins last: a pinned buffer keeps everything its cells reach, also when
    // an expansion has abandoned it and its node names a newer buffer.
    for (const PinEntry& pin : pins()) {
        if (!pin.node) continue;
        mark_block(pin.node);
        if (pin.buffer && pin.buffer != memory::buffer_of(pin.node) && mark_buffer(pin.buffer)) {
            queue_cells(pin.buffer);
        }
    }
    drain();
    settle_ownership(owned);
}

void clear_fixed_marks() {
    for (SeriesBuffer* b : g_fixed) b->flags &= ~SERIES_MARK;
    g_fixed.clear();
}

void release_marking_lists() {
    g_work.release();
    g_fixed.release();
}

}  // namespace detail

}  // namespace kov::gc

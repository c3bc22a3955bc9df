/*
 * Keeps track of which object must be told when a value nested in its fields changes in place. set
 * and unset walk blocks and objects recursively, and for each series or bitset they update a flag
 * and a table entry together. check reads the flag first, so a change to an unowned series costs
 * no lookup, and otherwise passes the entry's owner and field to the object's handler. Both walks
 * use the cycle stack to stop at a block or object they are already inside.
 */
#include "runtime/ownership.h"

#include "datatypes/context.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/unset.h"
#include "runtime/cycles.h"
#include "runtime/hashtable.h"
#include "runtime/words.h"

namespace kov::ownership {

namespace {

constexpr int32_t kTableSize = 1000;
constexpr int32_t kValueCells = 3;

// Zero until init has run: owner_of then answers null, while set and unset need the table already
// made.
Node g_table = 0;

// The kinds of value that own a buffer of their own.
bool recorded_type(uint32_t t) { return series::is_series(t) || t == TYPE_BITSET; }

// An image's mark sits in the cell itself, so it belongs to that one cell; any other mark sits in
// the buffer and shows through every cell holding the node.
bool marked(const Cell* value) {
    if (cell::type(value) == TYPE_IMAGE) return (value->header & kImageOwnedFlag) != 0;
    return value->data2 && (memory::buffer_of(value->data2)->flags & SERIES_OWNED);
}

void set_mark(Cell* value, bool on) {
    if (cell::type(value) == TYPE_IMAGE) {
        if (on) value->header |= kImageOwnedFlag;
        else value->header &= ~kImageOwnedFlag;
        return;
    }
    SeriesBuffer* b = memory::buffer_of(value->data2);
    if (on) b->flags |= SERIES_OWNED;
    else b->flags &= ~SERIES_OWNED;
}

// The cells of a block-like value from its head to its tail, each handed
// to fn by address; fn may not grow the block.
template <typename Fn>
void each_cell(const Cell* blk, Fn fn) {
    SeriesBuffer* b = memory::buffer_of(blk->data2);
    uint32_t n = b->used() / 16;
    // The buffer is looked up again for each cell, so it may move while fn runs. With 80 bytes
    // used and data1 = 2, cells 2, 3 and 4 are visited; an index at or past the tail visits none.
    for (uint32_t i = blk->data1; i < n; i++) fn(reinterpret_cast<Cell*>(memory::buffer_of(blk->data2)->head_ptr()) + i);
}

}  // namespace

// Indexed by the enum's value, so both lists must keep the order of Change: changed is 5 and finds
// "changed".
const char* change_word(Change c) {
    static const char* const kWords[] = {
        "append", "appended", "insert", "inserted", "change", "changed", "clear", "cleared",
        "poke", "poked", "put", "put-ed", "remove", "removed", "random", "randomized",
        "reverse", "reversed", "sort", "sorted", "swap", "swaped", "take", "taken",
        "trim", "trimmed", "move", "moved", "uppercase", "lowercase", "set-path",
    };
    return kWords[int(c)];
}

// Unlike kWords this array is built on each call, so it takes the pointers words::cells holds at
// that moment.
const Cell* change_word_cell(Change c) {
    const words::WordCells& w = words::cells;
    const Cell* const kCells[] = {
        w.append, w.appended, w.insert, w.inserted, w.change, w.changed, w.clear, w.cleared,
        w.poke, w.poked, w.put, w.put_ed, w.remove, w.removed, w.random, w.randomized,
        w.reverse, w.reversed, w.sort, w.sorted, w.swap, w.swaped, w.take, w.taken,
        w.trim, w.trimmed, w.move, w.moved, w.uppercase, w.lowercase, w.set_path,
    };
    return kCells[int(c)];
}

void init() { g_table = hashtable::new_table(kTableSize, nullptr, hashtable::KIND_OWNERSHIP, kValueCells); }

Node table() { return g_table; }

void set(Cell* value, const Cell* owner, const Cell* field) {
    uint32_t t = cell::type(value);
    if (recorded_type(t)) {
        if (!marked(value)) {
            Cell v = *value, o = *owner, f = *field;
            set_mark(value, true);
            Cell* entry = hashtable::put(g_table, v.data2);
            // v was copied before marking, so for an image it lacks the flag; the marked cell is
            // stored instead.
            entry[0] = t == TYPE_IMAGE ? *value : v;
            entry[1] = o;
            entry[2] = f;
        }
        // Reached even when the value was already marked, so unowned cells put into an owned block
        // since then are recorded too.
        if (!series::is_block_like(t) || cycles::find(value->data2)) return;
        cycles::Guard guard;
        cycles::push(value->data2);
        Cell blk = *value;
        each_cell(&blk, [&](Cell* c) { set(c, owner, field); });
        return;
    }
    if (!object::object_type(t)) return;
    Node ctx = value->data1;
    // An object that is itself an owner keeps its contents; the walk does not enter it.
    if ((context::cell_of(ctx)->header & context::kOwnerFlag) || cycles::find(ctx)) return;
    cycles::Guard guard;
    cycles::push(ctx);
    Node owner_ctx = owner->data1;
    uint32_t n = context::word_count(ctx);
    for (uint32_t i = 0; i < n; i++) {
        Cell* v = context::value_at(ctx, i);
        if (object::object_type(cell::type(v)) && v->data1 == owner_ctx) continue;
        // The innermost field wins: a string in field c of an object held in field b is recorded
        // under c. Cells of a block keep the field of the block.
        Cell w = *context::word_at(ctx, i);
        set(v, owner, &w);
    }
}

void set_and_mark(Cell* value, const Cell* owner, const Cell* field) {
    set(value, owner, field);
    // Must follow set, which turns back at a flagged context: flagged first, an owner passed as
    // its own value would have nothing recorded.
    context::cell_of(owner->data1)->header |= context::kOwnerFlag;
}

void unset(Cell* value) {
    uint32_t t = cell::type(value);
    if (object::object_type(t)) {
        Node ctx = value->data1;
        if (cycles::find(ctx) || (context::cell_of(ctx)->header & context::kOwnerFlag)) return;
        cycles::Guard guard;
        cycles::push(ctx);
        uint32_t n = context::word_count(ctx);
        for (uint32_t i = 0; i < n; i++) unset(context::value_at(ctx, i));
        return;
    }
    if (!recorded_type(t)) return;
    set_mark(value, false);
    Cell* entry = hashtable::get(g_table, value->data2);
    // Without an entry the walk ends here and the contents keep their own marks.
    if (!entry) return;
    // Blanked first, so whatever deletion leaves of the entry refers to no value or owner.
    for (int i = 0; i < kValueCells; i++) cell::make(entry + i, TYPE_UNSET);
    hashtable::delete_(g_table, value->data2);
    if (!series::is_block_like(t) || cycles::find(value->data2)) return;
    cycles::Guard guard;
    cycles::push(value->data2);
    Cell blk = *value;
    each_cell(&blk, [](Cell* c) { unset(c); });
}

void unset_range(const Cell* blk, uint32_t index, uint32_t count) {
    SeriesBuffer* b = memory::buffer_of(blk->data2);
    uint32_t n = b->used() / 16;
    // index counts from the block's head, not from data1. The sum is 64-bit so a huge count means
    // "to the tail": 5 + 0xFFFFFFFF would wrap to 4 in 32 bits and visit nothing.
    for (uint32_t i = index; i < n && i < uint64_t(index) + count; i++) {
        unset(reinterpret_cast<Cell*>(memory::buffer_of(blk->data2)->head_ptr()) + i);
    }
}

Cell* owner_of(Node node) { return g_table && node ? hashtable::get(g_table, node) : nullptr; }

namespace {

// The owner's handler, if any, for a value that may be owned.
[[gnu::noinline]] bool call_owner(const Cell* value, Change action, const Cell* new_value, int index, int part) {
    uint32_t t = cell::type(value);
    Node key;
    if (object::object_type(t)) key = value->data1;
    else if (recorded_type(t) && marked(value)) key = value->data2;
    else return false;
    Cell* entry = owner_of(key);
    if (!entry || !entry[1].data3) return false;
    // Copied out because the handler may change ownership, and unset blanks the entry's cells.
    Cell owner = entry[1], field = entry[2], target = *value;
    Cell passed = new_value ? *new_value : *none::value();
    object::call_on_deep_change(&owner, &field, &target, change_word_cell(action), &passed, index, part);
    return true;
}

}  // namespace

bool check(const Cell* value, Change action, const Cell* new_value, int index, int part) {
    // The common case, a series nobody owns, is answered by its flag alone.
    uint32_t t = cell::type(value);
    // Only a short cut: call_owner applies the same test to images and bitsets that get past it.
    if (series::is_series(t) && t != TYPE_IMAGE && !marked(value)) return false;
    return call_owner(value, action, new_value, index, part);
}

}  // namespace kov::ownership

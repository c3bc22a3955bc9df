// Each table kind driven by random operations against a brute-force model.
// Fixed seeds; a failure names the seed and the step. Every few steps all
// series of the table move to new buffers and a collection compacts them,
// so the engine is also checked to reach everything through nodes.
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "runtime/actions.h"
#include "runtime/hashtable.h"
#include "tests/unit/hashtable-fixture.h"

using namespace kov;
using hashtable::Record;
using kov::test::HashTest;

namespace {

// Each randomized test starts a new std::mt19937 from every seed in turn and builds a fresh table
// and model for it, so a failing seed can be run alone. Draws are cut down with % instead of a
// library distribution, since distributions may give different results from one standard library
// to another.
constexpr uint32_t kSeeds[] = {1, 77, 2024};

// Keys whose equal values hash equally: integers, chars without case and
// strings in mixed case at every unit width.
std::vector<Cell> key_pool() {
    std::vector<Cell> keys;
    for (int i = -2; i < 4; i++) keys.push_back(test::integer(i));
    for (uint32_t ch : {0x30u, 0x23u, 0x3B1u}) {
        Cell c;
        cell::make(&c, TYPE_CHAR, 0, ch);
        keys.push_back(c);
    }
    // Eight spellings at three unit widths make 24 string cells. "ab" in one-byte units and "AB"
    // in four-byte units are equal under the loose comparison, so they must land in the same
    // bucket. The empty string takes part at each width too.
    for (const char* s : {"a", "A", "ab", "Ab", "AB", "xyz", "XyZ", ""}) {
        for (uint32_t unit : {1u, 2u, 4u}) keys.push_back(test::text(s, unit));
    }
    Cell none, unset;
    keys.push_back(*cell::make(&none, TYPE_NONE));
    keys.push_back(*cell::make(&unset, TYPE_UNSET));
    keys.push_back(test::float_value(std::nan("")));  // equal to nothing, itself included
    return keys;
}

// The stored cell goes first and the looked-up key second, and the models keep that order
// throughout. The casts are there because compare takes mutable pointers.
bool holds(const Cell& cell, const Cell& key, int op) {
    return actions::compare(const_cast<Cell*>(&cell), const_cast<Cell*>(&key), op);
}

// ---- Kind 0 --------------------------------------------------------------

// A hash! block edited the way the block actions edit it, beside a vector
// of the cells it must hold.
struct HashBlock {
    Node block;
    Node table;
    std::vector<Cell> model;

    HashBlock() {
        block = memory::alloc_cells(4);
        Cell value = test::block_value(block);
        table = hashtable::new_table(0, &value, hashtable::KIND_HASH, 0);
    }

    // The length comes from the model, not from the block's tail. Within an edit the two differ
    // for a moment: after grow_by the block is already longer while length() still gives the old
    // count, and the edits rely on that.
    int32_t length() const { return int32_t(model.size()); }
    // The buffer is looked up through the node on each call, because growing the block or a
    // collection may move it. A pointer from here must not be held across either.
    Cell* cells() const { return test::cells_of(block); }

    void grow_by(int32_t n) {
        for (int32_t k = 0; k < n; k++) series::alloc_tail(memory::buffer_of(block));
    }

    void append(const Cell& v) {
        grow_by(1);
        // The model has not grown yet, so length() is the position of the cell just allocated.
        // Once the model has the value, the same cell is at length() - 1, which is what add_key
        // receives.
        cells()[length()] = v;
        model.push_back(v);
        // The table is told only a position and reads the key from the block, so the cell has to
        // be written before this call.
        hashtable::add_key(table, length() - 1);
    }

    void insert(int32_t at, const std::vector<Cell>& values) {
        int32_t n = int32_t(values.size()), len = length();
        grow_by(n);
        std::memmove(cells() + at + n, cells() + at, size_t(len - at) * 16);
        // The arguments are the shift, the first moved cell's old position and the number of moved
        // cells. Inserting 2 values at 2 into 5 cells gives (2, 2, 3): old positions 2 to 4 become
        // 4 to 6. The result is true when the table did not patch its entries and wants a rebuild.
        bool rebuild = hashtable::update_moved_cells(table, n, at, len - at, true);
        for (int32_t k = 0; k < n; k++) cells()[at + k] = values[size_t(k)];
        model.insert(model.begin() + at, values.begin(), values.end());
        // A rebuild indexes the whole block, the new cells included, so they must already be
        // written by now. After a successful patch only the moved cells are right, and each
        // inserted one is added by itself.
        if (rebuild) hashtable::resize(table, length());
        else for (int32_t k = 0; k < n; k++) hashtable::add_key(table, at + k);
    }

    void remove(int32_t at, int32_t n, bool by_part) {
        int32_t len = length();
        // The count is cut to the end of the block: removing 3 cells at 4 from a block of 5
        // removes 1.
        n = std::min(n, len - at);
        // With by_part the removed positions leave the index first, in a call of their own.
        // Without it, update_moved_cells with its negative shift must also drop them. Both routes
        // have to end in the same consistent table.
        if (by_part) hashtable::remove_part(table, at, n);
        // Removing 3 cells at 2 from 8 gives (-3, 5, 3): old positions 5 to 7 become 2 to 4.
        // Unlike in insert, the table is told before the cells move, but the positions passed are
        // again the old ones.
        bool rebuild = hashtable::update_moved_cells(table, -n, at + n, len - at - n, true);
        std::memmove(cells() + at, cells() + at + n, size_t(len - at - n) * 16);
        memory::buffer_of(block)->tail -= uint32_t(n) * 16;
        model.erase(model.begin() + at, model.begin() + at + n);
        if (rebuild) hashtable::resize(table, length());
    }

    // The cells [from, from + count) go before the cell at `to`.
    void move(int32_t to, int32_t from, int32_t count) {
        // For a part of 2 cells at 3, the targets 3, 4 and 5 all leave the order as it is, so
        // neither the cells nor the table are touched.
        if (to >= from && to <= from + count) return;  // the part stays where it is
        // One rotation serves both the block's cells and the model's iterators. In "abcdef",
        // moving 2 cells from 4 to 1 rotates [1, 6) around 4 and gives "aefbcd". Moving 2 cells
        // from 1 to 6 rotates the same range around 3 and gives "adefbc", where the part starts at
        // to - count = 4.
        auto rotate = [&](auto first) {
            if (to < from) std::rotate(first + to, first + from, first + from + count);
            else std::rotate(first + from, first + from + count, first + to);
        };
        rotate(cells());
        rotate(model.begin());
        // The table hears of the move after the cells have changed places, yet it gets the
        // positions from before the move.
        hashtable::move_part(table, to, from, count);
    }

    void change(int32_t at, const Cell& v) {
        // The position leaves the index while its old cell is still in the block, and joins it
        // again once the new cell is written. Overwriting first would leave the index holding a
        // key the block no longer shows.
        hashtable::remove(table, at);
        cells()[at] = v;
        model[size_t(at)] = v;
        hashtable::add_key(table, at);
    }

    // A cell overwritten in place, as poke writes it: the index takes it up
    // only when a look-up or an edit needs it.
    void poke(int32_t at, const Cell& v) {
        cells()[at] = v;
        model[size_t(at)] = v;
        // Only the position and the new cell's type are passed on. Until the cell is taken up, its
        // reverse entry reads 0xFFFFFFFE and the pending list names it, and expect_consistent
        // accepts that state.
        hashtable::leave(table, at, cell::type(&v));
    }

    void clear_from(int32_t at) {
        // The positions leave the index before the tail is cut, while their cells still belong to
        // the block. When at equals the length the count is 0 and nothing should change.
        hashtable::remove_part(table, at, length() - at);
        memory::buffer_of(block)->tail = memory::buffer_of(block)->head + uint32_t(at) * 16;
        model.resize(size_t(at));
    }

    // The answer a scan of the block gives.
    int32_t scan(const Cell& key, int32_t head, int32_t skip, int op, bool last, bool reverse) const {
        // Both last and reverse look for the match nearest the end of their range: last among the
        // cells from head on, reverse among those before head.
        bool backward = last || reverse;
        int32_t best = -1;
        for (int32_t g = 0; g < length(); g++) {
            if (reverse ? g >= head : g < head) continue;
            // Going backward, distance 0 is the cell just before head. With last, head 0 and skip
            // 2, cell 0 has distance -1 and cell 1 has -2, so odd positions qualify. The double
            // modulo below brings negative distances into [0, skip).
            int64_t distance = backward ? int64_t(head) - g - 1 : int64_t(g) - head;
            if (((distance % skip) + skip) % skip != 0) continue;
            if (!holds(model[size_t(g)], key, op)) continue;
            // The loop runs upward in each mode. A forward search stops at its first match, while
            // a backward one goes on, so that best ends as the highest matching position.
            best = g;
            if (!backward) break;
        }
        return best;
    }
};

// Every cell is indexed exactly once, in the bucket its reverse entry names
// (a chained one at the place in the chain its entry names), beside only
// cells equal to it, or left out of every bucket and listed; the counts
// agree with the flags.
void expect_consistent(const HashBlock& h) {
    Record* r = hashtable::record(h.table);
    SeriesBuffer* fb = memory::buffer_of(r->flags);
    auto* flags = reinterpret_cast<uint32_t*>(fb->head_ptr());
    auto* keys = reinterpret_cast<int32_t*>(memory::buffer_of(r->keys)->head_ptr());
    SeriesBuffer* rb = memory::buffer_of(r->reverse);
    // Two words a position: its bucket plus 1, its place in the bucket's chain.
    auto* reverse = reinterpret_cast<uint32_t*>(rb->head_ptr());
    // The count comes from the buffer's capacity and not from its used part, so the last loop can
    // also examine the entries past the block's end. An entry is two 4-byte words.
    uint32_t entries = rb->capacity / 8;
    auto* chains = reinterpret_cast<int32_t*>(memory::buffer_of(r->chains)->head_ptr());
    // A bucket has two flag bits, sixteen buckets to a word: bucket 18 is in word 1 at bits 4 and
    // 5. The value 0 means in use, 1 deleted, and the rest count as empty here.
    auto flag = [&](uint32_t i) { return (flags[i >> 4] >> ((i & 15) * 2)) & 3; };
    int used = 0, deleted = 0;
    std::vector<int> seen(size_t(h.length()), 0);
    for (uint32_t b = 0; b < uint32_t(r->buckets); b++) {
        if (flag(b) == 1) deleted++;
        if (flag(b) != 0) continue;
        used++;
        std::vector<int32_t> positions;
        // A key of 0 or more is the position of a single cell. A negative one names a chain,
        // counted from -1: -1 is chains[0] and -3 is chains[2]. The slot there holds the node of a
        // list of positions.
        if (keys[b] >= 0) {
            positions.push_back(keys[b]);
        } else {
            SeriesBuffer* cb = memory::buffer_of(Node(chains[-keys[b] - 1]));
            auto* items = reinterpret_cast<int32_t*>(cb->head_ptr());
            positions.assign(items, items + cb->used() / 4);
            ASSERT_FALSE(positions.empty()) << "bucket " << b << " holds an empty chain";
        }
        for (size_t j = 0; j < positions.size(); j++) {
            int32_t p = positions[j];
            ASSERT_TRUE(p >= 0 && p < h.length()) << "bucket " << b << " holds stale position " << p;
            seen[size_t(p)]++;
            // The stored bucket number is one higher than the real one, so position 5 in bucket 2
            // has 3 in word 10.
            ASSERT_EQ(reverse[2 * p], b + 1) << "reverse entry of " << p;
            if (keys[b] < 0) {
                ASSERT_EQ(reverse[2 * p + 1], j) << "chain place of " << p;
            }
            ASSERT_EQ(cell::type(h.cells() + p), cell::type(h.cells() + positions[0]));
            // Comparing with the first cell of the chain is enough, and that cell is not compared
            // with itself because a NaN would fail. Since a NaN equals nothing, two NaN cells may
            // not share a chain, and each needs its own bucket.
            if (p != positions[0]) {
                ASSERT_TRUE(holds(h.cells()[p], h.cells()[positions[0]], COMP_EQUAL)) << "unequal cells chained";
            }
        }
    }
    // The check goes one way: a position left out must be listed, but a listed one may be indexed
    // again. The set also folds repeated entries, so the list may name a position twice.
    std::set<int32_t> listed;
    if (r->pending) {
        SeriesBuffer* lb = memory::buffer_of(r->pending);
        auto* items = reinterpret_cast<int32_t*>(lb->head_ptr());
        listed.insert(items, items + lb->used() / 4);
    }
    for (int32_t p = 0; p < h.length(); p++) {
        // This mark means the cell is in the block but not in a bucket. A position counted in seen
        // as well could be answered from its old key.
        if (reverse[2 * p] == 0xFFFFFFFEu) {
            ASSERT_EQ(seen[size_t(p)], 0) << "position " << p << " left out and indexed";
            ASSERT_EQ(listed.count(p), 1u) << "position " << p << " left out unlisted";
            ASSERT_NE(r->pending_types, 0u);
        } else {
            ASSERT_EQ(seen[size_t(p)], 1) << "position " << p << " indexed";
        }
    }
    // Positions past the end must be back at the unused mark. A leftover bucket number there would
    // be taken for a real entry when the block grows over that position again.
    for (uint32_t p = uint32_t(h.length()); p < entries; p++) ASSERT_EQ(reverse[2 * p], 0xFFFFFFFFu) << p;
    // The size counts buckets in use, not cells: three equal cells in one chain count as 1.
    // Deleted buckets still count in occupied until they are reused or the table is rebuilt.
    EXPECT_EQ(r->size, used);
    EXPECT_EQ(r->occupied, used + deleted);
}

// This reads the reverse and chains series without a test of the kind, so it is for hash tables of
// KIND_HASH. A 0 in the chains list is a slot without a chain and is skipped.
std::vector<Node> series_of(Node table) {
    Record* r = hashtable::record(table);
    std::vector<Node> nodes = {table, r->flags, r->keys, r->data, r->reverse, r->chains};
    if (r->pending) nodes.push_back(r->pending);
    SeriesBuffer* list = memory::buffer_of(r->chains);
    auto* chains = reinterpret_cast<int32_t*>(list->head_ptr());
    for (uint32_t i = 0; i < list->used() / 4; i++) {
        if (chains[i]) nodes.push_back(Node(chains[i]));
    }
    return nodes;
}

}  // namespace

TEST_F(HashTest, HashKindAgreesWithABlockScanUnderRandomEdits) {
    Node index = test::make_symbol_index();
    std::vector<Cell> keys = key_pool();
    // The three spellings are separate symbols with one canonical symbol, so they are equal
    // loosely and different strictly. Each comes as a word and as a set-word, which adds six keys
    // to the pool.
    for (const char* name : {"foo", "Foo", "FOO"}) {
        uint32_t id = hashtable::intern_symbol(index, name, 3, false);
        for (uint32_t type : {TYPE_WORD, TYPE_SET_WORD}) keys.push_back(test::word(type, id));
    }
    for (uint32_t seed : kSeeds) {
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return int32_t(rng() % uint32_t(n)); };
        auto any_key = [&] { return keys[size_t(pick(int(keys.size())))]; };
        HashBlock h;
        // The scope holds the addresses of the pool and of h.table, so each collection sees their
        // current contents. It is declared after h and so ends before it. Only one such scope may
        // live at a time, since they share one static pointer.
        test::Kept kept;
        kept.cells(&keys);
        kept.table(&h.table);
        for (int step = 0; step < 700; step++) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", step " << step);
            int32_t len = h.length();
            int what = pick(100);
            // Short blocks always grow, so the other branches have at least two cells and
            // pick(len) never divides by zero. The ranges that follow are percentages: 30 append,
            // 15 insert, 15 remove, and so on down to 8 for moving the buffers.
            if (what < 30 || len < 2) {
                h.append(any_key());
            } else if (what < 45) {
                std::vector<Cell> values(size_t(1 + pick(4)));
                for (Cell& v : values) v = any_key();
                h.insert(pick(len + 1), values);
            } else if (what < 60) {
                h.remove(pick(len), 1 + pick(3), pick(2) == 0);
            } else if (what < 72) {
                int32_t from = pick(len), count = 1 + pick(std::min(4, len - from));
                // The draw is over the places left once the part is taken out, then turned into a
                // place in the full block. With 10 cells and 2 taken from 3, a draw of 4 becomes 6
                // and 8 becomes 10, the very end. A draw of 3 leaves the part where it is.
                int32_t to = pick(len + 1 - count);
                if (to > from) to += count;  // an insertion point outside the part
                h.move(to, from, count);
            } else if (what < 80) {
                h.change(pick(len), any_key());
            } else if (what < 88) {
                h.poke(pick(len), any_key());
            } else if (what < 91) {
                h.clear_from(pick(len + 1));
            } else if (what < 92) {
                hashtable::clear(h.table);
                h.model.clear();
            } else {
                test::relocate_table(h.table);
            }
            // The structure is checked before the look-ups, because a find may index poked cells
            // and so hide a fault in how they were left out.
            ASSERT_NO_FATAL_FAILURE(expect_consistent(h));
            for (int probe = 0; probe < 6; probe++) {
                Cell key = any_key();
                // The head may equal the length: a forward search then has no cells to look at,
                // and a reverse one has the whole block.
                int32_t head = pick(h.length() + 1), skip = 1 + pick(3);
                // Find's equality lets a NaN meet every float, which no index
                // of bit-equal floats answers: hash! scans for floats.
                const int ops[] = {COMP_EQUAL, COMP_STRICT_EQUAL, COMP_FIND};
                int op = ops[pick(3)];
                if (op == COMP_FIND && cell::type(&key) == TYPE_FLOAT) op = COMP_EQUAL;
                int direction = pick(3);
                bool last = direction == 1, reverse = direction == 2;
                ASSERT_EQ(hashtable::find(h.table, &key, head, skip, op, last, reverse),
                          h.scan(key, head, skip, op, last, reverse))
                    << "head " << head << " skip " << skip << " op " << op << " direction " << direction;
            }
        }

        // A copy shares no series and keeps answering after its source changes.
        Node copied_block = memory::copy_series(memory::buffer_of(h.block));
        // The block is copied first and handed over, so the new table refers to the copied cells
        // and not to those of its source.
        Node copy = hashtable::copy(h.table, copied_block);
        std::vector<Node> a = series_of(h.table), b = series_of(copy);
        for (Node n : b) EXPECT_EQ(std::count(a.begin(), a.end(), n), 0) << "shared series " << n;
        // The source is emptied and refilled with other keys while the copy rests. Then h takes
        // over the copy together with the old model, so the same checks run on it. If the two
        // shared a chain or flags series, those edits would show here.
        std::vector<Cell> before = h.model;
        while (h.length() > 0) h.remove(0, 5, false);
        for (int i = 0; i < 20; i++) h.append(any_key());
        h.block = copied_block;
        h.table = copy;
        h.model = before;
        ASSERT_NO_FATAL_FAILURE(expect_consistent(h));
        for (const Cell& key : keys) EXPECT_EQ(hashtable::find(copy, &key), h.scan(key, 0, 1, COMP_EQUAL, false, false));
    }
}

TEST_F(HashTest, HashKindChainsEqualTextAndSearchesByPositionRule) {
    Node block = memory::alloc_cells(4);
    // Three cells equal without regard to case, each in a different unit width, must hash alike to
    // share one bucket. The strict cases below then have to tell "a" from "A" inside the chain:
    // from head 1, strict "a" passes over cell 1 and finds 2.
    for (Cell v : {test::text("a", 1), test::text("A", 2), test::text("a", 4)}) *series::alloc_tail(memory::buffer_of(block)) = v;
    Cell value = test::block_value(block);
    Node table = hashtable::new_table(3, &value, hashtable::KIND_HASH, 0);
    EXPECT_EQ(hashtable::record(table)->size, 1);  // one bucket, one chain of three
    Cell a = test::text("a"), upper = test::text("A");
    struct Case {
        Cell key;
        int32_t head, skip;
        int op;
        bool last, reverse;
        int32_t found;
    };
    const Case cases[] = {
        {a, 0, 1, COMP_EQUAL, false, false, 0},        {a, 1, 1, COMP_EQUAL, false, false, 1},
        {a, 0, 1, COMP_EQUAL, true, false, 2},         {a, 3, 1, COMP_EQUAL, false, false, -1},
        {a, 2, 1, COMP_EQUAL, false, true, 1},         {a, 0, 1, COMP_STRICT_EQUAL, false, false, 0},
        {a, 1, 1, COMP_STRICT_EQUAL, false, false, 2}, {upper, 0, 1, COMP_STRICT_EQUAL, true, false, 1},
        {a, 0, 2, COMP_EQUAL, true, false, 1},         {a, 3, 2, COMP_EQUAL, false, true, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hashtable::find(table, &c.key, c.head, c.skip, c.op, c.last, c.reverse), c.found)
            << string::to_utf8(&c.key) << " head " << c.head << " skip " << c.skip << " op " << c.op;
    }
}

// ---- Kind 1 ----------------------------------------------------------------

namespace {

// A map! block of key/value pairs, edited the way the map actions edit it.
struct MapBlock {
    Node block;
    Node table;
    struct Pair {
        Cell key, value;
        // A removed pair stays in the model with live false, because the map keeps its key cell
        // too. So pair i is at cells 2i and 2i + 1 until the whole map is cleared.
        bool live;
    };
    std::vector<Pair> model;

    MapBlock() {
        block = memory::alloc_cells(2);
        Cell value = test::block_value(block);
        table = hashtable::new_table(1, &value, hashtable::KIND_MAP, 0);
    }

    Cell* cells() const { return test::cells_of(block); }

    // Words are stored as set-words, as the map normalises its keys.
    static Cell normal(Cell key) {
        // Only the type changes, and the symbol and the last field are kept. Words of every kind
        // with the same symbol thereby become one key.
        if (test::stand_in::is_word(cell::type(&key))) cell::make(&key, TYPE_SET_WORD, 0, key.data2, key.data3);
        return key;
    }

    int32_t model_find(const Cell& key) const {
        Cell k = normal(key);
        // Removed pairs are searched as well, since the table goes on finding their keys. A NaN
        // key never matches, so each put of one appends another pair.
        for (size_t i = 0; i < model.size(); i++) {
            if (cell::type(&model[i].key) == cell::type(&k) && holds(model[i].key, k, COMP_STRICT_EQUAL)) return int32_t(i);
        }
        return -1;
    }

    void put(const Cell& key, const Cell& value) {
        int32_t at = hashtable::find(table, &key, 0, 1, COMP_STRICT_EQUAL);
        int32_t i = model_find(key);
        ASSERT_EQ(at, i < 0 ? -1 : 2 * i) << "put finds its key";
        if (at >= 0) {
            // A header of 0 in the value cell marks a removed pair, and the table's size counts
            // live pairs only. The value is written directly here, so the count has to be raised
            // by hand, and before the mark is overwritten.
            if (cells()[at + 1].header == 0) hashtable::record(table)->size++;  // a removed entry lives again
            cells()[at + 1] = value;
            model[size_t(i)].value = value;
            model[size_t(i)].live = true;
            return;
        }
        // The position is read before either cell is appended, so it is the key's. add_key comes
        // after both, when the pair is complete.
        int32_t pos = int32_t(memory::buffer_of(block)->used() / 16);
        *series::alloc_tail(memory::buffer_of(block)) = normal(key);
        *series::alloc_tail(memory::buffer_of(block)) = value;
        hashtable::add_key(table, pos);
        model.push_back({normal(key), value, true});
    }

    void remove(const Cell& key) {
        int32_t at = hashtable::find(table, &key, 0, 1, COMP_STRICT_EQUAL);
        if (at < 0) return;
        // The key may belong to a pair already removed, since find still answers it. The table
        // must then leave its size alone, or the count of live pairs in the test would no longer
        // agree.
        hashtable::remove(table, at);
        model[size_t(at / 2)].live = false;
    }
};

}  // namespace

// The pool's keys, and alone the words, which a map of a few keys walks
// without an index: each run goes from the walk to the index and back to an
// empty map that keeps its index; the words' run never leaves the walk.
TEST_F(HashTest, MapKindAgreesWithAListOfPairsUnderRandomEdits) {
    Node index = test::make_symbol_index();
    std::vector<Cell> keys = key_pool();
    std::vector<Cell> words;
    // Three names in four word types give twelve keys, but they are stored as only three
    // set-words. That keeps the run over words alone to at most three pairs.
    for (const char* name : {"foo", "Foo", "bar"}) {
        uint32_t id = hashtable::intern_symbol(index, name, uint32_t(strlen(name)), false);
        for (uint32_t type : {TYPE_WORD, TYPE_SET_WORD, TYPE_LIT_WORD, TYPE_GET_WORD}) words.push_back(test::word(type, id));
    }
    keys.insert(keys.end(), words.begin(), words.end());
    for (const std::vector<Cell>* pool : {&keys, &words}) {
        for (uint32_t seed : kSeeds) {
            // This name hides the outer one on purpose: everything below, the marker included,
            // works on the pool of the current run.
            const std::vector<Cell>& keys = *pool;
            std::mt19937 rng(seed);
            auto pick = [&](int n) { return int32_t(rng() % uint32_t(n)); };
            MapBlock m;
            test::Kept kept;
            kept.cells(&keys);
            kept.table(&m.table);
            for (int step = 0; step < 600; step++) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << ", step " << step);
                const Cell& key = keys[size_t(pick(int(keys.size())))];
                int what = pick(100);
                // The step number is the value, so a value left from an earlier put of the same
                // key is noticed.
                if (what < 55) ASSERT_NO_FATAL_FAILURE(m.put(key, test::integer(step)));
                else if (what < 85) m.remove(key);
                else if (what < 88) {
                    // The table's clear must empty the block as well: the next put takes its
                    // position from the block's tail, and the model expects pair 0 at cell 0.
                    hashtable::clear(m.table);
                    m.model.clear();
                } else test::relocate_table(m.table);

                int live = 0;
                for (auto& p : m.model) live += p.live;
                ASSERT_EQ(hashtable::record(m.table)->size, live);
                for (size_t i = 0; i < m.model.size(); i++) {
                    ASSERT_EQ(m.cells()[2 * i + 1].header == 0, !m.model[i].live) << "pair " << i;
                    if (m.model[i].live) {
                        ASSERT_EQ(m.cells()[2 * i + 1].data2, m.model[i].value.data2);
                    }
                }
                for (int probe = 0; probe < 4; probe++) {
                    const Cell& k = keys[size_t(pick(int(keys.size())))];
                    int32_t i = m.model_find(k);
                    ASSERT_EQ(hashtable::find(m.table, &k, 0, 1, COMP_STRICT_EQUAL), i < 0 ? -1 : 2 * i);
                    // Under the looser comparisons several keys may match ("a"
                    // and "A"): the answer is one of them, and -1 only when none
                    // does.
                    for (int op : {COMP_EQUAL, COMP_FIND, COMP_SAME, COMP_STRICT_EQUAL}) {
                        Cell nk = MapBlock::normal(k);
                        std::set<int32_t> matching;
                        for (size_t j = 0; j < m.model.size(); j++) {
                            const Cell& stored = m.model[j].key;
                            // The stored keys are compared with the set-word form, while find_key
                            // gets the word as drawn. It therefore has to turn words into
                            // set-words itself.
                            if (cell::type(&stored) == cell::type(&nk) && holds(stored, nk, op)) matching.insert(int32_t(2 * j));
                        }
                        int32_t at = hashtable::find_key(m.table, &k, op);
                        if (matching.empty()) ASSERT_EQ(at, -1) << "op " << op;
                        else ASSERT_EQ(matching.count(at), 1u) << "op " << op << " answered " << at;
                    }
                    // Walking the probe sequence meets every key equal to it.
                    std::set<int32_t> walked, expected;
                    // The probe keeps the place in the walk from one call to the next, so each
                    // walk needs a new one. The results go into a set, so neither their order nor
                    // a repeated answer is checked.
                    hashtable::Probe walk;
                    for (int32_t at; (at = hashtable::find_next(m.table, &k, walk)) >= 0;) walked.insert(at);
                    Cell nk = MapBlock::normal(k);
                    for (size_t j = 0; j < m.model.size(); j++) {
                        const Cell& stored = m.model[j].key;
                        if (cell::type(&stored) == cell::type(&nk) && holds(stored, nk, COMP_EQUAL)) expected.insert(int32_t(2 * j));
                    }
                    // find_next compares the key as given: a plain word meets no set-word.
                    if (cell::type(&k) != cell::type(&nk)) expected.clear();
                    ASSERT_EQ(walked, expected);
                }
            }
        }
    }
}

TEST_F(HashTest, MapKindKeepsTheLaterValueOfARepeatedKey) {
    Node block = memory::alloc_cells(8);
    Cell pairs[] = {test::text("k"), test::integer(1), test::integer(5), test::integer(2),
                    test::text("k"), test::integer(3), test::text("K"), test::integer(4)};
    for (const Cell& c : pairs) *series::alloc_tail(memory::buffer_of(block)) = c;
    Cell value = test::block_value(block);
    Node table = hashtable::new_table(4, &value, hashtable::KIND_MAP, 0);
    // Four pairs go in and three remain: "k" with the later value 3 at its first place, then 5,
    // then "K" at cell 4. The table removes the cells of the repeated pair from the block itself.
    ASSERT_EQ(test::length_of(block), 6);  // the repeated "k" pair left the block
    Cell* cells = test::cells_of(block);
    EXPECT_EQ(cells[1].data2, 3u);
    EXPECT_EQ(string::to_utf8(&cells[4]), "K");  // keys differing in case stay apart
    EXPECT_EQ(hashtable::record(table)->size, 3);

    // A removed key keeps its cell; its value's header is 0 and it is still found.
    Cell k = test::text("k");
    int32_t at = hashtable::find(table, &k, 0, 1, COMP_STRICT_EQUAL);
    ASSERT_EQ(at, 0);
    hashtable::remove(table, at);
    hashtable::remove(table, at);  // a second removal changes nothing
    EXPECT_EQ(test::length_of(block), 6);
    EXPECT_EQ(cells[1].header, 0u);
    EXPECT_EQ(hashtable::record(table)->size, 2);
    EXPECT_EQ(hashtable::find(table, &k, 0, 1, COMP_STRICT_EQUAL), 0);
}

// ---- Kind 2 ----------------------------------------------------------------

TEST_F(HashTest, SymbolInterningAgreesWithAListOfNames) {
    const char* names[] = {"foo", "Foo", "FOO", "bar", "BAR", "a", "A", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89",
                           "x-y", "X-Y", "", "zed", "ZeD", "q?", "Q?"};
    for (uint32_t seed : kSeeds) {
        // Each seed begins with a new symbol table, so ids count from 1 again, in step with the
        // empty model. The index starts small so that the run makes it grow.
        hashtable::init();
        Node index = test::make_symbol_index(4);
        std::mt19937 rng(seed);
        std::vector<std::string> model;  // by id - 1
        std::vector<uint32_t> canonical;
        // Only ASCII letters are folded. The bytes of an accented letter stay as they are, so its
        // two cases are unrelated names.
        auto lower = [](std::string s) {
            for (char& c : s) c = char(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
            return s;
        };
        for (int step = 0; step < 1500; step++) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", step " << step);
            // Fresh spellings now and then make the index grow.
            std::string name = names[rng() % std::size(names)];
            if (rng() % 4 == 0) name = std::to_string(rng() % 500).insert(0, 1, 'n');
            if (!name.empty() && rng() % 2 && name[0] >= 'a' && name[0] <= 'z') name[0] = char(name[0] - 32);
            bool any_case = rng() % 3 == 0;
            uint32_t id = hashtable::intern_symbol(index, name.data(), uint32_t(name.size()), any_case);
            auto same = std::find(model.begin(), model.end(), name);
            auto variant = std::find_if(model.begin(), model.end(), [&](const std::string& s) { return lower(s) == lower(name); });
            // With any_case several variants may exist, and any of them is a right answer. Without
            // a variant, or when case counts, the name must have its own id or get the next one.
            if (any_case && variant != model.end()) {
                ASSERT_EQ(lower(model[id - 1]), lower(name));
            } else if (same != model.end()) {
                ASSERT_EQ(id, uint32_t(same - model.begin()) + 1);
            } else {
                ASSERT_EQ(id, model.size() + 1) << "a new symbol for " << name;
                // A new spelling takes over the canonical id of the variant found, not that
                // variant's own id. With foo as 1 and Foo as 2, FOO becomes 3 with canonical 1.
                canonical.push_back(variant == model.end() ? id : canonical[size_t(variant - model.begin())]);
                model.push_back(name);
            }
            ASSERT_EQ(hashtable::canonical_symbol(id), canonical[id - 1]);
            if (step % 300 == 299) test::relocate_table(index);
        }
        EXPECT_EQ(hashtable::record(index)->size, int32_t(model.size()));
    }
}

TEST_F(HashTest, ContextWordLookUpAgreesWithAListOfSymbols) {
    Node index = test::make_symbol_index();
    std::vector<uint32_t> symbols;
    for (int i = 0; i < 40; i++) {
        std::string name = std::to_string(i).insert(0, 1, 'w');
        symbols.push_back(hashtable::intern_symbol(index, name.data(), uint32_t(name.size()), false));
        name[0] = 'W';
        symbols.push_back(hashtable::intern_symbol(index, name.data(), uint32_t(name.size()), false));
    }
    for (uint32_t seed : kSeeds) {
        std::mt19937 rng(seed);
        Node context = memory::alloc_cells(2);
        Node table = hashtable::new_table(1, nullptr, hashtable::KIND_WORDS, 0);
        std::vector<Node> context_node{context};
        test::Kept kept;
        kept.table(&table);
        kept.nodes(&context_node);
        std::vector<uint32_t> words;  // the words block, by position
        for (int step = 0; step < 800; step++) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", step " << step);
            uint32_t symbol = symbols[rng() % symbols.size()];
            bool any_case = rng() % 2, adding = rng() % 2;
            // The start value is neither a position nor -1, so a call that should set the position
            // and does not is caught.
            int32_t position = -5;
            // A context node asks for a missing word to be added, and 0 asks for a look-up only.
            // An added word still answers -1, and its new place comes back through position.
            int32_t got = hashtable::find_context_symbol(table, symbol, any_case, adding ? context : 0, &position);
            auto hit = std::find_if(words.begin(), words.end(), [&](uint32_t w) {
                return w == symbol || (any_case && hashtable::canonical_symbol(w) == hashtable::canonical_symbol(symbol));
            });
            if (hit != words.end()) {
                ASSERT_GE(got, 0);
                ASSERT_EQ(position, got);
                // With any_case the block may hold both "w3" and "W3", and either will do. An
                // exact look-up must give the position of that very symbol.
                ASSERT_TRUE(words[size_t(got)] == symbol || any_case);
                ASSERT_EQ(hashtable::canonical_symbol(words[size_t(got)]), hashtable::canonical_symbol(symbol));
                if (!any_case) {
                    ASSERT_EQ(got, int32_t(hit - words.begin()));
                }
            } else if (adding) {
                ASSERT_EQ(got, -1);
                ASSERT_EQ(position, int32_t(words.size()));
                words.push_back(symbol);
                // The cell is reached through the table's record, since adding a word may have
                // moved the data block. It records its context, its symbol and its own index in
                // the block.
                Cell* added = test::cells_of(hashtable::record(table)->data) + position;
                ASSERT_EQ(cell::type(added), uint32_t(TYPE_WORD));
                ASSERT_EQ(added->data1, context);
                ASSERT_EQ(added->data2, symbol);
                ASSERT_EQ(added->data3, uint32_t(position));
            } else {
                ASSERT_EQ(got, -1);
            }
            if (step % 200 == 199) test::relocate_table(table);
        }
    }
}

// ---- Kinds 3 and 4 ---------------------------------------------------------

TEST_F(HashTest, NodeKeyedKindsAgreeWithAMapByNode) {
    for (int32_t kind : {hashtable::KIND_NODES, hashtable::KIND_OWNERSHIP}) {
        int32_t value_cells = kind == hashtable::KIND_OWNERSHIP ? 3 : 1;
        for (uint32_t seed : kSeeds) {
            std::mt19937 rng(seed);
            std::vector<Node> pool;
            // Every third node is a series of cells and the rest are bytes, so both ways of
            // marking a node in the kept scope are used.
            for (int i = 0; i < 60; i++) pool.push_back(i % 3 ? memory::alloc_bytes(8) : memory::alloc_cells(1));
            Node table = hashtable::new_table(2, nullptr, kind, value_cells);
            test::Kept kept;
            kept.table(&table);
            kept.nodes(&pool);
            std::map<Node, uint32_t> model;  // key -> the number in its value cells
            for (int step = 0; step < 1500; step++) {
                SCOPED_TRACE(testing::Message() << "kind " << kind << ", seed " << seed << ", step " << step);
                Node key = pool[rng() % pool.size()];
                int what = int(rng() % 100);
                if (what < 45) {
                    Cell* values = hashtable::put(table, key);
                    if (!model.count(key)) {
                        // A key that is new, or was deleted before, must start with unset values.
                        // Otherwise the values of a dead entry taken over by it would show
                        // through.
                        for (int c = 0; c < value_cells; c++) ASSERT_EQ(cell::type(values + c), uint32_t(TYPE_UNSET));
                    }
                    for (int c = 0; c < value_cells; c++) cell::make(values + c, TYPE_INTEGER, 0, uint32_t(step));
                    model[key] = uint32_t(step);
                } else if (what < 80) {
                    Cell* values = hashtable::delete_(table, key);
                    ASSERT_EQ(values != nullptr, model.erase(key) == 1);
                } else if (what < 82) {
                    // Dead keys leave the table, as the collector drops them.
                    for (auto it = model.begin(); it != model.end();) {
                        if (rng() % 2) {
                            ASSERT_NE(hashtable::delete_(table, it->first), nullptr);
                            it = model.erase(it);
                        } else {
                            ++it;
                        }
                    }
                } else if (what < 84) {
                    test::relocate_table(table);
                }
                for (Node n : pool) {
                    Cell* values = hashtable::get(table, n);
                    auto it = model.find(n);
                    ASSERT_EQ(values != nullptr, it != model.end()) << "node " << n;
                    if (values) {
                        // The last value cell is read here and the first in each_entry below, so
                        // an entry whose cells are misplaced shows at one end or the other.
                        ASSERT_EQ(values[value_cells - 1].data2, it->second);
                    }
                }
                std::map<Node, uint32_t> listed;
                hashtable::each_entry(table, [&](Node n, Cell* values) { listed[n] = values[0].data2; });
                ASSERT_EQ(listed, model);
                ASSERT_EQ(hashtable::record(table)->size, int32_t(model.size()));
            }
        }
    }
}

TEST_F(HashTest, ChurnOfOneKeyDoesNotGrowATable) {
    // Node-keyed: a deleted bucket reused takes its dead entry back.
    Node table = hashtable::new_table(4, nullptr, hashtable::KIND_OWNERSHIP, 3);
    Node key = memory::alloc_bytes(8);
    for (int i = 0; i < 1000; i++) {
        hashtable::put(table, key);
        hashtable::delete_(table, key);
    }
    // 64 bytes are four cells, too few for two entries of three values each. After a thousand
    // rounds the data block may therefore hold one entry at most.
    EXPECT_LE(memory::buffer_of(hashtable::record(table)->data)->used(), 64u);

    // Kind 0: a chain made and emptied again and again.
    Node block = memory::alloc_cells(4);
    Cell value = test::block_value(block);
    Node hash = hashtable::new_table(4, &value, hashtable::KIND_HASH, 0);
    for (int i = 0; i < 1000; i++) {
        // Both cells hold 7, so the second add_key turns a single position into a chain. The two
        // removals then empty it, one through each removal call, and the block's tail is set back
        // by hand for the next round.
        for (int k = 0; k < 2; k++) *series::alloc_tail(memory::buffer_of(block)) = test::integer(7);
        hashtable::add_key(hash, 0);
        hashtable::add_key(hash, 1);
        hashtable::remove_part(hash, 0, 1);
        hashtable::remove(hash, 1);
        memory::buffer_of(block)->tail = 0;
    }
    hashtable::Record* r = hashtable::record(hash);
    // Without reuse of emptied slots the chains list would grow with the number of rounds. It may
    // have no more slots than the table has buckets.
    EXPECT_LE(memory::buffer_of(r->chains)->used() / 4, uint32_t(r->buckets));
}

// ---- Kind-0 edges ------------------------------------------------------------

TEST_F(HashTest, HashKindFindsOnlyBitEqualFloats) {
    // `=` calls 0.0 and -0.0 equal, but floats hash by their bits: the index
    // answers only a bit-equal key where a block scan would find either.
    HashBlock h;
    h.append(test::float_value(0.0));
    h.append(test::float_value(0.1 + 0.2));
    Cell minus_zero = test::float_value(-0.0), zero = test::float_value(0.0);
    ASSERT_TRUE(holds(h.model[0], minus_zero, COMP_EQUAL));
    EXPECT_EQ(hashtable::find(h.table, &minus_zero), -1);
    EXPECT_EQ(hashtable::find(h.table, &zero), 0);
    Cell sum = test::float_value(0.1 + 0.2), near = test::float_value(0.3);
    EXPECT_EQ(hashtable::find(h.table, &sum), 1);
    EXPECT_EQ(hashtable::find(h.table, &near), -1);
}

TEST_F(HashTest, RemovingTheWholeBlockResetsTheTable) {
    HashBlock h;
    for (int i = 0; i < 20; i++) h.append(test::integer(i % 3));
    // The block keeps its 20 cells, as only the index is told to drop them. The look-up of 1 below
    // must therefore fail although the cell is still there.
    hashtable::remove_part(h.table, 0, 100);  // cut to the block
    Record* r = hashtable::record(h.table);
    EXPECT_EQ(r->size, 0);
    EXPECT_EQ(r->occupied, 0);
    EXPECT_EQ(memory::buffer_of(r->chains)->used(), 0u);
    Cell one = test::integer(1);
    EXPECT_EQ(hashtable::find(h.table, &one), -1);
}

TEST_F(HashTest, ALongChainOfEqualKeysStaysConsistentAndLargeMovesRebuild) {
    constexpr int32_t kCells = 100000;
    Node block = memory::alloc_cells(kCells + 8);
    for (int32_t i = 0; i < kCells; i++) *series::alloc_tail(memory::buffer_of(block)) = test::integer(5);
    *series::alloc_tail(memory::buffer_of(block)) = test::integer(6);
    Cell value = test::block_value(block);
    Node table = hashtable::new_table(kCells + 1, &value, hashtable::KIND_HASH, 0);
    EXPECT_EQ(hashtable::record(table)->size, 2);  // two buckets, one holding the chain
    Cell five = test::integer(5), six = test::integer(6);
    // All the cells up to the last are equal, so the answer depends on position alone. Backward
    // from 7 in steps of 1000, only position 6 lies within the block.
    EXPECT_EQ(hashtable::find(table, &five, 500), 500);
    EXPECT_EQ(hashtable::find(table, &five, 0, 1, COMP_EQUAL, true), kCells - 1);
    EXPECT_EQ(hashtable::find(table, &five, 7, 1000, COMP_EQUAL, false, true), 6);

    // More than 30,000 moved cells: the patch gives up and the caller rebuilds.
    HashBlock h;
    // The helper takes over the large block and its table in place of the small ones its
    // constructor made. The model is filled to match by hand.
    h.block = block;
    h.table = table;
    h.model.assign(size_t(kCells), five);
    h.model.push_back(six);
    EXPECT_TRUE(hashtable::update_moved_cells(table, 1, 0, kCells + 1, true));
    // The two edits give one 6, 99,997 fives and another 6. The move then takes the first 6 to the
    // end, so the sixes are at 99,997 and 99,998, where the last two checks find them.
    h.insert(0, {six});  // through the rebuild
    h.remove(1, 3, false);
    h.move(h.length(), 0, 1);
    h.move(0, 40000, 2);  // a window above 30,000 cells rebuilds too
    ASSERT_NO_FATAL_FAILURE(expect_consistent(h));
    EXPECT_EQ(hashtable::find(table, &six), h.scan(six, 0, 1, COMP_EQUAL, false, false));
    EXPECT_EQ(hashtable::find(table, &six, 0, 1, COMP_EQUAL, true), h.length() - 1);
}

TEST_F(HashTest, InterningKeepsTheFirstSpellingCanonical) {
    Node index = test::make_symbol_index();
    auto intern = [&](const char* name, bool any_case) {
        return hashtable::intern_symbol(index, name, uint32_t(strlen(name)), any_case);
    };
    Cell* entries = nullptr;
    // An id is one more than its entry's index, and data1 holds the canonical id, or -1 when the
    // symbol is itself canonical. The call also refreshes entries, since interning may move the
    // data block, and the checks at the end rely on the last refresh.
    auto alias = [&](uint32_t id) {
        entries = test::cells_of(hashtable::record(index)->data);
        return int32_t(entries[id - 1].data1);
    };
    uint32_t foo = intern("foo", false), Foo = intern("Foo", false), FOO = intern("FOO", false);
    EXPECT_EQ(alias(foo), -1);
    EXPECT_EQ(alias(Foo), int32_t(foo));
    EXPECT_EQ(alias(FOO), int32_t(foo));
    EXPECT_EQ(intern("FoO", true), foo);  // any case: an existing variant answers
    EXPECT_EQ(intern("foo", false), foo);
    EXPECT_EQ(hashtable::record(index)->size, 3);

    // The first spelling is canonical even with a capital: bar, interned second, refers to Bar.
    uint32_t Bar = intern("Bar", false), bar = intern("bar", false);
    EXPECT_EQ(hashtable::canonical_symbol(bar), Bar);
    uint32_t e_lower = intern("\xC3\xA9", false), e_upper = intern("\xC3\x89", false);
    EXPECT_EQ(alias(e_upper), -1);  // non-ASCII letters are unrelated spellings
    EXPECT_NE(hashtable::canonical_symbol(e_lower), hashtable::canonical_symbol(e_upper));

    // The entry keeps its UTF-8 name, NUL-terminated just past the tail.
    SeriesBuffer* name = memory::buffer_of(entries[Foo - 1].data3);
    EXPECT_EQ(name->used(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name->head_ptr())), "Foo");
    EXPECT_EQ(cell::type(&entries[Foo - 1]), uint32_t(TYPE_SYMBOL));
    EXPECT_EQ(entries[Foo - 1].data2, 0u);  // no decoded name until it is needed
}

namespace {
std::set<Node> g_marked_nodes, g_marked_blocks;
// The result is true only the first time a node is seen. The marker takes plain functions, so what
// they record is in globals, which the test clears before each use.
bool mark_node(Node n) { return g_marked_nodes.insert(n).second; }
void mark_block(Node n) { g_marked_blocks.insert(n); }
constexpr hashtable::Marker kRecorder{mark_node, mark_block};
}  // namespace

TEST_F(HashTest, MarkingReachesEverySeriesOfATable) {
    HashBlock h;
    // Alternating 0 and 1 gives two chains of three, so marking has to reach the position lists
    // behind the chains series as well.
    for (int i = 0; i < 6; i++) h.append(test::integer(i % 2));
    g_marked_nodes.clear();
    g_marked_blocks.clear();
    hashtable::mark(h.table, kRecorder);
    std::vector<Node> own = series_of(h.table);
    for (Node n : own) {
        if (n != h.block) {
            EXPECT_EQ(g_marked_nodes.count(n), 1u) << n;
        }
    }
    EXPECT_EQ(g_marked_blocks, std::set<Node>{h.block});  // the data block with its cells

    // Ownership: the structure alone holds no key; full marking holds them,
    // a cell series as a block.
    Node table = hashtable::new_table(4, nullptr, hashtable::KIND_OWNERSHIP, 3);
    Node cells = memory::alloc_cells(2), bytes = memory::alloc_bytes(4);
    hashtable::put(table, cells);
    hashtable::put(table, bytes);
    g_marked_nodes.clear();
    g_marked_blocks.clear();
    // The table's own series are marked, the data block as a plain node, so its cells are not
    // followed. Neither key may show up, or an ownership entry alone would keep its series alive.
    hashtable::mark_structure(table, kRecorder);
    Node data = hashtable::record(table)->data;
    EXPECT_EQ(g_marked_nodes.count(data), 1u);
    EXPECT_EQ(g_marked_nodes.count(cells) + g_marked_nodes.count(bytes) + g_marked_blocks.size(), 0u);
    g_marked_nodes.clear();
    // Now the data block and the cell series come through the block marker and the byte series
    // through the node marker. The set of blocks was just shown to be empty, so it needs no
    // clearing.
    hashtable::mark(table, kRecorder);
    EXPECT_EQ(g_marked_nodes.count(bytes), 1u);
    EXPECT_EQ(g_marked_blocks, (std::set<Node>{cells, data}));
}

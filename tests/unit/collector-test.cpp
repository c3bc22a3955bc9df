// The collector: what survives a collection, what is reclaimed, how the
// series frames are compacted, and the roots every subsystem relies on.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/symbol.h"
#include "datatypes/string-actions.h"
#include "datatypes/string.h"
#include "evaluator/function-call.h"
#include "evaluator/interpreter.h"
#include "evaluator/lexer.h"
#include "runtime/stack.h"
#include "runtime/collector-internal.h"
#include "runtime/collector.h"
#include "runtime/externals.h"
#include "runtime/hashtable.h"
#include "runtime/ownership.h"
#include "runtime/poison.h"
#include "runtime/root.h"
#include "runtime/slots.h"
#include "tests/unit/evaluator-doubles.h"
#include "tests/unit/runtime-fixture.h"

using namespace kov;

namespace {

bool alive(Node n) { return gc::detail::node_in_use(n); }

Cell value(uint32_t type, uint32_t d1 = 0, uint32_t d2 = 0, uint32_t d3 = 0) {
    Cell c;
    return *cell::make(&c, type, d1, d2, d3);
}

Cell integer(int32_t v) { return value(TYPE_INTEGER, 0, uint32_t(v)); }

// A block value of `n` cells holding the integers from `first` on.
Cell numbers(int n, int first = 0) {
    Cell b;
    block::make_at(&b, n);
    for (int i = 0; i < n; i++) {
        Cell v = integer(first + i);
        block::append_copy(&b, &v);
    }
    return b;
}

// A byte series holding the text.
Node bytes(const std::string& text) {
    Node n = memory::alloc_bytes(text.size());
    SeriesBuffer* b = memory::buffer_of(n);
    std::memcpy(b->data(), text.data(), text.size());
    b->tail = uint32_t(text.size());
    return n;
}

std::string text_of(Node n) {
    SeriesBuffer* b = memory::buffer_of(n);
    return std::string(reinterpret_cast<char*>(b->head_ptr()), b->used());
}

// A context node: the context cell (no word table, values in `values`) and
// the self cell.
Node bare_context(Node values = 0, const Cell* self = nullptr) {
    Node n = memory::alloc_cells(2);
    SeriesBuffer* b = memory::buffer_of(n);
    auto* cells = reinterpret_cast<Cell*>(b->data());
    cell::make(&cells[0], TYPE_CONTEXT, 0, values);
    if (self) cells[1] = *self;
    else cell::make(&cells[1], TYPE_UNSET);
    b->tail = 32;
    return n;
}

Cell* cells_of(Node n) { return reinterpret_cast<Cell*>(memory::buffer_of(n)->head_ptr()); }

void set_cells(Node n, std::initializer_list<Cell> cells) {
    SeriesBuffer* b = memory::buffer_of(n);
    uint32_t i = 0;
    for (const Cell& c : cells) reinterpret_cast<Cell*>(b->data())[i++] = c;
    b->tail = i * 16;
}

int series_frames() {
    int n = 0;
    for (auto* f = memory::record().s_head; f; f = f->next) n++;
    return n;
}

int big_frames() {
    int n = 0;
    for (auto* f = memory::record().b_head; f; f = f->next) n++;
    return n;
}

size_t room(const memory::SeriesFrame* f) { return size_t(f->end - f->heap); }

class CollectorTest : public test::RuntimeTest {
protected:
    void TearDown() override {
        EXPECT_STREQ(gc::check_heap(), "");
        test::RuntimeTest::TearDown();
    }
};

}  // namespace

// ---- What survives ------------------------------------------------------

TEST_F(CollectorTest, ARootScopeKeepsASeriesWhoseContentMovesIntact) {
    std::vector<Node> garbage;
    for (int i = 0; i < 50; i++) garbage.push_back(memory::alloc_bytes(1000));
    Cell kept = numbers(40, 100);
    Node name = bytes("kept through a move");
    Cell text = value(TYPE_STRING, 0, name);
    block::append_copy(&kept, &text);
    SeriesBuffer* before = block::buffer(&kept);
    {
        gc::Roots roots;
        roots.add(&kept);
        gc::collect();
        EXPECT_NE(block::buffer(&kept), before) << "the dead buffers before it are gone";
        for (int i = 0; i < 40; i++) EXPECT_EQ(int32_t(block::cell_at(&kept, uint32_t(i))->data2), 100 + i);
        EXPECT_EQ(text_of(block::cell_at(&kept, 40)->data2), "kept through a move");
        for (Node g : garbage) EXPECT_FALSE(alive(g));
    }
    gc::collect();
    EXPECT_FALSE(alive(kept.data2)) << "the scope ended";
    EXPECT_FALSE(alive(name));
}

namespace {
Node g_marker_node = 0;
int g_marker_calls = 0;
void marker() {
    g_marker_calls++;
    gc::mark_block(g_marker_node);
}
}  // namespace

TEST_F(CollectorTest, AMarkerKeepsWhatItMarksUntilItIsRemoved) {
    Cell kept = numbers(3);
    g_marker_node = kept.data2;
    g_marker_calls = 0;
    // More markers than the first table holds: it grows.
    for (int i = 0; i < 150; i++) gc::add_marker(marker);
    gc::collect();
    EXPECT_EQ(g_marker_calls, 150);
    EXPECT_TRUE(alive(kept.data2));
    EXPECT_EQ(int32_t(block::cell_at(&kept, 2)->data2), 2);
    gc::remove_marker(marker);
    gc::collect();
    EXPECT_EQ(g_marker_calls, 150);
    EXPECT_FALSE(alive(kept.data2));
}

TEST_F(CollectorTest, CyclesAndLongChainsAreMarkedOnceWithoutRecursion) {
    struct Case {
        const char* name;
        Cell (*build)(std::vector<Node>& made);
    };
    const Case cases[] = {
        {"a block holding itself",
         [](std::vector<Node>& made) {
             Cell b = numbers(2);
             block::append_copy(&b, &b);
             made.push_back(b.data2);
             return b;
         }},
        {"blocks nested a million deep",
         [](std::vector<Node>& made) {
             Cell inner = numbers(1);
             made.push_back(inner.data2);
             for (int i = 0; i < 1000000; i++) {
                 Node outer = memory::alloc_cells(1);
                 set_cells(outer, {inner});
                 inner = value(TYPE_BLOCK, 0, outer);
                 if (i % 100000 == 0) made.push_back(outer);
             }
             return inner;
         }},
        {"an object in its own field",
         [](std::vector<Node>& made) {
             Node values = memory::alloc_cells(1);
             Node ctx = bare_context(values);
             Cell object = value(TYPE_OBJECT, ctx, 1000001, 0);
             set_cells(values, {object});
             cells_of(ctx)[1] = object;
             made.insert(made.end(), {values, ctx});
             return object;
         }},
        {"a context reached through its own words",
         [](std::vector<Node>& made) {
             Node values = memory::alloc_cells(1);
             Node ctx = bare_context(values);
             set_cells(values, {value(TYPE_WORD, ctx, 7, 0)});
             made.insert(made.end(), {values, ctx});
             return value(TYPE_WORD, ctx, 7, 0);
         }},
        {"a chain of a hundred thousand objects",
         [](std::vector<Node>& made) {
             Cell next = integer(0);
             for (int i = 0; i < 100000; i++) {
                 Node values = memory::alloc_cells(1);
                 set_cells(values, {next});
                 Node ctx = bare_context(values);
                 next = value(TYPE_OBJECT, ctx, 5, 0);
                 if (i % 10000 == 0) made.insert(made.end(), {values, ctx});
             }
             return next;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Node> made;
        Cell root = c.build(made);
        {
            gc::Roots roots;
            roots.add(&root);
            gc::collect();
            for (Node n : made) EXPECT_TRUE(alive(n));
        }
        gc::collect();
        for (Node n : made) EXPECT_FALSE(alive(n));
    }
}

TEST_F(CollectorTest, AContextIsKeptWholeThroughAWordBoundToIt) {
    // A context of a few words names its words block where a larger one
    // names its word table (whose own series are kept with it).
    for (int others : {0, 12}) {
        SCOPED_TRACE(testing::Message() << others << " other words");
        Node ctx = context::create(4, false, true, 0, context::KIND_OBJECT);
        for (int i = 0; i < others; i++) {
            Cell other = value(TYPE_WORD, 0, symbol::from_c_text(("other-field-" + std::to_string(i)).c_str()), 0);
            context::find_or_add_word(ctx, &other);
        }
        uint32_t symbol = symbol::from_c_text("kept-field");
        Cell word = value(TYPE_WORD, ctx, symbol, uint32_t(-1));
        Cell held = numbers(3, 70);
        context::set_or_add(ctx, &word, &held);
        word.data3 = uint32_t(context::find_symbol(ctx, symbol, false));
        Node table = context::cell_of(ctx)->data1, values = context::cell_of(ctx)->data2;
        Node words = context::words_block(ctx);
        std::vector<Node> kept = {ctx, table, values, words, held.data2};
        if (table != words) kept.insert(kept.end(), {hashtable::record(table)->flags, hashtable::record(table)->keys});
        {
            gc::Roots roots;
            roots.add(&word);
            gc::collect();
            for (Node n : kept) EXPECT_TRUE(alive(n)) << n;
            EXPECT_EQ(int32_t(block::cell_at(context::value_at(ctx, word.data3), 2)->data2), 72);
            EXPECT_EQ(context::find_symbol(ctx, symbol, true), int32_t(word.data3));
        }
        gc::collect();
        for (Node n : kept) EXPECT_FALSE(alive(n)) << n;
    }
}

TEST_F(CollectorTest, ACopyOfAContextCellKeepsTheContextItsWordsName) {
    // A native keeps a copy of its spec's context cell and nothing else of
    // the context: the context's node is reached through the words alone.
    for (int words : {2, 12}) {
        SCOPED_TRACE(testing::Message() << words << " words");
        Node ctx = context::create(2, true, false, 0, context::KIND_FUNCTION);
        for (int i = 0; i < words; i++) {
            Cell w = value(TYPE_WORD, 0, symbol::from_c_text(("copied-ctx-" + std::to_string(i)).c_str()), 0);
            context::find_or_add_word(ctx, &w);
        }
        Cell copy = *context::cell_of(ctx);
        Node words_node = context::words_of(&copy);
        gc::Roots roots;
        roots.add(&copy);
        gc::collect();
        EXPECT_TRUE(alive(words_node));
        EXPECT_TRUE(alive(ctx)) << "the context the words name";
        EXPECT_EQ(context::word_count(ctx), uint32_t(words));
    }
}

// Each datatype's row follows its cell layout: the words it names survive,
// a node-sized number anywhere else in the cell does not keep anything. The
// value is held once by a root scope and once as a cell of a held block,
// which marking follows another way (buffers fetched ahead, tables too).
TEST_F(CollectorTest, EachDatatypeMarksTheSeriesItsLayoutNames) {
    enum Kind { NONE, BLOCK, BYTES, CONTEXT, TABLE, MAP_TABLE, WORD_TABLE };
    struct Case {
        uint32_t header;
        Kind words[3];
        bool kept[3];
    };
    const uint32_t on_stack = TYPE_CONTEXT | 0x400000;
    const uint32_t op_of_function = TYPE_OP | TYPE_FUNCTION << 16;
    const uint32_t op_of_native = TYPE_OP | TYPE_NATIVE << 16;
    const Case cases[] = {
        {TYPE_BLOCK, {BYTES, BLOCK, NONE}, {false, true, false}},
        {TYPE_PAREN, {NONE, BLOCK, BYTES}, {false, true, false}},
        {TYPE_SET_PATH, {NONE, BLOCK, NONE}, {false, true, false}},
        {TYPE_HASH, {NONE, BLOCK, TABLE}, {false, true, true}},
        {TYPE_MAP, {NONE, BLOCK, MAP_TABLE}, {false, true, true}},
        {TYPE_STRING, {BYTES, BYTES, BYTES}, {false, true, true}},
        {TYPE_TAG, {NONE, BYTES, NONE}, {false, true, false}},
        {TYPE_SYMBOL, {NONE, BYTES, BYTES}, {false, true, true}},
        {TYPE_BITSET, {BYTES, BYTES, BYTES}, {false, true, false}},
        {TYPE_VECTOR, {NONE, BYTES, NONE}, {false, true, false}},
        {TYPE_BINARY, {NONE, BYTES, BYTES}, {false, true, false}},
        {TYPE_IMAGE, {NONE, BYTES, NONE}, {false, true, false}},
        {TYPE_CONTEXT, {WORD_TABLE, BLOCK, BYTES}, {true, true, false}},
        {on_stack, {WORD_TABLE, BLOCK, NONE}, {true, false, false}},
        {TYPE_WORD, {CONTEXT, NONE, NONE}, {true, false, false}},
        {TYPE_REFINEMENT, {CONTEXT, NONE, NONE}, {true, false, false}},
        {TYPE_ISSUE, {CONTEXT, NONE, NONE}, {false, false, false}},
        {TYPE_OBJECT, {CONTEXT, BYTES, BLOCK}, {true, false, true}},
        {TYPE_ERROR, {CONTEXT, NONE, NONE}, {true, false, false}},
        {TYPE_PORT, {CONTEXT, NONE, BLOCK}, {true, false, true}},
        {TYPE_FUNCTION, {CONTEXT, BLOCK, BLOCK}, {true, true, true}},
        {TYPE_ROUTINE, {CONTEXT, BLOCK, BLOCK}, {true, true, true}},
        {TYPE_NATIVE, {BYTES, BLOCK, BLOCK}, {false, true, true}},
        {TYPE_ACTION, {NONE, BLOCK, BLOCK}, {false, true, true}},
        {op_of_function, {CONTEXT, BLOCK, BLOCK}, {true, true, true}},
        {op_of_native, {BYTES, BLOCK, BLOCK}, {false, true, true}},
        {TYPE_EVENT | 0x1000, {NONE, BLOCK, NONE}, {false, true, false}},
        {TYPE_EVENT, {NONE, BLOCK, NONE}, {false, false, false}},
        {TYPE_INTEGER, {BYTES, BYTES, BYTES}, {false, false, false}},
        {TYPE_PAIR, {NONE, BYTES, BYTES}, {false, false, false}},
        {TYPE_TYPESET, {BYTES, BYTES, BYTES}, {false, false, false}},
    };
    for (const Case& c : cases) for (bool in_block : {false, true}) {
        SCOPED_TRACE(testing::Message() << "header " << c.header << (in_block ? " in a block" : " held"));
        Node nodes[3] = {};
        for (int w = 0; w < 3; w++) {
            switch (c.words[w]) {
                case NONE: break;
                case BLOCK: nodes[w] = numbers(2).data2; break;
                case BYTES: nodes[w] = bytes("abc"); break;
                case CONTEXT: nodes[w] = bare_context(); break;
                case TABLE: nodes[w] = hashtable::new_table(4, nullptr, hashtable::KIND_HASH, 0); break;
                // Large enough to have their index: their flags and keys are checked below.
                case MAP_TABLE: nodes[w] = hashtable::new_table(40, nullptr, hashtable::KIND_MAP, 0); break;
                case WORD_TABLE: nodes[w] = hashtable::new_table(40, nullptr, hashtable::KIND_WORDS, 0); break;
            }
        }
        Cell v = value(c.header, nodes[0], nodes[1], nodes[2]);
        Cell holder = numbers(0);
        if (in_block) block::append_copy(&holder, &v);
        gc::Roots roots;
        roots.add(in_block ? &holder : &v);
        gc::collect();
        for (int w = 0; w < 3; w++) {
            if (!nodes[w]) continue;
            EXPECT_EQ(alive(nodes[w]), c.kept[w]) << "word " << w + 1;
            bool table = c.words[w] == TABLE || c.words[w] == MAP_TABLE || c.words[w] == WORD_TABLE;
            if (table && c.kept[w]) {
                const hashtable::Record* r = hashtable::record(nodes[w]);
                for (Node own : {r->flags, r->keys, r->data}) EXPECT_TRUE(alive(own)) << "a kept table's own series";
            }
        }
    }
}

TEST_F(CollectorTest, ALaterDatatypeCanSetItsOwnRowAndAnExtraStep) {
    static int extra_calls;
    extra_calls = 0;
    gc::MarkRule old = gc::mark_rule(TYPE_MONEY);
    gc::set_mark_rule(TYPE_MONEY, gc::MarkRule::bytes, [](const Cell*) { extra_calls++; });
    Node held = bytes("held");
    Cell v = value(TYPE_MONEY, 0, held);
    gc::Roots roots;
    roots.add(&v);
    gc::collect();
    EXPECT_TRUE(alive(held));
    EXPECT_EQ(extra_calls, 1);
    gc::set_mark_rule(TYPE_MONEY, old);
}

// ---- Compaction ---------------------------------------------------------

TEST_F(CollectorTest, LiveRunsSlideDownWithOneMoveEach) {
    // dead, live live, dead, live, dead, live live live
    const bool pattern[] = {false, true, true, false, true, false, true, true, true};
    gc::collect();  // start from a heap holding no garbage of start-up
    std::vector<Cell> kept;
    std::vector<Node> dead;
    size_t dead_bytes = 0, live_bytes = 0;
    for (size_t i = 0; i < sizeof pattern; i++) {
        Cell b = numbers(int(i) + 3, int(i) * 10);
        size_t footprint = block::buffer(&b)->capacity + 24;
        if (pattern[i]) {
            kept.push_back(b);
            live_bytes += footprint;
        } else {
            dead.push_back(b.data2);
            dead_bytes += footprint;
        }
    }
    gc::Roots roots;
    for (Cell& c : kept) roots.add(&c);
    uint8_t* heap = memory::record().s_head->heap;
    gc::Stats before = gc::stats();
    gc::collect();
    EXPECT_EQ(gc::stats().runs_moved - before.runs_moved, 3u);
    EXPECT_EQ(gc::stats().bytes_moved - before.bytes_moved, live_bytes);
    EXPECT_EQ(memory::record().s_head->heap, heap - dead_bytes);
    for (Node n : dead) EXPECT_FALSE(alive(n));
    int index = 0;
    for (size_t i = 0; i < sizeof pattern; i++) {
        if (!pattern[i]) continue;
        const Cell& b = kept[size_t(index++)];
        EXPECT_EQ(block::cell_count(&b), int32_t(i) + 3);
        EXPECT_EQ(int32_t(block::cell_at(&b, 1)->data2), int32_t(i) * 10 + 1);
    }
}

namespace {

// A buffer carved from the given frame.
Node alloc_in(memory::SeriesFrame* frame, uint64_t size) {
    memory::record().s_active = frame;
    Node n = memory::alloc_bytes(size);
    auto* at = reinterpret_cast<uint8_t*>(memory::buffer_of(n));
    EXPECT_TRUE(at >= frame->data() && at < frame->end);
    return n;
}

bool in_frame(Node n, memory::SeriesFrame* frame) {
    auto* at = reinterpret_cast<uint8_t*>(memory::buffer_of(n));
    return at >= frame->data() && at < frame->heap;
}

// New, empty frames, in address order and next to each other there.
std::vector<memory::SeriesFrame*> new_frames(int n) {
    std::vector<memory::SeriesFrame*> frames;
    for (int i = 0; i < n; i++) frames.push_back(memory::new_series_frame());
    std::sort(frames.begin(), frames.end());
    for (int i = 0; i + 1 < n; i++) EXPECT_EQ(frames[size_t(i)]->next, frames[size_t(i) + 1]);
    return frames;
}

}  // namespace

TEST_F(CollectorTest, RunsGoIntoThePreviousFrameOnlyWhileItsRoomExceeds52428Bytes) {
    // Footprints are 8 more than a multiple of 16, so a frame's room moves in
    // steps of 8: 52,424 and 52,432 are the rooms on either side of the rule.
    struct Case {
        size_t room_left;  // in the lower frame, after filling it with live data
        bool moves_down;
    } cases[] = {{30000, false}, {52424, false}, {52432, true}, {60000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room_left);
        boot::shutdown_runtime();
        boot::init_runtime();
        auto frames = new_frames(2);
        memory::SeriesFrame *lower = frames[0], *higher = frames[1];
        Cell keep[3] = {};
        size_t gap = room(lower) - c.room_left;
        if (gap % 16 == 0) {  // two footprints make a multiple of 16
            keep[0] = value(TYPE_BINARY, 0, alloc_in(lower, 16));
            gap -= 40;
        }
        keep[1] = value(TYPE_BINARY, 0, alloc_in(lower, gap - 24));
        ASSERT_EQ(room(lower), c.room_left);
        Node dead = alloc_in(higher, 100000);
        Node live = alloc_in(higher, 1000);
        std::memset(memory::buffer_of(live)->data(), 'x', 1000);
        keep[2] = value(TYPE_BINARY, 0, live);
        gc::Roots roots;
        for (Cell& k : keep) roots.add(&k);
        gc::collect();
        EXPECT_FALSE(alive(dead));
        EXPECT_EQ(in_frame(live, lower), c.moves_down);
        EXPECT_EQ(memory::buffer_of(live)->data()[999], 'x');
    }
}

TEST_F(CollectorTest, ARunLongerThanThePreviousFramesRoomIsCutThere) {
    auto frames = new_frames(2);
    memory::SeriesFrame *lower = frames[0], *higher = frames[1];
    Cell keep[4] = {};
    keep[0] = value(TYPE_BINARY, 0, alloc_in(lower, room(lower) - 60000 - 24));
    alloc_in(higher, 100000);
    for (int i = 1; i < 4; i++) {
        keep[i] = value(TYPE_BINARY, 0, alloc_in(higher, 25000));
        memory::buffer_of(keep[i].data2)->data()[0] = uint8_t(i);
    }
    gc::Roots roots;
    for (Cell& k : keep) roots.add(&k);
    gc::collect();
    // Two blocks (50,048 bytes) fit the 60,000 bytes of room; the third
    // would not, and the room left is then too small to take more.
    EXPECT_TRUE(in_frame(keep[1].data2, lower));
    EXPECT_TRUE(in_frame(keep[2].data2, lower));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(memory::buffer_of(keep[3].data2)), higher->data());
    for (int i = 1; i < 4; i++) EXPECT_EQ(memory::buffer_of(keep[i].data2)->data()[0], i);
}

// An emptied frame stays mapped, for the bytes the next collection waits
// for, while the empty frames kept before it fit in the trigger; past that
// it is released, unless it is the first or the last frame.
TEST_F(CollectorTest, EmptiedFramesAreKeptUpToTheTriggerAndTheRestReleased) {
    struct Case {
        const char* name;
        int big_live;   // live buffers of 3,000,000 bytes, in big frames: a quarter of them is the trigger
        bool f1_kept;
    } cases[] = {
        {"a first frame's trigger keeps no frame", 0, false},
        {"a trigger of three megabytes keeps the first emptied", 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot::shutdown_runtime();
        boot::init_runtime();
        gc::collect();
        auto& m = memory::record();
        std::vector<Cell> keep(size_t(c.big_live) + 3);
        for (int i = 0; i < c.big_live; i++) keep[size_t(i) + 3] = value(TYPE_BINARY, 0, memory::alloc_bytes(3000000));
        auto frames = new_frames(3);
        memory::SeriesFrame *f0 = frames[0], *f1 = frames[1], *f2 = frames[2];
        keep[0] = value(TYPE_BINARY, 0, alloc_in(f0, 100));
        alloc_in(f1, 200000);
        keep[1] = value(TYPE_BINARY, 0, alloc_in(f1, 100));
        alloc_in(f2, 200000);
        keep[2] = value(TYPE_BINARY, 0, alloc_in(f2, 100));
        memory::buffer_of(keep[2].data2)->data()[0] = 7;
        gc::Roots roots;
        for (Cell& k : keep) roots.add(&k);
        bool f2_is_last = m.s_tail == f2;
        int count = series_frames();
        gc::collect();
        EXPECT_TRUE(in_frame(keep[1].data2, f0) && in_frame(keep[2].data2, f0)) << "both runs went down into the first";
        EXPECT_EQ(memory::buffer_of(keep[2].data2)->data()[0], 7);
        EXPECT_EQ(series_frames(), count - (f2_is_last ? 0 : 1) - (c.f1_kept ? 0 : 1));
        uint64_t spare = 0;
        bool f1_there = false;
        for (auto* f = m.s_head; f; f = f->next) {
            f1_there = f1_there || f == f1;
            if (f != m.s_head && f != m.s_tail && f->heap == f->data()) spare += uint64_t(f->end - f->data());
        }
        EXPECT_EQ(f1_there, c.f1_kept);
        EXPECT_LE(spare, memory::collection_trigger());
    }
}

TEST_F(CollectorTest, AFrameWithoutDeadBuffersStaysUnlessThePreviousFrameTakesItAll) {
    // f0 loses its first buffer, so it compacts and has room; f1 and f2 hold
    // only live buffers. What follows f0 is the picture after a large load:
    // moving f1's first run into f0's room would free room in f1 for f2's
    // and so on, shifting every frame's bytes for nothing.
    struct Case {
        const char* name;
        size_t f1_live;      // bytes of live buffers in f1 (its only content); f0 has about 400,000 of room
        bool f2_dead;        // f2 also holds a dead buffer
        bool f1_moves, f2_moves;
    } cases[] = {
        {"dense frames stay where they are", 600000, false, false, false},
        {"a dense frame that fits the previous room empties into it", 40000, false, true, true},
        {"a frame with a dead buffer compacts as before", 600000, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot::shutdown_runtime();
        boot::init_runtime();
        gc::collect();
        auto frames = new_frames(3);
        memory::SeriesFrame *f0 = frames[0], *f1 = frames[1], *f2 = frames[2];
        alloc_in(f0, 300000);  // dead: f0 gets 300,024 bytes of room
        Cell keep[5] = {};
        keep[0] = value(TYPE_BINARY, 0, alloc_in(f0, room(f0) - 100000 - 24));
        keep[1] = value(TYPE_BINARY, 0, alloc_in(f1, c.f1_live / 2 - 24));
        keep[2] = value(TYPE_BINARY, 0, alloc_in(f1, c.f1_live / 2 - 24));
        if (c.f2_dead) alloc_in(f2, 1000);
        // Unless f2 empties into f1, it holds more than f1 has room for.
        keep[3] = value(TYPE_BINARY, 0, alloc_in(f2, c.f1_moves ? 200000 : room(f1) + 1000));
        keep[4] = value(TYPE_BINARY, 0, alloc_in(f2, 100));
        for (int i = 1; i < 5; i++) memory::buffer_of(keep[i].data2)->data()[5] = uint8_t(i);
        SeriesBuffer* at[5];
        for (int i = 0; i < 5; i++) at[i] = memory::buffer_of(keep[i].data2);
        gc::Roots roots;
        for (Cell& k : keep) roots.add(&k);
        gc::collect();
        EXPECT_NE(memory::buffer_of(keep[0].data2), at[0]) << "f0 slid down over its dead buffer";
        for (int i : {1, 2}) EXPECT_EQ(memory::buffer_of(keep[i].data2) != at[i], c.f1_moves) << i;
        for (int i : {3, 4}) EXPECT_EQ(memory::buffer_of(keep[i].data2) != at[i], c.f2_moves) << i;
        if (c.f1_moves) {
            EXPECT_TRUE(in_frame(keep[1].data2, f0) && in_frame(keep[2].data2, f0));
        }
        for (int i = 1; i < 5; i++) EXPECT_EQ(memory::buffer_of(keep[i].data2)->data()[5], i);
    }
}

TEST_F(CollectorTest, APinnedBufferKeepsItsAddressAndContentAlsoWhenAbandoned) {
    std::vector<Node> dead;
    for (int i = 0; i < 20; i++) dead.push_back(memory::alloc_bytes(500));
    Cell before_pin = numbers(5, 1);
    for (int i = 0; i < 20; i++) dead.push_back(memory::alloc_bytes(500));
    Cell pinned = numbers(8, 50);
    Cell after_pin = numbers(5, 80);
    gc::Roots roots;
    roots.add(&before_pin);
    roots.add(&after_pin);
    SeriesBuffer* held = block::buffer(&pinned);
    Cell* raw = block::cell_at(&pinned, 3);
    {
        gc::Pin pin(pinned.data2);
        gc::collect();
        EXPECT_EQ(block::buffer(&pinned), held);
        EXPECT_EQ(int32_t(raw->data2), 53);
        EXPECT_EQ(int32_t(block::cell_at(&before_pin, 4)->data2), 5) << "the run before it slid up to it";
        EXPECT_EQ(int32_t(block::cell_at(&after_pin, 4)->data2), 84);

        // Growing the series abandons the pinned buffer; it stays as it was.
        memory::expand_series_copy(held, 0);
        EXPECT_NE(block::buffer(&pinned), held);
        gc::collect();
        EXPECT_EQ(int32_t(raw->data2), 53);
        EXPECT_EQ(int32_t(block::cell_at(&pinned, 3)->data2), 53) << "the series reads the same through its node";
    }
    gc::collect();
    EXPECT_FALSE(alive(pinned.data2));
    for (Node n : dead) EXPECT_FALSE(alive(n));
}

TEST_F(CollectorTest, DeadBigBuffersAreUnmappedPinnedOnesAreNot) {
    int bigs = big_frames();
    Node dropped = memory::alloc_bytes(3000000);
    Node pinned = memory::alloc_bytes(3000000);
    SeriesBuffer* address = memory::buffer_of(pinned);
    address->data()[0] = 42;
    ASSERT_EQ(big_frames(), bigs + 2);
    {
        gc::Pin pin(pinned);
        gc::collect();
        EXPECT_EQ(big_frames(), bigs + 1);
        EXPECT_FALSE(alive(dropped));
        EXPECT_TRUE(alive(pinned));
        EXPECT_EQ(address->data()[0], 42);
    }
    gc::collect();
    EXPECT_EQ(big_frames(), bigs);
    EXPECT_FALSE(alive(pinned));
}

TEST_F(CollectorTest, DeadNodesAreReleasedInIndexOrder) {
    gc::collect();
    // Nodes handed out from a free list after a release come in falling
    // index order while their buffers rise in address: the compaction walk
    // then meets them against their index order.
    for (int i = 0; i < 6; i++) memory::alloc_cells(1);
    gc::collect();
    std::vector<Node> dead;
    for (int i = 0; i < 6; i++) dead.push_back(memory::alloc_cells(1));
    ASSERT_GT(dead[0], dead[5]);
    gc::collect();
    // Each release goes to the head of its frame's free list, so after
    // releasing in index order the highest index comes first.
    memory::NodeFrame* frame = memory::node_frame(dead[0]);
    std::vector<Node> chain;
    for (uint32_t link = frame->free_head; link && chain.size() < 6; link = uint32_t(frame->slots[link - 1])) {
        chain.push_back(frame->id << memory::kNodeSlotBits | (link - 1));
    }
    EXPECT_EQ(chain, dead);
}

TEST_F(CollectorTest, DeadNodesOfSeveralNodeFramesAreAllReleasedAndServeAgain) {
    gc::collect();
    auto node_frames = [] {
        int n = 0;
        for (auto* f = memory::record().n_head; f; f = f->next) n++;
        return n;
    };
    std::vector<Node> dead;
    for (int i = 0; i < 25000; i++) dead.push_back(memory::alloc_cells(1));
    ASSERT_GE(node_frames(), 3);
    Cell kept = numbers(3);
    gc::Roots roots;
    roots.add(&kept);
    uint64_t released = gc::stats().nodes_released;
    gc::collect();
    EXPECT_GE(gc::stats().nodes_released - released, dead.size());
    for (Node n : dead) ASSERT_FALSE(alive(n)) << n;
    int frames = node_frames();
    std::vector<Node> again;
    for (int i = 0; i < 20000; i++) again.push_back(memory::alloc_cells(1));
    EXPECT_LE(node_frames(), frames + 1) << "released nodes are handed out again";
    std::sort(again.begin(), again.end());
    EXPECT_EQ(std::adjacent_find(again.begin(), again.end()), again.end()) << "no node is handed out twice";
    EXPECT_TRUE(alive(kept.data2));
}

TEST_F(CollectorTest, EverySeriesAWideAndDeepStructureNamesSurvives) {
    // Each link of a chain holds the next link and many series of each kind
    // of cell whose marking only sets marks, more than marking fetches at a
    // time; a second chain that nothing holds is reclaimed whole.
    auto chain = [](int links, std::vector<Node>& named) {
        Cell next = value(TYPE_NONE);
        for (int i = 0; i < links; i++) {
            Cell link;
            block::make_at(&link, 126);
            gc::Roots roots;
            roots.add(&next);
            roots.add(&link);
            block::append_copy(&link, &next);
            for (int j = 0; j < 25; j++) {
                Cell text = value(TYPE_STRING, 0, bytes("t" + std::to_string(j)));
                Cell binary = value(TYPE_BINARY, 0, bytes("b"));
                Cell inner = numbers(2, j);
                Cell word = value(TYPE_WORD, bare_context(), 0);
                Node table = hashtable::new_table(40, nullptr, hashtable::KIND_MAP, 0);
                Cell map = value(TYPE_MAP, 0, numbers(1).data2, table);
                for (Cell* c : {&text, &binary, &inner, &map}) named.push_back(c->data2);
                named.push_back(word.data1);
                named.push_back(table);
                named.push_back(hashtable::record(table)->keys);
                for (Cell* c : {&text, &binary, &inner, &word, &map}) block::append_copy(&link, c);
            }
            named.push_back(link.data2);
            next = link;
        }
        return next;
    };
    std::vector<Node> kept_series, dropped_series;
    Cell kept = chain(60, kept_series);
    gc::Roots roots;
    roots.add(&kept);
    chain(60, dropped_series);
    gc::collect();
    for (Node n : kept_series) ASSERT_TRUE(alive(n)) << n;
    for (Node n : dropped_series) ASSERT_FALSE(alive(n)) << n;
    EXPECT_EQ(text_of(cells_of(kept.data2)[1].data2), "t0");
}

// ---- Roots owned by other subsystems --------------------------------------

TEST_F(CollectorTest, NoMarkSurvivesOnFixedRootBuffers) {
    Cell s = numbers(3);
    root::append(&s);
    Cell taken = s;
    block::take(&taken, nullptr, false, false);  // makes the take scratch series
    gc::collect();
    EXPECT_STREQ(gc::check_heap(), "");
    for (Node segment : root::segments()) EXPECT_EQ(memory::buffer_of(segment)->flags & SERIES_MARK, 0u);
    EXPECT_TRUE(alive(s.data2)) << "the root block holds it";
}

namespace {
std::vector<void*> g_released;
void release(void* p) { g_released.push_back(p); }
}  // namespace

TEST_F(CollectorTest, ADroppedHandleIsReleasedOnceAtTheNextCollection) {
    g_released.clear();
    int kind = externals::register_kind("test-kind", release);
    int dropped = externals::store(&g_released, kind);
    int kept = externals::store(&kind, kind);
    Cell holder = numbers(0);
    Cell handle = value(TYPE_HANDLE, 1, 99, uint32_t(kept));
    block::append_copy(&holder, &handle);
    gc::Roots roots;
    roots.add(&holder);
    gc::collect();
    ASSERT_EQ(g_released, std::vector<void*>{&g_released});
    gc::collect();
    EXPECT_EQ(g_released.size(), 1u) << "released once";
    EXPECT_EQ(externals::store(nullptr, kind), dropped) << "its slot is taken again";
    block::truncate_at(&holder, 0);
    gc::collect();
    // The newest handle (null, unreferenced) first, then the dropped one.
    EXPECT_EQ(g_released, (std::vector<void*>{&g_released, nullptr, &kind}));
}

TEST_F(CollectorTest, AValueSlotKeepsItsValueUntilFreed) {
    Cell b = numbers(4, 7);
    int slot = slots::store(&b);
    gc::collect();
    EXPECT_TRUE(alive(b.data2));
    EXPECT_EQ(int32_t(block::cell_at(slots::get(slot), 3)->data2), 10);
    slots::free(slot);
    gc::collect();
    EXPECT_FALSE(alive(b.data2));
}

TEST_F(CollectorTest, ArgumentStackCellsFromBottomToTopAreRoots) {
    Cell below = numbers(2), above = numbers(2);
    stack::push(&below);
    stack::push(&above);
    stack::pop(1);
    gc::collect();
    EXPECT_TRUE(alive(below.data2));
    EXPECT_FALSE(alive(above.data2)) << "cells above the top are stale";
    stack::reset_all();
}

// ---- Ownership -------------------------------------------------------------

namespace {

struct Owned {
    Cell owner;  // an object! whose context is `owner.data1`
    Cell block;
};

Owned own(Node table) {
    Owned o{value(TYPE_OBJECT, bare_context(), 1000001, 0), numbers(3)};
    Cell* values = hashtable::put(table, o.block.data2);
    values[0] = o.block;
    values[1] = o.owner;
    values[2] = value(TYPE_WORD, o.owner.data1, 5, 0);
    memory::set_flags(o.block.data2, SERIES_OWNED);
    return o;
}

}  // namespace

TEST_F(CollectorTest, OwnershipEntriesLiveExactlyAsLongAsTheirSeriesAndOwner) {
    Node table = ownership::table();
    struct Case {
        const char* name;
        bool keep_owner, keep_block;
    } cases[] = {
        {"both live", true, true},
        {"both unreachable", false, false},
        {"the series outlives its owner", false, true},
        {"the owner outlives its series", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned o = own(table);
        Cell owner = o.owner, blk = o.block;
        Node key = blk.data2, owner_context = owner.data1;
        gc::Roots roots;
        if (c.keep_owner) roots.add(&owner);
        if (c.keep_block) roots.add(&blk);
        gc::collect();
        Cell* entry = hashtable::get(table, key);
        EXPECT_EQ(entry != nullptr, c.keep_owner && c.keep_block);
        EXPECT_EQ(alive(key), c.keep_block) << "the table does not hold the series";
        EXPECT_EQ(alive(owner_context), c.keep_owner) << "nor its owner";
        if (entry) {
            EXPECT_EQ(entry[0].data2, key);
            EXPECT_EQ(cell::type(&entry[2]), TYPE_WORD);
        }
        if (c.keep_block) {
            bool owned = memory::buffer_of(key)->flags & SERIES_OWNED;
            EXPECT_EQ(owned, c.keep_owner) << "a series that lost its owner can be owned again";
            hashtable::delete_(table, key);
        }
    }
}

// ---- Calls into language code ----------------------------------------------

namespace {

// Stands for a language function that allocates and reaches a safepoint
// (in every build, not only the stress one) before answering a - b.
void collecting_minus(const Cell*, const Cell* args, uint32_t, Cell* result, int) {
    for (int i = 0; i < 10; i++) memory::alloc_bytes(3000);
    gc::collect();
    *result = integer(int32_t(args[0].data2) - int32_t(args[1].data2));
}

}  // namespace

TEST_F(CollectorTest, ASortComparatorThatCollectsFindsEverythingInPlace) {
    function_call::set_runner(collecting_minus);
    Cell compare = value(TYPE_FUNCTION);
    for (bool stable : {false, true}) {
        Cell list = numbers(0);
        for (int v : {5, 3, 9, 1, 7, 2, 8, 4, 6, 0}) {
            Cell n = integer(v);
            block::append_copy(&list, &n);
        }
        gc::Roots roots;
        roots.add(&list);
        block::sort(&list, false, nullptr, &compare, nullptr, false, false, stable);
        for (uint32_t i = 0; i < 10; i++) EXPECT_EQ(int32_t(block::cell_at(&list, i)->data2), int32_t(i));
    }
    function_call::set_runner(nullptr);
}

namespace {
Cell g_grown;
// Appends to the string being sorted (moving it to a larger buffer), then
// collects and answers a - b.
void growing_minus(const Cell*, const Cell* args, uint32_t, Cell* result, int) {
    SeriesBuffer* b = string::buffer(&g_grown);
    for (int i = 0; i < 40; i++) b = string::append_code_point(b, 'z');
    gc::collect();
    *result = integer(int32_t(args[0].data2) - int32_t(args[1].data2));
}
}  // namespace

TEST_F(CollectorTest, AComparatorThatGrowsTheSortedSeriesLeavesEverythingValid) {
    function_call::set_runner(growing_minus);
    Cell compare = value(TYPE_FUNCTION);
    for (bool stable : {false, true}) {
        string::make_at(&g_grown, 8, 1);
        SeriesBuffer* b = string::buffer(&g_grown);
        for (char ch : std::string("hgfedcba")) b = string::append_code_point(b, uint8_t(ch));
        gc::Roots roots;
        roots.add(&g_grown);
        string::sort(&g_grown, false, nullptr, &compare, nullptr, false, false, stable);
        // What the series holds then is the sort's business; it must still
        // be its letters followed by what the comparator appended.
        std::string text = string::to_utf8(&g_grown);
        std::string letters = text.substr(0, 8);
        std::sort(letters.begin(), letters.end());
        EXPECT_EQ(letters, "abcdefgh");
        EXPECT_EQ(text.find_first_not_of('z', 8), std::string::npos);
        EXPECT_GT(text.size(), 8u);
    }
    function_call::set_runner(nullptr);
}

TEST_F(CollectorTest, AChangeHandlerThatCollectsSeesItsSeriesIntact) {
    static std::vector<int32_t> seen;
    seen.clear();
    test::doubles::install();
    test::doubles::set_body([](const test::doubles::Call& call) {
        if (call.kind != interpreter::CALL_DEEP_CHANGE) return;
        for (int i = 0; i < 10; i++) memory::alloc_bytes(3000);
        gc::collect();
        seen.push_back(int32_t(block::cell_at(&call.args[2], 0)->data2));
    });
    Cell watched = numbers(2, 40);
    gc::Roots roots;
    roots.add(&watched);
    Cell owner = test::doubles::own(watched);
    roots.add(&owner);
    Cell extra = integer(3);
    block::append(&watched, &extra, -1, false, 1, true);
    test::doubles::set_body(nullptr);
    EXPECT_EQ(seen, (std::vector<int32_t>{40, 40}));
    EXPECT_EQ(block::cell_count(&watched), 3);
    EXPECT_EQ(int32_t(block::cell_at(&watched, 2)->data2), 3);
}

TEST_F(CollectorTest, ALexerCallbackThatCollectsFindsTheLoadedValuesIntact) {
    lexer::Callback callback;
    static int collections;
    collections = 0;
    callback.fire = [](void*, const lexer::EventInfo&, uint32_t*) {
        for (int i = 0; i < 5; i++) memory::alloc_bytes(5000);
        gc::collect();
        collections++;
        return true;
    };
    std::string source = "[1 [2 \"abc\" [3]] \"def\" (4)] \"ghi\"";
    Cell out = value(TYPE_NONE);
    gc::Roots roots;
    roots.add(&out);
    lexer::scan(&out, reinterpret_cast<const uint8_t*>(source.data()), uint32_t(source.size()), false, true, true,
                false, nullptr, &callback, nullptr, nullptr);
    EXPECT_GT(collections, 10);
    ASSERT_EQ(block::cell_count(&out), 2);
    Cell* outer = block::cell_at(&out, 0);
    ASSERT_EQ(block::cell_count(outer), 4);
    Cell* inner = block::cell_at(outer, 1);
    EXPECT_EQ(string::to_utf8(block::cell_at(inner, 1)), "abc");
    EXPECT_EQ(int32_t(block::cell_at(block::cell_at(inner, 2), 0)->data2), 3);
    EXPECT_EQ(string::to_utf8(block::cell_at(outer, 2)), "def");
    EXPECT_EQ(int32_t(block::cell_at(block::cell_at(outer, 3), 0)->data2), 4);
    EXPECT_EQ(string::to_utf8(block::cell_at(&out, 1)), "ghi");
}

// ---- The stress build ------------------------------------------------------

TEST_F(CollectorTest, StalePointersFaultAtFirstUseInTheStressBuild) {
    if (!gc::kStress || !poison::kAvailable) GTEST_SKIP() << "only the checking build poisons dead memory";
    struct Case {
        const char* name;
        void (*stale_read)();
    } cases[] = {
        {"into a buffer an expansion left",
         [] {
             Cell b = numbers(4);
             volatile uint32_t* raw = &block::cell_at(&b, 1)->data2;
             memory::expand_series_copy(block::buffer(&b), 0);
             std::printf("%u\n", *raw);
         }},
        {"into a buffer a collection reclaimed",
         [] {
             Cell b = numbers(4);
             volatile uint32_t* raw = &block::cell_at(&b, 1)->data2;
             gc::collect();
             std::printf("%u\n", *raw);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.stale_read(), "use-after-poison");
    }
}

TEST_F(CollectorTest, AValueNamingANodeNotInUseStopsMarkingInTheStressBuild) {
    if (!gc::kStress) GTEST_SKIP() << "only the checking build checks each node it marks";
    // A root's block is marked at once; a block inside it is parked while
    // its header is fetched and checked when it is settled.
    struct Case {
        const char* name;
        void (*collect_over_it)();
    } cases[] = {
        {"a root naming a released node",
         [] {
             Cell b = numbers(2);
             gc::Roots roots;
             roots.add(&b);
             memory::release_node(b.data2);
             gc::collect();
         }},
        {"a block holding a released node",
         [] {
             Cell outer = numbers(1);
             Cell inner = numbers(2);
             block::append_copy(&outer, &inner);
             gc::Roots roots;
             roots.add(&outer);
             memory::release_node(inner.data2);
             gc::collect();
         }},
        {"a root whose node names another node's buffer",
         [] {
             Cell b = numbers(2);
             Cell other = numbers(2);
             gc::Roots roots;
             roots.add(&b);
             roots.add(&other);
             memory::set_buffer(b.data2, memory::buffer_of(other.data2));
             gc::collect();
         }},
        {"a block holding a node that names another node's buffer",
         [] {
             Cell outer = numbers(1);
             Cell inner = numbers(2);
             Cell other = numbers(2);
             block::append_copy(&outer, &inner);
             gc::Roots roots;
             roots.add(&outer);
             roots.add(&other);
             memory::set_buffer(inner.data2, memory::buffer_of(other.data2));
             gc::collect();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.collect_over_it(), "a live value names node [0-9]+, which is not in use");
    }
}

// ---- Safepoints --------------------------------------------------------------

TEST_F(CollectorTest, SafepointsCollectWhenRequestedAndEnabled) {
    // The stress build collects without a request only where a release run
    // could: after series memory was allocated since the last collection.
    struct Case {
        bool enabled, requested, allocated, collects;
    } cases[] = {
        {true, true, false, true},
        {true, false, true, gc::kStress},
        {true, false, false, false},
        {false, true, true, false},
    };
    for (const Case& c : cases) {
        gc::set_enabled(c.enabled);
        gc::collect();  // clears any request
        if (c.allocated) memory::alloc_bytes(16);
        if (c.requested) gc::request();
        uint32_t cycles = gc::stats().cycles;
        gc::safepoint();
        EXPECT_EQ(gc::stats().cycles - cycles, c.collects ? 1u : 0u)
            << "enabled " << c.enabled << ", requested " << c.requested << ", allocated " << c.allocated;
    }
    gc::set_enabled(true);
}

// The console's launch keeps start-up's spacing until the user's code
// starts: text scanned, or a block the library did not make evaluated from
// compiled code. A library block evaluated there, or a collection an
// allocation asked for, leaves it in force.
TEST_F(CollectorTest, TheLaunchSpacingEndsWhereTheUsersCodeStarts) {
    struct Case {
        const char* name;
        void (*step)();
        bool ends;
    } cases[] = {
        {"text scanned",
         [] {
             static const char kText[] = "print 1";
             Cell code;
             lexer::scan(&code, reinterpret_cast<const uint8_t*>(kText), sizeof kText - 1, false, true, true, false,
                         nullptr, nullptr, nullptr, nullptr);
         },
         true},
        {"a new block evaluated from compiled code",
         [] {
             Cell b = numbers(2);
             interpreter::g_compiled = true;
             { interpreter::ModeFor mode(&b); }
             interpreter::g_compiled = false;
         },
         true},
        {"a library block evaluated from compiled code",
         [] {
             Cell b = numbers(2);
             interpreter::mark_library(&b);
             interpreter::g_compiled = true;
             { interpreter::ModeFor mode(&b); }
             interpreter::g_compiled = false;
         },
         false},
        {"the launch's end", gc::end_start_up_spacing, true},
    };
    auto collections = [](uint32_t safepoints) {
        uint32_t cycles = gc::stats().cycles;
        for (uint32_t i = 0; i < safepoints; i++) {
            memory::alloc_bytes(16);  // a safepoint after an allocation
            gc::safepoint();
        }
        return gc::stats().cycles - cycles;
    };
    const uint32_t spacing = gc::boot_stress_interval();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gc::collect();
        gc::space_until_user_code();
        EXPECT_EQ(collections(spacing), gc::kStress ? 1u : 0u);
        c.step();
        const uint32_t after = c.ends ? 4 : 4 * spacing;
        EXPECT_EQ(collections(after), gc::kStress ? 4u : 0u);
        gc::end_start_up_spacing();
    }
    EXPECT_EQ(collections(3), gc::kStress ? 3u : 0u);
}

// Inside a spaced stretch (a compiled call's work) the stress build
// collects at every kStretchInterval-th safepoint, nested stretches
// included, yet at once when an allocation asked; once the outermost
// ends, at every safepoint again. A release run never collects unasked.
TEST_F(CollectorTest, ASpacedStretchSpacesTheStressCollections) {
    auto collections = [](uint32_t safepoints, bool ask = false) {
        uint32_t cycles = gc::stats().cycles;
        for (uint32_t i = 0; i < safepoints; i++) {
            memory::alloc_bytes(16);
            if (ask) gc::request();
            gc::safepoint();
        }
        return gc::stats().cycles - cycles;
    };
    const uint32_t every = gc::detail::kStretchInterval;
    gc::collect();
    gc::spaced_stretch_begins();
    EXPECT_EQ(collections(1), gc::kStress ? 1u : 0u);  // the first one waits for nothing
    EXPECT_EQ(collections(2 * every), gc::kStress ? 2u : 0u);
    gc::spaced_stretch_begins();
    EXPECT_EQ(collections(every), gc::kStress ? 1u : 0u);
    EXPECT_EQ(collections(3, true), 3u);
    gc::spaced_stretch_ends();
    EXPECT_EQ(collections(every), gc::kStress ? 1u : 0u);
    gc::spaced_stretch_ends();
    EXPECT_EQ(collections(3), gc::kStress ? 3u : 0u);
}

// The allocation that brings what was allocated since the last collection
// to the trigger requests the next one, so a large live heap is not marked
// again every few frames of garbage. The trigger is a share of what the
// last collection left live: a quarter after a cycle in which the live
// bytes grew by a fifth or more (a program building), three quarters once
// they hold steady, and up to all of it while the heap stays below the
// most it has held; never less than a first frame's size.
TEST_F(CollectorTest, TheAllocationReachingTheTriggerRequestsACollection) {
    auto fill_until_requested = [](uint64_t limit) {
        while (!gc::requested() && memory::allocated_since_collection() < limit) memory::alloc_bytes(100000);
        return memory::allocated_since_collection();
    };
    gc::collect();
    EXPECT_FALSE(gc::requested());
    EXPECT_GE(memory::collection_trigger(), memory::kSeriesFrameStart);
    uint64_t trigger = memory::collection_trigger();
    uint64_t at = fill_until_requested(trigger + 4 * memory::kSeriesFrameMax);
    EXPECT_TRUE(gc::requested());
    EXPECT_GE(at, trigger);
    EXPECT_LT(at, trigger + 100024) << "asked for by the allocation that reached it, not a frame later";
    gc::safepoint();
    EXPECT_FALSE(gc::requested());

    // Twelve megabytes made live: the heap grew, the trigger is a quarter.
    std::vector<Cell> kept(120);
    gc::Roots roots;
    for (Cell& c : kept) {
        cell::make(&c, TYPE_BINARY, 0, memory::alloc_bytes(100000));
        roots.add(&c);
    }
    gc::collect();
    EXPECT_GE(memory::collection_trigger(), 3000000u);
    EXPECT_LT(memory::collection_trigger(), 4500000u);
    trigger = memory::collection_trigger();
    at = fill_until_requested(trigger + 4 * memory::kSeriesFrameMax);
    EXPECT_GE(at, trigger);
    EXPECT_TRUE(gc::requested());
    gc::safepoint();

    // The same live bytes again, all the rest garbage: three quarters.
    EXPECT_GE(memory::collection_trigger(), 9000000u);
    EXPECT_LT(memory::collection_trigger(), 12000000u);

    // Twenty megabytes of garbage before the next collection: the heap has
    // held more than twice what is live, so the next wait is all of it.
    for (int i = 0; i < 200; i++) memory::alloc_bytes(100000);
    gc::collect();
    EXPECT_GE(memory::collection_trigger(), 12000000u);
    EXPECT_LT(memory::collection_trigger(), 13500000u);
}

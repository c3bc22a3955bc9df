/*
 * Fixes the sizes and guarantees of the memory manager: which requests get a big frame, how series
 * and node frames multiply, how a series grows, and how exhaustion is reported. A node is a
 * lasting handle and buffer_of gives the present address behind it, so after an expansion the
 * buffer has to be looked up again; many tests keep the old pointer on purpose to inspect what was
 * left behind. The two tests that limit address space run in a child process and report through
 * its exit code, as such a limit would hamper the tests that follow.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "runtime/collector.h"
#include "runtime/system-heap.h"
#include "tests/unit/runtime-fixture.h"

using namespace kov;
using kov::test::RuntimeTest;

namespace {

// Walks the list of ordinary series frames. Big frames hang on a list of their own, counted by the
// function below.
int series_frame_count() {
    int n = 0;
    for (auto* f = memory::record().s_head; f; f = f->next) n++;
    return n;
}

int big_frame_count() {
    int n = 0;
    for (auto* f = memory::record().b_head; f; f = f->next) n++;
    return n;
}

}  // namespace

TEST_F(RuntimeTest, BigFrameThresholdIsAFootprintOfTwoMegabytes) {
    // A footprint is a multiple of 16 plus 24, so the nearest footprints on
    // either side of 2,097,152 are 2,097,144 and 2,097,160.
    int bigs = big_frame_count();
    // 2,097,120 bytes are already a multiple of 16, so the footprint is 2,097,144, just under the
    // limit.
    Node below = memory::alloc_bytes(2097152 - 24 - 8);
    EXPECT_EQ(memory::buffer_of(below)->flags & SERIES_BIG, 0u);
    EXPECT_EQ(big_frame_count(), bigs);
    // 2,097,129 bytes round up to 2,097,136, and with the 24 added the footprint is 2,097,160, the
    // first one over the limit.
    Node above = memory::alloc_bytes(2097152 - 24 + 1);
    EXPECT_NE(memory::buffer_of(above)->flags & SERIES_BIG, 0u);
    EXPECT_EQ(big_frame_count(), bigs + 1);
    EXPECT_TRUE(gc::requested());
}

TEST_F(RuntimeTest, SeriesFramesGrowFromOneToTwoMegabytesInAddressOrder) {
    auto& m = memory::record();
    ASSERT_EQ(series_frame_count(), 1);
    auto* first = m.s_head;
    EXPECT_EQ(first->end - first->data(), 1048576);
    // At most one block of 700,000 bytes fits the first frame and two fit each later one, so six
    // of them cannot be held by two frames.
    for (int i = 0; i < 6; i++) memory::alloc_bytes(700000);
    EXPECT_GE(series_frame_count(), 3);
    for (auto* f = m.s_head; f; f = f->next) {
        EXPECT_EQ(f->end - f->data(), f == first ? 1048576 : 2097152);
        if (f->next) {
            // The list is kept by address, not by age, so a new frame may have to be linked in
            // before an older one.
            EXPECT_LT(f, f->next);
        }
    }
}

TEST(MemoryFrames, RequestAboveTheNextFrameSizeMakesAMaximalFrame) {
    boot::init_runtime();
    auto& m = memory::record();
    // Winds the growth step back to its starting value, so that the next frame would by itself be
    // a small one.
    m.s_size = m.s_start;  // as before the first frame
    m.s_active = nullptr;
    // Fill the existing frame so the next request needs a new one.
    while (m.s_head->heap + 600000 < m.s_head->end) memory::alloc_bytes(100000);
    // The old frame has at most 600,000 bytes left and the step is back at its start, so neither
    // can hold this request; the frame must come out at the full 2 MB rather than at the step's
    // size.
    memory::alloc_bytes(1500000);
    EXPECT_EQ(m.s_active->end - m.s_active->data(), 2097152);
    boot::shutdown_runtime();
}

TEST_F(RuntimeTest, AllocTailOnAFullBlockDoublesItAndAnswersAnUnsetCell) {
    Node node = memory::alloc_cells(4);
    Cell blk = test::block_value(node);
    Cell other = blk;
    // Positions are indexes, not addresses, which is why this value still reads cell 2 after the
    // series has moved.
    other.data1 = 2;  // a second value sharing the series at another position
    for (uint32_t i = 0; i < 4; i++) cell::make(block::alloc_tail(&blk), TYPE_INTEGER, 0, i);
    memory::alloc_bytes(16);  // the block no longer ends at the frame top, so it must move
    SeriesBuffer* old = block::buffer(&blk);
    ASSERT_EQ(old->tail, old->capacity);
    Cell* fresh = block::alloc_tail(&blk);
    EXPECT_EQ(cell::type(fresh), TYPE_UNSET);
    SeriesBuffer* b = block::buffer(&blk);
    // Four cells are 64 bytes, doubled to 128; the four old cells and the new one use 80 of them.
    EXPECT_EQ(b->capacity, 128u);
    EXPECT_EQ(b->used(), 80u);
    auto* cells = reinterpret_cast<Cell*>(b->head_ptr());
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(cells[i].data2, i);
    EXPECT_EQ(reinterpret_cast<Cell*>(block::buffer(&other)->head_ptr())[other.data1].data2, 2u);
    // The abandoned buffer gives up its node and its in-use mark, so that a walk over the frame
    // sees free space there and not a second owner of the node.
    EXPECT_EQ(old->node, 0u);
    EXPECT_EQ(old->flags & SERIES_IN_USE, 0u);
}

TEST_F(RuntimeTest, ReserveTailGrowsToTwiceTheRequestOrTwiceTheCapacity) {
    // All sizes are in bytes. The middle row has 60 + 8 = 68, over the capacity of 64, but the
    // request alone is under it, so doubling is enough.
    struct Case {
        uint32_t capacity, tail, request, expected_capacity;
    };
    const Case cases[] = {
        {16, 0, 100, 208},   // beyond the capacity: twice the request (200 rounded up)
        {64, 60, 8, 128},    // within the capacity: twice the capacity
        {64, 56, 8, 64},     // fits: no growth
    };
    for (const Case& c : cases) {
        Node node = memory::alloc_bytes(c.capacity);
        SeriesBuffer* b = memory::buffer_of(node);
        ASSERT_EQ(b->capacity, c.capacity);
        b->tail = c.tail;
        uint8_t* start = series::reserve_tail(b, c.request);
        // Looked up again through the node, because b is stale in the rows where the series moved.
        // The answer points at the old tail, and the tail is already advanced over the reserved
        // bytes for the caller to fill.
        SeriesBuffer* now = memory::buffer_of(node);
        EXPECT_EQ(now->capacity, c.expected_capacity) << "capacity " << c.capacity << " request " << c.request;
        EXPECT_EQ(start, now->data() + c.tail);
        EXPECT_EQ(now->tail, c.tail + c.request);
    }
}

TEST_F(RuntimeTest, ExpansionMovesContentBehindTheSameNode) {
    Node node = memory::alloc_bytes(32);
    SeriesBuffer* b = memory::buffer_of(node);
    for (int i = 0; i < 20; i++) b->data()[i] = uint8_t(i);
    // Sets 4 bytes skipped in front and 16 in use, so the copy must begin with the value 4 and end
    // with 19.
    b->head = 4;
    b->tail = 20;
    // A size of 0 asks for the default growth, twice the capacity.
    SeriesBuffer* moved = memory::expand_series_copy(b, 0);
    EXPECT_EQ(memory::buffer_of(node), moved);
    EXPECT_EQ(moved->node, node);
    EXPECT_EQ(moved->capacity, 64u);
    EXPECT_EQ(moved->used(), 16u);
    EXPECT_EQ(moved->head_ptr()[0], 4);
    EXPECT_EQ(moved->head_ptr()[15], 19);
    EXPECT_EQ(b->node, 0u);
    EXPECT_EQ(b->flags & SERIES_IN_USE, 0u);

    SeriesBuffer* filled = memory::expand_series_fill(moved, 128, 0xAB);
    // Index 15 counts from the start of the data, not from the head: the earlier move closed the
    // 4-byte gap in front, so the last value, 19, stands at 15. The fill starts at the old
    // capacity, 64, and runs to the end.
    EXPECT_EQ(filled->data()[15], 19);
    EXPECT_EQ(filled->data()[64], 0xAB);
    EXPECT_EQ(filled->data()[127], 0xAB);
}

TEST_F(RuntimeTest, ExpansionGrowsInPlaceWhereNothingCanReadTheOldPlace) {
    if (gc::kStress) GTEST_SKIP() << "the stress build moves on every expansion";
    struct Case {
        const char* name;
        uint64_t bytes;  // a footprint of 2 MB or more lives in a big frame
        bool pin;
        int stays;       // 1 keeps its address, 0 moves, -1 as the kernel's remapping chooses
    } cases[] = {
        {"at the frame top", 4096, false, 1},
        {"pinned at the frame top", 4096, true, 0},
        {"alone in a big frame", 3000000, false, -1},
    };
    for (const Case& c : cases) {
        // Clears what the previous round left, so that the big frame count taken next is a steady
        // base for the check at the end of the round.
        gc::collect();
        int bigs = big_frame_count();
        Node node = memory::alloc_bytes(c.bytes);
        SeriesBuffer* b = memory::buffer_of(node);
        for (uint32_t i = 0; i < b->capacity; i++) b->data()[i] = uint8_t(i * 7);
        b->tail = b->capacity;
        uint32_t capacity = b->capacity;
        std::vector<uint8_t> before(b->data(), b->data() + capacity);
        // A pin promises that the bytes stay where they are for whoever holds a raw pointer.
        // Growing in place is then ruled out even at the frame top, and the old bytes must remain
        // readable after the move.
        std::unique_ptr<gc::Pin> pin(c.pin ? new gc::Pin(node) : nullptr);
        SeriesBuffer* grown = memory::expand_series_copy(b, 0);
        if (c.stays >= 0) {
            EXPECT_EQ(grown == b, c.stays == 1) << c.name;
        }
        EXPECT_EQ(memory::buffer_of(node), grown) << c.name;
        EXPECT_EQ(grown->node, node) << c.name;
        EXPECT_EQ(grown->capacity, 2 * capacity) << c.name;
        EXPECT_EQ(grown->used(), capacity) << c.name;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), grown->data())) << c.name;
        if (c.pin) {
            EXPECT_EQ(b->data()[capacity - 1], before.back()) << c.name;  // still readable
        }
        // One big frame more for the large case, not two: the old one must be gone or have been
        // remapped into the new one.
        EXPECT_EQ(big_frame_count(), bigs + (c.bytes > 2000000 ? 1 : 0)) << c.name;
        EXPECT_STREQ(gc::check_heap(), "") << c.name;
        grown->data()[2 * capacity - 1] = 1;  // the new space is writable
        pin.reset();
    }
}

TEST_F(RuntimeTest, AllocationSizesFollowTheirUnits) {
    // Capacities are bytes rounded up to a multiple of 16, with 16 as the least: 5 elements of 8
    // bytes make 40 and become 48, and a request for nothing still gets 16.
    struct Case {
        Node node;
        uint32_t capacity, unit;
    };
    const Case cases[] = {
        {memory::alloc_codepoints(0, 1), 16, 1},
        {memory::alloc_codepoints(0, 2), 16, 2},
        {memory::alloc_codepoints(0, 4), 16, 4},
        {memory::alloc_bytes(0), 16, 1},
        {memory::alloc_cells(3), 48, 16},
        {memory::alloc_series(5, 8), 48, 8},
    };
    for (const Case& c : cases) {
        SeriesBuffer* b = memory::buffer_of(c.node);
        EXPECT_EQ(b->capacity, c.capacity);
        EXPECT_EQ(b->unit(), c.unit);
        EXPECT_EQ(b->flags & SERIES_IN_USE, SERIES_IN_USE);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data()) % 8, 0u) << "data is 8-byte aligned";
    }
    Node unset = memory::alloc_unset_cells(2);
    auto* cells = reinterpret_cast<Cell*>(memory::buffer_of(unset)->data());
    EXPECT_EQ(cells[0].header, TYPE_UNSET);
    EXPECT_EQ(cells[1].data2, 0u);
    // 20 bytes become 32, and the fill covers the rounded capacity, up to index 31.
    Node filled = memory::alloc_bytes_filled(20, 0x5A);
    EXPECT_EQ(memory::buffer_of(filled)->data()[31], 0x5A);
}

TEST_F(RuntimeTest, CopySeriesKeepsFlagsAndContentButNotOwnership) {
    Node node = memory::alloc_codepoints(10, 2);
    SeriesBuffer* b = memory::buffer_of(node);
    // Sets one flag that describes the content and one that ties the series to an owner. The copy
    // has no owner yet, so only the first may carry over.
    b->flags |= SERIES_OWNED | SERIES_COMPLEMENT;
    b->head = 2;
    b->tail = 10;
    b->data()[2] = 'x';
    Node copy = memory::copy_series(b);
    SeriesBuffer* c = memory::buffer_of(copy);
    EXPECT_NE(copy, node);
    EXPECT_EQ(c->unit(), 2u);
    EXPECT_EQ(c->flags & SERIES_COMPLEMENT, SERIES_COMPLEMENT);
    EXPECT_EQ(c->flags & SERIES_OWNED, 0u);
    EXPECT_EQ(c->used(), 8u);
    EXPECT_EQ(c->head_ptr()[0], 'x');
}

TEST_F(RuntimeTest, NodesAreReusedAfterReleaseAndNeverZero) {
    Node a = memory::alloc_node();
    Node b = memory::alloc_node();
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    // Zero stays reserved to mean no node, as in an abandoned buffer, and the node released last
    // is the first to be handed out again.
    memory::release_node(b);
    EXPECT_EQ(memory::alloc_node(), b);
}

// Caches keyed by a node (call plans) and copies of a buffer's place (the
// global values) are taken with the layout epoch: what may change them
// counts, a series carved from free space does not.
TEST_F(RuntimeTest, TheLayoutEpochCountsMovesAndReleasesButNotNewSeries) {
    auto epoch = [] { return memory::detail::g_layout_epoch; };
    uint64_t at = epoch();
    Node small = memory::alloc_series(4, 16);
    memory::alloc_bytes(100);
    memory::alloc_series(70000, 1);  // past the carving path's size
    memory::alloc_fixed_series(8, 16);
    memory::alloc_bytes(3000000);  // a big frame of its own
    EXPECT_EQ(epoch(), at) << "new series";

    memory::expand_series_copy(memory::buffer_of(small), 0);
    EXPECT_GT(epoch(), at) << "an expansion";
    at = epoch();
    memory::release_node(memory::alloc_node());
    EXPECT_GT(epoch(), at) << "a release";
    at = epoch();
    // Giving out a released node needs no new count, because the release already raised the epoch
    // and so outdated whatever was cached under that number.
    memory::alloc_node();
    EXPECT_EQ(epoch(), at) << "the released node given out again";
}

TEST_F(RuntimeTest, NodeFramesFillUpThenANewOneIsMade) {
    auto& m = memory::record();
    uint32_t free_before = m.n_head->capacity - m.n_head->used;
    // Uses up exactly the free nodes of the first frame. A second frame is made only by the
    // allocation after that, not when the last node goes.
    for (uint32_t i = 0; i < free_before; i++) memory::alloc_node();
    EXPECT_EQ(m.n_head->next, nullptr);
    memory::alloc_node();
    ASSERT_NE(m.n_head->next, nullptr);
    EXPECT_EQ(m.n_active, m.n_head->next);
}

TEST_F(RuntimeTest, AFreedNodeFrameIdServesTheNextFrameWithWorkingSlots) {
    auto& m = memory::record();
    // Small series past the first frame's free nodes, so that a second frame
    // takes the rest; nothing holds them, so a collection frees that frame.
    auto fill_past_first_frame = [&] {
        std::vector<Node> nodes;
        // The count is worked out at each call, so the second run again reaches 100 nodes past
        // whatever the first frame has left after the collection.
        uint32_t count = m.n_head->capacity - m.n_head->used + 100;
        for (uint32_t i = 0; i < count; i++) {
            nodes.push_back(memory::alloc_bytes_filled(16, uint8_t(i)));
        }
        return nodes;
    };
    fill_past_first_frame();
    ASSERT_NE(m.n_head->next, nullptr);
    uint32_t second_id = m.n_head->next->id;
    gc::collect();
    EXPECT_EQ(m.n_head->next, nullptr);

    std::vector<Node> nodes = fill_past_first_frame();
    ASSERT_NE(m.n_head->next, nullptr);
    // The new frame gets the freed id, and with it the same node numbers. The loop below checks
    // that each node leads to its new buffer and not to anything remembered from the frame before.
    EXPECT_EQ(m.n_head->next->id, second_id);
    for (uint32_t i = 0; i < nodes.size(); i++) {
        SeriesBuffer* b = memory::buffer_of(nodes[i]);
        ASSERT_EQ(b->node, nodes[i]);
        ASSERT_EQ(b->data()[0], uint8_t(i)) << i;
    }
    EXPECT_STREQ(gc::check_heap(), "");
}

TEST(MemoryRefusal, NodeFramesBeyondTheSlotReservationRaiseNoMemory) {
#if defined(KOV_SANITIZE)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
    // Under an address-space limit the slot table holds far fewer frames
    // than node numbers allow, so the reservation's end is reached quickly.
    auto refused = [] {
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 1024u << 20;
        setrlimit(RLIMIT_AS, &limit);
        boot::init_runtime();
        std::vector<Node> nodes;
        try {
            for (;;) nodes.push_back(memory::alloc_node());
        } catch (const Throw& t) {
            if (t.error != err::internal::no_memory) _exit(2);
        }
        // Nothing was broken on the way: a freed node serves again, once
        // the frame of the room kept for running out (where the error was
        // made) is full.
        memory::release_node(nodes.back());
        try {
            // One round more than a frame has nodes: the kept frame can answer at most
            // kNodesPerFrame of them before the released node has to come up.
            for (int i = 0; i <= int(memory::kNodesPerFrame); i++) {
                if (memory::alloc_node() == nodes.back()) _exit(nodes.size() > 100000 ? 0 : 3);
            }
        } catch (const Throw&) {
            _exit(4);
        }
        _exit(5);
    };
    EXPECT_EXIT(refused(), ::testing::ExitedWithCode(0), "");
}

TEST_F(RuntimeTest, HugeRequestsRaiseNoMemoryInsteadOfWrapping) {
    // In 32 bits these cell counts would wrap to sizes that look possible: 300,000,000 * 16 is
    // 4,800,000,000, which leaves 505,032,704, and 0x10000000 * 16 leaves 0.
    const uint64_t counts[] = {300000000, 0x10000000, 0xFFFFFFFFull, 1ull << 40};
    for (uint64_t count : counts) {
        Throw t = test::raised([&] { memory::alloc_cells(count); });
        EXPECT_EQ(t.error, err::internal::no_memory) << count;
    }
    Throw t = test::raised([] { memory::alloc_fixed_series(1ull << 33, 1); });
    EXPECT_EQ(t.error, err::internal::no_memory);
}

TEST(MemoryRefusal, ARefusedMappingRaisesACatchableNoMemory) {
#if defined(KOV_SANITIZE)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
    auto refused = [] {
        // The runtime starts before the limit is set here, so startup succeeds and the refusal
        // falls on the 1 GB request, which is over the 512 MB allowed.
        boot::init_runtime();
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 512u << 20;
        setrlimit(RLIMIT_AS, &limit);
        try {
            memory::alloc_bytes(1u << 30);
        } catch (const Throw& t) {
            _exit(t.error == err::internal::no_memory ? 0 : 2);
        }
        _exit(3);
    };
    EXPECT_EXIT(refused(), ::testing::ExitedWithCode(0), "");
}

TEST_F(RuntimeTest, StatsCountUsedMemoryAndDescribeEveryFrame) {
    EXPECT_GT(memory::stats(nullptr, 1), 0.0);
    memory::alloc_bytes(3000000);
    // Eight cells leave room for the five parts that mode 2 appends: node frames, series frames,
    // big frames and two totals. In that mode the function's own result is just 0.
    Cell target = test::block_value(memory::alloc_cells(8));
    EXPECT_EQ(memory::stats(&target, 2), 0.0);
    SeriesBuffer* b = block::buffer(&target);
    ASSERT_EQ(b->used(), 5u * 16);
    auto* parts = reinterpret_cast<Cell*>(b->head_ptr());
    auto each = [](const Cell& list, auto fn) {
        SeriesBuffer* lb = block::buffer(&list);
        auto* items = reinterpret_cast<Cell*>(lb->head_ptr());
        for (uint32_t i = 0; i < lb->used() / 16; i++) fn(items[i]);
    };
    auto triple = [](const Cell& t, int i) {
        // Each number is read as signed 32 bits and widened before it is added, so the sum cannot
        // overflow. The first two numbers of a frame must add up to the third.
        return int64_t(int32_t(reinterpret_cast<Cell*>(block::buffer(&t)->head_ptr())[i].data2));
    };
    int node_frames = 0;
    each(parts[0], [&](const Cell& t) {
        node_frames++;
        EXPECT_TRUE(cell::new_line(&t));
        EXPECT_EQ(triple(t, 0) + triple(t, 1), triple(t, 2));
        EXPECT_EQ(triple(t, 2), 10000);
    });
    EXPECT_GE(node_frames, 1);
    each(parts[1], [&](const Cell& t) { EXPECT_EQ(triple(t, 0) + triple(t, 1), triple(t, 2)); });
    int bigs = 0;
    each(parts[2], [&](const Cell& size) {
        bigs++;
        EXPECT_TRUE(cell::new_line(&size));
        // Big frames are listed as single sizes instead of triples, and the 3,000,000 bytes
        // allocated above account for the only one.
        EXPECT_GE(int32_t(size.data2), 2097152);
    });
    EXPECT_EQ(bigs, 1);
    EXPECT_EQ(cell::type(&parts[3]), TYPE_INTEGER);
    EXPECT_EQ(cell::type(&parts[4]), TYPE_INTEGER);
    EXPECT_EQ(parts[4].data2, system_heap::tracked_bytes());
    EXPECT_TRUE(gc::enabled());  // switched off while it ran, then restored
}

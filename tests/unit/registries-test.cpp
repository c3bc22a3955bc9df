// The small registries of the runtime core: output hooks, external
// resources, value slots and the root block.
#include <string>
#include <vector>

#include "runtime/externals.h"
#include "runtime/hooks.h"
#include "runtime/root.h"
#include "runtime/slots.h"
#include "tests/unit/runtime-fixture.h"

using namespace kov;
using kov::test::RuntimeTest;

namespace {

// Each print hook appends its own number here, so the vector shows the order of the calls as well
// as how many there were. The tests share these globals and clear them before use.
std::vector<int> g_calls;
std::string g_text;
// Each N gives a separate function with its own address, which lets one template supply six hooks
// that can be told apart.
template <int N>
void print_hook(const Cell*, uint32_t) { g_calls.push_back(N); }
// The length counts units rather than bytes, so the byte count is length * unit.
void output_hook(const void* text, uint32_t length, uint32_t unit) {
    g_text.append(static_cast<const char*>(text), length * unit);
}

std::vector<void*> g_released;
// The pointer is only recorded, never followed, so the tests can store made-up addresses such as
// 0xB.
void release(void* p) { g_released.push_back(p); }

}  // namespace

TEST_F(RuntimeTest, OutputHooksRunInOrderAndGrowByFive) {
    g_calls.clear();
    g_text.clear();
    Cell v;
    cell::make(&v, TYPE_NONE);
    // With no hook added yet both calls do nothing, and the text is not kept for later: the final
    // g_text is "hello" alone.
    hooks::call_print(&v, 0);
    hooks::output_text("dropped");
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(g_text.empty());

    hooks::add(print_hook<1>, output_hook);
    hooks::add(print_hook<2>, nullptr);
    hooks::add(print_hook<3>, nullptr);
    hooks::add(print_hook<4>, nullptr);
    hooks::add(print_hook<5>, nullptr);
    hooks::add(print_hook<6>, nullptr);
    // Six print hooks outgrow the first five places, giving 10. The five null output hooks take no
    // place, or the output table would have grown too.
    EXPECT_EQ(hooks::print_capacity(), 10);
    EXPECT_EQ(hooks::output_capacity(), 5);
    hooks::call_print(&v, 0);
    EXPECT_EQ(g_calls, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    hooks::output_text("hello");
    EXPECT_EQ(g_text, "hello");
}

TEST_F(RuntimeTest, ExternalHandlesGrowWhenTheLastFreeSlotIsTaken) {
    int kind = externals::register_kind("test", release);
    // Handles count from 0, and i + 1 keeps handle 0 from holding a null pointer.
    for (int i = 0; i < 999; i++) EXPECT_EQ(externals::store(reinterpret_cast<void*>(uintptr_t(i + 1)), kind), i);
    EXPECT_EQ(externals::capacity(), 1000);
    // Taking the last free slot doubles the table at once, before another store asks for room.
    // Stored pointers must come through that growth unchanged.
    EXPECT_EQ(externals::store(reinterpret_cast<void*>(uintptr_t(1000)), kind), 999);
    EXPECT_EQ(externals::capacity(), 2000);
    for (int i = 0; i < 1000; i++) EXPECT_EQ(externals::pointer(i), reinterpret_cast<void*>(uintptr_t(i + 1)));
    // A null pointer is stored like any other and uses up a handle.
    EXPECT_EQ(externals::store(nullptr, kind), 1000);
}

TEST_F(RuntimeTest, SweepReleasesEachDeadHandleOnceAndReusesItsSlot) {
    g_released.clear();
    int kind = externals::register_kind("test", release);
    int quiet = externals::register_kind("quiet", nullptr);
    int a = externals::store(reinterpret_cast<void*>(0xA), kind);
    int b = externals::store(reinterpret_cast<void*>(0xB), kind);
    int c = externals::store(reinterpret_cast<void*>(0xC), quiet);
    EXPECT_TRUE(externals::mark(a));
    // A second mark in the same cycle answers false, so a caller can tell that the handle was
    // already reached.
    EXPECT_FALSE(externals::mark(a));
    externals::sweep();
    EXPECT_EQ(g_released, (std::vector<void*>{reinterpret_cast<void*>(0xB)}));
    int reused = externals::store(reinterpret_cast<void*>(0xD), kind);
    // Both b and c were freed by the sweep; the test accepts either slot.
    EXPECT_TRUE(reused == b || reused == c);
    // This form of mark also replaces the stored pointer, as for an object that has moved.
    externals::mark(a, reinterpret_cast<void*>(0xAA));
    externals::mark(reused);
    externals::sweep();
    EXPECT_EQ(g_released.size(), 1u) << "marked handles survive, the quiet kind releases nothing";
    EXPECT_EQ(externals::pointer(a), reinterpret_cast<void*>(0xAA));
    // A sweep clears the marks of the survivors, so without new marks both a and reused are
    // released now: 1 + 2 = 3.
    externals::sweep();
    EXPECT_EQ(g_released.size(), 3u);
    EXPECT_STREQ(externals::kind_name(quiet), "quiet");
}

TEST_F(RuntimeTest, KindTableGrowsPastTwentyKinds) {
    // Start-up registered the kinds of its datatypes (image!) before.
    int first = externals::register_kind("k", nullptr);
    EXPECT_STREQ(externals::kind_name(1), "image");
    // A repeated name is not merged with the earlier one; each registration gets the next number.
    for (int i = 1; i <= 45; i++) EXPECT_EQ(externals::register_kind("k", nullptr), first + i);
    EXPECT_STREQ(externals::kind_name(first + 45), "k");
}

TEST_F(RuntimeTest, ValueSlotsAreNumberedFromOneAndDoubleWhenFull) {
    Cell v;
    for (int i = 1; i <= 100; i++) {
        cell::make(&v, TYPE_INTEGER, 0, uint32_t(i * 10));
        EXPECT_EQ(slots::store(&v), i);
    }
    // Unlike the external handles, a full slot table stays at 100 until the next store needs room.
    EXPECT_EQ(slots::capacity(), 100);
    cell::make(&v, TYPE_INTEGER, 0, 1010);
    EXPECT_EQ(slots::store(&v), 101);
    EXPECT_EQ(slots::capacity(), 200);
    for (int i = 1; i <= 101; i++) EXPECT_EQ(slots::get(i)->data2, uint32_t(i * 10));
    // Freeing 0 has no effect, since slots start at 1: the next store answers 42, the slot really
    // freed.
    slots::free(0);
    slots::free(42);
    cell::make(&v, TYPE_NONE);
    EXPECT_EQ(slots::store(&v), 42);
    EXPECT_EQ(cell::type(slots::get(42)), TYPE_NONE);
}

TEST_F(RuntimeTest, RootCellsNeverMoveAndASecondSegmentIsAdded) {
    uint32_t base = root::count();  // the anchors start-up placed
    Cell* first = root::alloc_tail();
    cell::make(first, TYPE_INTEGER, 0, 1);
    // Together with first this makes kSegmentCells + 5 cells, numbered 1 upwards, so the last one
    // holds kSegmentCells + 5 at index base + kSegmentCells + 4.
    for (uint32_t i = 1; i < root::kSegmentCells + 5; i++) cell::make(root::alloc_tail(), TYPE_INTEGER, 0, i + 1);
    EXPECT_EQ(root::segments().size(), 2u);
    EXPECT_EQ(root::cell(base), first);
    EXPECT_EQ(first->data2, 1u);
    EXPECT_EQ(root::cell(base + root::kSegmentCells + 4)->data2, root::kSegmentCells + 5);
    EXPECT_EQ(root::count(), base + root::kSegmentCells + 5);
}

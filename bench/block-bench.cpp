// Blocks at scale: appending, inserting at the head, sorting a million
// values in five input orders with both sorts, find, mold of a large
// nested block with line breaks, and deep copy.
#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <vector>

#include "boot/runtime-init.h"
#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "runtime/stack.h"
#include "runtime/sort.h"

using namespace kov;

namespace {

// Ties the runtime's life to one object, so resetting or refilling an optional of it gives a pass
// a fresh runtime. The compare slot is looked up only once `init_runtime` has run, and a compare
// already there is kept.
struct Runtime {
    Runtime() {
        boot::init_runtime();
        // Sorting integers needs their compare; a plain one stands in while
        // integer! has none of its own.
        if (!datatype::slot(TYPE_INTEGER, ACT_COMPARE)) {
            datatype::register_type(TYPE_INTEGER, 0, "integer!",
                                    ActionRow::empty().set<ACT_COMPARE>([](Cell* a, Cell* b, int) {
                                        // Compares instead of subtracting, since a difference can
                                        // overflow: -2147483648 minus 1 does not fit in an
                                        // int32_t.
                                        int32_t x = int32_t(a->data2), y = int32_t(b->data2);
                                        return x < y ? -1 : x > y ? 1 : 0;
                                    }));
        }
    }
    ~Runtime() { boot::shutdown_runtime(); }
};

// The value's bits go into `data2`, where the comparators read them back as int32_t: -1 is stored
// as 0xFFFFFFFF and comes back as -1.
Cell integer(int32_t v) {
    Cell c;
    return *cell::make(&c, TYPE_INTEGER, 0, uint32_t(v));
}

Cell new_block(int64_t capacity) {
    Cell c;
    cell::make(&c, TYPE_UNSET);
    return *block::make_at(&c, capacity);
}

// The fixed seed gives the same keys for the same `pattern` and `n` in each run, so timings stay
// comparable. The values start as 0 to n - 1, which pattern 1, or a number outside 0 to 4, returns
// as they are.
std::vector<int32_t> keys(int pattern, int n) {
    std::mt19937 rng(2024);
    std::vector<int32_t> k(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) k[size_t(i)] = i;
    switch (pattern) {
        case 0: for (auto& v : k) v = int32_t(rng() % 1000000000); break;              // random
        case 1: break;                                                                  // sorted
        case 2: for (int i = 0; i < n; i++) k[size_t(i)] = n - i; break;                // reversed
        // A million keys get 10,000 swaps, so at most 20,000 positions change; fewer than 100 keys
        // get none.
        case 3: for (int i = 0; i < n / 100; i++) std::swap(k[rng() % n], k[rng() % n]); break;  // nearly sorted
        case 4: for (auto& v : k) v = int32_t(rng() % 10); break;                       // few distinct
    }
    return k;
}

// Indexed by the same number as the cases in `keys`, so the two must keep the same order.
const char* const kPatterns[] = {"random", "sorted", "reversed", "nearly sorted", "few distinct"};

void BM_append_one_by_one(benchmark::State& state) {
    std::optional<Runtime> rt;
    for (auto _ : state) {
        state.PauseTiming();
        rt.reset();
        rt.emplace();
        // Starts with room for one value, so the growth to a million falls inside the timed loop.
        // It is made after `emplace`, because a block from the previous pass would belong to a
        // runtime already shut down.
        Cell blk = new_block(1);
        state.ResumeTiming();
        for (int i = 0; i < 1000000; i++) {
            Cell v = integer(i);
            block::append(&blk, &v, -1, false, 1, true);
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_append_one_by_one)->Unit(benchmark::kMillisecond);

void BM_insert_at_head_of_10k(benchmark::State& state) {
    std::optional<Runtime> rt;
    for (auto _ : state) {
        state.PauseTiming();
        rt.reset();
        rt.emplace();
        Cell blk = new_block(10000);
        for (int i = 0; i < 10000; i++) {
            Cell c = integer(i);
            block::append_copy(&blk, &c);
        }
        state.ResumeTiming();
        for (int i = 0; i < 1000; i++) {
            Cell v = integer(i);
            // Sets the index back to the head before each insertion, so whatever the previous call
            // left in `data1` does not move the next one. A pass takes the block from 10,000 to
            // 11,000 values.
            blk.data1 = 0;
            block::append(&blk, &v, -1, false, 1, false);
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_insert_at_head_of_10k)->Unit(benchmark::kMillisecond);

void BM_sort_million(benchmark::State& state) {
    bool stable = state.range(1) != 0;
    std::vector<int32_t> k = keys(int(state.range(0)), 1000000);
    state.SetLabel(std::string(kPatterns[state.range(0)]) + (stable ? ", mergesort" : ", quicksort"));
    std::optional<Runtime> rt;
    for (auto _ : state) {
        state.PauseTiming();
        rt.reset();
        rt.emplace();
        Cell blk = new_block(int64_t(k.size()));
        for (int32_t v : k) {
            Cell c = integer(v);
            block::append_copy(&blk, &c);
        }
        state.ResumeTiming();
        block::sort(&blk, false, nullptr, nullptr, nullptr, false, false, stable);
    }
}
BENCHMARK(BM_sort_million)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond);

// The sorts alone, on 16-byte records with a plain comparator.
void BM_record_sort_million(benchmark::State& state) {
    bool stable = state.range(1) != 0;
    std::vector<int32_t> k = keys(int(state.range(0)), 1000000);
    state.SetLabel(std::string(kPatterns[state.range(0)]) + (stable ? ", mergesort" : ", quicksort"));
    auto by_word = [](const uint8_t* a, const uint8_t* b, int32_t, uint32_t) {
        int32_t x = reinterpret_cast<const Cell*>(a)->data2, y = reinterpret_cast<const Cell*>(b)->data2;
        return x < y ? -1 : x > y ? 1 : 0;
    };
    std::vector<Cell> records(k.size());
    for (auto _ : state) {
        state.PauseTiming();
        // The vector outlives the pass and is sorted in place, so without this refill the second
        // pass would time input that is already sorted.
        for (size_t i = 0; i < k.size(); i++) records[i] = integer(k[i]);
        state.ResumeTiming();
        if (stable) sort::mergesort(records.data(), int32_t(records.size()), 16, 0, 0, by_word);
        else sort::quicksort(records.data(), int32_t(records.size()), 16, 0, 0, by_word);
    }
}
BENCHMARK(BM_record_sort_million)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_find_in_million(benchmark::State& state) {
    Runtime rt;
    Cell blk = new_block(1000000);
    for (int i = 0; i < 1000000; i++) {
        Cell c = integer(i);
        block::append_copy(&blk, &c);
    }
    // The value looked for was appended last, so a search from the head has to pass the 999,999
    // before it. The item count of a million per pass rests on that.
    Cell last = integer(999999);
    for (auto _ : state) {
        Cell* found = block::find(&blk, &last, nullptr, false, false, false, false, nullptr, nullptr, false, false,
                                  false, false);
        benchmark::DoNotOptimize(found->data1);
        // Drops one cell per pass, so the argument stack does not grow with the number of
        // iterations. `found` is read before this.
        stack::pop(1);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_find_in_million)->Unit(benchmark::kMillisecond);

// 10^5 cells: blocks of ten datatype! values, every other block on a new
// line, with a line break inside each.
Cell nested_sample(int cells) {
    Cell outer = new_block(cells / 10);
    // Each inner block counts as 11 cells, its own and its ten values: 100000 / 11 gives 9090
    // blocks, or 99,990 cells. The capacity of 10,000 asked for above therefore has room to spare.
    for (int i = 0; i < cells / 11; i++) {
        Cell inner = new_block(10);
        for (int j = 0; j < 10; j++) {
            Cell* c = datatype::make_in(&inner, TYPE_BLOCK + uint32_t(j % 3));
            if (j == 5) c->header |= kNewLineFlag;
        }
        if (i % 2) inner.header |= kNewLineFlag;
        block::append_copy(&outer, &inner);
    }
    return outer;
}

void BM_mold_hundred_thousand(benchmark::State& state) {
    std::optional<Runtime> rt;
    for (auto _ : state) {
        state.PauseTiming();
        rt.reset();
        rt.emplace();
        Cell blk = nested_sample(100000);
        Cell buffer;
        string::make_at(cell::make(&buffer, TYPE_UNSET), 1 << 20, 1);
        state.ResumeTiming();
        actions::mold(&blk, &buffer, false, false, false, nullptr, kNoLimit, 0);
    }
}
BENCHMARK(BM_mold_hundred_thousand)->Unit(benchmark::kMillisecond);

void BM_copy_deep(benchmark::State& state) {
    std::optional<Runtime> rt;
    for (auto _ : state) {
        state.PauseTiming();
        rt.reset();
        rt.emplace();
        // Built anew in a fresh runtime, so the copies made by earlier passes do not pile up in
        // memory and slow later ones.
        Cell blk = nested_sample(100000);
        state.ResumeTiming();
        Cell copy;
        block::copy(&blk, &copy, nullptr, true, nullptr);
        benchmark::DoNotOptimize(copy.data2);
    }
}
BENCHMARK(BM_copy_deep)->Unit(benchmark::kMillisecond);

}  // namespace

// Speed of the collector: one collection over a million small live blocks
// interleaved with as many dead ones (marking, compaction, node release),
// a collection with nothing to move, and an allocation loop that drops what
// it makes and collects at safepoints when a frame runs out.
#include <benchmark/benchmark.h>

#include "boot/runtime-init.h"
#include "runtime/collector.h"
#include "runtime/memory.h"

using namespace kov;

namespace {

constexpr int kBlocks = 1000000;

struct Runtime {
    Runtime() {
        boot::init_runtime();
        gc::set_enabled(true);
    }
    ~Runtime() { boot::shutdown_runtime(); }
};

// A block value of one cell holding an integer.
Cell small_block(int32_t i) {
    Cell b;
    Node n = memory::alloc_cells(1);
    SeriesBuffer* buffer = memory::buffer_of(n);
    cell::make(reinterpret_cast<Cell*>(buffer->data()), TYPE_INTEGER, 0, uint32_t(i));
    buffer->tail = 16;
    return *cell::make(&b, TYPE_BLOCK, 0, n);
}

// The live blocks, held by one block of a million cells.
Cell live_and_dead(bool with_garbage) {
    Cell holder;
    cell::make(&holder, TYPE_BLOCK, 0, memory::alloc_cells(kBlocks));
    for (int i = 0; i < kBlocks; i++) {
        if (with_garbage) small_block(-i);
        *block::alloc_tail(&holder) = small_block(i);
    }
    return holder;
}

void BM_collect_million_live_among_million_dead(benchmark::State& state) {
    Runtime rt;
    for (auto _ : state) {
        state.PauseTiming();
        {
            Cell holder = live_and_dead(true);
            gc::Roots roots;
            roots.add(&holder);
            state.ResumeTiming();
            gc::collect();
            state.PauseTiming();
        }
        gc::collect();  // the next round starts from an empty heap
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks * 2);
}
BENCHMARK(BM_collect_million_live_among_million_dead)->Unit(benchmark::kMillisecond);

void BM_collect_million_live_nothing_to_move(benchmark::State& state) {
    Runtime rt;
    Cell holder = live_and_dead(false);
    gc::Roots roots;
    roots.add(&holder);
    gc::collect();
    for (auto _ : state) gc::collect();
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_collect_million_live_nothing_to_move)->Unit(benchmark::kMillisecond);

// Builds and drops small blocks with a safepoint after each, as a loop in
// the language would; keeps one in a hundred alive in a ring.
void BM_allocation_loop_collecting_at_safepoints(benchmark::State& state) {
    Runtime rt;
    constexpr int kRing = 1000;
    Cell ring;
    cell::make(&ring, TYPE_BLOCK, 0, memory::alloc_unset_cells(kRing));
    memory::buffer_of(ring.data2)->tail = kRing * 16;
    gc::Roots roots;
    roots.add(&ring);
    uint32_t cycles = gc::stats().cycles;
    int64_t made = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10000; i++) {
            Cell b = small_block(i);
            if (i % 100 == 0) {
                auto* cells = reinterpret_cast<Cell*>(memory::buffer_of(ring.data2)->data());
                cells[(made / 100) % kRing] = b;
            }
            made++;
            gc::safepoint();
        }
    }
    state.SetItemsProcessed(made);
    state.counters["collections"] = double(gc::stats().cycles - cycles);
}
BENCHMARK(BM_allocation_loop_collecting_at_safepoints)->Unit(benchmark::kMillisecond);

}  // namespace

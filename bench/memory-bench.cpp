// Allocation speed of the memory manager: buffers from the active frame and
// cell appends that double a block.
#include <benchmark/benchmark.h>

#include "boot/runtime-init.h"
#include "runtime/memory.h"

using namespace kov;

namespace {

struct Runtime {
    Runtime() { boot::init_runtime(); }
    ~Runtime() { boot::shutdown_runtime(); }
};

void BM_alloc_series_small(benchmark::State& state) {
    for (auto _ : state) {
        Runtime rt;
        for (int i = 0; i < 10000; i++) benchmark::DoNotOptimize(memory::alloc_series(4, 16));
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_alloc_series_small);

void BM_block_append_cells(benchmark::State& state) {
    for (auto _ : state) {
        Runtime rt;
        Cell blk;
        cell::make(&blk, TYPE_BLOCK, 0, memory::alloc_cells(1));
        for (int i = 0; i < 100000; i++) cell::make(block::alloc_tail(&blk), TYPE_INTEGER, 0, uint32_t(i));
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_block_append_cells);

}  // namespace

// The measuring loop of benchmarks that run a block of language code many
// passes at a time: each iteration runs the block once with the collector
// off, counting `passes` items a run, and the counter bytes/pass is the
// growth of the bytes in use over the runs divided by the passes.
#pragma once

#include <benchmark/benchmark.h>

#include "evaluator/interpreter.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace kov::bench {

inline void measure_passes(Cell* block, int passes, benchmark::State& state) {
    Cell* top = stack::g_args.top;
    gc::collect();
    gc::set_enabled(false);
    double before = memory::stats(nullptr, 1);
    int64_t runs = 0;
    for (auto _ : state) {
        if (interpreter::eval_block(block, false) != STATUS_OK) state.SkipWithError("run failed");
        stack::g_args.top = top;
        runs++;
    }
    double grown = memory::stats(nullptr, 1) - before;
    gc::set_enabled(true);
    state.SetItemsProcessed(state.iterations() * passes);
    state.counters["bytes/pass"] = runs ? grown / double(runs * passes) : 0;
}

}  // namespace kov::bench

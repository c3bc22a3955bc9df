// Block set operations at scale: unique of 100,000 values with 50,000
// distinct ones, union of two such blocks and intersect of two blocks that
// share half their values, over integers and over strings.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bare-runtime.h"
#include "datatypes/block.h"
#include "runtime/collector.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

using namespace kov;

namespace {

using bench::StackScope;
using Runtime = bench::BareRuntime;

constexpr int kValues = 100000;

// The value for i: an integer, or with text a string "v" followed by i.
Cell value(int i, bool text) {
    Cell c;
    if (!text) return *cell::make(&c, TYPE_INTEGER, 0, uint32_t(i));
    std::string s = "v";
    s += std::to_string(i);
    Node node = unicode::load_utf8_string(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()));
    return *cell::make(&c, TYPE_STRING, 0, node, 0);
}

// kValues values: i mod kValues / 2 for i from `from`, so every value twice.
Cell values(int from, bool text) {
    Cell blk;
    cell::make(&blk, TYPE_UNSET);
    block::make_at(&blk, kValues);
    for (int i = 0; i < kValues; i++) {
        Cell v = value(from + i % (kValues / 2), text);
        block::append_copy(&blk, &v);
    }
    return blk;
}

void SetOperation(benchmark::State& state) {
    Runtime rt;
    int op = int(state.range(0));
    bool text = state.range(1) != 0;
    // The second set overlaps the first in half its values.
    Cell a = values(0, text), b = values(kValues / 4, text);
    stack::push(&a);  // keeps both sets reachable
    stack::push(&b);
    for (auto _ : state) {
        {
            StackScope scope;
            Cell set1 = a, set2 = b;
            benchmark::DoNotOptimize(block::set_op(&set1, &set2, false, nullptr, op));
        }
        // Each run leaves its answer and tables behind: reclaim them untimed.
        state.PauseTiming();
        gc::collect();
        state.ResumeTiming();
    }
    const char* names[] = {"unique", "union", "intersect"};
    state.SetLabel(std::string(names[op - block::SET_UNIQUE]) + (text ? " of strings" : " of integers"));
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(SetOperation)
    ->ArgsProduct({{block::SET_UNIQUE, block::SET_UNION, block::SET_INTERSECT}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

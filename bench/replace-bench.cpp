// replace/all with a replacement of another length than what it matches:
// a string of 640,000 matches, each "-" becoming "==", and a block of
// 160,000 matches, each word becoming two values; search mode and, for the
// string, parse mode (a bitset pattern). Each pass first makes its series
// anew (untimed), as replace changes it in place. Counter: the time per
// replacement.
#include <benchmark/benchmark.h>

#include "bench/started-runtime.h"
#include "evaluator/interpreter.h"
#include "runtime/stack.h"

using namespace kov;

namespace {

struct Case {
    const char* label;
    const char* make;     // the series, in the word s
    const char* replace;  // the replacement, on s
    int matches;
};

constexpr Case kCases[] = {
    {"string, search mode", "s: append/dup copy {} {a-} 640000", "replace/all s {-} {==}", 640000},
    {"string, parse mode", "s: append/dup copy {} {a-} 640000", "replace/all s charset {-} {==}", 640000},
    {"block, search mode", "s: append/dup copy [] [1 x] 160000", "replace/all s 'x [y z]", 160000},
};

struct Replace : bench::StartedRuntime {
    void run(benchmark::State& state, const Case& c) {
        Cell* top = stack::g_args.top;
        Cell* make = load(c.make);
        Cell* replace = load(c.replace);
        for (auto _ : state) {
            state.PauseTiming();
            if (interpreter::eval_block(make, false) != STATUS_OK) state.SkipWithError("making the series failed");
            stack::g_args.top = top;
            state.ResumeTiming();
            if (interpreter::eval_block(replace, false) != STATUS_OK) state.SkipWithError("replace failed");
            stack::g_args.top = top;
        }
        state.SetLabel(c.label);
        state.SetItemsProcessed(state.iterations() * c.matches);
        state.counters["time/replacement"] = benchmark::Counter(double(state.iterations()) * c.matches,
                                                                benchmark::Counter::kIsRate |
                                                                    benchmark::Counter::kInvert);
    }
};

void BM_replace_all(benchmark::State& state) { Replace().run(state, kCases[state.range(0)]); }

}  // namespace

BENCHMARK(BM_replace_all)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

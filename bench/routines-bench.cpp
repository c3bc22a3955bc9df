// The type predicates against the test they replace: a million calls of
// `block?` and `series?` in a loop, beside the same loop asking `type?` and
// comparing (for series!, finding the type in the typeset). Counters: the
// time per pass and the bytes a pass allocates (nothing for either).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/measured-passes.h"
#include "bench/started-runtime.h"
#include "evaluator/interpreter.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

using namespace kov;

namespace {

constexpr int kPasses = 500000;  // two tests a pass

struct Predicates : bench::StartedRuntime {
    void run(const std::string& code, benchmark::State& state) {
        Cell* top = stack::g_args.top;
        if (interpreter::eval_block(load("pb: [1 2] ps: \"text\""), false) != STATUS_OK) {
            state.SkipWithError("setup failed");
        }
        stack::g_args.top = top;
        Cell* block = load("loop " + std::to_string(kPasses) + " [" + code + "]");
        bench::measure_passes(block, kPasses, state);
    }
};

void BM_predicates(benchmark::State& state) { Predicates().run("block? pb series? ps", state); }
void BM_type_q(benchmark::State& state) {
    Predicates().run("block! = type? pb find series! type? ps", state);
}

}  // namespace

BENCHMARK(BM_predicates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_type_q)->Unit(benchmark::kMillisecond);

// Speed of the loop natives, and what a pass allocates (nothing: the
// figure bytes/pass is the growth of the bytes in use over the run, with
// the collector off, divided by the passes).
//
//   loop-count     loop N [x: x + 1]       a counting loop
//   repeat         repeat i N [x: i]       the counter set each pass
//   foreach-block  foreach v b [x: v]      one word over a block of N
//   foreach-pairs  foreach [k v] b [x: v]  two words over the same block
//   while          while [pick b 1] [b: next b]
#include <benchmark/benchmark.h>

#include <string>

#include "bench/measured-passes.h"
#include "bench/started-runtime.h"
#include "evaluator/interpreter.h"
#include "evaluator/lexer.h"
#include "runtime/stack.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/root.h"

using namespace kov;

namespace {

constexpr int kPasses = 10000;

struct Loops : bench::StartedRuntime {
    void run(const std::string& setup, const std::string& code, benchmark::State& state) {
        Cell* top = stack::g_args.top;
        std::string n = std::to_string(kPasses);
        if (interpreter::eval_block(load("N: " + n + " " + setup), false) != STATUS_OK) {
            state.SkipWithError("setup failed");
        }
        stack::g_args.top = top;
        Cell* block = load(code);
        bench::measure_passes(block, kPasses, state);
    }
};

const char* kBlock = "b: [] repeat i N [append b i]";

void BM_loop_count(benchmark::State& state) { Loops().run("x: 0", "loop N [x: x + 1]", state); }
void BM_loop_repeat(benchmark::State& state) { Loops().run("x: 0", "repeat i N [x: i]", state); }
void BM_loop_foreach_block(benchmark::State& state) { Loops().run(kBlock, "foreach v b [x: v]", state); }
void BM_loop_foreach_pairs(benchmark::State& state) {
    // Two words per pass over a block of 2N values: N passes.
    Loops().run(std::string(kBlock) + " append b b", "foreach [k v] b [x: v]", state);
}
void BM_loop_while(benchmark::State& state) { Loops().run(kBlock, "c: b while [pick c 1] [c: next c]", state); }

}  // namespace

BENCHMARK(BM_loop_count);
BENCHMARK(BM_loop_repeat);
BENCHMARK(BM_loop_foreach_block);
BENCHMARK(BM_loop_foreach_pairs);
BENCHMARK(BM_loop_while);

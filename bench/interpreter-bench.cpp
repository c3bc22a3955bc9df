// Speed of the interpreter itself, without the loop natives: a block of
// statements evaluated again and again from C++. Each iteration runs one
// block; the figures per statement are the interesting ones.
//
//   arithmetic    x: x + 1 - 1 (two operators on integers: the inline path)
//   word-lookup   y: x (a global word read and another one set)
//   call          f x (an interpreted function of one argument)
//   refinement    g/r x 2 (a path call with a refinement)
//   conditional   if x [x] (a native evaluating a block)
//   length, pick, path, next, tail?
//                 length? b, pick b 2, b/2, next b, tail? b on a block of
//                 three values: the block sites (evaluator/series-fast.h)
//                 on (argument 1) and off (argument 0, the general call)
#include <benchmark/benchmark.h>

#include <string>

#include "bench/started-runtime.h"
#include "datatypes/block.h"
#include "evaluator/interpreter.h"
#include "evaluator/lexer.h"
#include "evaluator/series-fast.h"
#include "runtime/stack.h"
#include "runtime/collector.h"
#include "runtime/root.h"

using namespace kov;

namespace {

constexpr int kStatements = 1000;

struct Interpreter : bench::StartedRuntime {
    void run(const std::string& setup, const std::string& statement, benchmark::State& state) {
        Cell* top = stack::g_args.top;
        if (interpreter::eval_block(load(setup), false) != STATUS_OK) state.SkipWithError("setup failed");
        stack::g_args.top = top;
        std::string text;
        for (int i = 0; i < kStatements; i++) text += statement + "\n";
        Cell* code = load(text);
        for (auto _ : state) {
            if (interpreter::eval_block(code, false) != STATUS_OK) state.SkipWithError("run failed");
            stack::g_args.top = top;
        }
        state.SetItemsProcessed(state.iterations() * kStatements);
    }
};

void BM_interpret_arithmetic(benchmark::State& state) { Interpreter().run("x: 0", "x: x + 1 - 1", state); }
void BM_interpret_word_lookup(benchmark::State& state) { Interpreter().run("x: 1", "y: x", state); }
void BM_interpret_call(benchmark::State& state) {
    Interpreter().run("x: 1 f: make function! [[a] [a]]", "f x", state);
}
void BM_interpret_refinement(benchmark::State& state) {
    Interpreter().run("x: 1 g: make function! [[a /r b] [a]]", "g/r x 2", state);
}
void BM_interpret_conditional(benchmark::State& state) { Interpreter().run("x: 1", "if x [x]", state); }

// A block site's statement with the sites on or off, as the argument says.
void block_site(const std::string& statement, benchmark::State& state) {
    bool saved = interpreter::fast::g_block_sites;
    interpreter::fast::g_block_sites = state.range(0) != 0;
    Interpreter().run("b: [1 2 3]", statement, state);
    interpreter::fast::g_block_sites = saved;
}
void BM_site_length(benchmark::State& state) { block_site("length? b", state); }
void BM_site_pick(benchmark::State& state) { block_site("pick b 2", state); }
void BM_site_path(benchmark::State& state) { block_site("b/2", state); }
void BM_site_next(benchmark::State& state) { block_site("next b", state); }
void BM_site_tail_q(benchmark::State& state) { block_site("tail? b", state); }

}  // namespace

BENCHMARK(BM_interpret_arithmetic);
BENCHMARK(BM_interpret_word_lookup);
BENCHMARK(BM_interpret_call);
BENCHMARK(BM_interpret_refinement);
BENCHMARK(BM_interpret_conditional);
BENCHMARK(BM_site_length)->Arg(1)->Arg(0);
BENCHMARK(BM_site_pick)->Arg(1)->Arg(0);
BENCHMARK(BM_site_path)->Arg(1)->Arg(0);
BENCHMARK(BM_site_next)->Arg(1)->Arg(0);
BENCHMARK(BM_site_tail_q)->Arg(1)->Arg(0);

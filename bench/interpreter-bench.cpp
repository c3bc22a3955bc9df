// Speed of the interpreter itself, without the loop natives: a block of
// statements evaluated again and again from C++. Each iteration runs one
// block; the figures per statement are the interesting ones.
//
//   arithmetic    x: x + 1 - 1 (two operators on integers: the inline path)
//   word-lookup   y: x (a global word read and another one set)
//   call          f x (an interpreted function of one argument)
//   refinement    g/r x 2 (a path call with a refinement)
//   conditional   if x [x] (a native evaluating a block)
#include <benchmark/benchmark.h>

#include <string>

#include "bench/started-runtime.h"
#include "datatypes/block.h"
#include "evaluator/interpreter.h"
#include "evaluator/lexer.h"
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

}  // namespace

BENCHMARK(BM_interpret_arithmetic);
BENCHMARK(BM_interpret_word_lookup);
BENCHMARK(BM_interpret_call);
BENCHMARK(BM_interpret_refinement);
BENCHMARK(BM_interpret_conditional);

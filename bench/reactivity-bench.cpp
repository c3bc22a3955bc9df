// Reactivity: 250 relations over 50 reactors (five reactions on each, each
// reading the reactor's `src` field into one of its own fields), then one
// source field changed 100,000 times. Every change walks the whole relation
// table and runs the five reactions of its reactor, whose own assignments
// walk it again. Counters: the time per change and the bytes a change
// allocates (the queue's records only).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/measured-passes.h"
#include "bench/started-runtime.h"
#include "evaluator/interpreter.h"
#include "runtime/stack.h"

using namespace kov;

namespace {

constexpr int kReactors = 50;
constexpr int kReactionsEach = 5;
constexpr int kChanges = 100000;

std::string setup_code() {
    std::string code;
    for (int i = 1; i <= kReactors; i++) {
        std::string r = "r";
        r += std::to_string(i);
        code += r;
        code += ": reactor [src: 0 o1: 0 o2: 0 o3: 0 o4: 0 o5: 0]\n";
        for (int k = 1; k <= kReactionsEach; k++) {
            std::string n = std::to_string(k);
            code += "react/later [";
            code += r;
            code += "/o";
            code += n;
            code += ": ";
            code += r;
            code += "/src + ";
            code += n;
            code += "]\n";
        }
    }
    return code;
}

struct Reactions : bench::StartedRuntime {
    void run(benchmark::State& state) {
        Cell* top = stack::g_args.top;
        if (interpreter::eval_block(load(setup_code()), false) != STATUS_OK) state.SkipWithError("setup failed");
        stack::g_args.top = top;
        Cell* changes = load("loop " + std::to_string(kChanges) + " [r25/src: r25/src + 1]");
        // A pass is one change.
        bench::measure_passes(changes, kChanges, state);
        state.counters["time/change"] = benchmark::Counter(double(state.iterations()) * kChanges,
                                                        benchmark::Counter::kIsRate |
                                                            benchmark::Counter::kInvert);
    }
};

void BM_reaction_propagation(benchmark::State& state) { Reactions().run(state); }

}  // namespace

BENCHMARK(BM_reaction_propagation)->Unit(benchmark::kMillisecond)->Iterations(1);

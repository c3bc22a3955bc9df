// Reactivity: 250 relations over 50 reactors (five reactions on each, each
// reading the reactor's `src` field into one of its own fields), then one
// source field changed 100,000 times. Every change walks the whole relation
// table and runs the five reactions of its reactor, whose own assignments
// walk it again. Counters: the time per change and the bytes a change
// allocates (the queue's records only).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/started-runtime.h"
#include "evaluator/interpreter.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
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
        gc::collect();
        gc::set_enabled(false);
        double before = memory::stats(nullptr, 1);
        int64_t runs = 0;
        for (auto _ : state) {
            if (interpreter::eval_block(changes, false) != STATUS_OK) state.SkipWithError("run failed");
            stack::g_args.top = top;
            runs++;
        }
        double grown = memory::stats(nullptr, 1) - before;
        gc::set_enabled(true);
        state.SetItemsProcessed(state.iterations() * kChanges);
        state.counters["time/change"] = benchmark::Counter(double(state.iterations()) * kChanges,
                                                        benchmark::Counter::kIsRate |
                                                            benchmark::Counter::kInvert);
        state.counters["bytes/change"] = runs ? grown / double(runs * kChanges) : 0;
    }
};

void BM_reaction_propagation(benchmark::State& state) { Reactions().run(state); }

}  // namespace

BENCHMARK(BM_reaction_propagation)->Unit(benchmark::kMillisecond)->Iterations(1);

// Showing faces: a window holding 1,000 faces shown for the first time (one
// native view per face, the windows piling up in the screen's pane, since
// destroying them is not measured here), and 10,000 facet assignments on
// the shown faces with auto-sync? off followed by the one `show` that sends
// them to the backend in a single update-view call. Counters: the time per
// face made and per assignment (the closing show included).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/measured-passes.h"
#include "bench/started-runtime.h"
#include "evaluator/interpreter.h"
#include "runtime/stack.h"

using namespace kov;

namespace {

constexpr int kFaces = 1000;
constexpr int kAssignments = 10000;

const char* kSetup =
    "bench-window: func [/local kids] [\n"
    "    kids: make block! 1000\n"
    "    loop 1000 [append kids make face! [type: 'base size: 10x10 offset: 0x0]]\n"
    "    make face! [type: 'window size: 500x500 offset: 0x0 pane: kids]\n"
    "]\n";

struct ShowFaces : bench::StartedRuntime {
    void first_show(benchmark::State& state) {
        Cell* top = stack::g_args.top;
        if (interpreter::eval_block(load(kSetup), false) != STATUS_OK) state.SkipWithError("setup failed");
        stack::g_args.top = top;
        // A pass is one face: the window is made outside the count too.
        bench::measure_passes(load("show bench-window"), kFaces, state);
        state.counters["time/face"] = benchmark::Counter(double(state.iterations()) * kFaces,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void queued_changes(benchmark::State& state) {
        Cell* top = stack::g_args.top;
        if (interpreter::eval_block(load(std::string(kSetup) +
                                         "w: bench-window show w kids: w/pane\n"
                                         "system/view/auto-sync?: false\n"),
                                    false) != STATUS_OK)
            state.SkipWithError("setup failed");
        stack::g_args.top = top;
        bench::measure_passes(load("repeat i " + std::to_string(kAssignments) +
                                   " [f: pick kids i // 1000 + 1 f/offset: as-pair i 1] show w"),
                              kAssignments, state);
        state.counters["time/assignment"] = benchmark::Counter(
            double(state.iterations()) * kAssignments, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
};

void BM_show_window_of_1000_faces(benchmark::State& state) { ShowFaces().first_show(state); }

void BM_10k_queued_assignments_then_show(benchmark::State& state) { ShowFaces().queued_changes(state); }

}  // namespace

BENCHMARK(BM_show_window_of_1000_faces)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_10k_queued_assignments_then_show)->Unit(benchmark::kMillisecond)->Iterations(5);

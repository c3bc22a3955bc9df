// Facet changes of shown faces, timed without goals:
// - appends one at a time to a shown drop-down's `data`, each adding one
//   item in place, and to a shown text-list's, each a full update of the
//   list (every item measured again, so the cost grows with the list: the
//   text list takes 1,000 appends, where the drop-down takes 10,000);
// - 1,000 faces changed with auto-sync? off, applied by one `show`;
// - 100 faces with `rate` 100 running for 10 seconds of the test driver's
//   virtual clock (100,000 `time` events through awake).
#include <benchmark/benchmark.h>

#include <string>

#include "backend/gui.h"
#include "bench/measured-passes.h"
#include "bench/started-runtime.h"
#include "evaluator/interpreter.h"
#include "platform/presenter/test-driver.h"
#include "runtime/stack.h"

using namespace kov;

namespace {

struct ShownFaces : bench::StartedRuntime {
    bool setup(const std::string& code) {
        Cell* top = stack::g_args.top;
        bool ok = interpreter::eval_block(load(code), false) == STATUS_OK;
        stack::g_args.top = top;
        return ok;
    }
    // One iteration: the list emptied (untimed), then `appends` appends.
    void appends(benchmark::State& state, const char* type, int appends) {
        gui::init();
        headless::TestDriver driver;
        if (!setup(std::string("l: make face! [type: '") + type +
                   " size: 100x100 data: []]\n"
                   "view/no-wait make face! [type: 'window size: 200x200 pane: reduce [l]]\n"))
            state.SkipWithError("setup failed");
        Cell* clear = load("clear l/data");
        Cell* run = load("repeat i " + std::to_string(appends) + " [append l/data \"item\"]");
        Cell* top = stack::g_args.top;
        for (auto _ : state) {
            state.PauseTiming();
            if (interpreter::eval_block(clear, false) != STATUS_OK) state.SkipWithError("clear failed");
            stack::g_args.top = top;
            state.ResumeTiming();
            if (interpreter::eval_block(run, false) != STATUS_OK) state.SkipWithError("run failed");
            stack::g_args.top = top;
        }
        state.counters["time/append"] = benchmark::Counter(double(state.iterations()) * appends,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
};

void BM_10k_appends_to_shown_drop_down(benchmark::State& state) {
    ShownFaces().appends(state, "drop-down", 10000);
}

void BM_1k_appends_to_shown_text_list(benchmark::State& state) { ShownFaces().appends(state, "text-list", 1000); }

void BM_1000_changed_faces_by_one_show(benchmark::State& state) {
    ShownFaces f;
    gui::init();
    headless::TestDriver driver;
    if (!f.setup("kids: make block! 1000\n"
                 "loop 1000 [append kids make face! [type: 'text size: 40x10 text: \"a\"]]\n"
                 "w: make face! [type: 'window size: 500x500 pane: kids]  view/no-wait w\n"
                 "system/view/auto-sync?: false\n"))
        state.SkipWithError("setup failed");
    bench::measure_passes(f.load("foreach k kids [k/text: \"b\" k/offset: 1x1 k/color: 1.2.3 k/enabled?: false] "
                                 "show w"),
                          1000, state);
    state.counters["time/face"] = benchmark::Counter(double(state.iterations()) * 1000,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_100_faces_at_rate_100_for_10_virtual_seconds(benchmark::State& state) {
    ShownFaces f;
    gui::init();
    headless::TestDriver driver;
    if (!f.setup("ticks: 0\n"
                 "kids: make block! 100\n"
                 "loop 100 [append kids make face! [type: 'base size: 10x10 rate: 100 "
                 "actors: object [on-time: func [face event] [ticks: ticks + 1]]]]\n"
                 "view/no-wait make face! [type: 'window size: 200x200 pane: kids]\n"))
        state.SkipWithError("setup failed");
    bench::measure_passes(f.load("wait 10"), 100000, state);
    state.counters["time/event"] = benchmark::Counter(double(state.iterations()) * 100000,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_10k_appends_to_shown_drop_down)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_1k_appends_to_shown_text_list)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_1000_changed_faces_by_one_show)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_100_faces_at_rate_100_for_10_virtual_seconds)->Unit(benchmark::kMillisecond)->Iterations(1);

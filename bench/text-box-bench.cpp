// Text boxes, timed without goals: a rich-text face of 2,000 lines with
// 1,000 style ranges (bold, italic, colours, sizes, families, underlines)
// laid out, then 1,000 queries of each metric type through the platform
// routine, as `caret-to-offset`, `offset-to-caret`, `line-height?`,
// `size-text` and `line-count?` make them. Type 3 lays the text out again
// for every query, as `size-text` of a rich-text face does, so it is timed
// over 20 queries.
#include <benchmark/benchmark.h>

#include <string>

#include "backend/gui.h"
#include "bench/started-runtime.h"
#include "evaluator/interpreter.h"
#include "runtime/stack.h"

using namespace kov;

namespace {

const char* kSetup =
    "m: :system/view/platform/text-box-metrics\n"
    "t: make string! 80000\n"
    "repeat i 2000 [append t rejoin [\"line \" i \" of the text box, some words to measure\" newline]]\n"
    "styles: [bold italic 255.0.0 14 underline \"DejaVu Serif\" 0.128.0 strike 20]\n"
    "d: make block! 3000\n"
    "repeat i 1000 [append d as-pair i * 71 + 1 40 + (i // 30)  append d pick styles i // 9 + 1]\n"
    "f: make face! [type: 'rich-text text: t data: d tabs: none line-spacing: none handles: none]\n"
    "m f 0 3\n";

struct TextBoxes : bench::StartedRuntime {
    TextBoxes() {
        gui::init();
        Cell* top = stack::g_args.top;
        ok = interpreter::eval_block(load(kSetup), false) == STATUS_OK;
        stack::g_args.top = top;
    }
    void run(benchmark::State& state, const std::string& code, int per_iteration) {
        if (!ok) return state.SkipWithError("setup failed");
        Cell* block = load(code);
        Cell* top = stack::g_args.top;
        for (auto _ : state) {
            if (interpreter::eval_block(block, false) != STATUS_OK) return state.SkipWithError("run failed");
            stack::g_args.top = top;
        }
        state.counters["time/query"] = benchmark::Counter(double(state.iterations()) * per_iteration,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    bool ok = false;
};

void BM_layout_2000_lines_1000_ranges(benchmark::State& state) { TextBoxes().run(state, "m f 0 3", 1); }

void queries(benchmark::State& state, int count) {
    int type = int(state.range(0));
    std::string arg = (type == 1 || type == 5) ? "as-pair i // 300 i * 59 // 39000" : "i * 83 // 100000";
    TextBoxes().run(state, "repeat i " + std::to_string(count) + " [m f " + arg + " " + std::to_string(type) + "]",
                    count);
}
void BM_1000_queries(benchmark::State& state) { queries(state, 1000); }
void BM_20_size_queries(benchmark::State& state) { queries(state, 20); }

}  // namespace

BENCHMARK(BM_layout_2000_lines_1000_ranges)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_1000_queries)->Arg(0)->Arg(6)->Arg(2)->Arg(1)->Arg(5)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_20_size_queries)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1);

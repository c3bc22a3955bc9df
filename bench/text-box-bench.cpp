// Text boxes, timed without goals: a rich-text face of 2,000 lines with
// 1,000 style ranges (bold, italic, colours, sizes, families, underlines)
// laid out, then 1,000 queries of each metric type through the platform
// routine, as `caret-to-offset`, `offset-to-caret`, `line-height?`,
// `size-text` and `line-count?` make them. Type 3 lays the text out again
// for every query, as `size-text` of a rich-text face does, so it is timed
// over 20 queries.
//
// A terminal-like paint: 60 lines of 100 characters set one after another
// into one rich-text face, each counted with `line-count?` and drawn with
// Draw's `text` through `draw-face`, inside the `drawing` event of a shown
// base face painted by `to image!`. The rich-text face is shown too, so
// that setting its text marks its layout for renewal (an unshown face keeps
// the layout of its first text). Its counter is the time per line.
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

// The terminal-like paint: a shown base face whose drawing event sets
// each line into the shown rich-text face `r`, counts and draws it.
const char* kTerminalSetup =
    "p: system/view/platform\n"
    "lines: make block! 60\n"
    "repeat i 60 [t: make string! 100  repeat j 100 [append t #\"a\" + (i + j // 26)]  append lines t]\n"
    "r: make face! [type: 'rich-text size: 800x14 text: \"\" data: none tabs: none line-spacing: none handles: none]\n"
    "r/state: reduce [p/make-view r p/make-null-handle 0 none false]\n"
    "counted: 0\n"
    "paint-lines: func [f /local y][\n"
    "    y: 0\n"
    "    foreach line lines [\n"
    "        r/text: line\n"
    "        counted: counted + rich-text/line-count? r\n"
    "        p/draw-face f compose [text (as-pair 0 y) (r)]\n"
    "        y: y + 14\n"
    "    ]\n"
    "]\n"
    "screen: make face! [type: 'base size: 800x840 color: 255.255.255\n"
    "    actors: object [on-drawing: func [f e][paint-lines f]]]\n"
    "screen/state: reduce [p/make-view screen p/make-null-handle 0 none false]\n"
    "to image! screen\n";

struct TextBoxes : bench::StartedRuntime {
    explicit TextBoxes(const char* setup = kSetup) {
        gui::init();
        Cell* top = stack::g_args.top;
        ok = interpreter::eval_block(load(setup), false) == STATUS_OK;
        stack::g_args.top = top;
    }
    void run(benchmark::State& state, const std::string& code, int per_iteration,
             const char* counter = "time/query") {
        if (!ok) return state.SkipWithError("setup failed");
        Cell* block = load(code);
        Cell* top = stack::g_args.top;
        for (auto _ : state) {
            if (interpreter::eval_block(block, false) != STATUS_OK) return state.SkipWithError("run failed");
            stack::g_args.top = top;
        }
        state.counters[counter] = benchmark::Counter(double(state.iterations()) * per_iteration,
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

void BM_terminal_paint_60_lines(benchmark::State& state) {
    TextBoxes(kTerminalSetup)
        .run(state, "counted: 0 to image! screen  if counted <> 60 [do make error! \"lines miscounted\"]", 60,
             "time/line");
}

}  // namespace

BENCHMARK(BM_layout_2000_lines_1000_ranges)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_1000_queries)->Arg(0)->Arg(6)->Arg(2)->Arg(1)->Arg(5)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_20_size_queries)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_terminal_paint_60_lines)->Unit(benchmark::kMillisecond)->Iterations(20);

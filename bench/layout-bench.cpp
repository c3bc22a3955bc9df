// `layout` of 100, 1,000 and 10,000 faces: rows of five buttons with a text
// and five bases, ten faces a row. The block is built once, untimed; each
// pass lays it out again. Counter: the time per face, which must stay flat
// as the count grows (no step of the dialect may look at more than one
// face's own data).
//
// `make-face` of 1,000 buttons, with and without a text: the style's
// template, its options and its sizing, one face at a time outside any
// layout. Counter: the time per face.
#include <benchmark/benchmark.h>

#include <string>

#include "backend/gui.h"
#include "bench/started-runtime.h"
#include "evaluator/interpreter.h"
#include "runtime/stack.h"

using namespace kov;

namespace {

void BM_layout(benchmark::State& state) {
    const int faces = int(state.range(0));
    bench::StartedRuntime runtime;
    gui::init();
    Cell* top = stack::g_args.top;
    const std::string setup = "blk: make block! " + std::to_string(faces * 2) + "  loop " +
                              std::to_string(faces / 10) +
                              " [loop 5 [append blk [button \"OK\"]] loop 5 [append blk 'base] append blk 'return]";
    if (interpreter::eval_block(runtime.load(setup), false) != STATUS_OK) state.SkipWithError("setup failed");
    stack::g_args.top = top;
    Cell* run = runtime.load("w: layout blk");
    for (auto _ : state) {
        if (interpreter::eval_block(run, false) != STATUS_OK) state.SkipWithError("layout failed");
        stack::g_args.top = top;
    }
    state.counters["time/face"] = benchmark::Counter(double(state.iterations()) * faces,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_make_face_buttons(benchmark::State& state, const char* call) {
    constexpr int kFaces = 1000;
    bench::StartedRuntime runtime;
    gui::init();
    Cell* top = stack::g_args.top;
    Cell* run = runtime.load("loop " + std::to_string(kFaces) + " [" + call + "]");
    for (auto _ : state) {
        if (interpreter::eval_block(run, false) != STATUS_OK) state.SkipWithError("make-face failed");
        stack::g_args.top = top;
    }
    state.counters["time/face"] = benchmark::Counter(double(state.iterations()) * kFaces,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(BM_make_face_buttons, plain, "make-face 'button")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_make_face_buttons, with_text, "make-face/spec 'button [\"OK\"]")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_layout)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

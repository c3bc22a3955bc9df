// Destruction of a window holding 1,000 faces: `destroy-view` of the window
// (which only queues it) and the event loop's freeing of the queue, which
// frees every face's view depth first. The tree is made again, untimed,
// before each pass. Counter: the time per face.
#include <benchmark/benchmark.h>

#include <string>

#include "backend/destruction.h"
#include "backend/gui.h"
#include "bench/started-runtime.h"
#include "evaluator/interpreter.h"
#include "platform/objc/runtime.h"
#include "runtime/stack.h"

using namespace kov;

namespace {

constexpr int kFaces = 1000;

// Ten panels of 99 buttons each under the window: 1,000 faces.
const char* const kSetup =
    "system/view/auto-sync?: false  p: system/view/platform\n"
    "realise: func [f parent /local h kid] [\n"
    "  h: p/make-view f parent  f/state: reduce [h 0 none false]\n"
    "  if block? f/pane [foreach kid f/pane [kid/parent: f  realise kid h]]  f\n"
    "]\n"
    "tree: does [\n"
    "  make face! [type: 'window size: 800x600 pane: collect [loop 10 [\n"
    "    keep make face! [type: 'panel size: 700x50 pane: collect [loop 99 [keep make face! [type: 'button size: 5x5]]]]\n"
    "  ]]]\n"
    "]";

void BM_destroy_window_1000_faces(benchmark::State& state) {
    bench::StartedRuntime runtime;
    gui::init();
    Cell* top = stack::g_args.top;
    if (interpreter::eval_block(runtime.load(kSetup), false) != STATUS_OK) state.SkipWithError("setup failed");
    stack::g_args.top = top;
    Cell* make = runtime.load("w: realise tree p/make-null-handle");
    Cell* destroy = runtime.load("p/destroy-view w false");
    for (auto _ : state) {
        state.PauseTiming();
        objc::Object* pool = objc::push_pool();
        if (interpreter::eval_block(make, false) != STATUS_OK) state.SkipWithError("make failed");
        stack::g_args.top = top;
        state.ResumeTiming();
        if (interpreter::eval_block(destroy, false) != STATUS_OK) state.SkipWithError("destroy failed");
        stack::g_args.top = top;
        gui::free_pending_faces();
        state.PauseTiming();
        objc::drain_pool(pool);
        state.ResumeTiming();
    }
    state.counters["time/face"] = benchmark::Counter(double(state.iterations()) * kFaces,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_destroy_window_1000_faces)->Unit(benchmark::kMillisecond)->Iterations(20);

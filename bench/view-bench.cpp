// The view layer's hot paths: facet assignments through the face handler
// (on an unshown face, and on a shown one with auto-sync off, which adds
// only the changed bit), `make face!`, a walk of a face tree with
// `foreach-face`, and field reads of a backend event.
// Counters: the time per operation and the bytes an operation allocates.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/measured-passes.h"
#include "bench/started-runtime.h"
#include "datatypes/event.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "runtime/stack.h"

using namespace kov;

namespace {

struct ViewRun : bench::StartedRuntime {
    void run(benchmark::State& state, const std::string& setup, const std::string& body, int count) {
        Cell* top = stack::g_args.top;
        if (interpreter::eval_block(load(setup), false) != STATUS_OK) state.SkipWithError("setup failed");
        stack::g_args.top = top;
        Cell* code = load("loop " + std::to_string(count) + " [" + body + "]");
        bench::measure_passes(code, count, state);
        state.counters["time/op"] = benchmark::Counter(double(state.iterations()) * count,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
};

void BM_text_assignment_unshown(benchmark::State& state) {
    ViewRun().run(state, "f: make face! [type: 'base] s: \"abc\"", "f/text: s", 100000);
}

void BM_text_assignment_shown_no_sync(benchmark::State& state) {
    ViewRun().run(state,
                  "system/view/auto-sync?: false f: make face! [type: 'base] s: \"abc\" "
                  "f/state: reduce [null-handle 0 none false]",
                  "f/text: s", 100000);
}

void BM_make_face(benchmark::State& state) { ViewRun().run(state, "", "make face! [type: 'base]", 10000); }

// One walk of a window of 100 panels holding 100 bases each (10,100 faces
// visited); time/op is per walk.
void BM_foreach_face_10000(benchmark::State& state) {
    ViewRun().run(state,
                  "n: 0 w: make face! [type: 'window pane: copy []] "
                  "loop 100 [p: make face! [type: 'panel pane: copy []] "
                  "loop 100 [append p/pane make face! [type: 'base]] append w/pane p]",
                  "foreach-face w [n: n + 1]", 10);
}

// Each pass reads three fields of one backend event (a `down` with its
// modifier bits and no native object).
void BM_backend_event_reads(benchmark::State& state) {
    ViewRun view;
    if (interpreter::eval_block(view.load("e: none"), false) != STATUS_OK) state.SkipWithError("setup failed");
    cell::make(word::get_value(word::load("e")), TYPE_EVENT, event::EVT_DOWN, 0, event::FLAG_SHIFT | 'a');
    view.run(state, "", "e/type e/offset e/key", 1000000);
}

}  // namespace

BENCHMARK(BM_text_assignment_unshown)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_text_assignment_shown_no_sync)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_make_face)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_foreach_face_10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_backend_event_reads)->Unit(benchmark::kMillisecond)->Iterations(1);

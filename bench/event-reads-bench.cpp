// Reads of backend events: an event value filled as the backend fills its
// global one for a key press in a field (type, the field's object id, the
// key), each of `type`, `offset` and `key` read 1,000,000 times by language
// code.
// Counter: the time per read.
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

constexpr int kRounds = 1000000;

struct EventReads : bench::StartedRuntime {
    void run(benchmark::State& state) {
        Cell* top = stack::g_args.top;
        Cell view;
        cell::make(&view, TYPE_NONE);
        if (interpreter::eval_block(load("f: make face! [type: 'field size: 80x20]\n"
                                         "system/view/platform/make-view f system/view/platform/make-null-handle"),
                                    false) == STATUS_OK) {
            view = *(stack::g_args.top - 1);
        } else {
            state.SkipWithError("setup failed");
        }
        stack::g_args.top = top;
        Cell e;
        cell::make(&e, TYPE_EVENT, event::EVT_KEY, view.data2, 'a');
        word::set_value(word::load("e"), &e);
        Cell* reads = load("loop " + std::to_string(kRounds) + " [e/type e/offset e/key]");
        bench::measure_passes(reads, kRounds * 3, state);
        state.counters["time/read"] = benchmark::Counter(double(state.iterations()) * kRounds * 3,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
};

void BM_BackendEventReads(benchmark::State& state) {
    EventReads fixture;
    fixture.run(state);
}
BENCHMARK(BM_BackendEventReads)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Input through the event loop: 10,000 clicks injected by the test driver
// on a base face, then one blocking loop that dispatches them (a mouse down
// and up each) through sendEvent:, the view's callback, the event
// translation and `system/view/awake`. Awake is the view layer's when it is
// a function, else a stand-in that only answers none. Counter: the time
// per dispatched event.
#include <benchmark/benchmark.h>

#include <string>

#include "backend/event-loop.h"
#include "backend/gui.h"
#include "bench/started-runtime.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "platform/appkit/application.h"
#include "platform/presenter/test-driver.h"
#include "runtime/stack.h"

using namespace kov;

namespace {

const char* const kSetup =
    "unless function? :system/view/awake [system/view/awake: func [event /with target] [none]]\n"
    "bench-face!: make object! [type: none offset: none size: none text: none image: none color: none "
    "menu: none data: none enabled?: true visible?: true selected: none flags: none options: none "
    "parent: none pane: none state: none rate: none edge: none para: none font: none actors: none "
    "extra: none draw: none]\n"
    "bw: make bench-face! [type: 'window text: \"w\" offset: 100x100 size: 200x200]\n"
    "bw/state: reduce [system/view/platform/make-view bw null-handle 0 none false]\n"
    "bb: make bench-face! [type: 'base offset: 10x10 size: 50x50 parent: bw]\n"
    "bb/state: reduce [system/view/platform/make-view bb bw/state/1 0 none false]";

void BM_injected_clicks_through_the_loop(benchmark::State& state) {
    constexpr int kClicks = 10000;
    bench::StartedRuntime runtime;
    gui::init();
    headless::TestDriver driver;
    Cell* top = stack::g_args.top;
    if (interpreter::eval_block(runtime.load(kSetup), false) != STATUS_OK) state.SkipWithError("setup failed");
    stack::g_args.top = top;
    Cell w = word::named("bw");
    auto* window = objc::resolve_as<appkit::Window>(gui::face_handle(word::get_value(&w)));
    if (!window) state.SkipWithError("no window");
    int64_t events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kClicks; i++) driver.click(window, appkit::Point{20, 20});
        size_t queued = appkit::Application::shared()->queue.size();
        state.ResumeTiming();
        gui::do_events(false);
        events += int64_t(queued);
    }
    state.counters["time/event"] =
        benchmark::Counter(double(events), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_injected_clicks_through_the_loop)->Unit(benchmark::kMillisecond)->Iterations(1);

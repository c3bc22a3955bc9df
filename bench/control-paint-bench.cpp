// Control painting, timed without goals: one full paint of a script's
// window that holds a face of every built-in type (buttons, toggles, checks
// and radios, a field, a label, an area of 200 lines, a text list of 200
// rows, both drop kinds, a slider, a progress bar, base faces, a group box,
// a tab panel, a calendar, a rich-text face), as `to-image` of the window
// and a display pass after everything was marked both draw it. The text
// list's rows come from the face's data through the backend's data source,
// as on screen; only the rows in sight are asked for.
#include <benchmark/benchmark.h>

#include <string>

#include "backend/gui.h"
#include "bench/started-runtime.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "platform/appkit/views.h"
#include "runtime/stack.h"

using namespace kov;

namespace {

const char* kSetup =
    "lines: make string! 8000  repeat i 200 [append lines rejoin [\"line \" i \" of the area\" newline]]\n"
    "rows: collect [repeat i 200 [keep rejoin [\"row \" i]]]\n"
    "win: view/no-wait layout [\n"
    "    button \"OK\" toggle \"Toggle\" check \"Check\" radio \"Radio\" return\n"
    "    field \"field\" text \"label\" area lines return\n"
    "    text-list data rows drop-down \"down\" data [\"a\" \"b\"] drop-list data [\"x\" \"y\"] return\n"
    "    slider 50% progress 30% base \"base\" panel [text \"in\" button \"b\"] return\n"
    "    group-box \"Group\" [check \"in\"] tab-panel [\"One\" [text \"page\"] \"Two\" []] calendar\n"
    "    rich-text \"rich\"\n"
    "]\n";

struct ControlWindow : bench::StartedRuntime {
    ControlWindow() {
        gui::init();
        Cell* top = stack::g_args.top;
        ok = interpreter::eval_block(load(kSetup), false) == STATUS_OK;
        stack::g_args.top = top;
        Cell w = word::named("win");
        window = ok ? objc::resolve_as<appkit::Window>(gui::face_handle(word::get_value(&w))) : nullptr;
    }
    static void mark(appkit::View* v) {
        v->needs_display = true;
        for (appkit::View* s : v->subviews) mark(s);
    }
    bool ok = false;
    appkit::Window* window = nullptr;
};

void BM_capture_of_a_window_with_every_control(benchmark::State& state) {
    ControlWindow f;
    if (!f.window) return state.SkipWithError("setup failed");
    for (auto _ : state) benchmark::DoNotOptimize(f.window->capture());
}

void BM_display_pass_with_every_control_marked(benchmark::State& state) {
    ControlWindow f;
    if (!f.window) return state.SkipWithError("setup failed");
    f.window->display_pass();
    for (auto _ : state) {
        ControlWindow::mark(f.window->frame_view);
        f.window->display_pass();
    }
}

}  // namespace

BENCHMARK(BM_capture_of_a_window_with_every_control)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_display_pass_with_every_control_marked)->Unit(benchmark::kMillisecond);

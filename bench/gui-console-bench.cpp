// The GUI console, headless under the test driver, with its default
// configuration (a 640x480 window, a buffer of 10,000 lines):
// - printing short lines through `print` into a buffer already full, at two
//   run lengths: the time per line stays flat because the oldest line is
//   dropped in constant time;
// - one paint of the console holding 100 lines and 10,000: the same cost,
//   since only the lines on screen are measured and drawn;
// - start-up to the first prompt beside a terminal-mode start-up (the
//   library only), a fresh runtime each pass.
// HOME is a fresh folder, so no configuration file is read or written.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bench/console-mode.h"
#include "bench/started-runtime.h"
#include "boot/console-mode.h"
#include "evaluator/interpreter.h"
#include "platform/presenter/test-driver.h"
#include "runtime/stack.h"

using namespace kov;
using bench::eval;

namespace {


// The value of the text when it is an integer, -1 otherwise.
int64_t integer_of(const std::string& text) {
    Cell* top = stack::g_args.top;
    int64_t n = -1;
    if (interpreter::eval_block(bench::StartedRuntime::load(text), false) == STATUS_OK &&
        cell::type(top) == TYPE_INTEGER)
        n = int32_t(top->data2);
    stack::g_args.top = top;
    return n;
}

// The console's launch up to its hand-over, which here runs `hand_over`.
// The console's timers never let a wait be for ever, so the driver ends
// every wait at once.
std::unique_ptr<headless::TestDriver> launch(const std::string& hand_over) {
    auto driver = std::make_unique<headless::TestDriver>();
    driver->step_at_every_wait(true);
    if (!eval("system/console/launch: func [] [" + hand_over + "]  gui-console-ctx/launch")) return nullptr;
    driver->pump();
    return driver;
}

// Bases are built in order: the mode is GUI before the runtime boots.
struct StartedGuiConsole : bench::ConsoleMode, bench::StartedRuntime {
    StartedGuiConsole() : ConsoleMode(console_mode::Mode::GUI), driver_(launch("")) {}

    // The launch went through with the defaults this file measures.
    bool ready() {
        return driver_ && eval("t: gui-console-ctx/terminal") && integer_of("t/max-lines") == 10000 &&
               integer_of("gui-console-ctx/console/size/x") == 640 &&
               integer_of("gui-console-ctx/console/size/y") == 480;
    }
    std::unique_ptr<headless::TestDriver> driver_;
};

std::string printing(int64_t lines) {
    return "loop " + std::to_string(lines) + " [print {some line of console output}]";
}

void BM_GuiConsolePrintLineIntoFullBuffer(benchmark::State& state) {
    StartedGuiConsole console;
    if (!console.ready() || !eval(printing(10000))) return state.SkipWithError("console not ready");
    console.driver_->pump();
    Cell* run = bench::StartedRuntime::load(printing(state.range(0)));
    Cell* top = stack::g_args.top;
    for (auto _ : state) {
        if (interpreter::eval_block(run, false) != STATUS_OK) return state.SkipWithError("print failed");
        stack::g_args.top = top;
        // The paint a console timer would have made meanwhile is not counted.
        state.PauseTiming();
        console.driver_->pump();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["time/line"] = benchmark::Counter(double(state.iterations() * state.range(0)),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GuiConsolePrintLineIntoFullBuffer)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The console face redrawn and the queue pumped: the display pass's drawing
// event runs the terminal's paint. lines/painted is the visual lines it
// reached, the same whatever the buffer holds.
void BM_GuiConsolePaint640x480(benchmark::State& state) {
    StartedGuiConsole console;
    if (!console.ready() || !eval(printing(state.range(0)))) return state.SkipWithError("console not ready");
    console.driver_->pump();
    Cell* paint = bench::StartedRuntime::load("system/view/platform/redraw gui-console-ctx/console");
    Cell* top = stack::g_args.top;
    if (!eval("t/line-y: none")) return state.SkipWithError("no terminal");
    for (auto _ : state) {
        if (interpreter::eval_block(paint, false) != STATUS_OK) return state.SkipWithError("redraw failed");
        stack::g_args.top = top;
        console.driver_->pump();
    }
    if (integer_of("t/line-y") < 0) return state.SkipWithError("nothing painted");
    state.counters["lines/painted"] = double(integer_of("t/screen-cnt-saved"));
}
BENCHMARK(BM_GuiConsolePaint640x480)->ArgName("buffer_lines")->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One paint of a console tall enough for 40 lines of code, with the token
// colours off and on: with them on every visible line is scanned again.
void BM_GuiConsolePaintFortyLinesOfCode(benchmark::State& state) {
    StartedGuiConsole console;
    if (!console.ready()) return state.SkipWithError("console not ready");
    const char* fill =
        "gui-console-ctx/win/size: as-pair 640 40 * t/line-h\n"
        "loop 60 [print {append result: copy/part \"some text\" 4 + length? [1 2.5 #issue] ; a note}]\n";
    if (!eval(fill) || !eval(state.range(0) ? "t/color?: true" : "t/color?: false"))
        return state.SkipWithError("no terminal");
    console.driver_->pump();
    Cell* paint = bench::StartedRuntime::load("system/view/platform/redraw gui-console-ctx/console");
    Cell* top = stack::g_args.top;
    for (auto _ : state) {
        if (interpreter::eval_block(paint, false) != STATUS_OK) return state.SkipWithError("redraw failed");
        stack::g_args.top = top;
        console.driver_->pump();
    }
    state.counters["lines/painted"] = double(integer_of("t/screen-cnt-saved"));
}
BENCHMARK(BM_GuiConsolePaintFortyLinesOfCode)->ArgName("colors")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Start-up, each pass on a fresh runtime; the shut-down is not counted.
// In GUI mode the launch runs on to the first `ask`, whose wait the driver
// ends empty-handed once the prompt is painted.
void start_up(benchmark::State& state, console_mode::Mode mode) {
    bench::ConsoleMode in_mode(mode);
    for (auto _ : state) {
        std::optional<bench::StartedRuntime> runtime(std::in_place);
        std::unique_ptr<headless::TestDriver> driver;
        if (mode == console_mode::Mode::GUI && !(driver = launch("ask {>> }")))
            return state.SkipWithError("launch failed");
        state.PauseTiming();
        // The prompt is the one line of the buffer.
        if (driver && integer_of("length? gui-console-ctx/terminal/lines") != 1)
            return state.SkipWithError("no prompt");
        driver.reset();
        runtime.reset();
        state.ResumeTiming();
    }
}

void BM_GuiConsoleStartUpToFirstPrompt_GuiMode(benchmark::State& state) { start_up(state, console_mode::Mode::GUI); }
void BM_GuiConsoleStartUpToFirstPrompt_TerminalModeLibraryOnly(benchmark::State& state) {
    start_up(state, console_mode::Mode::TERMINAL);
}
BENCHMARK(BM_GuiConsoleStartUpToFirstPrompt_GuiMode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiConsoleStartUpToFirstPrompt_TerminalModeLibraryOnly)->Unit(benchmark::kMillisecond);

}  // namespace

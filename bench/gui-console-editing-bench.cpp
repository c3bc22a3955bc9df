// The GUI console's terminal editing, headless under the test driver, with
// its default configuration (a 640x480 window, a buffer of 10,000 lines):
// - a clipboard text of short lines pasted through the ask loop, each line
//   entered as its own input, at two lengths: the time per line stays flat,
//   since each line is found from where the last one ended and the rest of
//   the text is never copied;
// - select-all and copy of a buffer of 1,000 lines and of 10,000: the time
//   per line stays flat, the text assembled in the one reused buffer.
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

// Bases are built in order: the mode is GUI before the runtime boots. The
// console's launch runs up to its hand-over, which returns; its timers
// never let a wait be for ever, so the driver ends every wait at once.
struct StartedGuiConsole : bench::ConsoleMode, bench::StartedRuntime {
    StartedGuiConsole()
        : bench::ConsoleMode(console_mode::Mode::GUI), driver_(std::make_unique<headless::TestDriver>()) {
        driver_->step_at_every_wait(true);
        launched_ = eval("system/console/launch: func [] []  gui-console-ctx/launch  t: gui-console-ctx/terminal");
        driver_->pump();
    }
    bool ready() {
        return launched_ && integer_of("t/max-lines") == 10000 && integer_of("gui-console-ctx/console/size/y") == 480;
    }
    std::unique_ptr<headless::TestDriver> driver_;
    bool launched_ = false;
};

// Each pass reads the clipboard as a paste does and asks until the text is
// used up: every input but the last returns at once with its line, entered
// in the history; the last piece, without a line feed, waits, and the
// driver ends that wait.
void BM_GuiConsolePasteLinesThroughTheAskLoop(benchmark::State& state) {
    StartedGuiConsole console;
    const int64_t lines = state.range(0);
    if (!console.ready() ||
        !eval("text: make string! 20 * " + std::to_string(lines) + "  repeat i " + std::to_string(lines) +
              " [append text rejoin [{n: } i lf]]  append text {last}  write-clipboard text"))
        return state.SkipWithError("console not ready");
    Cell* pass = bench::StartedRuntime::load(
        "clear t/history  t/clipboard: read-clipboard  n: 0  until [n: n + 1  {last} = ask {>> }]");
    Cell* top = stack::g_args.top;
    for (auto _ : state) {
        if (interpreter::eval_block(pass, false) != STATUS_OK) return state.SkipWithError("ask failed");
        stack::g_args.top = top;
    }
    if (integer_of("n") != lines + 1 || integer_of("length? t/history") != lines)
        return state.SkipWithError("not every line was entered");
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["time/line"] = benchmark::Counter(double(state.iterations() * lines),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GuiConsolePasteLinesThroughTheAskLoop)->ArgName("lines")->Arg(1000)->Arg(10000)->Unit(
    benchmark::kMillisecond);

void BM_GuiConsoleSelectAllAndCopy(benchmark::State& state) {
    StartedGuiConsole console;
    const int64_t lines = state.range(0);
    if (!console.ready() ||
        !eval("loop " + std::to_string(lines) + " [print {a line of console output of some length}]"))
        return state.SkipWithError("console not ready");
    console.driver_->pump();
    if (integer_of("length? t/lines") != lines) return state.SkipWithError("buffer not filled");
    Cell* pass = bench::StartedRuntime::load("t/select-all  t/copy-selection");
    Cell* top = stack::g_args.top;
    for (auto _ : state) {
        if (interpreter::eval_block(pass, false) != STATUS_OK) return state.SkipWithError("copy failed");
        stack::g_args.top = top;
    }
    if (integer_of("length? read-clipboard") != lines * 40 - 1) return state.SkipWithError("copied text wrong");
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["time/line"] = benchmark::Counter(double(state.iterations() * lines),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GuiConsoleSelectAllAndCopy)->ArgName("buffer_lines")->Arg(1000)->Arg(10000)->Unit(
    benchmark::kMicrosecond);

}  // namespace

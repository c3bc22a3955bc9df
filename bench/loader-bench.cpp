// Loader speed in MB/s of text: `load` of a file and `transcode` of a
// string, both holding the 4 MB of mixed literals that bench/loader-speed.sh
// generates (bench/loader/literals.h, same seed), so the figures of the two
// benchmarks speak of the same text. `load` includes reading the file (from
// the page cache) and whatever the collector does before the value is
// answered; `transcode` includes re-encoding the string, which holds a few
// non-ASCII characters, into the lexer's UTF-8.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/loader/literals.h"
#include "bench/started-runtime.h"
#include "evaluator/interpreter.h"

using namespace kov;

namespace {

constexpr size_t kTextSize = 4'000'000;

// The text, written once to a file under /tmp that is removed at exit.
struct TextFile {
    std::string text = bench::loader_text::make(kTextSize, false, false);
    std::string path = "/tmp/kov-loader-bench-" + std::to_string(getpid()) + ".kov";
    TextFile() {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
            std::perror(path.c_str());
            std::abort();
        }
    }
    ~TextFile() { std::remove(path.c_str()); }
};

const TextFile& text_file() {
    static const TextFile file;
    return file;
}

bool run(const std::string& code) { return interpreter::eval_block(bench::StartedRuntime::load(code), false) == STATUS_OK; }

// Each round starts a fresh runtime and runs `setup` outside the timing, so
// every round loads into the same empty heap and none pays for collecting
// the values of the one before; only `code` is timed.
void measure(benchmark::State& state, const std::string& setup, const std::string& code) {
    const TextFile& file = text_file();
    for (auto _ : state) {
        state.PauseTiming();
        {
            bench::StartedRuntime rt;
            if (!run(setup)) state.SkipWithError("setup failed");
            Cell* block = bench::StartedRuntime::load(code);
            state.ResumeTiming();
            if (interpreter::eval_block(block, false) != STATUS_OK) state.SkipWithError("load failed");
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["MB"] = benchmark::Counter(double(file.text.size()) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LoaderLoadFile(benchmark::State& state) {
    measure(state, "", "load %" + text_file().path);
}
BENCHMARK(BM_LoaderLoadFile)->Unit(benchmark::kMillisecond);

void BM_LoaderTranscodeString(benchmark::State& state) {
    measure(state, "text: read %" + text_file().path, "transcode text");
}
BENCHMARK(BM_LoaderTranscodeString)->Unit(benchmark::kMillisecond);

}  // namespace

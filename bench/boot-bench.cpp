// Start-up: the boot blob's one decode into the literal table, and the run
// of the library's modules, timed apart. Each pass brings a fresh runtime
// up (untimed) and tears it down.
#include <benchmark/benchmark.h>

#include "boot/boot-data.h"
#include "boot/library-boot.h"
#include "boot/runtime-init.h"
#include "boot/startup.h"
#include "runtime/collector.h"

using namespace kov;

namespace {

void BM_BootDecode(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        boot::init_runtime(nullptr);
        state.ResumeTiming();
        boot::load_library(boot_data::embedded());
        state.PauseTiming();
        boot::shutdown_runtime();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BootDecode)->Unit(benchmark::kMicrosecond);

void BM_BootModules(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        boot::init_runtime(boot_data::embedded());
        startup::set_flag(false);
        gc::set_enabled(true);
        state.ResumeTiming();
        boot::run_library();
        state.PauseTiming();
        boot::shutdown_runtime();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BootModules)->Unit(benchmark::kMicrosecond);

}  // namespace

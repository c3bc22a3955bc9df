// Speed of the scalar paths every script leans on: binary arithmetic
// dispatched through the action table, integer and float texts, and the
// reading of number literals.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "boot/runtime-init.h"
#include "datatypes/datatype.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "runtime/stack.h"
#include "runtime/dtoa.h"

using namespace kov;

namespace {

// Times scalar operations one call at a time, over inputs prepared before the timed loop. The
// addition benchmarks share one dispatch loop, which brings the runtime up through this type and
// takes it down when the function returns. The formatting and literal benchmarks call their
// routines directly and create no runtime. Fixed seeds give the same numbers on each run, so
// timings can be compared.
struct Runtime {
    Runtime() { boot::init_runtime(); }
    ~Runtime() { boot::shutdown_runtime(); }
};

// One call frame whose arguments 0 and 1 are refilled before each dispatch,
// as the evaluator does for `a + b`.
void add_through_table(benchmark::State& state, Cell left, Cell right) {
    Runtime rt;
    stack::mark_native(0);
    Cell* arg0 = stack::push(&left);
    stack::push(&right);
    // Only slot 0 is refilled, since the sum is read back from it: without the copy, a second
    // integer pass would start from 13023 instead of 12345. The right operand is pushed once and
    // serves all passes.
    for (auto _ : state) {
        *arg0 = left;
        actions::get_for<ACT_ADD>(arg0)();
        benchmark::DoNotOptimize(arg0->data2);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_add_integer_integer(benchmark::State& state) {
    Cell a, b;
    cell::make(&a, TYPE_INTEGER, 0, 12345);
    cell::make(&b, TYPE_INTEGER, 0, 678);
    add_through_table(state, a, b);
}
BENCHMARK(BM_add_integer_integer);

void BM_add_float_float(benchmark::State& state) {
    Cell a, b;
    float_::make_at(&a, 1.25);
    float_::make_at(&b, 3.5e-3);
    add_through_table(state, a, b);
}
BENCHMARK(BM_add_float_float);

void BM_integer_format(benchmark::State& state) {
    std::mt19937 generator(1);
    std::vector<int32_t> values(1024);
    // The conversion to int32_t makes the upper half of the generator's range negative, so both
    // signs are formatted.
    for (int32_t& v : values) v = int32_t(generator());
    size_t i = 0;
    // The mask wraps the index only because the vector holds 1024 values, a power of two; another
    // size needs another way to wrap.
    for (auto _ : state) benchmark::DoNotOptimize(integer::format(values[i++ & 1023]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_integer_format);

std::vector<double> random_doubles() {
    std::mt19937_64 generator(2);
    std::vector<double> values;
    // Random bit patterns spread over the whole exponent range. NaN and infinity are dropped, so
    // the loop counts the values kept, not the draws.
    while (values.size() < 1024) {
        uint64_t bits = generator();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (!float_::not_finite_q(d)) values.push_back(d);
    }
    return values;
}

void BM_float_form(benchmark::State& state) {
    std::vector<double> values = random_doubles();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(float_::format(values[i++ & 1023], float_::KIND_FLOAT));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_float_form);

void BM_float_mold(benchmark::State& state) {
    std::vector<double> values = random_doubles();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(dtoa::form_float(values[i++ & 1023], 0, true));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_float_mold);

// Literals as scripts write them.
void BM_strtod_literals(benchmark::State& state) {
    const std::vector<std::string> literals = {"0.5", "3.14159", "1e-7", "-2.5", "100.0", "6.02214076e23",
                                               "0.1", "12.75", "1.7976931348623157e308", "42.0"};
    size_t i = 0;
    int left;
    for (auto _ : state) {
        // Ten literals are no power of two, so the index wraps by remainder; the reference avoids
        // timing a string copy.
        const std::string& s = literals[i++ % literals.size()];
        benchmark::DoNotOptimize(dtoa::strtod(s.data(), s.data() + s.size(), 0, &left));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_strtod_literals);

}  // namespace

// Parse speed on the fast paths and the frame loop, each at three input
// sizes four times apart: the time per byte (or element) should stay flat,
// so the ratios between sizes stay near 1.
//
// Cases: `some` of a bitset, `any` of a char, `some` of a string, `thru` a
// string found at the end, and on block input `to end` and `any skip`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "boot/runtime-init.h"
#include "datatypes/bitset.h"
#include "datatypes/block.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "evaluator/lexer.h"
#include "evaluator/parse.h"
#include "runtime/stack.h"
#include "runtime/collector.h"

namespace {

using namespace kov;

struct Runtime {
    Runtime() { boot::init_runtime(); }
    ~Runtime() { boot::shutdown_runtime(); }
};

// Scans the text into a block and returns a copy of that block's first cell. The brackets in the
// text are themselves a value, so "[to end]" comes back as the rule block and not as a block
// around it.
Cell rules_of(const std::string& text) {
    Cell out;
    cell::make(&out, TYPE_NONE);
    lexer::scan(&out, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), false, true, true, false,
                nullptr, nullptr, nullptr, nullptr);
    return *block::head_cell(&out);
}

Cell text_input(const std::string& text) {
    Cell s;
    string::load_c_text(text.data(), uint32_t(text.size()), &s, 0);
    return s;
}

Cell block_input(size_t n) {
    Cell b;
    block::make_at(cell::make(&b, TYPE_UNSET), int64_t(n));
    Cell item;
    for (size_t i = 0; i < n; i++) block::append_copy(&b, cell::make(&item, TYPE_INTEGER, 0, uint32_t(i)));
    return b;
}

enum class Case { some_bitset, any_char, some_string, thru_string, to_end_block, any_skip_block };

Cell input_for(Case c, size_t n) {
    switch (c) {
        case Case::some_bitset: return text_input(std::string(n, '7'));
        // The rule asks for an upper-case A, so this case, like some_string, matches only while
        // parse compares letters without regard to case.
        case Case::any_char: return text_input(std::string(n, 'a'));
        case Case::some_string: {
            std::string s;
            s.reserve(n);
            while (s.size() < n) s += "ab";
            return text_input(s);
        }
        // The needle's 6 letters are part of n, which must be at least 6 or the unsigned
        // subtraction wraps. With the match at the very end, thru has to search the whole input
        // and leaves parse at the tail.
        case Case::thru_string: return text_input(std::string(n - 6, 'x') + "needle");
        case Case::to_end_block:
        case Case::any_skip_block: return block_input(n);
    }
    return {};
}

const char* rules_for(Case c) {
    switch (c) {
        case Case::some_bitset: return "[some digit]";
        case Case::any_char: return "[any #\"A\"]";
        case Case::some_string: return "[some \"AB\"]";
        case Case::thru_string: return "[thru \"needle\"]";
        case Case::to_end_block: return "[to end]";
        case Case::any_skip_block: return "[any skip]";
    }
    return "[]";
}

// Nanoseconds per unit, the best of four runs.
double time_per_unit(Case c, size_t n) {
    Cell input = input_for(c, n), rules = rules_of(rules_for(c)), result;
    // The two cells live in C++ locals, so they are registered as roots to keep their series
    // through a collection during the runs.
    gc::Roots roots;
    roots.add(&input);
    roots.add(&rules);
    double best = 1e300;
    for (int i = 0; i < 4; i++) {
        auto start = std::chrono::steady_clock::now();
        parse::run(&input, &rules, false, nullptr, nullptr, &result);
        auto end = std::chrono::steady_clock::now();
        if (result.data1 != 1) return -1;  // did not match: the figure would mean nothing
        best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count());
    }
    return best / double(n);
}

// The figures to read are the counters, timed inside time_per_unit; the benchmark's own time also
// includes starting the runtime and building the inputs. A size whose parse did not match shows as
// -1 ns/unit.
void BM_ParseLinear(benchmark::State& state, Case c, size_t smallest) {
    for (auto _ : state) {
        Runtime rt;
        Cell v, spec;
        string::load_c_text("0123456789", 10, &spec, 0);
        Cell w = *word::load("digit");
        // Gives the word digit its set of ten characters before any rules run, since "[some
        // digit]" refers to it by name; the other cases do not use it.
        word::set_value(&w, bitset::make_from(&v, &spec, bitset::KIND_MAKE));
        double t[3];
        // Shifts of 0, 2 and 4 bits multiply the smallest size by 1, 4 and 16: from 1 MB that is
        // 1, 4 and 16 MB.
        for (int k = 0; k < 3; k++) t[k] = time_per_unit(c, smallest << (2 * k));
        state.counters["ns/unit_1x"] = t[0];
        state.counters["ns/unit_4x"] = t[1];
        state.counters["ns/unit_16x"] = t[2];
        state.counters["ratio_4x/1x"] = t[1] / t[0];
        state.counters["ratio_16x/4x"] = t[2] / t[1];
    }
}

constexpr size_t kMB = 1 << 20;
// One iteration already holds twelve timed parses (three sizes, four runs each); more would only
// overwrite the counters.
BENCHMARK_CAPTURE(BM_ParseLinear, some_bitset_1MB, Case::some_bitset, kMB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseLinear, any_char_1MB, Case::any_char, kMB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseLinear, some_string_1MB, Case::some_string, kMB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseLinear, thru_string_1MB, Case::thru_string, kMB)->Iterations(1)->Unit(benchmark::kMillisecond);
// Block sizes count cells and not bytes: 262,144, then 1,048,576 and 4,194,304 integers.
BENCHMARK_CAPTURE(BM_ParseLinear, to_end_block_256K, Case::to_end_block, kMB / 4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseLinear, any_skip_block_256K, Case::any_skip_block, kMB / 4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// Text throughput: codecs, appending, search, case change, mold, sort, trim.
#include <benchmark/benchmark.h>

#include <string>

#include "boot/runtime-init.h"
#include "datatypes/string-actions.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "runtime/case-folding.h"
#include "runtime/unicode.h"

using namespace kov;

namespace {

// Measures whole-text operations on strings built from generated text. Each benchmark declares
// this type first, so the runtime is up before a string is loaded and goes down after the other
// locals are gone. Operations that rewrite their string either get a newly loaded one with the
// timer paused, or alternate direction so that work remains.
struct Runtime {
    Runtime() { boot::init_runtime(); }
    ~Runtime() { boot::shutdown_runtime(); }
};

std::string ascii_text(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; i++) s += char('a' + i % 26);
    return s;
}

// Latin, Greek, CJK and emoji mixed.
std::string mixed_text(size_t n) {
    static const char* const kPieces[] = {"word ", "\xC3\xA9t\xC3\xA9 ", "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82 ",
                                          "\xE6\xBC\xA2\xE5\xAD\x97 ", "\xF0\x9F\x98\x80 "};
    std::string s;
    // Pieces are appended whole, so no UTF-8 sequence is cut and the result can pass n by a few
    // bytes: n = 8 gives 5, then 11 bytes.
    for (size_t i = 0; s.size() < n; i++) s += kPieces[i % 5];
    return s;
}

Cell load(const std::string& s) {
    Cell c;
    Node node = unicode::load_utf8_string(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()));
    return *cell::make(&c, TYPE_STRING, 0, node, 0);
}

void BM_load_utf8(benchmark::State& state) {
    Runtime rt;
    std::string s = state.range(0) ? mixed_text(10 << 20) : ascii_text(10 << 20);
    for (auto _ : state) benchmark::DoNotOptimize(load(s));
    // The real size is used because mixed text can be slightly longer than the 10 MiB asked for.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_load_utf8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_to_utf8(benchmark::State& state) {
    Runtime rt;
    Cell c = load(state.range(0) ? mixed_text(10 << 20) : ascii_text(10 << 20));
    for (auto _ : state) {
        // The length is passed by address, so it is set to -1 again for each call instead of
        // carrying over an earlier result.
        int length = -1;
        benchmark::DoNotOptimize(unicode::to_utf8(&c, &length));
    }
}
BENCHMARK(BM_to_utf8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_append_code_points(benchmark::State& state) {
    Runtime rt;
    // Code points from 0x4E00 do not fit in one byte, unlike the letters from 'a'.
    uint32_t base = state.range(0) ? 0x4E00 : 'a';
    for (auto _ : state) {
        Cell s;
        string::make_at(&s, 16, 1);
        SeriesBuffer* b = string::buffer(&s);
        // The returned buffer replaces b, because growing the string can move it and leave the old
        // pointer stale.
        for (uint32_t i = 0; i < 1000000; i++) b = string::append_code_point(b, base + i % 26);
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_append_code_points)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_find(benchmark::State& state) {
    Runtime rt;
    Cell hay = load(ascii_text(1 << 20) + "XYZXYZXYZQ");
    // The match sits at the end: a char! or a 10-character pattern.
    Cell needle;
    if (state.range(0)) needle = load("XYZXYZXYZQ");
    else cell::make(&needle, TYPE_CHAR, 0, 'Q');
    bool case_ = state.range(1);
    for (auto _ : state) {
        // The search takes both cells by address, so it gets copies and the originals stay the
        // same for the next pass.
        Cell s = hay, v = needle;
        benchmark::DoNotOptimize(
            string::find(&s, &v, nullptr, false, case_, false, false, nullptr, nullptr, false, false, false, false));
    }
}
BENCHMARK(BM_find)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

void BM_case_change(benchmark::State& state) {
    Runtime rt;
    Cell s = load(mixed_text(1 << 20));
    bool upper = true;
    for (auto _ : state) {
        casefold::change(&s, 0, upper);
        // The text is changed in place; flipping the direction leaves letters to convert in the
        // next pass.
        upper = !upper;
    }
}
BENCHMARK(BM_case_change)->Unit(benchmark::kMillisecond);

void BM_mold_with_escapes(benchmark::State& state) {
    Runtime rt;
    std::string text;
    for (size_t i = 0; text.size() < (1 << 20); i++) text += i % 7 ? "ab{c}\t\"^" : "\n\x1E";
    Cell s = load(text);
    for (auto _ : state) {
        Cell out;
        // A new output for each pass keeps results from piling up. Its size argument, 2 MiB, is
        // twice the text's length, which leaves room for escapes.
        string::make_at(&out, 1 << 21, 1);
        actions::mold(&s, &out, false, false, false, nullptr, kNoLimit, 0);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_mold_with_escapes)->Unit(benchmark::kMillisecond);

void BM_sort_units(benchmark::State& state) {
    Runtime rt;
    std::string text;
    uint32_t x = 12345;
    for (int i = 0; i < 1000000; i++) {
        // The product wraps modulo 2^32, and the character comes from bit 16 upwards because the
        // low bits of such a generator repeat quickly. The 52 values run from 'A' to 't',
        // punctuation included.
        x = x * 1103515245 + 12345;
        text += char('A' + (x >> 16) % 52);
    }
    for (auto _ : state) {
        // Sorting works in place, so each pass needs an unsorted string; loading it stays outside
        // the measured time.
        state.PauseTiming();
        Cell s = load(text);
        state.ResumeTiming();
        string::sort(&s, false, nullptr, nullptr, nullptr, false, false, false);
    }
}
BENCHMARK(BM_sort_units)->Unit(benchmark::kMillisecond);

void BM_trim(benchmark::State& state) {
    Runtime rt;
    std::string text;
    for (size_t i = 0; text.size() < (1 << 20); i++) text += "  some words \t here  \n";
    for (auto _ : state) {
        // Trimming also rewrites the string, so a second pass over the same one would find nothing
        // left to remove.
        state.PauseTiming();
        Cell s = load(text);
        state.ResumeTiming();
        string::trim(&s, false, false, false, false, false, nullptr);
    }
}
BENCHMARK(BM_trim)->Unit(benchmark::kMillisecond);

}  // namespace

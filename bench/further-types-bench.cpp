// Speed of the further datatypes' hot paths: charset membership (string
// search and parse test one code point at a time), a bitset made from one
// huge range (a byte at a time, not a bit at a time), money arithmetic
// through the action table, and percent encoding and decoding of large
// texts.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "boot/runtime-init.h"
#include "datatypes/bitset.h"
#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/money.h"
#include "datatypes/string.h"
#include "datatypes/url.h"
#include "evaluator/lexer.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

using namespace kov;

namespace {

struct Runtime {
    Runtime() { boot::init_runtime(); }
    ~Runtime() { boot::shutdown_runtime(); }
};

Cell text(const std::string& t) {
    Cell s;
    string::make_at(&s, uint32_t(t.size()), 1);
    string::append_c_bytes(&s, t.data(), t.size());
    return s;
}

// 10^7 membership tests per iteration against the letters and digits.
void BitsetMembership(benchmark::State& state) {
    Runtime rt;
    Cell spec = text("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    Cell set;
    bitset::make_from(&set, &spec, bitset::KIND_MAKE);
    std::mt19937 rng(7);
    std::vector<int32_t> points(4096);
    for (auto& p : points) p = int32_t(rng() % 0x3000);
    for (auto _ : state) {
        uint32_t hits = 0;
        for (int i = 0; i < 10000000; i++) hits += bitset::member_q(&set, points[i & 4095]);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * 10000000);
}
BENCHMARK(BitsetMembership)->Unit(benchmark::kMillisecond);

// `make bitset! [0 - 134217727]`: 16 MB of bits from one range. A few
// iterations only, as nothing collects the sets made.
void BitsetRange(benchmark::State& state) {
    Runtime rt;
    const std::string text = "[0 - 134217727]";
    Cell loaded;
    cell::make(&loaded, TYPE_NONE);
    lexer::scan(&loaded, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), false, true, true,
                false, nullptr, nullptr, nullptr, nullptr);
    Cell spec = *block::head_cell(&loaded);
    for (auto _ : state) {
        Cell set;
        bitset::make_from(&set, &spec, bitset::KIND_MAKE);
        benchmark::DoNotOptimize(set.data2);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t(134217728) / 8));
}
BENCHMARK(BitsetRange)->Iterations(4)->Unit(benchmark::kMillisecond);

Cell money_of(const char* t) {
    Cell c;
    money::scan(&c, reinterpret_cast<const uint8_t*>(t), uint32_t(strlen(t)));
    return c;
}

// 10^6 operations of a money! and an integer! per iteration, dispatched as
// the evaluator does for `a op b`.
void MoneyOperation(benchmark::State& state, Action action, const char* left_text, int32_t right_integer) {
    Runtime rt;
    Cell left = money_of(left_text), right;
    cell::make(&right, TYPE_INTEGER, 0, uint32_t(right_integer));
    stack::mark_native(0);
    Cell* arg0 = stack::push(&left);
    stack::push(&right);
    for (auto _ : state) {
        for (int i = 0; i < 1000000; i++) {
            *arg0 = left;
            datatype::slot(TYPE_MONEY, action)();
        }
        benchmark::DoNotOptimize(arg0->data2);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK_CAPTURE(MoneyOperation, add, ACT_ADD, "$12345.67891", -987654)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MoneyOperation, multiply, ACT_MULTIPLY, "$12345.67891", 987)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MoneyOperation, divide, ACT_DIVIDE, "$12345.67891", 987)->Unit(benchmark::kMillisecond);

std::string mixed_text(size_t n) {
    std::mt19937 rng(3);
    const char* pieces[] = {"a", "Z", "9", " ", "/", "%", "\xC3\xA9", "\xE2\x82\xAC", "~", "?"};
    std::string s;
    while (s.size() < n) s += pieces[rng() % 10];
    return s;
}

// enhex of 1 MB of mixed text.
void Enhex(benchmark::State& state) {
    Runtime rt;
    std::string utf8 = mixed_text(1 << 20);
    Cell source;
    cell::make(&source, TYPE_STRING, 0,
               unicode::load_utf8_string(reinterpret_cast<const uint8_t*>(utf8.data()), uint32_t(utf8.size())));
    for (auto _ : state) {
        Cell target;
        string::make_at(&target, 3 << 20, 1);
        url::encode_percent(&source, &target, url::kModeUnreserved);
        benchmark::DoNotOptimize(target.data2);
    }
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(Enhex)->Unit(benchmark::kMillisecond);

// dehex of 1 MB of escapes and plain text.
void Dehex(benchmark::State& state) {
    Runtime rt;
    std::string plain = mixed_text(1 << 19), escaped;
    for (unsigned char c : plain) {
        char out[3];
        int n = url::encode_byte(url::kModeUnreserved, c, out);
        escaped.append(out, size_t(n));
    }
    escaped.resize(1 << 20, 'x');
    for (auto _ : state) {
        Cell target;
        string::make_at(&target, 1 << 20, 1);
        url::decode_percent_bytes(reinterpret_cast<const uint8_t*>(escaped.data()), uint32_t(escaped.size()),
                                  &target);
        benchmark::DoNotOptimize(target.data2);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(escaped.size()));
}
BENCHMARK(Dehex)->Unit(benchmark::kMillisecond);

}  // namespace

// Speed of names: interning a million spellings (mostly existing, mixed in
// case) and new ones, finding a symbol in contexts of 8 and 4,000 words,
// binding a block of 100,000 cells with nested blocks, and getting and
// setting words through the global context and an object context.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "boot/runtime-init.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/hashtable.h"

using namespace kov;

namespace {

// Measures symbol and word operations against a live runtime, since symbols and contexts belong to
// it. Most benchmarks keep one runtime for all their passes and prepare names, contexts and blocks
// before the timed loop. Interning new names instead needs a fresh runtime for each pass, as a
// name is new only once.
struct Runtime {
    Runtime() { boot::init_runtime(); }
    ~Runtime() { boot::shutdown_runtime(); }
};

std::vector<std::string> spellings(int n, const char* prefix) {
    std::vector<std::string> names;
    char text[48];
    for (int i = 0; i < n; i++) {
        // Output is cut at 47 characters, so a very long prefix would lose the number and produce
        // equal names.
        std::snprintf(text, sizeof text, "%s-%d", prefix, i);
        names.emplace_back(text);
    }
    return names;
}

// 10^6 interns over 1,000 spellings in three cases each: after the first
// round every spelling exists.
void BM_intern_existing_mixed_case(benchmark::State& state) {
    Runtime rt;
    std::vector<std::string> names = spellings(1000, "Name");
    // The loop runs over a copy because push_back on names can reallocate it and invalidate the
    // iterators. The result has 3,000 entries, such as "Name-5", "name-5" and "NAME-5".
    for (std::string& n : std::vector<std::string>(names)) {
        std::string lower = n, upper = n;
        for (char& c : lower) c = char(std::tolower(c));
        for (char& c : upper) c = char(std::toupper(c));
        names.push_back(lower);
        names.push_back(upper);
    }
    for (auto _ : state) {
        // The sum only keeps the results in use; it is unsigned, so wrapping is harmless.
        uint32_t sum = 0;
        for (int i = 0; i < 1000000; i++) {
            const std::string& n = names[size_t(i) % names.size()];
            sum += symbol::from_utf8(n.data(), uint32_t(n.size()));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_intern_existing_mixed_case)->Unit(benchmark::kMillisecond);

void BM_intern_new(benchmark::State& state) {
    std::vector<std::string> names = spellings(int(state.range(0)), "fresh");
    for (auto _ : state) {
        // Start-up runs with the timer stopped. The inner block ends the runtime while the timer
        // is stopped again, so shutdown is not counted either, and timing resumes before the next
        // pass.
        state.PauseTiming();
        {
            Runtime rt;
            state.ResumeTiming();
            for (const std::string& n : names) symbol::from_utf8(n.data(), uint32_t(n.size()));
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_intern_new)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A context of n words, looked up by symbols it holds (any case).
void BM_find_context_symbol(benchmark::State& state) {
    Runtime rt;
    int n = int(state.range(0));
    Node ctx = context::create(n, false, false, 0, context::KIND_OBJECT);
    std::vector<uint32_t> ids;
    for (const std::string& s : spellings(n, "field")) {
        uint32_t id = symbol::from_utf8(s.data(), uint32_t(s.size()));
        int32_t index;
        // The returned index is not needed here; the symbol ids are kept as the keys to look up.
        context::find_or_add_symbol(ctx, id, true, &index);
        ids.push_back(id);
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(context::find_symbol(ctx, ids[i], true));
        // Wrapping by comparison keeps a division out of a loop that times a single lookup.
        if (++i == ids.size()) i = 0;
    }
}
BENCHMARK(BM_find_context_symbol)->Arg(8)->Arg(4000);

// 100,000 cells: words of a 16-word context and others, a nested block
// every 100 cells.
void BM_bind_block(benchmark::State& state) {
    Runtime rt;
    Node ctx = context::create(16, false, false, 0, context::KIND_OBJECT);
    std::vector<uint32_t> ids;
    for (const std::string& s : spellings(32, "b")) ids.push_back(symbol::from_utf8(s.data(), uint32_t(s.size())));
    // Only the first 16 of the 32 symbols enter the context, so about half the words in the outer
    // block have nothing to bind to there.
    for (int i = 0; i < 16; i++) {
        int32_t index;
        context::find_or_add_symbol(ctx, ids[size_t(i)], true, &index);
    }
    Cell top;
    block::make_at(cell::make(&top, TYPE_UNSET), 100000);
    for (int i = 0; i < 100000; i++) {
        // Gives 1,000 nested blocks among 99,000 words. Their four words each are all in the
        // context, and these 4,000 extra cells are not part of the item count below.
        if (i % 100 == 0) {
            Cell inner;
            block::make_at(cell::make(&inner, TYPE_UNSET), 4);
            for (int k = 0; k < 4; k++) word::make_in(ids[size_t(k)], &inner);
            block::append_copy(&top, &inner);
        } else {
            word::make_in(ids[size_t(i) % ids.size()], &top);
        }
    }
    // All passes use the same block, so from the second on they bind words that an earlier pass
    // has already bound.
    for (auto _ : state) benchmark::DoNotOptimize(context::bind_block(&top, ctx, false));
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_bind_block)->Unit(benchmark::kMillisecond);

void BM_word_get_set(benchmark::State& state) {
    Runtime rt;
    bool object = state.range(0) != 0;
    // The word is copied into a local cell, so binding it to an object below changes this copy
    // alone.
    Cell w = *word::load("counter");
    if (object) {
        Node ctx = context::create(4, false, false, 0, context::KIND_OBJECT);
        // The word must be in the context before it can be bound to it.
        context::find_or_add_word(ctx, &w);
        context::bind_word(ctx, &w);
    }
    Cell n;
    cell::make(&n, TYPE_INTEGER, 0, 0);
    for (auto _ : state) {
        // Each pass continues from the number stored by the one before, so neither the read nor
        // the write can be skipped. Only the payload changes; the integer type was set once above.
        n.data2 = word::get_value(&w)->data2 + 1;
        word::set_value(&w, &n);
    }
    benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_word_get_set)->Arg(0)->Arg(1);

}  // namespace

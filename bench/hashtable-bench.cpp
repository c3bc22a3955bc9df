// Speed of the hash-table engine: hash!-kind append, find and remove over
// 100,000 cells, map!-kind put and find, symbol interning, and node-keyed
// put, get and delete over 100,000 nodes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "boot/runtime-init.h"
#include "datatypes/datatype.h"
#include "runtime/hashtable.h"
#include "runtime/memory.h"

using namespace kov;

namespace {

constexpr int kCells = 100000;

// Integer keys compare by value; installed only while the integer type has
// no comparison of its own.
int compare_integers(Cell* a, Cell* b, int) {
    // Only b needs a type test: this function sits in the integer row of the table, so a is taken
    // to be an integer.
    if (cell::type(b) != TYPE_INTEGER) return kNotComparable;
    int32_t x = int32_t(a->data2), y = int32_t(b->data2);
    // Compared rather than subtracted, since a difference such as -2147483648 - 1 would overflow.
    return x < y ? -1 : x > y ? 1 : 0;
}

struct Runtime {
    Runtime() {
        boot::init_runtime();
        // The table is flat, with kRowSize slots for each type. The slot is looked at after the
        // boot, so a comparison installed there is kept. The pointer is stored with its type
        // erased, so callers must cast it back to this exact signature.
        auto& slot = datatype::detail::g_table[TYPE_INTEGER * kRowSize + ACT_COMPARE];
        if (!slot) slot = reinterpret_cast<ActionRow::Erased>(&compare_integers);
    }
    ~Runtime() { boot::shutdown_runtime(); }
};

Cell integer(int32_t v) {
    Cell c;
    cell::make(&c, TYPE_INTEGER, 0, uint32_t(v));
    return c;
}

// A hash!-kind table over kCells integers, every tenth value repeated.
struct IndexedBlock {
    Node block;
    Node table;
    // The block is filled before the table is made, so new_table indexes cells already there;
    // BM_hash_append adds them one by one instead.
    IndexedBlock() {
        block = memory::alloc_cells(kCells);
        // Multiples of ten all become 0: 10,000 cells share that key and the other 90,000 are
        // distinct.
        for (int i = 0; i < kCells; i++) *series::alloc_tail(memory::buffer_of(block)) = integer(i % 10 ? i : 0);
        Cell value;
        cell::make(&value, TYPE_BLOCK, 0, block);
        table = hashtable::new_table(kCells, &value, hashtable::KIND_HASH, 0);
    }
};

void BM_hash_append(benchmark::State& state) {
    for (auto _ : state) {
        Runtime rt;
        // Room for 4 cells and a table of size 0, so growth up to 100,000 entries is timed along
        // with the appends.
        Node block = memory::alloc_cells(4);
        Cell value;
        cell::make(&value, TYPE_BLOCK, 0, block);
        Node table = hashtable::new_table(0, &value, hashtable::KIND_HASH, 0);
        for (int i = 0; i < kCells; i++) {
            *series::alloc_tail(memory::buffer_of(block)) = integer(i % 10 ? i : 0);
            // add_key receives only the cell's index, so the cell must already be in the block.
            hashtable::add_key(table, i);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_hash_append)->Unit(benchmark::kMillisecond);

void BM_hash_find(benchmark::State& state) {
    Runtime rt;
    IndexedBlock h;
    int i = 0;
    for (auto _ : state) {
        // Keys run through 0 to 99,999 and start over. Multiples of ten above 0 were never stored,
        // so 9,999 of each 100,000 searches are misses.
        Cell key = integer(i++ % kCells);
        benchmark::DoNotOptimize(hashtable::find(h.table, &key));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_hash_find);

void BM_hash_remove_from_the_tail(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Runtime rt;
        IndexedBlock h;
        state.ResumeTiming();
        for (int i = kCells; i-- > 0;) {
            // The entry is removed while its cell is still inside the block; only then does the
            // tail move back by one cell. Going from the last index down leaves the remaining
            // indices valid.
            hashtable::remove(h.table, i);
            memory::buffer_of(h.block)->tail -= 16;
        }
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_hash_remove_from_the_tail)->Unit(benchmark::kMillisecond);

void BM_map_put_and_find(benchmark::State& state) {
    for (auto _ : state) {
        Runtime rt;
        Node block = memory::alloc_cells(4);
        Cell value;
        cell::make(&value, TYPE_BLOCK, 0, block);
        Node table = hashtable::new_table(1, &value, hashtable::KIND_MAP, 0);
        for (int i = 0; i < kCells; i++) {
            Cell key = integer(i * 7);
            // The keys are distinct multiples of 7, so this search never hits and each i appends
            // exactly one pair. The index 2 * i below relies on that: for i = 3, key 21 is at cell
            // 6 and its value at cell 7.
            if (hashtable::find(table, &key, 0, 1, COMP_STRICT_EQUAL) >= 0) continue;
            *series::alloc_tail(memory::buffer_of(block)) = key;
            *series::alloc_tail(memory::buffer_of(block)) = integer(i);
            hashtable::add_key(table, 2 * i);
        }
        for (int i = 0; i < kCells; i++) {
            Cell key = integer(i * 7);
            benchmark::DoNotOptimize(hashtable::find(table, &key, 0, 1, COMP_STRICT_EQUAL));
        }
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_map_put_and_find)->Unit(benchmark::kMillisecond);

void BM_intern_symbols(benchmark::State& state) {
    std::vector<std::string> names;
    // Even numbers give "name-" and odd ones "Name-", as in "Name-7919" for 1. The numbers differ,
    // so no two names are equal even when case is ignored.
    for (int i = 0; i < 20000; i++) names.push_back(std::to_string(i * 7919).insert(0, i % 2 ? "Name-" : "name-"));
    for (auto _ : state) {
        Runtime rt;
        Cell symbols;
        cell::make(&symbols, TYPE_BLOCK, 0, memory::alloc_cells(4000));
        Node index = hashtable::new_table(4000, &symbols, hashtable::KIND_WORDS, 1);
        // The first pass adds the 20,000 names, outgrowing the initial 4,000; the second finds
        // them all present.
        for (int pass = 0; pass < 2; pass++) {
            for (const std::string& n : names) {
                benchmark::DoNotOptimize(hashtable::intern_symbol(index, n.data(), uint32_t(n.size()), false));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 2 * int64_t(names.size()));
}
BENCHMARK(BM_intern_symbols)->Unit(benchmark::kMillisecond);

void BM_ownership_put_get_delete(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Runtime rt;
        std::vector<Node> nodes(kCells);
        // Nodes are allocated with the clock stopped, so only the table's work is timed.
        for (Node& n : nodes) n = memory::alloc_node();
        state.ResumeTiming();
        // This kind is keyed by the nodes themselves, so no block is given. It starts at 1,000 and
        // must grow to take 100,000.
        Node table = hashtable::new_table(1000, nullptr, hashtable::KIND_OWNERSHIP, 3);
        for (Node n : nodes) hashtable::put(table, n);
        for (Node n : nodes) benchmark::DoNotOptimize(hashtable::get(table, n));
        for (Node n : nodes) hashtable::delete_(table, n);
    }
    state.SetItemsProcessed(state.iterations() * 3 * kCells);
}
BENCHMARK(BM_ownership_put_get_delete)->Unit(benchmark::kMillisecond);

}  // namespace

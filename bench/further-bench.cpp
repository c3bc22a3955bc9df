// The further datatypes at scale: vector arithmetic in place and into a new
// vector, map put and select by text keys, find of texts and of integers on
// a hash! against the same search on a block, appending single bytes to a
// binary, and the base-64 codec over a megabyte.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bare-runtime.h"
#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/map.h"
#include "datatypes/string.h"
#include "datatypes/vector.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

using namespace kov;

namespace {

using bench::StackScope;
using Runtime = bench::BareRuntime;

// cell::make returns the cell it filled, and the dereference copies it out before the local goes
// away. Negative values keep their bit pattern.
Cell integer(int32_t v) {
    Cell c;
    return *cell::make(&c, TYPE_INTEGER, 0, uint32_t(v));
}

Cell text(const std::string& s) {
    Cell c;
    Node node = unicode::load_utf8_string(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()));
    return *cell::make(&c, TYPE_STRING, 0, node, 0);
}

// prefix followed by the decimal digits of i.
std::string numbered(const char* prefix, int i) {
    std::string s(prefix);
    s += std::to_string(i);
    return s;
}

// Appends 0 to n - 1 as 4-byte integers, so the vectors of one length hold the same numbers.
Cell int_vector(int n) {
    Cell v;
    vector::make_at(&v, n, TYPE_INTEGER, 4);
    for (int i = 0; i < n; i++) vector::append_int32(&v, i);
    return v;
}

// Runs a binary action through the stack: a frame is marked, the operands are pushed left first,
// and the action is picked by the left operand's type. It takes no C++ arguments and finds its
// operands in the frame, so the pushes must come before it. The result is dropped with the frame.
template <Action A>
void call(Cell left, Cell right) {
    StackScope scope;
    stack::mark_native(0);
    stack::push(&left);
    stack::push(&right);
    actions::get_for<A>(&left)();
    stack::unwind();
}

void VectorScalarAdd(benchmark::State& state) {
    Runtime rt;
    Cell v = int_vector(1000000);
    // Only the cell is copied for each call; it still refers to the same vector data, so a change
    // made in place carries over into the next pass.
    for (auto _ : state) call<ACT_ADD>(v, integer(3));
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(VectorScalarAdd)->Unit(benchmark::kMillisecond);

void VectorVectorAdd(benchmark::State& state) {
    Runtime rt;
    Cell v = int_vector(1000000), w = int_vector(1000000);
    for (auto _ : state) call<ACT_ADD>(v, w);
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(VectorVectorAdd)->Unit(benchmark::kMillisecond);

void MapPutThenSelect(benchmark::State& state) {
    Runtime rt;
    const int n = 100000;
    std::vector<Cell> keys;
    // Keys are made once, outside the timed loop, so building strings is not measured. All are
    // distinct, from "key-0" to "key-99999".
    for (int i = 0; i < n; i++) keys.push_back(text(numbered("key-", i)));
    for (auto _ : state) {
        StackScope scope;
        Cell m;
        cell::make(&m, TYPE_UNSET);
        // A new map each pass makes every put an insertion rather than an overwrite. The size
        // counts cells, two for each entry: 200,000 for 100,000 keys.
        map::make_at(&m, nullptr, 2 * n);
        for (int i = 0; i < n; i++) {
            Cell value = integer(i);
            actions::get<ACT_PUT>(TYPE_MAP)(&m, &keys[size_t(i)], &value, false);
        }
        for (int i = 0; i < n; i++)
            benchmark::DoNotOptimize(actions::get<ACT_SELECT>(TYPE_MAP)(&m, &keys[size_t(i)], nullptr, false, false,
                                                                        false, false, nullptr, nullptr, false, false));
    }
    state.SetItemsProcessed(state.iterations() * n * 2);
}
BENCHMARK(MapPutThenSelect)->Unit(benchmark::kMillisecond);

// Finding each of 1,000 values spread over 10^5 texts or 2 x 10^5
// integers: through the index, and by scanning the same cells as a block.
void FindInHashOrBlock(benchmark::State& state) {
    Runtime rt;
    bool numbers = state.range(1) != 0;
    const int n = numbers ? 200000 : 100000;
    auto value = [numbers](int i) { return numbers ? integer(i) : text(numbered("v", i)); };
    Cell blk;
    cell::make(&blk, TYPE_UNSET);
    block::make_at(&blk, n);
    for (int i = 0; i < n; i++) {
        Cell v = value(i);
        block::append_copy(&blk, &v);
    }
    Cell proto;
    // The hash is made from the same block that the other case scans, so both searches meet the
    // same cells in the same order.
    Cell h = *actions::get<ACT_MAKE>(TYPE_HASH)(&proto, &blk, TYPE_HASH);
    Cell target = state.range(0) ? h : blk;
    std::vector<Cell> wanted;
    // Evenly spaced and always present: texts step by 100 (v7, v107 ... v99907) and integers by
    // 200 (7, 207 ... 199807). Every search therefore succeeds, and a block scan passes about half
    // the cells on average.
    for (int i = 0; i < 1000; i++) wanted.push_back(value(i * (n / 1000) + 7));
    for (auto _ : state) {
        StackScope scope;
        for (Cell& w : wanted) {
            // Each search gets a fresh copy of the series cell, so nothing find writes to its
            // argument can shift where the next search starts.
            Cell s = target;
            benchmark::DoNotOptimize(actions::get_for<ACT_FIND>(&s)(&s, &w, nullptr, false, false, false, false,
                                                                    nullptr, nullptr, false, false, false, false));
        }
    }
    state.SetLabel(std::string(state.range(0) ? "hash!" : "block!") + (numbers ? " of integers" : " of texts"));
    state.SetItemsProcessed(state.iterations() * 1000);
}
// The first argument picks hash (1) or block (0), the second integers (1) or texts (0).
BENCHMARK(FindInHashOrBlock)->Args({1, 0})->Args({0, 0})->Args({1, 1})->Args({0, 1})->Unit(benchmark::kMillisecond);

void BinaryAppendBytes(benchmark::State& state) {
    Runtime rt;
    for (auto _ : state) {
        Cell b;
        // Starts from size 0 each pass, so the cost of growing the buffer is part of the
        // measurement.
        binary::make_at(&b, 0);
        for (int i = 0; i < 1000000; i++) {
            // The mask keeps the value between 0 and 127, so it fits one byte: 200 becomes 72.
            Cell byte = integer(i & 0x7F);
            binary::append(&b, &byte, -1, false, 1, true);
        }
        benchmark::DoNotOptimize(binary::rs_length(&b));
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BinaryAppendBytes)->Unit(benchmark::kMillisecond);

void Base64OfAMegabyte(benchmark::State& state) {
    Runtime rt;
    std::vector<uint8_t> data(1 << 20);
    // The multiplier is odd, so each run of 256 bytes holds every byte value once.
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 131 + 7);
    // Rounds up to whole groups of three bytes, four characters each: 1,048,576 bytes need 349,526
    // groups, or 1,398,104 characters, plus 8 bytes to spare.
    std::vector<uint8_t> text_out((data.size() + 2) / 3 * 4 + 8);
    for (auto _ : state) {
        // The encoder returns the end of what it wrote; the distance from the start is the length
        // handed to the decoder.
        uint8_t* end = binary::encode_base64(text_out.data(), data.data(), uint32_t(data.size()));
        Node decoded = binary::decode_base64(text_out.data(), uint32_t(end - text_out.data()), 1);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(data.size()) * 2);
}
BENCHMARK(Base64OfAMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace

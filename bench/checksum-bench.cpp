// Throughput of the checksum module over one megabyte: the table-driven
// CRC-32, Adler-32 with its chunked sums, and a SHA-256 digest.
#include <benchmark/benchmark.h>

#include <vector>

#include "evaluator/checksum.h"

using namespace kov;

namespace {

// Built on the first call and shared by the benchmarks below, so generating it costs one pass,
// outside their timed loops. The fixed seed makes the bytes the same in each run.
const std::vector<uint8_t>& megabyte() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> v(1 << 20);
        uint32_t x = 2463534242u;
        for (auto& b : v) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = uint8_t(x);
        }
        return v;
    }();
    return data;
}

// The checksum is a template argument, so one body times both functions, and another can be added
// if it has this exact signature. `DoNotOptimize` keeps the otherwise unused result from being
// optimised away.
template <int32_t (*Sum)(const uint8_t*, size_t)>
void BM_checksum(benchmark::State& state) {
    const auto& data = megabyte();
    for (auto _ : state) benchmark::DoNotOptimize(Sum(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_checksum<crypto::crc32>)->Name("BM_crc32_1MB");
BENCHMARK(BM_checksum<crypto::adler32>)->Name("BM_adler32_1MB");

void BM_sha256_1MB(benchmark::State& state) {
    const auto& data = megabyte();
    for (auto _ : state) benchmark::DoNotOptimize(crypto::digest(data.data(), data.size(), crypto::Method::sha256));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_sha256_1MB);

}  // namespace

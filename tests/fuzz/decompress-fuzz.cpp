// Feeds arbitrary bytes to the four decompressors. The first byte picks the
// method (bits 0-1) and whether a size hint follows (bit 2) as four bytes,
// little-endian and signed; the rest is the data. Zstandard data also goes
// through the fresh-buffer decompression. `invalid-data` and internal
// `no-memory` are expected outcomes; any crash, hang, leak, sanitizer
// report or an output larger than the data can expand to is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "boot/runtime-init.h"
#include "datatypes/binary.h"
#include "io/compression.h"
#include "runtime/collector.h"
#include "runtime/throw.h"

namespace {

using namespace kov;

// What n bytes of the method can decode to at most: raw deflate 1032:1,
// a Zstandard block of 128 KiB for every 3 bytes.
uint64_t expansion_bound(int method, uint64_t n) {
    return method == compression::ZSTD ? n * (131072 / 3 + 1) : n * 1032;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int runs = 0;
    // Decompressed binaries pile up until the collector runs: start afresh now and then.
    if (runs++ % 2000 == 0) {
        if (runs > 1) boot::shutdown_runtime();
        boot::init_runtime();
        gc::set_enabled(true);
    }
    if (size < 1) return 0;
    int method = data[0] & 3;
    int64_t hint = -1;
    size_t at = 1;
    if ((data[0] & 4) && size >= 5) {
        hint = int32_t(uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16 | uint32_t(data[4]) << 24);
        at = 5;
    }
    const uint8_t* bytes = data + at;
    size_t n = size - at;
    Cell out;
    gc::Roots roots;
    roots.add(cell::make(&out, TYPE_NONE));
    try {
        compression::decompress(bytes, n, method, hint, &out);
        if (binary::rs_length(&out) > expansion_bound(method, n)) std::abort();
    } catch (const Throw& t) {
        if (t.code != THROW_ERROR) std::abort();
    }
    if (method == compression::ZSTD) {
        compression::Buffer buffer;
        if (compression::zstd_decompress_alloc(bytes, n, &buffer) && buffer.size > expansion_bound(method, n)) {
            std::abort();
        }
    }
    gc::collect();
    return 0;
}

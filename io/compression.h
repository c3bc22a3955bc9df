// Compression: the four methods behind `compress` and `decompress`, and the
// fresh-buffer decompression the binary value format reads its compressed
// payloads with.
//
// A method is named by a word, matched by its canonical symbol (any case):
// `zlib`, `deflate`, `gzip` and `zstd`. The raw deflate coder and the
// Zstandard coder are the zlib and zstd libraries; the zlib and gzip
// containers around the raw deflate data are our own code, written and
// checked here byte by byte, so the output equals what the standard tools
// write (the gzip header says OS 04h, its time is 0).
//
// Sizing. Compression allocates its output once, from the coder's bound.
// Decompression decodes in one pass into an output that grows when it is
// full. A size the data announces (gzip's trailer, a Zstandard content
// size) or that the caller gives is only a hint for the first allocation,
// capped in 64-bit arithmetic by what the input can expand to (raw deflate
// at most 1032:1) and by the largest series; a short hint only makes the
// output grow. No size read from the data ever drives an allocation past
// those caps, so hostile input gives `invalid-data`, never an allocation
// that ends the process.
//
// Invariant for callers: the input bytes must stay where they are for the
// whole call. The natives hand in the bytes of their argument series; the
// call reaches no safepoint, and the output series it allocates and grows
// is another buffer, so the input is neither moved nor reclaimed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "runtime/cell.h"

namespace kov::compression {

enum Method : int { ZLIB = 0, DEFLATE = 1, GZIP = 2, ZSTD = 3 };

// Step 22 of start-up: the four method symbols, made once, and the service
// the natives call through.
void init();

// The method a word's symbol names (any case), or -1.
int method_of(uint32_t symbol);
// The highest level of the method: 9, or 19 for zstd. Levels start at 1;
// -1 asks for the default (6, or 3 for zstd).
int max_level(int method);

// Compresses n bytes at the level into a new binary! written to `out`.
// Raises script `invalid-data` when the coder refuses.
void compress(const uint8_t* data, uint64_t n, int method, int level, Cell* out);

// Decompresses n bytes into a new binary! written to `out`. `size_hint`
// (the /size of the native, negative for none) only sizes the first
// allocation; gzip takes its size from its trailer instead. Raises script
// `invalid-data` for data that is not a valid stream of the method.
void decompress(const uint8_t* data, uint64_t n, int method, int64_t size_hint, Cell* out);

// ---- The fresh-buffer pair -------------------------------------------------

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};

// Memory from the system allocator owning decompressed bytes.
struct Buffer {
    std::unique_ptr<uint8_t[], FreeDeleter> data;
    size_t size = 0;
};

// Decompresses every Zstandard frame of the input into a new buffer. Never
// raises: false on any failure (bad data, no memory), with `out` empty.
bool zstd_decompress_alloc(const uint8_t* data, size_t n, Buffer* out);

}  // namespace kov::compression

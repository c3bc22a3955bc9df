#include "io/compression.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "datatypes/binary.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/natives.h"
#include "runtime/error.h"
#include "runtime/memory.h"

namespace kov::compression {

namespace {

// The canonical symbols of the method words, in Method order.
uint32_t g_method_symbols[4];

// Raw deflate never expands more than 1032:1 (258 bytes from 2 bits).
constexpr uint64_t kDeflateRatio = 1032;
// A Zstandard block of at most 128 KiB takes a 3-byte header at least.
constexpr uint64_t kZstdRatio = 131072 / 3 + 1;
constexpr uint64_t kMaxOutput = memory::kMaxCapacity;
constexpr uint32_t kZlibHeader = 2, kZlibTrailer = 4;
constexpr uint32_t kGzipHeader = 10, kGzipTrailer = 8;

enum class Result { ok, bad_data, too_big };

[[noreturn]] void invalid_data() { error::fire(err::script::invalid_data); }

// The method words, by method number.
constexpr const char* kMethodNames[4] = {"zlib", "deflate", "gzip", "zstd"};

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
void put_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
uint32_t get_be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t get_le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// zlib's checks over inputs of any length (its length type is 64-bit here,
// but the loops keep that an implementation detail).
uint32_t adler32_of(const uint8_t* p, uint64_t n) { return uint32_t(adler32_z(1, p, size_t(n))); }
uint32_t crc32_of(const uint8_t* p, uint64_t n) { return uint32_t(crc32_z(0, p, size_t(n))); }

// ---- Outputs that grow -------------------------------------------------------

// Where decompressed bytes go. `start` makes the first room (at least the
// bytes asked, unless it fails); then `base` holds `capacity` bytes, and
// grow keeps the first `used` and makes more room, or answers false at its
// limit.
class Output {
public:
    virtual ~Output() = default;
    virtual void start(uint64_t first) = 0;
    virtual bool grow(uint64_t used) = 0;
    uint8_t* base = nullptr;
    uint64_t capacity = 0;
};

// A binary! series made in a cell the caller keeps reachable.
class SeriesOutput final : public Output {
public:
    explicit SeriesOutput(Cell* out) : cell_(out) {}
    void start(uint64_t first) override {
        binary::make_at(cell_, uint32_t(std::min<uint64_t>(std::max<uint64_t>(first, 16), kMaxOutput)));
        refresh(memory::buffer_of(cell_->data2));
    }
    bool grow(uint64_t used) override {
        if (capacity >= kMaxOutput) return false;
        SeriesBuffer* b = memory::buffer_of(cell_->data2);
        b->tail = uint32_t(used);
        refresh(memory::expand_series_copy(b, std::min(capacity * 2, kMaxOutput)));
        return true;
    }
    void finish(uint64_t used) { memory::buffer_of(cell_->data2)->tail = uint32_t(used); }

private:
    void refresh(SeriesBuffer* b) {
        base = b->data();
        capacity = b->capacity;
    }
    Cell* cell_;
};

// Memory of the system allocator; every failure is an answer, not an error.
class HeapOutput final : public Output {
public:
    ~HeapOutput() override { std::free(base); }
    void start(uint64_t first) override {
        uint64_t n = std::min<uint64_t>(std::max<uint64_t>(first, 16), kMaxOutput);
        base = static_cast<uint8_t*>(std::malloc(size_t(n)));
        capacity = base ? n : 0;
    }
    bool grow(uint64_t) override {
        if (!base || capacity >= kMaxOutput) return false;
        uint64_t n = std::min(capacity * 2, kMaxOutput);
        auto* moved = static_cast<uint8_t*>(std::realloc(base, size_t(n)));
        if (!moved) return false;
        base = moved;
        capacity = n;
        return true;
    }
    uint8_t* release() {
        uint8_t* p = base;
        base = nullptr;
        capacity = 0;
        return p;
    }
};

// The first allocation: the hint, else four times the input (most data
// compresses less than that), never above the cap. Pages of a big series
// are taken only as they are written, so a generous guess costs address
// space; growing a big series remaps it, which costs more (the moved pages
// are faulted in again on some systems).
uint64_t first_capacity(int64_t hint, uint64_t n, uint64_t cap) {
    uint64_t want = hint > 0 ? uint64_t(hint) : std::max<uint64_t>(n * 4, 1024);
    return std::min(want, cap);
}

// ---- Raw deflate ------------------------------------------------------------

struct Inflater {
    z_stream s{};
    bool open = false;
    Inflater() { open = inflateInit2(&s, -15) == Z_OK; }
    ~Inflater() {
        if (open) inflateEnd(&s);
    }
};

// Inflates raw deflate data into the output from byte `start` (the bytes
// before it are kept) to the stream's end. `produced` answers the bytes
// added, `consumed` the input bytes the stream took.
Result inflate_raw(const uint8_t* in, uint64_t n, Output& out, uint64_t start, uint64_t* produced,
                   uint64_t* consumed) {
    Inflater z;
    if (!z.open) return Result::too_big;
    z.s.next_in = const_cast<Bytef*>(in);
    uint64_t in_left = n;
    uint64_t done = start;
    for (;;) {
        if (done == out.capacity && !out.grow(done)) return Result::too_big;
        uint64_t room = out.capacity - done;
        if (z.s.avail_in == 0) {
            z.s.avail_in = uInt(std::min<uint64_t>(in_left, UINT_MAX));
            in_left -= z.s.avail_in;
        }
        z.s.next_out = out.base + done;
        z.s.avail_out = uInt(std::min<uint64_t>(room, UINT_MAX));
        uInt before = z.s.avail_out;
        int r = inflate(&z.s, Z_NO_FLUSH);
        done += before - z.s.avail_out;
        if (r == Z_STREAM_END) break;
        if (r == Z_OK) continue;
        // No progress possible: more output room helps, anything else is
        // data that ends too early or does not decode.
        if (r == Z_BUF_ERROR && (z.s.avail_out == 0 || (z.s.avail_in == 0 && in_left > 0))) continue;
        if (r == Z_MEM_ERROR) return Result::too_big;
        return Result::bad_data;
    }
    *produced = done - start;
    *consumed = n - in_left - z.s.avail_in;
    return Result::ok;
}

// ---- Containers --------------------------------------------------------------

uint8_t zlib_flag(int level) {
    if (level == 1) return 0x01;
    if (level >= 2 && level <= 5) return 0x5E;
    if (level >= 7) return 0xDA;
    return 0x9C;  // 6 and the default
}

uint8_t gzip_extra_flags(int level) {
    if (level == 9) return 0x02;
    if (level == 1) return 0x04;
    return 0x00;
}

struct Deflater {
    z_stream s{};
    bool open = false;
    explicit Deflater(int level) { open = deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Deflater() {
        if (open) deflateEnd(&s);
    }
};

void compress_deflate(const uint8_t* data, uint64_t n, int method, int level, Cell* out) {
    Deflater z(level < 0 ? Z_DEFAULT_COMPRESSION : level);
    if (!z.open) error::fire(err::internal::no_memory);
    uint32_t head = method == ZLIB ? kZlibHeader : method == GZIP ? kGzipHeader : 0;
    uint32_t tail = method == ZLIB ? kZlibTrailer : method == GZIP ? kGzipTrailer : 0;
    uint64_t bound = deflateBound(&z.s, uLong(n));
    uint64_t capacity = head + bound + tail;
    if (capacity > kMaxOutput) error::fire(err::internal::no_memory);
    binary::make_at(out, uint32_t(capacity));
    SeriesBuffer* b = memory::buffer_of(out->data2);
    uint8_t* p = b->data();
    if (method == ZLIB) {
        p[0] = 0x78;
        p[1] = zlib_flag(level);
    } else if (method == GZIP) {
        const uint8_t header[kGzipHeader] = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, gzip_extra_flags(level), 0x04};
        std::memcpy(p, header, kGzipHeader);
    }
    z.s.next_in = const_cast<Bytef*>(data);
    z.s.next_out = p + head;
    uint64_t in_left = n, out_left = bound;
    int r;
    do {
        if (z.s.avail_in == 0) {
            z.s.avail_in = uInt(std::min<uint64_t>(in_left, UINT_MAX));
            in_left -= z.s.avail_in;
        }
        if (z.s.avail_out == 0) {
            z.s.avail_out = uInt(std::min<uint64_t>(out_left, UINT_MAX));
            out_left -= z.s.avail_out;
        }
        r = deflate(&z.s, in_left ? Z_NO_FLUSH : Z_FINISH);
    } while (r == Z_OK || (r == Z_BUF_ERROR && (in_left || out_left)));
    if (r != Z_STREAM_END) invalid_data();
    uint64_t used = head + (z.s.next_out - (p + head));
    if (method == ZLIB) {
        put_be32(p + used, adler32_of(data, n));
        used += 4;
    } else if (method == GZIP) {
        put_le32(p + used, crc32_of(data, n));
        put_le32(p + used + 4, uint32_t(n));
        used += 8;
    }
    b->tail = uint32_t(used);
}

void compress_zstd(const uint8_t* data, uint64_t n, int level, Cell* out) {
    size_t bound = ZSTD_compressBound(size_t(n));
    if (ZSTD_isError(bound) || bound > kMaxOutput) error::fire(err::internal::no_memory);
    binary::make_at(out, uint32_t(bound));
    SeriesBuffer* b = memory::buffer_of(out->data2);
    size_t r = ZSTD_compress(b->data(), bound, data, size_t(n), level < 0 ? ZSTD_CLEVEL_DEFAULT : level);
    if (ZSTD_isError(r)) invalid_data();
    b->tail = uint32_t(r);
}

// A zlib stream: the header checks, the raw data between header and
// trailer, which must end exactly at the trailer, and the Adler-32.
Result decompress_zlib(const uint8_t* in, uint64_t n, int64_t hint, Output& out,
                       uint64_t* produced) {
    if (n < kZlibHeader + kZlibTrailer) return Result::bad_data;
    uint32_t header = uint32_t(in[0]) << 8 | in[1];
    bool usable = header % 31 == 0 && (in[0] & 0x0F) == 8 && (in[0] >> 4) <= 7 && !(in[1] & 0x20);
    if (!usable) return Result::bad_data;
    uint64_t body = n - kZlibHeader - kZlibTrailer;
    out.start(first_capacity(hint, body, std::min(body * kDeflateRatio, kMaxOutput)));
    uint64_t consumed = 0;
    Result r = inflate_raw(in + kZlibHeader, body, out, 0, produced, &consumed);
    if (r != Result::ok) return r;
    if (consumed != body) return Result::bad_data;
    if (adler32_of(out.base, *produced) != get_be32(in + n - kZlibTrailer)) return Result::bad_data;
    return Result::ok;
}

Result decompress_deflate(const uint8_t* in, uint64_t n, int64_t hint, Output& out,
                          uint64_t* produced) {
    out.start(first_capacity(hint, n, std::min(n * kDeflateRatio, kMaxOutput)));
    uint64_t consumed = 0;
    Result r = inflate_raw(in, n, out, 0, produced, &consumed);
    if (r != Result::ok) return r;
    return consumed == n ? Result::ok : Result::bad_data;
}

// A gzip member's header at the start of `in`: the fixed fields checked,
// the optional ones skipped (each must end inside the member, before room
// for its trailer), the header CRC checked when flagged. Answers where the
// deflate data starts.
Result gzip_header(const uint8_t* in, uint64_t n, uint64_t* body_at) {
    if (n < kGzipHeader + kGzipTrailer) return Result::bad_data;
    uint8_t flags = in[3];
    if (in[0] != 0x1F || in[1] != 0x8B || in[2] != 8 || (flags & 0xE0)) return Result::bad_data;
    uint64_t end = n - kGzipTrailer;  // the header must end before the trailer
    uint64_t at = kGzipHeader;
    if (flags & 0x04) {  // extra field
        if (at + 2 > end) return Result::bad_data;
        uint64_t length = uint64_t(in[at]) | uint64_t(in[at + 1]) << 8;
        at += 2 + length;
        if (at > end) return Result::bad_data;
    }
    for (uint8_t text_flag : {uint8_t(0x08), uint8_t(0x10)}) {  // name, comment
        if (!(flags & text_flag)) continue;
        const void* nul = at < end ? std::memchr(in + at, 0, size_t(end - at)) : nullptr;
        if (!nul) return Result::bad_data;
        at = uint64_t(static_cast<const uint8_t*>(nul) - in) + 1;
    }
    if (flags & 0x02) {  // header CRC
        if (at + 2 > end) return Result::bad_data;
        uint32_t crc = crc32_of(in, at) & 0xFFFF;
        if (crc != (uint32_t(in[at]) | uint32_t(in[at + 1]) << 8)) return Result::bad_data;
        at += 2;
    }
    *body_at = at;
    return Result::ok;
}

// Gzip data: one member or several in a row (as `gzip -c a >> f` appends
// them), read in turn and answered joined. Each member is checked on its
// own: its header, deflate data that ends where its trailer starts, the
// CRC-32 and the length of its own output. Whatever follows a trailer must
// be another whole member. The last four bytes, the last member's length,
// are the whole length of single-member data: they size the first
// allocation (one byte more, so the stream's end is seen without growing)
// and a length the input could not yield is bad data before anything is
// allocated.
Result decompress_gzip(const uint8_t* in, uint64_t n, Output& out,
                       uint64_t* produced) {
    if (n < kGzipHeader + kGzipTrailer) return Result::bad_data;
    uint64_t last = get_le32(in + n - 4);
    if (last > (n - kGzipHeader - kGzipTrailer) * kDeflateRatio || last > kMaxOutput) return Result::bad_data;
    out.start(std::min(last + 1, kMaxOutput));
    uint64_t done = 0;
    for (uint64_t at = 0; at < n;) {
        uint64_t body = 0;
        Result r = gzip_header(in + at, n - at, &body);
        if (r != Result::ok) return r;
        body += at;
        uint64_t made = 0, consumed = 0;
        r = inflate_raw(in + body, n - body - kGzipTrailer, out, done, &made, &consumed);
        if (r != Result::ok) return r;
        const uint8_t* trailer = in + body + consumed;
        if (crc32_of(out.base + done, made) != get_le32(trailer) || uint32_t(made) != get_le32(trailer + 4))
            return Result::bad_data;
        done += made;
        at = body + consumed + kGzipTrailer;
    }
    *produced = done;
    return Result::ok;
}

struct DContext {
    ZSTD_DCtx* d = ZSTD_createDCtx();
    ~DContext() { ZSTD_freeDCtx(d); }
};

// Every frame of the input in turn. When every frame announces its size
// the whole is decoded in one call into exactly that; otherwise the frames
// are streamed into an output that grows, so frames written without a size
// decode too.
Result decompress_zstd(const uint8_t* in, uint64_t n, int64_t hint, Output& out,
                       uint64_t* produced) {
    if (n == 0) return Result::bad_data;
    // The frames' announced sizes: their sum when every frame has one.
    uint64_t total = 0;
    bool known = true;
    for (uint64_t at = 0; at < n;) {
        size_t frame = ZSTD_findFrameCompressedSize(in + at, size_t(n - at));
        if (ZSTD_isError(frame)) return Result::bad_data;
        unsigned long long content = ZSTD_getFrameContentSize(in + at, size_t(n - at));
        if (content == ZSTD_CONTENTSIZE_ERROR) return Result::bad_data;
        if (content == ZSTD_CONTENTSIZE_UNKNOWN) known = false;
        else total = std::min<uint64_t>(total + content, kMaxOutput + 1);
        at += frame;
    }
    DContext z;
    if (!z.d) return Result::too_big;
    if (known) {
        // Frames cannot announce more than their blocks can hold.
        if (total > std::min(n * kZstdRatio, kMaxOutput)) return Result::bad_data;
        out.start(total);
        if (out.capacity < total) return Result::too_big;
        size_t r = ZSTD_decompressDCtx(z.d, out.base, size_t(total), in, size_t(n));
        if (ZSTD_isError(r) || r != total) return Result::bad_data;
        *produced = r;
        return Result::ok;
    }
    out.start(first_capacity(hint, n, std::min(n * kZstdRatio, kMaxOutput)));
    ZSTD_inBuffer source{in, size_t(n), 0};
    uint64_t done = 0;
    size_t left = 1;  // 0 once a frame is complete and flushed
    while (source.pos < source.size || left != 0) {
        if (done == out.capacity && !out.grow(done)) return Result::too_big;
        ZSTD_outBuffer target{out.base, size_t(out.capacity), size_t(done)};
        left = ZSTD_decompressStream(z.d, &target, &source);
        if (ZSTD_isError(left)) return Result::bad_data;
        bool stalled = target.pos == done && target.pos < target.size;
        done = target.pos;
        // All input read, room left, and the frame still unfinished: it was cut short.
        if (stalled && source.pos == source.size && left != 0) return Result::bad_data;
    }
    *produced = done;
    return Result::ok;
}

// ---- The natives' service ------------------------------------------------------

int service_method_of(uint32_t symbol) { return method_of(symbol); }

}  // namespace

void init() {
    for (int i = 0; i < 4; i++) g_method_symbols[i] = symbol::canonical(symbol::from_c_text(kMethodNames[i]));
    natives::set_compression_service({service_method_of, compress, decompress, max_level});
}

int method_of(uint32_t symbol) {
    uint32_t canonical = symbol::canonical(symbol);
    for (int i = 0; i < 4; i++)
        if (g_method_symbols[i] == canonical) return i;
    return -1;
}

int max_level(int method) { return method == ZSTD ? 19 : 9; }

void compress(const uint8_t* data, uint64_t n, int method, int level, Cell* out) {
    if (method == ZSTD) compress_zstd(data, n, level, out);
    else compress_deflate(data, n, method, level, out);
}

void decompress(const uint8_t* data, uint64_t n, int method, int64_t size_hint, Cell* out) {
    SeriesOutput output(out);
    uint64_t produced = 0;
    Result r = Result::bad_data;
    switch (method) {
        case ZLIB: r = decompress_zlib(data, n, size_hint, output, &produced); break;
        case DEFLATE: r = decompress_deflate(data, n, size_hint, output, &produced); break;
        case GZIP: r = decompress_gzip(data, n, output, &produced); break;
        case ZSTD: r = decompress_zstd(data, n, size_hint, output, &produced); break;
    }
    if (r == Result::too_big) error::fire(err::internal::no_memory);
    // The error names the method the data is not in ("data not in correct
    // format: zlib"), as no argument would read "format: none".
    if (r != Result::ok) {
        Cell shown = word::named(method >= 0 && method < 4 ? kMethodNames[method] : "none");
        error::fire(err::script::invalid_data, &shown);
    }
    output.finish(produced);
}

bool zstd_decompress_alloc(const uint8_t* data, size_t n, Buffer* out) {
    out->data.reset();
    out->size = 0;
    HeapOutput output;
    uint64_t produced = 0;
    if (decompress_zstd(data, n, -1, output, &produced) != Result::ok) return false;
    out->data.reset(output.release());
    out->size = size_t(produced);
    return true;
}

}  // namespace kov::compression

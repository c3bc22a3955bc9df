// compress and decompress against the same work done by calling zlib and
// libzstd directly, and the throughput of the binary value format
// (`--kovbin` runs only that part, `--method zlib` one method).
//
// Each row times the native, called from Kov code on 32 MB of generated
// data, and the direct call of the library on the same bytes into a buffer
// of the known size, allocated each time as the native allocates its
// result (fresh pages from the memory manager's mapping of the system).
// Times are the thread's processor time, the best of a few runs of each
// taken in turns, so other load on the machine moves them little. The ratio
// is the native's time over the direct call's (1.00 = as fast, the goal is
// at most 1.05). Decompression is timed without /size, as a script calls it.
#include <zlib.h>
#include <zstd.h>

#include <time.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "bench/started-runtime.h"
#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "io/kovbin.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

using namespace kov;

namespace {

constexpr size_t kDataSize = 32u << 20;

struct Random {
    uint64_t x = 88172645463325252ull;
    uint32_t next() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return uint32_t(x >> 32);
    }
    double unit() { return next() / 4294967296.0; }
};

// Sentences of words drawn from a vocabulary with a few frequent words and
// a long tail, with capitals, punctuation and line ends.
std::vector<uint8_t> text_like(size_t n, Random& r) {
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 3000; i++) {
        std::string w;
        int length = 2 + int(r.unit() * r.unit() * 10);
        for (int k = 0; k < length; k++) w += char('a' + r.next() % 26);
        vocabulary.push_back(w);
    }
    std::string out;
    out.reserve(n + 64);
    size_t line = 0;
    bool capital = true;
    while (out.size() < n) {
        double u = r.unit();
        std::string w = vocabulary[size_t(u * u * u * double(vocabulary.size()))];
        if (capital) w[0] = char(w[0] - 32);
        capital = false;
        out += w;
        uint32_t p = r.next() % 100;
        if (p < 6) out += ',';
        else if (p < 12) out += '.', capital = true;
        line += w.size() + 1;
        if (line > 72) out += '\n', line = 0;
        else out += ' ';
    }
    out.resize(n);
    return std::vector<uint8_t>(out.begin(), out.end());
}

// 4 KB pieces of random bytes, text, slowly rising 32-bit counters and
// repeated short patterns, in random order.
std::vector<uint8_t> mixed_binary(size_t n, Random& r) {
    std::vector<uint8_t> text = text_like(1 << 20, r);
    std::vector<uint8_t> out(n);
    uint32_t counter = 0;
    for (size_t at = 0; at < n; at += 4096) {
        size_t piece = std::min<size_t>(4096, n - at);
        uint8_t* p = out.data() + at;
        switch (r.next() % 4) {
            case 0:
                for (size_t i = 0; i < piece; i++) p[i] = uint8_t(r.next());
                break;
            case 1: std::memcpy(p, text.data() + r.next() % (text.size() - 4096), piece); break;
            case 2:
                for (size_t i = 0; i + 4 <= piece; i += 4) {
                    counter += r.next() % 16;
                    std::memcpy(p + i, &counter, 4);
                }
                break;
            default: {
                uint8_t pattern[7];
                for (auto& b : pattern) b = uint8_t(r.next() % 4);
                for (size_t i = 0; i < piece; i++) p[i] = pattern[i % 7];
            }
        }
    }
    return out;
}

double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double seconds_of(const std::function<void()>& work) {
    double start = thread_seconds();
    work();
    return thread_seconds() - start;
}

// The best times of the two, run in turns: up to seven rounds, fewer once
// twenty seconds went by. The results of earlier rounds are collected
// before each round, untimed: the collector's work is not the method's.
std::pair<double, double> best_of(const std::function<void()>& a, const std::function<void()>& b) {
    double best_a = 1e300, best_b = 1e300, spent = 0;
    for (int i = 0; i < 7 && (i < 2 || spent < 20); i++) {
        gc::collect();
        double ta = seconds_of(a), tb = seconds_of(b);
        best_a = std::min(best_a, ta);
        best_b = std::min(best_b, tb);
        spent += ta + tb;
    }
    return {best_a, best_b};
}

// A buffer of fresh pages, as the memory manager maps a big series.
struct Pages {
    explicit Pages(size_t n) : p(static_cast<uint8_t*>(memory::allocate_virtual(n))) {}
    ~Pages() { memory::free_virtual(p); }
    uint8_t* get() const { return p; }
    uint8_t* p;
};

// ---- Direct calls -------------------------------------------------------------

// Raw deflate, or zlib's own zlib (15) or gzip (31) container; with `keep`
// the output is copied there.
size_t direct_deflate(const std::vector<uint8_t>& in, int window, int level, std::vector<uint8_t>* keep) {
    z_stream s{};
    deflateInit2(&s, level, Z_DEFLATED, window, 8, Z_DEFAULT_STRATEGY);
    uLong bound = deflateBound(&s, uLong(in.size()));
    Pages out(bound);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = uInt(in.size());
    s.next_out = out.get();
    s.avail_out = uInt(bound);
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) std::abort();
    if (keep) keep->assign(out.get(), out.get() + s.total_out);
    deflateEnd(&s);
    return s.total_out;
}

size_t direct_inflate(const std::vector<uint8_t>& in, int window, size_t size) {
    z_stream s{};
    inflateInit2(&s, window);
    Pages out(size);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = uInt(in.size());
    s.next_out = out.get();
    s.avail_out = uInt(size);
    if (inflate(&s, Z_FINISH) != Z_STREAM_END) std::abort();
    inflateEnd(&s);
    return s.total_out;
}

size_t direct_zstd_compress(const std::vector<uint8_t>& in, int level) {
    size_t bound = ZSTD_compressBound(in.size());
    Pages out(bound);
    size_t r = ZSTD_compress(out.get(), bound, in.data(), in.size(), level);
    if (ZSTD_isError(r)) std::abort();
    return r;
}

size_t direct_zstd_decompress(const std::vector<uint8_t>& in, size_t size) {
    Pages out(size);
    size_t r = ZSTD_decompress(out.get(), size, in.data(), in.size());
    if (ZSTD_isError(r)) std::abort();
    return r;
}

// ---- The natives ----------------------------------------------------------------

struct Runtime : bench::StartedRuntime {
    // Sets the global word to a new binary! of the bytes.
    void set_binary(const char* name, const std::vector<uint8_t>& bytes) {
        Cell* top = stack::g_args.top;
        Cell* b = binary::load(bytes.data(), uint32_t(bytes.size()));
        word::set_value(word::load(name), b);
        stack::g_args.top = top;
    }
    // Evaluates the code; answers the length of the binary! it gives.
    uint32_t run(Cell* code) {
        Cell* top = stack::g_args.top;
        if (interpreter::eval_block(code, false) != STATUS_OK) std::abort();
        Cell result = *(stack::g_args.top - 1);
        stack::g_args.top = top;
        return binary::rs_length(&result);
    }
};

struct Method {
    const char* name;  // the method word
    int level;         // -1: the default
    int window;        // zlib's windowBits for the direct call; 0 for zstd
};

// With `only`, just that method at its default level.
void compression_table(Runtime& rt, const char* only) {
    Random r;
    std::vector<std::pair<const char*, std::vector<uint8_t>>> sets;
    sets.emplace_back("text", text_like(kDataSize, r));
    sets.emplace_back("binary", mixed_binary(kDataSize, r));
    const Method all[] = {{"zlib", -1, 15},   {"zlib", 1, 15},  {"zlib", 9, 15}, {"deflate", -1, -15},
                          {"gzip", -1, 31},   {"zstd", -1, 0},  {"zstd", 1, 0},  {"zstd", 19, 0}};
    std::vector<Method> methods;
    for (const Method& m : all)
        if (!only || (std::strcmp(m.name, only) == 0 && m.level == -1)) methods.push_back(m);
    std::printf("%-7s %-8s %-5s %-10s %10s %10s %7s\n", "data", "method", "level", "work", "native", "direct",
                "ratio");
    for (auto& set : sets) {
        // Named, not bound: the timing lambdas below capture them.
        auto& set_name = set.first;
        auto& data = set.second;
        rt.set_binary("data", data);
        for (const Method& m : methods) {
            std::string call = m.level < 0 ? std::string("compress data '") + m.name
                                           : std::string("compress/level data '") + m.name + " " +
                                                 std::to_string(m.level);
            int level = m.level < 0 ? (m.window ? 6 : 3) : m.level;
            Cell* compress_code = rt.load(call);
            std::vector<uint8_t> packed;
            if (m.window) {
                direct_deflate(data, m.window, level, &packed);
            } else {
                size_t bound = ZSTD_compressBound(data.size());
                packed.resize(bound);
                packed.resize(ZSTD_compress(packed.data(), bound, data.data(), data.size(), level));
            }
            rt.set_binary("packed", packed);
            Cell* decompress_code = rt.load(std::string("decompress packed '") + m.name);

            auto [native, direct] = best_of([&] { rt.run(compress_code); },
                                            [&] {
                                                if (m.window) direct_deflate(data, m.window, level, nullptr);
                                                else direct_zstd_compress(data, level);
                                            });
            std::string lv = m.level < 0 ? "-" : std::to_string(m.level);
            double mb = double(data.size()) / (1 << 20);
            std::printf("%-7s %-8s %-5s %-10s %7.1f MB/s %6.1f MB/s %7.3f\n", set_name, m.name, lv.c_str(),
                        "compress", mb / native, mb / direct, native / direct);
            std::tie(native, direct) = best_of([&] { rt.run(decompress_code); },
                                               [&] {
                                                   if (m.window) direct_inflate(packed, m.window, data.size());
                                                   else direct_zstd_decompress(packed, data.size());
                                               });
            std::printf("%-7s %-8s %-5s %-10s %7.1f MB/s %6.1f MB/s %7.3f\n", set_name, m.name, lv.c_str(),
                        "decompress", mb / native, mb / direct, native / direct);
            std::fflush(stdout);
        }
    }
}

// The binary value format on a tree of about 10 MB of compact records:
// blocks of numbers, text, dates, binaries, words, and an object each with
// a nested block, shared once by a second block.
void kovbin_table(Runtime& rt) {
    Cell* top = stack::g_args.top;
    if (interpreter::eval_block(rt.load(R"kov(
        tree: make block! 300000
        repeat i 150000 [
            append/only tree reduce [
                i "some text of a value" 1.5 * i 1-Jan-2000/10:00 #{DEADBEEF} 'word
                make object! [a: i b: "x" c: [1 2 3]]
            ]
        ]
        shared: reduce [tree tree]
    )kov"), false) != STATUS_OK) {
        std::abort();
    }
    stack::g_args.top = top;
    Cell tree = *word::get_value(word::load("shared"));
    gc::Roots roots;
    roots.add(&tree);
    Cell file;
    roots.add(cell::make(&file, TYPE_NONE));
    kovbin::encode_compact(&tree, &file);
    double mb = double(binary::rs_length(&file)) / (1 << 20);
    auto [encode, decode] = best_of([&] {
        Cell out;
        gc::Roots scope;
        scope.add(cell::make(&out, TYPE_NONE));
        kovbin::encode_compact(&tree, &out);
    },
                                    [&] {
                                        Cell target;
                                        gc::Roots scope;
                                        scope.add(block::make_at(cell::make(&target, TYPE_UNSET), 4));
                                        kovbin::decode_binary(&file, &target);
                                    });
    std::printf("\nkovbin   %.1f MB of compact records\n", mb);
    std::printf("kovbin   encode-compact %7.1f MB/s\n", mb / encode);
    std::printf("kovbin   decode         %7.1f MB/s\n", mb / decode);
}

}  // namespace

int main(int argc, char** argv) {
    Runtime rt;
    // `--kovbin` runs only the binary value format's part; `--method zlib`
    // one method at its default level.
    bool only_kovbin = argc > 1 && std::strcmp(argv[1], "--kovbin") == 0;
    const char* only = argc > 2 && std::strcmp(argv[1], "--method") == 0 ? argv[2] : nullptr;
    if (!only_kovbin) compression_table(rt, only);
    if (!only) kovbin_table(rt);
    return 0;
}

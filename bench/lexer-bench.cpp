// Lexer speed: loading and scanning a generated source of mixed tokens, the
// same against a tokenizer of another language run in its own interpreter,
// and a traced scan at two sizes (its time should grow linearly).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "boot/runtime-init.h"
#include "datatypes/string.h"
#include "evaluator/lexer.h"
#include "runtime/cell.h"

namespace {

using namespace kov;

// Deterministic pseudo-random choices.
struct Draw {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uint32_t next(uint32_t n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33) % n;
    }
};

// Words, set-words, paths, integers, floats, strings with and without
// escapes, multi-byte text, chars, nested blocks and parens, comments, line
// feeds and the literals of the further datatypes, about `size` bytes.
std::string make_source(size_t size) {
    static const char* const words[] = {"append", "value", "either", "foreach", "x", "item-count", "loop?", "caf\xC3\xA9"};
    static const char* const literals[] = {"1-Jan-2020/10:30:00+02:00", "2020-06-15", "$1'234.50", "EUR$0.99",
                                           "640x480", "1.2.3", "192.168.0.1", "#{DEADBEEF00}", "64#{SGVsbG8=}",
                                           "%docs/file.txt", "http://example.com/a%20b", "<div class=\"x\">",
                                           "user@example.com", "@ref", "(1.5, 2)", "#[a 1 b 2]", "50%", "10:30"};
    Draw d;
    std::string out;
    std::string closers;  // of the open blocks and parens, innermost last
    while (out.size() < size) {
        switch (d.next(16)) {
            case 0: case 1: out += words[d.next(8)]; break;
            case 2: out += words[d.next(8)]; out += ':'; break;
            case 3: out += "obj/field/"; out += std::to_string(d.next(9)); break;
            case 4: case 5: out += std::to_string(d.next(100000)); break;
            case 6: out += std::to_string(d.next(1000)) + "." + std::to_string(d.next(1000)); break;
            case 7: out += "\"plain text here\""; break;
            case 8: out += "\"line^/tab^-quote^\" ^(20AC)\""; break;
            case 9: out += "\"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE4\xB8\x96\xE7\x95\x8C\""; break;
            case 10: out += "#\"a\" #\"^/\""; break;
            case 11:
                if (closers.size() < 8) {
                    bool block = d.next(2);
                    out += block ? '[' : '(';
                    closers += block ? ']' : ')';
                }
                break;
            case 12:
                if (!closers.empty()) {
                    out += closers.back();
                    closers.pop_back();
                }
                break;
            case 13: out += "; a comment\n"; break;
            case 14: out += literals[d.next(18)]; break;
            default: out += '\n'; break;
        }
        out += ' ';
    }
    for (auto it = closers.rbegin(); it != closers.rend(); ++it) out += *it;
    return out;
}

struct Runtime {
    Runtime() { boot::init_runtime(); }
    ~Runtime() { boot::shutdown_runtime(); }
};

const std::string& source() {
    static const std::string s = make_source(4 << 20);
    return s;
}

void scan_all(const std::string& text, bool values) {
    Cell out;
    lexer::scan(&out, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), false, true, values,
                false, nullptr, nullptr, nullptr, nullptr);
}

// Each round starts from a fresh runtime (outside the timing), so every
// round loads into the same empty frames and no round pays for collecting
// the values of the one before.
template <bool kValues>
void BM_Lexer(benchmark::State& state) {
    const std::string& text = source();
    for (auto _ : state) {
        state.PauseTiming();
        {
            Runtime rt;
            state.ResumeTiming();
            scan_all(text, kValues);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
// Full loading, and scanning with values checked but not kept.
BENCHMARK(BM_Lexer<true>)->Name("BM_LexerLoad")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lexer<false>)->Name("BM_LexerScanOnly")->Unit(benchmark::kMillisecond);

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The tokenizer of python3's library over a generated source of the same
// size and a similar mix, timed inside python3.
const char* const kPythonTokenize = R"PY(
import io, random, time, tokenize
random.seed(7)
parts = []
size = 0
depth = 0
while size < 4 << 20:
    k = random.randrange(15)
    if k < 2: s = random.choice(['append', 'value', 'either', 'foreach', 'x', 'item_count', 'loop', 'caf\u00e9'])
    elif k == 2: s = 'x = '
    elif k == 3: s = 'obj.field.f%d' % random.randrange(9)
    elif k < 6: s = str(random.randrange(100000))
    elif k == 6: s = '%d.%d' % (random.randrange(1000), random.randrange(1000))
    elif k == 7: s = '"plain text here"'
    elif k == 8: s = '"line\\ntab\\tquote\\" \\u20ac"'
    elif k == 9: s = '"\u043f\u0440\u0438\u0432\u0435\u0442 \u4e16\u754c"'
    elif k == 10: s = "'a' '\\n'"
    elif k == 11 and depth < 8:
        s = random.choice('[(')
        depth += 1
    elif k == 12: s = '# a comment\n'
    elif k == 13: s = random.choice(['datetime(2020, 1, 1, 10, 30)', '"2020-06-15"', '1_234.50', '0.99',
                                     '(640, 480)', '(1, 2, 3)', '"192.168.0.1"', "b'\\xde\\xad\\xbe\\xef\\x00'",
                                     "b'Hello'", '"docs/file.txt"', '"http://example.com/a%20b"',
                                     '"<div class=x>"', '"user@example.com"', 'ref', '(1.5, 2)',
                                     "{'a': 1, 'b': 2}", '0.5', '"10:30"'])
    else: s = ' '
    parts.append(s + ' ')
    size += len(s.encode()) + 1
text = ''.join(parts) + ')' * depth
data = text.encode()
start = time.perf_counter()
count = sum(1 for _ in tokenize.tokenize(io.BytesIO(data).readline))
elapsed = time.perf_counter() - start
print('%f %d' % (len(data) / elapsed / 1e6, count))
)PY";

void BM_LexerVersusPythonTokenize(benchmark::State& state) {
    const std::string& text = source();
    double kov_rate = 0;
    double python_rate = 0;
    for (auto _ : state) {
        Runtime rt;
        auto start = std::chrono::steady_clock::now();
        scan_all(text, true);
        kov_rate = double(text.size()) / seconds_since(start) / 1e6;
        std::string command = "python3 -c '";
        for (const char* p = kPythonTokenize; *p; p++) command += *p == '\'' ? std::string("'\"'\"'") : std::string(1, *p);
        command += "' 2>/dev/null";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            if (std::fscanf(pipe, "%lf", &python_rate) != 1) python_rate = 0;
            pclose(pipe);
        }
    }
    state.counters["kov_MB/s"] = kov_rate;
    state.counters["python_tokenize_MB/s"] = python_rate;
    state.counters["ratio"] = python_rate > 0 ? kov_rate / python_rate : 0;
}
BENCHMARK(BM_LexerVersusPythonTokenize)->Iterations(1)->Unit(benchmark::kMillisecond);

// A traced scan of multi-byte text through a string source: positions are
// converted to characters incrementally, so four times the text should
// take about four times as long.
void BM_TracedScanGrowth(benchmark::State& state) {
    auto time_traced = [](size_t repeats) {
        Runtime rt;
        std::string unit_text = "\xD0\xBC\xD0\xB8\xD1\x80 \"\xE4\xB8\x96\xE7\x95\x8C\" 12 [a b] ";
        std::string text;
        for (size_t i = 0; i < repeats; i++) text += unit_text;
        // The string value is the text loaded as one brace string.
        Cell source;
        std::string quoted = "{" + text + "}";
        lexer::scan(&source, reinterpret_cast<const uint8_t*>(quoted.data()), uint32_t(quoted.size()), true, true,
                    true, false, nullptr, nullptr, nullptr, nullptr);
        lexer::Callback callback;
        callback.fire = [](void*, const lexer::EventInfo&, uint32_t*) { return true; };
        Cell out;
        auto start = std::chrono::steady_clock::now();
        lexer::scan_string(&out, &source, -1, false, true, true, false, nullptr, &callback, nullptr);
        return seconds_since(start);
    };
    double small = 0, large = 0;
    for (auto _ : state) {
        small = time_traced(20000);
        large = time_traced(80000);
    }
    state.counters["small_s"] = small;
    state.counters["large_s"] = large;
    state.counters["ratio_for_4x_text"] = large / small;
}
BENCHMARK(BM_TracedScanGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The loader benchmarks' text: one big block of mixed literals (words,
// set-words, integers, floats, strings, chars, issues, files, urls, times,
// dates, money, tuples, pairs, binaries, tags, paths, nested blocks and
// parens, emails, percents), drawn from a fixed seed, so every run of every
// benchmark that uses it (kov-loader-text for bench/loader-speed.sh, and
// bench/loader-bench.cpp) loads the same text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kov::bench::loader_text {

namespace detail {

struct Draw {
    uint64_t state = 0x2545F4914F6CDD1Dull;
    uint32_t next(uint32_t n) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return uint32_t((state * 0x2545F4914F6CDD1Dull) >> 33) % n;
    }
};

// The spellings repeat, as in real data: a few dozen of them.
inline const char* const kWords[] = {
    "name", "value", "id", "count", "items", "title", "price", "total", "user", "email", "date", "time",
    "status", "active", "tags", "parent", "child", "left", "right", "width", "height", "color", "size",
    "type", "data", "list", "index", "key", "label", "text", "owner", "created", "updated", "score",
    "level", "rank", "x", "y", "z", "Name", "VALUE", "is-open?", "on-change", "append", "either"};
constexpr uint32_t kWordCount = sizeof kWords / sizeof kWords[0];
inline const char* const kNonAscii[] = {"caf\xC3\xA9", "\xC3\xBC" "ber", "na\xC3\xAFve"};

inline void number(std::string& out, Draw& d, uint32_t limit) { out += std::to_string(d.next(limit)); }

inline void two_digits(std::string& out, uint32_t v) {
    if (v < 10) out += '0';
    out += std::to_string(v);
}

inline void literal(std::string& out, Draw& d, bool ascii) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    switch (d.next(24)) {
        case 0: case 1: case 2:
            if (!ascii && d.next(40) == 0) out += kNonAscii[d.next(3)];
            else out += kWords[d.next(kWordCount)];
            break;
        case 3: case 4: out += kWords[d.next(kWordCount)]; out += ':'; break;
        case 5: case 6: if (d.next(4) == 0) out += '-'; number(out, d, 100000); break;
        case 7:
            number(out, d, 10000);
            out += '.';
            number(out, d, 1000);
            if (d.next(8) == 0) out += "e-7";
            break;
        case 8:
            out += '"';
            out += kWords[d.next(kWordCount)];
            out += " and ";
            out += kWords[d.next(kWordCount)];
            if (d.next(6) == 0) out += "^/";
            if (!ascii && d.next(20) == 0) out += " \xE4\xB8\x96\xE7\x95\x8C";
            out += '"';
            break;
        case 9: out += d.next(5) ? "#\"a\"" : "#\"^/\""; break;
        case 10: out += '#'; out += kWords[d.next(kWordCount)]; number(out, d, 100); break;
        case 11: out += "%docs/"; out += kWords[d.next(kWordCount)]; out += ".txt"; break;
        case 12: out += "http://example.com/"; out += kWords[d.next(kWordCount)]; out += "?q="; number(out, d, 1000); break;
        case 13: number(out, d, 24); out += ':'; two_digits(out, d.next(60)); if (d.next(2)) { out += ':'; two_digits(out, d.next(60)); } break;
        case 14:
            if (d.next(2)) {
                out += std::to_string(1 + d.next(28));
                out += '-';
                out += kMonths[d.next(12)];
                out += '-';
                out += std::to_string(1990 + d.next(40));
            } else {
                out += std::to_string(1990 + d.next(40));
                out += '-';
                two_digits(out, 1 + d.next(12));
                out += '-';
                two_digits(out, 1 + d.next(28));
                if (d.next(3) == 0) out += "/10:30:00+02:00";
            }
            break;
        case 15: out += d.next(4) ? "$" : "EUR$"; number(out, d, 100000); out += '.'; two_digits(out, d.next(100)); break;
        case 16: number(out, d, 256); out += '.'; number(out, d, 256); out += '.'; number(out, d, 256); break;
        case 17: number(out, d, 2000); out += 'x'; number(out, d, 2000); break;
        case 18: out += "#{"; for (uint32_t i = 0, n = 2 + d.next(8); i < n; i++) { char b[3]; std::snprintf(b, 3, "%02X", d.next(256)); out += b; } out += '}'; break;
        case 19: out += d.next(2) ? "<div>" : "<a href=\"x.html\">"; break;
        case 20: out += kWords[d.next(kWordCount)]; out += '/'; out += kWords[d.next(kWordCount)]; if (d.next(2)) { out += '/'; number(out, d, 9); } break;
        case 21: out += kWords[d.next(kWordCount)]; out += "@example.com"; break;
        case 22: number(out, d, 100); out += '%'; break;
        default: out += "none"; break;
    }
}

}  // namespace detail

// About `size` bytes of one block of literals (a little more: the block is
// closed after the literal that reaches the size). `ascii` leaves out the
// few non-ASCII words and strings; `script` puts a script header before the
// block, so the text runs as it stands.
inline std::string make(size_t size, bool ascii, bool script) {
    using namespace detail;
    Draw d;
    std::string out;
    out.reserve(size + 4096);
    if (script) out += "Kov [Title: \"loader benchmark\"]\n";
    out += "[\n";
    std::string closers;  // of the open blocks and parens, innermost last
    size_t line_start = out.size();
    while (out.size() < size) {
        uint32_t k = d.next(40);
        if (k == 0 && closers.size() < 6) {
            bool block = d.next(3) != 0;
            out += block ? '[' : '(';
            closers += block ? ']' : ')';
        } else if (k == 1 && !closers.empty()) {
            out += closers.back();
            closers.pop_back();
        } else {
            literal(out, d, ascii);
        }
        if (out.size() - line_start > 70 || d.next(30) == 0) {
            out += '\n';
            line_start = out.size();
            for (size_t i = 0; i < closers.size(); i++) out += "    ";
        } else {
            out += ' ';
        }
    }
    for (auto it = closers.rbegin(); it != closers.rend(); ++it) out += *it;
    out += "\n]\n";
    return out;
}

}  // namespace kov::bench::loader_text

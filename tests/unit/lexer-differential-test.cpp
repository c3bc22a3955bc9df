// The loader against its recorded results: generated texts (a fixed seed;
// every token kind, nesting, new lines, errors in the middle) load to
// exactly the values, new-line flags, errors and scan types recorded in
// fixtures/lexer-differential.txt. A change that makes the loader faster
// must leave every line of that file as it is.
//
// Each text is loaded from bytes and from a string! (the two must agree),
// read in one-value mode, scan mode and prescan mode. A value is written as
// mold/all writes it, followed by the new-line flags of it and of every cell
// inside it in depth-first order.
//
// To record the file again (only when a change of loaded values is meant):
//   KOV_RECORD_LEXER_DIFFERENTIAL=1 build/tests/kov-unit-tests --gtest_filter='*Differential*'
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "runtime/collector.h"
#include "runtime/unicode.h"
#include "tests/unit/lexer-fixture.h"

namespace kov::test {
namespace {

std::string fixture_path() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/fixtures/lexer-differential.txt";
}

struct Draw {
    uint64_t state;
    uint32_t next(uint32_t n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33) % n;
    }
};

// Tokens that load, by family; several spellings differ only in case or in
// one byte, so interning meets every near miss.
const char* const kTokens[] = {
    // words in their kinds
    "foo", "Foo", "FOO", "fop", "fo", "foo-bar", "a", "b?", "x1", "caf\xC3\xA9", "CAF\xC3\x89", "\xC3\xBC" "ber",
    "+", "-", "=", "<", "<=", ">", "<>", "//", "/", "foo:", "Foo:", ":foo", ":FOO", "'foo", "'fop", "/foo", "/Foo",
    "#foo", "#123", "#a-b", "a\xC2\xA0" "b",
    // integers
    "0", "1", "-1", "+5", "2147483647", "2147483648", "-2147483648", "12345678901", "1'000", "007", "FFh", "0Ah",
    "ABCDEF01h",
    // floats and percents, about the limits of exact conversion
    "1.5", ".5", "-2.5e3", "1e-3", "1'000.5", "1.0", "0.1", "0.3", "123456789012345.0", "1234567890123456.0",
    "9007199254740993.0", "123456789012345678", "1e22", "1e23", "1.5e-22", "1e-23", "4.9e-324", "2e-324",
    "1.7976931348623157e308", "1.8e308", "2.2250738585072011e-308", "3.14159265358979", "0.30000000000000004",
    "123.456e10", "99999999999999.99", "1.#INF", "-1.#INF", "1.#NaN", "50%", "0.1%", "-0.0", "1E5",
    // times, dates, money
    "10:20", "10:20:30.5", "-1:30", "10:75", "0:0:0.000001", "1-Jan-2020", "2020-02-29",
    "2020-06-15/10:30:00+02:00", "1-Jan-50", "2019-W05-3", "2019-123", "15/Sept/1999", "20200615T103000Z",
    "$1.50", "EUR$1'234.56", "-$0.01", "$12345678901234567.12345",
    // tuples, pairs, points
    "1.2.3", "192.168.0.1", "1.2.", "1.2.3.4.5.6.7.8.9.10.11.12", "1x2", "-10x+5", "640X480", "(1.5, 2)",
    "(1, 2, 3)", "(1.#INF, -0.5)",
    // strings, chars, binaries
    "\"plain\"", "\"\"", "\"a^/b^-c^^\"", "\"^(20AC)^(1F600)\"", "\"caf\xC3\xA9\"", "\"\xF0\x9F\x98\x80\"",
    "{brace {nested} ^} text}", "{multi\nline}", "%{raw}%", "%%{x}% y}%%", "\"^(line)^(esc)\"", "#\"a\"",
    "#\"^/\"", "#\"\xC3\xA9\"", "#\"^(1F600)\"", "#\"^\"\"", "#{DEADBEEF}", "#{}", "2#{00001111}",
    "64#{SGVsbG8=}", "16#{0a 0B ;c\n 0c}",
    // files, urls, emails, tags, refs
    "%file.txt", "%dir/a%20b.txt", "%\"quoted name.txt\"", "%caf%C3%A9", "http://example.com/a%20b?x=1",
    "ftp://h/p", "mailto:x@y", "user@example.com", "a.b@c.d", "<div>", "<a href=\"x\">", "</p>",
    "<b class='c'>", "@ref", "@a-b",
    // paths, construction syntax, maps, comments
    "a/b/c", "a/1", "a/b:", ":a/b", "'a/b", "a/(b)/c", "a/\"s\"", "obj/field/2", "a/#(true)", "Foo/FOO/foo",
    "#(true)", "#(none)", "#(integer!)", "#(Block)", "#[a 1 b 2]", "#[]", "#[\"k\" [1 2]]", "; comment\n",
};
constexpr uint32_t kTokenCount = sizeof kTokens / sizeof kTokens[0];

constexpr const char* kMalformed = "\xC3\x28";  // a cut UTF-8 sequence

// Syntax errors, one placed somewhere in a third of the texts.
const char* const kErrors[] = {
    "1.2.3.4.5.6.7.8.9.10.11.12.13", "#{ABC}", "2019-02-29", "$1''0", "#(bogus)", "1a", "a:b:",
    "\"unterminated\n", "]", ")", "#\"\"", "(1, 2, 3, 4)", "1,2", "#[a]", "a/b:/c", "1''000", "#[[1] 2]",
    kMalformed, "#", "a/", "1.5e2%", "{unclosed",
};
constexpr uint32_t kErrorCount = sizeof kErrors / sizeof kErrors[0];

constexpr uint32_t kCases = 96;

std::string generate(uint32_t index) {
    Draw d{0x5DEECE66Dull + uint64_t(index) * 0x9E3779B97F4A7C15ull};
    uint32_t tokens = 20 + d.next(200);
    int64_t error_at = d.next(3) == 0 ? int64_t(d.next(tokens)) : -1;
    std::string out;
    std::string closers;
    static const char* const kSeparators[] = {" ", " ", " ", "\n", "\t", "\r\n", "  \n  ", " ;x\n"};
    for (uint32_t i = 0; i < tokens; i++) {
        if (int64_t(i) == error_at) {
            out += kErrors[d.next(kErrorCount)];
        } else {
            uint32_t k = d.next(24);
            if (k == 0 && closers.size() < 10) {
                uint32_t kind = d.next(3);
                out += kind == 0 ? "(" : "[";
                closers += kind == 0 ? ')' : ']';
            } else if (k == 1 && !closers.empty()) {
                out += closers.back();
                closers.pop_back();
            } else if (k == 2) {
                // One of thousands of spellings, in two cases, as a word or a set-word.
                static const char* const kStems[] = {"w", "W", "wd", "Wd", "w\xC3\xA9", "W\xC3\x89"};
                // The number is drawn first: the recorded texts were made in that order.
                uint32_t number = d.next(3000);
                out += kStems[d.next(6)] + std::to_string(number);
                if (d.next(3) == 0) out += ':';
            } else {
                out += kTokens[d.next(kTokenCount)];
            }
        }
        out += kSeparators[d.next(8)];
    }
    while (!closers.empty()) {
        out += closers.back();
        closers.pop_back();
    }
    return out;
}

bool holds_cells(uint32_t type) {
    switch (type) {
        case TYPE_BLOCK: case TYPE_PAREN: case TYPE_PATH: case TYPE_SET_PATH: case TYPE_GET_PATH:
        case TYPE_LIT_PATH: case TYPE_MAP: case TYPE_HASH:
            return true;
        default:
            return false;
    }
}

bool word_type(uint32_t type) { return type >= TYPE_WORD && type <= TYPE_ISSUE; }

// New-line flags depth first; a series' own flags in parentheses. Every
// word is checked to be bound as the global context binds its spelling.
void flags_of(const Cell* c, std::string& out) {
    out += cell::new_line(c) ? '1' : '0';
    uint32_t type = cell::type(c);
    if (word_type(type) && type != TYPE_ISSUE) {
        EXPECT_EQ(c->data1, context::global());
        EXPECT_EQ(int32_t(c->data3), context::find_symbol(context::global(), c->data2, true));
    }
    if (!holds_cells(type) || !c->data2) return;
    SeriesBuffer* b = memory::buffer_of(c->data2);
    out += '(';
    for (uint32_t at = b->head; at + 16 <= b->tail; at += 16) flags_of(reinterpret_cast<const Cell*>(b->data() + at), out);
    out += ')';
}

std::string mold_all(const Cell* c) {
    Cell value = *c;
    Cell out;
    string::make_at(&out, 16, 1);
    actions::mold(&value, &out, false, true, false, nullptr, kNoLimit, 0);
    return string::to_utf8(&out);
}

std::string values_of(const Cell* block) {
    std::string out;
    SeriesBuffer* b = memory::buffer_of(block->data2);
    uint32_t n = b->used() / 16;
    for (uint32_t i = 0; i < n; i++) {
        const Cell* c = reinterpret_cast<const Cell*>(memory::buffer_of(block->data2)->head_ptr()) + i;
        std::string flags;
        flags_of(c, flags);
        out += mold_all(c) + " " + flags + "\n";
    }
    return out;
}

std::string error_text(const Throw& t) {
    SyntaxError e = syntax_error(t);
    std::ostringstream out;
    out << "error " << t.error.code() << " " << e.line << " [" << e.what << "] [" << escaped(e.excerpt) << "]\n";
    return out.str();
}

// The values and error of a full load into a target block, from bytes or
// from a string!.
std::string full_load(const std::string& text, bool from_string) {
    Cell target;
    cell::make(&target, TYPE_BLOCK, 0, memory::alloc_cells(4));
    Cell source;
    cell::make(&source, TYPE_NONE);
    gc::Roots roots;
    roots.add(&target);
    roots.add(&source);
    std::string error;
    try {
        if (from_string) {
            cell::make(&source, TYPE_STRING, 0,
                       unicode::load_utf8_string(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())));
            lexer::scan_string(nullptr, &source, -1, false, true, true, false, nullptr, nullptr, &target);
        } else {
            lexer::scan(nullptr, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), false, true,
                        true, false, nullptr, nullptr, nullptr, &target);
        }
    } catch (const Throw& t) {
        error = error_text(t);
    }
    return values_of(&target) + error;
}

std::string digest(uint32_t index) {
    std::string text = generate(index);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto n = uint32_t(text.size());
    std::string out = "case " + std::to_string(index) + "\n";
    std::string loaded = full_load(text, false);
    // A string! holds only well-formed text: the malformed error token stays out.
    if (text.find(kMalformed) == std::string::npos) {
        EXPECT_EQ(full_load(text, true), loaded) << "from a string!, case " << index;
    }
    out += loaded;

    Cell one;
    cell::make(&one, TYPE_NONE);
    gc::Roots roots;
    roots.add(&one);
    uint32_t consumed = 0;
    try {
        int type = lexer::scan(&one, bytes, n, true, true, true, false, &consumed, nullptr, nullptr, nullptr);
        out += "one " + std::to_string(type) + " " + std::to_string(consumed) + " " + mold_all(&one) + "\n";
    } catch (const Throw& t) {
        out += "one " + error_text(t);
    }
    int scanned = lexer::scan(nullptr, bytes, n, true, true, false, false, &consumed, nullptr, nullptr, nullptr);
    int prescanned = lexer::scan(nullptr, bytes, n, false, false, true, false, nullptr, nullptr, nullptr, nullptr);
    out += "scan " + std::to_string(scanned) + " " + std::to_string(consumed) + " prescan " +
           std::to_string(prescanned) + "\n";
    return out;
}

// Splits the recorded file into its cases.
std::vector<std::string> recorded_cases() {
    std::ifstream in(fixture_path(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    std::vector<std::string> cases;
    size_t at = 0;
    while (at < text.size()) {
        size_t next = text.find("\ncase ", at);
        size_t end = next == std::string::npos ? text.size() : next + 1;
        cases.push_back(text.substr(at, end - at));
        at = end;
    }
    return cases;
}

TEST_F(LexerTest, DifferentialLoadsMatchTheRecordedResults) {
    if (std::getenv("KOV_RECORD_LEXER_DIFFERENTIAL")) {
        std::ofstream out(fixture_path(), std::ios::binary);
        for (uint32_t i = 0; i < kCases; i++) out << digest(i);
        return;
    }
    std::vector<std::string> cases = recorded_cases();
    ASSERT_EQ(cases.size(), kCases) << fixture_path();
    for (uint32_t i = 0; i < kCases; i++) {
        std::string got = digest(i);
        if (got != cases[i]) {
            ADD_FAILURE() << "case " << i << " differs\ntext:\n" << generate(i) << "\nrecorded:\n"
                          << cases[i] << "now:\n" << got;
        }
    }
}

// A string! of any unit width is re-encoded to UTF-8 before its scan, runs
// of ASCII several units at a time: each generated text, given a character
// that makes its string one-, two- or four-byte wide at its start or its
// end, loads from the string exactly as from its bytes.
TEST_F(LexerTest, StringsOfEveryUnitWidthLoadAsTheirBytes) {
    const char* const kWide[] = {"\"\xC3\xA9\"", "\"\xE4\xB8\x96\"", "\"\xF0\x9F\x98\x80\""};
    for (uint32_t i = 0; i < kCases; i++) {
        std::string text = generate(i);
        if (text.find(kMalformed) != std::string::npos) continue;
        const char* wide = kWide[i % 3];
        for (const std::string& t : {std::string(wide) + " " + text, text + "\n" + wide}) {
            EXPECT_EQ(full_load(t, true), full_load(t, false)) << "case " << i << " with " << wide;
        }
    }
}

// An all-ASCII string! with one-byte units is scanned in place: each
// generated text without its non-ASCII bytes loads from such a string, whole
// and cut short by a length, exactly as its bytes do, in every mode, with
// the same count of characters consumed.
TEST_F(LexerTest, AsciiStringsLoadAsTheirBytes) {
    auto run = [](const std::string& text, bool from_string, int64_t part, bool one, bool load, bool values) {
        Cell target, source, out;
        cell::make(&target, TYPE_BLOCK, 0, memory::alloc_cells(4));
        cell::make(&source, TYPE_NONE);
        cell::make(&out, TYPE_NONE);
        gc::Roots roots;
        roots.add(&target);
        roots.add(&source);
        roots.add(&out);
        std::string result;
        uint32_t consumed = 0;
        Cell* into = one ? nullptr : &target;
        Cell* destination = one ? &out : nullptr;
        try {
            int type;
            if (from_string) {
                cell::make(&source, TYPE_STRING, 0,
                           unicode::load_utf8_string(reinterpret_cast<const uint8_t*>(text.data()),
                                                     uint32_t(text.size())));
                EXPECT_EQ(memory::buffer_of(source.data2)->unit(), 1u);
                type = lexer::scan_string(destination, &source, part, one, load, values, false, &consumed, nullptr,
                                          into);
            } else {
                uint32_t n = part < 0 ? uint32_t(text.size()) : uint32_t(part);
                type = lexer::scan(destination, reinterpret_cast<const uint8_t*>(text.data()), n, one, load, values,
                                   false, &consumed, nullptr, nullptr, into);
            }
            result = "type " + std::to_string(type) + " consumed " + std::to_string(consumed) + "\n";
        } catch (const Throw& t) {
            result = error_text(t);
        }
        if (one) return result + (load && values ? mold_all(&out) + "\n" : "");
        return result + values_of(&target);
    };
    for (uint32_t i = 0; i < kCases; i++) {
        std::string text;
        for (char c : generate(i)) {
            if (!(uint8_t(c) & 0x80)) text += c;
        }
        for (int64_t part : {int64_t(-1), int64_t(text.size() / 2), int64_t(text.size() / 3)}) {
            for (int mode = 0; mode < 4; mode++) {
                bool one = mode == 1 || mode == 2, load = mode != 3, values = mode != 2;
                SCOPED_TRACE("case " + std::to_string(i) + " part " + std::to_string(part) + " mode " +
                             std::to_string(mode));
                ASSERT_EQ(run(text, true, part, one, load, values), run(text, false, part, one, load, values));
            }
        }
    }
}

}  // namespace
}  // namespace kov::test

// The native bodies of the library's functions against their library
// source: generated inputs run through each function twice in one
// runtime, once with the fast paths off (the library source runs) and
// once with them on (the native body runs, or declines and the source
// runs), and the two must answer alike: the result molded in full and
// as Kovbin bytes (which hold each string's unit), or the error molded in
// full (type, id, arguments, near, where and the frame depth), and every
// input as it is afterwards.
//
// The inputs: JSON texts of every shape, valid and broken (edits of valid
// ones), with every escape, non-ASCII and astral text, lone and paired
// surrogates, numbers of every form and length, nesting around the depth
// where the body hands over to the source, held in 1-, 2- or 4-byte
// strings and at a position past their head, and as UTF-8 bytes (some of
// them broken) through the codec's decode; values of every datatype
// for to-json, maps and objects with keys of every kind, a block inside
// itself, with every refinement; CSV texts with quotes, doubled quotes,
// line ends of every kind, blank lines, uneven rows and odd delimiters,
// with every refinement of load-csv and to-csv; texts and delimiters for
// split; blocks for rejoin; text, patterns and values for replace;
// scripts' code for the preprocessor's `directives?`, with directives in
// any case and depth, in paths and strings where the walk does not look,
// nesting around its depth limit and blocks inside themselves. A quarter of the split, rejoin, first,
// second and empty? calls run while the global words their library source calls
// (pick, append, parse, length? ...) hold another value.
//
// The seed is fixed: each `make test` runs the same inputs. The
// environment chooses more (KOV_BODIES_COUNT, per function) or others
// (KOV_BODIES_SEED); `make bodies-differential` (BODIES_COUNT=N) and
// `make fuzz` run more.
// KOV_BODIES_SHOW=1 prints every case and what it answered.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "evaluator/native-bodies.h"
#include "tests/unit/dice.h"
#include "tests/unit/interpreter-fixture.h"
#include "tests/unit/text-fixture.h"
#include "datatypes/binary.h"
#include "datatypes/word.h"
#include "runtime/throw.h"
#include "datatypes/none.h"

namespace kov::test {
namespace {

void utf32_append(std::u32string& s, const std::string& ascii) {
    for (char c : ascii) s += char32_t(uint8_t(c));
}

// ---- Text pieces shared by the generators --------------------------------

// A character for a string's content: ASCII, controls, quote and
// backslash, Latin-1, BMP, astral, and the code points near the surrogates.
char32_t some_char(Dice& d) {
    static const std::vector<char32_t> special = {
        U'"', U'\\', U'/', 0x7F, 0xA0, 0xE9, 0xFF, 0x100, 0x20AC, 0x263A, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF,
        0x10000, 0x1F600, 0x10FFFF, 0x212A, 0x17F, 0xDF, 0x130, 0x3000, 0x85, 0x2028,
    };
    switch (d.below(10)) {
        case 0: return char32_t(d.below(32));
        case 1: case 2: return d.one_of(special);
        default: return char32_t(0x20 + d.below(95));
    }
}

// ---- JSON ----------------------------------------------------------------

class JsonMaker {
public:
    explicit JsonMaker(Dice& d) : d_(d) {}

    std::u32string document() {
        std::u32string s;
        switch (d_.below(20)) {
            case 0: nest(s, 185 + d_.below(30)); break;   // around the body's own limit
            case 1: nest(s, 550 + d_.below(120)); break;  // around the rules' limit
            default: white(s); value(s, 0); white(s);
        }
        if (d_.chance(35)) mutate(s);
        return s;
    }

private:
    Dice& d_;

    void white(std::u32string& s) {
        static const std::vector<char32_t> ws = {U' ', U'\t', U'\r', U'\n'};
        if (!d_.chance(30)) return;
        for (uint32_t n = 1 + d_.below(3); n; n--) s += d_.one_of(ws);
    }

    void nest(std::u32string& s, uint32_t depth) {
        std::u32string close;
        for (uint32_t i = 0; i < depth; i++) {
            if (d_.chance(70)) {
                s += U'[';
                close += U']';
            } else {
                utf32_append(s, "{\"k\":");
                close += U'}';
            }
        }
        s += U'1';
        s.append(close.rbegin(), close.rend());
    }

    void number(std::u32string& s) {
        static const std::vector<std::string> forms = {
            "0", "-0", "1", "-1", "7", "42", "2147483647", "2147483648", "-2147483648", "-2147483649",
            "4294967296", "1234567890", "9999999999", "12345678901234567890", "0.5", "-0.25", "1.5e3",
            "2E-2", "1e400", "-1e400", "1e-400", "1.7976931348623157e308", "5e-324", "0e0", "1E+2",
            "3.14159265358979323846", "100000000000000000000000", "0.1", "1.0", "-0.0",
        };
        if (d_.chance(80)) {
            utf32_append(s, d_.one_of(forms));
            return;
        }
        // A generated one, sometimes long enough for the lexer to refuse.
        if (d_.chance(30)) s += U'-';
        uint32_t digits = d_.chance(5) ? 300 + d_.below(20) : 1 + d_.below(20);
        s += char32_t('1' + d_.below(9));
        for (uint32_t i = 1; i < digits; i++) s += char32_t('0' + d_.below(10));
        if (d_.chance(40)) {
            s += U'.';
            for (uint32_t i = 1 + d_.below(6); i; i--) s += char32_t('0' + d_.below(10));
        }
        if (d_.chance(30)) {
            s += d_.chance(50) ? U'e' : U'E';
            if (d_.chance(50)) s += d_.chance(50) ? U'-' : U'+';
            for (uint32_t i = 1 + d_.below(3); i; i--) s += char32_t('0' + d_.below(10));
        }
    }

    void hex4(std::u32string& s, uint32_t v, bool upper) {
        static const char* lower_digits = "0123456789abcdef";
        static const char* upper_digits = "0123456789ABCDEF";
        const char* digits = upper ? upper_digits : lower_digits;
        for (int shift = 12; shift >= 0; shift -= 4) s += char32_t(uint8_t(digits[(v >> shift) & 15]));
    }

    void escape(std::u32string& s) {
        static const std::vector<char32_t> simple = {U'"', U'\\', U'/', U'b', U'f', U'n', U'r', U't'};
        s += U'\\';
        uint32_t kind = d_.below(10);
        bool upper = d_.chance(50);
        if (kind < 4) {
            s += d_.one_of(simple);
        } else if (kind < 6) {
            s += U'u';
            hex4(s, d_.chance(50) ? d_.below(0x80) : d_.below(0x10000), upper);
        } else if (kind < 8) {
            // a pair, mostly well formed
            uint32_t c = 0x10000 + d_.below(0x100000) - 0x10000 * 0;
            if (c > 0x10FFFF) c = 0x1F600;
            c -= 0x10000;
            s += U'u';
            hex4(s, 0xD800 + (c >> 10), upper);
            if (d_.chance(85)) {
                utf32_append(s, "\\u");
                hex4(s, 0xDC00 + (c & 0x3FF), upper);
            }
        } else if (kind < 9) {
            s += U'u';
            hex4(s, 0xDC00 + d_.below(0x400), upper);  // a lone low half
        } else {
            s += U'u';
            for (uint32_t n = d_.below(4); n; n--) s += U'a';  // short
            if (d_.chance(50)) s += U'x';
        }
    }

    void string(std::u32string& s) {
        s += U'"';
        for (uint32_t n = d_.below(12); n; n--) {
            if (d_.chance(25)) {
                escape(s);
            } else {
                char32_t c = some_char(d_);
                if (c == U'"' || c == U'\\' || (c < 32 && !d_.chance(5))) c = U'x';
                s += c;
            }
        }
        s += U'"';
    }

    void name(std::u32string& s) {
        static const std::vector<std::string> names = {
            "\"a\"", "\"b\"", "\"A\"", "\"id\"", "\"name\"", "\"a b\"", "\"\"", "\"-1\"", "\"+1\"", "\"1a\"",
            "\"-a\"", "\"a.b\"", "\"a'\"", "\"'a\"", "\"true\"", "\"none\"", "\"\\u0001x\"", "\"x\"",
            "\"\\u3000x\"", "\"\\u0085x\"", "\"caf\\u00e9\"", "\"caf\xc3\xa9\"", "\"a:b\"", "\"a/b\"",
            "\"x\\u0000\"", "\"k\"", "\"K\"", "\"\\ud83d\\ude00\"", "\"a\\u00a0b\"", "\"#a\"", "\"a^b\"",
        };
        if (d_.chance(80)) {
            const std::string& n = d_.one_of(names);
            // the pool is UTF-8 text
            std::u32string decoded;
            for (size_t i = 0; i < n.size(); i++) {
                uint8_t c = uint8_t(n[i]);
                if (c == 0xC3 && i + 1 < n.size()) {
                    decoded += char32_t(0xC0 + (uint8_t(n[++i]) & 0x3F));
                } else {
                    decoded += char32_t(c);
                }
            }
            s += decoded;
        } else {
            string(s);
        }
    }

    void value(std::u32string& s, uint32_t depth) {
        uint32_t kind = depth > 6 ? d_.below(4) : depth == 0 && d_.chance(70) ? 4 + d_.below(4) : d_.below(8);
        switch (kind) {
            case 0: utf32_append(s, d_.one_of(std::vector<std::string>{"true", "false", "null"})); break;
            case 1: number(s); break;
            case 2: case 3: string(s); break;
            case 4: case 5: {
                s += U'[';
                white(s);
                for (uint32_t n = d_.below(5), i = 0; i < n; i++) {
                    if (i) {
                        white(s);
                        s += U',';
                    }
                    white(s);
                    value(s, depth + 1);
                    white(s);
                }
                s += U']';
                break;
            }
            default: {
                s += U'{';
                white(s);
                for (uint32_t n = d_.below(5), i = 0; i < n; i++) {
                    if (i) s += U',';
                    white(s);
                    name(s);
                    white(s);
                    s += U':';
                    white(s);
                    value(s, depth + 1);
                    white(s);
                }
                s += U'}';
            }
        }
    }

    void mutate(std::u32string& s) {
        static const std::vector<char32_t> bits = {
            U'{', U'}', U'[', U']', U',', U':', U'"', U'\\', U'0', U'1', U'e', U'E', U'+', U'-', U'.',
            U't', U'n', U'u', U' ', U'\n', 0x01, 0xE9, 0xFEFF,
        };
        for (uint32_t n = 1 + d_.below(3); n && !s.empty(); n--) {
            size_t at = d_.below(uint32_t(s.size()));
            switch (d_.below(4)) {
                case 0: s.erase(at, 1); break;
                case 1: s.insert(s.begin() + long(at), d_.one_of(bits)); break;
                case 2: s[at] = d_.one_of(bits); break;
                default: s.resize(at); break;
            }
        }
    }
};

// ---- Kov values for to-json, written as source ---------------------------

class ValueMaker {
public:
    explicit ValueMaker(Dice& d) : d_(d) {}

    std::string value(uint32_t depth) {
        uint32_t kind = depth > 4 ? d_.below(12) : d_.below(18);
        switch (kind) {
            case 0: return "none";
            case 1: return d_.chance(50) ? "true" : "false";
            case 2: return d_.one_of(std::vector<std::string>{"0", "-7", "2147483647", "-2147483648", "42"});
            case 3: return d_.one_of(std::vector<std::string>{"1.5", "-0.0", "1e300", "0.1", "1e400", "-1e400",
                                                              "(0.0 / 1.0)", "1.0", "50%", "12.5%", "3.0e-5"});
            case 4: case 5: case 6: return text();
            case 7: return d_.one_of(std::vector<std::string>{"#\"a\"", "#\"^\"\"", "#\"^(e9)\"", "#\"^(1F600)\""});
            case 8: return d_.one_of(std::vector<std::string>{"'abc", "quote a:", "quote :a", "'a/b/c",
                                                              "quote (1 2)", "to paren! [1 \"x\"]",
                                                              "make hash! [1 2 \"h\"]", "next [9 8 7]"});
            case 9: return d_.one_of(std::vector<std::string>{"%file.txt", "http://x.y/z", "<tag a>", "a@b.c",
                                                              "@ref", "%\"sp ace\"", "next %abc"});
            case 10: return d_.one_of(std::vector<std::string>{"1-Jan-2000", "12:30", "1x2", "1.2.3", "#{0102}",
                                                               "#issue", "$1.50", "integer!", "charset \"ab\"",
                                                               "make vector! [1 2]", ":print", "does [1]"});
            case 11: return d_.one_of(std::vector<std::string>{"copy []", "make map! []", "make object! []"});
            case 12: case 13: {
                std::string s = "reduce [";
                for (uint32_t n = d_.below(5); n; n--) s += " (" + value(depth + 1) + ")";
                return s + "]";
            }
            case 14: case 15: {
                std::string s = "make map! reduce [";
                for (uint32_t n = d_.below(5); n; n--) s += " " + key() + " (" + value(depth + 1) + ")";
                return s + "]";
            }
            case 16: {
                static const std::vector<std::string> fields = {"a", "b", "id", "caf\xc3\xa9", "K", "k"};
                std::string s = "make object! [";
                for (uint32_t n = d_.below(4); n; n--) s += " " + d_.one_of(fields) + ": (" + value(depth + 1) + ")";
                return s + "]";
            }
            default: {
                // A block inside itself, or deep nesting.
                if (d_.chance(50)) return "(b: copy [1 2] append/only b b b)";
                if (d_.chance(50)) return "(m: make map! [] m/x: m m)";
                std::string s;
                uint32_t n = 190 + d_.below(25);
                for (uint32_t i = 0; i < n; i++) s += "reduce [";
                s += "1";
                for (uint32_t i = 0; i < n; i++) s += "]";
                return s;
            }
        }
    }

    std::string text() {
        std::string s = d_.chance(20) ? "next \"" : "\"";
        for (uint32_t n = d_.below(10); n; n--) {
            char32_t c = some_char(d_);
            char hex[16];
            std::snprintf(hex, sizeof hex, "^(%X)", unsigned(c));
            if (c >= 0x20 && c < 0x7F && c != U'"' && c != U'^') s += char(c);
            else s += hex;
        }
        s += "\"";
        // Sometimes in 2- or 4-byte units though it needs fewer.
        if (d_.chance(20)) s = "(x: " + s + " append x \"^(263A)\" take/last x x)";
        return s;
    }

    std::string key() {
        static const std::vector<std::string> keys = {
            "'a", "'b", "'A", "quote c:", "\"s\"", "\"S\"", "\"sp ace\"", "1", "2.5", "#\"c\"", "#iss", "/ref",
            "%f", "<t>", "1x2", "1.2.3", "12:00", "$2", "\"^(e9)\"", "'caf\xc3\xa9", "\"\"",
        };
        return d_.one_of(keys);
    }

private:
    Dice& d_;
};

// ---- CSV -----------------------------------------------------------------

std::u32string csv_text(Dice& d, char32_t delimiter, char32_t quote) {
    std::u32string s;
    static const std::vector<std::u32string> ends = {U"\n", U"\r\n", U"\r"};
    uint32_t rows = d.below(6), fields = 1 + d.below(4);
    for (uint32_t r = 0; r < rows; r++) {
        uint32_t n = d.chance(15) ? 1 + d.below(5) : fields;
        for (uint32_t f = 0; f < n; f++) {
            if (f) s += delimiter;
            uint32_t kind = d.below(10);
            if (kind < 3) {
                s += quote;
                for (uint32_t k = d.below(6); k; k--) {
                    switch (d.below(8)) {
                        case 0: s += quote; s += quote; break;
                        case 1: s += delimiter; break;
                        case 2: s += d.one_of(ends); break;
                        default: s += some_char(d);
                    }
                }
                s += quote;
                if (d.chance(10)) s += U' ';
            } else {
                if (d.chance(15)) s += U' ';
                for (uint32_t k = d.below(6); k; k--) {
                    char32_t c = some_char(d);
                    if (c == delimiter || c == U'\n' || c == U'\r') c = U'x';
                    if (c == quote && !d.chance(20)) c = U'y';
                    s += c;
                }
                if (d.chance(15)) s += U' ';
            }
        }
        if (r + 1 < rows || d.chance(60)) s += d.one_of(ends);
    }
    if (d.chance(15)) s += d.one_of(ends);
    return s;
}

// ---- The runs ------------------------------------------------------------

const char* const kHarness = R"(
nd-show: func [v [any-type!] /local b] [
	b: try [save/as none :v 'kovbin]
	rejoin [mold/all :v " " either error? :b ["-"] [mold b]]
]
nd-run: func [code [block!] inputs [block!] /local r] [
	set/any 'r try code
	print ["=" nd-show :r]
	foreach v reduce inputs [print ["input" nd-show :v]]
]
; The code run while global words the library source of split, rejoin,
; first and second calls hold another value: the library keeps calling what
; stood at start-up, as the bodies do.
nd-shadowed: func [code [block!] /local saved r] [
	saved: reduce [:pick :append :parse :insert :copy :make :to :skip :length? :any :all :tail? :collect]
	set [pick append parse insert copy make to skip length? any all tail? collect] 42
	set/any 'r try [do code]
	set [pick append parse insert copy make to skip length? any all tail? collect] saved
	if error? :r [print ["escaped" mold/all :r]]
]
)";

class NativeBodiesDifferentialTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
#ifdef KOV_GC_STRESS
        if (!std::getenv("KOV_GC_STRESS_INTERVAL")) gc::set_stress_interval(16);
#endif
        ASSERT_EQ(eval(kHarness), STATUS_OK);
    }
    void TearDown() override {
        interpreter::g_fast_paths = true;
        InterpreterTest::TearDown();
    }

    static uint64_t setting(const char* name, uint64_t otherwise) {
        const char* text = std::getenv(name);
        return text && *text ? std::strtoull(text, nullptr, 10) : otherwise;
    }

    static uint64_t count() {
#ifdef KOV_GC_STRESS
        return setting("KOV_BODIES_COUNT", 20);
#else
        return setting("KOV_BODIES_COUNT", 600);
#endif
    }
    static uint64_t seed() { return setting("KOV_BODIES_SEED", 1); }
    static bool show() { return setting("KOV_BODIES_SHOW", 0) != 0; }

    // A string word set to the code points in a unit that holds them (or
    // wider), sometimes after a prefix the value's position skips.
    void set_text(const char* word, const std::u32string& cps, Dice& d) {
        uint32_t need = 1;
        for (char32_t c : cps) need = std::max(need, c > 0xFFFF ? 4u : c > 0xFF ? 2u : 1u);
        uint32_t unit = d.chance(25) ? std::min(4u, need * 2) : need;
        bool skip = d.chance(15);
        std::u32string all = skip ? U"~ " + cps : cps;
        Cell s = test::units(all, unit);
        if (skip) s.data1 = 2;
        Cell w = *word::load(word);
        word::set_value(&w, &s);
    }

    // A binary word set to the text's UTF-8, sometimes with a byte that
    // breaks it (a stray continuation, a lead byte cut short, an invalid
    // byte) put in at some place.
    void set_bytes(const char* word, const std::u32string& cps, Dice& d) {
        std::string bytes;
        for (char32_t c : cps) {
            uint32_t cp = uint32_t(c);
            if (cp < 0x80) {
                bytes += char(cp);
            } else if (cp < 0x800) {
                bytes += char(0xC0 | (cp >> 6));
                bytes += char(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                bytes += char(0xE0 | (cp >> 12));
                bytes += char(0x80 | ((cp >> 6) & 0x3F));
                bytes += char(0x80 | (cp & 0x3F));
            } else {
                bytes += char(0xF0 | (cp >> 18));
                bytes += char(0x80 | ((cp >> 12) & 0x3F));
                bytes += char(0x80 | ((cp >> 6) & 0x3F));
                bytes += char(0x80 | (cp & 0x3F));
            }
        }
        if (d.chance(60)) {
            static const std::vector<std::string> bad = {"\x80", "\xC3", "\xE2\x82", "\xFF", "\xC0\xAF", "\xED\xB0\x80"};
            bytes.insert(d.below(uint32_t(bytes.size()) + 1), d.one_of(bad));
        }
        Cell* top = stack::g_args.top;
        Cell b = *binary::load(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
        Cell w = *word::load(word);
        word::set_value(&w, &b);
        stack::g_args.top = top;
    }

    // The case run both ways; false (and a failure) when they differ.
    bool compare(const std::string& what, const std::string& code) {
        uint64_t answered = native_bodies::g_answered;
        interpreter::g_fast_paths = false;
        std::string general = run(code);
        EXPECT_EQ(native_bodies::g_answered, answered) << "the switch keeps the bodies off";
        interpreter::g_fast_paths = true;
        std::string fast = run(code);
        answered_ += native_bodies::g_answered - answered;
        cases_++;
        if (show()) std::cout << what << "\n" << code << "\n" << fast << std::flush;
        if (fast == general) return true;
        ADD_FAILURE() << what << " differs:\n" << code << "\nfast:\n" << fast << "general:\n" << general;
        return false;
    }

    // Sets a generated value's word; false when making it raised.
    static bool made(const std::string& code) {
        Cell ok = *none::value();
        try {
            if (eval("error? try [" + code + " none]", &ok) != STATUS_OK) return false;
        } catch (const Throw& t) {
            ADD_FAILURE() << "making the value escaped its try: " << code;
            stack::reset_all();
            return false;
        }
        return cell::type(&ok) == TYPE_LOGIC && !ok.data1;
    }

    // The case's lines, or the error that escaped the harness.
    static std::string run(const std::string& code) {
        printed().clear();
        try {
            Status s = eval(code);
            return output() + "status " + std::to_string(int(s)) + "\n";
        } catch (const Throw& t) {
            stack::reset_all();
            return output() + "escaped: " + std::to_string(int(t.code)) + "\n";
        }
    }

    uint64_t answered_ = 0;
    uint64_t cases_ = 0;
};

TEST_F(NativeBodiesDifferentialTest, LoadJsonAnswersAsTheLibrarySource) {
    Dice d(seed() * 7919 + 1);
    JsonMaker maker(d);
    int failures = 0;
    for (uint64_t i = 0; i < count() && failures < 3; i++) {
        std::u32string doc = maker.document();
        set_text("nd-text", doc, d);
        std::string code = "nd-run [load-json nd-text] [nd-text]";
        if (d.chance(10)) {
            // The codec's decode of the text's bytes, sometimes broken UTF-8.
            set_bytes("nd-bytes", doc, d);
            code = "nd-run [system/codecs/json/decode nd-bytes] [nd-bytes]";
        }
        if (!compare("load-json case " + std::to_string(i), code)) failures++;
    }
    EXPECT_GE(answered_ * 4, cases_) << "the body answers a good part of the texts itself";
}

TEST_F(NativeBodiesDifferentialTest, ToJsonAnswersAsTheLibrarySource) {
    Dice d(seed() * 7919 + 2);
    ValueMaker maker(d);
    static const std::vector<std::string> indents = {"\"\"", "\"  \"", "\"^-\"", "\"^(e9)\"", "\"^(263A)\"",
                                                     "next \"xx \""};
    int failures = 0;
    for (uint64_t i = 0; i < count() && failures < 3; i++) {
        std::string make = "nd-value: (" + maker.value(0) + ")";
        if (!made(make)) {
            ADD_FAILURE() << "the generated value does not make: " << make;
            continue;
        }
        std::string call = "to-json";
        std::string args = " :nd-value";
        std::string inputs = "nd-value";
        if (d.chance(40)) {
            call += "/pretty";
            args += " nd-indent";
            inputs += " nd-indent";
            ASSERT_EQ(eval("nd-indent: " + d.one_of(indents)), STATUS_OK);
        }
        if (d.chance(40)) call += "/ascii";
        std::string code = "nd-run [" + call + args + "] [" + inputs + "]";
        if (!compare("to-json case " + std::to_string(i) + ": " + make, code)) failures++;
    }
    EXPECT_GE(answered_ * 4, cases_) << "the body answers a good part of the values itself";
}

TEST_F(NativeBodiesDifferentialTest, SplitAndRejoinAnswerAsTheLibrarySource) {
    Dice d(seed() * 7919 + 3);
    static const std::vector<std::string> types = {"string!", "file!", "url!", "tag!", "email!", "ref!"};
    static const std::vector<std::string> delimiters = {
        "#\",\"", "#\"a\"", "#\"A\"", "\",\"", "\"ab\"", "\"AB\"", "\"\"", "\"^(e9)\"", "#\"^(c9)\"",
        "charset \"aeiou\"", "charset [#\"a\" - #\"c\"]", "next \"xy\"", "\" \"", "#\" \"", "\"^(263A)\"",
    };
    int failures = 0;
    for (uint64_t i = 0; i < count() && failures < 3; i++) {
        std::u32string text;
        for (uint32_t n = d.below(14); n; n--) {
            switch (d.below(6)) {
                case 0: text += U','; break;
                case 1: text += d.chance(50) ? U'a' : U'A'; break;
                case 2: text += U' '; break;
                default: text += some_char(d);
            }
        }
        set_text("nd-text", text, d);
        std::string series = "nd-series: to " + d.one_of(types) + " nd-text";
        if (d.chance(20)) series += " nd-series: next nd-series";
        ASSERT_EQ(eval(series), STATUS_OK);
        std::string code = "nd-run [split nd-series " + d.one_of(delimiters) + "] [nd-series]";
        if (d.chance(25)) code = "nd-shadowed [" + code + "]";
        if (!compare("split case " + std::to_string(i), code)) failures++;
    }
    static const std::vector<std::string> parts = {
        "\"ab\"", "\"\"", "\"^(e9)\"", "\"^(263A)\"", "\"^(1F600)\"", "next \"xyz\"", "#\"c\"", "#\"^(e9)\"",
        "#\"^(1F600)\"", "12", "-3", "1.5", "1e400", "%f", "<t>", "a@b.c", "1x2", "1.2.3", "#{01}", "#iss",
        "$1", "12:30", "50%", "[1 2]", "'w", "(1 + 1)", "none", "make map! [a 1]",
    };
    // Code only a block as written holds, for rejoin to run as it reduces:
    // values of words, operators, errors, exits and nested calls (each case
    // runs twice, so nothing here changes what the next run reads).
    static const std::vector<std::string> code = {
        "nd-n", "nd-n * 3", "nd-n / 2", "nd-s", "nd-wide", "nd-b", "(nd-n)", "(1 / 0)", "nd-unset-word",
        "(rejoin [nd-n \"x\" nd-s])", "(throw 1)", "(none)",
        "(break)", "first [w]", "nd-n * 3 + nd-n", "2147483647 + nd-n", "1.5 * nd-n", "nd-n < 3",
        "nd-n nd-minus 1", "nd-n +", "#nd-iss [1]", "nd-o/v", "nd-o/v * 2", "nd-o/f", "nd-o/nothing", "nd-b/2",
    };
    ASSERT_EQ(eval("nd-n: 7 nd-s: \"s^(e9)\" nd-wide: \"^(263A)\" nd-b: [1 2] nd-minus: make op! func [a b] [a - b] "
                   "nd-o: make object! [v: \"ov\" f: does [nd-n]]"),
              STATUS_OK);
    for (uint64_t i = 0; i < count() && failures < 3; i++) {
        // Reduced, or as written, words and parens kept for rejoin to reduce.
        bool written = d.chance(50);
        std::string block = written ? "nd-block: copy [" : "nd-block: reduce [";
        for (uint32_t n = d.below(6); n; n--) block += " " + (written && d.chance(40) ? d.one_of(code) : d.one_of(parts));
        block += "]";
        if (d.chance(30)) block += " nd-block: compose [" + d.one_of(parts) + " (nd-block)]";
        if (d.chance(20)) block += " nd-block: next nd-block";
        ASSERT_EQ(eval(block), STATUS_OK);
        std::string code = "nd-run [rejoin nd-block] [nd-block]";
        if (d.chance(25)) code = "nd-shadowed [" + code + "]";
        if (!compare("rejoin case " + std::to_string(i) + ": " + block, code)) failures++;
    }
    EXPECT_GE(answered_ * 4, cases_);
}

// replace in text of every width from any position, with patterns that
// match in either case, overlap, are chars or text of another width, are
// empty or come from the series itself, and values of the types the body
// takes and some it leaves to the library source.
TEST_F(NativeBodiesDifferentialTest, ReplaceAnswersAsTheLibrarySource) {
    Dice d(seed() * 104729 + 11);
    static const std::vector<std::string> types = {"string!", "string!", "string!", "file!", "tag!"};
    static const std::vector<std::string> patterns = {
        "\"a\"", "\"A\"", "\"aa\"", "\"a_\"", "#\"_\"", "#\"a\"", "#\"A\"", "\"\"", "\"^(e9)\"", "#\"^(c9)\"",
        "\"^(263A)\"", "next \"xa\"", "\"_^(1F600)\"", "1", "[\"a\"]", "charset \"a_\"", "nd-series", "next nd-series",
    };
    static const std::vector<std::string> values = {
        "\"\"", "\"b\"", "\"aa\"", "\"^(263A)^(263A)\"", "#\"-\"", "#\"^(1F600)\"", "next \"xyz\"", "12",
        "[1 2]", "'w", "nd-series", "does [\"f\"]", "#\"^(e9)\"", "\"^(e9)x\"", "#\"_\"",
    };
    int failures = 0;
    for (uint64_t i = 0; i < count() && failures < 3; i++) {
        std::u32string text;
        for (uint32_t n = d.below(14); n; n--) {
            switch (d.below(6)) {
                case 0: text += U'_'; break;
                case 1: text += d.chance(50) ? U'a' : U'A'; break;
                case 2: text += d.chance(50) ? U'\u00e9' : U'\u00c9'; break;
                default: text += some_char(d);
            }
        }
        set_text("nd-text", text, d);
        // Made afresh in each run: replace changes it.
        std::string series = "nd-series: to " + d.one_of(types) + " copy nd-text";
        if (d.chance(20)) series += " nd-series: next nd-series";
        std::string call = "replace";
        if (d.chance(60)) call += "/all";
        if (d.chance(25)) call += "/case";
        if (d.chance(5)) call += "/deep";
        std::string code = series + " nd-run [" + call + " nd-series " + d.one_of(patterns) + " " + d.one_of(values) +
                           "] [nd-series]";
        if (!compare("replace case " + std::to_string(i), code)) failures++;
    }
    // About one case in five is of the types the body takes.
    EXPECT_GE(answered_ * 6, cases_);
}

TEST_F(NativeBodiesDifferentialTest, FirstSecondAndEmptyAnswerAsTheLibrarySource) {
    Dice d(seed() * 104729 + 5);
    static const std::vector<std::string> values = {
        "1", "none", "'w", "to word! {w}", "[a b]", "(1 + 2)", ":print", "\"t\"", "'a/b", "1.5", "#\"c\"", "make object! [x: 1]",
    };
    static const std::vector<std::string> others = {
        "\"abc\"", "\"\"", "1.2.3", "3x4", "12:30:15", "1-Jan-2020", "#{0102}", "to paren! [1 2]", "5", "none",
        "make map! [a 1]", "tail [1 2]", "%file", "'w/x",
    };
    int failures = 0;
    for (uint64_t i = 0; i < count() && failures < 3; i++) {
        std::string make;
        if (d.chance(80)) {
            make = "nd-series: reduce [";
            for (uint32_t n = d.below(4); n; n--) make += " " + d.one_of(values);
            make += "]";
            if (d.chance(30)) make += " nd-series: skip nd-series " + std::to_string(d.below(4));
            if (d.chance(10)) make += " clear head nd-series";
        } else {
            make = "nd-series: " + d.one_of(others);
        }
        ASSERT_TRUE(made(make)) << make;
        static const std::vector<std::string> calls = {"first", "second", "empty?"};
        std::string call = d.one_of(calls);
        std::string code = "nd-run [" + call + " nd-series] [nd-series]";
        if (d.chance(25)) code = "nd-shadowed [" + code + "]";
        if (!compare(call + " case " + std::to_string(i) + ": " + make, code)) failures++;
    }
    EXPECT_GE(answered_ * 2, cases_);
}

// Angles of every kind of float! (the right angles, zeros of both signs,
// values whose sine or cosine is rounding noise, huge ones, infinities and
// NaN) and values of other types, which the argument check refuses before
// the body; a quarter run while the natives the library source calls hold
// another value.
TEST_F(NativeBodiesDifferentialTest, SinCosAndTanAnswerAsTheLibrarySource) {
    Dice d(seed() * 7919 + 3);
    static const std::vector<std::string> angles = {
        "0.0", "-0.0", "1.0", "-1.0", "pi", "0.0 - pi", "pi / 2", "0.0 - (pi / 2)", "pi * 2", "1e-300", "1e300",
        "1.0 / 0.0", "-1.0 / 0.0", "(1.0 / 0.0) - (1.0 / 0.0)", "0.5", "3.0e-16", "2.220446049250313e-16", "1.5707963267948966",
    };
    static const std::vector<std::string> others = {"1", "none", "\"1.0\"", "50%", "$1", "1x2", "[1.0]"};
    int failures = 0;
    for (uint64_t i = 0; i < count() && failures < 3; i++) {
        std::string make = "nd-angle: " + (d.chance(85) ? d.one_of(angles) : d.one_of(others));
        if (d.chance(40)) make += " nd-angle: nd-angle * " + std::to_string(d.below(2000)) + ".25";
        if (!made(make)) continue;
        static const std::vector<std::string> calls = {"sin", "cos", "tan"};
        std::string call = d.one_of(calls);
        std::string code = "nd-run [" + call + " :nd-angle] [:nd-angle]";
        if (d.chance(25)) {
            code = "nd-saved: reduce [:sine :cosine :tangent] set [sine cosine tangent] 42 " + code +
                   " set [sine cosine tangent] nd-saved";
        }
        if (!compare(call + " case " + std::to_string(i) + ": " + make, code)) failures++;
    }
    EXPECT_GE(answered_ * 2, cases_);
}

// A script's code: values, issues among them directives in any case, and
// blocks and parens nested around the walk's depth limit.
std::string some_code(Dice& d, uint32_t depth) {
    static const std::vector<std::string> plain = {
        "a", "b:", "1", "\"#if\"", "#foo", "#ifs", "#in", "a/b", "a/(#do)", "'w", "%f.txt", "#\"c\"", "<t>",
        "#{01}", "12:30", "$1", "1x2",
    };
    static const std::vector<std::string> names = {
        "#include", "#INCLUDE", "#Include-Binary", "#if", "#either", "#switch", "#case", "#do", "#Local",
        "#reset", "#trace", "#process", "#macro", "#system", "#system-global",
    };
    std::string code;
    for (uint32_t n = d.below(5); n; n--) {
        uint32_t pick = d.below(20);
        if (pick == 0) code += " " + d.one_of(names);
        else if (pick < 4 && depth < 8) code += d.chance(70) ? " [" + some_code(d, depth + 1) + "]" : " (" + some_code(d, depth + 1) + ")";
        else code += " " + d.one_of(plain);
    }
    return code;
}

TEST_F(NativeBodiesDifferentialTest, DirectivesAnswersAsTheLibrarySource) {
    Dice d(seed() * 15485863 + 7);
    int failures = 0;
    for (uint64_t i = 0; i < count() && failures < 3; i++) {
        std::string make = "nd-code: [" + some_code(d, 0) + "]";
        if (d.chance(20)) {
            // A chain near the depth limit, a directive or a block at its end.
            uint32_t levels = 195 + d.below(10);
            std::string chain(levels, '[');
            chain += d.chance(50) ? " #do" : " x";
            if (d.chance(50)) chain += " []";
            chain += std::string(levels, ']');
            make += " append/only nd-code " + chain;
        }
        if (d.chance(10)) make += " append/only nd-code nd-code";
        if (d.chance(20)) make += " nd-code: skip nd-code " + std::to_string(d.below(4));
        if (d.chance(10)) make += " nd-code: to paren! nd-code";
        ASSERT_TRUE(made(make)) << make;
        std::string code = "nd-run [preprocessor/directives? nd-code] []";
        if (!compare("directives? case " + std::to_string(i) + ": " + make, code)) failures++;
    }
    EXPECT_GE(answered_ * 2, cases_);
    // Names that are not all issues: the entry declines, the source answers.
    ASSERT_EQ(eval("nd-names: preprocessor/directive-names preprocessor/directive-names: [#do 1]"), STATUS_OK);
    EXPECT_TRUE(compare("other names", "nd-run [preprocessor/directives? [1 #do]] []"));
    ASSERT_EQ(eval("preprocessor/directive-names: nd-names"), STATUS_OK);
}

TEST_F(NativeBodiesDifferentialTest, LoadCsvAndToCsvAnswerAsTheLibrarySource) {
    Dice d(seed() * 7919 + 4);
    static const std::vector<char32_t> delimiters = {U',', U',', U';', U'\t', U'|', U'a', U' ', 0xE9};
    static const std::vector<char32_t> quotes = {U'"', U'"', U'\'', U'q', U'Q', 0x263A, 0xE9};
    static const std::vector<std::string> refinement_sets = {
        "", "", "/header", "/as-columns", "/as-records", "/flat", "/trim", "/header/as-records",
        "/header/as-columns", "/as-columns/as-records", "/flat/header", "/trim/header", "/flat/trim",
    };
    int failures = 0;
    for (uint64_t i = 0; i < count() && failures < 3; i++) {
        char32_t delimiter = d.one_of(delimiters);
        char32_t quote = d.chance(25) ? d.one_of(quotes) : U'"';
        set_text("nd-text", csv_text(d, delimiter, quote), d);
        std::string refinements = d.one_of(refinement_sets);
        std::string args = " nd-text";
        auto quoted_char = [](char32_t c) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "#\"^(%X)\"", unsigned(c));
            return std::string(hex);
        };
        if (delimiter != U',' || d.chance(15)) {
            refinements += "/with";
            args += d.chance(20) ? " to string! " + quoted_char(delimiter) : " " + quoted_char(delimiter);
            if (d.chance(5)) args = " nd-text \"\"";
        }
        if (quote != U'"' || d.chance(10)) {
            refinements += "/quote";
            args += " " + quoted_char(quote);
        }
        std::string code = "nd-run [load-csv" + refinements + args + "] [nd-text]";
        if (d.chance(8)) {
            set_bytes("nd-bytes", csv_text(d, U',', U'"'), d);
            code = "nd-run [system/codecs/csv/decode nd-bytes] [nd-bytes]";
        }
        if (!compare("load-csv case " + std::to_string(i), code)) failures++;
    }
    ValueMaker values(d);
    static const std::vector<std::string> cells = {
        "\"a\"", "\"a b\"", "\"q\"\"q\"", "\"x,y\"", "\"l^/f\"", "\"c^Mr\"", "\"t^-b\"", "\"^(e9)\"", "1", "2.5",
        "none", "#\"c\"", "'w", "[1 2]", "\"\"", "\"q'q\"", "%f", "<t>", "\"a;b\"",
    };
    auto record = [&](uint32_t n) {
        std::string s = "reduce [";
        for (uint32_t k = 0; k < n; k++) s += " " + d.one_of(cells);
        return s + "]";
    };
    for (uint64_t i = 0; i < count() && failures < 3; i++) {
        std::string data;
        uint32_t width = 1 + d.below(3);
        switch (d.below(6)) {
            case 0: data = record(width * (1 + d.below(3)) + (d.chance(15) ? 1 : 0)); break;
            case 1: case 2: {
                data = "reduce [";
                for (uint32_t r = d.below(4); r; r--) data += " " + record(d.chance(15) ? width + 1 : width);
                data += "]";
                break;
            }
            case 3: {
                // Map keys are words or texts (as load-csv/as-records makes
                // them), the texts in both letter cases.
                static const std::vector<std::string> names = {"a", "b", "c"};
                static const std::vector<std::string> text_keys = {"\"a\"", "\"b\"", "\"A\""};
                data = "reduce [";
                for (uint32_t r = d.below(4); r; r--) {
                    bool is_map = d.chance(50);
                    data += is_map ? " make map! reduce [" : " make object! [";
                    for (uint32_t k = 1 + d.below(3); k; k--) {
                        const std::string& n = d.one_of(names);
                        std::string key = d.chance(50) ? "'" + n : d.one_of(text_keys);
                        data += is_map ? " " + key + " " + d.one_of(cells) : " " + n + ": " + d.one_of(cells);
                    }
                    data += "]";
                }
                data += "]";
                break;
            }
            case 4: data = "make map! reduce ['a " + record(width) + " 'b " + record(d.chance(15) ? width + 1 : width) + "]"; break;
            default: data = values.value(2);
        }
        std::string make = "nd-data: (" + data + ")";
        if (!made(make)) continue;
        std::string refinements, args = " :nd-data";
        if (d.chance(30)) {
            refinements += "/with";
            args += d.one_of(std::vector<std::string>{" #\";\"", " \"::\"", " #\"a\"", " \"\"", " #\"^(e9)\""});
        }
        if (d.chance(25)) {
            refinements += "/skip";
            args += " " + std::to_string(int(d.below(4)) - 1);
        }
        if (d.chance(25)) {
            refinements += "/quote";
            args += d.one_of(std::vector<std::string>{" #\"'\"", " #\"q\"", " #\"^(263A)\""});
        }
        std::string code = "nd-run [to-csv" + refinements + args + "] [nd-data]";
        if (!compare("to-csv case " + std::to_string(i) + ": " + make, code)) failures++;
    }
    EXPECT_GE(answered_ * 4, cases_);
}

}  // namespace
}  // namespace kov::test

// Syntax errors: their id, what they name, their line text and excerpt,
// and the values a failed load leaves behind.
#include <functional>

#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/error.h"
#include "tests/unit/lexer-fixture.h"

namespace kov::test {
namespace {

struct ErrorCase {
    const char* text;
    ErrorId id;
    const char* what;     // datatype name or missing delimiter ("" for none)
    const char* excerpt;
};

const ErrorId kInvalid = err::syntax::invalid;
const ErrorId kMissing = err::syntax::missing;
const ErrorId kBadChar = err::syntax::bad_char;
const ErrorId kMalconstruct = err::syntax::malconstruct;

void expect_errors(LexerTest* test, const ErrorCase* cases, size_t n,
                   const std::function<void(const std::string&)>& load) {
    for (size_t i = 0; i < n; i++) {
        const ErrorCase& c = cases[i];
        SCOPED_TRACE(c.text);
        Throw t = raised([&] { load(c.text); });
        SyntaxError e = syntax_error(t);
        EXPECT_EQ(e.id, c.id);
        EXPECT_EQ(e.what, c.what);
        EXPECT_EQ(e.excerpt, c.excerpt);
        EXPECT_EQ(e.line.rfind("(line ", 0), 0u);
    }
}

TEST_F(LexerTest, SyntaxErrorsNameTheirCause) {
    const ErrorCase cases[] = {
        // word kinds
        {"'a:", kInvalid, "lit-word!", "'a:"},
        {":a:", kInvalid, "word!", ":a:"},
        {"#", kInvalid, "issue!", "#"},
        {"a\xE0\x80\x80", kInvalid, "word!", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"'/a", kInvalid, "refinement!", "'/a"},
        // numbers
        {"1a", kInvalid, "integer!", "1a"},
        {"1''000", kInvalid, "integer!", "1''000"},
        {"1h 2", kInvalid, "integer!", "1h 2"},
        {"123456789h", kInvalid, "integer!", "123456789h"},
        {"Ah", kInvalid, "word!", "Ah"},
        {"5.#INF", kInvalid, "float!", "5.#INF"},
        {"1.#INFX", kInvalid, "float!", "1.#INFX"},
        {"10:20:", kInvalid, "time!", "10:20:"},
        {"1:2:3:4", kInvalid, "time!", "1:2:3:4"},
        // strings and chars
        {"\"abc", kInvalid, "string!", "\"abc"},
        {"\"a\nb\"", kInvalid, "string!", "\"a"},
        {"x {a{b}", kInvalid, "string!", "{a{b}"},
        {"{a", kInvalid, "string!", "{a"},
        {"\"^(110000)\"", kInvalid, "string!", "\"^(110000)\""},
        {"\"^(0000041)\"", kInvalid, "string!", "\"^(0000041)\""},
        {"\"^(12 \"", kInvalid, "string!", "\"^(12 \""},
        {"\"^(tabx)\"", kInvalid, "string!", "\"^(tabx)\""},
        {"\"\xE0\x80\x80\"", kInvalid, "string!", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\"\xF5\x80\x80\x80\"", kInvalid, "string!", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\"\xC3\"", kInvalid, "string!", "\"\xEF\xBF\xBD\""},
        {"\"\x80\"", kInvalid, "string!", "\"\xEF\xBF\xBD\""},
        {"#\"\"", kInvalid, "char!", "#\"\""},
        {"#\"ab\"", kInvalid, "char!", "#\"ab\""},
        {"#\"^\"", kInvalid, "char!", "#\"^\""},
        {"%{a}%%", kInvalid, "string!", "%{a}%%"},
        {"%%{a}% ", kInvalid, "string!", "%%{a}% "},
        // binaries name the bad digit, or the first digit of a byte cut short
        {"#{0g}", kInvalid, "binary!", "g}"},
        {"#{G0}", kInvalid, "binary!", "G0}"},
        {"#{00 0g}", kInvalid, "binary!", "g}"},
        {"#{abcde}", kInvalid, "binary!", "e}"},
        {"#{ab cd e}", kInvalid, "binary!", "e}"},
        {"#{0a 0}", kInvalid, "binary!", "0}"},
        {"#{00;x\n0}", kInvalid, "binary!", "0}"},
        // structure
        {"[1 2", kMissing, "]", "[1 2"},
        {"1 2]", kMissing, "[", "]"},
        {"(1]", kMissing, ")", "]"},
        {"[1)", kMissing, "]", ")"},
        {"#[a 1", kMissing, "]", "#[a 1"},
        {"(x , y)", kMissing, "(", ")"},
        {"1,2", kInvalid, "point2D!", ",2"},
        {"}", kBadChar, "", "}"},
        {"a\\b", kBadChar, "", "\\b"},
        // construction syntax compares whole names
        {"#(foo)", kMalconstruct, "", "#(foo)"},
        {"#()", kMalconstruct, "", "#()"},
        {"#(t)", kMalconstruct, "", "#(t)"},
        {"#(int)", kMalconstruct, "", "#(int)"},
        {"#(truex)", kMalconstruct, "", "#(truex)"},
    };
    expect_errors(this, cases, std::size(cases), [&](const std::string& text) { load(text); });
}

// Paths end on a terminator and separate items only by a slash.
TEST_F(LexerTest, PathErrors) {
    const ErrorCase cases[] = {
        {"a/b:/c", kInvalid, "path!", "a/b:/c"},
        {"a/1:/c", kInvalid, "path!", "a/1:/c"},
        {"a/(b)cd", kInvalid, "path!", "a/(b)cd"},
        {"a/\"s\"b", kInvalid, "path!", "a/\"s\"b"},
        {"a/b/", kInvalid, "path!", "a/b/"},
        {"a/ b", kInvalid, "path!", "a/ b"},
        {"a/#[true)", kInvalid, "issue!", "#[true)"},
        // a get-path or lit-path cannot become a set-path
        {":a/b:", kBadChar, "", ""},
        {"'a/b: 1", kBadChar, "", " 1"},
        {"a/", kBadChar, "", "a/"},
    };
    expect_errors(this, cases, std::size(cases), [&](const std::string& text) { load(text); });
}

TEST_F(LexerTest, ExcerptStopsAtLineEndOrThirtyBytes) {
    std::string long_line = "1a" + std::string(48, 'x');
    SyntaxError e = syntax_error(raised([&] { load(long_line); }));
    EXPECT_EQ(e.excerpt, "1a" + std::string(28, 'x'));
    e = syntax_error(raised([&] { load("1a x\ny"); }));
    EXPECT_EQ(e.excerpt, "1a x");
    // A character starting before byte 30 is whole; one starting at 30 is out.
    std::string wide = std::string(29, 'a') + "\xC3\xA9" + "b";
    e = syntax_error(raised([&] { load("1" + wide); }));
    EXPECT_EQ(e.excerpt, "1" + std::string(28, 'a') + "a");
    e = syntax_error(raised([&] { load("1" + std::string(28, 'a') + "\xC3\xA9" + "b"); }));
    EXPECT_EQ(e.excerpt, "1" + std::string(28, 'a') + "\xC3\xA9");
    e = syntax_error(raised([&] { load("a\n\nb\n1a"); }));
    EXPECT_EQ(e.line, "(line 4)");
}

// An error's line counts the line feeds inside the tokens before it, also
// when such a token is ended by a line feed of its own, and only those
// when a token without one is.
TEST_F(LexerTest, ErrorLinesCountLineFeedsInsideTokens) {
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"a\n1a", "(line 2)"},
        {"; note\n1a", "(line 2)"},
        {"12:30\n\n1a", "(line 3)"},
        {"#{00\n11}\n1a", "(line 3)"},
        {"#{00 ; x\n11}\n1a", "(line 3)"},
        {"{a\nb}\n1a", "(line 3)"},
        {"{a{\n}b}\n1a", "(line 3)"},
        {"%{a\nb}%\n1a", "(line 3)"},
        {"<a\nb>\n1a", "(line 3)"},
        {"<a '\n' b>\n1a", "(line 3)"},
        {"\"a^\nb\"\n1a", "(line 3)"},
        {"#\"^\n\"\n1a", "(line 3)"},
        {"#(a\nb)\n1a", "(line 2)"},  // the construct's own error, at its end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SyntaxError e = syntax_error(raised([&] { load(c.text); }));
        EXPECT_EQ(e.line, c.line);
    }
}

TEST_F(LexerTest, AFailedLoadKeepsTheValuesBeforeTheError) {
    Cell target;
    cell::make(&target, TYPE_BLOCK, 0, memory::alloc_cells(4));
    std::string text = "1 2 3a";
    raised([&] {
        lexer::scan(nullptr, bytes(text), uint32_t(text.size()), false, true, true, false, nullptr, nullptr, nullptr,
                    &target);
    });
    EXPECT_EQ(describe(&target), "[1 2]");

    // Open blocks close with what they hold; the open path is dropped.
    Cell out;
    cell::make(&out, TYPE_NONE);
    text = "x [1 (2 a/b/1a";
    raised([&] {
        lexer::scan(&out, bytes(text), uint32_t(text.size()), false, true, true, false, nullptr, nullptr, nullptr,
                    nullptr);
    });
    EXPECT_EQ(describe(&out), "[x [1 (2)]]");

    // A delimiter missing at the end stores nothing.
    cell::make(&out, TYPE_NONE);
    text = "1 [2";
    raised([&] {
        lexer::scan(&out, bytes(text), uint32_t(text.size()), false, true, true, false, nullptr, nullptr, nullptr,
                    nullptr);
    });
    EXPECT_EQ(cell::type(&out), uint32_t(TYPE_NONE));

    // A word whose making raises (the memory ran out) leaves no cell behind.
    lexer::set_word_maker([](Cell* c, const uint8_t* name, uint32_t length, uint32_t kind) {
        if (std::string(reinterpret_cast<const char*>(name), length) == "boom") error::fire(err::internal::no_memory);
        cell::set_type(word::make_at(symbol::from_utf8(reinterpret_cast<const char*>(name), length), c), kind);
    });
    cell::make(&target, TYPE_BLOCK, 0, memory::alloc_cells(4));
    text = "1 x [2 y boom z]";
    Throw t = raised([&] {
        lexer::scan(nullptr, bytes(text), uint32_t(text.size()), false, true, true, false, nullptr, nullptr, nullptr,
                    &target);
    });
    EXPECT_EQ(t.error, err::internal::no_memory);
    EXPECT_EQ(describe(&target), "[1 x [2 y]]");

    // And the next scan starts clean.
    EXPECT_EQ(loaded("3 4"), "3 4");
    EXPECT_EQ(lexer::active_scans(), 0u);
}

TEST_F(LexerTest, MissingDelimiterInScanModesGivesErrorAndNone) {
    Cell out;
    cell::make(&out, TYPE_INTEGER, 0, 1);
    std::string text = "[1 2";
    EXPECT_EQ(lexer::scan(&out, bytes(text), uint32_t(text.size()), false, true, false, false, nullptr, nullptr,
                          nullptr, nullptr),
              TYPE_ERROR);
    EXPECT_EQ(cell::type(&out), uint32_t(TYPE_NONE));
}

}  // namespace
}  // namespace kov::test

// Loading text into values: every token kind whose datatype exists,
// delimited, typed and converted, and the mended behaviours.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/symbol.h"
#include "runtime/dtoa.h"
#include "tests/unit/lexer-fixture.h"

namespace kov::test {
namespace {

struct Case {
    const char* text;
    const char* values;  // the loaded items, as `describe` writes them
};

TEST_F(LexerTest, LoadsEachTokenKind) {
    const Case cases[] = {
        // integers, and the float fallback past 32 bits or 10 digits
        {"2147483647 2147483648 -2147483648 12345678901", "2147483647 2147483648.0 -2147483648 12345678901.0"},
        {"00000000001 1'000 +5 -0 0", "1.0 1000 5 0 0"},
        {"FFh FFFFFFFFh 10h ffh 0Ah", "255 -1 16 ffh 10"},
        // floats, percents and the special forms
        {"1.5 .5 -2.5e3 1e-3 1'000.5 1.0", "1.5 0.5 -2500.0 0.001 1000.5 1.0"},
        {"50% 1.5% -1.5%", "50.0% 1.5% -1.5%"},
        {"1.#INF -1.#INF 1.#nan +1.#Inf", "1.#INF -1.#INF 1.#NaN 1.#INF"},
        {"1e400", "1.#INF"},
        // times
        {"10:20.5 -1:30 10:75 1:2:3.5 +0:1", "time:620.5 time:-5400.0 time:40500.0 time:3723.5 time:60.0"},
        {"1:02:03 -0:00 0:0:59 1'0:0 123456789:0 1234567890:0:0",
         "time:3723.0 time:-0.0 time:59.0 time:36000.0 time:444444440400.0 time:4444444404000.0"},
        // strings, escapes, brace strings and raw strings
        {"\"abc\" \"a^/b\" \"^(41)^(tab)\" \"^(line)\" {a{b}c} {a^}b}", "\"abc\" \"a^/b\" \"A^-\" \"^/\" \"a{b}c\" \"a}b\""},
        {"\"^(esc)^(DEL)^(null)^(back)^(page)^A^@^-^~^^^\"\"", "\"^(1B)^(7F)^(0)^(8)^(C)^(1)^(0)^-^(7F)^^^\"\""},
        {"\"caf\xC3\xA9\" \"^(E9)\" \"^(20AC)\" \"^(1F600)\"", "\"caf\xC3\xA9\" \"\xC3\xA9\" \"\xE2\x82\xAC\" \"\xF0\x9F\x98\x80\""},
        {"%{a}b}% %%{x}% y}%% %{}%", "\"a}b\" \"x}% y\" \"\""},
        {"{multi\nline}", "\"multi^/line\""},
        // chars
        {"#\"a\" #\"^(41)\" #\"^/\" #\"\xC3\xA9\" #\"^\"\"", "#\"a\" #\"A\" #\"^(A)\" #\"^(E9)\" #\"\"\""},
        // words in their kinds
        {"a a: :a 'a /a #a / // + - . = < <= a.b", "a a: :a 'a /a #a / // + - . = < <= a.b"},
        // blocks, parens, paths
        {"[1 [2] (3 [])] ()", "[1 [2] (3 [])] ()"},
        {"a/b/c a/1 a/b: :a/b 'a/b a/(b)/c a/\"s\" a/#(true)", "a/b/c a/1 a/b: :a/b 'a/b a/(b)/c a/\"s\" a/true"},
        {"(a/b)[a/b]a/b;x", "(a/b) [a/b] a/b"},
        // construction syntax
        {"#(true) #(FALSE) #(none) #(unset) #(integer!) #(Block) #(datatype!)",
         "true false none unset integer! block! datatype!"},
        // comments, NUL and blanks
        {"1 ;c", "1"},
        {"1 ;c\n2", "1\n2"},
        {" \t\r\n\x01\x0C ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            EXPECT_EQ(loaded(c.text), c.values);
        } catch (const Throw& t) {
            ADD_FAILURE() << "raised " << t.error.index << " " << syntax_error(t).excerpt;
        }
    }
}

TEST_F(LexerTest, NulEndsTheInput) {
    const char text[] = "a\0b";
    EXPECT_EQ(loaded(std::string(text, 3)), "a");
    EXPECT_EQ(loaded(std::string("\0[", 2)), "");
}

TEST_F(LexerTest, PercentRoundsOnce) {
    // 0.1% is the float nearest 0.001, not 0.1 / 100 rounded a second time.
    Cell block = load("0.1% 0.7% 1.1%");
    const Cell* items = reinterpret_cast<const Cell*>(memory::buffer_of(block.data2)->data());
    EXPECT_EQ(cell::get_double(&items[0]), 0.001);
    EXPECT_EQ(cell::get_double(&items[1]), 0.007);
    EXPECT_EQ(cell::get_double(&items[2]), 0.011);
}

// Loaded floats and percents are the doubles the general correctly rounded
// converter gives, bit for bit, whatever the shape of the text: short texts
// with a near exponent, and the ones just past each limit of a shortcut
// (15 and 16 significant digits, leading and trailing zeros, powers of ten
// near 22, signs, apostrophes); `to float!` reads a comma as the point.
TEST_F(LexerTest, FloatsMatchTheGeneralConverterBitForBit) {
    std::vector<std::string> texts = {
        "0.0", "-0.0", "+0.0", "0e5", "-0.0e-30", "1.0", "1'000.5", "0.1", "0.3", "-2.5e-3",
        "123456789012345.0", "1234567890123456.0", "12345678901234567.0", "0.000000000000000000001234",
        "999999999999999e22", "999999999999999e23", "1e22", "1e23", "1e-22", "1e-23", "4.35679e-22",
        "9007199254740993.0", "0.1e1", "100000000000000000000000.0", "1.000000000000000", "1.0000000000000000", "5.",
        "2.2250738585072014e-308", "1.7976931348623157e308", "5e-324", "1e400", "3.14159", "1.5E+3", "1.5e-0",
        // leading zeros and points, signs, separators, exponents written long or reached through the fraction
        "007.25", ".5", "-.5", "+.5", "-5.", "00.0e0", "-00012.5e-2", "1'2'3.4'5", "1.5e022", "1.5e+0022",
        "0.5e-22", "0.5e-21", "-1e-22", "-1e-23", "+1e+22", "-1e23", "123456789012345e-22", "123456789012345e-23",
        "1234567890123456e-22", "0.000000000000001e22", "999999999999999.0e22", "-0.999999999999999e-21",
    };
    uint64_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(seed >> 33);
    };
    for (int i = 0; i < 3000; i++) {
        std::string t = next() % 4 == 0 ? "-" : "";
        uint32_t whole = 1 + next() % 9, fraction = 1 + next() % 10;
        for (uint32_t d = 0; d < whole; d++) t += char('0' + next() % 10);
        t += '.';
        for (uint32_t d = 0; d < fraction; d++) t += char('0' + next() % 10);
        if (next() % 2) t += "e" + std::to_string(int(next() % 61) - 30);
        texts.push_back(t);
    }
    // Percents are written without an exponent.
    struct Expected {
        std::string text;
        int shift;
    };
    std::vector<Expected> expected;
    std::string source;
    for (const std::string& t : texts) {
        source += t + " ";
        expected.push_back({t, 0});
        if (t.find_first_of("eE") == std::string::npos) {
            source += t + "% ";
            expected.push_back({t, -2});
        }
    }
    Cell block = load(source);
    gc::Roots roots;
    roots.add(&block);
    const Cell* items = reinterpret_cast<const Cell*>(memory::buffer_of(block.data2)->data());
    for (size_t i = 0; i < expected.size(); i++) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.text + (e.shift ? "%" : ""));
        ASSERT_EQ(cell::type(&items[i]), e.shift ? TYPE_PERCENT : TYPE_FLOAT);
        std::string plain;
        for (char c : e.text) {
            if (c != '\'') plain += c == ',' ? '.' : c;
        }
        int left = 99;
        double want = dtoa::strtod(plain.data(), plain.data() + plain.size(), e.shift, &left);
        ASSERT_EQ(left, 0);
        double got = cell::get_double(&items[i]);
        uint64_t a, b;
        std::memcpy(&a, &want, 8);
        std::memcpy(&b, &got, 8);
        EXPECT_EQ(a, b);
        if (e.shift == 0) {
            std::string comma = e.text;
            std::replace(comma.begin(), comma.end(), '.', ',');
            int error = 99;
            got = lexer::scan_float(bytes(comma), uint32_t(comma.size()), 1, &error);
            EXPECT_EQ(error, 0);
            std::memcpy(&b, &got, 8);
            EXPECT_EQ(a, b) << comma;
        }
    }
}

TEST_F(LexerTest, StringsTakeTheNarrowestUnitOfTheirText) {
    struct UnitCase {
        const char* text;
        uint32_t unit;
    } cases[] = {
        {"\"abc\"", 1}, {"\"^(E9)\"", 1}, {"\"^(100)\"", 2}, {"\"^(10000)\"", 4},
        {"\"\xF0\x9F\x98\x80\"", 4}, {"{a^(20AC)}", 2},
        // Latin-1 text in UTF-8 keeps 1-byte units, in every string-shaped token.
        {"\"h\xC3\xA9llo\"", 1}, {"{\xC3\xBF^/}", 1}, {"%\xC3\xA9", 1}, {"<\xC3\xA9>", 1},
        {"\"\xC4\x80\"", 2}, {"\"\xC3\xA9\xE2\x82\xAC\"", 2}, {"\"\xC3\xA9\xF0\x9F\x98\x80\"", 4},
    };
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(c.text);
        Cell block = load(c.text);
        const Cell* s = reinterpret_cast<const Cell*>(memory::buffer_of(block.data2)->data());
        EXPECT_EQ(string::buffer(s)->unit(), c.unit);
    }
}

TEST_F(LexerTest, NewLineFlagMarksValuesAfterALineFeed) {
    Cell block = load("a\nb c [\nd]\n{e\nf} {g\nh}");
    const Cell* items = reinterpret_cast<const Cell*>(memory::buffer_of(block.data2)->data());
    const bool expected[] = {false, true, false, false, true, false};
    for (int i = 0; i < 6; i++) EXPECT_EQ(cell::new_line(&items[i]), expected[i]) << i;
    // Inside the block, d follows a line feed.
    const Cell* inner = reinterpret_cast<const Cell*>(memory::buffer_of(items[3].data2)->data());
    EXPECT_TRUE(cell::new_line(inner));
}

// A Unicode space separates words like a blank, also before a token.
TEST_F(LexerTest, UnicodeSpacesSeparateTokens) {
    const Case cases[] = {
        {"a\xC2\xA0" "b", "a b"},
        {"a \xC2\xA0" "1", "a 1"},
        {"\xE3\x80\x80" "x\xE2\x80\x8B" "42", "x 42"},
        {"\xC2\xA0", ""},
        {"x\xC2\xA0", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(loaded(c.text), c.values);
    }
}

TEST_F(LexerTest, ResultsGoToTargetAndDestination) {
    // Appended to a target block after what it holds.
    Cell target;
    cell::make(&target, TYPE_BLOCK, 0, memory::alloc_cells(4));
    {
        Cell* zero = block::alloc_tail(&target);
        cell::make(zero, TYPE_INTEGER, 0, 0);
    }
    lexer::scan(nullptr, bytes("1 2"), 3, false, true, true, false, nullptr, nullptr, nullptr, &target);
    EXPECT_EQ(describe(&target), "[0 1 2]");

    // One value: the first value alone, and the length it consumed.
    Cell one;
    uint32_t consumed = 0;
    std::string text = "1 [2] 3";
    EXPECT_EQ(lexer::scan(&one, bytes(text), uint32_t(text.size()), true, true, true, false, &consumed, nullptr,
                          nullptr, nullptr),
              TYPE_INTEGER);
    EXPECT_EQ(describe(&one), "1");
    EXPECT_EQ(consumed, 1u);

    // One value inside a block.
    Cell boxed;
    lexer::scan(&boxed, bytes("[a] b"), 5, true, true, true, true, &consumed, nullptr, nullptr, nullptr);
    EXPECT_EQ(describe(&boxed), "[[a]]");
    EXPECT_EQ(consumed, 3u);

    // One value of an empty text: nothing stored, type 0.
    Cell untouched;
    cell::make(&untouched, TYPE_INTEGER, 0, 7);
    EXPECT_EQ(lexer::scan(&untouched, bytes(" "), 1, true, true, true, false, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(describe(&untouched), "7");
    EXPECT_EQ(describe(&(untouched = load(""))), "[]");
}

// A block of many items at the top of the work area becomes a series in the
// area's own memory, with the cells below it (outer items, open markers)
// kept in a fresh area. The values are those a copy gives; the series
// survives a collection, grows like any other, and the area serves the
// next load.
TEST_F(LexerTest, LargeBlocksKeepTheirValuesWhenTheyTakeTheWorkArea) {
    constexpr int kItems = 150000;  // 2.4 MB of cells: a big buffer of its own
    std::string items;
    for (int i = 0; i < kItems; i++) (items += std::to_string(i)) += i % 1000 == 999 ? '\n' : ' ';
    items.pop_back();
    struct Shape {
        const char* before;
        const char* after;
        std::vector<uint32_t> path;  // the indexes that lead to the large block
    };
    const Shape shapes[] = {
        {"", "", {}},                      // the whole top level
        {"[", "]", {0}},                   // the outermost block
        {"a \"b\" [", "] c", {2}},          // values around it
        {"[x [", "] y]", {0, 1}},          // nested, closed within another
        {"(", ")", {0}},
        {"x/y [", "]", {1}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.before);
        std::string text = shape.before + items + shape.after;
        Cell block = load(text);
        gc::Roots roots;
        roots.add(&block);
        EXPECT_LT(lexer::work_area_capacity(), uint32_t(kItems)) << "the area's cells went to the block";
        EXPECT_EQ(describe_items(&block, " "), text);
        gc::collect();
        EXPECT_STREQ(gc::check_heap(), "");
        EXPECT_EQ(describe_items(&block, " "), text);
        // The large block grows and collects as any series.
        // (Walked again after each collection, which may move the outer blocks.)
        auto large = [&] {
            Cell* c = &block;
            for (uint32_t i : shape.path) c = block::cell_at(c, i);
            return c;
        };
        ASSERT_EQ(uint32_t(block::buffer(large())->used() / 16), uint32_t(kItems));
        Cell extra;
        cell::make(&extra, TYPE_INTEGER, 0, uint32_t(-1));
        block::append_copy(large(), &extra);
        gc::collect();
        EXPECT_STREQ(gc::check_heap(), "");
        EXPECT_EQ(describe(block::cell_at(large(), uint32_t(kItems))), "-1");
        EXPECT_EQ(describe(block::cell_at(large(), uint32_t(kItems - 1))), std::to_string(kItems - 1));
        EXPECT_EQ(loaded("1 [2]"), "1 [2]");
    }

    // A map's items become the map where they lie, as a copy would.
    std::string pairs = "#[" + items + (kItems % 2 ? " 0]" : "]");
    std::string filler;
    for (int i = 0; i < kItems / 8; i++) filler += "w ";
    Cell taken = load(pairs);
    gc::Roots roots;
    roots.add(&taken);
    Cell copied = load(filler + pairs);
    roots.add(&copied);
    EXPECT_EQ(mold_text(block::cell_at(&taken, 0)), mold_text(block::cell_at(&copied, uint32_t(kItems / 8))));

    // A syntax error after a large block: the error as before, and the area
    // is whole for the next load.
    Throw t = raised([&] { load("[" + items + "] 1a"); });
    EXPECT_EQ(t.error, err::syntax::invalid);
    EXPECT_EQ(loaded("[1] 2"), "[1] 2");
}

TEST_F(LexerTest, ScanAndPrescanModesAnswerTheFirstType) {
    struct TypeCase {
        const char* text;
        int scanned;
        int prescanned;
    } cases[] = {
        {"1.5", TYPE_FLOAT, TYPE_FLOAT},
        {"1a", TYPE_ERROR, TYPE_ERROR},
        {"abc", TYPE_WORD, TYPE_WORD},
        {"[a 1a]", TYPE_ERROR, TYPE_ERROR},
        {"12345678901", TYPE_FLOAT, TYPE_INTEGER},
        {"a/b c", TYPE_PATH, TYPE_PATH},
        {"#(true)", TYPE_LOGIC, TYPE_LOGIC},
        {"#(integer!)", TYPE_DATATYPE, TYPE_DATATYPE},
        {"1h", TYPE_ERROR, TYPE_INTEGER},
        {"2020-01-01 x", TYPE_DATE, TYPE_DATE},
        {"1x2", TYPE_PAIR, TYPE_PAIR},
        {"1.2.3", TYPE_TUPLE, TYPE_TUPLE},
        {"$1.50", TYPE_MONEY, TYPE_MONEY},
        {"#{00}", TYPE_BINARY, TYPE_BINARY},
        {"<a>", TYPE_TAG, TYPE_TAG},
        {"http://x", TYPE_URL, TYPE_URL},
        {"a@b", TYPE_EMAIL, TYPE_EMAIL},
        {"@a", TYPE_REF, TYPE_REF},
        {"%f", TYPE_FILE, TYPE_FILE},
        {"(1, 2)", TYPE_POINT2D, TYPE_POINT2D},
        {"[1 2", TYPE_ERROR, TYPE_ERROR},
        // value tokens inside a series are delimited whole in every mode
        {"[\"a]\" #\"]\" %\"]\" <]> %{]}% ((1, 2))]", TYPE_BLOCK, TYPE_BLOCK},
        {"((1,) ", TYPE_ERROR, TYPE_ERROR},  // found by fuzzing: a point inside a paren, prescanned
        {"", 0, 0},
        {"; only", 0, 0},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scanned_type(c.text), c.scanned);
        EXPECT_EQ(prescanned_type(c.text), c.prescanned);
    }
}

TEST_F(LexerTest, WordsWaitForTheirMaker) {
    lexer::set_word_maker(nullptr);
    Throw t = raised([&] { load("a"); });
    EXPECT_EQ(t.error, err::internal::not_done);
    EXPECT_EQ(t.args[0].data1, uint32_t(TYPE_WORD));
}

TEST_F(LexerTest, ScanStringReadsAStringValue) {
    Cell text;
    string::make_at(&text, 8, 2);
    const uint32_t code_points[] = {0x20AC, ' ', 'a', ' ', '"', 0xE9, '"', ' ', 'b'};
    for (uint32_t cp : code_points) string::append_code_point(string::buffer(&text), cp);
    Cell out;
    uint32_t consumed = 0;
    lexer::scan_string(&out, &text, -1, false, true, true, false, &consumed, nullptr, nullptr);
    EXPECT_EQ(describe(&out), "[\xE2\x82\xAC a \"\xC3\xA9\" b]");
    EXPECT_EQ(consumed, 9u);  // characters, not bytes
    // A length past the tail is cut to it; a shorter one stops there.
    lexer::scan_string(&out, &text, 1000, false, true, true, false, &consumed, nullptr, nullptr);
    EXPECT_EQ(consumed, 9u);
    lexer::scan_string(&out, &text, 3, false, true, true, false, &consumed, nullptr, nullptr);
    EXPECT_EQ(describe(&out), "[\xE2\x82\xAC a]");
}

// A string is scanned as the UTF-8 of its characters whatever its unit
// (one-byte units hold ASCII only): runs of ASCII of every length around
// one wider character (where the re-encoding goes from many units at a
// time to one) load as the same text loaded from its bytes.
TEST_F(LexerTest, ScanStringLoadsWhatItsBytesLoadAtEveryUnitWidth) {
    const struct {
        uint32_t unit;
        uint32_t wide;
        const char* utf8;
    } widths[] = {{1, 'c', "c"}, {2, 0xE9, "\xC3\xA9"}, {2, 0x20AC, "\xE2\x82\xAC"}, {4, 0x1F600, "\xF0\x9F\x98\x80"}};
    for (const auto& w : widths) {
        for (uint32_t before = 0; before <= 40; before++) {
            for (uint32_t after : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 33u}) {
                SCOPED_TRACE(testing::Message() << "unit " << w.unit << " before " << before << " after " << after);
                std::string run_before, run_after;
                for (uint32_t k = 0; k < before; k++) run_before += char('a' + k % 26);
                for (uint32_t k = 0; k < after; k++) run_after += char('A' + k % 26);
                std::string utf8 = "x\"" + run_before + w.utf8 + run_after + "\" y" + run_after;
                Cell text;
                string::make_at(&text, uint32_t(utf8.size()), w.unit);
                auto append = [&](uint32_t cp) { string::append_code_point(string::buffer(&text), cp); };
                append('x');
                append('"');
                for (char c : run_before) append(uint8_t(c));
                append(w.wide);
                for (char c : run_after) append(uint8_t(c));
                append('"');
                append(' ');
                append('y');
                for (char c : run_after) append(uint8_t(c));
                ASSERT_EQ(string::buffer(&text)->unit(), w.unit);
                Cell out;
                lexer::scan_string(&out, &text, -1, false, true, true, false, nullptr, nullptr, nullptr);
                Cell expected = load(utf8);
                EXPECT_EQ(describe(&out), describe(&expected));
            }
        }
    }
}

// A loaded word holds the symbol of its exact spelling and the global
// context's index for that symbol, whatever spellings were loaded before it:
// case variants and one-byte neighbours in every order, each loaded again
// once known, thousands of spellings that crowd each other out of any
// cache of recent ones, and at every length up to past the longest cached
// one, spellings that differ in one byte at each position.
TEST_F(LexerTest, LoadedWordsAnswerTheSymbolOfTheirExactSpelling) {
    auto check = [](const Cell& block, const std::vector<std::string>& spellings) {
        SeriesBuffer* b = memory::buffer_of(block.data2);
        ASSERT_EQ(b->used() / 16, spellings.size());
        for (size_t i = 0; i < spellings.size(); i++) {
            const Cell* w = reinterpret_cast<const Cell*>(memory::buffer_of(block.data2)->data()) + i;
            ASSERT_EQ(symbol::utf8_name(w->data2), spellings[i]) << i;
            EXPECT_EQ(w->data1, context::global());
            EXPECT_EQ(int32_t(w->data3), context::find_symbol(context::global(), w->data2, true));
        }
    };
    std::vector<std::string> near = {"abc", "Abc", "ABC", "abd", "ab"};
    std::sort(near.begin(), near.end());
    do {
        SCOPED_TRACE(near[0] + " " + near[1] + " " + near[2] + " " + near[3] + " " + near[4]);
        boot::shutdown_runtime();
        boot::init_runtime();
        gc::set_enabled(true);
        std::string text;
        std::vector<std::string> expected;
        for (int round = 0; round < 2; round++) {
            for (const std::string& s : near) {
                text += s + " " + s + ": :" + s + " '" + s + " /" + s + " #" + s + "\n";
                for (int kind = 0; kind < 6; kind++) expected.push_back(s);
            }
        }
        Cell block = load(text);
        gc::Roots roots;
        roots.add(&block);
        check(block, expected);
        EXPECT_EQ(symbol::canonical(word_named("Abc").data2), symbol::canonical(word_named("abc").data2));
    } while (std::next_permutation(near.begin(), near.end()));

    std::string text;
    std::vector<std::string> many;
    for (int round = 0; round < 2; round++) {
        for (int i = 0; i < 6000; i++) {
            std::string s(1, i % 2 ? 'W' : 'w');
            s += std::to_string(i / 2);
            text += s + " ";
            many.push_back(s);
        }
    }
    Cell block = load(text);
    gc::Roots roots;
    roots.add(&block);
    check(block, many);

    text.clear();
    std::vector<std::string> lengths;
    for (int round = 0; round < 2; round++) {
        for (size_t n = 1; n <= 22; n++) {
            for (size_t k = 0; k <= n; k++) {
                std::string s(n, 'q');
                if (k < n) s[k] = 'r';
                text += s + " ";
                lengths.push_back(s);
            }
        }
    }
    Cell by_length = load(text);
    roots.add(&by_length);
    check(by_length, lengths);
}

TEST_F(LexerTest, IntegerAndFloatConversionsOfText) {
    struct IntCase {
        const char* text;
        int32_t value;
        int error;
    } ints[] = {
        {"-2147483648", INT32_MIN, 0}, {"-21474836480", 0, -2}, {"2147483648", 0, -2}, {"1'000", 1000, 0},
        {"+7", 7, 0}, {"12a", 0, -1}, {"", 0, -1}, {"-", 0, -1}, {"99999999999x", 0, -1},
    };
    // Units of 1, 2 and 4 bytes read the same characters; a unit's high
    // bytes count (U+0131 is no digit, though its low byte is "1").
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.text);
        uint32_t n = uint32_t(std::strlen(c.text));
        std::vector<uint16_t> wide(c.text, c.text + n);
        std::vector<uint32_t> widest(c.text, c.text + n);
        const void* texts[] = {c.text, wide.data(), widest.data()};
        for (uint32_t unit : {1u, 2u, 4u}) {
            SCOPED_TRACE(unit);
            int error = 99;
            const uint8_t* text = static_cast<const uint8_t*>(texts[unit == 4 ? 2 : unit - 1]);
            int32_t v = lexer::scan_integer(text, n, unit, &error);
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(v, c.value);
        }
    }
    const uint16_t dotless[] = {'4', 0x0131};
    const uint32_t beyond[] = {'4', 0x10031};
    int error = 99;
    EXPECT_EQ(lexer::scan_integer(reinterpret_cast<const uint8_t*>(dotless), 2, 2, &error), 0);
    EXPECT_EQ(error, -1);
    EXPECT_EQ(lexer::scan_integer(reinterpret_cast<const uint8_t*>(beyond), 2, 4, &error), 0);
    EXPECT_EQ(error, -1);
    EXPECT_EQ(lexer::scan_float(bytes("1,5"), 3, 1, &error), 1.5);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(std::isnan(lexer::scan_float(bytes("1.5x"), 4, 1, &error)));
    EXPECT_EQ(error, -1);
    std::string long_text(313, '1');
    EXPECT_TRUE(std::isnan(lexer::scan_float(bytes(long_text), 313, 1, &error)));
    EXPECT_EQ(error, -1);
}

}  // namespace
}  // namespace kov::test

namespace kov::test {
namespace {

// The first value of a loaded text as a double (float!, percent!), or NaN
// with `loaded` false when the text raised.
double loaded_double(LexerTest& t, const std::string& text, uint32_t* type, bool* loaded) {
    *loaded = false;
    try {
        Cell block = t.load(text);
        if (block::cell_count(&block) != 1) return 0;
        const Cell* v = block::cell_at(&block, block.data1);
        *type = cell::type(v);
        *loaded = true;
        return cell::get_double(v);
    } catch (const Throw&) {
        return 0;
    }
}

}  // namespace

// Float and percent literals take a short path when their text is plain
// digits; every text, on either path, loads to the value the general
// converter (behind `to float!` of text) gives, bit for bit, and a text
// the float syntax refuses raises.
TEST_F(LexerTest, FloatLiteralsLoadAsTheGeneralConversion) {
    std::vector<std::string> texts = {
        "1.5", "-1.5", "+1.5", "0.0", "-0.0", "1.", "-1.", "123456789012345.0", "1234567890123456.0",
        "0.000000000000001", "0.1234567890123456", "1e22", "1.0e22", "1e23", "1.5e-22", "1.5e-23", "12.5e+3",
        "1.5E3", "1.5e1000", "1.5e", "1.5e+", "1.e5", ".5e3", "1.5.5", "1'0.5", "007.50", "1.5e-7",
    };
    std::mt19937 rng(42);
    auto next = [&](uint32_t n) { return uint32_t(rng() % n); };
    for (int i = 0; i < 3000; i++) {
        std::string t;
        if (next(4) == 0) t += next(2) ? '-' : '+';
        for (uint32_t n = next(12); n > 0; n--) t += char('0' + next(10));
        t += '.';
        for (uint32_t n = next(12); n > 0; n--) t += char('0' + next(10));
        if (next(3) == 0) {
            t += next(2) ? 'e' : 'E';
            if (next(2)) t += next(2) ? '-' : '+';
            for (uint32_t n = next(4); n > 0; n--) t += char('0' + next(10));
        }
        texts.push_back(t);
    }
    uint32_t floats = 0;
    for (const std::string& text : texts) {
        for (bool percent : {false, true}) {
            std::string literal = percent ? text + "%" : text;
            SCOPED_TRACE(literal);
            // The general conversion of the text before any percent sign
            // decides what may load; a percent is that text's value with
            // its decimal exponent lowered by 2.
            int error = 0;
            lexer::scan_float(bytes(text), uint32_t(text.size()), 1, &error);
            uint32_t type = 0;
            bool loaded;
            double got = loaded_double(*this, literal, &type, &loaded);
            if (error != 0) {
                EXPECT_FALSE(loaded && (type == TYPE_FLOAT || type == TYPE_PERCENT));
                continue;
            }
            // The automaton decides what a text is ("." is a word, not
            // every float text takes a percent sign).
            if (!loaded || type != uint32_t(percent ? TYPE_PERCENT : TYPE_FLOAT)) continue;
            floats++;
            std::string general = text;
            if (percent) {
                size_t e = text.find_first_of("eE");
                int written = e == std::string::npos ? 0 : std::atoi(text.c_str() + e + 1);
                general = text.substr(0, e);
                if (general.back() == '.') general += '0';
                general += "e" + std::to_string(written - 2);
            }
            double want = lexer::scan_float(bytes(general), uint32_t(general.size()), 1, &error);
            ASSERT_EQ(error, 0) << general;
            EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << shortest(got) << " " << shortest(want);
        }
    }
    EXPECT_GT(floats, texts.size());  // most texts load, as floats and as percents
}

}  // namespace kov::test

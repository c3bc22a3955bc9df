// Molded text loads back as the value it came from: for generated values of
// every token kind, `mold` then one-value `scan` gives a value equal to the
// original (`==`; floats under `=`), and the scan consumes the whole text.
#include <cfloat>
#include <cmath>
#include <random>
#include <string>

#include "datatypes/block.h"

#include "datatypes/binary.h"
#include "datatypes/date.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/map.h"
#include "datatypes/money.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/symbol.h"
#include "datatypes/tuple.h"
#include "datatypes/word.h"
#include "tests/unit/lexer-fixture.h"

namespace kov::test {
namespace {

using namespace std::string_literals;

// Each test builds cells with the draw helpers here and hands them to expect_round_trip, which
// takes its value by copy, so a loop can reuse one Cell for many cases.
class LexerRoundTrip : public LexerTest {
protected:
    // The seed is fixed and the framework builds a new fixture for each test, so a test draws from
    // the start of the same sequence whichever tests ran before it. Adding or reordering a draw
    // changes the values drawn after it in that test.
    std::mt19937 rng{20240601};

    // Gives 0 to n - 1; n must not be zero, since it is the divisor.
    uint32_t below(uint32_t n) { return uint32_t(rng() % n); }
    // Both ends are included: between(-5, 5) takes a remainder by 11, 0 to 10, and adds it to -5.
    // The span high - low + 1 has to fit in int32_t.
    int32_t between(int32_t low, int32_t high) { return low + int32_t(rng() % uint32_t(high - low + 1)); }

    // A code point of any width: controls, Latin-1, the BMP and beyond
    // (surrogates and the non-characters that text cannot hold left out).
    uint32_t code_point() {
        switch (below(4)) {
            case 0: return below(0x80);
            case 1: return 0x80 + below(0x80);
            case 2: {
                uint32_t cp = 0x100 + below(0xFF00);
                // Surrogates are shifted down instead of drawn again: 0xD800 becomes 0xC800 and
                // 0xDFFF becomes 0xCFFF.
                return cp >= 0xD800 && cp <= 0xDFFF ? cp - 0x1000 : cp;
            }
            default: return 0x10000 + below(0x100000);
        }
    }

    // Characters are appended while the cell is still a string; only then is its type changed, so
    // files, urls, emails, refs and tags are all built the same way.
    Cell text_of(const std::u32string& cps, uint32_t type = TYPE_STRING) {
        Cell c;
        string::make_at(&c, uint32_t(cps.size()), 1);
        for (char32_t cp : cps) string::append_code_point(string::buffer(&c), uint32_t(cp));
        if (type != TYPE_STRING) cell::set_type(&c, type);
        return c;
    }

    // Length is min to max inclusive, and max must not be below min because the subtraction is
    // unsigned. The alphabet is read up to its terminating zero, so it cannot offer U+0000.
    std::u32string picked(const char32_t* alphabet, uint32_t min, uint32_t max) {
        std::u32string a(alphabet), out;
        uint32_t n = min + below(max - min + 1);
        for (uint32_t i = 0; i < n; i++) out.push_back(a[below(uint32_t(a.size()))]);
        return out;
    }

    // Molds, loads the text as one value and compares; answers the text.
    void expect_round_trip(Cell value, int op = COMP_STRICT_EQUAL) {
        std::string text = mold_text(&value);
        SCOPED_TRACE(text);
        Cell loaded;
        cell::make(&loaded, TYPE_NONE);
        uint32_t consumed = 0;
        try {
            lexer::scan(&loaded, bytes(text), uint32_t(text.size()), true, true, true, false, &consumed, nullptr,
                        nullptr, nullptr);
        } catch (const Throw& t) {
            // A syntax error is recorded and ends this value only; the calling loop goes on with
            // its next one.
            ADD_FAILURE() << "raised " << syntax_error(t).what << " at " << syntax_error(t).excerpt;
            return;
        }
        EXPECT_EQ(consumed, text.size());
        // The types must agree before the comparison, so a whole float that came back as an
        // integer fails here. ASSERT leaves this function, not the test.
        ASSERT_EQ(cell::type(&loaded), cell::type(&value));
        EXPECT_TRUE(actions::compare(&value, &loaded, op)) << mold_text(&loaded);
    }
};

TEST_F(LexerRoundTrip, StringsAndChars) {
    for (int i = 0; i < 300; i++) {
        std::u32string cps;
        uint32_t n = below(12);
        for (uint32_t k = 0; k < n; k++) cps.push_back(code_point());
        expect_round_trip(text_of(cps));
        Cell c;
        expect_round_trip(*cell::make(&c, TYPE_CHAR, 0, code_point()));
    }
    // The s suffix keeps the literal's full length of eight characters. Without it the text would
    // stop at the embedded zero and lose the final a.
    expect_round_trip(text_of(U"{\"}^\n\t\0a"s));
}

TEST_F(LexerRoundTrip, IntegersAndFloats) {
    Cell c;
    for (int32_t v : {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX})
        expect_round_trip(*integer::make_at(cell::make(&c, TYPE_INTEGER), v));
    for (int i = 0; i < 200; i++) expect_round_trip(*integer::make_at(cell::make(&c, TYPE_INTEGER), int32_t(rng())));
    // 2147483648.0 is one past INT32_MAX and must still load as a float. The infinities are listed
    // here because the random loop below drops them.
    for (double v : {0.0, -0.0, DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, -DBL_TRUE_MIN, 1e21, 1e-7, 0.1, 2147483648.0,
                     HUGE_VAL, -HUGE_VAL})
        expect_round_trip(*float_::make_at(&c, v), COMP_EQUAL);
    std::uniform_int_distribution<uint64_t> bits;
    for (int i = 0; i < 300; i++) {
        uint64_t b = bits(rng);
        double v;
        std::memcpy(&v, &b, 8);
        // Random bit patterns reach exponents of every size, but some spell NaN, which equals
        // nothing, or an infinity.
        if (std::isfinite(v)) expect_round_trip(*float_::make_at(&c, v), COMP_EQUAL);
    }
}

TEST_F(LexerRoundTrip, WordSpellingsInEveryKind) {
    // Plain words may start with the operator characters; the prefixed kinds
    // start with a letter.
    const char32_t* any_first = U"abcxyzABCXYZ!&*?_|~.=+-<>é中😀";
    const char32_t* letter = U"abcxyzABCXYZé中😀";
    const char32_t* rest = U"abcxyzABCXYZ0123456789!&*?_|~.=+-'é中😀";
    const uint32_t kinds[] = {TYPE_WORD, TYPE_SET_WORD, TYPE_GET_WORD, TYPE_LIT_WORD, TYPE_REFINEMENT, TYPE_ISSUE};
    int tried = 0;
    while (tried < 300) {
        uint32_t kind = kinds[below(6)];
        // Spellings run from one to seven characters. Digits and the apostrophe appear only after
        // the first character.
        std::u32string spelling = picked(kind == TYPE_WORD ? any_first : letter, 1, 1) + picked(rest, 0, 6);
        Cell name = text_of(spelling);
        Cell w;
        word::make_at(symbol::from_string(&name), cell::make(&w, TYPE_WORD));
        // Only spellings that lex as a word make words; the rest are other tokens.
        if (word::lex_name(&w) != int(TYPE_WORD)) continue;
        // Only accepted spellings count, so 300 are really tested however many are rejected, such
        // as a minus followed by a digit.
        tried++;
        // The kind is set after the lex_name check, which is made on a plain word.
        cell::set_type(&w, kind);
        expect_round_trip(w);
    }
}

TEST_F(LexerRoundTrip, BinariesTuplesPairsAndPoints) {
    for (int i = 0; i < 200; i++) {
        Cell b;
        binary::make_at(&b, 0);
        uint32_t n = below(70);
        for (uint32_t k = 0; k < n; k++) {
            uint8_t byte = uint8_t(rng());
            binary::append_bytes(&b, &byte, 1);
        }
        expect_round_trip(b);

        uint8_t bytes[tuple::kMaxSize];
        for (uint8_t& byte : bytes) byte = uint8_t(rng());
        Cell t;
        // Uses 3 to 12 of the bytes filled above.
        expect_round_trip(*tuple::make_at(&t, 3 + below(10), bytes));

        Cell p;
        cell::make(&p, TYPE_PAIR);
        expect_round_trip(*pair::make_at(&p, int32_t(rng()), int32_t(rng())));

        // Coordinates mold with seven significant digits, which points
        // compare within; tiny magnitudes print as 0, so they stay out.
        auto coordinate = [&] {
            // A quarter of the draws are exact eighths from -125 to 125, zero included. Both
            // returns must be float, because the lambda deduces a single return type.
            if (below(4) == 0) return float(between(-1000, 1000)) / 8;
            // A power of ten from 0.0001 to 100000000 times a factor from 1 up to just under 2.
            double magnitude = std::pow(10.0, between(-4, 8)) * (1 + below(1000000) / 1e6);
            return float(below(2) ? -magnitude : magnitude);
        };
        Cell q;
        expect_round_trip(*point2d::make_at(&q, coordinate(), coordinate()), COMP_EQUAL);
        expect_round_trip(*point3d::make_at(&q, coordinate(), coordinate(), coordinate()), COMP_EQUAL);
    }
}

TEST_F(LexerRoundTrip, DatesWithTimesAndZones) {
    for (int i = 0; i < 400; i++) {
        int32_t year = between(-9999, 9999);
        int month = between(1, 12);
        // Day 28 exists in every month, so no drawn date is invalid, whatever the year.
        int day = between(1, 28);
        bool time = below(3) != 0;
        Cell d;
        date::make_at(&d, year, month, day, 0, 0, 0, time);
        if (time) {
            uint32_t zone = 0;
            date::pack_zone(between(0, 15), between(0, 3) * 15, below(2), &zone);
            double local = between(0, 86399) + (below(2) ? between(0, 999) / 1000.0 : 0);
            d.data1 |= zone;
            // The local time, at most 86399.999 seconds, is converted with the same zone that was
            // just put into data1; the two have to match.
            cell::put_double(&d, date::from_local(local, zone));
        }
        expect_round_trip(d);
    }
}

TEST_F(LexerRoundTrip, MoneyInEveryCurrency) {
    for (int i = 0; i < 300; i++) {
        money::Units units = 0;
        // Appends up to 22 decimal digits: 4, 0, 7 gives 407, and no digits leaves zero.
        // Twenty-two digits can need 74 bits, more than a 64-bit integer holds.
        for (uint32_t k = below(23); k > 0; k--) units = units * 10 + below(10);
        Cell m;
        // Three in four amounts use currency index 0; the others draw from 1 to currency_count()
        // inclusive.
        money::make_units(&m, below(2), below(4) ? 0 : 1 + below(uint32_t(money::currency_count())), units);
        expect_round_trip(m);
    }
}

TEST_F(LexerRoundTrip, FilesUrlsAndTheOtherTextTypes) {
    // Parens end the token of a bare file or url: their molds quote or
    // escape them, so names and paths holding them load back whole.
    const char32_t* name = U"abc XYZ019\"^\t%.-_/~':@;[]{}()é中😀";
    const char32_t* path = U"abcXYZ019 %\"^<>{}|\\[]()é中😀!#$&'*+,/:=?@-._~";
    const char32_t* attribute = U"ab <>{}[]^'/;é中😀";  // inside double quotes of a tag
    const char32_t* letter = U"abcXYZ";
    const char32_t* plain = U"abcXYZ019.-_";
    for (int i = 0; i < 200; i++) {
        expect_round_trip(text_of(picked(name, 0, 10), TYPE_FILE));
        // The path may be empty, leaving a url that ends in its slash.
        expect_round_trip(text_of(U"http://" + picked(plain, 1, 5) + U"/" + picked(path, 0, 12), TYPE_URL));
        // The leading letter keeps the token from starting with a digit, dot or dash.
        expect_round_trip(text_of(picked(letter, 1, 1) + picked(plain, 0, 5) + U"@" + picked(plain, 1, 6), TYPE_EMAIL));
        expect_round_trip(text_of(picked(plain, 1, 8), TYPE_REF));
        expect_round_trip(text_of(picked(letter, 1, 4) + U" a=\"" + picked(attribute, 0, 5) + U"\"", TYPE_TAG));
    }
}

TEST_F(LexerRoundTrip, Maps) {
    for (int i = 0; i < 100; i++) {
        Cell items = block_value(memory::alloc_cells(16));
        uint32_t n = below(6);
        for (uint32_t k = 0; k < n; k++) {
            // The key is filled in before the next alloc_tail call, so this pointer is not used
            // after the block grows again.
            Cell* key = block::alloc_tail(&items);
            switch (below(3)) {
                case 0: *key = text_of(picked(U"abc", 1, 3)); break;
                case 1: integer::make_at(cell::make(key, TYPE_INTEGER), between(-5, 5)); break;
                // below(1) is always 0, so this key is always the word k. It and the small
                // integers can repeat within one map.
                default: word::make_at(symbol::from_utf8("k", 1) + below(1), cell::make(key, TYPE_WORD)); break;
            }
            integer::make_at(cell::make(block::alloc_tail(&items), TYPE_INTEGER), int32_t(rng()));
        }
        Cell m;
        // The size passed is the number of pairs, not cells: n of 5 goes with ten cells.
        map::make_at(&m, &items, int32_t(n));
        expect_round_trip(m);
    }
}

}  // namespace
}  // namespace kov::test

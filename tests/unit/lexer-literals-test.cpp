// Literals of the further datatypes: binaries, tuples, pairs, points, dates,
// money, files, urls, tags, emails, refs and maps, loaded into real values;
// their syntax errors, including the fields that must never wrap; and the
// text conversions that read one value through the lexer.
#include "datatypes/block.h"
#include "datatypes/date.h"
#include "datatypes/map.h"
#include "datatypes/money.h"
#include "runtime/stack.h"
#include "tests/unit/lexer-fixture.h"

namespace kov::test {
namespace {

// One row of a load table. The whole of `text` is loaded as a single block, so a row can hold
// several literals. `values` joins the items with a space, or with a line feed before an item that
// has its new-line flag set.
struct Case {
    const char* text;
    const char* values;  // the loaded items, molded
};

// The catch sits inside the loop, so a literal that raises fails its own row with the error's
// category, index, datatype and excerpt, and the rows after it still run.
void expect_loads(LexerTest* t, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            EXPECT_EQ(t->loaded(c.text), c.values);
        } catch (const Throw& e) {
            ADD_FAILURE() << "raised " << int(e.error.category) << "/" << e.error.index << " "
                          << syntax_error(e).what << " at " << syntax_error(e).excerpt;
        }
    }
}

// Blanks may split a group of digits and a comment may hide a closing brace: in `#{ 0A\n0b ;
// comment }\n}` the first brace belongs to the comment. Base 64 packs four 6-bit digits into three
// bytes, so TWFu gives 4D 61 6E; each padding sign drops one byte, and what follows complete
// padding is ignored.
TEST_F(LexerTest, BinaryLiteralsInTheirThreeBases) {
    expect_loads(this, {
        {"#{} 2#{} 64#{} 16#{}", "#{} #{} #{} #{}"},
        {"#{00ff10} #{ 0A\n0b ; comment }\n}", "#{00FF10} #{0A0B}"},
        {"2#{00000001 11111111} 2#{0000 0010}", "#{01FF} #{02}"},
        {"64#{TWFu} 64#{TWE=} 64#{TQ==} 64#{TQ== ignored}", "#{4D616E} #{4D61} #{4D} #{4D}"},
        {"64#{T W\nF u ; c\n}", "#{4D616E}"},
    });
}

// A trailing dot fills the third tuple field with zero, and twelve fields is the longest tuple
// taken. Pair halves reach both ends of the signed 32-bit range.
TEST_F(LexerTest, TuplePairAndPointLiterals) {
    expect_loads(this, {
        {"1.2.3 255.0.0.128 1.2. 0.0.0.0.0.0.0.0.0.0.0.255", "1.2.3 255.0.0.128 1.2.0 0.0.0.0.0.0.0.0.0.0.0.255"},
        {"1x2 -3x+4 0X0 2147483647x-2147483648 1'000x2", "1x2 -3x4 0x0 2147483647x-2147483648 1000x2"},
        {"(1, 2) (1.5,-2.5e1) ( 1 , 2 , 3 ) (1.#INF, -1.#inf)", "(1, 2) (1.5, -25) (1, 2, 3) (1.#INF, -1.#INF)"},
        {"[(1, 2)]", "[(1, 2)]"},
    });
}

// Two-digit years pick a century (20 is 2020, 50 is 1950), while 0020 and 999 are kept as written.
// A zone of -0:30 keeps its sign although its hour is zero. Week dates follow ISO: week 1 of 2019
// starts on Monday 31-Dec-2018, so W05 starts on 28-Jan and its day 3 is 30-Jan. Day 123 of 2019
// is 120 days to the end of April plus 3, hence 3-May.
TEST_F(LexerTest, DateLiteralsInEveryForm) {
    expect_loads(this, {
        {"1-Jan-2020 2020-01-15 15/1/2020 1-jan-20 1-Jan-50 1-SEPT-2019", "1-Jan-2020 15-Jan-2020 15-Jan-2020 1-Jan-2020 1-Jan-1950 1-Sep-2019"},
        {"2020-02-29 1-Jan-0020 0020-01-15 1-Jan-999 1/Jan/-0050", "29-Feb-2020 1-Jan-0020 15-Jan-0020 1-Jan-999 1/Jan/-0050"},
        {"1-Jan-2020/10:00 1-Jan-2020/10:00:30.5 1-Jan-2020T1:02:03Z",
         "1-Jan-2020/10:00:00 1-Jan-2020/10:00:30.5 1-Jan-2020/1:02:03"},
        {"1-Jan-2020/10:00+2:00 1-Jan-2020/10:00-5 1-Jan-2020/10:00+0530 1-Jan-2020/10:00-0:30",
         "1-Jan-2020/10:00:00+02:00 1-Jan-2020/10:00:00-05:00 1-Jan-2020/10:00:00+05:30 1-Jan-2020/10:00:00-00:30"},
        {"20200115T103000 20200115T1030Z 20200115T103000+0100", "15-Jan-2020/10:30:00 15-Jan-2020/10:30:00 15-Jan-2020/10:30:00+01:00"},
        {"2019-W05-3 2019-W01 2020-W53-7 2019-123 2020-366 2019-001T10:00",
         "30-Jan-2019 31-Dec-2018 3-Jan-2021 3-May-2019 31-Dec-2020 1-Jan-2019/10:00:00"},
    });
}

// Leading zeros do not count against the limit of 17 whole digits, so a 21-digit text of value 1
// loads. The largest amount has 22 significant digits, more than a double could hold exactly.
TEST_F(LexerTest, MoneyLiterals) {
    expect_loads(this, {
        {"$1 -$1.50 +$0.5 EUR$1'234.5 usd$2.25 $000000000000000000001", "$1.00000 -$1.50000 $0.50000 EUR$1234.50000 USD$2.25000 $1.00000"},
        {"$99999999999999999.99999", "$99999999999999999.99999"},
    });
}

// Percent escapes are decoded in files but stay as written in urls. A caret in an unquoted file
// name is an ordinary character, and doubles only because the name molds quoted.
TEST_F(LexerTest, TextTypeLiterals) {
    expect_loads(this, {
        {"%a/b.txt %\"a b\" %\"a^\"b\" %a%20b %a^b %\"\"", "%a/b.txt %\"a b\" %\"a^\"b\" %\"a b\" %\"a^^b\" %\"\""},
        {"http://x.y/a%20b ftp://h mailto:a@b", "http://x.y/a%20b ftp://h mailto:a@b"},
        {"<a href=\"x\"> <b^c> a@b.c @ref @a.b", "<a href=\"x\"> <b^c> a@b.c @ref @a.b"},
        {"%caf%C3%A9 <\xC3\xA9>", "%caf\xC3\xA9 <\xC3\xA9>"},
        // a colon or an at sign would end an unquoted name: such names mold quoted
        {"%\"a:b\" %\"a@b\" %a%3Ab", "%\"a:b\" %\"a@b\" %\"a:b\""},
    });
}

// The words `a` and `'a` are the same key, so the later value replaces the earlier one and the key
// keeps its place.
TEST_F(LexerTest, MapLiterals) {
    expect_loads(this, {
        {"#[]", "#[]"},
        {"#[a 1 b \"x\"]", "#[\n    a: 1\n    b: \"x\"\n]"},
        {"#[a 1 'a 2 \"K\" 3]", "#[\n    a: 2\n    \"K\" 3\n]"},
        {"[#[1 [x]]]", "[#[\n    1 [x]\n]]"},
    });
    Cell block = load("#[a 1 b 2]");
    Cell* m = block::head_cell(&block);
    // An assertion that stops the test, since the next call reads the cell as a map.
    ASSERT_EQ(cell::type(m), uint32_t(TYPE_MAP));
    // Entries are pairs: the four values between the brackets count as two.
    EXPECT_EQ(map::count_entries(m), 2);
}

struct InvalidCase {
    const char* text;
    const char* what;  // the datatype named by `invalid`
};

void expect_invalid(LexerTest* t, std::initializer_list<InvalidCase> cases) {
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(c.text);
        Throw e = raised([&] { t->load(c.text); });
        EXPECT_EQ(e.error, err::syntax::invalid);
        // `what` is filled only from an error with three arguments, so one with fewer fails here
        // too.
        EXPECT_EQ(syntax_error(e).what, c.what);
        // Scanning alone finds the same fault.
        EXPECT_EQ(t->scanned_type(c.text), TYPE_ERROR);
    }
}

// The numbers sit just past a limit or would wrap into range: 4294967297 is 2^32 + 1, which would
// pass for 1 if cut to 32 bits. The year 2019 has 52 ISO weeks and 365 days, so W53 and day 366
// are refused. C0 80 is an overlong form and C3 28 lacks a continuation byte, so neither is valid
// UTF-8.
TEST_F(LexerTest, FurtherLiteralErrors) {
    expect_invalid(this, {
        // binaries: bad base, bad digit, odd or cut groups, stray padding
        {"3#{00}", "binary!"}, {"#{0}", "binary!"}, {"#{0g}", "binary!"}, {"2#{0101}", "binary!"},
        {"2#{00000002}", "binary!"}, {"64#{TWF}", "binary!"}, {"64#{T===}", "binary!"}, {"64#{=AAA}", "binary!"},
        {"64#{TQ=A}", "binary!"},
        // tuples
        {"1.2.256", "tuple!"}, {"1.2.3.4.5.6.7.8.9.10.11.12.13", "tuple!"},
        // pairs: fractions and exponents, empty halves, and halves that do not fit
        {"1x2.5", "pair!"}, {"1x2e3", "pair!"}, {"99999999999x1", "pair!"}, {"1x2147483648", "pair!"},
        {"4294967297x0", "pair!"}, {"1x-2147483649", "pair!"},
        // points
        {"(1, )", "point2D!"}, {"(1, 2 3)", "point2D!"}, {"(1, 2, 3, 4)", "point3D!"}, {"(1, e)", "float!"},
        // dates: no field wraps, zones keep to their range
        {"2019-02-29", "date!"}, {"31-Apr-2020", "date!"}, {"0-Jan-2020", "date!"}, {"1-Foo-2020", "date!"},
        {"1-Ja-2020", "date!"}, {"1-Jan-2020/24:00", "date!"}, {"1-Jan-2020/10:60", "date!"},
        {"1-Jan-2020/10:00:60", "date!"}, {"1-Jan-2020/10:00+16:00", "date!"}, {"1-Jan-2020/10:00+1:99", "date!"},
        {"1-Jan-2020/10:00+1:60", "date!"}, {"1-Jan-10000", "date!"}, {"1-Jan-2020x", "date!"},
        {"2019-W53", "date!"}, {"2019-W00", "date!"}, {"2019-W05-8", "date!"}, {"2019-W05-0", "date!"},
        {"2019-000", "date!"}, {"2019-366", "date!"}, {"20200115T1030", "date!"}, {"1-Jan/2020", "date!"},
        // money
        {"$1.", "money!"}, {"$1'.5", "money!"}, {"$'1", "money!"}, {"$1''0", "money!"}, {"$1'", "money!"}, {"$1.123456", "money!"},
        {"$123456789012345678", "money!"}, {"XYZ$1", "money!"}, {"EU$1", "money!"},
        // string-shaped tokens
        {"%\"a", "file!"}, {"%\"a^\"", "file!"}, {"%a%C0%80", "file!"}, {"http://a%C3%28", "url!"}, {"a@b\x80", "email!"},
    });
}

TEST_F(LexerTest, MapLiteralErrors) {
    Throw odd = raised([&] { load("[x #[a 1 b]]"); });
    EXPECT_EQ(odd.error, err::syntax::invalid);
    EXPECT_EQ(syntax_error(odd).what, "map!");
    // With a value missing, the excerpt runs from the map's opener to the end of the input, not
    // from its closer.
    EXPECT_EQ(syntax_error(odd).excerpt, "#[a 1 b]]");
    // A key of a refused type: reported at the closer, the map removed and
    // the values before it kept.
    Cell target = block_value(memory::alloc_cells(4));
    // Without a destination cell, the values are appended to `target`, which lets the test look at
    // what was stored before the error.
    Throw key = raised([&] {
        lexer::scan(nullptr, bytes("1 #[[a] 1] 2"), 12, false, true, true, false, nullptr, nullptr, nullptr, &target);
    });
    EXPECT_EQ(syntax_error(key).what, "map!");
    EXPECT_EQ(syntax_error(key).excerpt, "] 2");
    EXPECT_EQ(describe(&target), "[1]");
}

// A dropped value token keeps the scan going and leaves nothing behind.
TEST_F(LexerTest, FurtherLiteralsInScanModes) {
    EXPECT_EQ(scanned_type("(1, 2, 3)"), TYPE_POINT3D);
    EXPECT_EQ(scanned_type("1x2"), TYPE_PAIR);
    EXPECT_EQ(scanned_type("2019-W05-3"), TYPE_DATE);
    EXPECT_EQ(scanned_type("#[a 1]"), TYPE_MAP);
    // Prescanning goes by the token's form and does not check its digits: loading this same text
    // raises.
    EXPECT_EQ(prescanned_type("64#{TWF}"), TYPE_BINARY);
}

// ---- Conversions that read text through the lexer ----------------------------------

Cell to_value(uint32_t target, const std::string& utf8) {
    Cell spec;
    string::make_at(&spec, uint32_t(utf8.size()), 1);
    string::append_c_bytes(&spec, utf8.data(), utf8.size());
    Cell proto;
    datatype::make_at(&proto, target);
    // Opens a stack frame for the action. Each path out closes it once, by `revert` after an error
    // or `unwind` otherwise, so that no row leaves a frame behind for the next.
    stack::mark_native(0);
    Cell result;
    try {
        // The action answers a pointer, so the cell is copied out before the frame is closed.
        result = *actions::get<ACT_TO>(target)(&proto, &spec, int(target));
    } catch (...) {
        stack::revert();
        throw;
    }
    stack::unwind();
    return result;
}

// The text must hold exactly one value of the target type, though a leading blank is allowed.
// Faults that raise a syntax error in a load, such as 1.2.300, surface here as `bad-to-arg`. Money
// also takes a plain number without the dollar sign.
TEST_F(LexerTest, TextConversionsReadOneValue) {
    struct ToCase {
        uint32_t target;
        const char* text;
        const char* molded;  // null: script `bad-to-arg`
    } cases[] = {
        {TYPE_PAIR, "1x2", "1x2"}, {TYPE_PAIR, " -3x4", "-3x4"}, {TYPE_PAIR, "1x2 3", nullptr},
        {TYPE_PAIR, "1x", nullptr}, {TYPE_PAIR, "1.2.3", nullptr}, {TYPE_TUPLE, "1.2.3", "1.2.3"},
        {TYPE_TUPLE, "1.2.300", nullptr}, {TYPE_POINT2D, "(1, 2)", "(1, 2)"}, {TYPE_POINT3D, "(1, 2, 3)", "(1, 2, 3)"},
        {TYPE_MONEY, "$1.50", "$1.50000"}, {TYPE_MONEY, "1.5", "$1.50000"}, {TYPE_MONEY, "-EUR$2", "-EUR$2.00000"},
        {TYPE_MONEY, "1,5", nullptr}, {TYPE_MONEY, "$", nullptr}, {TYPE_MONEY, "", nullptr},
    };
    for (const ToCase& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.molded) {
            Cell v = to_value(c.target, c.text);
            EXPECT_EQ(mold_text(&v), c.molded);
        } else {
            Throw t = raised([&] { to_value(c.target, c.text); });
            EXPECT_EQ(t.error, err::script::bad_to_arg);
        }
    }
}

// Unlike the literal, which refuses a sixth decimal, the conversion cuts it without rounding:
// 1.123456 gives 1.12345. An apostrophe must stand between two whole digits, and a currency code
// needs its dollar sign.
TEST_F(LexerTest, MoneyTextConversion) {
    struct MoneyCase {
        const char* text;
        const char* molded;  // null: refused
    } cases[] = {
        {"1", "$1.00000"}, {"$1", "$1.00000"}, {"-1'000.25", "-$1000.25000"}, {"+EUR$3", "EUR$3.00000"},
        {"usd$0.5", "USD$0.50000"}, {"1.123456", "$1.12345"}, {"99999999999999999", "$99999999999999999.00000"},
        {"", nullptr}, {"-", nullptr}, {"$", nullptr}, {"EUR1", nullptr}, {"EUR$", nullptr}, {"XYZ$1", nullptr},
        {"'1", nullptr}, {"1'", nullptr}, {"1''2", nullptr}, {"1.'2", nullptr}, {"1'.2", nullptr}, {".5", nullptr},
        {"1.", nullptr}, {"1.2.3", nullptr}, {"1,5", nullptr}, {"1e5", nullptr}, {"123456789012345678", nullptr},
    };
    for (const MoneyCase& c : cases) {
        SCOPED_TRACE(c.text);
        Cell m;
        // Set beforehand, so that the check after a refusal shows the cell was left alone.
        cell::make(&m, TYPE_NONE);
        // Neither 0 nor -1, so a call that failed to set the error would be noticed.
        int error = 99;
        lexer::scan_money(bytes(c.text), uint32_t(std::strlen(c.text)), 1, &error, &m);
        if (c.molded) {
            EXPECT_EQ(error, 0);
            EXPECT_EQ(mold_text(&m), c.molded);
        } else {
            EXPECT_EQ(error, -1);
            EXPECT_EQ(cell::type(&m), uint32_t(TYPE_NONE));
        }
    }
    // Characters of wider units read the same.
    const uint32_t wide[] = {'$', '4', '2'};
    Cell m;
    int error = 99;
    // The length counts characters, here 3, not the 12 bytes they take.
    lexer::scan_money(reinterpret_cast<const uint8_t*>(wide), 3, 4, &error, &m);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(mold_text(&m), "$42.00000");
}

}  // namespace
}  // namespace kov::test

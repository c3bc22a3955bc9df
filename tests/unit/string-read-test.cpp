/*
 * Checks the operations that read, convert, order or search text cells: mold, form, make, to,
 * compare, find, select, sort and path access. The helpers found and sorted wrap the long argument
 * lists and return a cell, which the tests turn back into text, so the expected string also shows
 * the position. Sorting with a user function goes through a runner the test installs. That runner
 * takes its behaviour from the global g_answer, which must be set before each sort, and logs the
 * compared pairs in g_calls.
 */
#include "evaluator/function-call.h"
#include "datatypes/string-actions.h"
#include "datatypes/string-sort.h"
#include "runtime/stack.h"
#include "runtime/ownership.h"
#include "tests/unit/text-fixture.h"
#include "tests/unit/evaluator-doubles.h"

using namespace kov;
using kov::test::RuntimeTest;

namespace {

using test::character;
using test::integer;
using test::text;

// Both cells come in by value, so a test can search one cell many times. The flags that no case
// varies are fixed here, and the order of the parameters differs from that of string::find: case_
// comes after match, and skip before part.
Cell found(Cell series, Cell value, bool last = false, bool reverse = false, bool tail = false, bool match = false,
           bool case_ = false, Cell* skip = nullptr, Cell* part = nullptr) {
    return *string::find(&series, &value, part, false, case_, false, false, nullptr, skip, last, reverse, tail, match);
}

// The text from the found position, or "none".
std::string at(const Cell& c) { return cell::type(&c) == TYPE_NONE ? "none" : test::utf8(c); }

// The cell is a copy but its buffer is shared, so the sort still happens in the caller's text. The
// position goes back to 0 at the end so that the whole text is read, including what lies before a
// sorted range.
Cell sorted(Cell s, bool case_ = false, Cell* skip = nullptr, Cell* compare = nullptr, Cell* part = nullptr,
            bool all = false, bool reverse = false, bool stable = false) {
    gc::Roots roots;  // a user comparator reaches safepoints
    roots.add(&s);
    string::sort(&s, case_, skip, compare, part, all, reverse, stable);
    s.data1 = 0;
    return s;
}

}  // namespace

// Quotes are the default delimiters. Braces take over when the text holds a quote, more than two
// line feeds, or 50 characters or more. Inside braces, balanced braces stay plain. Once they do
// not pair up in order, every brace is escaped, even one that has a partner: a quote followed by
// {{} molds with all three escaped.
TEST_F(RuntimeTest, MoldChoosesDelimitersAndEscapes) {
    struct Case {
        const char* in;
        // Writes characters beyond ASCII as hexadecimal escapes. Without it U+00E9 stays as it is,
        // though the control character U+0080 is escaped either way.
        bool all;
        const char* out;
    } cases[] = {
        {"a\tb", false, "\"a^-b\""},
        {"a\nb\nc", false, "\"a^/b^/c\""},
        {"a\nb\nc\nd", false, "{a^/b^/c^/d}"},
        {"say \"hi\"", false, "{say \"hi\"}"},
        {"\x1E\x7F\xC2\x80", false, "\"^(1E)^~^(80)\""},
        {"a^b", false, "\"a^^b\""},
        {"\xC3\xA9", false, "\"\xC3\xA9\""},
        {"\xC3\xA9\xE2\x82\xAC", true, "\"^(E9)^(20AC)\""},
        {"a\"{b", false, "{a\"^{b}"},
        {"\"{x}", false, "{\"{x}}"},
        {"\"}a{", false, "{\"^}a^{}"},
        {"\"{{}", false, "{\"^{^{^}}"},
        {"\x00\x1B\x1C\x1D\x1F", false, "\"^@^[^\\^]^_\""},
        {"\"\t\n^", false, "{\"^-^/^^}"},
        {"{}", false, "\"{}\""},
    };
    for (const Case& c : cases) {
        std::string in = c.in;
        // The table holds C strings, so the row that starts with NUL reads as empty. It is
        // recognised by the escape that opens its expected output, and its five bytes are rebuilt
        // with an explicit length.
        if (in.empty() && c.out[1] == '^') in = std::string("\0\x1B\x1C\x1D\x1F", 5);
        EXPECT_EQ(test::molded(text(in), c.all), c.out) << c.in;
    }
    // The two sides of the length limit: 49 characters keep quotes, 50 switch to braces.
    EXPECT_EQ(test::molded(text(std::string(49, 'x'))), "\"" + std::string(49, 'x') + "\"");
    EXPECT_EQ(test::molded(text(std::string(50, 'x'))), "{" + std::string(50, 'x') + "}");
    Cell part = integer(1);
    // The opening quote counts against the limit of 4, leaving room for three letters and no
    // closing quote.
    EXPECT_EQ(test::molded(text("abcdef"), false, 4, &part), "\"abc") << "/part limits range and output";
}

TEST_F(RuntimeTest, FormAppendsTheTextFromTheHead) {
    Cell s = text("xy\xE2\x82\xAC");
    s.data1 = 1;
    EXPECT_EQ(test::formed(s), "y\xE2\x82\xAC");
    Cell out;
    string::make_at(&out, 4, 1);
    Cell part = integer(1);
    // The answer is what remains of the limit. It drops from 10 to 8, by the two characters from
    // the position to the tail, although the part of 1 lets only y into the output.
    EXPECT_EQ(string::form(&s, &out, &part, 10), 8);
    EXPECT_EQ(test::utf8(out), "y");
}

TEST_F(RuntimeTest, MakeAndToBuildStrings) {
    test::register_number_type();
    Cell result;
    // The size and the result are the same cell, so make must read the 40 before it overwrites the
    // cell. The number only reserves room; the new string is empty.
    string::make(&result, &(result = integer(40)), TYPE_STRING);
    EXPECT_EQ(cell::type(&result), TYPE_STRING);
    EXPECT_EQ(string::count_from_start(&result), 0u);
    EXPECT_GE(string::buffer(&result)->capacity, 40u);
    // A negative size, and a float above the largest unsigned 32-bit value, 4294967295; both must
    // raise rather than wrap to some other size.
    for (Cell bad : {integer(-1), test::floating(5e9)}) {
        Throw t = test::raised([&] { string::make(&result, &bad, TYPE_STRING); });
        EXPECT_EQ(t.error, err::script::out_of_range);
    }

    Cell blk = test::block_of({test::number(1), text("a"), character('b')});
    string::to(&result, &blk, TYPE_STRING);
    EXPECT_EQ(test::utf8(result), "1ab") << "elements formed with no separator";

    Cell src = text("abc");
    // Conversion starts at the position, so the a before it is left out of the new file value.
    src.data1 = 1;
    string::to(&result, &src, TYPE_FILE);
    EXPECT_EQ(cell::type(&result), TYPE_FILE);
    EXPECT_EQ(test::utf8(result), "bc");
    EXPECT_NE(result.data2, src.data2) << "a copy";

    // Binary is decoded as UTF-8: the first two bytes make one character, so three bytes give two.
    Cell bin = test::bytes({0xC3, 0xA9, 0x41});
    string::to(&result, &bin, TYPE_STRING);
    EXPECT_EQ(test::code_points(result), U"\u00E9A");

    Cell n = test::none();
    Throw t = test::raised([&] { string::to(&result, &n, TYPE_FILE); });
    EXPECT_EQ(t.error, err::script::bad_to_arg);
    EXPECT_EQ(cell::type(&t.args[0]), TYPE_DATATYPE);
    EXPECT_EQ(t.args[0].data1, TYPE_STRING) << "names string! whatever the target";
}

TEST_F(RuntimeTest, TextComparisonUnderEveryCode) {
    struct Case {
        const char* a;
        const char* b;
        int op;
        // When set, the second text need only be a prefix of the first: AB matches abc under
        // COMP_FIND. A second text that is longer, as abcd is, gives 1, and one that differs
        // inside gives the order of the characters.
        bool match;
        // Equality codes answer 1 when the lengths differ, so ab against abc gives 1 there but -1
        // under COMP_LESSER. COMP_SORT folds case and puts B after a; COMP_CASE_SORT compares code
        // points, 66 before 97, and gives -1.
        int want;
    } cases[] = {
        {"abc", "ABC", COMP_EQUAL, false, 0},
        {"abc", "ABC", COMP_STRICT_EQUAL, false, 1},
        {"abc", "abd", COMP_LESSER, false, -1},
        {"ab", "abc", COMP_LESSER, false, -1},
        {"abc", "ab", COMP_SORT, false, 1},
        {"", "a", COMP_SORT, false, -1},
        {"a", "", COMP_SORT, false, 1},
        {"", "", COMP_SORT, false, 0},
        {"ab", "abc", COMP_EQUAL, false, 1},
        {"b", "A", COMP_CASE_SORT, false, 1},
        {"B", "a", COMP_CASE_SORT, false, -1},
        {"B", "a", COMP_SORT, false, 1},
        {"stra\xC3\x9F" "e", "STRA\xC3\x9F" "E", COMP_EQUAL, false, 0},
        {"stra\xC3\x9F" "e", "STRASE", COMP_EQUAL, false, 1},
        {"abc", "", COMP_FIND, true, 1},
        {"abc", "", COMP_EQUAL, true, 0},
        {"abc", "AB", COMP_FIND, true, 0},
        {"abc", "abcd", COMP_FIND, true, 1},
        {"abc", "aX", COMP_FIND, true, -1},
    };
    for (const Case& c : cases) {
        Cell a = text(c.a), b = text(c.b);
        EXPECT_EQ(string::compare_text(&a, &b, c.op, c.match), c.want) << c.a << " " << c.op << " " << c.b;
    }
    // The copied cell shares its buffer with s, which is what COMP_SAME asks for. The wide text
    // has a buffer of its own, so it equals s without being the same.
    Cell s = text("abc"), same = s, wide = test::units(U"ABC", 4);
    EXPECT_EQ(string::compare_text(&s, &same, COMP_SAME, false), 0);
    EXPECT_EQ(string::compare_text(&s, &wide, COMP_SAME, false), -1);
    EXPECT_EQ(string::compare_text(&s, &wide, COMP_EQUAL, false), 0) << "units never matter";
    // Different text types can be tested for equality but have no order between them, and an
    // integer is not comparable with text even for equality.
    Cell file = test::units(U"abc", 1, TYPE_FILE);
    EXPECT_EQ(string::compare(&s, &file, COMP_EQUAL), 0);
    EXPECT_EQ(string::compare(&s, &file, COMP_LESSER), kNotComparable);
    Cell num = integer(1);
    EXPECT_EQ(string::compare(&s, &num, COMP_EQUAL), kNotComparable);
}

TEST_F(RuntimeTest, FindAndSelectWithEveryRefinement) {
    Cell abc = text("abcabc");
    Cell two = integer(2), bad_skip = integer(0), part3 = integer(3);
    struct Case {
        Cell series;
        Cell value;
        bool last, reverse, tail, match, case_;
        // Only positions a whole number of records from the start are tried. In abcabc with skip 2
        // these are 0, 2 and 4, so the b at 1 is passed over and the one at 4 is found. With tail
        // the answer lies one whole record further, at 6, not one character.
        Cell* skip;
        // A match must lie wholly within the part. With part 3, cab starts at 2 but would end at
        // 5, so it is not found.
        Cell* part;
        // The rest of the text from the answer, so its length tells which match was taken: for bc
        // in abcabc, the first leaves bcabc and the last leaves bc.
        const char* want;
    };
    // A reverse search goes back from the position, so it needs a start past the head; the same
    // search from the head finds nothing.
    Cell from_tail = abc;
    from_tail.data1 = 6;
    Cell wide = test::units(U"x\u20ACyz\U0001F600", 4);
    Case cases[] = {
        {abc, text("bc"), false, false, false, false, false, nullptr, nullptr, "bcabc"},
        {abc, text("bc"), true, false, false, false, false, nullptr, nullptr, "bc"},
        {text("abc"), text("b"), false, false, true, false, false, nullptr, nullptr, "c"},
        {text("abc"), text("ab"), false, false, true, true, false, nullptr, nullptr, "c"},
        {text("abc"), text("bc"), false, false, false, true, false, nullptr, nullptr, "none"},
        {text("abc"), character('B'), false, false, false, false, false, nullptr, nullptr, "bc"},
        {text("abc"), character('B'), false, false, false, false, true, nullptr, nullptr, "none"},
        {text("abc"), text(""), false, false, false, false, false, nullptr, nullptr, "none"},
        {abc, text("cab"), false, false, false, false, false, nullptr, &part3, "none"},
        {abc, text("ab"), false, false, false, false, false, nullptr, &part3, "abcabc"},
        {abc, character('b'), false, false, false, false, false, &two, nullptr, "bc"},
        {abc, character('b'), false, false, false, false, false, &two, &part3, "none"},
        {abc, character('b'), false, false, true, false, false, &two, nullptr, ""},
        {abc, character('a'), false, false, true, false, false, &two, nullptr, "cabc"},
        {from_tail, text("ca"), false, true, false, false, false, nullptr, nullptr, "cabc"},
        {from_tail, character('a'), false, true, true, false, false, nullptr, nullptr, "bc"},
        {abc, character('a'), false, true, false, false, false, nullptr, nullptr, "none"},
        {text("abc"), text("a"), false, true, false, true, false, nullptr, nullptr, "none"},
        {wide, character(0x1F600), false, false, false, false, false, nullptr, nullptr, "\xF0\x9F\x98\x80"},
        {wide, test::units(U"\u20ACY", 1 + 1), false, false, false, false, false, nullptr, nullptr,
         "\xE2\x82\xACyz\xF0\x9F\x98\x80"},
        // Sharp s has no one-letter capital: it matches only itself.
        {text("xy\xC3\x9F"), text("s"), false, false, false, false, false, nullptr, nullptr, "none"},
        {text("xy\xC3\x9F"), text("\xC3\x9F"), false, false, false, false, false, nullptr, nullptr, "\xC3\x9F"},
    };
    for (const Case& c : cases) {
        Cell got = found(c.series, c.value, c.last, c.reverse, c.tail, c.match, c.case_, c.skip, c.part);
        EXPECT_EQ(at(got), c.want) << test::utf8(c.series) << " / " << (cell::type(&c.value) == TYPE_CHAR ? "char" : test::utf8(c.value));
    }
    EXPECT_EQ(test::raised([&] { found(abc, character('a'), false, false, false, false, false, &bad_skip); }).error,
              err::script::out_of_range);
    // A part given as a position must belong to the series searched; this cell has equal letters
    // at its start but another buffer.
    Cell other = text("abc");
    EXPECT_EQ(test::raised([&] { found(abc, character('a'), false, false, false, false, false, nullptr, &other); }).error,
              err::script::invalid_refine_arg);
    Cell bin = test::bytes({0x61});
    EXPECT_EQ(test::raised([&] { found(abc, bin); }).error, err::script::invalid_arg);
    Cell s = abc, v = character('a');
    // Calls string::find directly because found holds the seventh argument at false; setting it
    // raises not_done.
    EXPECT_EQ(test::raised([&] { string::find(&s, &v, nullptr, false, false, false, true, nullptr, nullptr, false,
                                              false, false, false); }).error,
              err::internal::not_done);

    // A bitset and a byte series.
    Cell set;
    string::make_binary(&set, std::vector<uint8_t>(16, 0).data(), 16);
    cell::set_type(&set, TYPE_BITSET);
    // Bits are numbered from the high end of each byte. The code of c is 99, so the byte is 12 and
    // the mask is 0x80 shifted right by 3, or 0x10, well within the 16 bytes.
    memory::buffer_of(set.data2)->data()['c' >> 3] |= 0x80 >> ('c' & 7);
    EXPECT_EQ(at(found(text("abcd"), set)), "cd");
    EXPECT_TRUE(string::head_in_bitset(&(s = text("c")), &set));
    Cell bytes = test::bytes({1, 2, 3, 4});
    Cell got = found(bytes, integer(3));
    EXPECT_EQ(got.data1, 2u);

    // Select answers the element after the match, not the match itself: 12 in a12b gives the
    // character b. A match that ends at the tail has nothing after it and gives none.
    struct Sel {
        const char* in;
        Cell value;
        const char* want;
    } selects[] = {{"abc", text("b"), "c"}, {"abc", text("c"), "none"}, {"abc", character('A'), "b"},
                   {"a12b", test::units(U"12", 1), "b"}};
    for (const Sel& c : selects) {
        Cell series = text(c.in), value = c.value;
        Cell* r = string::select(&series, &value, nullptr, false, false, false, false, nullptr, nullptr, false, false);
        if (cell::type(r) == TYPE_NONE) {
            EXPECT_STREQ(c.want, "none");
        } else {
            EXPECT_EQ(cell::type(r), TYPE_CHAR);
            EXPECT_EQ(r->data2, uint32_t(c.want[0]));
        }
    }
}

TEST_F(RuntimeTest, SortFoldsByUnitWidthAndHonoursRefinements) {
    struct Case {
        std::u32string in;
        // The unit changes what folding covers. At unit 1 the two accented letters are ordered by
        // code, U+00C9 first. At unit 2 they count as equal, and since every case here sorts with
        // stable set, they keep the order they came in.
        uint32_t unit;
        bool case_, reverse;
        std::u32string want;
    } cases[] = {
        {U"dBca", 1, false, false, U"aBcd"},
        {U"dBca", 1, true, false, U"Bacd"},
        {U"dBca", 1, false, true, U"dcBa"},
        {U"\u00E9\u00C9a", 1, false, false, U"a\u00C9\u00E9"},
        {U"\u00E9\u00C9a\u20AC", 2, false, false, U"a\u00E9\u00C9\u20AC"},
        {U"\U0001F600ba", 4, false, false, U"ab\U0001F600"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::code_points(sorted(test::units(c.in, c.unit), c.case_, nullptr, nullptr, nullptr, false,
                                           c.reverse, true)),
                  c.want);

    // The compare offset counts from 1 within a record, so offset 2 sorts a3b1c2 by its digits
    // into b1c2a3. The same cell serves later as a part of 2, which sorts the first two letters
    // and gives cdba.
    Cell two = integer(2), offset2 = integer(2), three = integer(3), zero = integer(0);
    EXPECT_EQ(test::utf8(sorted(text("c1a2b3"), false, &two)), "a2b3c1");
    EXPECT_EQ(test::utf8(sorted(text("c1a2b3"), false, &two, &offset2)), "c1a2b3");
    EXPECT_EQ(test::utf8(sorted(text("a3b1c2"), false, &two, &offset2)), "b1c2a3");
    EXPECT_EQ(test::utf8(sorted(text("a2a1"), false, &two, nullptr, nullptr, true)), "a1a2") << "/all";
    EXPECT_EQ(test::utf8(sorted(text("dcba"), false, nullptr, nullptr, &offset2)), "cdba");
    Cell back = text("dcba");
    back.data1 = 4;
    // From position 4, a part of -2 covers positions 2 to 4. The letters ba there become ab, and
    // dc before them stays.
    Cell minus = integer(-2);
    string::sort(&back, false, nullptr, nullptr, &minus, false, false, false);
    EXPECT_EQ(back.data1, 2u) << "a negative part sorts before the head and moves it back";
    back.data1 = 0;
    EXPECT_EQ(test::utf8(back), "dcab");

    // Refused combinations: a length that is no multiple of the record size, a record size of
    // zero, all or an offset without a record size, and an offset beyond the record.
    EXPECT_EQ(test::raised([&] { sorted(text("abc"), false, &two); }).error, err::script::invalid_refine_arg);
    EXPECT_EQ(test::raised([&] { sorted(text("ab"), false, &zero); }).error, err::script::invalid_refine_arg);
    EXPECT_EQ(test::raised([&] { sorted(text("ab"), false, nullptr, nullptr, nullptr, true); }).error,
              err::script::bad_refines);
    EXPECT_EQ(test::raised([&] { sorted(text("abcd"), false, &two, &three); }).error, err::script::out_of_range);
    EXPECT_EQ(test::raised([&] { sorted(text("abcd"), false, nullptr, &three); }).error, err::script::bad_refines);
}

namespace {

// The user comparator stand-in: answers the value the test chose.
Cell g_answer;
// Code points of each compared pair, in argument order; the test uses it to prove that the
// comparator was really called.
std::vector<std::pair<uint32_t, uint32_t>> g_calls;
// Stands in for the evaluator when sort calls a user function. The type of g_answer picks the
// behaviour: unset compares the two characters, error raises in the middle of the sort, and any
// other value is returned unchanged for every pair.
void answer(const Cell*, const Cell* args, uint32_t, Cell* result, int) {
    const Cell* a = &args[0];
    const Cell* b = &args[1];
    g_calls.push_back({a->data2, b->data2});
    if (cell::type(&g_answer) == TYPE_UNSET) {
        // a < b as a logic! answer: true when the pair should be swapped.
        cell::make(result, TYPE_LOGIC, a->data2 < b->data2 ? 1 : 0);
    } else if (cell::type(&g_answer) == TYPE_ERROR) {
        error::fire(err::math::zero_divide);
    } else {
        *result = g_answer;
    }
}

}  // namespace

// A stable result needs no stable algorithm when records that compare equal are identical. That
// holds for single characters compared with case, and for whole records under all. It fails when a
// and A count as equal, when only the first character of a two-character record is compared, or
// when a user function decides.
TEST(StringSort, StableSortUsesQuicksortWhenEqualRecordsLookAlike) {
    struct Case {
        bool case_, stable, all;
        uint32_t skip;
        bool compare;
        bool quick;
    } cases[] = {
        {false, false, false, 1, false, true}, {true, true, false, 1, false, true},
        {false, true, false, 1, false, false}, {true, true, false, 2, false, false},
        {true, true, true, 2, false, true},    {true, true, false, 1, true, false},
    };
    for (const Case& c : cases) {
        // The argument order differs from the field order: skip and compare come before all and
        // stable.
        EXPECT_EQ(string::sorting::quicksort_is_enough(c.case_, c.skip, c.compare, c.all, c.stable), c.quick);
    }
}

TEST_F(RuntimeTest, SortWithAUserComparator) {
    function_call::set_runner(answer);
    Cell fn;
    cell::make(&fn, TYPE_FUNCTION);
    cell::make(&g_answer, TYPE_UNSET);
    g_calls.clear();
    EXPECT_EQ(test::utf8(sorted(text("cab"), false, nullptr, &fn)), "abc") << "first < second sorts ascending";
    ASSERT_FALSE(g_calls.empty());

    // One fixed answer for every pair, with stable set, either keeps cba or turns it round to abc.
    // None keeps the order as a positive number does, while a text, like a negative number,
    // reverses it.
    struct Case {
        Cell answer;
        const char* want;
    } cases[] = {
        {integer(1), "cba"},  // positive: the function's first argument (the later record) goes last
        {test::floating(-2.5), "abc"},
        {test::none(), "cba"},
        {text("x"), "abc"},
    };
    for (const Case& c : cases) {
        g_answer = c.answer;
        EXPECT_EQ(test::utf8(sorted(text("cba"), false, nullptr, &fn, nullptr, false, false, true)), c.want);
    }
    cell::make(&g_answer, TYPE_ERROR);
    // Sorted without the helper, since the cell is needed after the raise to see what the
    // interrupted sort left in the buffer.
    Cell s = text("dcba");
    EXPECT_EQ(test::raised([&] { string::sort(&s, false, nullptr, &fn, nullptr, false, false, false); }).error,
              err::math::zero_divide);
    // The order after a raise is open, so the letters are sorted before the comparison; a record
    // lost or written twice would still show.
    std::u32string left = test::code_points(s);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, U"abcd") << "a comparator that raises leaves a permutation";
}

TEST_F(RuntimeTest, SortTellsTheOwner) {
    Cell s = text("ba");
    test::doubles::own(s);
    test::doubles::clear();
    // The helper gets a copy of the cell, but the owner belongs to the shared buffer, so its
    // notices still arrive.
    sorted(s);
    // Stops the test if the count is wrong, so the indexing below stays within the list.
    ASSERT_EQ(test::doubles::deep_changes().size(), 2u);
    EXPECT_EQ(test::doubles::deep_changes()[0].action, ownership::Change::sort);
    EXPECT_EQ(test::doubles::deep_changes()[1].action, ownership::Change::sorted);
}

TEST_F(RuntimeTest, PathAccessSearchesOrRefusesWords) {
    Cell s = text("abc"), path = test::none(), word, element = text("b");
    cell::make(&word, TYPE_WORD);
    // A word in a path is refused outright, whereas a text element is searched for and gives the
    // character after its match, as select does.
    EXPECT_EQ(test::raised([&] { string::eval_path(&s, &word, nullptr, &path, nullptr, nullptr, 0, false, true,
                                                   false, false); }).error,
              err::script::invalid_path);
    Cell* got = string::eval_path(&s, &element, nullptr, &path, nullptr, nullptr, 0, false, true, false, false);
    EXPECT_EQ(cell::type(got), TYPE_CHAR);
    EXPECT_EQ(got->data2, uint32_t('c'));
    // Passing a value makes the path a set; with z not in the text there is no place to store Q,
    // and it raises.
    Cell t = text("abc"), missing = text("z"), value = character('Q');
    EXPECT_EQ(test::raised([&] { string::eval_path(&t, &missing, &value, &path, nullptr, nullptr, 0, false, false,
                                                   false, false); }).error,
              err::script::bad_path_set);
}

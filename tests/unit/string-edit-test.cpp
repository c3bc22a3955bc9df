/*
 * Runs the operations that change text cells (append, insert, change, trim, swap) and the set
 * operations, and checks the text they leave. Operands go in as pointers to cells, and the test
 * then reads back the text, the position in data1 or the storage unit. The set operations take
 * their two texts from the evaluator stack instead, so the stack is reset before they are pushed.
 * Errors come back as Throw values through test::raised, and the notices an owner gets are read
 * from the list the test doubles keep.
 */
#include "datatypes/string-actions.h"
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

// Takes the cell by value, so setting the position to 0 shows the text before it without moving
// the caller's cell. Insert and change leave the position past the new text, where a plain read
// would miss that text.
std::string whole(Cell s) {
    s.data1 = 0;
    return test::utf8(s);
}

// The buffer holds the name without angle brackets; they appear when the tag is formed, and count
// against a part. So part 3 of the tag abcde gives <ab.
Cell tag(const char* t) {
    Cell c = text(t);
    cell::set_type(&c, TYPE_TAG);
    return c;
}

}  // namespace

TEST_F(RuntimeTest, AppendFormsPartsRepeatsAndWidens) {
    test::register_number_type();
    struct Case {
        Cell series;
        Cell value;
        // Here -1 means no limit, while 0 is a real limit that appends nothing.
        int part;
        // Makes part count formed characters. For the block 1, "ab", c, part 2 takes two elements
        // (1ab) without it and two characters (1a) with it; the number 12345 is cut to 12 only
        // when it is set.
        bool only;
        int dup;
        const char* want;
        // Storage unit of the series afterwards. The character U+00E9 takes the series to unit 2,
        // yet a text holding the same character leaves it at 1, so the two rows expect different
        // units.
        uint32_t unit;
    } cases[] = {
        {text("ab"), text("cd"), -1, false, 1, "abcd", 1},
        {text("ab"), text("cd"), -1, false, 3, "abcdcdcd", 1},
        {text("ab"), text("cd"), -1, false, 0, "ab", 1},
        {text("ab"), text("cde"), 2, false, 1, "abcd", 1},
        {text("ab"), text("cd"), 0, false, 1, "ab", 1},
        {text("ab"), character(0xE9), -1, false, 1, "ab\xC3\xA9", 2},
        {text("ab"), text("\xC3\xA9"), -1, false, 1, "ab\xC3\xA9", 1},
        {text("ab"), character(0x1F600), -1, false, 2, "ab\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 4},
        {text(""), tag("abcde"), 3, false, 1, "<ab", 1},
        {text(""), tag("ab"), 4, false, 1, "<ab>", 1},
        {text(""), tag("ab"), -1, false, 2, "<ab><ab>", 1},
        {text("x"), test::number(42), -1, false, 2, "x4242", 1},
        {text("x"), test::number(12345), 2, true, 1, "x12", 1},
        {text("x"), test::number(12345), 2, false, 1, "x12345", 1},
        {text(""), test::block_of({test::number(1), text("ab"), character('c')}), -1, false, 1, "1abc", 1},
        {text(""), test::block_of({test::number(1), text("ab"), character('c')}), 2, false, 1, "1ab", 1},
        {text(""), test::block_of({test::number(1), text("ab"), character('c')}), 2, true, 1, "1a", 1},
        {text(""), test::block_of({text("ab"), character('c')}), -1, false, 3, "abcabcabc", 1},
    };
    for (Case& c : cases) {
        string::append(&c.series, &c.value, c.part, c.only, c.dup, true);
        // Append keeps the position at the head, unlike insert and change, which move it past the
        // new text.
        EXPECT_EQ(c.series.data1, 0u);
        EXPECT_EQ(whole(c.series), c.want);
        EXPECT_EQ(test::unit_of(c.series), c.unit) << c.want;
    }
    // The joined text a"{b holds a quote, so mold must pick braces, and its unmatched brace must
    // then be escaped.
    Cell v = text("{b"), q = text("a\"");
    string::append(&q, &v, -1, false, 1, true);
    EXPECT_EQ(test::molded(q), "{a\"^{b}");
}

TEST_F(RuntimeTest, AppendLeavesTheAppendedTextAsItWas) {
    // The target widens to a wider text; a narrower text is read at its
    // own unit and keeps it, however often it is appended.
    struct Case {
        // Units the two cells are built with. With target 4, value 1, part 2 and dup 3, the first
        // two letters of abc are read three times at unit 1 and written at unit 4, giving ababab.
        uint32_t target_unit, value_unit;
        int part, dup;
        const char32_t* want;
        uint32_t target_after;
    } cases[] = {
        {2, 1, -1, 1, U"\u20ACabc", 2}, {4, 1, 2, 3, U"\U0001F600ababab", 4}, {4, 2, -1, 1, U"\U0001F600abc", 4},
        {1, 2, -1, 1, U"xabc", 2},
    };
    for (const Case& c : cases) {
        Cell target = test::units(c.target_unit == 1 ? U"x" : c.target_unit == 2 ? U"\u20AC" : U"\U0001F600",
                                  c.target_unit);
        Cell value = test::units(U"abc", c.value_unit);
        string::append(&target, &value, c.part, false, c.dup, true);
        target.data1 = 0;
        EXPECT_EQ(test::code_points(target), c.want);
        EXPECT_EQ(test::unit_of(target), c.target_after);
        // The text check alone is not enough: a value widened in place would still give the code
        // points abc.
        EXPECT_EQ(test::unit_of(value), c.value_unit) << "the appended text keeps its unit";
        EXPECT_EQ(test::code_points(value), U"abc");
    }
}

// Two characters repeated 0x7FFFFFFF times make 4294967294, beyond a signed 32-bit count. The size
// has to be refused before the buffer is touched, for each kind of value, since each takes part in
// the length differently.
TEST_F(RuntimeTest, HugeRepetitionsRaiseBeforeAnythingChanges) {
    test::register_number_type();
    Cell values[] = {text("ab"), character('x'), test::number(7), test::block_of({text("ab")})};
    for (Cell& v : values) {
        Cell s = text("keep");
        Throw t = test::raised([&] { string::append(&s, &v, -1, false, 0x7FFFFFFF, true); });
        EXPECT_EQ(t.error, err::internal::no_memory);
        EXPECT_EQ(whole(s), "keep");
        // Position 2 lies inside the word, so an insert or change that opened a gap before raising
        // would show in the whole text.
        s.data1 = 2;
        t = test::raised([&] { string::insert(&s, &v, -1, false, 0x7FFFFFFF); });
        EXPECT_EQ(t.error, err::internal::no_memory);
        EXPECT_EQ(whole(s), "keep");
        t = test::raised([&] { string::change(&s, &v, -1, false, 0x7FFFFFFF); });
        EXPECT_EQ(t.error, err::internal::no_memory);
        EXPECT_EQ(whole(s), "keep");
    }
}

TEST_F(RuntimeTest, InsertAnswersThePositionAfterTheInsertion) {
    struct Case {
        const char* in;
        uint32_t head;
        Cell value;
        // Part limits the value, but 0 inserts all of it here (aXYZbc), whereas append takes 0 as
        // nothing. A dup of 0 leaves both text and position alone.
        int part, dup;
        const char* want;
        // Counted in characters, not bytes: three euro signs at 0 end at 3. With head 1, part 2
        // and dup 2, four characters go in and the position becomes 5.
        uint32_t after;
    } cases[] = {
        {"abc", 1, text("XY"), -1, 1, "aXYbc", 3},
        {"abc", 3, text("XY"), -1, 1, "abcXY", 5},
        {"abc", 1, text("XYZ"), 2, 2, "aXYXYbc", 5},
        {"abc", 1, text("XYZ"), 0, 1, "aXYZbc", 4},
        {"abc", 0, character(0x20AC), -1, 3, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC" "abc", 3},
        {"abc", 1, tag("t"), -1, 1, "a<t>bc", 4},
        {"abc", 2, test::block_of({text("x"), character('y')}), -1, 2, "abxyxyc", 6},
        {"abc", 1, text("XY"), -1, 0, "abc", 1},
    };
    for (Case& c : cases) {
        Cell s = text(c.in);
        s.data1 = c.head;
        string::insert(&s, &c.value, c.part, false, c.dup);
        EXPECT_EQ(s.data1, c.after) << c.want;
        EXPECT_EQ(whole(s), c.want);
    }
}

TEST_F(RuntimeTest, ChangeReplacesByPartOrByTheValuesLength) {
    struct Case {
        const char* in;
        uint32_t head;
        Cell value;
        // Part counts the characters removed from the series, not those taken from the value. With
        // -1 the removed length is that of the new text, repetitions included: one character with
        // dup 2 replaces a and b. A part of 99 stops at the tail, and 0 removes nothing, so the
        // change acts as an insert.
        int part, dup;
        const char* want;
        uint32_t after;
    } cases[] = {
        {"abcde", 1, text("XYZ"), -1, 1, "aXYZe", 4},
        {"abcde", 1, text("XYZ"), 1, 1, "aXYZcde", 4},
        {"abcde", 1, text("XYZ"), 99, 1, "aXYZ", 4},
        {"abcde", 3, text("XYZ"), -1, 1, "abcXYZ", 6},
        {"abcde", 5, text("XY"), -1, 2, "abcdeXYXY", 9},
        {"abcde", 0, character(0xE9), -1, 2, "\xC3\xA9\xC3\xA9" "cde", 2},
        {"abcde", 1, text("XY"), 0, 1, "aXYbcde", 3},
    };
    for (Case& c : cases) {
        Cell s = text(c.in);
        s.data1 = c.head;
        string::change(&s, &c.value, c.part, false, c.dup);
        EXPECT_EQ(s.data1, c.after) << c.want;
        EXPECT_EQ(whole(s), c.want);
    }
}

TEST_F(RuntimeTest, EditsWithAValueFromTheSameBufferKeepNamingItsText) {
    Cell s = text("abcdefgh");
    // Copying a cell copies the reference, so both cells name one buffer and differ only in
    // position.
    Cell later = s;
    later.data1 = 5;  // "fgh"
    s.data1 = 0;
    // One character becomes three, so the text moves by two and the position in the value cell
    // must go from 5 to 7 to still read fgh.
    string::change(&s, &later, 1, false, 1);  // "a" becomes "fgh"
    EXPECT_EQ(whole(s), "fghbcdefgh");
    EXPECT_EQ(test::utf8(later), "fgh");
    s.data1 = 1;
    // The insertion point lies before the value's own text, which therefore shifts during the
    // edit. Reading it at its old position after the shift would copy other letters.
    string::insert(&s, &later, -1, false, 1);
    EXPECT_EQ(whole(s), "ffghghbcdefgh");
    EXPECT_EQ(test::utf8(later), "fgh");
}

TEST_F(RuntimeTest, EditsTellTheOwnerBeforeAndAfter) {
    Cell s = text("abc"), v = text("x");
    test::doubles::own(s);
    using ownership::Change;
    // Clears the record first, so the list it returns holds the notices of this one edit in the
    // order they came.
    auto run = [&](auto edit) {
        test::doubles::clear();
        edit();
        std::vector<Change> got;
        for (const auto& r : test::doubles::deep_changes()) got.push_back(r.action);
        return got;
    };
    EXPECT_EQ(run([&] { string::append(&s, &v, -1, false, 1, true); }),
              (std::vector<Change>{Change::append, Change::appended}));
    EXPECT_EQ(run([&] { string::insert(&s, &v, -1, false, 1); }),
              (std::vector<Change>{Change::insert, Change::inserted}));
    EXPECT_EQ(run([&] { string::change(&s, &v, -1, false, 1); }),
              (std::vector<Change>{Change::change, Change::changed}));
    // The insert and the change have moved s to 2, so it goes back to the head. The text holds no
    // whitespace by now, yet the owner still gets both notices.
    s.data1 = 0;
    EXPECT_EQ(run([&] { string::trim(&s, false, false, false, false, false, nullptr); }),
              (std::vector<Change>{Change::trim, Change::trimmed}));
    Cell other = text("z");
    EXPECT_EQ(run([&] { string::swap(&s, &other); }), (std::vector<Change>{Change::swap, Change::swaped}));
    Cell plain = text("abc");
    EXPECT_TRUE(run([&] { string::append(&plain, &v, -1, false, 1, true); }).empty());
}

TEST_F(RuntimeTest, SwapExchangesFirstCharacters) {
    // The cells differ in unit, so a must widen to take the euro sign; the letters after the first
    // stay where they are.
    Cell a = text("abc"), b = test::units(U"\u20ACyz", 2);
    string::swap(&a, &b);
    EXPECT_EQ(test::code_points(a), U"\u20ACbc");
    EXPECT_EQ(test::code_points(b), U"ayz");
    Cell end = text("q");
    end.data1 = 1;
    string::swap(&a, &end);
    EXPECT_EQ(test::code_points(a), U"\u20ACbc") << "a side at its tail changes nothing";
    Cell n = integer(3);
    EXPECT_EQ(test::raised([&] { string::swap(&a, &n); }).error, err::script::invalid_arg);
}

TEST_F(RuntimeTest, TrimModesUseTheirWhitespaceSets) {
    struct Case {
        const char* in;
        // With no flag set, both ends of each line are trimmed and line feeds stay. Tail alone
        // works on the end of the whole text and takes the last line feed too. Lines joins the
        // text with single spaces. All removes spaces, tabs and line feeds anywhere but keeps
        // U+00A0, which the default mode does trim.
        bool head, tail, lines, all;
        const char* want;
    } cases[] = {
        {"  a  b  ", false, false, false, false, "a  b"},
        {"  a  ", false, true, false, false, "  a"},
        {"  a  ", true, false, false, false, "a  "},
        {"  a\n b ", false, false, true, false, "a b"},
        {" a\tb\n", false, false, false, true, "ab"},
        {" a \n b \n", false, false, false, false, "a\nb\n"},
        {" a \n b \n", false, true, false, false, " a \n b"},
        {"\xC2\xA0x\xE3\x80\x80", false, false, false, false, "x"},
        {"a\xC2\xA0\x0B" "b", false, false, false, true, "a\xC2\xA0\x0B" "b"},
        {"x  \t\ny", false, false, false, false, "x\ny"},
        {"x\n  \ty", false, false, false, false, "x\ny"},
    };
    for (const Case& c : cases) {
        Cell s = text(c.in);
        string::trim(&s, c.head, c.tail, false, c.lines, c.all, nullptr);
        EXPECT_EQ(whole(s), c.want) << c.in;
    }
    Cell nul = text(std::string("\0a ", 3));
    string::trim(&nul, false, false, false, false, false, nullptr);
    EXPECT_EQ(whole(nul), std::string("\0a", 2)) << "NUL is no whitespace";

    struct With {
        // The characters to remove wherever they stand, not just at the ends. A text or binary
        // gives a set of them, so -b turns a-b-c into ac, and an integer is taken as a code point.
        Cell with;
        const char* want;
    } withs[] = {{character('-'), "abc"}, {text("-b"), "ac"}, {integer('a'), "-b-c"}, {text(""), "a-b-c"},
                 {test::bytes({'-', 'c'}), "ab"}};
    for (With& w : withs) {
        Cell s = text("a-b-c");
        string::trim(&s, false, false, false, false, false, &w.with);
        EXPECT_EQ(whole(s), w.want);
    }
    Cell s = text("x");
    // The third flag, held at false in the calls above, raises not_done.
    EXPECT_EQ(test::raised([&] { string::trim(&s, false, false, true, false, false, nullptr); }).error,
              err::internal::not_done);
}

TEST_F(RuntimeTest, SetOperationsOnText) {
    struct Case {
        int code;
        const char* a;
        const char* b;
        // Record size; only the first character of a record is compared. With 2, a1a2b3 has two
        // records under a, the first is kept, and the result is a1b3. A 0 in this table means that
        // no size is passed.
        int skip;
        bool case_;
        const char* want;
    } cases[] = {
        {string::SET_UNIQUE, "abcabd", "", 0, false, "abcd"},
        {string::SET_UNIQUE, "aAb", "", 0, false, "ab"},
        {string::SET_UNIQUE, "aAb", "", 0, true, "aAb"},
        {string::SET_UNION, "abc", "cde", 0, false, "abcde"},
        {string::SET_INTERSECT, "abcd", "db", 0, false, "bd"},
        {string::SET_EXCLUDE, "abcd", "db", 0, false, "ac"},
        {string::SET_DIFFERENCE, "abc", "bcd", 0, false, "ad"},
        {string::SET_EXCLUDE, "a1b2c3", "b", 2, false, "a1c3"},
        {string::SET_UNIQUE, "a1a2b3", "", 2, false, "a1b3"},
        {string::SET_UNION, "", "", 0, false, ""},
    };
    for (const Case& c : cases) {
        stack::reset();
        *stack::push_slot() = text(c.a);
        *stack::push_slot() = text(c.b);
        Cell skip = integer(c.skip);
        // A null pointer, not a zero cell, stands for no record size; the check after the loop
        // shows that a zero cell raises.
        Cell* r = string::set_op(c.case_, c.skip ? &skip : nullptr, c.code);
        EXPECT_EQ(test::utf8(*r), c.want) << c.a << " " << c.code;
    }
    stack::reset();
    *stack::push_slot() = text("ab");
    *stack::push_slot() = text("b");
    Cell zero = integer(0);
    EXPECT_EQ(test::raised([&] { string::set_op(false, &zero, string::SET_UNIQUE); }).error,
              err::script::invalid_refine_arg);
}

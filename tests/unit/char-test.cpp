/*
 * Tests the char datatype: making one from other values, molding and forming it, comparing it, and
 * doing arithmetic on it. Small helpers build the argument cells and hand back the resulting cell,
 * whose code point is read from data2. Bad input is run inside test::raised, which returns the
 * raised error so its id and arguments can be checked.
 */
#include "datatypes/char.h"

#include "datatypes/string-actions.h"
#include "runtime/stack.h"
#include "tests/unit/text-fixture.h"

using namespace kov;
using kov::test::RuntimeTest;

namespace {

using test::character;
using test::integer;

// The spec comes by value because make wants a pointer to it; the result is copied out before the
// local cells go away.
Cell made(Cell spec) {
    Cell result;
    return *char_::make(&result, &spec, TYPE_CHAR);
}

Cell math(Cell left, Cell right, int op) {
    // The operands must be the sole two entries, left below right, because do_math finds them on
    // the stack and the answer is read from slot 0.
    stack::reset();
    *stack::push_slot() = left;
    *stack::push_slot() = right;
    char_::do_math(op);
    return *stack::arg(0);
}

}  // namespace

TEST_F(RuntimeTest, CharMakeAndToTakeTheFirstCodePoint) {
    Cell at_tail = test::text("ab");
    // Moves the string's position past both characters, so there is no first character to take
    // even though the string is not empty.
    at_tail.data1 = 2;
    struct Case {
        Cell spec;
        uint32_t cp;
    } ok[] = {{integer(65), 'A'}, {test::floating(65.9), 'A'}, {test::text("abc"), 'a'},
              {test::bytes({0xC3, 0xA9}), 0xE9}, {character(0x10FFFF), 0x10FFFF},
              {test::units(U"\U0001F600", 4, TYPE_FILE), 0x1F600}};
    for (const Case& c : ok) {
        Cell r = made(c.spec);
        EXPECT_EQ(r.header, uint32_t(TYPE_CHAR));
        EXPECT_EQ(r.data2, c.cp);
    }
    // Covers the numeric limits, one past 10FFFFh and a surrogate among them, and sources with
    // nothing to read. Empty bytes are a bad argument, whereas a lone C3h starts a two-byte
    // sequence and so is invalid UTF-8.
    struct Bad {
        Cell spec;
        ErrorId error;
    } bad[] = {{integer(-1), err::script::out_of_range},       {integer(0x110000), err::script::out_of_range},
               {integer(0xD800), err::script::out_of_range},   {test::floating(1e12), err::script::out_of_range},
               {test::text(""), err::script::bad_to_arg},      {at_tail, err::script::bad_to_arg},
               {test::bytes({}), err::script::bad_to_arg},     {test::bytes({0xC3}), err::access::invalid_utf8},
               {test::bytes({0xFF}), err::access::invalid_utf8}, {test::none(), err::script::bad_to_arg}};
    for (Bad& c : bad) {
        Throw t = test::raised([&] { made(c.spec); });
        EXPECT_EQ(t.error, c.error);
    }
    Throw t = test::raised([&] { made(test::bytes({0xC3})); });
    EXPECT_EQ(test::bytes_of(t.args[0]), (std::vector<uint8_t>{0xC3})) << "an incomplete sequence names the spec";
}

TEST_F(RuntimeTest, CharMoldEscapesWithinABudgetOfFour) {
    struct Case {
        uint32_t cp;
        bool all;
        // With all set, E9h is escaped too; without it the character is written as UTF-8, yet 85h
        // is still escaped.
        const char* out;
    } cases[] = {{'"', false, "#\"^\"\""},  {'\t', false, "#\"^-\""},   {0x1E, false, "#\"^(1E)\""},
                 {0x7F, false, "#\"^~\""}, {0, false, "#\"^@\""},       {0xE9, true, "#\"^(E9)\""},
                 {0xE9, false, "#\"\xC3\xA9\""}, {'^', false, "#\"^^\""}, {0x85, false, "#\"^(85)\""}};
    for (const Case& c : cases) EXPECT_EQ(test::molded(character(c.cp), c.all), c.out);
    EXPECT_EQ(test::formed(character(0xE9)), "\xC3\xA9");
    Cell out, v = character(0x1E);
    string::make_at(&out, 4, 1);
    // The text written is eight characters long, but just four are charged: 100 goes down to 96.
    EXPECT_EQ(actions::mold(&v, &out, false, false, false, nullptr, 100, 0), 96);
}

TEST_F(RuntimeTest, CharCompareNeverFolds) {
    Cell a = character('a'), upper_a = character('A'), n97 = integer(97), s = test::text("a");
    EXPECT_FALSE(actions::compare(&a, &upper_a, COMP_EQUAL));
    EXPECT_TRUE(actions::compare(&a, &n97, COMP_EQUAL));
    EXPECT_FALSE(actions::compare(&a, &n97, COMP_STRICT_EQUAL));
    EXPECT_TRUE(actions::compare(&upper_a, &a, COMP_LESSER));
    // Against a string, equality simply answers false, while asking for an order raises an error.
    EXPECT_FALSE(actions::compare(&a, &s, COMP_EQUAL));
    EXPECT_EQ(test::raised([&] { actions::compare(&a, &s, COMP_LESSER); }).error, err::script::invalid_compare);
}

TEST_F(RuntimeTest, CharArithmeticStaysWithinCodePoints) {
    struct Case {
        uint32_t left;
        Cell right;
        int op;
        // The op numbers can be read off the rows: 97 with 2 under op 3 gives 48, a division that
        // drops the remainder, and 97 with 3 under op 4 gives 1, the remainder. D7FFh plus 1
        // yields D800h, which make refuses as a spec.
        uint32_t want;
    } cases[] = {{'a', integer(1), 0, 'b'},           {'a', test::floating(1.9), 0, 'b'},
                 {0xD7FF, integer(1), 0, 0xD800},     {'a', integer(2), 3, 48},
                 {'a', character(1), 1, '`'},         {'a', integer(0x20), 7, 'A'},
                 {'a', integer(3), 4, 1},             {'A', integer(0x20), 5, 'a'}};
    for (Case& c : cases) EXPECT_EQ(math(character(c.left), c.right, c.op).data2, c.want);
    Cell percent;
    cell::make(&percent, TYPE_PERCENT);
    struct Bad {
        uint32_t left;
        Cell right;
        int op;
        // 97 - 98 falls below zero and 10FFFFh + 1 passes the last code point. The rows with
        // 7FFFFFFFh exceed 32 bits on the way.
        ErrorId error;
    } bad[] = {{'a', integer(98), 1, err::math::overflow},       {0x10FFFF, integer(1), 0, err::math::overflow},
               {'a', integer(0), 3, err::math::zero_divide},     {'a', percent, 0, err::script::invalid_type},
               {'a', integer(0x7FFFFFFF), 0, err::math::overflow}, {'a', integer(0x7FFFFFFF), 2, err::math::overflow}};
    for (Bad& c : bad) EXPECT_EQ(test::raised([&] { math(character(c.left), c.right, c.op); }).error, c.error);
}

// compare* under all 13 codes for the types whose compare is built here.
// Each expectation is one letter per code, grouped as
// "= <> ==  < <= > >=  sort case-sort  same?  word-equal word-equal  find":
// t true, f false, x raises invalid-compare.
#include <cmath>

#include "tests/unit/scalar-fixture.h"

using namespace kov;
using namespace kov::test;

namespace {

// One row of the table: an operand pair and the outcome wanted under each of the 13 codes. The
// label is used only in failure messages.
struct Case {
    const char* name;
    // Order matters, as a is passed as the left operand. The test never swaps them, so each
    // direction needs its own row, such as "1 2" with ttff for the orderings and "2 1" with fftt.
    Cell a, b;
    const char* expected;
};

}  // namespace

TEST_F(RuntimeTest, CompareUnderEveryCode) {
    const Cell block_type = datatype_value(TYPE_BLOCK);
    const Cell unset = plain_value(TYPE_UNSET), none = plain_value(TYPE_NONE);
    // Neighbouring letters can differ on purpose. For 0.1+0.2 against 0.3, = gives t but == gives
    // f and > gives t, so = tolerates the rounding error that the ordering codes see. NaN against
    // itself is f for = yet t for same? and find. The sort codes give t for 1 1 but f for both 1 2
    // and 2 1, so their letters don't show direction.
    const Case cases[] = {
        {"block! block!", block_type, datatype_value(TYPE_BLOCK), "tft xxxx xx t ff t"},
        {"block! string!", block_type, datatype_value(TYPE_STRING), "ftf xxxx xx f ff f"},
        {"block! 1", block_type, integer_value(1), "ftf xxxx xx f ff f"},
        {"unset unset", unset, unset, "tft xxxx tt t ff t"},
        {"unset none", unset, none, "ftf xxxx xx f ff f"},
        {"none none", none, none, "tft xxxx tt t ff t"},
        {"none 0", none, integer_value(0), "ftf xxxx xx f ff f"},
        {"true false", logic_value(true), logic_value(false), "ftf xxxx ff f ff f"},
        {"false true", logic_value(false), logic_value(true), "ftf xxxx ff f ff f"},
        {"true true", logic_value(true), logic_value(true), "tft xxxx tt t ff t"},
        {"true 1", logic_value(true), integer_value(1), "ftf xxxx xx f ff f"},
        {"1 2", integer_value(1), integer_value(2), "ftf ttff ff f ff f"},
        {"2 1", integer_value(2), integer_value(1), "ftf fftt ff f ff f"},
        {"1 1", integer_value(1), integer_value(1), "tft ftft tt t tt t"},
        {"65 #\"A\"", integer_value(65), plain_value(TYPE_CHAR, 0, 65), "tff ftft tt t tt f"},
        {"1 1.0", integer_value(1), float_value(1.0), "tff ftft tt f tt f"},
        {"1 1.5", integer_value(1), float_value(1.5), "ftf ttff ff f ff f"},
        {"3600 1:00:00", integer_value(3600), time_value(3600), "tff ftft tt f tt f"},
        {"1 none", integer_value(1), none, "ftf xxxx xx f ff f"},
        {"0.1+0.2 0.3", float_value(0.1 + 0.2), float_value(0.3), "tff fftt ff f ff f"},
        {"0.0 -0.0", float_value(0.0), float_value(-0.0), "tft ftft tt f tt t"},
        {"NaN NaN", float_value(std::nan("")), float_value(std::nan("")), "ftf ffff tt t tt t"},
        {"NaN 1.0", float_value(std::nan("")), float_value(1.0), "ftf ffff tt f tt t"},
        {"1.0 1", float_value(1.0), integer_value(1), "tff ftft tt f tt f"},
        {"1.0 #\"A\"", float_value(1.0), plain_value(TYPE_CHAR, 0, 1), "ftf xxxx xx f ff f"},
        {"50% 0.5", percent_value(0.5), float_value(0.5), "tff ftft tt f tt f"},
        {"50% 50%", percent_value(0.5), percent_value(0.5), "tft ftft tt t tt t"},
        {"50% none", percent_value(0.5), none, "ftf xxxx xx f ff f"},
        {"1:00:00 0:30:00", time_value(3600), time_value(1800), "ftf fftt ff f ff f"},
        {"1:00:00 3600", time_value(3600), integer_value(3600), "tff ftft tt f tt f"},
        {"0:00:01 none", time_value(1), none, "ftf xxxx xx f ff f"},
    };
    for (const Case& c : cases) {
        // Dropping the spaces makes a letter's index equal its code: in "ftf ttff ff f ff f" the
        // first t after the gap lands at index 3, the code for <.
        std::string expected;
        for (const char* p = c.expected; *p; p++)
            if (*p != ' ') expected += *p;
        // A row of the wrong length ends the whole test here, before the loop below could index
        // past the string.
        ASSERT_EQ(expected.size(), 13u) << c.name;
        for (int op = 0; op < 13; op++) {
            // Fresh copies for each code, because compare takes pointers and the table is const;
            // nothing written to an operand can reach the next code.
            Cell a = c.a, b = c.b;
            char got;
            try {
                got = actions::compare(&a, &b, op) ? 't' : 'f';
            } catch (const Throw& t) {
                // The letter x stands for this one error. A Throw with another error fails here
                // even where x is expected, and the loop still goes on to the remaining codes.
                EXPECT_EQ(t.error, err::script::invalid_compare);
                got = 'x';
            }
            EXPECT_EQ(got, expected[size_t(op)]) << c.name << " under code " << op;
        }
    }
}

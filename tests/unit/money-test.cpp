/*
 * Checks the money datatype from text scanning and cell layout through arithmetic, conversion,
 * comparison and rounding to use inside the interpreter. Operands are mostly built from text by
 * money_of, run through money functions or the action table, and compared as molded or formed
 * text, which exposes sign, currency and decimals together. Expected failures are caught as a
 * Throw, whose error code, and sometimes its arguments, are compared. Helpers pass cells by value
 * because several actions write their result over their first operand. The display-digits hook is
 * shared state, so it is overridden only through a scoped object.
 */
#include "datatypes/money.h"

#include <fstream>
#include <limits>
#include <string>

#include "datatypes/integer.h"
#include "datatypes/number.h"
#include "datatypes/block.h"
#include "datatypes/symbol.h"
#include "evaluator/system-fields.h"
#include "tests/unit/interpreter-fixture.h"
#include "tests/unit/scalar-fixture.h"

using namespace kov;
using namespace kov::test;

namespace {

// Text that does not scan records a non-fatal failure and the cell is returned anyway, so the
// calling test runs on and later mismatches may stem from that one message.
Cell money_of(const std::string& text) {
    Cell c;
    if (!money::scan(&c, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())))
        ADD_FAILURE() << "not money: " << text;
    return c;
}

// Same scan as money_of but without recording a failure, for texts that are expected to be
// refused.
bool scans(const std::string& text) {
    Cell c;
    return money::scan(&c, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
}

// Lives at namespace scope because the hook lambda captures nothing and so cannot carry the value
// itself.
int g_digits = 2;
struct DigitsOption {
    // A member initializer runs before the constructor body, so this copies the hooks before
    // digits_option is replaced.
    money::Hooks saved = money::hooks();
    explicit DigitsOption(int digits) {
        g_digits = digits;
        money::hooks().digits_option = [] { return g_digits; };
    }
    // Puts the whole Hooks value back, even when a test leaves its scope early. g_digits is not
    // restored, so two of these objects must not be nested.
    ~DigitsOption() { money::hooks() = saved; }
};

// The true flag asks for all five stored decimals; plain molded text shows two, which would hide
// differences in the last three digits.
std::string all_text(Cell m) { return molded(m, true); }

std::string fixture_path() {
    // Finds the fixture beside this source: "a/b/money-test.cpp" yields
    // "a/b/fixtures/money-arithmetic.txt". It relies on the compiler having been given a path
    // containing '/', and a relative path only works from the matching working directory.
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/fixtures/money-arithmetic.txt";
}

// Each value is a separate bit, so a case can hold its refinements in one int, with 0 meaning
// none. rounded() splits them into separate arguments again.
enum { EVEN = 1, DOWN = 2, HALF_DOWN = 4, FLOOR = 8, CEILING = 16, HALF_CEILING = 32 };

// Rounds its own copies: the action writes the result into value, and s keeps the caller's scale
// cell out of its reach, since the test table shares one scale cell between many cases.
Cell rounded(Cell value, int refinements, const Cell* scale = nullptr) {
    Cell s;
    if (scale) s = *scale;
    // The six flags are positional and follow the enum's order, so reordering either one alone
    // would silently test the wrong refinement.
    actions::get<ACT_ROUND>(TYPE_MONEY)(&value, scale ? &s : nullptr, refinements & EVEN, refinements & DOWN,
                                        refinements & HALF_DOWN, refinements & FLOOR, refinements & CEILING,
                                        refinements & HALF_CEILING);
    return value;
}

}  // namespace

// Sums, differences, products, quotients and remainders against the table
// made with Python's decimal module (scripts/gen-money-fixture).
TEST_F(RuntimeTest, MoneyArithmeticAgreesWithDecimalTable) {
    std::ifstream in(fixture_path());
    ASSERT_TRUE(in) << fixture_path();
    std::string a, op, b, expected;
    int lines = 0;
    // Each record is four whitespace-separated fields. A record cut short ends the loop quietly,
    // which is why the count is checked afterwards.
    while (in >> a >> op >> b >> expected) {
        lines++;
        Cell left = money_of(a), right = money_of(b);
        // The position in the string is the operation code given to do_op, from 0 for '+' to 4 for
        // '%', so the order of these characters must match its codes.
        int code = std::string("+-*/%").find(op[0]);
        // Kept for the byte comparison below, which shows that do_op leaves its left operand alone
        // whether it succeeds or throws.
        Cell before = left;
        // Starts as none so that the catch branch can tell whether a failing operation wrote to
        // the result before throwing.
        Cell result = plain_value(TYPE_NONE);
        std::string got;
        try {
            money::do_op(&left, &right, code, &result);
            got = all_text(result);
        } catch (const Throw& t) {
            // The fixture spells the two expected failures as words, so errors are compared
            // through the same string as results. Any other error turns into "?".
            got = t.error == err::math::zero_divide ? "zero-divide" : t.error == err::script::type_limit ? "limit" : "?";
            EXPECT_EQ(cell::type(&result), TYPE_NONE) << "a failed operation writes nothing";
        }
        // An assertion stops at the first mismatch; an expectation could report thousands of lines
        // for a single arithmetic fault.
        ASSERT_EQ(got, expected) << a << " " << op << " " << b;
        ASSERT_EQ(std::memcmp(&left, &before, sizeof left), 0);
    }
    // Guards against a truncated or partly read fixture, which would otherwise pass on fewer
    // records. Regenerating the table with another size means changing this number.
    EXPECT_EQ(lines, 24500);
}

TEST_F(RuntimeTest, MoneyCellLayoutIsBitExact) {
    Cell m = money_of("-EUR$1'234.5");
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&m);
    // The sign is a header bit next to the type, so the amount bytes below hold a magnitude only.
    EXPECT_EQ(m.header, uint32_t(TYPE_MONEY) | money::kSignBit);
    EXPECT_EQ(bytes[4], 47) << "EUR is the 47th code";
    // Two decimal digits are packed per byte, giving 22 digits: 17 integral and 5 decimal. For
    // 1234.5 the bytes 01 23 45 put the 4 at position 17 and the 5 at position 18, the first
    // decimal.
    const uint8_t amount[11] = {0, 0, 0, 0, 0, 0, 0x01, 0x23, 0x45, 0, 0};
    EXPECT_EQ(std::memcmp(bytes + 5, amount, 11), 0) << "units digit at position 17, decimals after it";
    EXPECT_EQ(money::currency_code(155), std::string("USD"));
    EXPECT_EQ(money::currency_count(), 170);
    // Lookup accepts lower-case letters, and add_currency below likewise stores "xyz" as "XYZ".
    EXPECT_EQ(money::currency_index_of_text(reinterpret_cast<const uint8_t*>("kov"), 3), 123);
    // Indexes start at 1, so after 170 listed codes the new one gets 171.
    // MoneyMakeFromWordsAndBlocks expects XYZ to be unknown, so this addition must not outlast the
    // test.
    EXPECT_EQ(money::add_currency("xyz"), 171);
    EXPECT_EQ(money::currency_code(171), std::string("XYZ"));
    EXPECT_EQ(money::add_currency("EUR"), -1) << "a listed code is not added again";
    // A malformed code gives the same -1 as a duplicate, so callers cannot tell the two refusals
    // apart by the result.
    EXPECT_EQ(money::add_currency("E1R"), -1);

    Cell zero = money_of("-$0");
    EXPECT_EQ(money::sign(&zero), 0) << "a zero with the sign bit set is zero";
    EXPECT_EQ(formed(zero), "$0.00");
}

TEST_F(RuntimeTest, MoneyTextsAndDigits) {
    // The accepted rows fix the limits: up to 17 integral digits not counting leading zeros, up to
    // five decimals, and either '.' or ',' as the decimal mark. An apostrophe must stand between
    // two integral digits, and at least one digit is needed on each side of a decimal mark.
    struct Case {
        const char* text;
        const char* molded_all;  // null: refused
    } cases[] = {
        {"$1", "$1.00000"},
        {"EUR$1'234.50", "EUR$1234.50000"},
        {"eur$1.5", "EUR$1.50000"},
        {"-$0.05", "-$0.05000"},
        {"+$7", "$7.00000"},
        {"$0001.5", "$1.50000"},
        {"$1,25", "$1.25000"},
        {"$99999999999999999.99999", "$99999999999999999.99999"},
        {"$1'000'000", "$1000000.00000"},
        {"$00000000000000000000001", "$1.00000"},
        {"$123456789012345678", nullptr},  // 18 integral digits
        {"$1.123456", nullptr},
        {"$'1", nullptr},
        {"$1'", nullptr},
        {"$1''0", nullptr},
        {"$1.'5", nullptr},
        {"$1.", nullptr},
        {"$", nullptr},
        {"$.5", nullptr},
        {"XXX$1", nullptr},
        {"EU$1", nullptr},
        {"1$", nullptr},
        {"$1x", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        if (c.molded_all) EXPECT_EQ(all_text(money_of(c.text)), c.molded_all) << c.text;
        else EXPECT_FALSE(scans(c.text)) << c.text;
    }
    // The digit routine itself drops decimals past the fifth.
    const char* text = "12.3456789";
    Cell made;
    // Byte 0 is a blank and the ten characters start at byte 1, so "12" fills bytes 1 and 2, the
    // point is at buffer + 3 and the end is buffer + 11. The start pointer passed is therefore the
    // byte before the first digit.
    uint8_t buffer[16] = {' '};
    std::memcpy(buffer + 1, text, 10);
    ASSERT_NE(money::make_from_digits(&made, true, reinterpret_cast<const uint8_t*>("USD"), buffer, buffer + 3,
                                      buffer + 11),
              nullptr);
    EXPECT_EQ(all_text(made), "-USD$12.34567");
    // An unknown currency code is reported by a null return, not by a throw.
    EXPECT_EQ(money::make_from_digits(&made, false, reinterpret_cast<const uint8_t*>("ZZZ"), buffer, buffer + 3,
                                      buffer + 11),
              nullptr);
}

TEST_F(RuntimeTest, MoneyFormAndMold) {
    Cell eur = money_of("EUR$1234567.891");
    EXPECT_EQ(formed(eur), "EUR$1'234'567.89");
    EXPECT_EQ(molded(eur), "EUR$1234567.89");
    EXPECT_EQ(molded(eur, true), "EUR$1234567.89100");
    EXPECT_EQ(formed(money_of("-$0.05")), "-$0.05");
    EXPECT_EQ(formed(money_of("$12345678901234567")), "$12'345'678'901'234'567.00");
    EXPECT_EQ(formed(money_of("$123")), "$123.00");
    // The option affects form only; mold with all decimals ignores it. With 0 digits $2.5 forms as
    // "$2", so the rest is not rounded up. 7 stops at the five stored decimals, and -1 falls back
    // to two.
    struct Case {
        int digits;
        const char* form;
    } cases[] = {{0, "$2"}, {2, "$2.50"}, {5, "$2.50000"}, {7, "$2.50000"}, {-1, "$2.50"}};
    for (const Case& c : cases) {
        // Scoped to one iteration, so the original hook is back before the next case installs its
        // own.
        DigitsOption option(c.digits);
        EXPECT_EQ(formed(money_of("$2.5")), c.form) << c.digits;
        EXPECT_EQ(molded(money_of("$2.5"), true), "$2.50000") << c.digits;
    }
}

TEST_F(RuntimeTest, MoneyIntegerAndFloatConversions) {
    // Decimals are cut toward zero before the range is judged, so -2147483648.5 still fits while
    // -2147483649 does not. The minimum is written as a subtraction because 2147483648 is not an
    // int literal.
    struct ToInt {
        const char* money;
        int32_t value;
    } to_int[] = {{"$2147483647.99999", 2147483647}, {"-$2147483648.5", -2147483647 - 1}, {"-$7.9", -7},
                  {"$0.5", 0}, {"$0", 0}};
    for (const ToInt& c : to_int) {
        Cell r = convert<ACT_TO>(TYPE_INTEGER, money_of(c.money));
        EXPECT_EQ(integer::get(&r), c.value) << c.money;
    }
    for (const char* big : {"$2147483648", "-$2147483649", "$99999999999999999"}) {
        Throw t = raised([&] { convert<ACT_TO>(TYPE_INTEGER, money_of(big)); });
        EXPECT_EQ(t.error, err::script::type_limit) << big;
        // The first error argument carries the type that could not hold the value, here the
        // conversion's target.
        EXPECT_EQ(t.args[0].data1, uint32_t(TYPE_INTEGER));
    }
    // Includes the smallest int32, whose magnitude has no positive int32 counterpart and so breaks
    // a plain negation.
    for (int32_t i : {0, 1, -1, 2147483647, -2147483647 - 1}) {
        Cell m;
        money::from_integer(&m, i);
        EXPECT_EQ(money::to_integer(&m), i);
    }
    Cell m;
    EXPECT_EQ(all_text(*money::from_integer(&m, -2147483647 - 1)), "-$2147483648.00000");

    // Strict refuses a float with more than five decimals; otherwise they are dropped, so
    // 0.1234567 becomes 0.12345. 1e17 needs 18 integral digits and is refused, while
    // 99999999999999984 is the nearest double below it and fits. 1e-6 is refused even when not
    // strict, since it would turn into zero.
    struct FromFloat {
        double f;
        bool strict;
        const char* molded_all;  // null: bad-make-arg
    } floats[] = {
        {0.1, true, "$0.10000"},           {0.1234567, false, "$0.12345"}, {0.1234567, true, nullptr},
        {1e17, false, nullptr},            {-1e17, false, nullptr},        {1e-6, false, nullptr},
        {99999999999999984.0, false, "$99999999999999984.00000"},
        {1e-5, true, "$0.00001"},          {-2.5, true, "-$2.50000"},
        {std::numeric_limits<double>::infinity(), false, nullptr},
        {std::numeric_limits<double>::quiet_NaN(), false, nullptr},
    };
    for (const FromFloat& c : floats) {
        if (c.molded_all) {
            EXPECT_EQ(all_text(*money::from_float(&m, c.f, c.strict)), c.molded_all) << c.f;
        } else {
            Throw t = raised([&] { money::from_float(&m, c.f, c.strict); });
            EXPECT_EQ(t.error, err::script::bad_make_arg) << c.f;
        }
    }
    // Compared without tolerance: the way back must give the very double that the decimal text
    // stands for.
    EXPECT_EQ(money::to_float(&*money::from_float(&m, 0.1, true)), 0.1);
    EXPECT_EQ(money::to_float(&*money::from_float(&m, -12345.6789, true)), -12345.6789);
    Cell f = convert<ACT_TO>(TYPE_FLOAT, money_of("-$1.5"));
    EXPECT_EQ(cell::get_double(&f), -1.5);
    EXPECT_EQ(all_text(convert<ACT_TO>(TYPE_MONEY, integer_value(-3))), "-$3.00000");
    EXPECT_EQ(all_text(convert<ACT_TO>(TYPE_MONEY, float_value(2.25))), "$2.25000");
    Cell text;
    string::make_at(&text, 16, 1);
    string::append_c_text(&text, "EUR$1'000.5");
    EXPECT_EQ(all_text(convert<ACT_TO>(TYPE_MONEY, text)), "EUR$1000.50000");
    // Extends the same string to "EUR$1'000.5x", showing that the whole text has to be money, not
    // just its beginning.
    string::append_c_text(&text, "x");
    EXPECT_EQ(raised([&] { convert<ACT_TO>(TYPE_MONEY, text); }).error, err::script::bad_to_arg);
    EXPECT_EQ(raised([] { convert<ACT_TO>(TYPE_MONEY, plain_value(TYPE_NONE)); }).error, err::script::bad_to_arg);
}

TEST_F(RuntimeTest, MoneyMakeFromWordsAndBlocks) {
    EXPECT_EQ(molded(convert<ACT_MAKE>(TYPE_MONEY, word_named("eur"))), "EUR$0.00");
    EXPECT_EQ(raised([] { convert<ACT_MAKE>(TYPE_MONEY, word_named("XYZ")); }).error, err::script::bad_make_arg);
    // A block holds an optional currency word, an amount and an optional integer counting
    // hundred-thousandths, from 0 to 99999. So 1 and 50000 make 1.50000, while 1 and 5 make
    // 1.00005. The fraction extends the magnitude, hence -1 and 5 give -1.00005. It cannot follow
    // a float, and a float with too many decimals is refused.
    struct Case {
        Cell spec;
        const char* molded_all;  // null: bad-make-arg
    } cases[] = {
        {block_of({word_named("eur"), integer_value(1), integer_value(50000)}), "EUR$1.50000"},
        {block_of({integer_value(1), integer_value(5)}), "$1.00005"},
        {block_of({integer_value(-1), integer_value(5)}), "-$1.00005"},
        {block_of({word_named("USD"), float_value(2.5)}), "USD$2.50000"},
        {block_of({integer_value(7)}), "$7.00000"},
        {block_of({word_named("eur")}), nullptr},
        {block_of({float_value(1.5), integer_value(10)}), nullptr},
        {block_of({float_value(0.1234567)}), nullptr},
        {block_of({integer_value(1), integer_value(100000)}), nullptr},
        {block_of({integer_value(1), integer_value(-1)}), nullptr},
        {block_of({word_named("XYZ"), integer_value(1)}), nullptr},
        {block_of({integer_value(1), integer_value(1), integer_value(1)}), nullptr},
        {block_of({}), nullptr},
        {block_of({plain_value(TYPE_NONE)}), nullptr},
    };
    for (const Case& c : cases) {
        if (c.molded_all) {
            EXPECT_EQ(all_text(convert<ACT_MAKE>(TYPE_MONEY, c.spec)), c.molded_all) << molded(c.spec);
        } else {
            Throw t = raised([&] { convert<ACT_MAKE>(TYPE_MONEY, c.spec); });
            EXPECT_EQ(t.error, err::script::bad_make_arg) << molded(c.spec);
        }
    }
}

TEST_F(RuntimeTest, MoneyOperatorsAcrossTypesAndCurrencies) {
    // A currency on either side carries over to the result. Money divided by money yields a bare
    // number, while a number operand keeps the result money. The rows with very large amounts
    // check that intermediate scaling does not overflow when the final result fits.
    struct Case {
        Action action;
        Cell left, right;
        const char* shown;
    } cases[] = {
        {ACT_ADD, money_of("EUR$1"), money_of("$2"), "EUR$3.00"},
        {ACT_ADD, money_of("$1"), money_of("EUR$2"), "EUR$3.00"},
        {ACT_DIVIDE, money_of("$1"), money_of("$3"), "0.33333"},
        {ACT_MULTIPLY, integer_value(2), money_of("EUR$1.5"), "EUR$3.00"},
        {ACT_DIVIDE, money_of("-$7"), integer_value(2), "-$3.50"},
        {ACT_MULTIPLY, money_of("$1.5"), float_value(1.5), "$2.25"},
        {ACT_MULTIPLY, money_of("$2"), percent_value(0.5), "$1.00"},
        {ACT_SUBTRACT, float_value(5.123456), money_of("$1"), "$4.12"},
        {ACT_ADD, integer_value(1), money_of("USD$1"), "USD$2.00"},
        {ACT_REMAINDER, money_of("$7.5"), integer_value(2), "$1.50"},
        {ACT_REMAINDER, money_of("$1000000000000000"), money_of("$0.01"), "$0.00"},
        {ACT_DIVIDE, money_of("$10000000000000000"), float_value(0.5), "$20000000000000000.00"},
    };
    for (const Case& c : cases) {
        Cell r;
        // The action is a template argument and must be a compile-time constant, hence the switch.
        // An action added to the table needs its own case here, or it would run as remainder.
        switch (c.action) {
            case ACT_ADD: r = call_binary<ACT_ADD>(c.left, c.right); break;
            case ACT_SUBTRACT: r = call_binary<ACT_SUBTRACT>(c.left, c.right); break;
            case ACT_MULTIPLY: r = call_binary<ACT_MULTIPLY>(c.left, c.right); break;
            case ACT_DIVIDE: r = call_binary<ACT_DIVIDE>(c.left, c.right); break;
            default: r = call_binary<ACT_REMAINDER>(c.left, c.right); break;
        }
        EXPECT_EQ(shown(r), c.shown) << shown(c.left) << " " << kActionNames[c.action] << " " << shown(c.right);
    }
    EXPECT_EQ(molded(call_binary<ACT_DIVIDE>(money_of("$1"), integer_value(3)), true), "$0.33333");
    // Two different currencies cannot be combined, and the error carries both operands in their
    // original order.
    Throw t = raised([] { call_binary<ACT_ADD>(money_of("EUR$1"), money_of("USD$1")); });
    EXPECT_EQ(t.error, err::script::wrong_denom);
    EXPECT_EQ(molded(t.args[0]), "EUR$1.00");
    EXPECT_EQ(molded(t.args[1]), "USD$1.00");
    t = raised([] { call_binary<ACT_MULTIPLY>(money_of("$1"), money_of("$2")); });
    EXPECT_EQ(t.error, err::script::invalid_type);
    EXPECT_EQ(t.args[0].data1, uint32_t(TYPE_MONEY));
    // The type reported is the offending operand's: the integer when it is divided by money, the
    // time when it is added to money.
    t = raised([] { call_binary<ACT_DIVIDE>(integer_value(1), money_of("$2")); });
    EXPECT_EQ(t.error, err::script::invalid_type);
    EXPECT_EQ(t.args[0].data1, uint32_t(TYPE_INTEGER));
    t = raised([] { call_binary<ACT_ADD>(money_of("$1"), time_value(1)); });
    EXPECT_EQ(t.error, err::script::invalid_type);
    EXPECT_EQ(t.args[0].data1, uint32_t(TYPE_TIME));
    // One step beyond the largest amount: the sum would need an 18th integral digit.
    for (const char* big : {"$99999999999999999.99999"}) {
        EXPECT_EQ(raised([&] { call_binary<ACT_ADD>(money_of(big), money_of("$0.00001")); }).error,
                  err::script::type_limit);
    }
    // A nonzero result too small for five decimals raises the limit error instead of becoming
    // zero: 0.00001 * 0.5 is 0.000005, and 1 / 300000 is about 0.0000033.
    EXPECT_EQ(raised([] { call_binary<ACT_MULTIPLY>(money_of("$0.00001"), float_value(0.5)); }).error,
              err::script::type_limit);
    EXPECT_EQ(raised([] { call_binary<ACT_DIVIDE>(money_of("$1"), integer_value(300000)); }).error,
              err::script::type_limit);
    EXPECT_EQ(raised([] { call_binary<ACT_DIVIDE>(money_of("$1"), integer_value(0)); }).error,
              err::math::zero_divide);

    Cell m = money_of("-EUR$2");
    EXPECT_EQ(molded(call_unary<ACT_ABSOLUTE>(m)), "EUR$2.00");
    // Called directly, so the result replaces m. Getting a positive amount also shows that the
    // absolute call above left m negative.
    actions::get<ACT_NEGATE>(TYPE_MONEY)(&m);
    EXPECT_EQ(molded(m), "EUR$2.00");
}

TEST_F(RuntimeTest, MoneyComparison) {
    // Money without a currency equals the same amount in any currency, except under strict
    // equality. Find is one-sided: EUR$1 matches a plain $1, but not the reverse. Sort orders by
    // currency before amount, so USD$1 comes after EUR$5. Floats beyond money's range, such as
    // 1e20 or 1e-9, are still ordered correctly instead of failing.
    struct Case {
        Cell a, b;
        int op;
        bool expected;
    } cases[] = {
        {money_of("EUR$1"), money_of("$2"), COMP_LESSER, true},
        {money_of("EUR$1"), money_of("$1"), COMP_EQUAL, true},
        {money_of("EUR$1"), money_of("$1"), COMP_STRICT_EQUAL, false},
        {money_of("EUR$1"), money_of("USD$1"), COMP_EQUAL, false},
        {money_of("EUR$1"), money_of("$1"), COMP_FIND, true},
        {money_of("$1"), money_of("EUR$1"), COMP_FIND, false},
        {money_of("$0"), money_of("-$0"), COMP_EQUAL, true},
        {money_of("-$3"), money_of("-$2"), COMP_LESSER, true},
        {money_of("$5"), float_value(-1e20), COMP_LESSER, false},   // the float's sign counts
        {money_of("$5"), float_value(1e20), COMP_LESSER, true},
        {money_of("$0"), float_value(1e-9), COMP_LESSER, true},
        {money_of("$0"), float_value(-1e-9), COMP_GREATER, true},
        {money_of("-$1"), float_value(1e-9), COMP_LESSER, true},
        {money_of("$1"), float_value(1.0), COMP_EQUAL, true},
        {money_of("$1"), integer_value(1), COMP_EQUAL, true},
        {money_of("$1"), integer_value(1), COMP_STRICT_EQUAL, false},
        {money_of("$1.5"), integer_value(2), COMP_LESSER, true},
        {integer_value(2), money_of("$1.5"), COMP_GREATER, true},
        {float_value(1e20), money_of("$5"), COMP_GREATER, true},
        {integer_value(1), money_of("$1"), COMP_EQUAL, true},
        {money_of("$1"), money_of("EUR$0"), COMP_SORT, true},  // no currency sorts first
        {money_of("USD$1"), money_of("EUR$5"), COMP_SORT, false},
    };
    for (Case& c : cases) {
        // Sort is checked through the three-way result, where negative means a comes first; the
        // other operators go through compare, which gives a yes or no.
        if (c.op == COMP_SORT) {
            EXPECT_EQ(actions::compare_values(&c.a, &c.b, c.op) < 0, c.expected) << molded(c.a) << " " << molded(c.b);
        } else {
            EXPECT_EQ(actions::compare(&c.a, &c.b, c.op), c.expected)
                << shown(c.a) << " op " << c.op << " " << shown(c.b);
        }
    }
    // Ordering different currencies raises an error, although testing them for equality in the
    // table above simply yields false.
    Cell a = money_of("EUR$1"), b = money_of("USD$2");
    EXPECT_EQ(raised([&] { actions::compare(&a, &b, COMP_LESSER); }).error, err::script::wrong_denom);
    Cell c = money_of("$1"), d = float_value(0.1234567);
    // Within money's range a float is converted strictly, so its seven decimals raise an error
    // rather than being cut to a near match.
    EXPECT_EQ(raised([&] { actions::compare(&c, &d, COMP_EQUAL); }).error, err::script::bad_make_arg);
    // Percent is refused here even though money can be multiplied by it.
    for (Cell other : {plain_value(TYPE_NONE), percent_value(0.5), time_value(1)})
        EXPECT_EQ(actions::compare_values(&c, &other, COMP_EQUAL), kNotComparable) << shown(other);
}

TEST_F(RuntimeTest, MoneyRounding) {
    // The table stores pointers to these scale cells, so they must outlive it.
    Cell cent = money_of("$0.01"), tenth = money_of("$0.1"), ten = money_of("$10");
    Cell int10 = integer_value(10), two_and_half = float_value(2.5), zero = money_of("$0");
    // Without a scale, rounding goes to whole units, and ties go away from zero: 1.25 to a tenth
    // gives 1.30 and -1.25 gives -1.30. With a scale the result is a multiple of it: 7 / 2.5 is
    // 2.8, so three steps make 7.50. EVEN picks the even multiple on a tie, taking both 15 and 25
    // to 20 for a scale of 10. A zero scale leaves the value unchanged.
    struct Case {
        const char* value;
        int refinements;
        const Cell* scale;
        const char* shown;
    } cases[] = {
        {"$2.5", 0, nullptr, "$3.00"},           {"$2.5", EVEN, nullptr, "$2.00"},
        {"$3.5", EVEN, nullptr, "$4.00"},        {"-$2.7", DOWN, nullptr, "-$2.00"},
        {"-$2.1", FLOOR, nullptr, "-$3.00"},     {"$2.1", FLOOR, nullptr, "$2.00"},
        {"$2.1", CEILING, nullptr, "$3.00"},     {"-$2.9", CEILING, nullptr, "-$2.00"},
        {"$1.234", 0, &cent, "$1.23"},           {"$2", CEILING, nullptr, "$2.00"},
        {"-$2", FLOOR, nullptr, "-$2.00"},       {"$7.5", HALF_DOWN, &ten, "$10.00"},
        {"$5", HALF_DOWN, &ten, "$0.00"},        {"$5", HALF_CEILING, &ten, "$10.00"},
        {"-$5", HALF_CEILING, &ten, "$0.00"},    {"$15", EVEN, &ten, "$20.00"},
        {"$25", EVEN, &ten, "$20.00"},           {"$1.25", EVEN, &tenth, "$1.20"},
        {"$1.35", EVEN, &tenth, "$1.40"},        {"$1.25", 0, &tenth, "$1.30"},
        {"-$1.25", 0, &tenth, "-$1.30"},         {"$1.25", HALF_DOWN, &tenth, "$1.20"},
        {"$7", 0, &two_and_half, "$7.50"},       {"$6", 0, &two_and_half, "$5.00"},
        {"$33", 0, &int10, "$30.00"},            {"$0", CEILING, &cent, "$0.00"},
        {"$1.999", DOWN, &cent, "$1.99"},        {"$2.5", 0, &zero, "$2.50"},
        {"EUR$2.5", 0, nullptr, "EUR$3.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(molded(rounded(money_of(c.value), c.refinements, c.scale)), c.shown)
            << c.value << " " << c.refinements << " " << (c.scale ? molded(*c.scale) : "");
    Cell bad = plain_value(TYPE_NONE);
    EXPECT_EQ(raised([&] { rounded(money_of("$1"), 0, &bad); }).error, err::script::not_related);
    // Rounding up would give 100000000000000000, one integral digit too many.
    EXPECT_EQ(raised([] { rounded(money_of("$99999999999999999.9"), 0); }).error, err::script::type_limit);
}

TEST_F(RuntimeTest, MoneyParityAccessorsAndRandom) {
    // Only the integral part decides parity: $3.9 is odd because of the 3, and $0.1 is even
    // because of the 0.
    for (auto [text, odd] : {std::pair{"$3.9", true}, {"$2.9", false}, {"-$11", true}, {"$0.1", false}}) {
        Cell m = money_of(text);
        EXPECT_EQ(actions::get<ACT_ODD_Q>(TYPE_MONEY)(&m), odd) << text;
        EXPECT_EQ(actions::get<ACT_EVEN_Q>(TYPE_MONEY)(&m), !odd) << text;
    }
    Cell five = money_of("$5"), eur = money_of("EUR$5");
    // Index 1 picks the currency code, which comes back as a word, or as none when the money has
    // no currency.
    EXPECT_EQ(shown(*actions::get<ACT_PICK>(TYPE_MONEY)(&five, 1, nullptr)), "none");
    Cell code = *actions::get<ACT_PICK>(TYPE_MONEY)(&eur, 1, nullptr);
    EXPECT_EQ(cell::type(&code), TYPE_WORD);
    EXPECT_EQ(symbol::utf8_name(code.data2), "EUR");
    // The capital A shows that accessor names ignore case. The amount comes back without its
    // currency.
    Cell amount_word = word_named("Amount");
    EXPECT_EQ(molded(*actions::get<ACT_PICK>(TYPE_MONEY)(&eur, 0, &amount_word)), "$5.00");
    Cell path = plain_value(TYPE_PATH);
    EXPECT_EQ(molded(*actions::get<ACT_EVAL_PATH>(TYPE_MONEY)(&eur, &amount_word, nullptr, &path, nullptr, nullptr,
                                                               1, false, true, true, false)),
              "$5.00");
    EXPECT_EQ(raised([&] { actions::get<ACT_PICK>(TYPE_MONEY)(&eur, 3, nullptr); }).error, err::script::out_of_range);
    Cell value = integer_value(1);
    // A non-null value argument turns the path evaluation into an assignment, which is refused
    // even though amount can be read.
    EXPECT_EQ(raised([&] {
                  actions::get<ACT_EVAL_PATH>(TYPE_MONEY)(&eur, &amount_word, &value, &path, nullptr, nullptr, 1,
                                                          false, false, true, false);
              }).error,
              err::script::bad_path_set);
    Cell other = word_named("foo");
    EXPECT_EQ(raised([&] {
                  actions::get<ACT_EVAL_PATH>(TYPE_MONEY)(&eur, &other, nullptr, &path, nullptr, nullptr, 1, false,
                                                          true, true, false);
              }).error,
              err::script::invalid_path);

    Cell limit = money_of("-EUR$1234.56789");
    // The draws are random, so only what must hold for each one is asserted: currency and sign
    // stay, and the magnitude does not exceed the limit.
    for (int i = 0; i < 300; i++) {
        Cell r = limit;
        actions::get<ACT_RANDOM>(TYPE_MONEY)(&r, false, false, false);
        ASSERT_EQ(money::get_currency(&r), 47u);
        ASSERT_TRUE(money::get_sign(&r));
        ASSERT_LE(money::units(&r), money::units(&limit)) << "never grows the magnitude";
    }
    Cell seed = money_of("$1");
    // With the first flag set the call seeds the generator, and the cell is left unset instead of
    // holding an amount.
    actions::get<ACT_RANDOM>(TYPE_MONEY)(&seed, true, false, false);
    EXPECT_EQ(cell::type(&seed), TYPE_UNSET);
}

TEST_F(InterpreterTest, MoneyCurrenciesFollowTheLocaleList) {
    // This is a copy of the field's cell, but both refer to the same block, so appending through
    // it changes the list the interpreter reads.
    Cell list = *system_fields::find({"locale", "currencies", "list"});
    gc::Roots roots;
    // Registers the local cell with the collector, which could otherwise reclaim what it refers to
    // during the allocations that follow.
    roots.add(&list);
    Cell code = word_named("XYZ");
    block::append_copy(&list, &code);
    EXPECT_EQ(run("XYZ$1.5"), "XYZ$1.50") << "a code appended to the list loads";
    EXPECT_EQ(run("m: XYZ$1 m/code"), "XYZ");
    // Money without a currency must keep working after the list has changed.
    EXPECT_EQ(run("$1 + 0"), "$1.00");
    EXPECT_EQ(raised([] { (void)eval("ABC$1"); }).error, err::syntax::invalid) << "an unknown code still fails";
}

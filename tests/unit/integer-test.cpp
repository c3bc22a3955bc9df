/*
 * Checks 32-bit integers at the edges of their range, first through the operator function and text
 * formatting and then through the actions for power, rounding, sign, parity and random numbers.
 * The tables pair inputs with an expected type and value, because a result that does not fit may
 * turn into a float or raise overflow depending on the operation. Type checks come before the
 * value is read, since the type decides which accessor applies. The random test depends on call
 * order, because draws advance a state that the seed sets.
 */
#include "datatypes/integer.h"

#include <cmath>

#include "datatypes/number.h"
#include "tests/unit/scalar-fixture.h"

using namespace kov;
using namespace kov::test;
using namespace kov::number;

namespace {

// The result of op-32 with a result cell: an integer! or, after overflow or
// an inexact division, a float!.
struct OpCase {
    int32_t left, right;
    int op;
    uint32_t type;
    // A double holds every 32-bit integer exactly and also the overflowed results, so one column
    // serves both result types.
    double value;
};

// Add, subtract and multiply widen to a float on overflow, and a division does so when it is
// inexact: 7 / 2 gives 3.5 but 6 / 3 stays the integer 2. A remainder takes the sign of the left
// operand, so -7 with 2 gives -1 and 7 with -2 gives 1.
const OpCase kOpCases[] = {
    {1, 2, OP_ADD, TYPE_INTEGER, 3},
    {2147483647, 1, OP_ADD, TYPE_FLOAT, 2147483648.0},
    {-2147483648, -1, OP_ADD, TYPE_FLOAT, -2147483649.0},
    {5, 7, OP_SUBTRACT, TYPE_INTEGER, -2},
    {-2147483648, 1, OP_SUBTRACT, TYPE_FLOAT, -2147483649.0},
    {2147483647, -1, OP_SUBTRACT, TYPE_FLOAT, 2147483648.0},
    {-7, 3, OP_MULTIPLY, TYPE_INTEGER, -21},
    {65536, 65536, OP_MULTIPLY, TYPE_FLOAT, 4294967296.0},
    {-2147483648, -1, OP_MULTIPLY, TYPE_FLOAT, 2147483648.0},
    {6, 3, OP_DIVIDE, TYPE_INTEGER, 2},
    {7, 2, OP_DIVIDE, TYPE_FLOAT, 3.5},
    {-7, 2, OP_DIVIDE, TYPE_FLOAT, -3.5},
    {-2147483648, 1, OP_DIVIDE, TYPE_INTEGER, -2147483648.0},
    {-7, 2, OP_REMAINDER, TYPE_INTEGER, -1},
    {7, -2, OP_REMAINDER, TYPE_INTEGER, 1},
    {-2147483648, 2, OP_REMAINDER, TYPE_INTEGER, 0},
    {12, 10, OP_OR, TYPE_INTEGER, 14},
    {12, 10, OP_AND, TYPE_INTEGER, 8},
    {12, 10, OP_XOR, TYPE_INTEGER, 6},
    {-1, 0x0F, OP_AND, TYPE_INTEGER, 15},
};

struct ErrorCase {
    int32_t left, right;
    int op;
    ErrorId error;
};

// Dividing the minimum by -1 raises overflow, although the same operands multiplied give a float.
// The remainder is refused as well, even though its mathematical value is 0.
const ErrorCase kOpErrors[] = {
    {7, 0, OP_DIVIDE, err::math::zero_divide},
    {7, 0, OP_REMAINDER, err::math::zero_divide},
    {-2147483648, -1, OP_DIVIDE, err::math::overflow},
    {-2147483648, -1, OP_REMAINDER, err::math::overflow},
};

}  // namespace

TEST_F(RuntimeTest, IntegerOp32ForEveryCode) {
    for (const OpCase& c : kOpCases) {
        // The cell starts out holding the left operand as an integer, so a float result has to
        // change its type too.
        Cell result = integer_value(c.left);
        int32_t answer = integer::op_32(c.left, c.right, c.op, &result);
        ASSERT_EQ(cell::type(&result), c.type) << c.left << " op " << c.op << " " << c.right;
        if (c.type == TYPE_INTEGER) {
            EXPECT_EQ(integer::get(&result), int32_t(c.value));
            EXPECT_EQ(answer, int32_t(c.value));
        } else {
            EXPECT_EQ(cell::get_double(&result), c.value);
            // When the answer is a float, the return value is 0 and the cell is the place to read
            // it.
            EXPECT_EQ(answer, 0);
        }
    }
    EXPECT_EQ(integer::op_32(7, 2, OP_DIVIDE, nullptr), 3) << "without a cell a division truncates";
    for (const ErrorCase& c : kOpErrors) {
        Cell result = integer_value(c.left);
        Throw t = raised([&] { integer::op_32(c.left, c.right, c.op, &result); });
        EXPECT_EQ(t.error, c.error) << c.left << " op " << c.op << " " << c.right;
        EXPECT_EQ(integer::get(&result), c.left) << "a failed operation changes nothing";
    }
}

TEST(IntegerDeathTest, AnUnknownOperationCodeIsFatal) {
    // An unknown code ends the process and throws nothing, so raised could not observe it.
    // EXPECT_EXIT runs the call in a child process and checks both the exit code 101 and the text
    // on its error stream.
    EXPECT_EXIT(integer::op_32(1, 2, 8, nullptr), ::testing::ExitedWithCode(101), "no value matched in SWITCH");
}

TEST_F(RuntimeTest, IntegerTextHasNoPaddingAndTheFullMinimum) {
    struct Case {
        int32_t value;
        const char* text;
    } cases[] = {{0, "0"}, {-2147483648, "-2147483648"}, {2147483647, "2147483647"}, {-45, "-45"}, {7, "7"}};
    for (const auto& c : cases) {
        EXPECT_EQ(integer::format(c.value).view(), c.text);
        EXPECT_EQ(formed(integer_value(c.value)), c.text);
        EXPECT_EQ(molded(integer_value(c.value)), c.text);
    }
}

TEST_F(RuntimeTest, IntegerFormsAtTheTailOfAnyText) {
    struct Case {
        const char* before;
        uint32_t unit;  // of the text formed into; a 16-byte buffer
    } cases[] = {{"", 1}, {"abcdefghijklmn", 1}, {"ab", 2}, {"abcdefg", 2}};
    // The rows cover buffers that suffice and ones that have to grow. With two-byte units there is
    // room for 8 characters: "abcdefg" plus "7" needs exactly 8, while "ab" plus the minimum needs
    // 2 + 11 = 13. Growing must keep the unit.
    for (const auto& c : cases) {
        for (int32_t value : {INT32_MIN, 7}) {
            Cell buffer;
            string::make_at(&buffer, 16 / c.unit, c.unit);
            string::append_c_text(&buffer, c.before);
            Cell v = integer_value(value);
            actions::form(&v, &buffer, nullptr, kNoLimit);
            EXPECT_EQ(string::to_utf8(&buffer), std::string(c.before) + std::to_string(value)) << c.before;
            EXPECT_EQ(string::buffer(&buffer)->unit(), c.unit) << c.before;
        }
    }
}

// The type depends on whether the exact result fits: 2 to the 31 becomes a float, but -2 to the 31
// is the minimum and stays an integer. Squaring reaches that result through the powers 1, 2, 4, 8
// and 16; squaring 65536 once more would overflow without being needed. An exponent of 2147483647
// also rules out a plain loop as a practical method.
TEST_F(RuntimeTest, IntegerPowerSquaresAndFallsBackToFloat) {
    struct Case {
        int32_t base;
        Cell exponent;
        uint32_t type;
        double value;
    } cases[] = {
        {2, integer_value(10), TYPE_INTEGER, 1024},
        {2, integer_value(31), TYPE_FLOAT, 2147483648.0},
        {0, integer_value(0), TYPE_INTEGER, 1},
        {-2, integer_value(31), TYPE_INTEGER, -2147483648.0},
        {-1, integer_value(2147483647), TYPE_INTEGER, -1},
        {46341, integer_value(2), TYPE_FLOAT, 2147488281.0},  // the square overflows
        {3, integer_value(40), TYPE_FLOAT, std::pow(3.0, 40)},
        {2, integer_value(-1), TYPE_FLOAT, 0.5},
        {4, float_value(0.5), TYPE_FLOAT, 2},
    };
    for (const auto& c : cases) {
        Cell r = call_binary<ACT_POWER>(integer_value(c.base), c.exponent);
        ASSERT_EQ(cell::type(&r), c.type) << c.base;
        EXPECT_EQ(c.type == TYPE_INTEGER ? double(integer::get(&r)) : cell::get_double(&r), c.value) << c.base;
    }
    Throw t = raised([] { call_binary<ACT_POWER>(integer_value(2), percent_value(0.5)); });
    EXPECT_EQ(t.error, err::script::expect_arg);
    ASSERT_EQ(t.arg_count, 3);
    EXPECT_EQ(t.args[1].data1, TYPE_PERCENT);
}

TEST_F(RuntimeTest, IntegerRoundWithEveryRefinement) {
    // These bits exist just for the table. The call below unpacks them into the action's six
    // flags, whose order has to stay even, down, half-down, floor, ceiling, half-ceiling.
    enum { EVEN = 1, DOWN = 2, HALF_DOWN = 4, FLOOR = 8, CEILING = 16, HALF_CEILING = 32 };
    struct Case {
        int32_t value, scale;
        int refinements;
        int32_t result;
    } cases[] = {
        {17, 5, 0, 15}, {18, 5, 0, 20}, {15, 10, 0, 20}, {25, 10, EVEN, 20}, {35, 10, EVEN, 40},
        {15, 10, HALF_DOWN, 10}, {-15, 10, 0, -20}, {-15, 10, HALF_CEILING, -10}, {15, 10, HALF_CEILING, 20},
        {-11, 5, FLOOR, -15}, {11, 5, FLOOR, 10}, {-14, 5, CEILING, -10}, {11, 5, CEILING, 15},
        {-19, 5, DOWN, -15}, {7, 0, 0, 7}, {7, -5, 0, 5}, {12, 1, 0, 12},
        // The 32-bit minimum rounds like every other value when the result fits.
        {-2147483648, 1, 0, -2147483648}, {-2147483648, 10, DOWN, -2147483640},
        {-2147483648, 10, CEILING, -2147483640}, {2147483647, 10, FLOOR, 2147483640},
    };
    // Without flags a tie goes away from zero, so 15 to 10 gives 20 and -15 gives -20. A scale of
    // 0 leaves the value alone, and -5 works like 5.
    for (const auto& c : cases) {
        Cell v = integer_value(c.value), s = integer_value(c.scale);
        actions::get<ACT_ROUND>(TYPE_INTEGER)(&v, &s, c.refinements & EVEN, c.refinements & DOWN,
                                              c.refinements & HALF_DOWN, c.refinements & FLOOR,
                                              c.refinements & CEILING, c.refinements & HALF_CEILING);
        EXPECT_EQ(cell::type(&v), TYPE_INTEGER);
        EXPECT_EQ(integer::get(&v), c.result) << c.value << " to " << c.scale << " refinements " << c.refinements;
    }
    Cell plain = integer_value(-2147483648);
    actions::get<ACT_ROUND>(TYPE_INTEGER)(&plain, nullptr, false, false, false, false, false, false);
    EXPECT_EQ(integer::get(&plain), -2147483648);

    struct Overflow {
        int32_t value, scale;
        int refinements;
    } overflows[] = {
        {-2147483648, 10, 0}, {-2147483648, 10, FLOOR}, {2147483647, 10, 0}, {2147483647, 10, CEILING},
        {5, -2147483648, 0},
    };
    // The nearest multiples, such as -2147483650 and 2147483650, lie outside 32 bits. In the last
    // row it is the scale that fails, since its magnitude 2147483648 does not fit. Just the floor
    // and ceiling bits are passed on, so other bits in a row would have no effect.
    for (const auto& c : overflows) {
        Cell v = integer_value(c.value), s = integer_value(c.scale);
        Throw t = raised([&] {
            actions::get<ACT_ROUND>(TYPE_INTEGER)(&v, &s, false, false, false, c.refinements & FLOOR,
                                                  c.refinements & CEILING, false);
        });
        EXPECT_EQ(t.error, err::math::overflow) << c.value << " to " << c.scale;
    }
}

TEST_F(RuntimeTest, IntegerRoundWithAFloatScaleTakesTheScalesType) {
    struct Case {
        int32_t value;
        Cell scale;
        uint32_t type;
        double result;
    } cases[] = {
        {7, float_value(0.5), TYPE_FLOAT, 7.0},
        {7, float_value(2.5), TYPE_FLOAT, 7.5},
        {7, time_value(2), TYPE_TIME, 8},
    };
    // The result takes the scale's type: 7 / 2.5 = 2.8 goes to 3 and gives the float 7.5, and for
    // a time of 2, 3.5 goes to 4 and gives a time of 8.
    for (auto& c : cases) {
        Cell v = integer_value(c.value);
        actions::get<ACT_ROUND>(TYPE_INTEGER)(&v, &c.scale, false, false, false, false, false, false);
        EXPECT_EQ(cell::type(&v), c.type);
        EXPECT_EQ(cell::get_double(&v), c.result);
    }
    Cell v = integer_value(7), money = plain_value(TYPE_MONEY);
    Throw t = raised([&] {
        actions::get<ACT_ROUND>(TYPE_INTEGER)(&v, &money, false, false, false, false, false, false);
    });
    EXPECT_EQ(t.error, err::script::not_related);
    EXPECT_EQ(molded(t.args[0]), "round");
    EXPECT_EQ(t.args[1].data1, TYPE_MONEY);
}

TEST_F(RuntimeTest, IntegerSignActionsRefuseTheMinimum) {
    Cell a = call_unary<ACT_ABSOLUTE>(integer_value(-5));
    EXPECT_EQ(integer::get(&a), 5);
    Cell v = integer_value(-5);
    actions::get<ACT_NEGATE>(TYPE_INTEGER)(&v);
    EXPECT_EQ(integer::get(&v), 5);
    actions::get<ACT_COMPLEMENT>(TYPE_INTEGER)(&v);
    EXPECT_EQ(integer::get(&v), -6);

    EXPECT_EQ(raised([] { call_unary<ACT_ABSOLUTE>(integer_value(-2147483648)); }).error, err::math::overflow);
    Cell minimum = integer_value(-2147483648);
    EXPECT_EQ(raised([&] { actions::get<ACT_NEGATE>(TYPE_INTEGER)(&minimum); }).error, err::math::overflow);
    // The refused negation must leave its cell untouched, which matters because a successful one
    // overwrites it.
    EXPECT_EQ(integer::get(&minimum), -2147483648);

    struct Parity {
        int32_t value;
        bool even;
    } parities[] = {{0, true}, {-3, false}, {4, true}, {-2147483648, true}, {2147483647, false}};
    // The negative odd value matters because -3 % 2 is -1 in C++, so a test for a remainder of 1
    // would miss it.
    for (const auto& p : parities) {
        Cell c = integer_value(p.value);
        EXPECT_EQ(actions::get<ACT_EVEN_Q>(TYPE_INTEGER)(&c), p.even) << p.value;
        EXPECT_EQ(actions::get<ACT_ODD_Q>(TYPE_INTEGER)(&c), !p.even) << p.value;
    }
}

TEST_F(RuntimeTest, IntegerRandomStaysInRangeAndSeedRepeats) {
    auto draw = [](int32_t n, bool secure = false) {
        Cell c = integer_value(n);
        actions::get<ACT_RANDOM>(TYPE_INTEGER)(&c, false, secure, false);
        return integer::get(&c);
    };
    // Every twentieth positive draw uses the secure source, which has to keep the same 1 to 6
    // range. A negative bound mirrors it to -6 to -1.
    for (int i = 0; i < 300; i++) {
        int32_t r = draw(6, i % 20 == 0);
        ASSERT_TRUE(r >= 1 && r <= 6) << r;
        r = draw(-6);
        ASSERT_TRUE(r >= -6 && r <= -1) << r;
    }
    EXPECT_EQ(draw(0), 0);

    Cell seed = integer_value(42);
    actions::get<ACT_RANDOM>(TYPE_INTEGER)(&seed, true, false, false);
    EXPECT_EQ(cell::type(&seed), TYPE_UNSET);
    int32_t first = draw(1000000), second = draw(1000000);
    // Seeding turned this cell into an unset value, so it needs the 42 again. The two draws below
    // have to follow at once and in the same order, since any draw in between would shift the
    // sequence.
    seed = integer_value(42);
    actions::get<ACT_RANDOM>(TYPE_INTEGER)(&seed, true, false, false);
    EXPECT_EQ(draw(1000000), first);
    EXPECT_EQ(draw(1000000), second);
}

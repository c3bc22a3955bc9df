/*
 * Checks the arithmetic of the float family: near equality, rounding, sign, parity, power and
 * random numbers. The comparison tests call the float functions directly and need no runtime,
 * while the others go through the action table on the RuntimeTest fixture. Float, percent and time
 * cells all keep a double, so one table can cover the three types, with the expected type showing
 * where their rules differ. Actions overwrite their first argument, so the tests hand them copies
 * or fresh cells.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include "datatypes/integer.h"
#include "tests/unit/scalar-fixture.h"

using namespace kov;
using namespace kov::test;

namespace {

// Moves by whole representable values, so a test can sit exactly on a tolerance limit at any
// magnitude.
double next_up(double v, int steps) {
    for (int i = 0; i < steps; i++) v = std::nextafter(v, std::numeric_limits<double>::infinity());
    return v;
}

// The infinity has to be a float as well. With a double one, nextafter would work in double, and
// its tiny step would be lost on storing the result back into a float.
float next_up32(float v, int steps) {
    for (int i = 0; i < steps; i++) v = std::nextafter(v, std::numeric_limits<float>::infinity());
    return v;
}

const double kInf = std::numeric_limits<double>::infinity();

// Bits that rounded() spreads over the flag arguments of the round action. Zero means the default,
// which sends halves away from zero: 2.5 gives 3 and -2.5 gives -3.
enum { EVEN = 1, DOWN = 2, HALF_DOWN = 4, FLOOR = 8, CEILING = 16, HALF_CEILING = 32 };

// The action leaves its result in the value cell, which is a copy here. The scale is copied too,
// because the action takes a pointer to a cell it may change; null stands for rounding without
// /to.
Cell rounded(Cell value, const Cell* scale, int refinements) {
    Cell scale_copy;
    if (scale) scale_copy = *scale;
    actions::get_for<ACT_ROUND>(&value)(&value, scale ? &scale_copy : nullptr, refinements & EVEN,
                                        refinements & DOWN, refinements & HALF_DOWN, refinements & FLOOR,
                                        refinements & CEILING, refinements & HALF_CEILING);
    return value;
}

}  // namespace

// Ten representable steps still count as near and eleven do not. Close to zero a fixed epsilon
// takes over, since 1e-300 and 2e-300 are a huge number of steps apart. NaN is near nothing,
// itself included.
TEST(Float, NearEqualityWithinTenUnitsOrEpsilon) {
    struct Case {
        double a, b;
        bool near;
    } cases[] = {
        {1.0, next_up(1.0, 2), true},
        {1.0, next_up(1.0, 10), true},
        {1.0, next_up(1.0, 11), false},
        {1e-300, 2e-300, true},  // closer than epsilon
        {1e300, next_up(1e300, 10), true},
        {1e300, next_up(1e300, 11), false},
        {0.0, -0.0, true},
        {-1.0, std::nextafter(-1.0, 0.0), true},
        {std::nan(""), std::nan(""), false},
        {std::nan(""), 1.0, false},
        {kInf, kInf, true},
        {0.1 + 0.2, 0.3, true},
        {1.0, 1.0001, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(float_::near_q(c.a, c.b), c.near) << c.a << " ~ " << c.b;
        // Each pair is tried both ways round, since the comparison has to be symmetric.
        EXPECT_EQ(float_::near_q(c.b, c.a), c.near) << c.b << " ~ " << c.a;
    }
}

// The two smallest subnormals have opposite signs but lie closer together than the epsilon, so the
// sign decides only for values farther apart.
TEST(Float, SinglePrecisionNearEquality) {
    const float max32 = std::numeric_limits<float>::max();
    struct Case {
        float a, b;
        bool near;
    } cases[] = {
        {1.0f, next_up32(1.0f, 10), true},
        {1.0f, next_up32(1.0f, 11), false},
        {-1.0f, std::nextafter(-1.0f, 0.0f), true},
        {0.0f, -0.0f, true},
        {std::nanf(""), std::nanf(""), false},
        {max32, std::numeric_limits<float>::infinity(), true},  // huge magnitudes: the same sign suffices
        {max32, -max32, false},
        {-std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::denorm_min(), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(float_::near32_q(c.a, c.b), c.near) << c.a << " ~ " << c.b;
        EXPECT_EQ(float_::near32_q(c.b, c.a), c.near) << c.b << " ~ " << c.a;
    }
}

TEST_F(RuntimeTest, FloatRoundWithEveryRefinementAndScale) {
    struct Case {
        Cell value;
        Cell scale;  // unwritten: no /to
        int refinements;
        uint32_t type;
        double result;
    };
    // Its type is 0, which the loop below reads as no scale.
    const Cell none{};
    // The result is the value divided by the scale, rounded and multiplied back: 7.3 to 2 is 3.65,
    // then 4, then 8, and it takes the type of the scale. The sign of the scale does not matter. A
    // percent is rounded in points, so 0.1234 to 0.5 is 12.34 / 0.5 = 24.68, then 25, then 12.5
    // points or 0.125. A time keeps its type: 5445 to 60 is 90.75, then 91, then 5460.
    const Case cases[] = {
        {float_value(2.5), none, 0, TYPE_FLOAT, 3.0},
        {float_value(-2.5), none, 0, TYPE_FLOAT, -3.0},
        {float_value(2.5), none, EVEN, TYPE_FLOAT, 2.0},
        {float_value(3.5), none, EVEN, TYPE_FLOAT, 4.0},
        {float_value(2.5), none, HALF_DOWN, TYPE_FLOAT, 2.0},
        {float_value(-2.5), none, HALF_CEILING, TYPE_FLOAT, -2.0},
        {float_value(2.5), none, HALF_CEILING, TYPE_FLOAT, 3.0},
        {float_value(-2.7), none, DOWN, TYPE_FLOAT, -2.0},
        {float_value(-2.1), none, FLOOR, TYPE_FLOAT, -3.0},
        {float_value(-2.9), none, CEILING, TYPE_FLOAT, -2.0},
        {float_value(2.4), none, 0, TYPE_FLOAT, 2.0},
        {float_value(2.6), none, 0, TYPE_FLOAT, 3.0},
        {float_value(1.2345), float_value(0.01), 0, TYPE_FLOAT, 1.23},
        {float_value(7.3), integer_value(2), 0, TYPE_INTEGER, 8},
        {float_value(7.3), float_value(0.5), 0, TYPE_FLOAT, 7.5},
        {float_value(7.3), float_value(-0.5), 0, TYPE_FLOAT, 7.5},
        {float_value(1e300), float_value(1e-300), 0, TYPE_FLOAT, 1e300},  // scale below the last bit
        {float_value(0.0), float_value(0.0), 0, TYPE_FLOAT, 0.0},
        {float_value(3e-310), float_value(1e-310), 0, TYPE_FLOAT, 3e-310},  // a subnormal scale
        {float_value(7e-310), float_value(2e-310), DOWN, TYPE_FLOAT, 6e-310},
        {percent_value(0.126), none, 0, TYPE_PERCENT, 0.13},
        {percent_value(0.125), none, 0, TYPE_PERCENT, 0.13},
        {percent_value(0.125), none, EVEN, TYPE_PERCENT, 0.12},
        {percent_value(0.1234), float_value(0.5), 0, TYPE_FLOAT, 0.125},  // the scale counts in percent points
        {time_value(3600.6), none, 0, TYPE_TIME, 3601},
        {time_value(5445), integer_value(60), 0, TYPE_TIME, 5460},
        {time_value(-90.5), none, DOWN, TYPE_TIME, -90},
    };
    for (const Case& c : cases) {
        Cell r = rounded(c.value, cell::type(&c.scale) ? &c.scale : nullptr, c.refinements);
        // The type must be right before the payload is read, because an integer and a double are
        // fetched in different ways.
        ASSERT_EQ(cell::type(&r), c.type) << cell::get_double(&c.value);
        double got = c.type == TYPE_INTEGER ? integer::get(&r) : cell::get_double(&r);
        EXPECT_DOUBLE_EQ(got, c.result) << cell::get_double(&c.value) << " refinements " << c.refinements;
    }

    // Overflow can also come from multiplying back: 1.7e308 to 1e308 rounds to 2, and 2e308 is
    // beyond the largest double.
    struct Failure {
        Cell value, scale;
        ErrorId error;
    } failures[] = {
        {float_value(1e10), integer_value(2), err::math::overflow},      // the integer does not hold it
        {float_value(std::nan("")), integer_value(1), err::math::overflow},
        {float_value(1.7e308), float_value(1e308), err::math::overflow},
        {float_value(2.5), plain_value(TYPE_MONEY), err::script::not_related},
        {time_value(2.5), plain_value(TYPE_MONEY), err::script::not_related},
        {float_value(2.5), plain_value(TYPE_PAIR), err::script::not_related},
    };
    for (const auto& f : failures) {
        Cell v = f.value;
        EXPECT_EQ(raised([&] { rounded(v, &f.scale, 0); }).error, f.error) << cell::get_double(&f.value);
    }
}

TEST_F(RuntimeTest, FloatSignParityAndPower) {
    // The sign bit is tested because 0.0 and -0.0 compare equal, so an ordinary comparison would
    // miss a negative zero.
    Cell negated = float_value(0.0);
    actions::get<ACT_NEGATE>(TYPE_FLOAT)(&negated);
    EXPECT_FALSE(std::signbit(cell::get_double(&negated))) << "negate 0.0 is 0.0";
    Cell t = call_unary<ACT_ABSOLUTE>(time_value(-5));
    EXPECT_EQ(cell::type(&t), TYPE_TIME);
    EXPECT_EQ(cell::get_double(&t), 5);

    // Floats drop their fraction first, so 3.9 counts as 3 and is odd. Times are rounded instead,
    // which makes 2.9999999 odd. A percent uses its stored number, so 3.0 is odd although it shows
    // as 300%. Values beyond 32 bits keep their parity, and infinity and NaN count as even.
    struct Parity {
        Cell value;
        bool even;
    } parities[] = {
        {float_value(2.5), true},          {float_value(3.9), false},        {float_value(-3.5), false},
        {float_value(2147483649.0), false}, {float_value(-4294967297.0), false},
        {float_value(1e300), true},        {float_value(kInf), true},        {float_value(std::nan("")), true},
        {percent_value(3.0), false},       {time_value(2), true},            {time_value(3603), false},
        {time_value(2.9999999), false},    {time_value(-61), false},
    };
    for (auto& p : parities) {
        EXPECT_EQ(actions::get_for<ACT_EVEN_Q>(&p.value)(&p.value), p.even) << cell::get_double(&p.value);
        EXPECT_EQ(actions::get_for<ACT_ODD_Q>(&p.value)(&p.value), !p.even) << cell::get_double(&p.value);
    }

    // The base decides the type of the result: 50% squared is 25%. A percent is refused as the
    // exponent.
    Cell p = call_binary<ACT_POWER>(percent_value(0.5), integer_value(2));
    EXPECT_EQ(cell::type(&p), TYPE_PERCENT);
    EXPECT_EQ(cell::get_double(&p), 0.25);
    Cell f = call_binary<ACT_POWER>(float_value(2), float_value(0.5));
    EXPECT_DOUBLE_EQ(cell::get_double(&f), std::sqrt(2.0));
    EXPECT_EQ(raised([] { call_binary<ACT_POWER>(float_value(2), percent_value(2)); }).error, err::script::expect_arg);
    EXPECT_EQ(raised([] { call_binary<ACT_POWER>(time_value(2), integer_value(2)); }).error, err::script::expect_arg)
        << "time! has no power";
}

TEST_F(RuntimeTest, FloatRandomKeepsTheTypeAndTheRange) {
    for (uint32_t type : {TYPE_FLOAT, TYPE_PERCENT, TYPE_TIME}) {
        // A negative maximum turns the range round, so -2.5 gives values from -2.5 to 0. Both ends
        // are allowed.
        for (double maximum : {1.0, -2.5}) {
            for (int i = 0; i < 500; i++) {
                Cell v = float_value(maximum, type);
                actions::get<ACT_RANDOM>(type)(&v, false, i % 50 == 0, false);
                ASSERT_EQ(cell::type(&v), type);
                double r = cell::get_double(&v);
                ASSERT_TRUE(maximum > 0 ? r >= 0 && r <= maximum : r <= 0 && r >= maximum) << r;
            }
        }
        // With its first flag set, the action seeds the generator instead of drawing, and leaves
        // an unset value in the cell.
        Cell seed = float_value(1.5, type);
        actions::get<ACT_RANDOM>(type)(&seed, true, false, false);
        EXPECT_EQ(cell::type(&seed), TYPE_UNSET);
    }
    auto draw = [] {
        Cell v = float_value(1.0);
        actions::get<ACT_RANDOM>(TYPE_FLOAT)(&v, false, false, false);
        return cell::get_double(&v);
    };
    Cell seed = float_value(1.5);
    actions::get<ACT_RANDOM>(TYPE_FLOAT)(&seed, true, false, false);
    double first = draw();
    // Seeding has overwritten the cell with unset, so it is filled again before the second
    // seeding. The same seed must then give the same first draw.
    seed = float_value(1.5);
    actions::get<ACT_RANDOM>(TYPE_FLOAT)(&seed, true, false, false);
    EXPECT_EQ(draw(), first);
}

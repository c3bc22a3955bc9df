/*
 * Exercises conversion between doubles and decimal text in both directions. Fixed tables pin the
 * digits, the layout and the reader's edge cases; two random loops then send molded text back
 * through the reader and compare the reader with std::from_chars. Most read results are compared
 * as bit patterns, because == would take 0.0 and -0.0 for the same value.
 */
#include "runtime/dtoa.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using namespace kov;

namespace {

// The bytes are copied because reading the integer through a double pointer would break C++
// aliasing rules.
double from_bits(uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

uint64_t bits_of(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// A digit count of 0 asks for the shortest digits that identify the value, and true adds ".0" to
// whole numbers.
std::string mold(double v) { return std::string(dtoa::form_float(v, 0, true).view()); }

// The reader gets an end pointer, so the text needs no terminator. It adds extra to the decimal
// exponent, so "50" with -2 gives 0.5, and stores in left how many characters it did not use.
double read(const std::string& text, int extra = 0, int* left = nullptr) {
    int ignored;
    return dtoa::strtod(text.data(), text.data() + text.size(), extra, left ? left : &ignored);
}

const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(Dtoa, MoldTextsShowTheShortestDigitsInFixedOrExponentForm) {
    struct Case {
        double value;
        const char* text;
    };
    // The switch to exponent form lies between 1e16 and 1e17 for large values and between 1e-7 and
    // 1e-8 for small ones. Doubles near 1e17 are 16 apart, so 99999999999999999.0 already is 1e17.
    const Case cases[] = {
        {0.1, "0.1"},
        {123, "123.0"},
        {1e16, "10000000000000000.0"},
        {1e17, "1.0e17"},
        {99999999999999999.0, "1.0e17"},
        {1.5e300, "1.5e300"},
        {1e-7, "0.0000001"},
        {1e-8, "1.0e-8"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {-2.5, "-2.5"},
        {from_bits(1), "5.0e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {kInf, "1.#INF"},
        {-kInf, "-1.#INF"},
        {std::nan(""), "1.#NaN"},
        {-std::nan(""), "1.#NaN"},
    };
    for (const Case& c : cases) EXPECT_EQ(mold(c.value), c.text) << c.text;
}

TEST(Dtoa, LimitedDigitsRoundAndDropThePointWithoutPointZero) {
    struct Case {
        double value;
        int ndigits;
        const char* text;
    };
    // The count covers all significant digits, not only those after the point: 12.3456789 with 6
    // gives 12.3457.
    const Case cases[] = {
        {12.3456789, 6, "12.3457"}, {5, 6, "5"}, {0.5, 6, "0.5"}, {59.9999999, 6, "60"},
        {0.125, 2, "0.12"},  // a tie goes to the even digit
        {0.375, 2, "0.38"},  {1e20, 6, "1e20"},  {0.0, 6, "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(dtoa::form_float(c.value, c.ndigits, false).view(), c.text) << c.text;
}

TEST(Dtoa, DigitsGiveThePointPositionAndTheSpecialMarkers) {
    // The digits read as 0.DIGITS times ten to the power of point: "12345" with point 4 is 1234.5,
    // and point 0 puts the first digit right after the decimal point.
    dtoa::Digits d = dtoa::digits(0.1 + 0.2, 0, false);
    EXPECT_EQ(d.text.view(), "30000000000000004");
    EXPECT_EQ(d.point, 0);
    EXPECT_FALSE(d.negative);

    d = dtoa::digits(-1234.5, 0, false);
    EXPECT_EQ(d.text.view(), "12345");
    EXPECT_EQ(d.point, 4);
    EXPECT_TRUE(d.negative);

    // Infinity and zero return marker values in point, so a caller must test for these before
    // using it as a position. The zero text carries its own minus sign.
    EXPECT_EQ(dtoa::digits(kInf, 0, false).point, dtoa::kSpecialPoint);
    EXPECT_EQ(dtoa::digits(-0.0, 0, false).point, dtoa::kZeroPoint);
    EXPECT_EQ(dtoa::digits(-0.0, 0, false).text.view(), "-0");
    EXPECT_EQ(dtoa::digits(-0.0, 0, true).text.view(), "-0.0");
}

TEST(Dtoa, ReadsNumbersSpecialTextsAndTheExtraExponent) {
    struct Case {
        const char* text;
        int extra;
        double value;
        int left;
    };
    // Half the smallest subnormal lies between the two 2.47e-324 texts, so one rounds up to it and
    // the other down to zero. An exponent without digits is not consumed: "1e+" reads as 1 and
    // leaves 2 characters.
    const Case cases[] = {
        {"1.7976931348623159e308", 0, kInf, 0},
        {"-1.7976931348623159e308", 0, -kInf, 0},
        {"2.4703282292062328e-324", 0, from_bits(1), 0},
        {"2.4703282292062327e-324", 0, 0.0, 0},
        {"1.#INF", 0, kInf, 0},
        {"-1.#INF", 0, -kInf, 0},
        {"1.#inf", 0, kInf, 0},
        {"50", -2, 0.5, 0},
        {"0.1", -2, 0.001, 0},
        {"1e99999999999", 0, kInf, 0},
        {"1e-99999999999", 0, 0.0, 0},
        {"+12.5E+2", 0, 1250, 0},
        {"0.000125", 0, 0.000125, 0},
        {"000", 0, 0.0, 0},
        {"-000.000", 0, -0.0, 0},
        {"-", 0, -0.0, 0},
        {"", 0, 0.0, 0},
        {".5", 0, 0.5, 0},
        {"12abc", 0, 12, 3},
        {"1e", 0, 1, 1},
        {"1e+", 0, 1, 2},
        {"1e5x", 0, 1e5, 1},
        {"abc", 0, 0.0, 3},
    };
    for (const Case& c : cases) {
        // Starting from -1 exposes a reader that returns without storing the count.
        int left = -1;
        double v = read(c.text, c.extra, &left);
        EXPECT_EQ(bits_of(v), bits_of(c.value)) << c.text << " read as " << v;
        EXPECT_EQ(left, c.left) << c.text;
    }
    EXPECT_TRUE(std::isnan(read("1.#NaN")));
    EXPECT_TRUE(std::isnan(read("-1.#nan")));
}

TEST(Dtoa, ReadsLongRangesWithinTheirBounds) {
    // 312 characters: a long mantissa whose last digits still decide the
    // rounding; the buffer beyond the range holds digits that must not count.
    std::string halfway = "9007199254740993";  // exactly between two doubles
    std::string text = halfway + std::string(295, '0') + "1";
    ASSERT_EQ(text.size(), 312u);
    std::string with_tail = text + "999";
    int left = -1;
    double v = dtoa::strtod(with_tail.data(), with_tail.data() + text.size(), 0, &left);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(v, 9007199254740994.0 * 1e296) << "the sticky last digit rounds up";

    std::string exact = halfway + std::string(296, '0');
    EXPECT_EQ(read(exact), 9007199254740992.0 * 1e296) << "an exact tie goes to even";

    std::string zeros(312, '0');
    EXPECT_EQ(bits_of(read(zeros)), bits_of(0.0));
    std::string many_digits = "1." + std::string(5000, '3');
    EXPECT_EQ(read(many_digits), 1.3333333333333333);
}

TEST(Dtoa, MoldReadsBackBitExactAndIsShortest) {
    std::mt19937_64 generator(20240517);
    for (int i = 0; i < 20000; i++) {
        // Random bit patterns reach every exponent and the subnormals, which evenly spread values
        // would hardly touch.
        double v = from_bits(generator());
        if (std::isnan(v) || std::isinf(v)) continue;
        std::string text = mold(v);
        ASSERT_EQ(bits_of(read(text)), bits_of(v)) << text;

        // One digit fewer never reads back: the molded digits are the shortest.
        dtoa::Digits d = dtoa::digits(v, 0, false);
        // With one digit the call below would ask for 0 digits, which means shortest form again.
        if (d.text.length < 2) continue;
        std::string shorter = std::string(d.negative ? "-" : "") + "0." +
                              std::string(dtoa::digits(v, d.text.length - 1, false).text.view()) + "e" +
                              std::to_string(dtoa::digits(v, d.text.length - 1, false).point);
        ASSERT_NE(bits_of(read(shorter)), bits_of(v)) << text << " vs " << shorter;
    }
}

TEST(Dtoa, ReadsRandomDecimalTextsAsTheLibraryDoes) {
    std::mt19937 generator(99);
    std::uniform_int_distribution<int> digit(0, 9), length(1, 25), exponent(-330, 310);
    for (int i = 0; i < 20000; i++) {
        std::string text;
        int n = length(generator);
        for (int k = 0; k < n; k++) {
            // Odd rounds get a decimal point; with a single digit it comes first, as in ".7".
            if (i % 2 && k == n / 2) text += '.';
            text += char('0' + digit(generator));
        }
        text += 'e';
        text += std::to_string(exponent(generator));
        double expected = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), expected);
        if (r.ec != std::errc()) continue;  // out-of-range answers are checked above
        int left = -1;
        ASSERT_EQ(bits_of(read(text, 0, &left)), bits_of(expected)) << text;
        ASSERT_EQ(left, 0);
    }
}

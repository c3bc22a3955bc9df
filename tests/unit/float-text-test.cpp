/*
 * Checks how a double is written in each of the six format kinds, with pretty printing on and off.
 * Both tests walk the same table and differ in the column they compare. Pretty printing is a
 * global switch, so each test sets it through a guard object before the first format call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "datatypes/float.h"

using namespace kov;

namespace {

// The destructor turns pretty printing on whatever it was before, so a test that switches it off
// does not affect later ones.
struct PrettyPrint {
    explicit PrettyPrint(bool on) { float_::set_pretty_print(on); }
    ~PrettyPrint() { float_::set_pretty_print(true); }
};

struct Case {
    double value;
    // Selects the layout. Both percent kinds, 2 and 3, take the number already in percent points.
    int kind;
    const char* pretty;  // with pretty printing on
    const char* plain;   // with it off
};

const double kInf = std::numeric_limits<double>::infinity();

// Pretty printing hides noise in the last digits, so 0.1 + 0.7 reads 0.8, and shows tiny values as
// zero: 1e-15 survives, 1e-17 does not. Infinity and NaN look the same either way.
const Case kCases[] = {
    // float! form
    {0.1, 1, "0.1", "0.1"},
    {1, 1, "1.0", "1.0"},
    {0.0, 1, "0.0", "0.0"},
    {0.1 + 0.2, 1, "0.3", "0.3"},
    {0.1 + 0.7, 1, "0.8", "0.7999999999999999"},
    {-(0.1 + 0.7), 1, "-0.8", "-0.7999999999999999"},
    {1.0 / 3, 1, "0.3333333333333333", "0.3333333333333333"},
    {1e16, 1, "1.0e16", "1.0e16"},
    {1e-5, 1, "1.0e-5", "1.0e-5"},
    {1e-15, 1, "1.0e-15", "1.0e-15"},
    {1e-20, 1, "0.0", "9.999999999999999e-21"},
    {-0.0, 1, "0.0", "-0.0"},
    {1.000000000000001e-10, 1, "1.0e-10", "1.000000000000001e-10"},
    {0.9999999999999899, 1, "0.99999999999999", "0.9999999999999899"},
    {-kInf, 1, "-1.#INF", "-1.#INF"},
    {std::nan(""), 1, "1.#NaN", "1.#NaN"},
    // percent! form: the value arrives multiplied by 100
    {50, 3, "50%", "50%"},
    {12.5, 3, "12.5%", "12.5%"},
    {1000000, 3, "1000000%", "1000000%"},
    {1e16, 3, "1e16%", "1e16%"},
    {100.0 / 3, 3, "33.33333333333%", "33.33333333333%"},
    {1e-17, 3, "0%", "1e-17%"},
    {kInf, 3, "1.#INF", "1.#INF"},
    // 32-bit vector elements, plain and percent
    {double(0.1f), 0, "0.1", "0.1"},
    {3, 0, "3.0", "3.0"},
    {1e-20, 0, "0.0", "1.0e-20"},
    {12.5, 2, "12.5%", "12.5%"},
    {0, 2, "0%", "0%"},
    // the seconds of a time!
    {12.3456789, 4, "12.3457", "12.3457"},
    {5, 4, "5", "5"},
    {0.5, 4, "0.5", "0.5"},
    {1e-17, 4, "0.0", "1e-17"},
    // point coordinates
    {3, 5, "3", "3"},
    {2.5, 5, "2.5", "2.5"},
    {0, 5, "0", "0"},
    {1e20, 5, "1e20", "1e20"},
    {kInf, 5, "1.#INF", "1.#INF"},
};

}  // namespace

TEST(FloatText, KindsWithPrettyPrintingOn) {
    PrettyPrint on(true);
    for (const Case& c : kCases) EXPECT_EQ(float_::format(c.value, c.kind).view(), c.pretty) << "kind " << c.kind << " " << c.pretty;
}

TEST(FloatText, KindsWithPrettyPrintingOff) {
    PrettyPrint off(false);
    for (const Case& c : kCases) EXPECT_EQ(float_::format(c.value, c.kind).view(), c.plain) << "kind " << c.kind << " " << c.plain;
}

// The math natives: max and min, the bit shift, to-hex, the trigonometric
// functions in degrees or radians, the logarithms, exp, square-root and the
// number tests.
//
// Each works on its argument cells in place and leaves its value in the
// result slot. Floating point is IEEE double through libm, written exactly
// as the formulas read: exp is pow(e, x) and log-2 is log(x) / ln 2, which
// differ from exp() and log2() in the last digit, and molded results show
// it. Domain errors of the math library never raise: they give NaN or an
// infinity.
#include <cmath>
#include <cstring>
#include <limits>

#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/issue.h"
#include "datatypes/logic.h"
#include "datatypes/money.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/string.h"
#include "datatypes/tuple.h"
#include "runtime/actions.h"
#include "evaluator/checks.h"
#include "evaluator/native-types.h"
#include "evaluator/natives.h"
#include "runtime/stack.h"
#include "runtime/error.h"

namespace kov::natives {

namespace {

using namespace native_types;
using stack::arg;

constexpr double kPi = 3.141592653589793;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kE = 2.718281828459045;

Status done() {
    stack::keep();
    return STATUS_OK;
}

Status float_result(double value) {
    float_::set_result(value);
    return done();
}

bool used(const int32_t* refinements, int k) { return refinements[k] >= 0; }

// An integer!, float! or percent! as a double (a percent's stored value:
// 50% is 0.5).
double number_value(const Cell* c) {
    return cell::type(c) == TYPE_INTEGER ? double(integer::get(c)) : cell::get_double(c);
}

// ---- Trigonometry, logarithms, roots -----------------------------------------

enum TrigMode { TRIG_TANGENT = math::kTangent, TRIG_COSINE = math::kCosine, TRIG_SINE = math::kSine };

Status trig(bool check, const int32_t* refinements, TrigMode mode) {
    require(check, arg(0), kFloatInteger, 0);
    double angle = number_value(arg(0));
    if (!used(refinements, 0)) angle = math::normalize_angle(angle, mode);
    return float_result(math::trig_in_radians(angle, mode));
}

Status arc(bool check, const int32_t* refinements, double (*fn)(double)) {
    require(check, arg(0), kFloatInteger, 0);
    double v = fn(number_value(arg(0)));
    if (!used(refinements, 0)) v = v * 180.0 / kPi;
    return float_result(v);
}

Status unary(bool check, double (*fn)(double)) {
    require(check, arg(0), kNumber, 0);
    return float_result(fn(number_value(arg(0))));
}

// ---- max and min -------------------------------------------------------------

bool nan_number(const Cell* c) {
    uint32_t t = cell::type(c);
    return (t == TYPE_FLOAT || t == TYPE_PERCENT) && std::isnan(cell::get_double(c));
}

bool wins(double candidate, double current, bool max) { return max ? candidate > current : candidate < current; }

// A point's component against another value's: a NaN stays, a NaN offered
// replaces, otherwise the greater (or lesser) wins.
float pick_component(float current, float other, bool max) {
    if (std::isnan(current)) return current;
    if (std::isnan(other) || wins(other, current, max)) return other;
    return current;
}

// The integer a tuple's bytes are compared with, clamped to a byte.
int32_t tuple_operand(const Cell* c) {
    int32_t n;
    if (cell::type(c) == TYPE_INTEGER) {
        n = integer::get(c);
    } else {
        n = integer::from_double_checked(std::trunc(cell::get_double(c)));
    }
    return n < 0 ? 0 : n > 255 ? 255 : n;
}

// The component-wise cases, computed into `comp` (a pair!, point or
// tuple!); false when the two values take the general comparison.
bool max_min_components(Cell* comp, const Cell* other, bool max) {
    uint32_t ct = cell::type(comp), ot = cell::type(other);
    if (ct == TYPE_PAIR) {
        int32_t n;
        switch (ot) {
            case TYPE_PAIR:
                if (wins(pair::x(other), pair::x(comp), max)) pair::set_x(comp, pair::x(other));
                if (wins(pair::y(other), pair::y(comp), max)) pair::set_y(comp, pair::y(other));
                return true;
            case TYPE_POINT2D:
                point2d::make_at(comp, float(pair::x(comp)), float(pair::y(comp)));
                return max_min_components(comp, other, max);
            case TYPE_INTEGER:
                n = integer::get(other);
                break;
            case TYPE_FLOAT: {
                double f = std::trunc(cell::get_double(other));
                if (!integer::truncate_double(f, &n)) {
                    // Outside the integers the pair becomes a point, both
                    // coordinates compared with the float.
                    Cell as_point;
                    point2d::make_at(&as_point, float(f), float(f));
                    return max_min_components(comp, &as_point, max);
                }
                break;
            }
            default: return false;
        }
        Cell with;
        pair::make_at(&with, n, n);
        return max_min_components(comp, &with, max);
    }
    if (ct == TYPE_POINT2D || ct == TYPE_POINT3D) {
        int dims = point::dimension(ct);
        float others[3];
        if (matches(kNumber, other)) {
            float v = float(number_value(other));
            others[0] = others[1] = others[2] = v;
        } else if (ot == TYPE_PAIR && ct == TYPE_POINT2D) {
            others[0] = float(pair::x(other));
            others[1] = float(pair::y(other));
        } else if (ot == ct) {
            for (int i = 0; i < dims; i++) others[i] = point::coordinate(other, i);
        } else {
            return false;
        }
        for (int i = 0; i < dims; i++)
            point::set_coordinate(comp, i, pick_component(point::coordinate(comp, i), others[i], max));
        return true;
    }
    if (ct == TYPE_TUPLE) {
        // The bytes are worked on in a copy: they span three payload words.
        uint8_t bytes[tuple::kMaxSize];
        std::memcpy(bytes, tuple::bytes(comp), sizeof bytes);
        uint32_t size = tuple::size(comp);
        if (matches(kNumber, other)) {
            int32_t n = tuple_operand(other);
            for (uint32_t i = 0; i < size; i++)
                if (wins(n, bytes[i], max)) bytes[i] = uint8_t(n);
        } else if (ot == TYPE_TUPLE && tuple::size(other) == size) {
            uint8_t theirs[tuple::kMaxSize];
            std::memcpy(theirs, tuple::bytes(other), sizeof theirs);
            for (uint32_t i = 0; i < size; i++)
                if (wins(theirs[i], bytes[i], max)) bytes[i] = theirs[i];
        } else {
            return false;
        }
        std::memcpy(tuple::bytes(comp), bytes, sizeof bytes);
        return true;
    }
    return false;
}

bool composite(uint32_t type) {
    return type == TYPE_PAIR || type == TYPE_POINT2D || type == TYPE_POINT3D || type == TYPE_TUPLE;
}

Status max_min(bool check, bool max) {
    require(check, arg(0), kScalar | kSeries, 0);
    require(check, arg(1), kScalar | kSeries, 1);
    Cell* a = arg(0);
    Cell* b = arg(1);
    // A NaN among plain numbers is the answer whichever side it is on.
    if (nan_number(a) && matches(kNumber, b)) return done();
    if (nan_number(b) && matches(kNumber, a)) {
        stack::set_result(b);
        return STATUS_OK;
    }
    Cell* comp = a;
    Cell* other = b;
    if (composite(cell::type(b)) && matches(kFloatInteger, a)) std::swap(comp, other);
    if (max_min_components(comp, other, max)) {
        if (comp != a) stack::set_result(comp);
        return done();
    }
    // Equal values give value1 for max and value2 for min.
    bool lesser = actions::compare(a, b, COMP_LESSER);
    if (max ? lesser : !lesser) stack::set_result(b);
    return done();
}

// ---- Number tests --------------------------------------------------------------

// The sign of a number!, money! or time!; anything else is refused as
// argument 0.
int sign_of(const Cell* v) {
    switch (cell::type(v)) {
        case TYPE_INTEGER: return integer::sign_of(integer::get(v));
        case TYPE_FLOAT:
        case TYPE_PERCENT:
        case TYPE_TIME: {
            double d = cell::get_double(v);
            return d > 0 ? 1 : d < 0 ? -1 : 0;  // NaN is neither
        }
        case TYPE_MONEY: return money::sign(v);
        default: refuse(v, 0);
    }
}

}  // namespace

Status sine(bool check, const int32_t* refinements) { return trig(check, refinements, TRIG_SINE); }
Status cosine(bool check, const int32_t* refinements) { return trig(check, refinements, TRIG_COSINE); }
Status tangent(bool check, const int32_t* refinements) { return trig(check, refinements, TRIG_TANGENT); }

Status arcsine(bool check, const int32_t* refinements) {
    return arc(check, refinements, [](double x) { return std::asin(x); });
}
Status arccosine(bool check, const int32_t* refinements) {
    return arc(check, refinements, [](double x) { return std::acos(x); });
}
Status arctangent(bool check, const int32_t* refinements) {
    return arc(check, refinements, [](double x) { return std::atan(x); });
}

Status arctangent2(bool check, const int32_t* refinements) {
    require(check, arg(0), kFloatInteger, 0);
    require(check, arg(1), kFloatInteger, 1);
    double y = number_value(arg(0)), x = number_value(arg(1));
    double v;
    if (!std::isfinite(x) || !std::isfinite(y)) {
        v = std::numeric_limits<double>::quiet_NaN();
    } else {
        v = std::atan2(y, x);
        if (!used(refinements, 0)) v = v * 180.0 / kPi;
    }
    return float_result(v);
}

Status nan_q(bool check, const int32_t*) {
    require(check, arg(0), kNumber, 0);
    logic::set_result(cell::type(arg(0)) != TYPE_INTEGER && std::isnan(cell::get_double(arg(0))));
    return done();
}

Status log_2(bool check, const int32_t*) {
    return unary(check, [](double x) { return std::log(x) / kLn2; });
}
Status log_10(bool check, const int32_t*) {
    return unary(check, [](double x) { return std::log10(x); });
}
Status log_e(bool check, const int32_t*) {
    return unary(check, [](double x) { return std::log(x); });
}
Status exp(bool check, const int32_t*) {
    return unary(check, [](double x) { return std::pow(kE, x); });
}
Status square_root(bool check, const int32_t*) {
    return unary(check, [](double x) { return std::sqrt(x); });
}

Status shift(bool check, const int32_t* refinements) {
    require(check, arg(0), bit(TYPE_INTEGER), 0);
    require(check, arg(1), bit(TYPE_INTEGER), 1);
    int32_t data = integer::get(arg(0));
    int32_t bits = integer::get(arg(1));
    if (bits < 0) bits = 0;
    int32_t r;
    if (used(refinements, 0)) r = bits > 31 ? 0 : int32_t(uint32_t(data) << bits);
    else if (used(refinements, 1)) r = bits > 31 ? 0 : int32_t(uint32_t(data) >> bits);
    else r = bits > 31 ? (data < 0 ? -1 : 0) : data >> bits;
    integer::set_result(r);
    return done();
}

Status to_hex(bool check, const int32_t* refinements) {
    require(check, arg(0), bit(TYPE_INTEGER), 0);
    string::Hex hex = string::int_to_hex(integer::get(arg(0)), false);
    const char* digits = hex.c_str();
    if (used(refinements, 0)) {
        Cell* length = arg(uint32_t(refinements[0]));
        require(check, length, bit(TYPE_INTEGER), 2);
        int32_t n = integer::get(length);
        if (n <= 0) error::fire(err::script::invalid_arg, length);
        if (n < 8) digits += 8 - n;
    }
    Cell issue;
    issue::make_at(&issue, digits);
    stack::set_result(&issue);
    return STATUS_OK;
}

Status max(bool check, const int32_t*) { return max_min(check, true); }
Status min(bool check, const int32_t*) { return max_min(check, false); }

Status zero_q(bool check, const int32_t*) {
    require(check, arg(0), kNumber | kPoint | bit(TYPE_MONEY) | bit(TYPE_PAIR) | bit(TYPE_TIME) | bit(TYPE_CHAR) |
                             bit(TYPE_TUPLE), 0);
    const Cell* v = arg(0);
    bool zero = false;
    switch (cell::type(v)) {
        case TYPE_MONEY: zero = money::zero_q(v); break;
        case TYPE_CHAR:
        case TYPE_INTEGER: zero = integer::get(v) == 0; break;
        case TYPE_FLOAT:
        case TYPE_PERCENT:
        case TYPE_TIME: zero = cell::get_double(v) == 0.0; break;
        case TYPE_PAIR: zero = pair::x(v) == 0 && pair::y(v) == 0; break;
        case TYPE_POINT2D:
        case TYPE_POINT3D: {
            zero = true;
            for (int i = 0; i < point::dimension(cell::type(v)); i++) zero = zero && point::coordinate(v, i) == 0.0f;
            break;
        }
        case TYPE_TUPLE: zero = tuple::all_zero(v); break;
        default: break;
    }
    logic::set_result(zero);
    return done();
}

Status negative_q(bool, const int32_t*) {
    logic::set_result(sign_of(arg(0)) < 0);
    return done();
}

Status positive_q(bool, const int32_t*) {
    logic::set_result(sign_of(arg(0)) > 0);
    return done();
}

Status sign_q(bool, const int32_t*) {
    integer::set_result(sign_of(arg(0)));
    return done();
}

}  // namespace kov::natives

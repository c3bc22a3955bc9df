/*
 * Exercises pairs, 2D and 3D points, byte tuples and handles through the action layer: arithmetic,
 * conversion, comparison, rounding, picking, path access and printing. Small builders return
 * filled cells by value, and a shared helper turns the outcome of an arithmetic action, molded
 * text or a thrown error, into one string so that a table can hold both. Negate, reverse and round
 * write their answer into the cell they are given, so loops over scales build a fresh cell for
 * each row. Elsewhere later checks read cells that earlier steps changed, and those steps have to
 * keep their order.
 */
#include <cmath>
#include <limits>
#include <string>

#include "datatypes/block.h"
#include "datatypes/handle.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/tuple.h"
#include "runtime/ownership.h"
#include "tests/unit/evaluator-doubles.h"
#include "tests/unit/further-fixture.h"

using namespace kov;
using kov::test::RuntimeTest;
using test::floating;
using test::integer;

namespace {

// The dereference copies the cell out before the local dies. The casts keep the bits of negative
// coordinates, so -1 is stored as 0xFFFFFFFF and still reads back as -1.
Cell pair_of(int32_t x, int32_t y) {
    Cell c;
    return *cell::make(&c, TYPE_PAIR, 0, uint32_t(x), uint32_t(y));
}

Cell pt(float x, float y) {
    Cell c;
    return *point2d::make_at(&c, x, y);
}

Cell point3(float x, float y, float z) {
    Cell c;
    return *point3d::make_at(&c, x, y, z);
}

// Takes at most 12 values, the size of the buffer, and keeps the low eight bits of each. The count
// becomes the tuple's length, so a trailing zero matters: {1, 2, 3, 0} makes four bytes.
Cell tuple_of(std::initializer_list<int> bytes) {
    uint8_t b[12] = {};
    uint32_t n = 0;
    for (int v : bytes) b[n++] = uint8_t(v);
    Cell c;
    return *tuple::make_at(&c, n, b);
}

Cell percent(double d) {
    Cell c = floating(d);
    cell::set_type(&c, TYPE_PERCENT);
    return c;
}

// The result of an arithmetic action, molded, or the error's id.
template <Action A>
std::string math(Cell left, Cell right) {
    // Turning an error into text lets one table row expect either outcome. The format has to match
    // error_text exactly, because the strings are compared.
    try {
        return test::molded(test::call_stack<A>(left, right));
    } catch (const Throw& t) {
        return "error " + std::to_string(t.error.code());
    }
}

std::string error_text(ErrorId id) { return "error " + std::to_string(id.code()); }

}  // namespace

// With integer operands a result that is whole and fits 32 bits stays a pair, and otherwise it
// becomes a point: 5x5 / 2 gives (2.5, 2.5), and 2147483647 + 1 gives 2.147484e9. Adding the float
// 1.5 to 1x1 drops the fraction and gives 2x2, whereas multiplying 3x4 by 0.5 keeps it. Dividing
// by the integer 0 raises zero_divide, but 0.0 gives infinities.
TEST_F(RuntimeTest, PairArithmeticStaysIntegralOrBecomesAPoint) {
    struct Case {
        std::string got;
        std::string want;
    } cases[] = {
        {math<ACT_ADD>(pair_of(10, 20), pair_of(1, 2)), "11x22"},
        {math<ACT_MULTIPLY>(pair_of(10, 20), integer(2)), "20x40"},
        {math<ACT_DIVIDE>(pair_of(10, 20), integer(2)), "5x10"},
        {math<ACT_DIVIDE>(pair_of(5, 5), integer(2)), "(2.5, 2.5)"},
        {math<ACT_DIVIDE>(pair_of(4, 4), integer(2)), "2x2"},
        {math<ACT_MULTIPLY>(pair_of(3, 4), floating(0.5)), "(1.5, 2)"},
        {math<ACT_ADD>(pair_of(2147483647, 0), pair_of(1, 0)), "(2.147484e9, 0)"},
        {math<ACT_ADD>(pair_of(2147483647, 1), integer(1)), "(2.147484e9, 2)"},
        {math<ACT_ADD>(pair_of(0, 2147483647), integer(1)), "(1, 2.147484e9)"},
        {math<ACT_DIVIDE>(pair_of(1, 1), floating(0.0)), "(1.#INF, 1.#INF)"},
        {math<ACT_DIVIDE>(pair_of(1, 1), integer(0)), error_text(err::math::zero_divide)},
        {math<ACT_REMAINDER>(pair_of(1, 1), integer(0)), error_text(err::math::zero_divide)},
        {math<ACT_REMAINDER>(pair_of(7, 9), integer(4)), "3x1"},
        {math<ACT_AND>(pair_of(12, 10), pair_of(10, 6)), "8x2"},
        {math<ACT_ADD>(pair_of(1, 1), floating(1.5)), "2x2"},
        {math<ACT_ADD>(pair_of(1, 1), pt(0.5f, 0.25f)), "(1.5, 1.25)"},
        {math<ACT_ADD>(pair_of(1, 1), floating(1e30)), error_text(err::script::type_limit)},
        {math<ACT_ADD>(pair_of(1, 1), floating(NAN)), error_text(err::script::invalid_arg)},
        {math<ACT_MULTIPLY>(pair_of(1, 1), floating(INFINITY)), error_text(err::script::invalid_arg)},
        {math<ACT_DIVIDE>(pair_of(1, 1), floating(NAN)), error_text(err::script::invalid_arg)},
        {math<ACT_ADD>(pair_of(1, 1), test::text("a")), error_text(err::script::expect_arg)},
        // An integer or float on the left hands over with the operands in order.
        {math<ACT_SUBTRACT>(integer(5), pair_of(1, 2)), "4x3"},
        {math<ACT_MULTIPLY>(integer(2), pair_of(3, 4)), "6x8"},
        {math<ACT_MULTIPLY>(floating(0.5), pair_of(3, 4)), "(1.5, 2)"},
        {math<ACT_DIVIDE>(integer(2), pair_of(3, 4)), error_text(err::script::not_related)},
    };
    for (Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(RuntimeTest, PairConvertsComparesAndRounds) {
    struct Case {
        Cell spec;
        std::string want;
    } cases[] = {
        {integer(3), "3x3"},
        {floating(1.9), "1x1"},
        {floating(-1.9), "-1x-1"},
        {test::block_of({integer(1), floating(2.7), integer(9)}), "1x2"},
        {pt(2.9f, -3.5f), "2x-3"},
        {pair_of(4, 5), "4x5"},
    };
    // Floats are cut toward zero, so -1.9 gives -1, and a single number fills both coordinates. A
    // block supplies its first two items, and the 9 is ignored.
    for (Case& c : cases) EXPECT_EQ(test::molded(test::made<ACT_TO>(TYPE_PAIR, c.spec)), c.want);
    struct Bad {
        Cell spec;
        ErrorId id;
    } bad[] = {
        {test::block_of({integer(1)}), err::syntax::malconstruct},
        {test::block_of({integer(1), test::none()}), err::syntax::malconstruct},
        {pt(1e30f, 0), err::script::type_limit},
        {pt(NAN, 0), err::script::invalid_arg},
        {pt(INFINITY, 0), err::script::invalid_arg},
        {floating(3e9), err::script::type_limit},
        {test::none(), err::script::bad_to_arg},
    };
    // The error tells the causes apart: a block without two numbers is malconstruct, a finite
    // value beyond 32 bits such as 3e9 is type_limit, and NaN or infinity is invalid_arg.
    for (Bad& b : bad) EXPECT_EQ(test::raised([&] { test::made<ACT_TO>(TYPE_PAIR, b.spec); }).error, b.id);

    Cell a = pair_of(1, 9), b = pair_of(2, 0), big = pair_of(2147483647, 0), neg = pair_of(-1, 0);
    EXPECT_TRUE(actions::compare(&a, &b, COMP_LESSER));
    // A 32-bit subtraction would wrap here: 2147483647 - (-1) is 2147483648, which reads as
    // negative. Ordering must not rest on the sign of such a difference.
    EXPECT_TRUE(actions::compare(&big, &neg, COMP_GREATER));
    Cell p = pt(1, 9);
    EXPECT_TRUE(actions::compare(&a, &p, COMP_EQUAL)) << "a pair equals the point of its coordinates";
    Cell t = test::text("1x9");
    EXPECT_EQ(actions::compare_values(&a, &t, COMP_EQUAL), kNotComparable);

    struct Round {
        Cell scale;
        std::string want;
    } rounds[] = {{integer(5), "15x20"}, {pair_of(5, 10), "15x20"}, {floating(2.5), "17x22"}};
    // ROUND overwrites its first argument, so every row starts again from 17x22. For the scale
    // 2.5, 17 / 2.5 = 6.8 goes to 7, which gives 17.5 and is cut to 17; 22 gives 22.5 and then 22.
    for (Round& r : rounds) {
        Cell v = pair_of(17, 22);
        actions::get<ACT_ROUND>(TYPE_PAIR)(&v, &r.scale, false, false, false, false, false, false);
        EXPECT_EQ(test::molded(v), r.want);
    }
    Cell money;
    cell::make(&money, TYPE_MONEY);
    Cell v = pair_of(1, 2);
    EXPECT_EQ(test::raised([&] {
                  actions::get<ACT_ROUND>(TYPE_PAIR)(&v, &money, false, false, false, false, false, false);
              }).error,
              err::script::not_related);

    // The positive counterpart, 2147483648, does not fit a coordinate, so both actions raise
    // overflow and do not wrap back to the minimum.
    Cell m = pair_of(INT32_MIN, 0);
    EXPECT_EQ(test::raised([&] { actions::get<ACT_NEGATE>(TYPE_PAIR)(&m); }).error, err::math::overflow);
    EXPECT_EQ(test::raised([&] { test::call_stack1<ACT_ABSOLUTE>(m); }).error, err::math::overflow);
    Cell n = pair_of(3, -4);
    actions::get<ACT_NEGATE>(TYPE_PAIR)(&n);
    EXPECT_EQ(test::molded(n), "-3x4");
    actions::get<ACT_REVERSE>(TYPE_PAIR)(&n, nullptr, nullptr);
    EXPECT_EQ(test::molded(n), "4x-3");
    Cell r = pair_of(0, 10);
    actions::get<ACT_RANDOM>(TYPE_PAIR)(&r, false, false, false);
    EXPECT_EQ(pair::x(&r), 0) << "a zero coordinate stays";
    EXPECT_TRUE(pair::y(&r) >= 1 && pair::y(&r) <= 10);
}

// Fields answer to 1-based numbers and to coordinate words in either letter case. The same mistake
// raises different errors by route: an unknown word is cannot_use for PICK but invalid_path for a
// path.
TEST_F(RuntimeTest, PairAndPointFieldsByIndexAndWord) {
    Cell p = pair_of(10, 20);
    Cell two = integer(2);
    EXPECT_EQ(test::molded(*actions::get<ACT_PICK>(TYPE_PAIR)(&p, 2, &two)), "20");
    Cell y = test::word_named("Y");
    EXPECT_EQ(test::molded(test::path_get(p, y)), "20");
    test::path_set(p, test::word_named("x"), integer(5));
    EXPECT_EQ(test::molded(p), "5x20");
    Cell w = test::word_named("w");
    EXPECT_EQ(test::raised([&] { actions::get<ACT_PICK>(TYPE_PAIR)(&p, 0, &w); }).error, err::script::cannot_use);
    EXPECT_EQ(test::raised([&] { test::path_get(p, w); }).error, err::script::invalid_path);
    EXPECT_EQ(test::raised([&] { test::path_get(p, integer(3)); }).error, err::script::invalid_path);
    EXPECT_EQ(test::raised([&] { test::path_set(p, integer(1), floating(1.5)); }).error, err::script::invalid_type);

    Cell q = pt(1, 2);
    Cell three = integer(3);
    EXPECT_EQ(test::raised([&] { actions::get<ACT_PICK>(TYPE_POINT2D)(&q, 3, &three); }).error,
              err::script::out_of_range);
    EXPECT_EQ(test::raised([&] { actions::get<ACT_PICK>(TYPE_POINT2D)(&q, 0, &w); }).error, err::script::cannot_use);
    Cell z = test::word_named("z");
    Cell q3 = point3(1, 2, 3);
    // The word selects the field, and the 0 is not used as an index. A picked coordinate is a
    // float of its own and molds as 3.0, while inside a point it prints as 3.
    EXPECT_EQ(test::molded(*actions::get<ACT_PICK>(TYPE_POINT3D)(&q3, 0, &z)), "3.0");
    test::path_set(q, test::word_named("X"), floating(0.5));
    EXPECT_EQ(test::molded(q), "(0.5, 2)");
    EXPECT_EQ(test::raised([&] { test::path_get(q, z); }).error, err::script::invalid_path);

    // A write through a path tells the holder of the value.
    Cell holder = test::block_of({p});
    test::doubles::install();
    Cell owner = test::doubles::own(holder);
    gc::Roots roots;
    roots.add(&holder);
    roots.add(&owner);
    // Drops whatever the setup recorded, so that the single change expected below comes from the
    // path write.
    test::doubles::clear();
    // Points into the block itself, not at a copy, so the write lands in the holder and the last
    // check can read it there.
    Cell* held = block::head_cell(&holder);
    Cell none = test::none();
    Cell value = integer(7);
    Cell element = integer(2);
    actions::get<ACT_EVAL_PATH>(TYPE_PAIR)(held, &element, &value, &none, &holder, &none, 0, false, false, true,
                                           true);
    const auto seen = test::doubles::deep_changes();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].action, ownership::Change::set_path);
    EXPECT_EQ(seen[0].index, 2);
    EXPECT_EQ(test::molded(*held), "5x7");
}

TEST_F(RuntimeTest, PointArithmeticConversionAndCompare) {
    struct Case {
        std::string got;
        std::string want;
    } cases[] = {
        {math<ACT_ADD>(pt(1, 2), integer(1)), "(2, 3)"},
        {math<ACT_MULTIPLY>(pt(1, 2), floating(2.5)), "(2.5, 5)"},
        {math<ACT_ADD>(pt(1, 2), pair_of(3, 4)), "(4, 6)"},
        {math<ACT_SUBTRACT>(pt(1, 2), pt(0.5f, 0.5f)), "(0.5, 1.5)"},
        {math<ACT_DIVIDE>(pt(1, 2), percent(0.5)), "(2, 4)"},
        {math<ACT_REMAINDER>(pt(7, 9), integer(4)), "(3, 1)"},
        {math<ACT_ADD>(pt(1, 2), test::text("a")), error_text(err::script::expect_arg)},
        {math<ACT_ADD>(point3(1, 2, 3), point3(1, 1, 1)), "(2, 3, 4)"},
        {math<ACT_ADD>(point3(1, 2, 3), pair_of(1, 1)), error_text(err::script::invalid_type)},
        {math<ACT_ADD>(point3(1, 2, 3), pt(1, 1)), error_text(err::script::invalid_type)},
        {math<ACT_SUBTRACT>(integer(10), pt(1, 2)), "(9, 8)"},
    };
    for (Case& c : cases) EXPECT_EQ(c.got, c.want);

    struct Make {
        uint32_t type;
        Cell spec;
        std::string want;
    } makes[] = {
        {TYPE_POINT2D, integer(3), "(3, 3)"},
        {TYPE_POINT2D, pair_of(2, 5), "(2, 5)"},
        {TYPE_POINT2D, test::block_of({integer(1), floating(2.5), integer(7)}), "(1, 2.5)"},
        {TYPE_POINT3D, pt(1, 2), "(1, 2, 0)"},
        {TYPE_POINT3D, floating(0.5), "(0.5, 0.5, 0.5)"},
        {TYPE_POINT3D, test::block_of({integer(1), integer(2), integer(3)}), "(1, 2, 3)"},
    };
    // One number fills every coordinate, a 2D point gains z = 0 when it becomes 3D, and surplus
    // block items such as the 7 are ignored.
    for (Make& m : makes) EXPECT_EQ(test::molded(test::made<ACT_MAKE>(m.type, m.spec)), m.want);
    EXPECT_EQ(test::raised([] { test::made<ACT_MAKE>(TYPE_POINT2D, test::block_of({integer(1)})); }).error,
              err::syntax::malconstruct);
    EXPECT_EQ(test::raised([] { test::made<ACT_MAKE>(TYPE_POINT2D, point3(1, 2, 3)); }).error,
              err::script::bad_to_arg);

    Cell a = pt(1, 2), b = pt(1, 3), c = pt(2, 0), p = pair_of(1, 2);
    EXPECT_TRUE(actions::compare(&a, &p, COMP_EQUAL));
    EXPECT_TRUE(actions::compare(&a, &b, COMP_LESSER));
    EXPECT_TRUE(actions::compare(&a, &c, COMP_LESSER));
    float x = 0.1f;
    // Two steps of nextafter give the second float above 0.1f. That is near enough for COMP_EQUAL,
    // which allows a small distance, but not for COMP_STRICT_EQUAL.
    Cell near = pt(std::nextafter(std::nextafter(x, 1.0f), 1.0f), 0);
    Cell base = pt(x, 0);
    EXPECT_TRUE(actions::compare(&base, &near, COMP_EQUAL)) << "within ten units in the last place";
    EXPECT_FALSE(actions::compare(&base, &near, COMP_STRICT_EQUAL));
    Cell nan = pt(NAN, 0);
    EXPECT_FALSE(actions::compare(&nan, &nan, COMP_EQUAL));

    Cell n = pt(0, 1);
    actions::get<ACT_NEGATE>(TYPE_POINT2D)(&n);
    EXPECT_EQ(test::molded(n), "(0, -1)");
    // The sign bit is read directly because -0.0 == 0.0, so an ordinary comparison could not tell
    // the two zeros apart.
    EXPECT_FALSE(std::signbit(point::coordinate(&n, 0))) << "0.0 - 0 is a positive zero";
    Cell r3 = point3(1, 2, 3);
    actions::get<ACT_REVERSE>(TYPE_POINT3D)(&r3, nullptr, nullptr);
    EXPECT_EQ(test::molded(r3), "(3, 2, 1)");

    struct Round {
        Cell scale;
        std::string want;
    } rounds[] = {
        {floating(0.5), "(1.5, 2)"},
        {pair_of(1, 2), "(1, 2)"},
        {pt(0.25f, 1), "(1.25, 2)"},
        {point3(0.5f, 0.5f, 9), "(1.5, 2)"},
    };
    // A scale with several coordinates applies them one by one. For 0.5, 1.3 / 0.5 = 2.6 goes to 3
    // and gives 1.5; for 1x2, 1.9 / 2 = 0.95 goes to 1 and gives 2. The z of 9 has no effect.
    for (Round& r : rounds) {
        Cell v = pt(1.3f, 1.9f);
        actions::get<ACT_ROUND>(TYPE_POINT2D)(&v, &r.scale, false, false, false, false, false, false);
        EXPECT_EQ(test::molded(v), r.want);
    }
}

// Bytes are computed one by one and limited to 0..255, so 250 + 10 gives 255 and 1 - 5 gives 0. A
// shorter tuple counts as padded with zeros. The product 2 * 2147483647 would wrap to -2 in 32
// bits and clamp to 0, so the expected 255 rules out such wrapping. Dividing by 0.0 sends nonzero
// bytes to 255, while 0 / 0.0, a NaN, becomes 0.
TEST_F(RuntimeTest, TupleArithmeticClampsEveryByte) {
    struct Case {
        std::string got;
        std::string want;
    } cases[] = {
        {math<ACT_ADD>(tuple_of({1, 2, 3}), integer(1)), "2.3.4"},
        {math<ACT_ADD>(tuple_of({250, 10, 3}), integer(10)), "255.20.13"},
        {math<ACT_SUBTRACT>(tuple_of({1, 2, 3}), integer(5)), "0.0.0"},
        {math<ACT_ADD>(tuple_of({1, 2, 3}), tuple_of({1, 1, 1, 1})), "2.3.4.1"},
        {math<ACT_MULTIPLY>(tuple_of({10, 20, 30}), floating(0.5)), "5.10.15"},
        {math<ACT_DIVIDE>(tuple_of({1, 2, 3}), integer(0)), error_text(err::math::zero_divide)},
        {math<ACT_DIVIDE>(tuple_of({1, 2, 3}), floating(0.0)), "255.255.255"},
        {math<ACT_DIVIDE>(tuple_of({0, 2, 3}), floating(0.0)), "0.255.255"},
        {math<ACT_MULTIPLY>(tuple_of({1, 2, 3}), floating(-INFINITY)), "0.0.0"},
        {math<ACT_MULTIPLY>(tuple_of({200, 2, 3}), integer(2147483647)), "255.255.255"},
        {math<ACT_DIVIDE>(tuple_of({7, 9, 255}), integer(2)), "3.4.127"},
        {math<ACT_XOR>(tuple_of({255, 0, 15}), tuple_of({15, 15, 15})), "240.15.0"},
        {math<ACT_ADD>(tuple_of({1, 2, 3}), test::text("a")), error_text(err::script::expect_arg)},
        {math<ACT_SUBTRACT>(integer(5), tuple_of({1, 2, 3})), error_text(err::script::not_related)},
        {math<ACT_DIVIDE>(floating(5), tuple_of({1, 2, 3})), error_text(err::script::not_related)},
        {math<ACT_MULTIPLY>(integer(2), tuple_of({1, 2, 3})), "2.4.6"},
        {math<ACT_MULTIPLY>(floating(2.0), tuple_of({1, 2, 3})), "2.4.6"},
        {math<ACT_REMAINDER>(integer(2), tuple_of({5, 6, 7})), "1.0.1"},
    };
    // With a number on the left, subtract and divide are refused, but multiply and remainder take
    // the tuple as the left operand: 2 with 5.6.7 gives 5 % 2, 6 % 2 and 7 % 2, or 1.0.1.
    for (Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(RuntimeTest, TupleConversionsPathsAndReversal) {
    struct Case {
        Cell spec;
        std::string want;
    } cases[] = {
        {test::block_of({integer(1), integer(2)}), "1.2.0"},
        {test::block_of({test::character('A'), floating(2.9), integer(255), integer(0)}), "65.2.255.0"},
        {test::word_named("ABC", TYPE_ISSUE), "170.187.204"},
        {test::word_named("AABBCCDD", TYPE_ISSUE), "170.187.204.221"},
        {test::word_named("0a0B0c", TYPE_ISSUE), "10.11.12"},
        {test::hex("0102"), "1.2.0"},
        {test::hex("0102030405060708090A0B0C0D"), "1.2.3.4.5.6.7.8.9.10.11.12"},
    };
    // Short input is filled up to three bytes, so {1, 2} becomes 1.2.0, and a 13-byte binary is
    // cut to its first twelve. Three hex digits are each doubled: ABC reads as AA BB CC, or
    // 170.187.204. The float 2.9 is cut to 2.
    for (Case& c : cases) EXPECT_EQ(test::molded(test::made<ACT_TO>(TYPE_TUPLE, c.spec)), c.want);
    struct Bad {
        Cell spec;
        ErrorId id;
    } bad[] = {
        {test::block_of({integer(256)}), err::script::bad_to_arg},
        {test::block_of({integer(-1)}), err::script::bad_to_arg},
        {test::block_of({floating(NAN)}), err::script::bad_to_arg},
        {test::block_of({floating(1e300)}), err::script::bad_to_arg},
        {test::block_of({integer(1), integer(1), integer(1), integer(1), integer(1), integer(1), integer(1),
                         integer(1), integer(1), integer(1), integer(1), integer(1), integer(1)}),
         err::script::bad_to_arg},
        {test::word_named("ABCDE", TYPE_ISSUE), err::script::invalid_data},
        {test::word_named("ABG", TYPE_ISSUE), err::script::invalid_data},
        {test::word_named("AB\xC3\xA9", TYPE_ISSUE), err::script::invalid_data},
        {test::none(), err::script::bad_to_arg},
    };
    // Conversion does not clamp, so 256 and -1 are errors, and a block of 13 items is refused
    // although a 13-byte binary is cut. Five hex digits fit neither the short nor the two-digit
    // form.
    for (Bad& b : bad) EXPECT_EQ(test::raised([&] { test::made<ACT_TO>(TYPE_TUPLE, b.spec); }).error, b.id);

    Cell a = tuple_of({1, 2, 3}), b = tuple_of({1, 2, 3, 0}), c = tuple_of({1, 2, 4}), d = tuple_of({1, 2, 3, 1});
    EXPECT_TRUE(actions::compare(&a, &b, COMP_EQUAL));
    EXPECT_TRUE(actions::compare(&a, &c, COMP_LESSER));
    EXPECT_TRUE(actions::compare(&a, &d, COMP_LESSER));

    Cell t = tuple_of({1, 2, 3, 4});
    // Unlike a conversion, a write through a path clamps, so 300 is stored as 255.
    test::path_set(t, integer(1), integer(300));
    EXPECT_EQ(test::molded(t), "255.2.3.4");
    // Storing none cuts the tuple off before that position: 2, 3 and 4 are gone, and the rest
    // prints as 255.0.0. That is why PICK finds no position 4 further down.
    test::path_set(t, integer(2), test::none());
    EXPECT_EQ(test::molded(t), "255.0.0");
    EXPECT_EQ(test::raised([&] { test::path_set(t, integer(5), integer(1)); }).error, err::script::out_of_range);
    EXPECT_EQ(test::raised([&] { test::path_set(t, test::word_named("x"), integer(1)); }).error, err::script::invalid_type);
    EXPECT_EQ(test::molded(test::path_get(t, integer(1))), "255");
    Cell four = integer(4);
    EXPECT_EQ(test::raised([&] { actions::get<ACT_PICK>(TYPE_TUPLE)(&t, 4, &four); }).error,
              err::script::out_of_range);

    struct Reverse {
        int part;
        int skip;
        std::string want;
    } reverses[] = {{-1, -1, "6.5.4.3.2.1"}, {3, -1, "3.2.1.4.5.6"}, {-1, 2, "5.6.3.4.1.2"},
                    {0, -1, "1.2.3.4.5.6"},  {6, 6, "1.2.3.4.5.6"},  {-1, 3, "4.5.6.1.2.3"}};
    for (Reverse& r : reverses) {
        Cell v = tuple_of({1, 2, 3, 4, 5, 6});
        Cell part = integer(r.part), skip = integer(r.skip);
        // A negative table entry leaves the argument out by passing null. The part limits the
        // reversal to the leading bytes, and skip reverses the order of groups but keeps each
        // group intact: with skip 2, the groups 1.2, 3.4 and 5.6 come out as 5.6.3.4.1.2.
        actions::get<ACT_REVERSE>(TYPE_TUPLE)(&v, r.part >= 0 ? &part : nullptr, r.skip >= 0 ? &skip : nullptr);
        EXPECT_EQ(test::molded(v), r.want);
    }
    Cell v = tuple_of({1, 2, 3, 4, 5, 6});
    Cell four_part = integer(4), three = integer(3), zero = integer(0);
    // The part has to be a whole number of groups, and 4 bytes do not divide into groups of 3. A
    // group size of 0 is refused too.
    EXPECT_EQ(test::raised([&] { actions::get<ACT_REVERSE>(TYPE_TUPLE)(&v, &four_part, &three); }).error,
              err::script::invalid_refine_arg);
    EXPECT_EQ(test::raised([&] { actions::get<ACT_REVERSE>(TYPE_TUPLE)(&v, nullptr, &zero); }).error,
              err::script::out_of_range);

    // Each byte becomes 255 minus itself, so 1 gives 254. The result also shows that the two
    // refused reversals left v as 1.2.3.4.5.6.
    Cell comp = *actions::get<ACT_COMPLEMENT>(TYPE_TUPLE)(&v);
    EXPECT_EQ(test::molded(comp), "254.253.252.251.250.249");
    EXPECT_EQ(test::formed(tuple_of({10, 0, 255})), "10.0.255");
    EXPECT_TRUE(tuple::all_zero(&(a = tuple_of({0, 0, 0}))));
    Cell rgba;
    // An alpha of -1 means none and gives three bytes, while 4 becomes a fourth byte.
    EXPECT_EQ(test::molded(*tuple::make_rgba(&rgba, 1, 2, 3, -1)), "1.2.3");
    EXPECT_EQ(test::molded(*tuple::make_rgba(&rgba, 1, 2, 3, 4)), "1.2.3.4");
}

// Forming prints eight hex digits and an h. Molding prints just the type name unless its second
// argument is true; then the value follows, and the class name too if there is one to print, which
// CLASS_NULL lacks.
TEST_F(RuntimeTest, HandlesPrintTheirValueAndClass) {
    Cell window, none, font;
    handle::make_at(&window, 0x1A2B, handle::CLASS_WINDOW);
    handle::make_at(&none, 0, handle::CLASS_NULL);
    handle::make_at(&font, 0x1A2B, 4);
    EXPECT_EQ(test::formed(window), "00001A2Bh");
    EXPECT_EQ(test::molded(window), "handle!");
    EXPECT_EQ(test::molded(window, true), "#[handle! 00001A2Bh window]");
    EXPECT_EQ(test::molded(none, true), "#[handle! 00000000h]");
    EXPECT_EQ(window.data3, 0xFFFFFFFFu) << "owns no external resource";
    EXPECT_TRUE(actions::compare(&window, &font, COMP_EQUAL)) << "the class is not compared";
    Cell one = integer(0x1A2B);
    EXPECT_EQ(actions::compare_values(&window, &one, COMP_EQUAL), 1);
    EXPECT_FALSE(actions::compare(&window, &one, COMP_LESSER)) << "ordering against another type raises nothing";
    Cell minus;
    // Read as signed, 0xFFFFFFFF is -1 and sorts below 0x1A2B, which is 6699.
    handle::make_at(&minus, 0xFFFFFFFF, 1);
    EXPECT_TRUE(actions::compare(&minus, &window, COMP_LESSER)) << "values compare as signed numbers";
    // The error comes from looking the action up, before anything is called, so no arguments are
    // needed here.
    EXPECT_EQ(test::raised([&] { actions::get<ACT_MAKE>(TYPE_HANDLE); }).error, err::script::expect_arg);
    EXPECT_EQ(test::raised([&] { actions::get<ACT_ADD>(TYPE_HANDLE); }).error, err::script::expect_arg);
}

// With a null cell the number alone selects the field. Positions start at 1, so 0 fails just as 3
// does on a pair.
TEST_F(RuntimeTest, PickByNumberAloneOnImmediates) {
    Cell p = pair_of(3, 4), q = pt(1.5f, 2.5f), t = tuple_of({7, 8, 9});
    EXPECT_EQ(test::molded(*actions::get<ACT_PICK>(TYPE_PAIR)(&p, 2, nullptr)), "4");
    EXPECT_EQ(test::molded(*actions::get<ACT_PICK>(TYPE_POINT2D)(&q, 1, nullptr)), "1.5");
    EXPECT_EQ(test::molded(*actions::get<ACT_PICK>(TYPE_TUPLE)(&t, 3, nullptr)), "9");
    EXPECT_EQ(test::raised([&] { actions::get<ACT_PICK>(TYPE_PAIR)(&p, 3, nullptr); }).error, err::script::out_of_range);
    EXPECT_EQ(test::raised([&] { actions::get<ACT_PICK>(TYPE_TUPLE)(&t, 0, nullptr); }).error, err::script::out_of_range);
}

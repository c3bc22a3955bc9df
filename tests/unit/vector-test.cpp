/*
 * Checks vectors, series of numbers packed at a fixed element size, through the action slots and
 * the vector routines. Small helpers build the vectors and cells, and most tests walk a table of
 * inputs with the molded text or error code they must give. A raised error is turned into text as
 * well, so successes and failures can share one table. Molding starts at a cell's index, data1, so
 * tests that move the index set it back before they look at the contents. Cells copied from one
 * another share the element storage, which lets a test see in its own cell what an action changed
 * in place.
 */
#include <cmath>
#include <string>

#include "datatypes/block.h"
#include "datatypes/vector.h"
#include "runtime/ownership.h"
#include "tests/unit/further-fixture.h"

using namespace kov;
using kov::test::RuntimeTest;
using test::block_of;
using test::character;
using test::floating;
using test::integer;

namespace {

// Only the type is rewritten; the payload stays the double that floating stored, so percent(0.5)
// molds as 50%.
Cell percent(double d) {
    Cell c = floating(d);
    cell::set_type(&c, TYPE_PERCENT);
    return c;
}

// A vector of the element type and size holding the values.
Cell vec(uint32_t type, uint32_t size, std::initializer_list<double> values) {
    // The count given to make_at only reserves room and the vector starts empty, which is why the
    // elements are appended one by one. Size is in bytes per element, while molded text shows
    // bits: size 2 appears as 16.
    Cell v;
    vector::make_at(&v, int64_t(values.size()), type, size);
    for (double d : values) {
        Cell e;
        // Going through int32_t first keeps the bits of negative values, since converting a
        // negative double straight to an unsigned type is undefined in C++. So -1 is stored as
        // 0xFFFFFFFF.
        if (type == TYPE_INTEGER || type == TYPE_CHAR) cell::make(&e, type, 0, uint32_t(int32_t(d)));
        else e = type == TYPE_PERCENT ? percent(d) : floating(d);
        vector::append_value(&v, &e);
    }
    return v;
}

Cell ints(std::initializer_list<double> values, uint32_t size = 4) { return vec(TYPE_INTEGER, size, values); }

// Works on its own copy of the cell, so the caller's index stays where the action left it and can
// still be checked.
Cell whole(Cell v) {
    v.data1 = 0;
    return v;
}

// Runs make on the spec and answers either the molded vector or "error " and the code, in the same
// form that error_text builds for the expected side.
std::string made(Cell spec) {
    try {
        return test::molded(test::made<ACT_MAKE>(TYPE_VECTOR, spec));
    } catch (const Throw& t) {
        return "error " + std::to_string(t.error.code());
    }
}

std::string error_text(ErrorId id) { return "error " + std::to_string(id.code()); }

// Takes the action as a template argument and the operands in order, so a scalar may stand on
// either side. Errors become text as in made.
template <Action A>
std::string math(Cell left, Cell right) {
    try {
        return test::molded(test::call_stack<A>(left, right));
    } catch (const Throw& t) {
        return "error " + std::to_string(t.error.code());
    }
}

}  // namespace

TEST_F(RuntimeTest, VectorMakeFollowsItsSpecGrammar) {
    // A plain number gives that many zeros, with 2.9 cut to 2. In a full spec the order is type,
    // bits, count, values, and parts may be left out. The longer of count and values decides the
    // length: count 4 with two values gives [1 2 0 0], while count 2 with three values keeps all
    // three. The mold is short for default sizes, and an empty vector at index 0 names its type
    // and bits. The 1000000000 case needs 4000000000 bytes and must end as no_memory.
    struct Case {
        Cell spec;
        std::string want;
    } cases[] = {
        {integer(3), "make vector! [0 0 0]"},
        {integer(0), "make vector! [integer! 32 []]"},
        {floating(2.9), "make vector! [0 0]"},
        {block_of({}), "make vector! [integer! 32 []]"},
        {block_of({integer(1), integer(2), integer(3)}), "make vector! [1 2 3]"},
        {block_of({test::word_named("integer!"), integer(8), integer(3)}), "make vector! [integer! 8 [0 0 0]]"},
        {block_of({test::word_named("integer!"), integer(8), integer(4), block_of({integer(1), integer(2)})}),
         "make vector! [integer! 8 [1 2 0 0]]"},
        {block_of({test::word_named("INTEGER!"), integer(8), integer(2), block_of({integer(1), integer(2), integer(3)})}),
         "make vector! [integer! 8 [1 2 3]]"},
        {block_of({test::word_named("float!"), block_of({floating(1.5), floating(2.5)})}), "make vector! [1.5 2.5]"},
        {block_of({test::word_named("float!"), integer(32), block_of({floating(1.5)})}), "make vector! [float! 32 [1.5]]"},
        {block_of({test::word_named("percent!"), block_of({percent(0.5)})}), "make vector! [50%]"},
        {block_of({test::word_named("percent!"), integer(32), block_of({percent(0.5)})}), "make vector! [50%]"},
        {block_of({test::word_named("char!"), integer(16), block_of({character('a'), character('\t')})}),
         "make vector! [char! 16 [#\"a\" #\"^-\"]]"},
        {block_of({character('a')}), "make vector! [#\"a\"]"},
        // Errors.
        {block_of({test::word_named("integer!")}), error_text(err::script::bad_make_arg)},
        {block_of({test::word_named("integer!"), integer(12), block_of({integer(1)})}), error_text(err::script::bad_make_arg)},
        {block_of({test::word_named("float!"), integer(16), block_of({})}), error_text(err::script::bad_make_arg)},
        {block_of({test::word_named("string!"), integer(8)}), error_text(err::script::bad_make_arg)},
        {block_of({test::word_named("percent!"), integer(5)}), error_text(err::script::invalid_spec_field)},
        {block_of({test::word_named("integer!"), test::text("a")}), error_text(err::script::invalid_spec_field)},
        {block_of({test::word_named("integer!"), block_of({integer(1), integer(2)})}), "make vector! [1 2]"},
        {block_of({test::word_named("integer!"), integer(8), test::text("a")}), error_text(err::script::invalid_spec_field)},
        {block_of({integer(1), floating(2.0)}), error_text(err::script::invalid_arg)},
        {block_of({test::word_named("float!"), block_of({integer(1)})}), error_text(err::script::invalid_arg)},
        {block_of({test::text("a")}), error_text(err::script::invalid_type)},
        {test::text("a"), error_text(err::internal::not_done)},
        {block_of({test::word_named("integer!"), integer(32), integer(1000000000)}), error_text(err::internal::no_memory)},
        {floating(1e20), error_text(err::script::out_of_range)},
    };
    for (Case& c : cases) EXPECT_EQ(made(c.spec), c.want);
    // The table compares codes only, so this spec is raised again to check that the error carries
    // the element that did not fit the first one's type.
    Throw t = test::raised([&] { test::made<ACT_MAKE>(TYPE_VECTOR, block_of({integer(1), floating(2.0)})); });
    EXPECT_EQ(test::molded(t.args[0]), "2.0");
    // The lookup itself raises, because vectors have no such action; nothing is called.
    EXPECT_EQ(test::raised([] { actions::get<ACT_TO>(TYPE_VECTOR); }).error, err::script::expect_arg);
}

TEST_F(RuntimeTest, VectorTextForms) {
    Cell v = ints({1, 2, 3}, 1);
    // With the first option set, the mold drops the outer make vector! and its brackets but still
    // names the type and bits, as one-byte integers are not the default.
    EXPECT_EQ(test::molded_with(v, {true, false, false, 0}), "integer! 8 [1 2 3]");
    EXPECT_EQ(test::formed(v), "1 2 3");
    // 9 is the tab character. Form leaves out the quotes yet still writes it escaped, as ^-.
    Cell c = vec(TYPE_CHAR, 4, {'a', 9});
    EXPECT_EQ(test::formed(c), "a ^-");
    EXPECT_EQ(test::molded(c), "make vector! [#\"a\" #\"^-\"]");
    Cell f = vec(TYPE_FLOAT, 4, {1.5, -2});
    EXPECT_EQ(test::molded(f), "make vector! [float! 32 [1.5 -2.0]]");
    Cell at_tail = ints({1, 2});
    // The index stands past both elements, so nothing is left to show. Unlike a vector without
    // elements, it molds with no type or bits.
    at_tail.data1 = 2;
    EXPECT_EQ(test::molded(at_tail), "make vector! []");
    EXPECT_EQ(test::formed(vec(TYPE_PERCENT, 8, {0.5, 0.25})), "50% 25%");
    // The limit counts characters: "make vector! [" is 14, and the three digits of 100 bring it to
    // 17, where the text is cut.
    EXPECT_EQ(test::molded_with(ints({100, 200, 300}), {}, 17), "make vector! [100");
}

TEST_F(RuntimeTest, VectorCompareByElementsThenCount) {
    // The first differing element decides, and the count matters only when the shared part is
    // equal. So {1 2} is below {1 2 3}, but {1 3} is above it although it is shorter, because 3 >
    // 2.
    Cell a = ints({1, 2}), b = ints({1, 2, 3}), c = ints({1, 2}, 1), d = ints({1, 3});
    EXPECT_EQ(vector::compare(&a, &b, COMP_LESSER), -1);
    EXPECT_EQ(vector::compare(&a, &b, COMP_EQUAL), 1);
    EXPECT_EQ(vector::compare(&a, &c, COMP_EQUAL), 0) << "sizes may differ";
    EXPECT_EQ(vector::compare(&d, &b, COMP_LESSER), 1);
    // Read as unsigned, -1 would be 4294967295 and come out greater than 1.
    Cell neg = ints({-1}), pos = ints({1});
    EXPECT_EQ(vector::compare(&neg, &pos, COMP_LESSER), -1) << "integers compare signed";
    Cell f = vec(TYPE_FLOAT, 8, {1});
    // Vectors of different element types raise an error, whereas a value that is no vector, as
    // below, gets the code kNotComparable.
    EXPECT_EQ(test::raised([&] { vector::compare(&a, &f, COMP_EQUAL); }).error, err::script::not_same_type);
    Cell nan = vec(TYPE_FLOAT, 8, {NAN}), one = vec(TYPE_FLOAT, 8, {1});
    // NaN is neither less nor greater than 1, and the answer for that is 0.
    EXPECT_EQ(vector::compare(&nan, &one, COMP_LESSER), 0);
    Cell s = test::text("a");
    EXPECT_EQ(vector::compare(&a, &s, COMP_EQUAL), kNotComparable);
}

TEST_F(RuntimeTest, VectorArithmeticWrapsAndKeepsOperandOrder) {
    // The operations run while this table is being filled; the loop below only compares strings.
    // Integer results wrap to the element size: 100 + 100 is 200, which in one byte is 200 - 256 =
    // -56, and 65536 * 65536 is 2^32, which leaves 0 in four bytes. Division cuts toward zero, so
    // -7 / 2 is -3. A float operand is cut to an integer first, making 1 + 2.9 equal 3, and one
    // that does not fit raises type_limit. Division by zero raises for integers, but not for an
    // empty vector or for floats.
    struct Case {
        std::string got;
        std::string want;
    } cases[] = {
        {math<ACT_ADD>(ints({100}, 1), integer(100)), "make vector! [integer! 8 [-56]]"},
        {math<ACT_ADD>(ints({2147483647}), integer(1)), "make vector! [-2147483648]"},
        {math<ACT_MULTIPLY>(ints({65536}), integer(65536)), "make vector! [0]"},
        {math<ACT_SUBTRACT>(ints({-2147483647 - 1}), integer(1)), "make vector! [2147483647]"},
        {math<ACT_DIVIDE>(ints({7, -7}), integer(2)), "make vector! [3 -3]"},
        {math<ACT_DIVIDE>(ints({1}), integer(0)), error_text(err::math::zero_divide)},
        {math<ACT_DIVIDE>(ints({-2147483647 - 1}), integer(-1)), error_text(err::math::overflow)},
        {math<ACT_DIVIDE>(ints({}), integer(0)), "make vector! [integer! 32 []]"},
        {math<ACT_ADD>(ints({1}), floating(2.9)), "make vector! [3]"},
        {math<ACT_ADD>(ints({1}), floating(1e10)), error_text(err::script::type_limit)},
        {math<ACT_ADD>(ints({1}), floating(NAN)), error_text(err::script::type_limit)},
        {math<ACT_ADD>(ints({1}), test::text("a")), error_text(err::internal::not_done)},
        {math<ACT_AND>(ints({12}), integer(10)), "make vector! [8]"},
        {math<ACT_AND>(vec(TYPE_FLOAT, 8, {1}), integer(1)), error_text(err::script::cannot_use)},
        {math<ACT_DIVIDE>(vec(TYPE_FLOAT, 8, {1, 0}), integer(0)), "make vector! [1.#INF 1.#NaN]"},
        {math<ACT_ADD>(vec(TYPE_FLOAT, 4, {1.5}), floating(1)), "make vector! [float! 32 [2.5]]"},
        {math<ACT_ADD>(vec(TYPE_CHAR, 1, {'a'}), integer(1)), "make vector! [char! 8 [#\"b\"]]"},
        // A number on the left keeps its place.
        {math<ACT_SUBTRACT>(integer(10), ints({1, 2, 4})), "make vector! [9 8 6]"},
        {math<ACT_DIVIDE>(integer(12), ints({1, 2, 4})), "make vector! [12 6 3]"},
        {math<ACT_REMAINDER>(integer(7), ints({2, 4})), "make vector! [1 3]"},
        {math<ACT_SUBTRACT>(integer(0), ints({1, 2})), "make vector! [-1 -2]"},
        {math<ACT_DIVIDE>(integer(1), ints({1, 2})), "make vector! [1 0]"},
        {math<ACT_SUBTRACT>(floating(1.0), vec(TYPE_FLOAT, 8, {0.25})), "make vector! [0.75]"},
        {math<ACT_SUBTRACT>(character('z'), vec(TYPE_CHAR, 4, {1})), "make vector! [#\"y\"]"},
        {math<ACT_ADD>(integer(1), ints({1})), "make vector! [2]"},
        // Two vectors: a new one as long as the shorter, as wide as the wider.
        {math<ACT_ADD>(ints({1, 2, 3}, 1), ints({10, 20, 30, 40, 50}, 2)), "make vector! [integer! 16 [11 22 33]]"},
        {math<ACT_ADD>(ints({1}), vec(TYPE_FLOAT, 8, {1})), error_text(err::script::not_same_type)},
        {math<ACT_XOR>(vec(TYPE_FLOAT, 8, {1}), vec(TYPE_FLOAT, 8, {1})), error_text(err::script::cannot_use)},
    };
    for (Case& c : cases) EXPECT_EQ(c.got, c.want);

    Cell v = ints({1, 2, 4});
    // The call gets a cell that shares v's storage, so the answers 10 - 1, 10 - 2 and 10 - 4 can
    // be read back through v.
    test::call_stack<ACT_SUBTRACT>(integer(10), v);
    EXPECT_EQ(test::molded(v), "make vector! [9 8 6]") << "a scalar operation works in place";
    // The zero stands in the middle on purpose. If divisors were tested one at a time during the
    // loop, the first element would already have become 10 / 5 = 2 when the error is raised.
    Cell w = ints({5, 0, 5});
    EXPECT_EQ(test::raised([&] { test::call_stack<ACT_DIVIDE>(integer(10), w); }).error, err::math::zero_divide);
    EXPECT_EQ(test::molded(w), "make vector! [5 0 5]") << "a zero divisor raises before any element changes";
    Cell a = ints({1, 2}), b = ints({3, 4});
    Cell sum = test::call_stack<ACT_ADD>(a, b);
    // With two vectors the result needs storage of its own; a shared node would mean that one
    // operand had been overwritten.
    EXPECT_NE(sum.data2, a.data2);
    EXPECT_EQ(test::molded(a), "make vector! [1 2]");
    EXPECT_EQ(test::molded(b), "make vector! [3 4]");
    Cell keep = vec(TYPE_FLOAT, 8, {NAN});
    test::call_stack<ACT_ADD>(keep, integer(0));
    // NaN equals nothing, itself included, so the element is read raw and tested with isnan.
    EXPECT_TRUE(std::isnan(vector::read_float(vector::head_pointer(&keep), 8))) << "adding 0 changes nothing";
}

TEST_F(RuntimeTest, VectorAppendInsertAndChange) {
    // A part of -1 sets no limit, and dup repeats the whole run of values: part 1 of [4 5] with
    // dup 2 adds 4 4. Append leaves the index alone, while insert moves it past what was added, so
    // two values inserted twice at 0 end at index 4. A dup of 0 changes neither contents nor
    // index.
    struct Case {
        Cell v;
        uint32_t head;
        Cell value;
        int part;
        int dup;
        bool append;
        std::string want;
        uint32_t index;
    } cases[] = {
        {ints({1, 2, 3}), 0, block_of({integer(4), integer(5)}), -1, 1, true, "[1 2 3 4 5]", 0},
        {ints({1}), 0, integer(7), -1, 3, true, "[1 7 7 7]", 0},
        {ints({1}), 0, block_of({integer(4), integer(5)}), 1, 2, true, "[1 4 4]", 0},
        {ints({1, 2}), 0, block_of({integer(8), integer(9)}), -1, 2, false, "[8 9 8 9 1 2]", 4},
        {ints({1, 2}), 1, integer(5), -1, 1, false, "[1 5 2]", 2},
        {ints({1, 2}), 0, integer(5), -1, 0, true, "[1 2]", 0},
        {ints({1, 2}, 2), 2, integer(5), -1, 1, false, "[integer! 16 [1 2 5]]", 3},
    };
    for (Case& c : cases) {
        // The helpers leave the index at 0, so the starting position is set here, just before the
        // action.
        c.v.data1 = c.head;
        actions::get<ACT_APPEND>(TYPE_VECTOR)(&c.v, &c.value, c.part, false, c.dup, c.append);
        EXPECT_EQ(c.v.data1, c.index) << c.want;
        // After an insert the index is past the new elements, and molding from there would hide
        // them. The fourth case would show only [1 2].
        EXPECT_EQ(test::molded(whole(c.v)), "make vector! " + c.want);
    }

    // Here part counts the elements replaced, so one 9 over a part of 2 shortens [1 2 3] to [9 3].
    // Writing beyond the tail lengthens the vector, as 7 8 at index 2 does. The index ends just
    // after the last element written. A source vector may have another element size, and its
    // values are cut to fit: 300 in one byte is 300 - 256 = 44.
    struct Change {
        Cell v;
        uint32_t head;
        Cell value;
        int part;
        int dup;
        std::string want;
        uint32_t index;
    } changes[] = {
        {ints({1, 2, 3}), 0, block_of({integer(9), integer(9)}), -1, 1, "[9 9 3]", 2},
        {ints({1, 2, 3}), 0, integer(9), 2, 1, "[9 3]", 1},
        {ints({1, 2, 3}), 2, block_of({integer(7), integer(8)}), -1, 1, "[1 2 7 8]", 4},
        {ints({1, 2, 3}), 0, integer(5), -1, 3, "[5 5 5]", 3},
        {ints({1, 2, 3}), 1, ints({8, 9}, 1), -1, 1, "[1 8 9]", 3},
        {ints({1, 2, 3}, 1), 0, ints({300, -1}), -1, 1, "[integer! 8 [44 -1 3]]", 2},
        {ints({1, 2, 3}), 0, integer(4), -1, 0, "[1 2 3]", 0},
    };
    for (Change& c : changes) {
        c.v.data1 = c.head;
        actions::get<ACT_CHANGE>(TYPE_VECTOR)(&c.v, &c.value, c.part, false, c.dup);
        EXPECT_EQ(c.v.data1, c.index) << c.want;
        EXPECT_EQ(test::molded(whole(c.v)), "make vector! " + c.want);
    }
    Cell self = ints({1, 2, 3});
    // Both cells share one storage, and source begins at its second element. The run [2 3] must be
    // taken before anything is written: copying directly would give [2 3 3] after the first round
    // and then [2 3 3 3] instead of [2 3 2 3].
    Cell source = self;
    source.data1 = 1;
    actions::get<ACT_CHANGE>(TYPE_VECTOR)(&self, &source, -1, false, 2);
    EXPECT_EQ(test::molded(whole(self)), "make vector! [2 3 2 3]") << "a vector changed with itself";
}

TEST_F(RuntimeTest, VectorEditsThatFailChangeNothing) {
    // The block case begins with a valid 1, so an action that wrote each value before checking the
    // next would leave that 1 in the vector.
    struct Bad {
        Cell value;
        ErrorId id;
    } bad[] = {
        {floating(2.5), err::script::invalid_arg},
        {block_of({integer(1), floating(2.5)}), err::script::invalid_arg},
        {vec(TYPE_FLOAT, 8, {1}), err::script::invalid_arg},
        {test::text("a"), err::script::invalid_arg},
    };
    for (Bad& b : bad) {
        Cell v = ints({1, 2});
        EXPECT_EQ(test::raised([&] { actions::get<ACT_APPEND>(TYPE_VECTOR)(&v, &b.value, -1, false, 1, true); }).error,
                  b.id);
        EXPECT_EQ(test::raised([&] { actions::get<ACT_CHANGE>(TYPE_VECTOR)(&v, &b.value, -1, false, 1); }).error,
                  b.id);
        // Append and change have both failed on the same v by now, so one look covers the two.
        EXPECT_EQ(test::molded(v), "make vector! [1 2]");
    }
    Cell v = ints({1});
    Cell one = integer(1);
    // 2147483647 copies of four bytes are far beyond what a 32-bit byte count can hold. The call
    // must raise before it changes the vector.
    EXPECT_EQ(test::raised([&] { actions::get<ACT_APPEND>(TYPE_VECTOR)(&v, &one, -1, false, 2147483647, true); })
                  .error,
              err::internal::no_memory);
    EXPECT_EQ(test::raised([&] { actions::get<ACT_CHANGE>(TYPE_VECTOR)(&v, &one, -1, false, 2147483647); }).error,
              err::internal::no_memory);
    EXPECT_EQ(test::molded(v), "make vector! [1]");
    // 2.0 has no fraction and is refused all the same. Storing an element needs the right type,
    // unlike arithmetic, which converts a float operand.
    Cell two = floating(2.0);
    EXPECT_EQ(test::raised([&] { actions::get<ACT_POKE>(TYPE_VECTOR)(&v, 1, &two, &one); }).error,
              err::script::invalid_arg);
}

TEST_F(RuntimeTest, VectorSortsByTypedComparators) {
    // The first case holds both ends of the 32-bit range, where a comparator that subtracts would
    // overflow and give the wrong sign. The smaller sizes have negative values to show that their
    // sign is kept. The last character, 0x10000, needs more than two bytes and appears in the mold
    // as four bytes of UTF-8.
    struct Case {
        Cell v;
        bool reverse;
        std::string want;
    } cases[] = {
        {ints({2147483647, -2147483647 - 1, 0}), false, "[-2147483648 0 2147483647]"},
        {ints({100, -100, 5}, 1), false, "[integer! 8 [-100 5 100]]"},
        {ints({30000, -30000, 5}, 2), true, "[integer! 16 [30000 5 -30000]]"},
        {vec(TYPE_FLOAT, 8, {2.5, -1, 0.5}), false, "[-1.0 0.5 2.5]"},
        {vec(TYPE_FLOAT, 4, {2.5, -1, 0.5}), true, "[float! 32 [2.5 0.5 -1.0]]"},
        {vec(TYPE_CHAR, 4, {'b', 0x10000, 'a'}), false, "[#\"a\" #\"b\" #\"\xF0\x90\x80\x80\"]"},
    };
    for (Case& c : cases) {
        actions::get<ACT_SORT>(TYPE_VECTOR)(&c.v, false, nullptr, nullptr, nullptr, false, c.reverse, false);
        EXPECT_EQ(test::molded(c.v), "make vector! " + c.want);
    }
    // With a skip of 2 the records are (3 1), (1 2) and (2 0). The comparator 2 picks the second
    // element, counted from 1, so the keys 1, 2, 0 put (2 0) first.
    Cell records = ints({3, 1, 1, 2, 2, 0});
    Cell skip = integer(2), second = integer(2);
    actions::get<ACT_SORT>(TYPE_VECTOR)(&records, false, &skip, &second, nullptr, false, false, true);
    EXPECT_EQ(test::molded(records), "make vector! [2 0 3 1 1 2]") << "records by their second element";
    // A part of 2 sorts only the first two elements, so the final 1 stays in place although it is
    // the smallest.
    Cell part = ints({3, 2, 1});
    Cell two = integer(2);
    actions::get<ACT_SORT>(TYPE_VECTOR)(&part, false, nullptr, nullptr, &two, false, false, false);
    EXPECT_EQ(test::molded(part), "make vector! [2 3 1]");
}

TEST_F(RuntimeTest, VectorFindAndSelectCompareNumbers) {
    Cell v = ints({5, 6, 7, 6});
    // Find writes its answer over the cell it is given, so each call works on a fresh copy of v.
    // The result is the index found, counted from 0, or -1 when the answer is none.
    auto found = [&](Cell value, bool last = false, bool tail = false) {
        Cell s = v;
        actions::get<ACT_FIND>(TYPE_VECTOR)(&s, &value, nullptr, false, false, false, false, nullptr, nullptr, last,
                                             false, tail, false);
        return cell::type(&s) == TYPE_NONE ? -1 : int(s.data1);
    };
    EXPECT_EQ(found(integer(6)), 1);
    EXPECT_EQ(found(integer(6), true), 3);
    EXPECT_EQ(found(floating(7.0)), 2);
    // With tail set the answer is the position after the match: 6 is at 1, so 2 comes back.
    EXPECT_EQ(found(integer(6), false, true), 2);
    // A vector is looked for as a run of elements, and 6 7 begins at 1.
    EXPECT_EQ(found(ints({6, 7})), 1);
    EXPECT_EQ(found(integer(9)), -1);
    EXPECT_EQ(test::raised([&] { found(test::text("a")); }).error, err::script::invalid_arg);
    // Select answers the element after the match: 7 is at index 2, so the 6 at index 3 is picked.
    Cell s = v;
    Cell seven = integer(7);
    Cell* picked = actions::get<ACT_SELECT>(TYPE_VECTOR)(&s, &seven, nullptr, false, false, false, false, nullptr,
                                                         nullptr, false, false);
    EXPECT_EQ(test::molded(*picked), "6");
    Cell f = vec(TYPE_FLOAT, 8, {1.5, 2.5});
    Cell x = floating(1.5);
    picked = actions::get<ACT_SELECT>(TYPE_VECTOR)(&f, &x, nullptr, false, false, false, false, nullptr, nullptr,
                                                   false, false);
    EXPECT_EQ(test::molded(*picked), "2.5") << "8-byte elements are read for select";
}

TEST_F(RuntimeTest, VectorRoutinesForTheBackend) {
    Cell v;
    // Room is reserved for 8 elements and 20 are appended, so the storage has to grow on the way.
    vector::make_at(&v, 8, TYPE_INTEGER, 4);
    for (int32_t i = 0; i < 20; i++) vector::append_int32(&v, i * 1000);
    EXPECT_EQ(vector::count_to_tail(&v), 20u);
    // The pointers differ by bytes, not elements: 20 elements of 4 bytes make 80.
    EXPECT_EQ(vector::tail_pointer(&v) - vector::head_pointer(&v), 80);
    // The head pointer follows the index, so it now points at the sixth element, 5 * 1000.
    v.data1 = 5;
    EXPECT_EQ(vector::read_integer(vector::head_pointer(&v), 4), 5000);
    vector::clear_from_head(&v);
    // Clearing removed everything from index 5 on. The count runs from the index, which must go
    // back to 0 for the five remaining elements to be seen.
    v.data1 = 0;
    EXPECT_EQ(vector::count_to_tail(&v), 5u);
    Cell blk;
    vector::to_block(&v, &blk);
    EXPECT_EQ(test::molded(blk), "[0 1000 2000 3000 4000]");
    Cell p = vec(TYPE_PERCENT, 8, {0.5});
    Cell pb;
    vector::to_block(&p, &pb);
    // Percent elements are stored as floats, so the cells must get their type from the vector,
    // both here and in the pick below.
    EXPECT_EQ(cell::type(block::cell_at(&pb, 0)), TYPE_PERCENT);
    Cell* picked = actions::get<ACT_PICK>(TYPE_VECTOR)(&p, 1, nullptr);
    EXPECT_EQ(cell::type(picked), TYPE_PERCENT);
}

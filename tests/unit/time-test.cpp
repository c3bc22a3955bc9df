/*
 * Checks time values held as a double count of seconds: their text, their hour, minute and second
 * fields, and conversion from other values. Most tests call the type's actions directly through
 * the helpers below, with errors caught by raised and inspected by code and arguments. Fields can
 * be named by number or by word, and words work only while a hook is installed, so tests that need
 * them hold a guard for their scope. The notification test also relies on recorded calls that must
 * be cleared between steps.
 */
#include "datatypes/time.h"

#include <cmath>
#include <limits>

#include "datatypes/integer.h"
#include "datatypes/number.h"
#include "runtime/ownership.h"
#include "tests/unit/scalar-fixture.h"
#include "tests/unit/evaluator-doubles.h"

using namespace kov;
using namespace kov::test;

namespace {

// A word cell standing for a field word: until words exist, the field
// hook below reads the field from word 2.
Cell field_word(uint32_t field) { return plain_value(TYPE_WORD, 0, field); }

// Matches field_word, which puts the field number in data2.
int field_of_test_word(const Cell* word) { return int(word->data2); }

// The saved member is initialized before the constructor body replaces the hook, so it holds the
// earlier hooks. The destructor puts them back even when a failed ASSERT leaves the test early, so
// later tests don't inherit the hook.
struct FieldWords {
    number::Hooks saved = number::hooks();
    FieldWords() { number::hooks().time_field_of_word = field_of_test_word; }
    ~FieldWords() { number::hooks() = saved; }
};

// Writes into a fresh string and optionally hands back what the writer left of the budget, which
// may be negative.
std::string text_of(double seconds, int budget = kNoLimit, int* left = nullptr) {
    Cell buffer;
    string::make_at(&buffer, 16, 1);
    int l = time::append_text(seconds, &buffer, budget);
    if (left) *left = l;
    return string::to_utf8(&buffer);
}

// A null value pointer makes the action a read. The path is needed only by tests that look for it
// in the error.
Cell path_get(Cell t, Cell element, Cell* path = nullptr) {
    return *actions::get<ACT_EVAL_PATH>(TYPE_TIME)(&t, &element, nullptr, path, nullptr, nullptr, 0, false, true,
                                                   true, false);
}

// The action writes the new time into t, which is this function's own copy, so the caller's cell
// stays as it was and the result has to be taken from the return value. The holder is the block or
// object to be told of the change, if notify is set.
Cell path_set(Cell t, Cell element, Cell value, Cell* holder = nullptr, bool notify = false) {
    Cell path = plain_value(TYPE_PATH);
    actions::get<ACT_EVAL_PATH>(TYPE_TIME)(&t, &element, &value, &path, holder, nullptr, 1, false, false, true,
                                           notify);
    return t;
}

const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

// Seconds are rounded to four decimals and trailing zeros dropped: 12.3456789 gives 12.3457, and
// 0.0000001 gives plain zero seconds. Negative zero prints without a sign.
TEST_F(RuntimeTest, TimeText) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {3723, "1:02:03"}, {0.5, "0:00:00.5"}, {12.3456789, "0:00:12.3457"}, {-5400, "-1:30:00"},
        {360000, "100:00:00"}, {-1, "-0:00:01"}, {0.0000001, "0:00:00"}, {3723.5, "1:02:03.5"},
        {0, "0:00:00"}, {-0.0, "0:00:00"}, {59.5, "0:00:59.5"},
        // Seconds that round to a whole minute carry into the minutes and hours.
        {59.9999999, "0:01:00"}, {7199.9999999, "2:00:00"}, {-59.9999999, "-0:01:00"}, {3659.99999999, "1:01:00"},
        // Beyond 32 bits of hours every digit is written; no field of an
        // infinite or NaN time has a meaning, so the float's text stands for it.
        {3.6e16, "10000000000000:00:00"}, {kInf, "1.#INF"}, {-kInf, "-1.#INF"}, {std::nan(""), "1.#NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(c.seconds), c.text) << c.seconds;

    // The largest double is about 1.8e308 seconds, which divided by 3600 is about 4.99e304 hours,
    // hence the leading 499 and the 305 digits.
    std::string largest = text_of(-std::numeric_limits<double>::max());
    EXPECT_EQ(largest.substr(0, 4), "-499");
    EXPECT_EQ(largest.size(), 1 + 305 + 6u) << "sign, 305 digits of hours, minutes and seconds";

    int left = 0;
    EXPECT_EQ(text_of(3723, 5, &left), "1:02:03") << "the writer itself never stops early";
    // The budget goes down by the seven characters written, to -2.
    EXPECT_EQ(left, 5 - 7);
    // Here the limit does shorten the result, unlike in the direct call above.
    EXPECT_EQ(formed(time_value(3723.5), 4), "1:02");
    EXPECT_EQ(molded(time_value(-5400)), "-1:30:00");
}

// The hours and the seconds carry the sign of the time but the minutes do not: -5415 gives -1, 30
// and -15.0. Hours and minutes are integers, seconds a float.
TEST_F(RuntimeTest, TimeFieldsThroughPick) {
    Cell t = time_value(-5415);  // -1:30:15
    auto pick = [&](int index, Cell* index_cell = nullptr) {
        return *actions::get<ACT_PICK>(TYPE_TIME)(&t, index, index_cell);
    };
    Cell hours = pick(1), minutes = pick(2), seconds = pick(3);
    EXPECT_EQ(cell::type(&hours), TYPE_INTEGER);
    EXPECT_EQ(integer::get(&hours), -1);
    EXPECT_EQ(integer::get(&minutes), 30);
    EXPECT_EQ(cell::type(&seconds), TYPE_FLOAT);
    EXPECT_EQ(cell::get_double(&seconds), -15.0);

    for (int bad : {0, 4, -1}) {
        Cell index = integer_value(bad);
        Throw e = raised([&] { pick(bad, &index); });
        EXPECT_EQ(e.error, err::script::out_of_range);
        EXPECT_EQ(integer::get(&e.args[0]), bad);
    }
    // This must run before the guard below is made, since it checks the behaviour without the
    // hook. The index passed is 0, but the word cell decides the field and is what the error
    // reports.
    Cell word = field_word(2);
    Throw e = raised([&] { pick(0, &word); });
    EXPECT_EQ(e.error, err::script::cannot_use) << "without field words every word is unknown";
    EXPECT_EQ(cell::type(&e.args[0]), TYPE_WORD);
    EXPECT_EQ(cell::type(&e.args[1]), TYPE_TIME);

    FieldWords words;
    Cell by_word = pick(0, &word);
    EXPECT_EQ(integer::get(&by_word), 30);
    Cell unknown = field_word(7);
    EXPECT_EQ(raised([&] { pick(0, &unknown); }).error, err::script::cannot_use);

    // 1e16 seconds is about 2.8e12 hours, more than a 32-bit integer holds, so the pick raises
    // instead of truncating.
    Cell huge = time_value(1e16);
    EXPECT_EQ(raised([&] { actions::get<ACT_PICK>(TYPE_TIME)(&huge, 1, nullptr); }).error, err::script::type_limit);
}

TEST_F(RuntimeTest, TimeFieldsThroughPaths) {
    FieldWords words;
    const Cell t = time_value(5445);  // 1:30:45
    Cell got = path_get(t, integer_value(1));
    EXPECT_EQ(integer::get(&got), 1);
    got = path_get(t, field_word(3));
    EXPECT_EQ(cell::get_double(&got), 45.0);

    // Setting one field keeps the other two. For minutes set to 5, 5445 loses its 30 minutes and
    // gains 5: 5445 - 1800 + 300 = 3945.
    struct Set {
        Cell element, value;
        double result;
    } sets[] = {
        {field_word(2), integer_value(5), 3945},     // 1:05:45
        {field_word(3), float_value(7.5), 5407.5},   // 1:30:07.5
        {field_word(1), integer_value(3), 12645},    // 3:30:45
        {integer_value(3), integer_value(0), 5400},  // 1:30:00
    };
    for (const auto& s : sets) {
        Cell r = path_set(t, s.element, s.value);
        EXPECT_EQ(cell::type(&r), TYPE_TIME);
        EXPECT_EQ(cell::get_double(&r), s.result);
    }

    // A real path cell is passed because the error carries it first, followed by the element that
    // failed.
    Cell path = plain_value(TYPE_PATH);
    for (const Cell& element : {integer_value(4), integer_value(0), field_word(9), plain_value(TYPE_NONE)}) {
        Throw e = raised([&] { path_get(t, element, &path); });
        EXPECT_EQ(e.error, err::script::invalid_path);
        EXPECT_EQ(cell::type(&e.args[0]), TYPE_PATH);
        EXPECT_EQ(cell::type(&e.args[1]), cell::type(&element));
    }
    // Hours refuse a fractional float, minutes refuse none, and seconds refuse a time even though
    // it is also stored as a double. The error carries the refused value.
    struct BadValue {
        Cell element, value;
    } bad_values[] = {
        {field_word(1), float_value(1.5)}, {field_word(2), plain_value(TYPE_NONE)}, {field_word(3), time_value(5)},
    };
    for (const auto& b : bad_values) {
        Throw e = raised([&] { path_set(t, b.element, b.value); });
        EXPECT_EQ(e.error, err::script::invalid_arg);
        EXPECT_EQ(cell::type(&e.args[0]), cell::type(&b.value));
    }
}

TEST_F(RuntimeTest, TimePathSetNotifiesItsHolder) {
    FieldWords words;
    Cell owner_block = block_of({time_value(60)});
    test::doubles::own(owner_block);
    // Cleared after taking ownership, so that the count below covers only the path write.
    test::doubles::clear();
    path_set(time_value(60), field_word(2), integer_value(5), &owner_block, true);
    ASSERT_EQ(test::doubles::deep_changes().size(), 1u);
    EXPECT_EQ(test::doubles::deep_changes()[0].action, ownership::Change::set_path);
    EXPECT_EQ(test::doubles::deep_changes()[0].index, 2);
    EXPECT_EQ(test::doubles::deep_changes()[0].part, 1);

    Cell object = test::doubles::object_with(true, false);
    test::doubles::clear();
    // The object's handler gets the old and new values as arguments, 60 and 60 + 30 = 90. The
    // stack top is compared to show that nothing pushed for the call stays behind.
    Cell* top = stack::g_args.top;
    path_set(time_value(60), field_word(3), integer_value(30), &object, true);
    EXPECT_EQ(stack::g_args.top, top) << "the old value's copy is popped";
    auto calls = test::doubles::changes();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(cell::get_double(&calls[0].args[1]), 60);
    EXPECT_EQ(cell::get_double(&calls[0].args[2]), 90);

    // The record was not cleared, so a count still at 1 means this write added no call.
    path_set(time_value(60), field_word(3), integer_value(30), &object, false);
    EXPECT_EQ(test::doubles::changes().size(), 1u) << "without notify nothing is told";
}

// Block elements are hours, minutes and seconds, with absent ones taken as zero: 1, 2 and 3.5 give
// 3600 + 120 + 3.5. A negative hour makes the whole time negative, so -1 and 30 give -(3600 +
// 1800) = -5400, not -1800. Bare numbers are seconds, and a percent counts by its fraction.
TEST_F(RuntimeTest, MakeAndToTime) {
    struct Case {
        Cell spec;
        double seconds;
    } cases[] = {
        {block_of({integer_value(1), integer_value(2), float_value(3.5)}), 3723.5},
        {block_of({integer_value(-1), integer_value(30)}), -5400},
        {block_of({}), 0},
        {block_of({integer_value(2)}), 7200},
        {integer_value(3723), 3723},
        {float_value(0.5), 0.5},
        {float_value(12.3456789), 12.3456789},
        {integer_value(360000), 360000},
        {percent_value(0.5), 0.5},
        {time_value(42), 42},
    };
    for (auto& c : cases) {
        for (Cell r : {convert<ACT_TO>(TYPE_TIME, c.spec), convert<ACT_MAKE>(TYPE_TIME, c.spec)}) {
            EXPECT_EQ(cell::type(&r), TYPE_TIME);
            EXPECT_EQ(cell::get_double(&r), c.seconds);
        }
    }
    // A block fails with more than three elements, with negative minutes, or with a float for
    // hours or minutes; only the seconds may be fractional.
    const Cell failures[] = {
        block_of({integer_value(1), integer_value(2), integer_value(3), integer_value(4)}),
        block_of({integer_value(1), integer_value(-2)}),
        block_of({float_value(1.5)}),
        block_of({integer_value(1), float_value(2.5)}),
        block_of({plain_value(TYPE_NONE)}),
        plain_value(TYPE_NONE),
        logic_value(true),
        plain_value(TYPE_CHAR, 0, 65),
    };
    for (const Cell& spec : failures) {
        Throw e = raised([&] { convert<ACT_TO>(TYPE_TIME, spec); });
        EXPECT_EQ(e.error, err::script::bad_to_arg);
        // The error names the target type in data1 of its first argument and carries the rejected
        // spec as its second, the whole block rather than the element at fault.
        EXPECT_EQ(e.args[0].data1, TYPE_TIME);
        EXPECT_EQ(cell::type(&e.args[1]), cell::type(&spec));
    }
}

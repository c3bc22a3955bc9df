/*
 * Exercises the date datatype from its raw calendar arithmetic up to the actions a script reaches:
 * conversion, molding, arithmetic, comparison, field access, owner notification and random dates.
 * Small helpers build date cells and blocks, and the field helpers call the handlers registered
 * for the type, so dispatch is covered along with the arithmetic. Results are mostly compared as
 * molded text, which shows date, time and zone in one string. Two pieces of state outlive a single
 * call, the month name hook and the change log of the ownership doubles, so tests that use them
 * reset or clear them around the step being checked.
 */
#include "datatypes/date.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "datatypes/integer.h"
#include "datatypes/number.h"
#include "runtime/ownership.h"
#include "tests/unit/scalar-fixture.h"
#include "tests/unit/evaluator-doubles.h"

using namespace kov;
using namespace kov::test;

namespace {

// A date with a local time in hours and a zone of whole hours and minutes.
Cell date_value(int32_t y, int m, int d) {
    // make_at fills this local cell, and dereferencing its result copies the cell out before it
    // goes away. The final argument decides whether the date has a time at all: with false it
    // molds as 1-Jan-2020, with true and zero hours as 1-Jan-2020/0:00:00.
    Cell c;
    return *date::make_at(&c, y, m, d, 0, 0, 0, false);
}
// The hours may be fractional, so 23.5 becomes 84600 seconds. Zone minutes are given as a positive
// count that follows the sign of the hours: -3 and 30 mean -03:30.
Cell date_time(int32_t y, int m, int d, double hours, int zone_hours = 0, int zone_minutes = 0) {
    Cell c;
    return *date::make_at(&c, y, m, d, hours * 3600.0, zone_hours, zone_minutes, true);
}

// The word naming field 1-14, in any letter case.
Cell field_word(int field) {
    // The order is the field numbering itself, starting at 1, so a field outside 1-14 would index
    // past the array. The mixed letter case makes each lookup by word check case folding as well.
    static const char* const kNames[] = {"date",   "Year",   "month",   "DAY",     "zone",     "time", "hour",
                                         "minute", "second", "weekday", "yearday", "timezone", "week", "isoweek"};
    return word_named(kNames[field - 1]);
}

Cell ints(std::initializer_list<int> values) {
    Cell b = block_value(memory::alloc_cells(values.size() + 1));
    for (int v : values) *block::alloc_tail(&b) = integer_value(v);
    return b;
}

// The date is taken by value and the handler changes that copy in place, so the caller's cell
// stays as it was and the changed date comes back as the result. A holder is needed only when the
// test wants the change reported to an owner.
Cell path_set(Cell d, Cell element, Cell value, Cell* holder = nullptr, bool notify = false) {
    Cell path = plain_value(TYPE_PATH);
    actions::get<ACT_EVAL_PATH>(TYPE_DATE)(&d, &element, &value, &path, holder, nullptr, 1, false, false, true,
                                           notify);
    return d;
}

// A null value pointer makes the same handler read the field instead of setting it. The result is
// copied out while the local cells it was computed from still exist.
Cell path_get(Cell d, Cell element) {
    Cell path = plain_value(TYPE_PATH);
    return *actions::get<ACT_EVAL_PATH>(TYPE_DATE)(&d, &element, nullptr, &path, nullptr, nullptr, 1, false, true,
                                                   true, false);
}

// The table is found beside this source file: tests/unit/date-test.cpp gives
// tests/unit/fixtures/calendar-1900-2200.txt. If the compiler was given a relative path, the test
// must run from the directory that path starts at.
std::string fixture_path() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/fixtures/calendar-1900-2200.txt";
}

}  // namespace

// Every day of 1900-2200 against the table made with Python's calendar code
// (scripts/gen-date-fixture).
TEST_F(RuntimeTest, DateCalendarAgreesWithReferenceTable) {
    std::ifstream in(fixture_path());
    ASSERT_TRUE(in) << fixture_path();
    int64_t y, m, d, days, wd, iso, week, epoch;
    int lines = 0;
    // Reading stops at the end of the file or at the first field that does not parse, without an
    // error of its own. The line count after the loop is what catches a short or damaged table.
    while (in >> y >> m >> d >> days >> wd >> iso >> week >> epoch) {
        lines++;
        ASSERT_EQ(date::date_to_days(y, int(m), d), days) << y << "-" << m << "-" << d;
        uint32_t p;
        // Packing starts from the day number alone, so the year, month and day read back below
        // check the inverse of date_to_days and not just an echo of the input.
        ASSERT_TRUE(date::to_packed(days, 0, false, &p));
        ASSERT_EQ(date::year_of(p), y);
        ASSERT_EQ(date::month_of(p), m);
        ASSERT_EQ(date::day_of(p), d);
        ASSERT_EQ(date::weekday(days), wd) << y << "-" << m << "-" << d;
        ASSERT_EQ(date::iso_week(p), iso) << y << "-" << m << "-" << d;
        ASSERT_EQ(date::week(p), week) << y << "-" << m << "-" << d;
        Cell c = date_time(int32_t(y), int(m), int(d), 0);
        ASSERT_EQ(date::to_epoch_seconds(&c), epoch) << y << "-" << m << "-" << d;
    }
    // 301 years of 365 days are 109865, plus 73 leap days: 76 years divisible by 4, less 1900,
    // 2100 and 2200.
    EXPECT_EQ(lines, 109938);
}

// A step of 997 shares no factor with the 146097 days of the 400-year Gregorian cycle, so the
// samples fall on different days of that cycle. The second loop then takes each day within 800 of
// day zero, where rounding towards zero instead of down would show.
TEST_F(RuntimeTest, DateDayNumbersRoundTripAcrossTheYearRange) {
    // Negative day numbers (before 1 March of year 0) round-trip too.
    for (int64_t g = -5900000; g <= 5900000; g += 997) {
        uint32_t p;
        ASSERT_TRUE(date::to_packed(g, 0, false, &p)) << g;
        ASSERT_EQ(date::date_to_days(p), g) << g;
    }
    for (int64_t g = -800; g <= 800; g++) {
        uint32_t p;
        ASSERT_TRUE(date::to_packed(g, 0, false, &p));
        ASSERT_EQ(date::date_to_days(p), g) << g;
    }
    uint32_t p;
    // The year range is -16384 to 16383, that of a signed 15-bit number. Both ends are tested from
    // inside and from one day outside, and to_packed reports the failure by returning false.
    int64_t last = date::date_to_days(16383, 12, 31), first = date::date_to_days(-16384, 1, 1);
    EXPECT_TRUE(date::to_packed(last, 0, false, &p));
    EXPECT_FALSE(date::to_packed(last + 1, 0, false, &p)) << "a year past 16383 is never packed";
    EXPECT_TRUE(date::to_packed(first, 0, false, &p));
    EXPECT_EQ(date::year_of(p), -16384);
    EXPECT_FALSE(date::to_packed(first - 1, 0, false, &p));
}

// A block holds day, month, year, then optional time and zone; the year may also come first, as in
// 2020 1 15. The time is either integers, with a float accepted for the seconds, or one time
// value. The zone is likewise hours and minutes or one time value, and the latter can express
// -00:30, where an hour of 0 has no sign to carry.
TEST_F(RuntimeTest, DateMakeAndToFromBlocks) {
    struct Case {
        Cell spec;
        // True converts with make, which refuses a day or time out of range; false converts with
        // to, which carries the excess over. February 2021 has 28 days, so day 31 lands three days
        // later on 3-Mar-2021, and hour 25 becomes 1:00 on the next day. Zones and years out of
        // range are refused even by to.
        bool strict;
        const char* shown;  // null: raises bad-to-arg
    } cases[] = {
        {ints({1, 1, 2020}), true, "1-Jan-2020"},
        {ints({2020, 1, 15}), true, "15-Jan-2020"},
        {ints({31, 2, 2021}), true, nullptr},
        {ints({31, 2, 2021}), false, "3-Mar-2021"},
        {ints({1, 1, 2020, 25, 0, 0}), true, nullptr},
        {ints({1, 1, 2020, 25, 0, 0}), false, "2-Jan-2020/1:00:00"},
        {ints({1, 1}), true, nullptr},
        {ints({1, 1}), false, nullptr},
        {ints({1, 13, 2020}), false, "1-Jan-2021"},
        {ints({1, 0, 2020}), false, "1-Dec-2019"},
        {ints({1, 1, 2020, 10}), true, "1-Jan-2020/10:00:00"},
        {ints({1, 1, 2020, 10, 30}), true, "1-Jan-2020/10:30:00"},
        {ints({1, 1, 2020, 10, 60, 0}), true, nullptr},
        {ints({1, 1, 2020, 10, 0, 60}), true, nullptr},
        {ints({1, 1, 2020, -1, 0, 0}), true, nullptr},
        {ints({1, 1, 2020, 10, 0, 0, 2}), true, "1-Jan-2020/10:00:00+02:00"},
        {ints({1, 1, 2020, 10, 0, 0, -3, 30}), true, "1-Jan-2020/10:00:00-03:30"},
        {ints({1, 1, 2020, 10, 0, 0, 16}), false, nullptr},   // zone hours beyond 15 never spill
        {ints({1, 1, 2020, 10, 0, 0, 2, 60}), false, nullptr},
        {ints({1, 1, 2020, 10, 0, 0, 2, 0, 7}), false, nullptr},
        {ints({1, 1, 40000}), false, nullptr},                 // a year that does not pack
        {ints({1, 1, 16383}), true, "1-Jan-16383"},
        {block_of({integer_value(1), integer_value(1), integer_value(2020), integer_value(10), integer_value(30),
                   float_value(15.5), integer_value(2), integer_value(0)}),
         true, "1-Jan-2020/10:30:15.5+02:00"},
        {block_of({integer_value(1), integer_value(1), integer_value(2020), time_value(36000),
                   time_value(-5 * 3600)}),
         true, "1-Jan-2020/10:00:00-05:00"},
        {block_of({integer_value(1), integer_value(1), integer_value(2020), time_value(36000),
                   time_value(-1800)}),
         true, "1-Jan-2020/10:00:00-00:30"},
        {block_of({integer_value(1), integer_value(1), integer_value(2020), time_value(36000), integer_value(5),
                   integer_value(45)}),
         true, "1-Jan-2020/10:00:00+05:45"},
        {block_of({integer_value(1), integer_value(1), integer_value(2020), time_value(36000), integer_value(5),
                   time_value(0)}),
         false, nullptr},
        {block_of({integer_value(1), integer_value(1), integer_value(2020), float_value(10)}), false, nullptr},
        {block_of({integer_value(1), integer_value(1), plain_value(TYPE_NONE)}), false, nullptr},
        {block_of({time_value(1), integer_value(1), integer_value(2020)}), false, nullptr},
    };
    for (Case& c : cases) {
        std::string spec = molded(c.spec);
        if (c.shown) {
            Cell d = c.strict ? convert<ACT_MAKE>(TYPE_DATE, c.spec) : convert<ACT_TO>(TYPE_DATE, c.spec);
            EXPECT_EQ(molded(d), c.shown) << (c.strict ? "make " : "to ") << spec;
        } else {
            Throw t = raised([&] {
                if (c.strict) convert<ACT_MAKE>(TYPE_DATE, c.spec);
                else convert<ACT_TO>(TYPE_DATE, c.spec);
            });
            EXPECT_EQ(t.error, err::script::bad_to_arg) << spec;
            // The error's first argument carries the target type, so the message can say what the
            // value failed to become.
            EXPECT_EQ(t.args[0].data1, uint32_t(TYPE_DATE)) << spec;
        }
    }
    // An integer is refused by make although to accepts one as epoch seconds, as the next test
    // shows. A float is refused by to as well.
    EXPECT_EQ(raised([] { convert<ACT_MAKE>(TYPE_DATE, integer_value(0)); }).error, err::script::bad_to_arg);
    EXPECT_EQ(raised([] { convert<ACT_TO>(TYPE_DATE, float_value(1.5)); }).error, err::script::bad_to_arg);
}

TEST_F(RuntimeTest, DateFromAndToEpochSeconds) {
    EXPECT_EQ(molded(convert<ACT_TO>(TYPE_DATE, integer_value(0))), "1-Jan-1970/0:00:00");
    // Negative seconds must round down to the earlier day: -1 is day -1 plus 86399 seconds, not
    // day 0 with a negative time.
    EXPECT_EQ(molded(convert<ACT_TO>(TYPE_DATE, integer_value(-1))), "31-Dec-1969/23:59:59");
    EXPECT_EQ(molded(convert<ACT_TO>(TYPE_DATE, integer_value(2147483647))), "19-Jan-2038/3:14:07");
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int constant.
    EXPECT_EQ(molded(convert<ACT_TO>(TYPE_DATE, integer_value(-2147483647 - 1))), "13-Dec-1901/20:45:52");
    for (int32_t n : {0, -1, 86399, -86401, 1600000000, -2000000000, 2147483647}) {
        Cell d = convert<ACT_TO>(TYPE_DATE, integer_value(n));
        Cell seconds = convert<ACT_TO>(TYPE_INTEGER, d);
        EXPECT_EQ(integer::get(&seconds), n) << n;
    }
    // The zone does not move the instant.
    Cell zoned = convert<ACT_TO>(TYPE_INTEGER, date_time(1970, 1, 1, 2, 2));
    // 2:00 in zone +02:00 is 0:00 UTC, hence zero seconds.
    EXPECT_EQ(integer::get(&zoned), 0);
    // 1-Jan-2040 is 25567 days after the epoch, or 2208988800 seconds, which is above the 32-bit
    // maximum of 2147483647. The conversion must raise and not wrap.
    Throw t = raised([] { convert<ACT_TO>(TYPE_INTEGER, date_value(2040, 1, 1)); });
    EXPECT_EQ(t.error, err::script::type_limit);
    EXPECT_EQ(t.args[0].data1, uint32_t(TYPE_INTEGER));
    Cell far = date_value(16000, 1, 1);
    EXPECT_GT(date::to_epoch_seconds(&far), int64_t(1) << 38) << "computed in 64 bits";
}

// Years below 100 are padded to four digits, while 999 stays at three. Negative years switch the
// separator to slashes, so that the minus sign cannot be confused with a dash between fields. Form
// and mold must give the same text.
TEST_F(RuntimeTest, DateMold) {
    struct Case {
        Cell d;
        const char* text;
    } cases[] = {
        {date_value(2020, 1, 1), "1-Jan-2020"},
        {date_value(99, 3, 5), "5-Mar-0099"},
        {date_value(7, 12, 25), "25-Dec-0007"},
        {date_value(999, 6, 1), "1-Jun-999"},
        {date_value(-44, 1, 1), "1/Jan/-0044"},
        {date_value(-1234, 9, 30), "30/Sep/-1234"},
        {date_time(2020, 1, 1, 10, 2), "1-Jan-2020/10:00:00+02:00"},
        {date_time(2020, 1, 1, 23.5, -3, 30), "1-Jan-2020/23:30:00-03:30"},
        {date_time(2020, 1, 1, 0.25, 5, 45), "1-Jan-2020/0:15:00+05:45"},
        {date_time(2020, 1, 1, 10.5 + 1.5 / 3600), "1-Jan-2020/10:30:01.5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(molded(c.d), c.text);
        EXPECT_EQ(formed(c.d), c.text);
    }
    // A date at 0:15 in zone +05:45 keeps its local date; its stored time is negative.
    Cell early = date_time(2020, 1, 1, 0.25, 5, 45);
    // The stored time is UTC seconds counted from the local date: 900 seconds less the zone's
    // 20700 gives -19800. Code that reads it has to allow for values below zero.
    EXPECT_LT(date::stored_time(&early), 0);
}

TEST_F(RuntimeTest, DateMoldReadsTheLocaleMonths) {
    // Static storage lets the hook's lambda return its address without capturing anything.
    static Cell months;
    months = block_of({});
    for (const char* name : {"Januar", "Februar", "Maerz"}) {
        Cell s;
        string::make_at(&s, 8, 1);
        string::append_c_text(&s, name);
        *block::alloc_tail(&months) = s;
    }
    date::set_month_names([]() -> const Cell* { return &months; });
    // Only the first three letters of a locale name are molded, so Maerz gives Mae.
    EXPECT_EQ(molded(date_value(2020, 3, 1)), "1-Mae-2020");
    // April is the fourth month and the list has three names, so molding must raise instead of
    // reading past the end.
    Throw t = raised([] { molded(date_value(2020, 4, 1)); });
    EXPECT_EQ(t.error, err::script::invalid_months);
    // Clears the hook, which would otherwise leave later tests in the process molding with this
    // list. The checks above use EXPECT, which does not leave the test on failure, so this line is
    // still reached.
    date::set_month_names(nullptr);
}

// Integers count days and time values count seconds. Adding a time to a plain date gives it a
// time, and one that passes local midnight moves the date: 23:00-05:00 plus an hour is 0:00 on the
// next day, in the same zone. Subtracting two dates yields days, here 31 for January and 29 for
// February 2020. Addition also accepts the date on the right.
TEST_F(RuntimeTest, DateArithmetic) {
    struct Case {
        Cell left, right;
        bool add;
        const char* shown;
    } cases[] = {
        {date_value(2020, 1, 1), integer_value(31), true, "1-Feb-2020"},
        {date_value(2020, 1, 1), integer_value(1), false, "31-Dec-2019"},
        {date_time(2020, 1, 1, 23), time_value(7200), true, "2-Jan-2020/1:00:00"},
        {date_value(2020, 1, 1), time_value(3600), true, "1-Jan-2020/1:00:00"},
        {date_value(2020, 3, 1), date_value(2020, 1, 1), false, "60"},
        {date_time(2020, 1, 1, 23, -5), time_value(3600), true, "2-Jan-2020/0:00:00-05:00"},
        {date_value(2020, 3, 1), integer_value(-1), true, "29-Feb-2020"},
        {integer_value(31), date_value(2020, 1, 1), true, "1-Feb-2020"},
        {time_value(7200), date_time(2020, 1, 1, 23), true, "2-Jan-2020/1:00:00"},
    };
    for (const Case& c : cases) {
        Cell r = c.add ? call_binary<ACT_ADD>(c.left, c.right) : call_binary<ACT_SUBTRACT>(c.left, c.right);
        EXPECT_EQ(molded(r), c.shown) << molded(c.left) << (c.add ? " + " : " - ") << molded(c.right);
    }
    Throw both = raised([] { call_binary<ACT_ADD>(date_value(2020, 1, 1), date_value(2020, 1, 1)); });
    EXPECT_EQ(both.error, err::script::not_related);
    EXPECT_EQ(molded(both.args[0]), "add");
    Throw t = raised([] { call_binary<ACT_ADD>(date_value(2020, 1, 1), float_value(1)); });
    EXPECT_EQ(t.error, err::script::invalid_type);
    EXPECT_EQ(t.args[0].data1, uint32_t(TYPE_FLOAT));
    // No year beyond 16383 is ever packed.
    EXPECT_EQ(raised([] { call_binary<ACT_ADD>(date_value(2020, 1, 1), integer_value(10000000)); }).error,
              err::math::overflow);
    // 1e300 seconds is beyond any 64-bit day count, and C++ leaves the conversion of such a double
    // to an integer undefined, so an overflow error is expected here, not a wrapped date.
    EXPECT_EQ(raised([] { call_binary<ACT_ADD>(date_value(2020, 1, 1), time_value(1e300)); }).error,
              err::math::overflow);

    Cell a = date_time(2020, 1, 2, 1), b = date_time(2020, 1, 1, 23);
    // Unlike the subtraction above, difference returns a time: 23:00 to 1:00 across midnight is
    // two hours.
    EXPECT_EQ(molded(*date::difference(&a, &b)), "2:00:00");
}

// Ordering and equality work on the UTC instant: 23:00-05:00 on 1 January equals 4:00 on 2
// January, and a date without a time counts as midnight. COMP_SAME ignores a differing zone too,
// but not a differing local date: 1:00+02:00 on 2 January and 23:00 on 1 January are one instant,
// yet not the same.
TEST_F(RuntimeTest, DateComparesInstants) {
    struct Case {
        Cell a, b;
        int op;
        bool expected;
    } cases[] = {
        {date_time(2020, 1, 1, 23, -5), date_time(2020, 1, 2, 4), COMP_EQUAL, true},
        {date_time(2020, 1, 1, 23, -5), date_time(2020, 1, 2, 1), COMP_LESSER, false},
        {date_time(2020, 1, 1, 23, -5), date_time(2020, 1, 2, 1), COMP_GREATER, true},
        {date_value(2020, 1, 1), date_time(2020, 1, 1, 0), COMP_EQUAL, true},
        {date_time(2020, 1, 1, 10), date_time(2020, 1, 1, 11), COMP_LESSER, true},
        {date_value(2019, 12, 31), date_value(2020, 1, 1), COMP_LESSER, true},
        {date_time(2020, 1, 1, 10, 2), date_time(2020, 1, 1, 8), COMP_STRICT_EQUAL, true},
        {date_time(2020, 1, 1, 10, 2), date_time(2020, 1, 1, 8), COMP_SAME, true},
        {date_time(2020, 1, 2, 1, 2), date_time(2020, 1, 1, 23), COMP_SAME, false},
    };
    for (Case& c : cases)
        EXPECT_EQ(actions::compare(&c.a, &c.b, c.op), c.expected) << molded(c.a) << " op " << c.op << " "
                                                                  << molded(c.b);
    Cell d = date_value(2020, 1, 1), n = integer_value(1);
    // A date and an integer have no order, and compare_values says so with a special result
    // instead of raising.
    EXPECT_EQ(actions::compare_values(&d, &n, COMP_EQUAL), kNotComparable);
}

// Each field is read by number, by word and through a path, and the three must agree. Fields 5 and
// 12 read alike and differ only when set. Fields 13 and 14 show the two week rules on one date: 1
// January is in week 1 by the plain count, but still in week 53 by the ISO count.
TEST_F(RuntimeTest, DateFieldsByPickAndPath) {
    Cell d = date_time(2021, 1, 1, 10.5 + 15.25 / 3600, -3, 30);  // a Friday in ISO week 53 of 2020
    struct Case {
        int field;
        const char* shown;
    } cases[] = {
        {1, "1-Jan-2021"}, {2, "2021"}, {3, "1"}, {4, "1"}, {5, "-3:30:00"}, {6, "10:30:15.25"}, {7, "10"},
        {8, "30"}, {9, "15.25"}, {10, "5"}, {11, "1"}, {12, "-3:30:00"}, {13, "1"}, {14, "53"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown(*actions::get<ACT_PICK>(TYPE_DATE)(&d, c.field, nullptr)), c.shown) << c.field;
        Cell w = field_word(c.field);
        EXPECT_EQ(shown(*actions::get<ACT_PICK>(TYPE_DATE)(&d, 0, &w)), c.shown) << c.field;
        EXPECT_EQ(shown(path_get(d, integer_value(c.field))), c.shown) << c.field;
    }
    Cell plain = date_value(2020, 1, 1);
    // Without a time there is no zone either, so both read as none, not as zero.
    EXPECT_EQ(shown(*actions::get<ACT_PICK>(TYPE_DATE)(&plain, 5, nullptr)), "none");
    EXPECT_EQ(shown(*actions::get<ACT_PICK>(TYPE_DATE)(&plain, 6, nullptr)), "none");
    EXPECT_EQ(raised([&] { actions::get<ACT_PICK>(TYPE_DATE)(&plain, 15, nullptr); }).error,
              err::script::out_of_range);
    EXPECT_EQ(raised([&] { path_get(plain, plain_value(TYPE_NONE)); }).error, err::script::invalid_path);
    EXPECT_EQ(shown(path_get(d, word_named("julian"))), "1") << "julian names the day of the year";
    EXPECT_EQ(raised([&] { path_get(d, word_named("days")); }).error, err::script::invalid_path);
}

// Setting a calendar field carries any excess. Month 2 on 31-Jan-2020 means 31 February, two days
// past the 29th, hence 2-Mar-2020. Month 0 is December of the year before, and -12 is December of
// the year before that.
TEST_F(RuntimeTest, DateFieldSetters) {
    Cell none = plain_value(TYPE_NONE);
    struct Case {
        Cell d;
        // Setting a week moves to its first day. Plain weeks begin on Sunday with week 1 starting
        // at 1 January, so week 2 of 2020 starts on 5 January. ISO weeks begin on Monday, and week
        // 1 of 2025 already starts on 30-Dec-2024.
        int field;
        // Field 5 replaces the zone and keeps the local clock, so 10:00 becomes 10:00+02:00. Field
        // 12 keeps the instant and moves the clock, so 10:00 becomes 5:00-05:00. Setting the time
        // to none removes it, and setting field 1 takes over the new date without the old time and
        // zone.
        Cell value;
        const char* shown;
    } cases[] = {
        {date_value(2020, 1, 31), 3, integer_value(2), "2-Mar-2020"},
        {date_value(2021, 1, 31), 3, integer_value(2), "3-Mar-2021"},
        {date_value(2020, 1, 31), 3, integer_value(14), "3-Mar-2021"},
        {date_value(2020, 5, 15), 3, integer_value(13), "15-Jan-2021"},
        {date_value(2020, 5, 15), 3, integer_value(0), "15-Dec-2019"},
        {date_value(2020, 5, 15), 3, integer_value(-11), "15-Jan-2019"},
        {date_value(2020, 5, 15), 3, integer_value(-12), "15-Dec-2018"},
        {date_value(2020, 2, 29), 2, integer_value(2021), "1-Mar-2021"},
        {date_value(2021, 3, 10), 4, integer_value(0), "28-Feb-2021"},
        {date_value(2021, 1, 10), 4, integer_value(32), "1-Feb-2021"},
        {date_value(2020, 1, 1), 10, integer_value(7), "5-Jan-2020"},
        {date_value(2020, 1, 1), 11, integer_value(60), "29-Feb-2020"},
        {date_value(2020, 6, 1), 13, integer_value(1), "1-Jan-2020"},
        {date_value(2020, 6, 1), 13, integer_value(2), "5-Jan-2020"},
        {date_value(2019, 6, 1), 14, integer_value(5), "28-Jan-2019"},
        {date_value(2025, 6, 1), 14, integer_value(1), "30-Dec-2024"},
        {date_time(2020, 1, 1, 10), 7, integer_value(15), "1-Jan-2020/15:00:00"},
        {date_time(2020, 1, 1, 10, 5, 45), 8, integer_value(20), "1-Jan-2020/10:20:00+05:45"},
        {date_time(2020, 1, 1, 10), 9, float_value(2.5), "1-Jan-2020/10:00:02.5"},
        {date_time(2020, 1, 1, 10), 6, none, "1-Jan-2020"},
        {date_value(2020, 1, 1), 6, time_value(3600 * 25), "2-Jan-2020/1:00:00"},
        {date_time(2020, 1, 1, 10), 5, integer_value(2), "1-Jan-2020/10:00:00+02:00"},
        {date_time(2020, 1, 1, 10), 12, integer_value(-5), "1-Jan-2020/5:00:00-05:00"},
        {date_time(2020, 1, 1, 12), 12, integer_value(14), "2-Jan-2020/2:00:00+14:00"},
        {date_time(2020, 1, 1, 10), 5, time_value(-1800), "1-Jan-2020/10:00:00-00:30"},
        {date_time(2020, 1, 1, 10), 5, time_value(5 * 3600 + 45 * 60), "1-Jan-2020/10:00:00+05:45"},
        {date_time(2020, 1, 1, 10, 2), 1, date_value(2021, 5, 5), "5-May-2021"},
        {date_value(2020, 1, 1), 5, integer_value(0), "1-Jan-2020/0:00:00"},
    };
    for (Case& c : cases) {
        EXPECT_EQ(molded(path_set(c.d, integer_value(c.field), c.value)), c.shown)
            << molded(c.d) << " field " << c.field;
        EXPECT_EQ(molded(path_set(c.d, field_word(c.field), c.value)), c.shown) << molded(c.d) << " field " << c.field;
    }

    struct Failing {
        int field;
        Cell value;
        // out_of_range is for numbers of the right type that lead to a year that cannot be packed;
        // invalid_arg is for a wrong value type or a zone beyond 15 hours.
        ErrorId error;
    } failing[] = {
        {2, integer_value(40000), err::script::out_of_range},   // the year is never wrapped
        {3, integer_value(2000000000), err::script::out_of_range},
        {4, integer_value(2000000000), err::script::out_of_range},
        {2, float_value(2020), err::script::invalid_arg},
        {5, integer_value(16), err::script::invalid_arg},   // zones do not wrap
        {12, time_value(-16 * 3600), err::script::invalid_arg},
        {5, float_value(1), err::script::invalid_arg},
        {6, integer_value(1), err::script::invalid_arg},
        {1, integer_value(1), err::script::invalid_arg},
    };
    for (Failing& f : failing) {
        Cell d = date_time(2020, 1, 1, 10);
        Cell before = d;
        Cell path = plain_value(TYPE_PATH), element = integer_value(f.field);
        // The handler is called directly because path_set works on a copy, which would be lost
        // when the error is raised. Here d stays visible, and the byte comparison below shows that
        // nothing was written before the failure.
        Throw t = raised([&] {
            actions::get<ACT_EVAL_PATH>(TYPE_DATE)(&d, &element, &f.value, &path, nullptr, nullptr, 1, false, false,
                                                   true, false);
        });
        EXPECT_EQ(t.error, f.error) << f.field;
        EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0) << "a failed set leaves the date " << f.field;
    }
    Throw t = raised([] { path_set(date_value(2020, 1, 1), integer_value(2), integer_value(40000)); });
    // The error carries the rejected value itself.
    EXPECT_EQ(integer::get(&t.args[0]), 40000);
}

TEST_F(RuntimeTest, DateFieldSetNotifiesTheOwner) {
    Cell holder = block_of({});
    test::doubles::own(holder);
    // Cleared after the holder is registered, so that only the field set below is in the log.
    test::doubles::clear();
    path_set(date_value(2020, 1, 1), integer_value(4), integer_value(9), &holder, true);
    ASSERT_EQ(test::doubles::deep_changes().size(), 1u);
    EXPECT_EQ(test::doubles::deep_changes()[0].action, ownership::Change::set_path);
    // The element is 4 and the new value 9, so this tells the field's index from the value stored.
    EXPECT_EQ(test::doubles::deep_changes()[0].index, 4);

    // With an object as the holder the change arrives in the other log, with the date before the
    // set as argument 1 and the date after it as argument 2.
    Cell object = test::doubles::object_with(true, false);
    test::doubles::clear();
    path_set(date_value(2020, 1, 1), integer_value(2), integer_value(2021), &object, true);
    auto calls = test::doubles::changes();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(molded(calls[0].args[1]), "1-Jan-2020");
    EXPECT_EQ(molded(calls[0].args[2]), "1-Jan-2021");
}

TEST_F(RuntimeTest, DateRandomStaysBeforeTheDate) {
    Cell limit = date_time(2020, 1, 1, 12, 2);
    for (int i = 0; i < 200; i++) {
        // The action overwrites its argument, so each round starts again from the limit.
        Cell d = limit;
        actions::get<ACT_RANDOM>(TYPE_DATE)(&d, false, false, false);
        ASSERT_EQ(cell::type(&d), TYPE_DATE);
        ASSERT_TRUE(date::time_q(date::packed(&d)));
        // The bound is in whole days: a result on the limit's own day is accepted.
        ASSERT_LT(date::date_to_days(date::packed(&d)), date::date_to_days(date::packed(&limit)) + 1);
        // The stored time is UTC, so it must be shifted by the date's own zone before it can be
        // held to the range of one day.
        double local = date::to_local(date::stored_time(&d), date::zone_of(date::packed(&d)));
        ASSERT_GE(local, 0);
        ASSERT_LT(local, 86400);
        // A step of 24 seconds gives 3600 possible times a day. The small tolerance absorbs
        // floating-point error from the zone shift.
        ASSERT_NEAR(local, std::round(local / 24) * 24, 1e-6) << "times move in steps of 24 seconds";
    }
    // A date without a time must not gain one from being randomized.
    Cell plain = date_value(2020, 1, 1);
    actions::get<ACT_RANDOM>(TYPE_DATE)(&plain, false, true, false);
    EXPECT_FALSE(date::time_q(date::packed(&plain)));
    EXPECT_EQ(date::stored_time(&plain), 0);

    Cell seed = date_value(2020, 1, 1);
    // With the first flag set the call consumes the date as a seed and leaves unset in the cell
    // instead of a random date.
    actions::get<ACT_RANDOM>(TYPE_DATE)(&seed, true, false, false);
    EXPECT_EQ(cell::type(&seed), TYPE_UNSET);
}

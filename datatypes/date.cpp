/*
 * Represents a date as one packed word (year, month, day, time flag, zone) plus a double holding
 * the time of day in seconds. The calendar date is the local one, while the stored time is UTC
 * counted from that local day's midnight, so it may be negative or pass 24 hours. Nearly every
 * change goes through a linear day number: unpack to days, add or replace, carry whole days out of
 * the time, then pack again with a year check. The script actions, path fields and conversions sit
 * on top of those helpers, and `init` must run before scripts can reach them.
 */
#include "datatypes/date.h"

#include <cmath>

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/float.h"
#include "datatypes/immediate.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/number.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/time.h"
#include "datatypes/word.h"
#include "evaluator/random.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/words.h"

namespace kov::date {

using namespace number;

namespace {

// Stays null until `init` installs `field_of_word`; while it is null a word names no field, and
// picks or paths by word are refused.
FieldOfWord g_field_of_word = nullptr;
// Null until a supplier is set. `mold` then falls back on the English names below, as it also does
// when the supplier answers null.
MonthNames g_month_names = nullptr;

// `mold` writes just the first three letters of these, so each name must have at least three.
const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};

// Division rounding toward minus infinity: equal to truncation for the
// non-negative day numbers, and it keeps negative ones round-tripping.
inline int64_t floor_div(int64_t a, int64_t b) {
    // C++ truncates toward zero, so -1 / 12 gives 0. The remainder is non-zero and the signs
    // differ, so the quotient drops to -1, which is what lets month 0 land in the previous year.
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
// With a positive divisor the result lies in 0 to b - 1 for negative a too: floor_mod(-1, 12) is
// 11, where the % operator would give -1.
inline int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// Days from 1 March of year 0 to 1 March of year y. Starting the year in March puts the leap day
// at its very end, so the leap terms need no look at the month. Year 2000 gives 730000 + 500 - 20
// + 5 = 730485.
int64_t days_before_year(int64_t y) { return 365 * y + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400); }

// Day numbers this far out are no dates of any representable year; refusing
// them early keeps every intermediate product inside 64 bits.
constexpr int64_t kDayLimit = int64_t(1) << 40;

Cell integer_cell(int64_t n) {
    Cell c;
    cell::make(&c, TYPE_INTEGER, 0, uint32_t(int32_t(n)));
    return c;
}

// The error carries the number the script supplied, not the year computed from it, so callers pass
// their own argument along as n.
[[noreturn]] void fire_range(int64_t n) {
    Cell v = integer_cell(n);
    error::fire(err::script::out_of_range, &v);
}

void fire_overflow() { error::fire(err::math::overflow); }

// Rebuilds the cell's packed date at a new day number, keeping its zone and
// time flag; a year out of range raises `out-of-range` with n.
void repack(Cell* d, int64_t days, int64_t n) {
    uint32_t p = packed(d);
    uint32_t out;
    if (!to_packed(days, zone_of(p), time_q(p), &out)) fire_range(n);
    d->data1 = out;
}

}  // namespace

// ---- Calendar ----------------------------------------------------------------

bool leap_year_q(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The day number, with 1 March of year 0 as day 0. January and February count as months 10 and 11
// of the year before, and (mi * 306 + 5) / 10 gives the days ahead of each month: 0, 31, 61, 92
// and so on. For 1 January 1970, mi is 10 and yy is 1969, so 719162 + 306 + 0 = 719468. The day is
// not checked: day 0 or day 31 of a short month simply runs into the neighbouring month, and the
// setters rely on that.
int64_t date_to_days(int64_t y, int m, int64_t d) {
    int64_t mi = (m + 9) % 12;  // March 0 ... February 11
    int64_t yy = y - mi / 10;
    return days_before_year(yy) + (mi * 306 + 5) / 10 + (d - 1);
}

int64_t date_to_days(uint32_t p) { return date_to_days(year_of(p), month_of(p), day_of(p)); }

// The inverse of `date_to_days`. It answers false, leaving *out untouched, when the year falls
// outside the range, and each caller picks its own error for that.
bool to_packed(int64_t g, uint32_t zone, bool time, uint32_t* out) {
    if (g > kDayLimit || g < -kDayLimit) return false;
    // An estimate from the mean year length of 365.2425 days. It can land one year too high near a
    // year's end, which shows as a negative remainder and is stepped back below.
    int64_t y = int64_t(std::floor((10000.0 * double(g) + 14780.0) / 3652425.0));
    int64_t r = g - days_before_year(y);
    if (r < 0) {
        y -= 1;
        r = g - days_before_year(y);
    }
    // r is the day within the March-based year, turned into a month index and then back to
    // calendar months. Day 719468 leaves r = 306, so mi = 30652 / 3060 = 10, which is January; (10
    // + 2) / 12 adds the year back, giving 1970, and the day is 306 - 306 + 1 = 1.
    int64_t mi = (100 * r + 52) / 3060;
    int64_t month = (mi + 2) % 12 + 1;
    int64_t year = y + (mi + 2) / 12;
    int64_t day = r - (mi * 306 + 5) / 10 + 1;
    if (year < kMinYear || year > kMaxYear) return false;
    *out = uint32_t(int32_t(year)) << 17 | uint32_t(month) << 12 | uint32_t(day) << 7 | (zone & kZoneMask) |
           (time ? kTimeFlag : 0);
    return true;
}

int64_t year_start(uint32_t p) { return date_to_days(year_of(p), 1, 1); }

int day_of_year(uint32_t p) { return int(date_to_days(p) - year_start(p) + 1); }

// Monday is 1 and Sunday 7. Day 0 was a Wednesday, hence the offset of 2: day 719468 gives (719470
// mod 7) + 1 = 4, a Thursday.
int weekday(int64_t days) { return int(floor_mod(days + 2, 7)) + 1; }

// The day number of the Monday that opens ISO week 1, the week holding the year's first Thursday.
// When 1 January falls on Monday to Thursday, that Monday is on or before it and may lie in
// December; otherwise it is the next Monday. 1970 began on a Thursday, so its week 1 starts at j -
// 3, on 29 December 1969. The weekday pointer may be null.
int64_t iso_week_one(uint32_t p, int* jan1_weekday) {
    int64_t j = year_start(p);
    int w = weekday(j);
    if (jan1_weekday) *jan1_weekday = w;
    return w <= 4 ? j + 1 - w : j + 8 - w;
}

int iso_week(uint32_t p) {
    int64_t days = date_to_days(p);
    int w;
    int64_t s = iso_week_one(p, &w);
    if (days >= s) {
        // 1 January of the following year, packed without time or zone. Late December days at or
        // past that year's first ISO week belong to its week 1.
        uint32_t next = uint32_t(int32_t(year_of(p) + 1)) << 17 | 1 << 12 | 1 << 7;
        int64_t s2 = iso_week_one(next, nullptr);
        return days < s2 ? int((days - s) / 7 + 1) : 1;
    }
    // Here the day lies before this year's week 1, so it belongs to the last week of the previous
    // year. That year has 53 weeks if it began on a Thursday, or was a leap year that began on a
    // Wednesday. Seen from this 1 January, that means a Friday, or a Saturday after a leap year: 1
    // January 2021, a Friday, is in week 53.
    if (w == 5) return 53;
    if (w == 6) return leap_year_q(year_of(p) - 1) ? 53 : 52;
    return 52;
}

// Weeks here start on Sunday, and week 1 is whatever is left of the week holding 1 January, so it
// may be shorter than seven days. In 1970, which began on a Thursday (w0 = 4), days 1 to 3 are
// week 1 and day 4 gives (4 + 4 - 1) / 7 + 1 = 2.
int week(uint32_t p) {
    int64_t w0 = floor_mod(year_start(p) + 3, 7);  // 1 January's weekday, Sunday 0
    int64_t yd = day_of_year(p);
    if (yd <= 7 - w0) return 1;
    return int((yd + w0 - 1) / 7 + 1);
}

// ---- Zones -------------------------------------------------------------------

double zone_seconds(uint32_t zone) {
    // The low two bits count quarter hours and the next four whole hours, so 5:30 is 5 << 2 | 2 =
    // 22. The sign is a separate bit, not two's complement.
    double s = double((zone >> 2) & 15) * 3600.0 + double(zone & 3) * 15 * 60.0;
    return (zone & kZoneSign) ? -s : s;
}

// The sign comes as its own argument because an offset such as -0:30 has no negative hour to carry
// it. Minutes are cut down to a quarter hour, so 5:50 packs as 5:45. An hour beyond 15 or a minute
// outside 0 to 59 answers false and leaves *out alone.
bool pack_zone(int64_t hours, int64_t minutes, bool negative, uint32_t* out) {
    if (hours < 0) hours = -hours;
    if (hours > 15 || minutes < 0 || minutes > 59) return false;
    uint32_t bits = uint32_t(hours) << 2 | uint32_t(minutes / 15);
    // A zero offset has no sign: it would print as "-00:00".
    *out = bits && negative ? bits | kZoneSign : bits;
    return true;
}

// Moves whole days out of the UTC time *t into the day number, so that the local time ends up
// within one day. Day number times 86400 plus *t stays the same instant. At zone +2:00 a time of
// 23:00 is 25 local hours: the day goes up by one and *t becomes -1:00, which reads as 1:00 local
// on the new day.
int64_t shift_by_zone(int64_t days, double* t, uint32_t zone) {
    double tz = zone_seconds(zone) / 3600.0;
    double hours = std::trunc(*t / 3600.0 + tz);
    if (!(std::fabs(hours) < 1e12)) fire_overflow();  // NaN and huge times carry nowhere
    int64_t n = int64_t(hours) / 24;
    days += n;
    *t -= double(n) * 24 * 3600.0;
    // The division above truncates toward zero, so a local time still below midnight needs one
    // more day borrowed. A local -0:30 becomes 23:30 of the day before.
    if (tz * 3600 + *t < 0.0) {
        days -= 1;
        *t += 24.0 * 3600.0;
    }
    return days;
}

// Sets the time to t and carries its whole days into the date, keeping the zone and time flag.
// With from_local_time, t is local and is first turned into UTC; otherwise it is taken as UTC
// already. The cell is written after the range check, so a failure leaves it as it was.
Cell* normalize(Cell* d, double t, bool from_local_time) {
    uint32_t p = packed(d);
    if (from_local_time) t = from_local(t, zone_of(p));
    int64_t days = shift_by_zone(date_to_days(p), &t, zone_of(p));
    uint32_t out;
    if (!to_packed(days, zone_of(p), time_q(p), &out)) fire_overflow();
    d->data1 = out;
    cell::put_double(d, t);
    return d;
}

// ---- Constructors --------------------------------------------------------------

Cell* make_at(Cell* c, int32_t year, int month, int day, double local_time, int zone_hours, int zone_minutes,
              bool time) {
    // The year is range-checked, but month and day are just masked to their bit widths and nothing
    // is carried, so the caller must pass a real calendar date. Zone hours are masked too, and the
    // sign is read from the hours.
    if (year < kMinYear || year > kMaxYear) fire_range(year);
    uint32_t zone = 0;
    if (time) {
        int h = zone_hours < 0 ? -zone_hours : zone_hours;
        zone = uint32_t((h & 15) << 2 | ((zone_minutes / 15) & 3));
        if (zone && zone_hours < 0) zone |= kZoneSign;
    }
    uint32_t p = uint32_t(year) << 17 | uint32_t(month & 15) << 12 | uint32_t(day & 31) << 7 | zone |
                 (time ? kTimeFlag : 0);
    cell::make(c, TYPE_DATE, p);
    // The local time may turn negative or pass 24 hours once it is made UTC. That is the stored
    // form and needs no carry, since the date written above is the local date.
    cell::put_double(c, time ? from_local(local_time, zone) : 0.0);
    return c;
}

Cell* make_at_utc(Cell* c, int32_t year, int month, int day, int hour, int minute, int second,
                  int64_t nanoseconds) {
    // Called for the packed date with a zero zone and the time flag set; its midnight time is
    // replaced on the next line. In zone 0 local time and UTC agree, so no conversion is needed.
    make_at(c, year, month, day, 0, 0, 0, true);
    cell::put_double(c, hour * 3600.0 + minute * 60.0 + second + double(nanoseconds) * 1e-09);
    return c;
}

// Takes the packed word and UTC time as they are, with no check or carry; both must already be in
// stored form.
Cell* push(uint32_t p, double time) {
    Cell* c = cell::make(stack::push_slot(), TYPE_DATE, p);
    cell::put_double(c, time);
    return c;
}

Cell* make_in(const Cell* block_value, uint32_t p, uint32_t time_high, uint32_t time_low) {
    return cell::make(block::alloc_tail(block_value), TYPE_DATE, p, time_low, time_high);
}

// ---- Fields ----------------------------------------------------------------------

Cell* get_field(const Cell* d, int field) {
    // Time fields are read from local time. A date without a time has zone 0 and time 0.0, so its
    // hour, minute and second read as 0, while zone and time read as none. Every field other than
    // 1 to 13 falls to the ISO week, so callers must check the range first.
    uint32_t p = packed(d);
    double local = to_local(stored_time(d), zone_of(p));
    switch (field) {
        case 1: return push(p & ~(kTimeFlag | kZoneMask), 0.0);
        case 2: return integer::push(year_of(p));
        case 3: return integer::push(month_of(p));
        case 4: return integer::push(day_of(p));
        case 5:
        case 12: return time_q(p) ? time::push(zone_seconds(zone_of(p))) : none::push();
        case 6: return time_q(p) ? time::push(local) : none::push();
        case 7: return integer::push(time::get_hours(local));
        case 8: return integer::push(time::get_minutes(local));
        case 9: return float_::push(std::fmod(local, 60.0));
        case 10: return integer::push(weekday(date_to_days(p)));
        case 11: return integer::push(day_of_year(p));
        case 13: return integer::push(week(p));
        default: return integer::push(iso_week(p));
    }
}

// The month and day are kept, and 29 February in a common year runs on to 1 March. The year is
// checked before the day number is built.
void set_year(Cell* d, int64_t n) {
    uint32_t p = packed(d);
    if (n < kMinYear || n > kMaxYear) fire_range(n);
    repack(d, date_to_days(n, month_of(p), day_of(p)), n);
}

// Months outside 1 to 12 carry into the year: 13 is January of the next year and 0 is December of
// the previous one. The day is kept and may spill over, so 31 January set to month 2 becomes 2 or
// 3 March. The year check here is one year loose on each side; `repack` makes the exact one.
void set_month(Cell* d, int64_t n) {
    uint32_t p = packed(d);
    int64_t year = int64_t(year_of(p)) + floor_div(n - 1, 12);
    int month = int(floor_mod(n - 1, 12)) + 1;
    if (year < kMinYear - 1 || year > kMaxYear + 1) fire_range(n);
    repack(d, date_to_days(year, month, day_of(p)), n);
}

// Counts from day 0, the last day of the previous month, so 0 selects that day and 32 in January
// gives 1 February.
void set_day(Cell* d, int64_t n) {
    uint32_t p = packed(d);
    repack(d, date_to_days(year_of(p), month_of(p), 0) + n, n);
}

// Goes back to the Monday of the current week and adds n - 1 days. For Thursday 1 January 1970, n
// = 1 gives 29 December 1969; values outside 1 to 7 reach into other weeks.
void set_weekday(Cell* d, int64_t n) {
    int64_t days = date_to_days(packed(d));
    repack(d, days + (n - 1) - floor_mod(days + 2, 7), n);
}

void set_year_day(Cell* d, int64_t n) { repack(d, year_start(packed(d)) + n - 1, n); }

// Moves to the Sunday that opens week n, or to 1 January for any n below 2, since week 1 may have
// no Sunday in this year. For 1970 and n = 2 this is j - 4 + 7, which is 4 January.
void set_week(Cell* d, int64_t n) {
    int64_t j = year_start(packed(d));
    repack(d, n < 2 ? j : j - floor_mod(j + 3, 7) + 7 * (n - 1), n);
}

// Moves to the Monday of ISO week n, which for week 1 can fall in the previous December.
void set_iso_week(Cell* d, int64_t n) { repack(d, iso_week_one(packed(d), nullptr) + 7 * (n - 1), n); }

// With timezone the instant is kept and the local date and time move; without it the local date
// and time are kept and the instant moves. Changing 10:00+02:00 to +3:00 gives 11:00+03:00 in the
// first case and 10:00+03:00 in the second.
void set_zone(Cell* d, const Cell* value, bool timezone) {
    int64_t hours, minutes;
    bool negative;
    switch (cell::type(value)) {
        case TYPE_INTEGER:
            hours = integer::get(value);
            minutes = 0;
            negative = hours < 0;
            break;
        case TYPE_TIME: {
            double s = time::get(value);
            // Written as a negated comparison so that NaN is refused along with offsets of 16
            // hours or more.
            if (!(std::fabs(s) < 16 * 3600.0)) error::fire(err::script::invalid_arg, value);
            hours = time::get_hours(s);
            minutes = time::get_minutes(s);
            negative = s < 0;  // -0:30 lies west of UTC although its hours are 0
            break;
        }
        default: error::fire(err::script::invalid_arg, value);
    }
    uint32_t zone;
    if (!pack_zone(hours, minutes, negative, &zone)) error::fire(err::script::invalid_arg, value);
    uint32_t p = packed(d);
    double t = stored_time(d);
    if (timezone) {
        d->data1 = (p & ~kZoneMask) | zone;
        normalize(d, t, false);
    } else {
        double local = to_local(t, zone_of(p));
        d->data1 = (p & ~kZoneMask) | zone;
        cell::put_double(d, from_local(local, zone));
    }
}

int64_t to_epoch_seconds(const Cell* d) {
    double t = std::trunc(stored_time(d) + 0.5);
    // The zone needs no correction here: local day number and stored UTC time already add up to
    // the instant.
    int64_t seconds = (date_to_days(packed(d)) - kEpochDay) * 86400;
    if (!(std::fabs(t) < 1e15)) fire_overflow();
    return seconds + int64_t(t);
}

// Overwrites a with the result, a time! of a minus b in seconds. 2 January 6:00 less 1 January
// 18:00 is 86400 - 43200 = 43200, or 12:00.
Cell* difference(Cell* a, const Cell* b) {
    double days = double(date_to_days(packed(a)) - date_to_days(packed(b)));
    double t = days * 24 * 3600.0 + (stored_time(a) - stored_time(b));
    return float_::make_typed(a, TYPE_TIME, t);
}

// ---- Arithmetic and comparison -----------------------------------------------------

void math_op(int op) {
    Cell* left = stack::arg(0);
    Cell* right = stack::arg(1);
    uint32_t p = packed(left);
    int64_t days = 0;
    double seconds = 0;
    bool set_time = false;
    switch (cell::type(right)) {
        case TYPE_INTEGER: days = integer::get(right); break;
        case TYPE_TIME:
            seconds = time::get(right);
            set_time = true;
            break;
        case TYPE_DATE:
            if (op == OP_ADD) {
                Cell word = word::named("add");
                Cell type;
                datatype::make_at(&type, TYPE_DATE);
                error::fire(err::script::not_related, &word, &type);
            }
            days = date_to_days(packed(right));
            seconds = stored_time(right);
            break;
        default: refuse_operand(op, cell::type(right));
    }
    if (op != OP_ADD && op != OP_SUBTRACT) fire_type(err::script::invalid_type, TYPE_DATE);
    int64_t sign = op == OP_ADD ? 1 : -1;
    double t = stored_time(left) + double(sign) * seconds;
    int64_t total = shift_by_zone(date_to_days(p) + sign * days, &t, zone_of(p));
    if (cell::type(right) == TYPE_DATE) {
        integer::make_at(cell::make(left, TYPE_INTEGER), int32_t(total));
        return;
    }
    uint32_t out;
    // Adding a time to a date that has none turns its time flag on, so the sum shows a time of
    // day. 1 January 2020 plus 25:00 carries one day and leaves 2 January at 1:00.
    if (!to_packed(total, zone_of(p), time_q(p) || set_time, &out)) fire_overflow();
    cell::make(left, TYPE_DATE, out);
    cell::put_double(left, t);
}

// Answers 0 for equal. The equality codes give 1 otherwise, while the ordering codes get -1 or 1,
// to be read by the caller according to op.
int compare(Cell* a, Cell* b, int op) {
    if (cell::type(b) != TYPE_DATE) return kNotComparable;
    int64_t da = date_to_days(packed(a)), db = date_to_days(packed(b));
    if (op == COMP_SAME) {
        // Shifting by 7 drops the zone bits and the mask drops the time flag, so sameness rests on
        // the calendar date and the exact bits of the stored time.
        bool same_key = ((packed(a) & ~kTimeFlag) >> 7) == ((packed(b) & ~kTimeFlag) >> 7);
        return same_key && a->data2 == b->data2 && a->data3 == b->data3 ? 0 : 1;
    }
    // One instant in two zones can carry two local dates: a's time is moved
    // onto b's day before the times are compared.
    double ta = stored_time(a) + double(da - db) * kSecondsPerDay;
    double tb = stored_time(b);
    // For example, 2 January 0:30+02:00 is stored as -1:30; moved by one day it is 81000 seconds,
    // equal to 22:30 UTC on 1 January. Across days the moved time can grow large, so the near test
    // is backed by a fixed bound of a microsecond.
    bool equal = da == db ? float_::near_q(ta, tb) : float_::near_q(ta, tb) && std::fabs(ta - tb) < 1e-6;
    switch (op) {
        case COMP_EQUAL:
        case COMP_NOT_EQUAL:
        case COMP_STRICT_EQUAL:
        case COMP_FIND: return equal ? 0 : 1;
        default:
            if (equal) return 0;
            return ta < tb ? -1 : ta > tb ? 1 : 0;
    }
}

void set_field_of_word(FieldOfWord fn) { g_field_of_word = fn; }
void set_month_names(MonthNames fn) { g_month_names = fn; }

namespace {

// ---- make and to -------------------------------------------------------------------

// Reads [first month third (time | hour minute second) (zone | zh zm)]. The
// states accept the kinds of the table below; every other shape, a year
// outside the range and a zone beyond 15:59 raise `bad-to-arg`.
Cell* from_block(Cell* result, Cell* spec, bool strict) {
    uint32_t count;
    const Cell* items = block_items(spec, &count);
    auto bad = [&]() { fire_bad_to(TYPE_DATE, spec); };
    if (count < 3) bad();

    int64_t first = 0, month = 0, third = 0, hour = 0, minute = 0, second = 0, zone_hours = 0, zone_minutes = 0;
    double fraction = 0, time_value = 0, zone_value = 0;
    bool has_time_value = false, has_zone_value = false;
    // State 3 means the date is complete. A time! leads to 4 and its zone to 5, or 6 and 7;
    // separate hour, minute and second lead to 8, 9 and 10, and their zone to 11, or 12 and 13.
    // The block may end at any state from 3 on, but a zone after separate numbers needs the
    // seconds to be given. A float is accepted for the seconds alone.
    int state = 0;
    for (uint32_t i = 0; i < count; i++) {
        const Cell* v = &items[i];
        uint32_t t = cell::type(v);
        int64_t n = t == TYPE_INTEGER ? integer::get(v) : 0;
        if (t == TYPE_INTEGER) {
            switch (state) {
                case 0: first = n; state = 1; break;
                case 1: month = n; state = 2; break;
                case 2: third = n; state = 3; break;
                case 3: hour = n; state = 8; break;
                case 4: zone_hours = n; state = 6; break;
                case 6: zone_minutes = n; state = 7; break;
                case 8: minute = n; state = 9; break;
                case 9: second = n; state = 10; break;
                case 10: zone_hours = n; state = 12; break;
                case 12: zone_minutes = n; state = 13; break;
                default: bad();
            }
        } else if (t == TYPE_TIME) {
            double s = time::get(v);
            switch (state) {
                case 3: time_value = s; has_time_value = true; state = 4; break;
                case 4: zone_value = s; has_zone_value = true; state = 5; break;
                case 10: zone_value = s; has_zone_value = true; state = 11; break;
                default: bad();
            }
        } else if (t == TYPE_FLOAT && state == 9) {
            fraction = cell::get_double(v);
            state = 10;
        } else {
            bad();
        }
    }

    // Day first is the default. A first number of at least 100 that is also larger than the third
    // is taken as the year, so [2020 5 17] and [17 5 2020] name the same day.
    int64_t day = first, year = third;
    if (first >= 100 && first > third) {
        day = third;
        year = first;
    }
    if (year < kMinYear || year > kMaxYear) bad();

    bool zone_negative = zone_hours < 0;
    if (has_zone_value) {
        if (!(std::fabs(zone_value) < 16 * 3600.0)) bad();
        zone_hours = time::get_hours(zone_value);
        zone_minutes = time::get_minutes(zone_value);
        zone_negative = zone_value < 0;
    }
    uint32_t zone;
    if (!pack_zone(zone_hours, zone_minutes, zone_negative, &zone)) bad();

    double t = 0.0;
    int64_t given_minutes = minute;
    if (has_time_value) {
        if (!float_::not_finite_q(time_value) && std::fabs(time_value) < 1e12) {
            t = time_value;
            given_minutes = time::get_minutes(time_value);
        } else {
            bad();
        }
    } else if (state >= 8) {
        t = double(hour) * 3600.0 + double(minute) * 60.0 + (fraction != 0 ? fraction : double(second));
        if (!(std::fabs(t) < 1e12)) bad();
    }

    // Day 0 of the month (months outside 1-12 carry into the years), then
    // the day; the time carries whole days.
    int64_t carried_year = year + (month - 1 - ((month - 1) % 12 + 12) % 12) / 12;
    int carried_month = int(((month - 1) % 12 + 12) % 12) + 1;
    if (carried_year < kMinYear - 1 || carried_year > kMaxYear + 1) bad();
    double stored = t;
    // Zone 0 is passed on purpose: t is still local time here, and its whole days must be carried
    // before the zone is applied.
    int64_t days = shift_by_zone(date_to_days(carried_year, carried_month, 0) + day, &stored, 0);
    uint32_t out;
    // Anything after the three date numbers sets the time flag, even a plain 0 for the hour.
    if (!to_packed(days, 0, count > 3, &out)) bad();

    if (strict) {
        // Compares the packed result with the input to detect carrying: 31 February 2021 comes
        // back as 3 March and is refused. For times the minutes serve the same purpose, as 10:30
        // with 75 seconds comes back with minute 31.
        if (year_of(out) != year || month_of(out) != month || day_of(out) != day) bad();
        if (t != 0.0) {
            double h = std::trunc(t / 3600.0);
            if (h < 0 || h > 23 || time::get_minutes(stored) != given_minutes) bad();
        } else if (hour != 0 || minute != 0) {
            bad();
        }
    }

    // The zone last: the time was local time in it.
    Cell* d = cell::make(result, TYPE_DATE, (out & ~kZoneMask) | zone);
    cell::put_double(d, stored);
    // Turns an overflow raised while the zone is applied into the same bad-argument error as every
    // other failure of this function.
    try {
        normalize(d, stored, true);
    } catch (const Throw&) {
        bad();
    }
    return d;
}

// n counts seconds from the epoch. Division and remainder truncate toward zero, so a negative n
// leaves a negative time that `normalize` borrows a day for: -1 becomes 31 December 1969 at
// 23:59:59.
Cell* from_epoch(Cell* result, int32_t n) {
    int64_t days = kEpochDay + n / 86400;
    uint32_t out;
    to_packed(days, 0, true, &out);  // 1901 to 2038: always in range
    cell::make(result, TYPE_DATE, out);
    cell::put_double(result, double(n % 86400));
    if (n < 0) normalize(result, double(n % 86400), false);
    return result;
}

// The prototype is ignored and a date spec is handed back as it is, not copied. Blocks are read
// strictly, unlike in `to`.
Cell* make(Cell*, Cell* spec, int) {
    uint32_t t = cell::type(spec);
    if (t == TYPE_DATE) return spec;
    if (!block_type_q(t)) fire_bad_to(TYPE_DATE, spec);
    return from_block(stack::push_slot(), spec, true);
}

// Accepts an integer as epoch seconds, which `make` refuses, and lets out-of-range block parts
// carry.
Cell* to(Cell*, Cell* spec, int) {
    uint32_t t = cell::type(spec);
    if (t == TYPE_DATE) return spec;
    if (t == TYPE_INTEGER) return from_epoch(stack::push_slot(), integer::get(spec));
    if (!block_type_q(t)) fire_bad_to(TYPE_DATE, spec);
    return from_block(stack::push_slot(), spec, false);
}

// Installed as the date's integer conversion hook. Instants beyond 32-bit seconds raise
// `type_limit` instead of wrapping.
int32_t to_integer(Cell* spec) {
    int64_t s = to_epoch_seconds(spec);
    if (s < INT32_MIN || s > INT32_MAX) fire_type(err::script::type_limit, TYPE_INTEGER);
    return int32_t(s);
}

// ---- text ---------------------------------------------------------------------------

void append_two_digits(Cell* buffer, int n) {
    char text[2] = {char('0' + n / 10 % 10), char('0' + n % 10)};
    string::append_c_bytes(buffer, text, 2);
}

// Appends the whole text whatever the budget, then answers the budget less the characters written,
// which may be negative. The flags and indent play no part, so `form` gives the same text.
int mold(Cell* value, Cell* buffer, bool, bool, bool, Cell*, int part, int) {
    uint32_t p = packed(value);
    int32_t year = year_of(p);
    int month = month_of(p);
    uint32_t start = string::count_from_start(buffer);

    Cell name{};
    const char* fixed = nullptr;
    const Cell* months = g_month_names ? g_month_names() : nullptr;
    // A supplied month list must be a block with a string at the month's position; anything else
    // raises `invalid_months`, before a single character is appended.
    if (months) {
        uint32_t count = 0;
        const Cell* items = months && block_type_q(cell::type(months)) ? block_items(months, &count) : nullptr;
        if (month < 1 || uint32_t(month) > count || cell::type(&items[month - 1]) != TYPE_STRING)
            error::fire(err::script::invalid_months);
        name = items[month - 1];
    } else {
        fixed = month >= 1 && month <= 12 ? kMonths[month - 1] : "???";
    }

    // Years below zero take slashes, so the minus sign of the year is not lost among dashes.
    const char* separator = year < 0 ? "/" : "-";
    ShortText day = integer::format(day_of(p));
    string::append_c_bytes(buffer, day.chars, size_t(day.length));
    string::append_c_text(buffer, separator);
    if (fixed) {
        string::append_c_bytes(buffer, fixed, 3);
    } else {
        Cell copy = name;
        string::concatenate(buffer, &copy, 3, 0, true, string::Mode::append);
    }
    string::append_c_text(buffer, separator);
    if (year < 0) string::append_c_text(buffer, "-");
    int32_t magnitude = year < 0 ? -year : year;
    // Years under 100 are padded to four digits, so year 44 prints as 0044; years from 100 to 999
    // print with three.
    if (magnitude < 100) {
        char padded[4] = {'0', '0', char('0' + magnitude / 10), char('0' + magnitude % 10)};
        string::append_c_bytes(buffer, padded, 4);
    } else {
        ShortText digits = integer::format(magnitude);
        string::append_c_bytes(buffer, digits.chars, size_t(digits.length));
    }

    if (time_q(p)) {
        string::append_c_text(buffer, "/");
        time::append_text(to_local(stored_time(value), zone_of(p)), buffer, 0);
        uint32_t zone = zone_of(p);
        // A zero zone prints nothing after the time; any other prints its sign, two digits of
        // hours and two of minutes.
        if (zone) {
            string::append_c_text(buffer, (zone & kZoneSign) ? "-" : "+");
            append_two_digits(buffer, int((zone >> 2) & 15));
            string::append_c_text(buffer, ":");
            append_two_digits(buffer, int(zone & 3) * 15);
        }
    }
    return part - int(string::count_from_start(buffer) - start);
}

int form(Cell* value, Cell* buffer, Cell* part_arg, int part) {
    return mold(value, buffer, false, false, false, part_arg, part, 0);
}

// ---- random ------------------------------------------------------------------------

void random_date(Cell* value, bool seed, bool secure, bool) {
    uint32_t p = packed(value);
    if (seed) {
        double t = stored_time(value);
        int32_t whole = 0;
        integer::truncate_double(t, &whole);
        random::seed(p + uint32_t(whole));
        cell::make(value, TYPE_UNSET);
        return;
    }
    int64_t days = date_to_days(p);
    // The generator takes a 32-bit limit, so the day number is clamped instead of cut off.
    int32_t limit = days > INT32_MAX ? INT32_MAX : days < INT32_MIN ? INT32_MIN : int32_t(days);
    int64_t n = random::int_uniform(secure, limit);
    uint32_t zone = zone_of(p);
    double local = 0.0;
    if (time_q(p)) {
        // After a seed, results depend on the order and number of draws, so day, then zone, then
        // time must stay in this sequence. The first draw also feeds the time in the secure
        // branch.
        int32_t r1 = secure ? random::next_secure() : random::next();
        uint32_t bits = uint32_t(r1) & kZoneMask;
        // A sign bit with no offset behind it is dropped, keeping the rule of `pack_zone` that
        // zero has no sign.
        zone = (bits & ~kZoneSign) ? bits : 0;
        double x;
        if (secure) {
            int32_t r2 = random::next_secure();
            x = (double(r1) / 2147483647.0 + double(r2)) / (2147483648.0 / 3600.0);
        } else {
            x = double(random::next()) / 2147483647.0 * 3600.0;
        }
        // x scales the draw to 3600 steps, each worth 24 seconds of the day: x = 1800.7 gives 1800
        // * 24 = 43200, or 12:00. A step of 3600 would be a full day, which `normalize` carries.
        local = std::floor(x) / 3600.0 * 24.0 * 3600.0;
    }
    uint32_t out;
    // A day number with no representable year falls back on day 0, 1 March of year 0.
    if (!to_packed(n - 1, zone, time_q(p), &out)) to_packed(0, zone, time_q(p), &out);
    value->data1 = out;
    cell::put_double(value, 0.0);
    if (time_q(p)) normalize(value, local, true);
}

// ---- fields ----------------------------------------------------------------------

int field_of(const Cell* index) {
    switch (cell::type(index)) {
        case TYPE_INTEGER: {
            int32_t n = integer::get(index);
            return n >= 1 && n <= 14 ? n : 0;
        }
        case TYPE_WORD: return g_field_of_word ? g_field_of_word(index) : 0;
        default: return 0;
    }
}

Cell* pick(Cell* value, int index, Cell* index_cell) {
    // The index cell, when given, wins over the plain index, since it may hold a word such as
    // `year`.
    int field = index_cell ? field_of(index_cell) : (index >= 1 && index <= 14 ? index : 0);
    if (field < 1 || field > 14) {
        Cell number = integer_cell(index);
        error::fire(err::script::out_of_range, index_cell ? index_cell : &number);
    }
    return get_field(value, field);
}

// Sets hour (1), minute (2) or second (3) of the local time of day.
double set_time_part(double local, int part, double v) {
    switch (part) {
        case 1: return local - (std::floor(local / 3600.0) - v) * 3600.0;
        case 2: return local - (std::floor(std::fmod(local, 3600.0) / 60.0) - v) * 60.0;
        default: return local - (std::fmod(local, 60.0) - v);
    }
}

// A null value reads a field; any other sets it. A set works on a copy of the parent, stores it
// back on success, and answers the assigned value rather than the date.
Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* holder, Cell* word, int, bool,
                bool written_back, bool, bool notify) {
    int field = field_of(element);
    if (field < 1) error::fire(err::script::invalid_path, path ? path : none::value(), element);
    if (!value) {
        Cell* reached = get_field(parent, field);
        // The field was pushed by `get_field`; its slot is released here while the pointer is
        // handed on, so the caller must use it before the next push.
        stack::pop(1);
        return reached;
    }

    uint32_t vt = cell::type(value);
    // These fields go straight to an integer setter, which would see n = 0 for any other type. The
    // remaining fields check the type in their own cases.
    switch (field) {
        case 2: case 3: case 4: case 10: case 11: case 13: case 14:
            if (vt != TYPE_INTEGER) error::fire(err::script::invalid_arg, value);
            break;
        default: break;
    }
    bool report = notify && holder;
    Cell old = *parent;
    Cell updated = *parent;
    Cell* d = &updated;
    uint32_t p = packed(d);
    int64_t n = vt == TYPE_INTEGER ? integer::get(value) : 0;
    switch (field) {
        case 1: {
            if (vt != TYPE_DATE) error::fire(err::script::invalid_arg, value);
            uint32_t np = packed(value);
            if (written_back) {
                // `d/date/year: 2005` changed the calendar date read from
                // this one, which carries no time: the time and zone stay.
                d->data1 = (np & ~(kTimeFlag | kZoneMask)) | (p & (kTimeFlag | kZoneMask));
            } else if (time_q(np)) {
                d->data1 = (np & ~kZoneMask) | zone_of(p);
            } else {
                // Without a time the value keeps neither time nor zone.
                d->data1 = np & ~kZoneMask;
                cell::put_double(d, 0.0);
            }
            break;
        }
        case 2: set_year(d, n); break;
        case 3: set_month(d, n); break;
        case 4: set_day(d, n); break;
        case 10: set_weekday(d, n); break;
        case 11: set_year_day(d, n); break;
        case 13: set_week(d, n); break;
        case 14: set_iso_week(d, n); break;
        case 5:
        case 12:
            // Setting a zone gives a plain date a time as well, starting from the stored 0.0.
            // Field 12 keeps the instant, field 5 the local time.
            d->data1 |= kTimeFlag;
            set_zone(d, value, field == 12);
            break;
        case 6:
            // Setting the time to none removes the zone too, returning the value to a plain date.
            // A time! is taken as local, and 25:00 moves the date on by one day.
            if (vt == TYPE_NONE) {
                d->data1 &= ~(kTimeFlag | kZoneMask);
                cell::put_double(d, 0.0);
            } else if (vt == TYPE_TIME) {
                double s = time::get(value);
                if (!(std::fabs(s) < 1e12)) error::fire(err::script::invalid_arg, value);
                d->data1 |= kTimeFlag;
                normalize(d, s, true);
            } else {
                error::fire(err::script::invalid_arg, value);
            }
            break;
        // Fields 7, 8 and 9 map to parts 1, 2 and 3 through field - 6. A float is accepted for the
        // second alone, and a date without a time starts from midnight and gains one.
        default: {
            double v;
            if (vt == TYPE_INTEGER) v = double(n);
            else if (vt == TYPE_FLOAT && field == 9) v = cell::get_double(value);
            else error::fire(err::script::invalid_arg, value);
            if (!(std::fabs(v) < 1e12)) error::fire(err::script::invalid_arg, value);
            double local = time_q(p) ? to_local(stored_time(d), zone_of(p)) : 0.0;
            d->data1 |= kTimeFlag;
            normalize(d, set_time_part(local, field - 6, v), true);
            break;
        }
    }
    // Only a complete change is written: a failed setter leaves the date.
    *parent = updated;
    // Runs after the store, so the report gets the old date and the parent already holding the new
    // one.
    if (report) immediate::report_set_path(holder, word, &old, parent, value, field);
    return value;
}

}  // namespace

namespace {

// The field a word names by its canonical symbol; `julian` is `yearday`.
int field_of_word(const Cell* word) {
    // The position in this list plus one is the field number used by `get_field` and `eval_path`,
    // so the order must match their cases. Both sides are compared by canonical symbol, so
    // spellings that share one name the same field.
    const uint32_t fields[] = {words::sym.date,    words::sym.year,    words::sym.month,  words::sym.day,
                               words::sym.zone,    words::sym.time,    words::sym.hour,   words::sym.minute,
                               words::sym.second,  words::sym.weekday, words::sym.yearday, words::sym.timezone,
                               words::sym.week,    words::sym.isoweek};
    uint32_t name = symbol::canonical(word->data2);
    for (int i = 0; i < 14; i++)
        if (symbol::canonical(fields[i]) == name) return i + 1;
    return name == symbol::canonical(words::sym.julian) ? 11 : 0;
}

}  // namespace

void init() {
    set_field_of_word(field_of_word);
    hooks().math[TYPE_DATE] = math_op;
    hooks().to_integer[TYPE_DATE] = to_integer;
    // Date has no parent to inherit from, and the row starts out empty, so each action not set
    // here is refused for dates. Add and subtract share `math_op`, told apart by the operator
    // code.
    datatype::register_type(TYPE_DATE, 0, "date!",
                            ActionRow::empty()
                                .set<ACT_MAKE>(make)
                                .set<ACT_RANDOM>(random_date)
                                .set<ACT_TO>(to)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_EVAL_PATH>(eval_path)
                                .set<ACT_COMPARE>(compare)
                                .set<ACT_ADD>(op_entry<math_op, OP_ADD>)
                                .set<ACT_SUBTRACT>(op_entry<math_op, OP_SUBTRACT>)
                                .set<ACT_PICK>(pick));
}

}  // namespace kov::date

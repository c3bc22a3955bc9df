// date!: a calendar date with an optional time of day and zone, in one cell.
//
// Word 1 is the packed date:
//
//   bits 17-31  year, signed (-16384..16383), read with an arithmetic shift
//   bit  16     time flag: the value has a time of day (and may have a zone)
//   bits 12-15  month 1-12
//   bits 7-11   day 1-31
//   bits 0-6    zone: bit 6 the sign (west of UTC), bits 2-5 whole hours,
//               bits 0-1 quarter hours
//
// Words 2-3 hold the stored time, a double in seconds: the local time of
// day minus the zone's offset. Year, month and day are the local date, so
// the stored time may lie below 0 or at or above 86,400 by up to the
// offset. Without the time flag the stored time is 0.0 and the zone 0.
//
// All calendar work goes through day numbers: days from 1 March of year 0
// in the proleptic Gregorian calendar (1 January 1970 is day 719,468).
// Division floors, so negative day numbers round-trip like positive ones.
//
// Invariant every writer keeps: a year outside the 15-bit range is never
// packed. Routines that could produce one report it (`to_packed` answers
// false) and their callers raise the error that fits the operation.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::date {

constexpr uint32_t kTimeFlag = 0x10000;
constexpr uint32_t kZoneMask = 0x7F;
constexpr uint32_t kZoneSign = 0x40;
constexpr int32_t kMinYear = -16384;
constexpr int32_t kMaxYear = 16383;
constexpr double kSecondsPerDay = 86400.0;
constexpr int64_t kEpochDay = 719468;  // 1 January 1970

inline int32_t year_of(uint32_t packed) { return int32_t(packed) >> 17; }
inline int month_of(uint32_t packed) { return int((packed >> 12) & 15); }
inline int day_of(uint32_t packed) { return int((packed >> 7) & 31); }
inline uint32_t zone_of(uint32_t packed) { return packed & kZoneMask; }
inline bool time_q(uint32_t packed) { return (packed & kTimeFlag) != 0; }

inline uint32_t packed(const Cell* d) { return d->data1; }
inline double stored_time(const Cell* d) { return cell::get_double(d); }

// ---- Calendar --------------------------------------------------------------

bool leap_year_q(int64_t year);

// Day number of the packed year, month and day; the day is taken as it is
// (day 0 is the last day of the month before, day 40 runs on).
int64_t date_to_days(int64_t year, int month, int64_t day);
int64_t date_to_days(uint32_t packed);

// The packed date of a day number with the zone and time flag; false when
// its year leaves the 15-bit range.
bool to_packed(int64_t days, uint32_t zone, bool time, uint32_t* out);

int64_t year_start(uint32_t packed);
int day_of_year(uint32_t packed);
int weekday(int64_t days);  // Monday 1 ... Sunday 7
// Monday of ISO week 1 of the packed date's year; 1 January's weekday
// through `jan1_weekday` when it is not null.
int64_t iso_week_one(uint32_t packed, int* jan1_weekday);
int iso_week(uint32_t packed);
int week(uint32_t packed);  // weeks starting on Sunday; week 1 holds 1 January

// ---- Zones -----------------------------------------------------------------

double zone_seconds(uint32_t zone);
inline double to_local(double t, uint32_t zone) { return t + zone_seconds(zone); }
inline double from_local(double t, uint32_t zone) { return t - zone_seconds(zone); }

// The zone bits of hours and minutes (sign taken from `negative`); false
// when the hours leave 0..15 or the minutes 0..59.
bool pack_zone(int64_t hours, int64_t minutes, bool negative, uint32_t* out);

// Carries whole days between the day number and the stored time so that the
// local time lies in 0 <= local < 86,400. Times too large to carry raise
// math `overflow`.
int64_t shift_by_zone(int64_t days, double* t, uint32_t zone);

// Rebuilds the cell's date around the time (taken as local time first when
// `from_local_time`), carrying whole days; a year leaving the range raises
// math `overflow`.
Cell* normalize(Cell* d, double t, bool from_local_time);

// ---- Constructors ----------------------------------------------------------

// Writes a date from fields taken as given (the loaders have checked them):
// zone hours are signed, zone minutes count quarters of an hour. With the
// time flag the stored time is the local time less the offset; without it
// the time and zone are 0. A year outside the range raises `out-of-range`.
Cell* make_at(Cell* c, int32_t year, int month, int day, double local_time, int zone_hours, int zone_minutes,
              bool time);
// A UTC date with a time of day (file modification times).
Cell* make_at_utc(Cell* c, int32_t year, int month, int day, int hour, int minute, int second,
                  int64_t nanoseconds);
Cell* push(uint32_t packed, double time);
Cell* make_in(const Cell* block_value, uint32_t packed, uint32_t time_high, uint32_t time_low);

// ---- Fields ----------------------------------------------------------------

// Pushes field 1-14 (date year month day zone time hour minute second
// weekday yearday timezone week isoweek); answers it.
Cell* get_field(const Cell* d, int field);

// The setters of path assignment and of the week and ordinal loaders. A
// result whose year leaves the range raises script `out-of-range` with n.
void set_year(Cell* d, int64_t n);
void set_month(Cell* d, int64_t n);
void set_day(Cell* d, int64_t n);
void set_weekday(Cell* d, int64_t n);
void set_year_day(Cell* d, int64_t n);
void set_week(Cell* d, int64_t n);
void set_iso_week(Cell* d, int64_t n);

// Sets the zone from an integer! (hours) or time!; `timezone` keeps the
// instant, otherwise the local time is kept. Anything else, and hours
// outside -15..15, raise script `invalid-arg` with the value.
void set_zone(Cell* d, const Cell* value, bool timezone);

// Seconds since 1970 of the instant, in 64 bits.
int64_t to_epoch_seconds(const Cell* d);

// The time! from b to a: (days(a) - days(b)) x 86,400 + (time(a) - time(b)),
// written into a.
Cell* difference(Cell* a, const Cell* b);

// The arithmetic worker (add, subtract) on arguments 0 (a date!) and 1.
void math_op(int op);

// Compare of two dates by instant; -2 when the other is no date!.
int compare(Cell* a, Cell* b, int op);

// ---- Hooks -----------------------------------------------------------------

// The field number (1-14) a word names, 0 for none; installed once words
// exist. Without it, field words are unknown.
using FieldOfWord = int (*)(const Cell* word);
void set_field_of_word(FieldOfWord fn);

// The month names for mold: a block of string! values (the locale's
// months). Without the hook, or when it answers null (no locale yet), the
// built-in English names are used.
using MonthNames = const Cell* (*)();
void set_month_names(MonthNames fn);

void init();

}  // namespace kov::date

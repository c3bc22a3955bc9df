// time!: a signed duration or time of day, held as seconds in a double.
//
// Hours, minutes and seconds are views on the seconds; there is no day
// field and no range limit (one hundred hours are 360,000 seconds). The
// cell has the float! layout and time! inherits the float row's random,
// compare, absolute, negate and remainder; arithmetic answers a time!
// whenever exactly one operand is a time!.
#pragma once

#include "runtime/cell.h"

namespace kov::time {

constexpr double kSecondsPerHour = 3600.0;
constexpr double kSecondsPerMinute = 60.0;

inline double get(const Cell* c) { return cell::get_double(c); }

Cell* push(double seconds);                                   // whole header written
Cell* make_at(Cell* c, double seconds);                       // type replaced, flags kept
Cell* make_in(const Cell* block_value, uint32_t high, uint32_t low);

// The whole hours, truncated toward zero (-1:30:00 gives -1), and the
// minutes within the hour (never negative). Times whose hours leave the
// 32-bit range, and infinite or NaN times, raise `type-limit`.
int32_t get_hours(double seconds);
int32_t get_minutes(double seconds);

// Pushes field 1 (hours, integer!), 2 (minutes, integer!) or 3 (seconds,
// float!, the seconds of the minute with the time's sign); answers it.
Cell* get_field(const Cell* value, int field);

// The field named by a word: 1 hour, 2 minute, 3 second. An unknown word
// raises `cannot-use` with the word and the second argument when that is a
// time!, otherwise answers -1.
int field_index(const Cell* word, const Cell* second);

// Appends the time's text ("-1:02:03.5"); answers the budget left.
int append_text(double seconds, Cell* buffer, int budget);

void init();

}  // namespace kov::time

// The loader of date literals: 1-Jan-2020, 2020-01-15, 15/1/2020, the
// compact 20200115T103000Z, week dates 2019-W05-3, ordinal dates 2019-123,
// each with an optional time after a slash or T (10:30, 10:30:15.5) and a
// zone (Z, +2, -5:30, +0530).
//
// Fields are read as written and never wrap: a day past its month, a time
// or zone field out of range, or a zone's minutes above 59 make the token
// invalid. A zone keeps the sign it is written with, so -0:30 lies west of
// UTC. A first number written with three or four digits is the year, and a
// year written with three or four digits is taken as it stands (0020 is
// the year 20); only a year of one or two digits after the day moves into
// 1950-2049.
#include "datatypes/date.h"
#include "evaluator/lexer-state.h"

namespace kov::lexer {

namespace {

enum class Form { calendar, week, ordinal };

struct DateText {
    const uint8_t* p;
    const uint8_t* end;

    Form form = Form::calendar;
    int64_t year = 0, month = 1, day = 1;
    int64_t week = 0, weekday = -1, year_day = 0;  // weekday -1: not written
    bool time = false;
    int64_t hours = 0, minutes = 0;
    double seconds = 0;
    int64_t zone_hours = 0, zone_minutes = 0;
    bool zone_negative = false;

    bool at(uint8_t c) const { return p < end && *p == c; }
    bool digit_here() const { return p < end && *p >= '0' && *p <= '9'; }

    // Between `least` and `most` decimal digits; answers how many were
    // read, or -1 when fewer than `least`.
    int digits(int least, int most, int64_t* out) {
        int64_t v = 0;
        int n = 0;
        for (; n < most && digit_here(); n++) v = v * 10 + (*p++ - '0');
        *out = v;
        return n >= least ? n : -1;
    }

    // An optional minus and one to four digits.
    int signed_number(int64_t* out) {
        bool negative = at('-');
        if (negative) p++;
        int n = digits(1, 4, out);
        if (negative) *out = -*out;
        return n;
    }

    // A run of digits and dots read as a float; an empty run is 0 when
    // `may_be_empty`.
    bool seconds_run(bool may_be_empty) {
        const uint8_t* from = p;
        while (p < end && ((*p >= '0' && *p <= '9') || *p == '.')) p++;
        if (p == from) return may_be_empty;
        return decimal_float(from, p, &seconds);
    }

    bool zone(bool compact) {
        if (at('Z')) {
            p++;
            return true;
        }
        if (!at('+') && !at('-')) return true;  // no zone; a stray byte is left over
        zone_negative = *p++ == '-';
        if (compact) return digits(2, 2, &zone_hours) > 0 && digits(2, 2, &zone_minutes) > 0;
        if (digits(1, 2, &zone_hours) < 0) return false;
        if (at(':')) p++;
        digits(0, 2, &zone_minutes);
        return true;
    }

    // After `/` or `T`: hours:minutes, optional :seconds, optional zone.
    bool clock() {
        p++;
        if (digits(1, 2, &hours) < 0 || !at(':')) return false;
        p++;
        if (digits(1, 2, &minutes) < 0) return false;
        time = true;
        if (at(':')) {
            p++;
            if (!seconds_run(false)) return false;
        }
        return zone(false);
    }

    bool optional_clock() { return !(at('T') || at('/')) || clock(); }

    // 20200115T1030[seconds][Z | +hhmm]: the year is read already.
    bool compact() {
        if (digits(2, 2, &month) < 0 || digits(2, 2, &day) < 0 || !at('T')) return false;
        p++;
        if (digits(2, 2, &hours) < 0 || digits(2, 2, &minutes) < 0 || p == end) return false;
        time = true;
        if (at('Z')) {
            p++;
            return true;
        }
        return seconds_run(true) && zone(true);
    }

    // Reads the whole token; false when it is not a date text.
    bool read() {
        int64_t first;
        int first_digits = signed_number(&first);
        if (first_digits < 0) return false;
        if (digit_here()) {
            year = first;
            return compact();
        }
        if (at('-') && first_digits == 4 && p + 1 < end && p[1] == 'W') {
            form = Form::week;
            year = first;
            p += 2;
            if (digits(2, 2, &week) < 0) return false;
            if (at('-')) {
                p++;
                if (digits(1, 1, &weekday) < 0) return false;
            }
            return optional_clock();
        }
        if (at('-')) {
            const uint8_t* q = p + 1;
            while (q < end && *q >= '0' && *q <= '9') q++;
            if (q - (p + 1) == 3) {
                form = Form::ordinal;
                year = first;
                p++;
                digits(3, 3, &year_day);
                return optional_clock();
            }
        }
        if (!at('-') && !at('/')) return false;
        uint8_t separator = *p++;
        if (digits(1, 2, &month) < 0 && !month_name(separator)) return false;
        if (!at(separator)) return false;
        p++;
        int64_t second;
        int second_digits = signed_number(&second);
        if (second_digits < 0) return false;
        if (first_digits >= 3) {
            year = first;
            day = second;
        } else {
            day = first;
            year = second;
            if (second_digits <= 2 && second >= 0) year += second < 50 ? 2000 : 1900;
        }
        return optional_clock();
    }

    // Three to nine letters that begin a month's English name, any case.
    bool month_name(uint8_t separator) {
        static const char* const kNames[] = {"january", "february", "march",     "april",   "may",      "june",
                                             "july",    "august",   "september", "october", "november", "december"};
        const uint8_t* from = p;
        while (p < end && *p != separator) p++;
        size_t n = size_t(p - from);
        if (n < 3 || n > 9) return false;
        for (int m = 0; m < 12; m++) {
            const char* name = kNames[m];
            size_t i = 0;
            for (; i < n && name[i]; i++) {
                uint8_t c = from[i];
                if (c >= 'A' && c <= 'Z') c = uint8_t(c + 32);
                if (c != uint8_t(name[i])) break;
            }
            if (i == n) {
                month = m + 1;
                return true;
            }
        }
        return false;
    }

    bool fields_in_range() const {
        if (year < -9999 || year > 9999) return false;
        if (form == Form::calendar) {
            static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
            if (month == 2 && day == 29 && !date::leap_year_q(year)) return false;
        }
        if (form == Form::ordinal && (year_day < 1 || year_day > (date::leap_year_q(year) ? 366 : 365))) return false;
        if (form == Form::week && (week < 1 || week > 53 || weekday == 0 || weekday > 7)) return false;
        return hours <= 23 && minutes <= 59 && seconds < 60;
    }

    // The value; false when the zone does not pack or the week does not
    // exist in that year.
    bool make(Cell* out) const {
        uint32_t zone_bits = 0;
        if (time && !date::pack_zone(zone_hours, zone_minutes, zone_negative, &zone_bits)) return false;
        date::make_at(out, int32_t(year), int(month), int(day), 0, 0, 0, time);
        if (time) {
            out->data1 |= zone_bits;
            cell::put_double(out, date::from_local(double(hours) * 3600 + double(minutes) * 60 + seconds, zone_bits));
        }
        switch (form) {
            case Form::calendar: break;
            case Form::ordinal: date::set_year_day(out, year_day); break;
            case Form::week:
                date::set_iso_week(out, week);
                if (date::iso_week(date::packed(out)) != week) return false;
                if (weekday > 0) date::set_weekday(out, weekday);
                break;
        }
        return true;
    }
};

}  // namespace

void load_date(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    DateText d{s.text + start, s.text + end};
    Cell made;
    if (!d.read() || d.p != d.end || !d.fields_in_range() || !d.make(&made)) throw_error(s, start, end, TYPE_DATE);
    s.pos = end;
    if (load) push_value(s, made);
}

}  // namespace kov::lexer

/*
 * Builds, prints, calculates with and takes apart times, each held as one double count of seconds.
 * Hours, minutes and seconds are worked out from that double when a time is printed or a field is
 * read, and a path write shifts the double by the change in one field. The arithmetic actions take
 * their operands from stack arguments 0 and 1, deal with the pairs of types that need special
 * care, then leave the calculation to the float code or the date worker. Both make and to reduce
 * their spec to seconds through one function.
 */
#include "datatypes/time.h"

#include <charconv>
#include <cmath>

#include "datatypes/datatype.h"
#include "datatypes/float.h"
#include "datatypes/immediate.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/number.h"
#include "datatypes/string.h"
#include "runtime/stack.h"
#include "runtime/dtoa.h"
#include "runtime/error.h"
#include "runtime/memory.h"

namespace kov::time {

using namespace number;

Cell* push(double seconds) { return float_::make_typed(stack::push_slot(), TYPE_TIME, seconds); }

Cell* make_at(Cell* c, double seconds) {
    cell::set_type(c, TYPE_TIME);
    cell::put_double(c, seconds);
    return c;
}

// Appends the time at the block's tail from the two halves of its double: the low half goes in
// word 2, the high half in word 3, and word 1 stays 0.
Cell* make_in(const Cell* block_value, uint32_t high, uint32_t low) {
    return cell::make(block::alloc_tail(block_value), TYPE_TIME, 0, low, high);
}

int32_t get_hours(double seconds) { return integer::from_double_checked(std::trunc(seconds / kSecondsPerHour)); }

// The sign is dropped before the split: for -5400 seconds, fabs gives 5400, the remainder of an
// hour is 1800, and the answer is 30.
int32_t get_minutes(double seconds) {
    return integer::from_double_checked(std::floor(std::fmod(std::fabs(seconds), kSecondsPerHour) / kSecondsPerMinute));
}

Cell* get_field(const Cell* value, int field) {
    double t = get(value);
    switch (field) {
        case 1: return integer::push(get_hours(t));
        case 2: return integer::push(get_minutes(t));
        // fmod keeps the sign of its first operand, so -90.5 seconds gives -30.5.
        default: return float_::push(std::fmod(t, kSecondsPerMinute));
    }
}

int field_index(const Cell* word, const Cell* second) {
    // The word lookup is a hook. While it is unset, field stays 0 and the word is handled as
    // unknown.
    TimeFieldOfWord field_of = hooks().time_field_of_word;
    int field = field_of ? field_of(word) : 0;
    if (field >= 1 && field <= 3) return field;
    if (second && cell::type(second) == TYPE_TIME) error::fire(err::script::cannot_use, word, second);
    return -1;
}

// The whole text is written whatever the budget, which is only counted down by the text's length.
int append_text(double t, Cell* buffer, int budget) {
    if (float_::not_finite_q(t)) {
        // No field of an infinite or NaN time means anything: the float's
        // own text stands for the whole time.
        ShortText special = dtoa::digits(t, 0, false).text;
        string::append_c_bytes(buffer, special.chars, size_t(special.length));
        return budget - special.length;
    }
    // Hours can take up to 305 digits for the largest doubles.
    char text[340];
    int n = 0;
    // The sign is written first and removed, so floor and fmod below work on a magnitude: -3723.5
    // splits into 1, 2 and 3.5 and prints as -1:02:03.5.
    if (t < 0) {
        text[n++] = '-';
        t = -t;
    }
    double hours = std::floor(t / kSecondsPerHour);
    double minutes = std::floor(std::fmod(t, kSecondsPerHour) / kSecondsPerMinute);
    double s = std::fmod(t, kSecondsPerMinute);

    ShortText seconds;
    // Anything under a microsecond past the minute prints as plain 00.
    if (s < 1e-06) {
        seconds.append("00");
    } else {
        seconds = float_::format(s, float_::KIND_SECONDS);
        // Pads a single digit before the point, so 5 becomes 05 and 3.5 becomes 03.5.
        if (seconds.length == 1 || seconds.chars[1] == '.') seconds.insert(0, "0");
        // Six significant digits can round the seconds up to a whole
        // minute: carry it, so a text never shows 60 seconds.
        if (seconds.view() == "60") {
            // The carry has to come before any hours or minutes are written. For 3599.9999999 the
            // split is 0, 59 and 59.9999999; the seconds round to 60, minutes go from 59 to 60 and
            // back to 0, hours become 1, and the text is 1:00:00.
            seconds = ShortText{};
            seconds.append("00");
            if (++minutes == 60) {
                minutes = 0;
                hours++;
            }
        }
    }

    // The bound is 2 to the power 31. A cast to int32_t is defined only below it, so 2147483647
    // hours is the last count to go through integer::format.
    if (hours < 2147483648.0) {
        ShortText h = integer::format(int32_t(hours));
        for (int i = 0; i < h.length; i++) text[n++] = h.chars[i];
    } else {
        // Beyond 32 bits the hours are written with all their digits.
        n = int(std::to_chars(text + n, text + sizeof text, hours, std::chars_format::fixed).ptr - text);
    }
    int m = int(minutes);
    text[n++] = ':';
    text[n++] = char('0' + m / 10);
    text[n++] = char('0' + m % 10);
    text[n++] = ':';
    for (int i = 0; i < seconds.length; i++) text[n++] = seconds.chars[i];
    string::append_c_bytes(buffer, text, size_t(n));
    return budget - n;
}

namespace {

// ---- make and to ----

// [hours minutes seconds]: integers, the seconds may be a float!; only the
// first value may be negative, which makes the whole time negative.
double from_block(Cell* spec) {
    // Missing values count as 0, so [1 30] gives 5400 seconds and an empty block gives 0.
    uint32_t count;
    const Cell* items = block_items(spec, &count);
    if (count > 3) fire_bad_to(TYPE_TIME, spec);
    double parts[3] = {0, 0, 0};
    bool negative = false;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t type = cell::type(&items[i]);
        if (type == TYPE_INTEGER) parts[i] = integer::get(&items[i]);
        else if (type == TYPE_FLOAT && i == 2) parts[i] = cell::get_double(&items[i]);
        else fire_bad_to(TYPE_TIME, spec);
        // The sign is held apart so that the later parts add to the magnitude: [-1 30] sums 3600
        // and 1800, then negates to -5400. Adding 1800 to -3600 would give -1800, half an hour
        // instead of an hour and a half.
        if (parts[i] < 0) {
            if (i > 0) fire_bad_to(TYPE_TIME, spec);
            negative = true;
            parts[i] = -parts[i];
        }
    }
    double total = parts[0] * kSecondsPerHour + parts[1] * kSecondsPerMinute + parts[2];
    return negative ? -total : total;
}

// Serves both make and to, and ignores the prototype. A time! spec is answered as the same cell
// with nothing pushed; the other accepted types push a new time.
Cell* to(Cell*, Cell* spec, int) {
    uint32_t type = cell::type(spec);
    double seconds;
    switch (type) {
        case TYPE_TIME: return spec;
        case TYPE_INTEGER: seconds = integer::get(spec); break;
        case TYPE_FLOAT:
        case TYPE_PERCENT: seconds = cell::get_double(spec); break;
        default:
            if (block_type_q(type)) {
                seconds = from_block(spec);
            } else {
                // The limit check keeps the type id inside the converter table. A type without a
                // converter raises the same error as a malformed block.
                ToDouble convert = type < TYPE_ID_LIMIT ? hooks().to_double[type] : nullptr;
                if (!convert) fire_bad_to(TYPE_TIME, spec);
                seconds = convert(spec, TYPE_TIME);
            }
    }
    return push(seconds);
}

// ---- text ----

int form(Cell* value, Cell* buffer, Cell*, int part) { return append_text(get(value), buffer, part); }

int mold(Cell* value, Cell* buffer, bool, bool, bool, Cell*, int part, int) {
    return append_text(get(value), buffer, part);
}

// ---- arithmetic ----

void add() {
    Cell* left = stack::arg(0);
    Cell* right = stack::arg(1);
    if (cell::type(right) == TYPE_DATE) {
        MathWorker worker = worker_for(TYPE_DATE);
        // The seconds must be read before the next line copies the date over them. The operands
        // then stand as date and time, the order in which the date worker is called.
        double seconds = get(left);
        *left = *right;
        float_::make_typed(right, TYPE_TIME, seconds);
        worker(OP_ADD);
        return;
    }
    float_::math_op(OP_ADD);
}

// A date cannot be taken from a time, so that pair is refused before the float code sees it.
void subtract() {
    if (cell::type(stack::arg(1)) == TYPE_DATE) fire_word_type(err::script::not_related, "subtract", TYPE_TIME);
    float_::math_op(OP_SUBTRACT);
}

void multiply() {
    if (cell::type(stack::arg(1)) == TYPE_TIME) fire_word_type(err::script::not_related, "multiply", TYPE_TIME);
    float_::math_op(OP_MULTIPLY);
}

// A time divided by a time is a plain ratio.
void divide() {
    // The divisor's type is noted before math_op works on the argument cells. For a ratio the
    // double is kept and only its type changes: 2:00:00 divided by 1:00:00 is 7200 / 3600, the
    // float 2.0 and not a time of two seconds.
    bool ratio = cell::type(stack::arg(1)) == TYPE_TIME;
    Cell* result = float_::math_op(OP_DIVIDE);
    if (ratio) float_::make_typed(result, TYPE_FLOAT, cell::get_double(result));
}

void round(Cell* value, Cell* scale, bool even, bool down, bool half_down, bool floor, bool ceiling,
           bool half_ceiling) {
    double r = float_::round_double(get(value), false, scale, even, down, half_down, floor, ceiling,
                                    half_ceiling);
    // An integer! scale gives whole seconds; they stay seconds of a time!.
    if (scale && cell::type(scale) == TYPE_INTEGER) r = std::trunc(r);
    float_::make_typed(value, TYPE_TIME, r);
}

// The parity of the whole seconds of the minute, nudged by a microsecond so
// that 2.9999999 counts as 3.
bool odd(Cell* value) {
    double t = get(value);
    // The nudge points away from zero for either sign, so -2.9999999 also counts as 3 whole
    // seconds.
    double s = t >= 0 ? t + 1e-06 : t - 1e-06;
    double whole = std::trunc(std::fmod(s, kSecondsPerMinute));
    // The remainder takes the sign of the operand: -3 leaves -1, so the test is against 0 and not
    // 1.
    return std::fmod(whole, 2.0) != 0;
}

bool even(Cell* value) { return !odd(value); }

// ---- fields ----

Cell* pick(Cell* value, int index, Cell* index_cell) {
    int field = index;
    // The value itself is passed as the second argument, so an unknown word raises cannot-use
    // inside field_index and does not get as far as the range check.
    if (index_cell && cell::type(index_cell) == TYPE_WORD) field = field_index(index_cell, value);
    if (field < 1 || field > 3) {
        Cell number;
        // The error needs a cell to show, so a bare index is wrapped in a temporary integer!.
        if (!index_cell) index_cell = integer::make_at(cell::make(&number, TYPE_INTEGER), index);
        error::fire(err::script::out_of_range, index_cell);
    }
    return get_field(value, field);
}

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* holder, Cell* word, int, bool, bool,
                bool, bool notify) {
    int field = -1;
    uint32_t element_type = cell::type(element);
    if (element_type == TYPE_INTEGER) {
        int32_t n = integer::get(element);
        if (n >= 1 && n <= 3) field = n;
    } else if (element_type == TYPE_WORD) {
        // The path is passed as the second argument. Unless that cell is a time!, an unknown word
        // answers -1 and is reported below as an invalid path, like an integer outside 1 to 3.
        field = field_index(element, path);
    }
    if (field < 1) error::fire(err::script::invalid_path, path ? path : none::value(), element);

    if (!value) {
        // get_field pushes its answer and the pop gives the slot back, so the caller must use the
        // returned cell before anything else is pushed.
        Cell* reached = get_field(parent, field);
        stack::pop(1);
        return reached;
    }

    uint32_t value_type = cell::type(value);
    // A fraction is accepted for the seconds only; hours and minutes take integers.
    bool accepted = value_type == TYPE_INTEGER || (field == 3 && value_type == TYPE_FLOAT);
    if (!accepted) error::fire(err::script::invalid_arg, value);
    double v = value_type == TYPE_INTEGER ? double(integer::get(value)) : cell::get_double(value);

    bool report = notify && holder;
    // Copied before the parent changes, because the report needs both the old and the new value.
    const Cell old = *parent;
    double t = get(parent);
    // Each case moves the total by the difference between the present field and the new one,
    // leaving the other fields alone. With 1:30:00, 5400 seconds, setting the hours to 3 subtracts
    // (1 - 3) * 3600 and gives 12600, or 3:30:00. The new value has no range check, so it can
    // carry: setting the minutes to 90 gives 9000, or 2:30:00.
    switch (field) {
        case 1: t -= (std::floor(t / kSecondsPerHour) - v) * kSecondsPerHour; break;
        case 2: t -= (std::floor(std::fmod(t, kSecondsPerHour) / kSecondsPerMinute) - v) * kSecondsPerMinute; break;
        default: t -= std::fmod(t, kSecondsPerMinute) - v; break;
    }
    cell::put_double(parent, t);
    if (report) immediate::report_set_path(holder, word, &old, parent, value, field);
    return value;
}

}  // namespace

// The row starts empty, so a float! action reaches time! only where inherit names it.
void init() {
    datatype::register_type(TYPE_TIME, TYPE_FLOAT, "time!",
                            ActionRow::empty()
                                .set<ACT_MAKE>(to)
                                .set<ACT_TO>(to)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_EVAL_PATH>(eval_path)
                                .set<ACT_ADD>(add)
                                .set<ACT_DIVIDE>(divide)
                                .set<ACT_MULTIPLY>(multiply)
                                .set<ACT_ROUND>(round)
                                .set<ACT_SUBTRACT>(subtract)
                                .set<ACT_EVEN_Q>(even)
                                .set<ACT_ODD_Q>(odd)
                                .set<ACT_PICK>(pick)
                                .inherit(ACT_RANDOM)
                                .inherit(ACT_COMPARE)
                                .inherit(ACT_ABSOLUTE)
                                .inherit(ACT_NEGATE)
                                .inherit(ACT_REMAINDER));
}

}  // namespace kov::time

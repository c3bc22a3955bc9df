// money!: an exact decimal amount with an optional currency.
//
// Cell: word 0 the header, type 49, with the sign in bit 14 (1 negative);
// byte 4 the currency, 0 for none or the 1-based index of its code in the
// currency list; bytes 5-15 the amount: 22 decimal digits in packed BCD,
// most significant first, the high nibble of each byte before its low
// one. Digit positions run 1-22; position 17 is the units digit, 18-22 the
// five decimals. The layout is stored data (the binary value format and
// hashing see it), so it is kept bit for bit.
//
// Arithmetic never passes through binary floating point. Internally an
// amount is read as a 128-bit count of 10^-5 units (below 10^22); every
// result is truncated toward zero at the fifth decimal. A result that does
// not fit raises script `type-limit` with money!, and so does a non-zero
// product or quotient that truncates to zero. An operation that fails
// writes nothing.
//
// The sign of a value is 0 when its amount is zero, whatever the sign bit
// says: a zero with the sign bit set is zero everywhere.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::money {

constexpr uint32_t kSignBit = 0x4000;
constexpr int kAmountBytes = 11;
constexpr int kCurrencyLimit = 255;
constexpr int kStartCurrencies = 170;

using Units = unsigned __int128;  // an amount in 10^-5, below 10^22

// ---- Cell --------------------------------------------------------------------

inline uint8_t* amount_bytes(Cell* c) { return reinterpret_cast<uint8_t*>(c) + 5; }
inline const uint8_t* amount_bytes(const Cell* c) { return reinterpret_cast<const uint8_t*>(c) + 5; }

Cell* make_at(Cell* c, bool negative, uint32_t currency, const uint8_t* amount);
Cell* push(bool negative, uint32_t currency, const uint8_t* amount);
// A value from a count of units; raises `type-limit` when it does not fit.
Cell* make_units(Cell* c, bool negative, uint32_t currency, Units units);

inline bool get_sign(const Cell* c) { return (c->header & kSignBit) != 0; }
inline void set_sign(Cell* c, bool negative) { c->header = negative ? c->header | kSignBit : c->header & ~kSignBit; }
inline void flip_sign(Cell* c) { c->header ^= kSignBit; }
inline void clear_sign(Cell* c) { c->header &= ~kSignBit; }
inline uint32_t get_currency(const Cell* c) { return c->data1 & 0xFF; }
inline void set_currency(Cell* c, uint32_t index) { c->data1 = (c->data1 & ~0xFFu) | (index & 0xFF); }
void clear(Cell* c);  // currency and amount

// ---- Digits ------------------------------------------------------------------

int get_digit(const uint8_t* amount, int position);
void set_digit(uint8_t* amount, int position, int digit);
// Digits from the first non-zero one to position 22; at least 1.
int digit_count(const uint8_t* amount);
Units units(const Cell* c);
bool amount_zero_q(const Cell* c);

// ---- Sign and comparison ---------------------------------------------------------

int sign(const Cell* c);
inline bool negative_q(const Cell* c) { return sign(c) < 0; }
inline bool zero_q(const Cell* c) { return sign(c) == 0; }
inline bool positive_q(const Cell* c) { return sign(c) > 0; }
int compare_amounts(const Cell* a, const Cell* b);

// ---- Arithmetic -----------------------------------------------------------------

// The operation (0 add ... 4 remainder) on two values; the result's currency
// is left to the caller. Raises without writing the result.
void do_op(const Cell* a, const Cell* b, int op, Cell* result);
// The arithmetic worker on arguments 0 and 1 of the current call.
void math_op(int op);
// Compare of a money! with any value under the code; -2 not comparable.
int compare(Cell* a, Cell* b, int op);
bool same_currency_q(const Cell* a, const Cell* b, bool strict);

// ---- Conversions -------------------------------------------------------------------

Cell* from_integer(Cell* c, int32_t i);
int32_t to_integer(const Cell* c);
bool too_big_for_integer_q(const Cell* c);
// Raises script `bad-make-arg` (money!, the float) for infinities, NaN,
// magnitudes below 10^-5 or from 10^17, and, with strict, more than five
// decimals.
Cell* from_float(Cell* c, double f, bool strict);
double to_float(const Cell* c);
bool float_overflow_q(double f);
bool float_underflow_q(double f);

// Builds a value from digit text: the integral digits lie between
// before_first (exclusive) and the point (or the end), the decimals after
// the point; apostrophes are skipped; decimals past the fifth are dropped.
// The currency is three letters or null. Answers null, leaving the cell,
// when the currency is unknown or the integral part has more than 17
// significant digits.
Cell* make_from_digits(Cell* c, bool negative, const uint8_t* currency, const uint8_t* before_first,
                       const uint8_t* point, const uint8_t* end);

// Reads money text as a literal writes it: an optional sign, an optional
// three-letter currency, "$", the amount (at most 17 integral digits with
// single apostrophes between them, "." or "," and at most 5 decimals).
// Answers false for anything else, leaving the cell.
bool scan(Cell* c, const uint8_t* text, uint32_t length);

// ---- Currencies -------------------------------------------------------------------

// 1-based index of the three-letter code (any case), or -1.
int currency_index_of_text(const uint8_t* text, uint32_t length);
// The upper-case code of an index 1.., or null.
const char* currency_code(uint32_t index);
int currency_count();
// Appends a new code (upper-cased) while the list holds fewer than 255;
// answers its index, or -1 when it is no three-letter code, already listed
// or the list is full.
int add_currency(const char* code);

// ---- Text -----------------------------------------------------------------------

// Appends the value's text; answers the characters appended.
int form_text(const Cell* c, Cell* buffer, bool all, bool group);

// ---- Hooks ----------------------------------------------------------------------

struct Hooks {
    // The currency index a word names (-1 when none); null until words exist.
    int (*currency_of_word)(const Cell* word);
    // Makes `out` the word of a currency code; null until words exist.
    void (*word_of_currency)(const char* code, Cell* out);
    // The accessor a word names: 1 code, 2 amount, 0 none.
    int (*accessor_of_word)(const Cell* word);
    // The money-digits option: the number of decimals form prints, or -1
    // when the option holds no integer! (then 2 is used).
    int (*digits_option)();
    // Enters the codes the locale's currency list gained since the last
    // call; null while no list exists.
    void (*sync_currencies)();
};
Hooks& hooks();

void init();

}  // namespace kov::money

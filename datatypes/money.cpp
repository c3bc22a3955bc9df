/*
 * Implements money! as a sign, a currency index and 22 packed decimal digits, 17 before the
 * decimal point and 5 after it. Arithmetic, comparison and rounding unpack the digits into one
 * integer of hundred-thousandths, and arithmetic and rounding write it back through `make_units`,
 * which enforces the range and drops the sign of zero. Text and floats instead enter as digits
 * through `make_from_digits`. Currency codes live in a shared table that can grow, and a look-up
 * that misses may call a hook to bring it up to date. `init` must run first, as it fills the
 * table, installs the word hooks and registers the type's actions.
 */
#include "datatypes/money.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "datatypes/datatype.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/number.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/lexer.h"
#include "evaluator/random.h"
#include "runtime/stack.h"
#include "runtime/dtoa.h"
#include "runtime/error.h"
#include "runtime/unicode.h"
#include "runtime/words.h"

namespace kov::money {

using namespace number;

namespace {

// Units in one whole: five decimals are kept, so an amount of 1.5 is 150000 units.
constexpr Units kScale = 100000;
constexpr Units pow10(int n) {
    Units v = 1;
    while (n-- > 0) v *= 10;
    return v;
}
// 10^22 units is 10^17 wholes, which would need an 18th digit before the decimal point.
constexpr Units kLimit = pow10(22);  // first amount that does not fit
using Signed = __int128;

// The list starts with these codes in this order; their indexes are stored
// data, so the order never changes and new codes are only appended.
const char kStartCodes[kStartCurrencies][4] = {
    "AED", "AFN", "ALL", "AMD", "ANG", "AOA", "ARS", "AUD", "AWG", "AZN", "BAM", "BBD", "BDT", "BTC", "BGN",
    "BHD", "BIF", "BMD", "BND", "BOB", "BRL", "BSD", "BTN", "BWP", "BYN", "BZD", "CAD", "CDF", "CHF", "CKD",
    "CLP", "CNY", "COP", "CRC", "CUC", "CUP", "CVE", "CZK", "DJF", "DKK", "DOP", "DZD", "EGP", "ERN", "ETB",
    "ETH", "EUR", "FJD", "FKP", "FOK", "GBP", "GEL", "GGP", "GHS", "GIP", "GMD", "GNF", "GTQ", "GYD", "HKD",
    "HNL", "HRK", "HTG", "HUF", "IDR", "ILS", "IMP", "INR", "IQD", "IRR", "ISK", "JEP", "JMD", "JOD", "JPY",
    "KES", "KGS", "KHR", "KID", "KMF", "KPW", "KRW", "KWD", "KYD", "KZT", "LAK", "LBP", "LKR", "LRD", "LSL",
    "LYD", "MAD", "MDL", "MGA", "MKD", "MMK", "MNT", "MOP", "MRU", "MUR", "MVR", "MWK", "MXN", "MYR", "MZN",
    "NAD", "NGN", "NIO", "NOK", "NPR", "NZD", "OMR", "PAB", "PEN", "PGK", "PHP", "PKR", "PLN", "PND", "PRB",
    "PYG", "QAR", "KOV", "RON", "RSD", "RUB", "RWF", "SAR", "SBD", "SCR", "SDG", "SEK", "SGD", "SHP", "SLL",
    "SLS", "SOS", "SRD", "SSP", "STN", "SYP", "SZL", "THB", "TJS", "TMT", "TND", "TOP", "TRY", "TTD", "TVD",
    "TWD", "TZS", "UAH", "UGX", "USD", "UYU", "UZS", "VES", "VND", "VUV", "WST", "CFA", "XAF", "XCD", "XOF",
    "CFP", "XPF", "YER", "ZAR", "ZMW",
};

// Row `i` holds the code of index `i + 1`; index 0 in a cell means no currency. Codes are stored
// in upper case with a closing zero byte.
char g_codes[kCurrencyLimit][4];
int g_count = 0;

// Any hook may be null. The callers test for that and either raise `not_done` or fall back to a
// default.
Hooks g_hooks = {nullptr, nullptr, nullptr, nullptr, nullptr};

[[noreturn]] void fire_limit() { fire_type(err::script::type_limit, TYPE_MONEY); }

[[noreturn]] void fire_bad_make(const Cell* spec) {
    Cell type;
    datatype::make_at(&type, TYPE_MONEY);
    error::fire(err::script::bad_make_arg, &type, spec);
}

inline uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

// Eleven digits fit a 64-bit word: the amount is handled as two halves so
// that only one 128-bit division is needed per conversion.
constexpr uint64_t kHalf = 100000000000ull;  // 10^11

// Writes eleven digits from the last position to the first, leading zeros included. `v` must be
// below 10^11, as higher digits would be lost.
void write_half(uint8_t* bytes, uint64_t v, int first_position) {
    for (int p = first_position + 10; p >= first_position; p--) {
        set_digit(bytes, p, int(v % 10));
        v /= 10;
    }
}

// Needs `u` below `kLimit`, so that the quotient also fits in eleven digits. For 150000 units the
// high half is 0 and the low half puts 1 at position 17 and 5 at position 18, on either side of
// the decimal point.
void write_units(uint8_t* amount, Units u) {
    std::memset(amount, 0, kAmountBytes);
    write_half(amount, uint64_t(u / kHalf), 1);
    write_half(amount, uint64_t(u % kHalf), 12);
}

}  // namespace

Hooks& hooks() { return g_hooks; }

// ---- Cell ------------------------------------------------------------------------

Cell* make_at(Cell* c, bool negative, uint32_t currency, const uint8_t* amount) {
    // The sign is a bit in the header, apart from the digits. The amount is copied as given, so a
    // negative zero can be stored here; `sign` treats it as zero.
    cell::make(c, TYPE_MONEY | (negative ? kSignBit : 0));
    set_currency(c, currency);
    std::memcpy(amount_bytes(c), amount, kAmountBytes);
    return c;
}

Cell* push(bool negative, uint32_t currency, const uint8_t* amount) {
    return make_at(stack::push_slot(), negative, currency, amount);
}

Cell* make_units(Cell* c, bool negative, uint32_t currency, Units u) {
    // The range check for amounts given in units: anything that needs a 23rd digit raises
    // `type_limit`. A result of zero loses its minus sign.
    if (u >= kLimit) fire_limit();
    uint8_t amount[kAmountBytes];
    write_units(amount, u);
    return make_at(c, negative && u != 0, currency, amount);
}

void clear(Cell* c) {
    set_currency(c, 0);
    std::memset(amount_bytes(c), 0, kAmountBytes);
}

// ---- Digits ------------------------------------------------------------------------

int get_digit(const uint8_t* amount, int p) {
    // Positions run from 1, the highest digit, to 22, two to a byte with the odd one in the upper
    // half. Positions 17 and 18 both fall in byte 8, so the last whole digit and the first decimal
    // share a byte.
    uint8_t byte = amount[(p + 1) / 2 - 1];
    return (p & 1) ? byte >> 4 : byte & 15;
}

// Replaces one half of the byte and keeps its neighbour. `digit` must be 0 to 9, as a value above
// 15 would spill into the other half.
void set_digit(uint8_t* amount, int p, int digit) {
    uint8_t& byte = amount[(p + 1) / 2 - 1];
    byte = (p & 1) ? uint8_t((byte & 0x0F) | digit << 4) : uint8_t((byte & 0xF0) | digit);
}

// Counts from the first nonzero digit through the last decimal, so an amount of 1 has 6 digits and
// 0.5 has 5. Zero counts as one digit.
int digit_count(const uint8_t* amount) {
    for (int p = 1; p <= 22; p++)
        if (get_digit(amount, p)) return 23 - p;
    return 1;
}

// The magnitude alone; callers take the sign from `sign`. Each half is gathered in a 64-bit word
// and they are joined in a single wide multiplication, the reverse of `write_units`.
Units units(const Cell* c) {
    const uint8_t* amount = amount_bytes(c);
    uint64_t high = 0, low = 0;
    for (int p = 1; p <= 11; p++) high = high * 10 + uint64_t(get_digit(amount, p) % 10);
    for (int p = 12; p <= 22; p++) low = low * 10 + uint64_t(get_digit(amount, p) % 10);
    return Units(high) * kHalf + low;
}

bool amount_zero_q(const Cell* c) {
    const uint8_t* amount = amount_bytes(c);
    for (int i = 0; i < kAmountBytes; i++)
        if (amount[i]) return false;
    return true;
}

// Zero is tested before the sign bit, so a stored minus on a zero amount has no effect in
// comparison, arithmetic or display.
int sign(const Cell* c) { return amount_zero_q(c) ? 0 : get_sign(c) ? -1 : 1; }

// Currencies are ignored here; callers check them first. Differing signs decide alone, and for two
// negatives the order of magnitudes is turned around: -3 against -2 gives magnitude 1 and the
// answer -1.
int compare_amounts(const Cell* a, const Cell* b) {
    int sa = sign(a), sb = sign(b);
    if (sa != sb) return sa < sb ? -1 : 1;
    Units ua = units(a), ub = units(b);
    int magnitude = ua < ub ? -1 : ua > ub ? 1 : 0;
    return sa < 0 ? -magnitude : magnitude;
}

// ---- Arithmetic ----------------------------------------------------------------------

void do_op(const Cell* a, const Cell* b, int op, Cell* result) {
    // Works on magnitudes with the signs kept apart. The result is written without a currency,
    // which the caller has to set.
    Units ua = units(a), ub = units(b);
    int sa = sign(a), sb = sign(b);
    bool negative = false;
    Units r = 0;
    switch (op) {
        case OP_ADD:
        case OP_SUBTRACT: {
            // Both operands are below 10^22, so their signed sum or difference stays far inside
            // 128 bits and can be checked against the limit afterwards.
            Signed va = sa < 0 ? -Signed(ua) : Signed(ua);
            Signed vb = sb < 0 ? -Signed(ub) : Signed(ub);
            Signed v = op == OP_ADD ? va + vb : va - vb;
            negative = v < 0;
            r = Units(negative ? -v : v);
            if (r >= kLimit) fire_limit();
            break;
        }
        case OP_MULTIPLY:
            if (sa == 0 || sb == 0) break;
            // Digit counts above 28 in all cannot give a product that fits,
            // and below it the product stays inside 128 bits.
            if (digit_count(amount_bytes(a)) + digit_count(amount_bytes(b)) > 28) fire_limit();
            // Both factors carry the scale, so it is divided out once: 1.5 times 2 is 150000 *
            // 200000 / 100000 = 300000 units, or 3. Digits past the fifth decimal are cut off.
            r = ua * ub / kScale;
            // Neither factor is zero here, so a product of 0 is too small for five decimals and
            // raises `type_limit`, just as one that is too large does.
            if (r == 0 || r >= kLimit) fire_limit();
            negative = sa != sb;
            break;
        case OP_DIVIDE:
            if (sb == 0) error::fire(err::math::zero_divide);
            if (sa == 0) break;
            // Scaling up before the division keeps five decimals: 10 by 3 is 1000000 * 100000 /
            // 300000 = 333333 units, or 3.33333, cut and not rounded. A quotient that comes out as
            // 0 raises.
            r = ua * kScale / ub;
            if (r == 0 || r >= kLimit) fire_limit();
            negative = sa != sb;
            break;
        case OP_REMAINDER:
            if (sb == 0) error::fire(err::math::zero_divide);
            if (sa == 0) break;
            r = ua % ub;
            // The remainder takes the sign of the left operand: -7 by 3 gives -1.
            negative = sa < 0;
            break;
        default: fire_type(err::script::invalid_type, TYPE_MONEY);
    }
    make_units(result, negative, 0, r);
}

bool same_currency_q(const Cell* a, const Cell* b, bool strict) {
    uint32_t ca = get_currency(a), cb = get_currency(b);
    // In the lenient test an amount without a currency goes with every currency; in the strict
    // test it matches just another amount without one.
    return ca == cb || (!strict && (ca == 0 || cb == 0));
}

namespace {

// An operand as money: integers exactly, floats and percents with their
// decimals past the fifth dropped.
Cell operand(const Cell* v, int op) {
    Cell m;
    switch (cell::type(v)) {
        case TYPE_MONEY: return *v;
        case TYPE_INTEGER: return *from_integer(&m, integer::get(v));
        case TYPE_FLOAT:
        case TYPE_PERCENT: return *from_float(&m, cell::get_double(v), false);
        default: refuse_operand(op, cell::type(v));
    }
}

}  // namespace

void math_op(int op) {
    Cell* left = stack::arg(0);
    Cell* right = stack::arg(1);
    uint32_t lt = cell::type(left), rt = cell::type(right);
    // Money times money is refused, as is dividing a plain number by money or taking its remainder
    // by money. Multiplying money by a number works in either order.
    if ((op == OP_MULTIPLY && lt == TYPE_MONEY && rt == TYPE_MONEY) ||
        ((op == OP_DIVIDE || op == OP_REMAINDER) && lt != TYPE_MONEY))
        fire_type(err::script::invalid_type, lt);
    if (op > OP_REMAINDER) fire_type(err::script::invalid_type, TYPE_MONEY);
    Cell a = operand(left, op), b = operand(right, op);
    if (!same_currency_q(&a, &b, false)) error::fire(err::script::wrong_denom, &a, &b);
    // The right operand's currency is used when it has one, else the left's. The check above has
    // made sure that two given currencies agree.
    uint32_t currency = get_currency(&b) ? get_currency(&b) : get_currency(&a);
    Cell result;
    do_op(&a, &b, op, &result);
    // Money divided by money is a ratio and becomes a float! without a currency. It has been
    // through `do_op`, so it carries at most five decimals.
    if (op == OP_DIVIDE && lt == TYPE_MONEY && rt == TYPE_MONEY) {
        float_::make_at(left, to_float(&result));
        return;
    }
    set_currency(&result, currency);
    *left = result;
}

// ---- Conversions -----------------------------------------------------------------------

Cell* from_integer(Cell* c, int32_t i) {
    // Widened before the sign is turned, because the negation of -2147483648 does not fit in 32
    // bits.
    int64_t magnitude = i < 0 ? -int64_t(i) : int64_t(i);
    return make_units(c, i < 0, 0, Units(magnitude) * kScale);
}

bool too_big_for_integer_q(const Cell* c) {
    int s = sign(c);
    if (s == 0) return false;
    // Just the whole part is compared, so 2147483647.99999 still fits. The negative side reaches
    // one further, to 2147483648.
    Units whole = units(c) / kScale;
    return s > 0 ? whole > 2147483647u : whole > 2147483648u;
}

int32_t to_integer(const Cell* c) {
    if (too_big_for_integer_q(c)) fire_type(err::script::type_limit, TYPE_INTEGER);
    int64_t whole = int64_t(units(c) / kScale);
    // The decimals are dropped toward zero: -1.9 becomes -1.
    return int32_t(sign(c) < 0 ? -whole : whole);
}

// 1e17 is the smallest magnitude with 18 digits before the decimal point.
bool float_overflow_q(double f) { return std::fabs(f) >= 1e17; }
// A nonzero value below the last decimal kept; zero itself is not an underflow.
bool float_underflow_q(double f) { return f != 0 && std::fabs(f) < 1e-05; }

// Goes through decimal text, so the money gets the digits a reader sees for the float and not the
// tail of its binary value. With `strict`, more than five decimals raise; without it they are cut.
// 0.30000000000000004 raises in the first case and gives 0.3 in the second.
Cell* from_float(Cell* c, double f, bool strict) {
    Cell spec;
    float_::make_at(&spec, f);
    if (float_::not_finite_q(f) || float_overflow_q(f) || float_underflow_q(f)) fire_bad_make(&spec);
    // The shortest text that reads back as the same double, in fixed form.
    // text[0] stands before the first digit when there is no sign.
    char text[64] = {' '};
    auto done = std::to_chars(text + 1, text + sizeof text, f, std::chars_format::fixed);
    const uint8_t* begin = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* end = reinterpret_cast<const uint8_t*>(done.ptr);
    bool negative = text[1] == '-';
    const uint8_t* point = static_cast<const uint8_t*>(std::memchr(begin, '.', size_t(end - begin)));
    if (strict && point && end - point - 1 > 5) fire_bad_make(&spec);
    Cell made;
    // No null answer can come back here: there is no currency to look up, and the check against
    // 1e17 limits the whole part to 17 digits.
    make_from_digits(&made, negative, nullptr, negative ? begin + 1 : begin, point, end);
    *c = made;
    return c;
}

double to_float(const Cell* c) {
    if (sign(c) == 0) return 0.0;
    // The amount is spelled out in decimal and read back, so rounding to a double happens once.
    // Converting the units to a double and dividing by the scale could round twice.
    Units u = units(c);
    char text[32];
    int n = 0;
    char digits[24];
    int k = 0;
    Units whole = u / kScale, fraction = u % kScale;
    do {
        digits[k++] = char('0' + int(whole % 10));
        whole /= 10;
    } while (whole);
    while (k) text[n++] = digits[--k];
    text[n++] = '.';
    // Writes five decimals with their leading zeros: for 0.05 the fraction is 5000 units and the
    // text after the point is 05000.
    for (Units d = kScale / 10; d; d /= 10) text[n++] = char('0' + int(fraction / d % 10));
    int left = 0;
    double value = dtoa::strtod(text, text + n, 0, &left);
    return sign(c) < 0 ? -value : value;
}

Cell* make_from_digits(Cell* c, bool negative, const uint8_t* currency, const uint8_t* before_first,
                       const uint8_t* point, const uint8_t* end) {
    uint32_t index = 0;
    if (currency) {
        // Answers null for an unknown code and leaves `c` unwritten, as it does for a whole part
        // that is too long.
        int found = currency_index_of_text(currency, 3);
        if (found < 0) return nullptr;
        index = uint32_t(found);
    }
    uint8_t amount[kAmountBytes] = {};
    int p = 17;
    // Whole digits are placed from the decimal point leftward, starting at position 17, and group
    // marks are skipped. `before_first` points one before the first digit and ends the walk. For
    // 1'234 the digits 4, 3, 2 and 1 land at positions 17, 16, 15 and 14.
    for (const uint8_t* q = (point ? point : end) - 1; q > before_first; q--) {
        if (*q == '\'') continue;
        int digit = *q - '0';
        // All 17 positions are filled. Further leading zeros change nothing and are passed over.
        if (p < 1) {
            if (digit) return nullptr;  // an 18th significant digit would be lost
            continue;
        }
        set_digit(amount, p--, digit);
    }
    if (point) {
        p = 18;
        // Decimals run rightward from position 18 and stop after five; any further ones are
        // dropped without an error, so a caller that must refuse them checks beforehand.
        for (const uint8_t* q = point + 1; q < end && p <= 22; q++) {
            if (*q == '\'') continue;
            set_digit(amount, p++, *q - '0');
        }
    }
    return make_at(c, negative, index, amount);
}

// Accepts an optional sign, an optional three-letter code, a dollar sign, whole digits with single
// quotes between groups, and up to five decimals after a point or comma. Answers false without
// touching `c` when the text does not fit that form, has too many digits or names an unknown
// currency.
bool scan(Cell* c, const uint8_t* text, uint32_t length) {
    const uint8_t* p = text;
    const uint8_t* end = text + length;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    const uint8_t* dollar = static_cast<const uint8_t*>(std::memchr(p, '$', size_t(end - p)));
    if (!dollar) return false;
    const uint8_t* currency = nullptr;
    if (dollar - p == 3) currency = p;
    else if (dollar != p) return false;
    const uint8_t* q = dollar + 1;
    // At least one digit must follow the dollar sign, so an amount below one needs its leading
    // zero.
    if (q == end || *q == '.' || *q == ',' || *q == '\'') return false;
    const uint8_t* before_first = dollar;
    int digits = 0;
    const uint8_t* point = nullptr;
    uint8_t previous = 0;
    for (; q < end; q++) {
        if (*q == '.' || *q == ',') {
            point = q;
            break;
        }
        if (*q == '\'') {
            if (previous == '\'') return false;
        } else if (*q >= '0' && *q <= '9') {
            // Leading zeros are not counted, so the limit of 17 applies to the digits that have to
            // be stored.
            if (digits || *q != '0') digits++;
        } else {
            return false;
        }
        previous = *q;
    }
    if (previous == '\'' || digits > 17) return false;
    if (point) {
        if (point + 1 == end || point[1] == '\'') return false;
        int decimals = 0;
        for (q = point + 1; q < end; q++) {
            if (*q == '\'') continue;
            // A sixth decimal is refused here; `make_from_digits` would drop it silently.
            if (*q < '0' || *q > '9' || ++decimals > 5) return false;
        }
    }
    uint8_t code[3];
    if (currency)
        for (int i = 0; i < 3; i++) code[i] = upper(currency[i]);
    Cell made;
    if (!make_from_digits(&made, negative, currency ? code : nullptr, before_first, point, end)) return false;
    *c = made;
    return true;
}

// ---- Currencies -------------------------------------------------------------------------

namespace {

// Answers the index from 1, or -1. `text` must hold at least three bytes. The stored codes are
// already in upper case, so the given letters alone are folded.
int listed_index(const uint8_t* text) {
    for (int i = 0; i < g_count; i++)
        if (upper(text[0]) == uint8_t(g_codes[i][0]) && upper(text[1]) == uint8_t(g_codes[i][1]) &&
            upper(text[2]) == uint8_t(g_codes[i][2]))
            return i + 1;
    return -1;
}

}  // namespace

// A code the table lacks may have been appended to the locale's list since.
int currency_index_of_text(const uint8_t* text, uint32_t length) {
    if (length != 3) return -1;
    int index = listed_index(text);
    // The hook is called on a miss alone, and the table is searched once more after it. A code
    // still not found answers -1.
    if (index < 0 && g_hooks.sync_currencies) {
        g_hooks.sync_currencies();
        index = listed_index(text);
    }
    return index;
}

const char* currency_code(uint32_t index) {
    // An index beyond the table may belong to a code not yet taken over, so the table is
    // synchronised before giving up. Index 0 and indexes still unknown answer null, which callers
    // treat as no currency.
    if (int(index) > g_count && g_hooks.sync_currencies) g_hooks.sync_currencies();
    return index >= 1 && int(index) <= g_count ? g_codes[index - 1] : nullptr;
}

int currency_count() { return g_count; }

// Answers the new index, or -1 when the table is full, the code is not three ASCII letters, or it
// is listed already. The duplicate test uses the plain `listed_index`, so adding a code does not
// set off the sync hook.
int add_currency(const char* code) {
    if (g_count >= kCurrencyLimit || std::strlen(code) != 3) return -1;
    uint8_t text[3];
    for (int i = 0; i < 3; i++) {
        text[i] = upper(uint8_t(code[i]));
        if (text[i] < 'A' || text[i] > 'Z') return -1;
    }
    if (listed_index(text) > 0) return -1;
    std::memcpy(g_codes[g_count], text, 3);
    g_codes[g_count][3] = 0;
    return ++g_count;
}

// ---- Text --------------------------------------------------------------------------------

int form_text(const Cell* c, Cell* buffer, bool all, bool group) {
    char text[48];
    int n = 0;
    if (sign(c) < 0) text[n++] = '-';
    if (const char* code = currency_code(get_currency(c))) {
        std::memcpy(text + n, code, 3);
        n += 3;
    }
    text[n++] = '$';
    const uint8_t* amount = amount_bytes(c);
    int count = digit_count(amount);
    // Five digits or fewer means that they are all decimals, so the whole part is written as a
    // single 0.
    if (count <= 5) {
        text[n++] = '0';
    } else {
        for (int p = 23 - count; p <= 17; p++) {
            text[n++] = char('0' + get_digit(amount, p));
            // A group mark follows positions 2, 5, 8, 11 and 14, which leaves three digits up to
            // position 17. The amount 1234 starts at position 14, so its mark comes after the 1.
            if (group && (p + 1) % 3 == 0 && p != 17) text[n++] = '\'';
        }
    }
    // Decimals shown: two without the hook or when it answers a negative number, at most five, and
    // five whenever `all` is set. Digits beyond that are cut and not rounded, so 1.999 is shown as
    // 1.99; a setting of 0 leaves out the point too.
    int d = g_hooks.digits_option ? g_hooks.digits_option() : 2;
    if (d < 0) d = 2;
    if (all || d > 5) d = 5;
    if (d > 0) {
        text[n++] = '.';
        for (int p = 18; p < 18 + d; p++) text[n++] = char('0' + get_digit(amount, p));
    }
    string::append_c_bytes(buffer, text, size_t(n));
    return n;
}

// ---- Comparison ----------------------------------------------------------------------------

int compare(Cell* a, Cell* b, int op) {
    bool strict = op == COMP_STRICT_EQUAL || op == COMP_SAME || op == COMP_FIND;
    uint32_t bt = cell::type(b);
    // Under the strict codes a number differs from any money, even when the amounts are equal.
    if (strict && bt != TYPE_MONEY) return 1;
    switch (bt) {
        case TYPE_MONEY:
            switch (op) {
                case COMP_SORT:
                case COMP_CASE_SORT: {
                    const char* ca = currency_code(get_currency(a));
                    const char* cb = currency_code(get_currency(b));
                    // Sorting must not stop on mixed currencies, so it orders by code first, with
                    // amounts that have none in front, and by amount within one code.
                    if (!ca != !cb) return ca ? 1 : -1;
                    if (ca) {
                        int words = std::strcmp(ca, cb);
                        if (words) return words < 0 ? -1 : 1;
                    }
                    return compare_amounts(a, b);
                }
                case COMP_LESSER:
                case COMP_LESSER_EQUAL:
                case COMP_GREATER:
                case COMP_GREATER_EQUAL:
                    // Amounts in two different currencies have no order, so these operators raise,
                    // whereas the equality codes just answer that they differ.
                    if (!same_currency_q(a, b, false)) error::fire(err::script::wrong_denom, a, b);
                    return compare_amounts(a, b);
                case COMP_FIND:
                    // A searched amount without a currency matches an equal amount in any
                    // currency; one with a currency needs the same currency.
                    if (!same_currency_q(a, b, get_currency(b) != 0)) return 1;
                    return compare_amounts(a, b);
                default:
                    if (!same_currency_q(a, b, strict)) return 1;
                    return compare_amounts(a, b);
            }
        case TYPE_INTEGER: {
            Cell m;
            return compare_amounts(a, from_integer(&m, integer::get(b)));
        }
        case TYPE_FLOAT: {
            double f = cell::get_double(b);
            // A float too large for money is settled by its sign, since converting it would raise:
            // the money is less than a large positive float and greater than a large negative one.
            if (float_overflow_q(f)) return f > 0 ? -1 : 1;
            if (float_underflow_q(f)) {
                int s = sign(a);
                // The float lies closer to zero than the smallest nonzero amount, so a nonzero
                // money is decided by its own sign. Against zero money, a positive float is the
                // greater.
                return s != 0 ? s : f > 0 ? -1 : 1;
            }
            Cell m;
            return compare_amounts(a, from_float(&m, f, true));
        }
        default: return kNotComparable;
    }
}

namespace {

// A number compared with a money!: the money's view, turned around.
int compare_number(Cell* number, Cell* m, int op) {
    // The operands are swapped, so an ordering answer has to be negated: 5 against an amount of 3
    // asks for 3 against 5, gets -1 and answers 1. Equality codes pass through, and
    // `kNotComparable` is returned before any negation.
    int r = compare(m, number, op);
    if (r == kNotComparable) return r;
    switch (op) {
        case COMP_EQUAL:
        case COMP_NOT_EQUAL:
        case COMP_STRICT_EQUAL:
        case COMP_SAME:
        case COMP_FIND: return r;
        default: return -r;
    }
}

// ---- make and to ----------------------------------------------------------------------------

int currency_of(const Cell* word) {
    if (!g_hooks.currency_of_word) error::fire(err::internal::not_done);
    return g_hooks.currency_of_word(word);
}

// Reads an optional currency word, then an integer or float amount, then, after an integer only, a
// count of hundred-thousandths. Anything missing, left over or of another type raises with the
// whole block as the bad argument.
Cell* make_from_block(Cell* result, Cell* spec) {
    uint32_t count;
    const Cell* items = block_items(spec, &count);
    if (count < 1 || count > 3) fire_bad_make(spec);
    uint32_t i = 0;
    uint32_t currency = 0;
    if (cell::type(&items[0]) == TYPE_WORD) {
        int found = currency_of(&items[0]);
        if (found < 0) fire_bad_make(spec);
        currency = uint32_t(found);
        i++;
    }
    if (i >= count) fire_bad_make(spec);
    Cell amount;
    bool from_float_amount = false;
    switch (cell::type(&items[i])) {
        case TYPE_INTEGER: from_integer(&amount, integer::get(&items[i])); break;
        case TYPE_FLOAT:
            from_float(&amount, cell::get_double(&items[i]), true);
            from_float_amount = true;
            break;
        default: fire_bad_make(spec);
    }
    i++;
    if (i < count) {
        if (from_float_amount || cell::type(&items[i]) != TYPE_INTEGER) fire_bad_make(spec);
        int32_t fraction = integer::get(&items[i]);
        // The number is a count of units and not digits after a point: 1 followed by 50 is
        // 1.00050, while 1.5 is written as 1 and 50000.
        if (fraction < 0 || fraction > 99999) fire_bad_make(spec);
        // The fraction takes the sign of the whole part, so -1 and 50000 give -1.5 and not -0.5.
        bool negative = items[i - 1].data2 & 0x80000000u;  // the integer amount's sign
        Cell part;
        make_units(&part, negative, 0, Units(fraction));
        Cell sum;
        do_op(&amount, &part, OP_ADD, &sum);
        amount = sum;
        i++;
    }
    if (i != count) fire_bad_make(spec);
    // Set last, because the addition above builds its result without a currency.
    set_currency(&amount, currency);
    *result = amount;
    return result;
}

Cell* to(Cell*, Cell* spec, int) {
    uint32_t t = cell::type(spec);
    Cell made;
    switch (t) {
        // Money is answered as the caller's own cell; the other types are pushed as a new one.
        case TYPE_MONEY: return spec;
        case TYPE_INTEGER: from_integer(&made, integer::get(spec)); break;
        case TYPE_FLOAT: from_float(&made, cell::get_double(spec), true); break;
        default: {
            if (!text_type_q(t)) fire_bad_to(TYPE_MONEY, spec);
            int error = 0;
            Cell text = *spec;
            lexer::scan_money(string::head_unit(&text), string::count_to_tail(&text), string::buffer(&text)->unit(),
                              &error, &made);
            if (error) fire_bad_to(TYPE_MONEY, spec);
        }
    }
    return stack::push(&made);
}

Cell* make(Cell* proto, Cell* spec, int type) {
    switch (cell::type(spec)) {
        case TYPE_WORD: {
            int found = currency_of(spec);
            if (found < 0) fire_bad_make(spec);
            Cell made;
            // A currency word by itself makes a zero amount in that currency.
            make_units(&made, false, uint32_t(found), 0);
            return stack::push(&made);
        }
        case TYPE_BLOCK: return make_from_block(stack::push_slot(), spec);
        default: return to(proto, spec, type);
    }
}

int32_t integer_of(Cell* spec) { return to_integer(spec); }
double double_of(Cell* spec, uint32_t) { return to_float(spec); }

// ---- text ---------------------------------------------------------------------------------

int form(Cell* value, Cell* buffer, Cell*, int part) { return part - form_text(value, buffer, false, true); }

int mold(Cell* value, Cell* buffer, bool, bool all, bool, Cell*, int part, int) {
    // Molded text has no group marks, and shows five decimals when `all` is set; `form` groups and
    // uses the display setting.
    return part - form_text(value, buffer, all, false);
}

// ---- one-value actions ---------------------------------------------------------------------

void absolute() { clear_sign(stack::arg(0)); }
void negate(Cell* value) { flip_sign(value); }

// Looks at the last whole digit, at position 17, so decimals play no part: 3.5 counts as odd.
bool odd(Cell* value) { return get_digit(amount_bytes(value), 17) & 1; }
bool even(Cell* value) { return !odd(value); }

// Rounds the magnitude to a multiple of the scale and then puts the sign and currency back.
// Without a scale the step is one whole. A zero scale leaves the value as it is, and the scale's
// own sign and currency are not used. A result that reaches the limit raises in `make_units`.
void round(Cell* value, Cell* scale, bool even_, bool down, bool half_down, bool floor, bool ceiling,
           bool half_ceiling) {
    if (sign(value) == 0) return;
    Cell s;
    if (!scale) {
        from_integer(&s, 1);
    } else {
        switch (cell::type(scale)) {
            case TYPE_MONEY: s = *scale; break;
            case TYPE_INTEGER: from_integer(&s, integer::get(scale)); break;
            case TYPE_FLOAT: from_float(&s, cell::get_double(scale), true); break;
            default: fire_word_type(err::script::not_related, "round", cell::type(scale));
        }
    }
    Units step = units(&s);
    if (step == 0) return;
    int sv = sign(value);
    Units v = units(value);
    Units r = v % step;
    if (r == 0) return;  // a multiple of the scale stays what it is
    Units up = step - r;
    bool half = r == up;
    // The two neighbouring multiples by magnitude: `toward` is nearer to zero, `away` farther from
    // it, whatever the sign. Floor and ceiling therefore pick between them by sign.
    Units toward = v - r, away = v + up;
    // An exact half goes away from zero unless a flag below says otherwise. With `even_`, 2.5 has
    // 2 below it and stays at 2, while 3.5 has 3 below it and goes to 4.
    Units nearest = r < up ? toward : away;
    Units result;
    if (down) result = toward;
    else if (floor) result = sv > 0 ? toward : away;
    else if (ceiling) result = sv > 0 ? away : toward;
    else if (even_) result = half && (toward / step) % 2 == 0 ? toward : nearest;
    else if (half_down) result = half ? toward : nearest;
    else if (half_ceiling) result = half ? (sv > 0 ? away : toward) : nearest;
    else result = nearest;
    make_units(value, sv < 0, get_currency(value), result);
}

void random_money(Cell* value, bool seed, bool, bool) {
    if (seed) {
        // Seeding mixes the three data words with the sign bit, so equal amounts of opposite sign
        // give different seeds. The value itself becomes unset!.
        random::seed(value->data1 ^ value->data2 ^ value->data3 ^ (value->header & kSignBit));
        cell::make(value, TYPE_UNSET);
        return;
    }
    uint8_t* amount = amount_bytes(value);
    int p = 23 - digit_count(amount);
    // Digits are drawn from the highest down. While those drawn so far equal the original's, the
    // next may not exceed its original digit; after one lower digit the rest are free from 0 to 9.
    // The result's magnitude therefore does not pass the original's, and sign and currency stay.
    bool free = false;
    for (; p <= 22; p++) {
        int d = get_digit(amount, p);
        int r;
        if (free) {
            r = random::int_uniform(false, 10) - 1;
        } else if (d == 0) {
            r = 0;  // the only digit from 0 to 0
        } else {
            for (;;) {
                r = random::int_uniform(false, d + 1) - 1;
                if (r != d) break;
                // A draw equal to the original digit is mostly thrown again; it stands when two
                // further draws agree modulo 1000.
                if (random::next() % 1000 == random::next() % 1000) break;
            }
            if (r < d) free = true;
        }
        set_digit(amount, p, r);
    }
}

// ---- accessors -------------------------------------------------------------------------------

int accessor_of(const Cell* index) {
    // Answers 1 for the currency code, 2 for the amount and 0 for anything else, which `pick` and
    // `eval_path` turn into their own errors.
    switch (cell::type(index)) {
        case TYPE_INTEGER: {
            int32_t n = integer::get(index);
            return n == 1 || n == 2 ? n : 0;
        }
        case TYPE_WORD: return g_hooks.accessor_of_word ? g_hooks.accessor_of_word(index) : 0;
        default: return 0;
    }
}

Cell* access(Cell* value, int which) {
    if (which == 2) {
        // Works on a copy, so the money that is being read keeps its currency.
        Cell amount = *value;
        set_currency(&amount, 0);
        return stack::push(&amount);
    }
    const char* code = currency_code(get_currency(value));
    if (!code) return none::push();
    if (!g_hooks.word_of_currency) error::fire(err::internal::not_done);
    Cell word;
    g_hooks.word_of_currency(code, &word);
    return stack::push(&word);
}

Cell* pick(Cell* value, int index, Cell* index_cell) {
    Cell number;
    // Callers may pass a plain index without a cell; one is built here because both the accessor
    // test and the error need a cell.
    if (!index_cell) index_cell = integer::make_at(cell::make(&number, TYPE_INTEGER), index);
    int which = accessor_of(index_cell);
    if (!which) error::fire(err::script::out_of_range, index_cell);
    return access(value, which);
}

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell*, Cell*, int, bool, bool, bool, bool) {
    const Cell* where = path ? path : none::value();
    // The parts of a money value can be read through a path but not set.
    if (value) error::fire(err::script::bad_path_set, where, element);
    int which = accessor_of(element);
    if (!which) error::fire(err::script::invalid_path, where, element);
    Cell* reached = access(parent, which);
    // The answer stays readable in the popped slot until the next push, so the path must use it
    // before then.
    stack::pop(1);
    return reached;
}

}  // namespace

namespace {

// Currency words compare by canonical symbol, which for three ASCII
// letters is their code in any case.
int currency_of_word(const Cell* word) {
    std::string_view name = symbol::utf8_name(word->data2);
    // Words of any other length than three letters answer -1 there, without reaching the sync
    // hook.
    return currency_index_of_text(reinterpret_cast<const uint8_t*>(name.data()), uint32_t(name.size()));
}

void word_of_currency(const char* code, Cell* out) { *out = *word::load(code); }

int accessor_of_word(const Cell* word) {
    // Canonical symbols are compared, so the spelling's case does not matter.
    uint32_t name = symbol::canonical(word->data2);
    if (name == symbol::canonical(words::sym.code)) return 1;
    if (name == symbol::canonical(words::sym.amount)) return 2;
    return 0;
}

}  // namespace

void init() {
    g_hooks.currency_of_word = currency_of_word;
    g_hooks.word_of_currency = word_of_currency;
    g_hooks.accessor_of_word = accessor_of_word;
    // Copies four bytes a code, closing zero included, and resets the count, so the starting codes
    // take indexes 1 and up in list order.
    for (int i = 0; i < kStartCurrencies; i++) std::memcpy(g_codes[i], kStartCodes[i], 4);
    g_count = kStartCurrencies;
    // These hooks let the number types work with money: mixed arithmetic, comparison with the
    // number on the left, and conversion to integer and float.
    number::hooks().math[TYPE_MONEY] = math_op;
    number::hooks().money_compare = compare_number;
    number::hooks().to_integer[TYPE_MONEY] = integer_of;
    number::hooks().to_double[TYPE_MONEY] = double_of;
    ActionRow row = ActionRow::empty()
            .set<ACT_MAKE>(make)
            .set<ACT_RANDOM>(random_money)
            .set<ACT_TO>(to)
            .set<ACT_FORM>(form)
            .set<ACT_MOLD>(mold)
            .set<ACT_EVAL_PATH>(eval_path)
            .set<ACT_COMPARE>(compare)
            .set<ACT_ABSOLUTE>(absolute)
            .set<ACT_NEGATE>(negate)
            .set<ACT_ROUND>(round)
            .set<ACT_EVEN_Q>(even)
            .set<ACT_ODD_Q>(odd)
            .set<ACT_PICK>(pick);
    set_arithmetic<math_op>(row);
    datatype::register_type(TYPE_MONEY, 0, "money!", row);
}

}  // namespace kov::money

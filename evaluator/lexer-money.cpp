// Money text: the loader of money literals ($1, -EUR$1'234.50) and
// `scan_money`, the reader behind `to money!` of text.
//
// Both end in `money::make_from_digits`, which refuses an unknown currency
// and more than 17 integral digits. The literal needs its dollar sign and
// accepts a comma as the decimal separator; the conversion reads the plainer
// form of a number with an optional currency and dollar sign.
#include <string>

#include "datatypes/money.h"
#include "datatypes/string.h"
#include "evaluator/lexer-state.h"

namespace kov::lexer {

void load_money(LexerState& s, uint32_t start, uint32_t end, uint32_t flags, bool load) {
    Cell made;
    if (!money::scan(&made, s.text + start, end - start)) throw_error(s, start, end, TYPE_MONEY);
    s.pos = end;
    if (load) push_value(s, made);
}

namespace {

bool ascii_letter(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The amount after the sign, currency and dollar sign: digits with single
// apostrophes between them and at most one full stop, which neither starts
// nor ends it.
bool amount_text(const std::string& t, size_t from, size_t* point) {
    *point = std::string::npos;
    bool digit = false;
    for (size_t i = from; i < t.size(); i++) {
        char c = t[i];
        bool first = i == from, last = i + 1 == t.size();
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '\'') {
            if (first || last || t[i - 1] == '\'' || t[i - 1] == '.') return false;
        } else if (c == '.') {
            if (first || last || t[i - 1] == '\'' || *point != std::string::npos) return false;
            *point = i;
        } else {
            return false;
        }
    }
    return digit;
}

}  // namespace

void scan_money(const uint8_t* text, uint32_t count, uint32_t unit, int* error, Cell* destination) {
    *error = -1;
    // Only ASCII can be money text: copy it as bytes, refusing the rest. A
    // blank stands first, so the digits always have a byte before them.
    std::string t(1, ' ');
    t.reserve(count + 1);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t c = string::read_code_point(text + uint64_t(i) * unit, unit);
        if (c > 0x7F) return;
        t.push_back(char(c));
    }
    if (count == 0) return;
    size_t i = 1;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    uint8_t code[3];
    bool currency = false;
    if (i + 3 <= t.size() && ascii_letter(uint8_t(t[i])) && ascii_letter(uint8_t(t[i + 1])) &&
        ascii_letter(uint8_t(t[i + 2]))) {
        if (t.size() - i < 5 || t[i + 3] != '$') return;
        for (int k = 0; k < 3; k++) code[k] = uint8_t(t[i + k]);
        currency = true;
        i += 3;
    }
    if (i < t.size() && t[i] == '$') {
        i++;
        if (i == t.size()) return;
    } else if (currency) {
        return;
    }
    size_t point;
    if (!amount_text(t, i, &point)) return;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(t.data());
    Cell made;
    if (!money::make_from_digits(&made, negative, currency ? code : nullptr, bytes + i - 1,
                                 point == std::string::npos ? nullptr : bytes + point, bytes + t.size()))
        return;
    *destination = made;
    *error = 0;
}

}  // namespace kov::lexer

// How the parse engine matches values at a position, and its fast paths:
// repetitions of a simple value and `to`/`thru` searches run as tight
// loops over the input's own units, with no frame and no event per element.
//
// Text is compared at its stored unit width (1, 2 or 4 bytes); in case
// mode 0 both sides fold toward upper case through the case-folding
// table's entry. Binary input compares bytes: a char! is one byte, a
// binary! its bytes, and any text its UTF-8 (a tag with its brackets), so
// "é" matches the two bytes C3 A9 whatever units the string keeps. Nothing
// matches past the end: the tail, or the limit while the run's own input
// is current.
#include <cstring>
#include <string>
#include <vector>

#include "datatypes/bitset.h"
#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/datatype.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "evaluator/lexer.h"
#include "evaluator/native-text.h"
#include "evaluator/parse-engine.h"
#include "runtime/case-folding.h"
#include "runtime/error.h"
#include "runtime/text-runs.h"
#include "runtime/unicode.h"

namespace kov::parse {

namespace {

// The input's units read at their own width, and the engine's folding for
// case-insensitive matching: the text natives' own.
using native_text::fold;
using native_text::Units;
using native_text::units_of;

// A bitset's bits read in place, for the loops over the input (nothing
// allocates while they run, so the buffer stays where it is): the same
// answer as `bitset::member_q`.
struct Bits {
    const uint8_t* bits;
    uint64_t count;
    bool complement;
    explicit Bits(const Cell* bs) {
        SeriesBuffer* b = series::buffer(bs);
        bits = b->head_ptr();
        count = uint64_t(b->capacity) * 8;
        complement = (b->flags & SERIES_COMPLEMENT) != 0;
    }
    bool has(uint32_t n) const { return n < count ? (bits[n >> 3] & (0x80 >> (n & 7))) != 0 : complement; }
};

// The whole input from the buffer head as a run of the text kernels.
runs::Run input_run(const Cell* input) {
    SeriesBuffer* b = series::buffer(input);
    return {b->head_ptr(), b->unit(), b->used() >> series::unit_shift(b)};
}

// The engine folds through the upper table, which leaves code points above
// 0xFFFF as they are, where the text kernels fold those too. Case partners
// above 0xFFFF pair only with each other, so the two foldings agree on
// every comparison with a text that holds none of them.
bool kernels_fold_alike(const runs::Run& text) {
    if (text.unit < 4) return true;
    for (uint32_t i = 0; i < text.n; i++) {
        if (runs::at(text, i) > 0xFFFF) return false;
    }
    return true;
}

// The bytes a value stands for in binary input, or false when it matches
// nothing there.
bool value_bytes(const Cell* value, std::string* out) {
    uint32_t t = cell::type(value);
    if (t == TYPE_BINARY) {
        Cell v = *value;
        uint32_t n = uint32_t(series::count_to_tail(&v, false));
        const uint8_t* p = series::address(series::buffer(&v), series::index_of(&v));
        out->assign(reinterpret_cast<const char*>(p), n);
        return true;
    }
    if (string::any_string(t)) {
        *out = unicode::utf8_string(value);
        if (t == TYPE_TAG) *out = "<" + *out + ">";
        return true;
    }
    return false;
}

bool text_value_q(uint32_t t) { return string::any_string(t); }

}  // namespace

bool Engine::compare_value(const Cell* element, const Cell* value) const {
    uint32_t vt = cell::type(value);
    int op = r.case_mode;
    if (vt == TYPE_LIT_WORD || vt == TYPE_LIT_PATH) op = r.case_mode == CASE_EXACT ? COMP_STRICT_WORD : COMP_EQUAL_WORD;
    Cell a = *element, b = *value;
    if (!datatype::slot(cell::type(&a), ACT_COMPARE)) return std::memcmp(&a, &b, sizeof a) == 0;
    return actions::compare(&a, &b, op);
}

int64_t Engine::match_at(int64_t at, const Cell* value) {
    int64_t end = end_index();
    if (at >= end) return -1;
    uint32_t vt = cell::type(value);
    switch (r.kind) {
        case Kind::cells: return cell_matches(block::cell_at(&r.input, uint32_t(at)), value) ? 1 : -1;
        case Kind::bytes: {
            const uint8_t* p = series::address(series::buffer(&r.input), uint64_t(at));
            if (vt == TYPE_CHAR) return char_::get(value) < 256 && *p == char_::get(value) ? 1 : -1;
            if (vt == TYPE_BITSET) return bitset::member_q(value, *p) ? 1 : -1;
            std::string bytes;
            if (!value_bytes(value, &bytes)) return -1;
            if (int64_t(bytes.size()) > end - at) return -1;
            p = series::address(series::buffer(&r.input), uint64_t(at));
            return std::memcmp(p, bytes.data(), bytes.size()) == 0 ? int64_t(bytes.size()) : -1;
        }
        case Kind::text: {
            Units in = units_of(&r.input);
            bool exact = r.case_mode == CASE_EXACT;
            if (vt == TYPE_CHAR) {
                uint32_t c = in.at(at), v = char_::get(value);
                return (exact ? c == v : fold(c) == fold(v)) ? 1 : -1;
            }
            if (vt == TYPE_BITSET) return bitset::member_q(value, in.at(at)) ? 1 : -1;
            if (!text_value_q(vt)) return -1;
            Cell v = *value;
            int64_t n = string::count_to_tail(&v);
            bool tag = vt == TYPE_TAG;
            int64_t total = n + (tag ? 2 : 0);
            if (total > end - at) return -1;
            int64_t i = at;
            if (tag && in.at(i++) != '<') return -1;
            runs::Run pattern = string::run(&v);
            // Texts tried at a position mostly differ at their first unit:
            // it is compared first, as the loop below compares it (where the
            // kernels compare, their folding agrees with the engine's).
            if (n > 0) {
                uint32_t c = in.at(i), p = runs::at(pattern, 0);
                if (exact ? c != p : fold(c) != fold(p)) return -1;
            }
            if (exact || kernels_fold_alike(pattern)) {
                runs::Run here{in.data + uint64_t(i) * in.unit, in.unit, uint32_t(n)};
                if (runs::mismatch(here, pattern, uint32_t(n), !exact) != uint32_t(n)) return -1;
                i += n;
            } else {
                for (int64_t k = 0; k < n; k++, i++) {
                    uint32_t c = in.at(i), p = runs::at(pattern, uint32_t(k));
                    if (exact ? c != p : fold(c) != fold(p)) return -1;
                }
            }
            if (tag && in.at(i) != '>') return -1;
            return total;
        }
    }
    return -1;
}

int64_t Engine::match_type(const Cell* types) {
    int64_t at = pos(), end = end_index();
    if (at >= end) return -1;
    if (r.kind == Kind::cells) {
        return block::types_match(types, cell::type(block::cell_at(&r.input, uint32_t(at)))) ? 1 : -1;
    }
    // One token scanned from the bytes up to the end, values not kept.
    const uint8_t* p = series::address(series::buffer(&r.input), uint64_t(at));
    uint32_t consumed = 0;
    Cell out;
    cell::make(&out, TYPE_NONE);
    int type = lexer::scan(&out, p, uint32_t(end - at), true, true, false, false, &consumed, nullptr, nullptr, nullptr);
    refresh_end();
    if (type <= 0 || type == int(TYPE_ERROR) || consumed == 0) return -1;
    if (int64_t(consumed) > end_index() - at) return -1;
    return block::types_match(types, uint32_t(type)) ? int64_t(consumed) : -1;
}

// ---- Searches -----------------------------------------------------------

bool Engine::search_char(uint32_t cp, int64_t* match_start) {
    // The run's length is the input's tail: the buffer is read once.
    runs::Run in = input_run(&r.input);
    int64_t at = pos(), t = in.n, end = limit_holds() && r.limit < t ? r.limit : t;
    if (at >= end) return false;
    // The upper table leaves a code point above 0xFFFF as it is, and
    // nothing below folds onto one: such a char is searched exactly.
    bool folding = r.case_mode != CASE_EXACT && cp <= 0xFFFF;
    int64_t found = runs::find_code_point(in, uint32_t(at), uint32_t(end), cp, folding);
    if (found < 0) return false;
    *match_start = found;
    series::put_index(&r.input, uint32_t(found + 1));  // before the end, so within the tail
    return true;
}

bool Engine::search(const Cell* value, int64_t* match_start) {
    int64_t at = pos(), end = end_index();
    uint32_t vt = cell::type(value);
    if (r.kind != Kind::cells && vt != TYPE_BITSET && vt != TYPE_CHAR && vt != TYPE_BINARY && !text_value_q(vt)) {
        error::fire(err::script::parse_rule, value);
    }
    int64_t found = -1, length = 0;
    if (r.kind == Kind::text && vt == TYPE_CHAR) {
        return search_char(char_::get(value), match_start);
    } else if (r.kind == Kind::text && vt == TYPE_BITSET) {
        Units in = units_of(&r.input);
        Bits bits(value);
        for (int64_t i = at; i < end; i++) {
            if (bits.has(in.at(i))) {
                found = i;
                break;
            }
        }
        length = 1;
    } else if (r.kind == Kind::bytes) {
        std::string bytes;
        const uint8_t* data = series::address(series::buffer(&r.input), 0);
        if (vt == TYPE_CHAR || vt == TYPE_BITSET) {
            for (int64_t i = at; i < end; i++) {
                if (vt == TYPE_CHAR ? char_::get(value) == data[i] : bitset::member_q(value, data[i])) {
                    found = i;
                    break;
                }
            }
            length = 1;
        } else if (value_bytes(value, &bytes)) {
            length = int64_t(bytes.size());
            if (length == 0) {
                found = at;
            } else {
                for (int64_t i = at; i + length <= end; i++) {
                    const void* hit = std::memchr(data + i, uint8_t(bytes[0]), size_t(end - length + 1 - i));
                    if (!hit) break;
                    i = static_cast<const uint8_t*>(hit) - data;
                    if (std::memcmp(data + i, bytes.data(), size_t(length)) == 0) {
                        found = i;
                        break;
                    }
                }
            }
        }
    } else if (r.kind == Kind::text && text_value_q(vt) && vt != TYPE_TAG && [&] {
                   Cell v = *value;
                   return string::count_to_tail(&v) > 0;
               }()) {
        // A text: only positions holding its first character are compared.
        Cell v = *value;
        Units in = units_of(&r.input), pattern = units_of(&v);
        bool exact = r.case_mode == CASE_EXACT;
        runs::Run text = string::run(&v);
        if (exact || kernels_fold_alike(text)) {
            if (at < end) found = runs::find(input_run(&r.input), uint32_t(at), uint32_t(end), text, !exact);
            length = text.n;
            if (found < 0) return false;
            *match_start = found;
            set_pos(found + length);
            return true;
        }
        uint32_t first = pattern.at(series::index_of(&v));
        if (!exact) first = fold(first);
        for (int64_t i = at; i < end; i++) {
            uint32_t c = in.at(i);
            if ((exact ? c : fold(c)) != first) continue;
            int64_t n = match_at(i, value);
            if (n >= 0) {
                found = i;
                length = n;
                break;
            }
        }
    } else {
        // Tags and empty texts in text input, and every value in block input.
        for (int64_t i = at; i <= end; i++) {
            int64_t n = i < end ? match_at(i, value) : -1;
            if (n < 0 && i == end && r.kind == Kind::text && text_value_q(vt)) {
                Cell v = *value;
                if (vt != TYPE_TAG && string::count_to_tail(&v) == 0) n = 0;
            }
            if (n >= 0) {
                found = i;
                length = n;
                break;
            }
        }
    }
    if (found < 0) return false;
    *match_start = found;
    set_pos(found + length);
    return true;
}

// ---- Repetition of a simple value ---------------------------------------

// The common case, a bitset over one-byte text, apart from the rest so
// that it saves no registers the other loops need.
bool Engine::repeat_value(const Cell* value, int32_t min, int32_t max) {
    if (r.kind == Kind::text && cell::type(value) == TYPE_BITSET) {
        SeriesBuffer* b = series::buffer(&r.input);
        if (b->unit() == 1) {
            int64_t t = b->used(), start = pos();
            int64_t end = limit_holds() && r.limit < t ? r.limit : t;
            int64_t limit = max < 0 ? INT64_MAX : max;
            int64_t at = start, stop = limit < end - at ? at + limit : end;
            const uint8_t* data = b->head_ptr();
            Bits bits(value);
            while (at < stop && bits.has(data[at])) at++;
            // set_pos with the tail just read: nothing has run since.
            if (at - start < min) {
                series::put_index(&r.input, uint32_t(start > t ? t : start));
                return false;
            }
            series::put_index(&r.input, uint32_t(at > t ? t : at));
            return true;
        }
    }
    return repeat_general(value, min, max);
}

bool Engine::repeat_general(const Cell* value, int32_t min, int32_t max) {
    int64_t start = pos(), end = end_index();
    int64_t limit = max < 0 ? INT64_MAX : max;
    uint32_t vt = cell::type(value);
    int64_t count = 0, at = start;
    if (r.kind == Kind::text && (vt == TYPE_CHAR || vt == TYPE_BITSET)) {
        Units in = units_of(&r.input);
        if (vt == TYPE_BITSET) {
            Bits bits(value);
            if (in.unit == 1) {
                int64_t stop = limit < end - at ? at + limit : end;
                while (at < stop && bits.has(in.data[at])) at++;
                count = at - start;
            } else {
                while (count < limit && at < end && bits.has(in.at(at))) at++, count++;
            }
        } else if (r.case_mode == CASE_EXACT) {
            uint32_t v = char_::get(value);
            while (count < limit && at < end && in.at(at) == v) at++, count++;
        } else {
            uint32_t v = fold(char_::get(value));
            while (count < limit && at < end && fold(in.at(at)) == v) at++, count++;
        }
    } else if (r.kind == Kind::bytes && (vt == TYPE_CHAR || vt == TYPE_BITSET)) {
        const uint8_t* data = series::address(series::buffer(&r.input), 0);
        if (vt == TYPE_BITSET) {
            while (count < limit && at < end && bitset::member_q(value, data[at])) at++, count++;
        } else {
            while (count < limit && at < end && char_::get(value) == data[at]) at++, count++;
        }
    } else if (r.kind == Kind::text && text_value_q(vt) && vt != TYPE_TAG && [&] {
                   Cell v = *value;
                   return string::count_to_tail(&v) > 0;
               }()) {
        // A text: its code points are read once, folded when case is ignored.
        Cell v = *value;
        Units in = units_of(&r.input), pattern = units_of(&v);
        bool exact = r.case_mode == CASE_EXACT;
        runs::Run whole = string::run(&v);
        if (exact || kernels_fold_alike(whole)) {
            runs::Run hay = input_run(&r.input);
            while (count < limit && at + whole.n <= end &&
                   runs::mismatch(runs::skip(hay, uint32_t(at)), whole, whole.n, !exact) == whole.n) {
                at += whole.n;
                count++;
            }
            if (count < min) {
                set_pos(start);
                return false;
            }
            set_pos(at);
            return true;
        }
        std::vector<uint32_t> text(string::count_to_tail(&v));
        for (size_t k = 0; k < text.size(); k++) {
            uint32_t c = pattern.at(int64_t(series::index_of(&v)) + int64_t(k));
            text[k] = exact ? c : fold(c);
        }
        int64_t n = int64_t(text.size());
        while (count < limit && at + n <= end) {
            int64_t k = 0;
            for (; k < n; k++) {
                uint32_t c = in.at(at + k);
                if ((exact ? c : fold(c)) != text[size_t(k)]) break;
            }
            if (k < n) break;
            at += n;
            count++;
        }
    } else {
        while (count < limit && at < end) {
            int64_t n = match_at(at, value);
            if (n < 0) break;
            count++;
            // A round that matched without consuming ends the repetition
            // and counts, as it does for any rule.
            if (n == 0) break;
            at += n;
        }
        // An empty text also matches at the end.
        if (count == 0 && count < limit && at >= end && r.kind == Kind::text &&
            (vt == TYPE_STRING || vt == TYPE_FILE || vt == TYPE_URL)) {
            Cell v = *value;
            if (string::count_to_tail(&v) == 0) count = 1;
        }
    }
    if (count < min) {
        set_pos(start);
        return false;
    }
    set_pos(at);
    return true;
}

}  // namespace kov::parse

// `load-json` as a native body: the library's decoder rules run as one
// recursive descent over the text's units, making the same values.
//
// What the rules make, and how it is made here:
//   - the text is one value with white space (space, tab, CR, LF) around
//     it; "true", "false", "null", objects, arrays, strings and numbers as
//     the rules spell them, case-sensitively;
//   - a string is a copy of the text between its quotes (the copy keeps
//     the input's unit), unescaped in place: the unit widens when an
//     escape names a code point the unit cannot hold;
//   - a number is what the lexer makes of its text: an integer when it
//     is whole and fits 32 bits, else a float, read by the lexer's own
//     conversion;
//   - a member name becomes a word when its characters pass the word test
//     and `to word!` of it gives a word spelled as the whole name (made by
//     the same conversion, so the word enters the global context as it
//     would), else it stays its string; each distinct name is decided once
//     a call;
//   - an object's block of names and values becomes a map as `make map!`
//     makes it.
// Whatever the library answers with an error (text the rules refuse, an
// escape `unescape` refuses, a number the lexer refuses, nesting deep
// enough to reach parse's limit) the body declines before it has made
// anything the caller can see, and the library source runs and answers.
//
// No language code runs and nothing here reaches a safepoint, so the
// values under construction are held in a plain vector until they find
// their block.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/none.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/lexer.h"
#include "evaluator/native-text.h"
#include "io/codec-bodies.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace kov::codec_bodies {

namespace {

using native_text::Units;

// Deeper than this the library's rules may meet parse's limit: declined.
constexpr uint32_t kMaxDepth = 200;
// A number text longer than this goes to the library (the lexer refuses
// the longest).
constexpr uint32_t kMaxNumberText = 300;

// Characters the word test refuses anywhere (the first character also may
// not be a digit or a quote).
bool not_word_char(uint32_t c) {
    switch (c) {
        case '/': case '\\': case '^': case ',': case '[': case ']': case '(': case ')': case '{': case '}':
        case '"': case '#': case '%': case '$': case '@': case ':': case ';': case '\n': case 0xA0: case ' ':
        case '\t': case '\r': case '<': case '>':
            return true;
        default:
            return false;
    }
}

// Thrown (as a C++ exception local to this file) when the text is one the
// library source must answer.
struct Declined {};

class Decoder {
public:
    explicit Decoder(const Cell* input) : input_(input) {
        in_ = native_text::units_of(input);
        pos_ = native_text::index_of(input);
        end_ = native_text::total_of(input);
    }

    // The value, pushed on the argument stack.
    Cell* run() {
        value(0);
        if (pos_ != end_) throw Declined{};
        return stack::push(&work_.back());
    }

private:
    const Cell* input_;
    Units in_{nullptr, 1};
    uint32_t pos_ = 0, end_ = 0;
    std::vector<Cell> work_;
    // Each distinct member name of the call: its word, or none when it
    // stays a string.
    std::unordered_map<std::u32string, Cell> names_;
    std::u32string name_;

    uint32_t at(uint32_t i) const { return in_.at(i); }

    void skip_white() {
        while (pos_ < end_) {
            uint32_t c = at(pos_);
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return;
            pos_++;
        }
    }

    bool literal(const char* text) {
        uint32_t n = uint32_t(std::strlen(text));
        if (end_ - pos_ < n) return false;
        for (uint32_t i = 0; i < n; i++) {
            if (at(pos_ + i) != uint8_t(text[i])) return false;
        }
        pos_ += n;
        return true;
    }

    void push(const Cell& c) { work_.push_back(c); }

    void value(uint32_t depth) {
        skip_white();
        if (pos_ >= end_) throw Declined{};
        uint32_t c = at(pos_);
        Cell v;
        if (c == 't' && literal("true")) {
            logic::make_at(&v, true);
            push(v);
        } else if (c == 'f' && literal("false")) {
            logic::make_at(&v, false);
            push(v);
        } else if (c == 'n' && literal("null")) {
            push(*none::value());
        } else if (c == '{') {
            object(depth + 1);
        } else if (c == '[') {
            array(depth + 1);
        } else if (c == '"') {
            string(&v);
            push(v);
        } else {
            number(&v);
            push(v);
        }
        skip_white();
    }

    void array(uint32_t depth) {
        if (depth > kMaxDepth) throw Declined{};
        pos_++;  // [
        size_t first = work_.size();
        skip_white();
        if (pos_ < end_ && at(pos_) == ']') {
            pos_++;
        } else {
            while (true) {
                value(depth);
                if (pos_ >= end_) throw Declined{};
                uint32_t c = at(pos_++);
                if (c == ']') break;
                if (c != ',') throw Declined{};
            }
        }
        uint32_t count = uint32_t(work_.size() - first);
        Cell blk;
        block::make_at(cell::make(&blk, TYPE_UNSET), count);
        SeriesBuffer* b = memory::buffer_of(blk.data2);
        if (count) std::memcpy(b->head_ptr(), work_.data() + first, size_t(count) * 16);
        b->tail = b->head + count * 16;
        work_.resize(first);
        push(blk);
    }

    void object(uint32_t depth) {
        if (depth > kMaxDepth) throw Declined{};
        pos_++;  // {
        size_t first = work_.size();
        skip_white();
        if (pos_ < end_ && at(pos_) == '}') {
            pos_++;
        } else {
            while (true) {
                skip_white();
                if (pos_ >= end_ || at(pos_) != '"') throw Declined{};
                Quoted q = quoted();
                Cell key;
                if (q.escaped || !known_word(q, &key)) {
                    Cell name;
                    text_of(q, &name);
                    key = key_of(name);
                }
                skip_white();
                if (pos_ >= end_ || at(pos_) != ':') throw Declined{};
                pos_++;
                push(key);
                value(depth);
                if (pos_ >= end_) throw Declined{};
                uint32_t c = at(pos_++);
                if (c == '}') break;
                if (c != ',') throw Declined{};
            }
        }
        // `make map!` of the block of names and values: a block of them
        // (their new-line flags clear) made a map over itself.
        uint32_t count = uint32_t(work_.size() - first);
        Cell m;
        block::make_at(cell::make(&m, TYPE_UNSET), count ? count : 2);
        SeriesBuffer* b = memory::buffer_of(m.data2);
        if (count) std::memcpy(b->head_ptr(), work_.data() + first, size_t(count) * 16);
        b->tail = b->head + count * 16;
        work_.resize(first);
        map::make_at(&m, &m, int32_t(count ? count : 2));
        push(m);
    }

    // Where a string literal's raw text lies, and what its escapes hold.
    struct Quoted {
        uint32_t start, length;
        bool escaped;
        uint32_t widest;  // the largest code point an escape names
    };

    // A string literal at the quote: the copy of its raw text, unescaped.
    void string(Cell* out) { text_of(quoted(), out); }

    void text_of(const Quoted& q, Cell* out) {
        cell::make(out, TYPE_UNSET);
        native_text::copy_part(input_, q.start, q.length, out);
        if (q.escaped) unescape(out, q.start, q.length, q.widest);
    }

    // A member name without escapes that an earlier member made a word:
    // that word, with no copy of the name made (a name copied and dropped
    // at every member was most of a document's garbage).
    bool known_word(const Quoted& q, Cell* key) {
        name_.assign(q.length, U'\0');
        for (uint32_t i = 0; i < q.length; i++) name_[i] = char32_t(at(q.start + i));
        auto known = names_.find(name_);
        if (known == names_.end() || cell::type(&known->second) != TYPE_WORD) return false;
        *key = known->second;
        return true;
    }

    // Scans a string literal at the quote, past its closing quote.
    Quoted quoted() {
        uint32_t start = ++pos_;
        bool escaped = false;
        uint32_t widest = 0;
        while (true) {
            if (pos_ >= end_) throw Declined{};
            uint32_t c = at(pos_);
            if (c == '"') break;
            if (c < 32) throw Declined{};
            if (c != '\\') {
                pos_++;
                continue;
            }
            escaped = true;
            if (end_ - pos_ < 2) throw Declined{};
            uint32_t e = at(pos_ + 1);
            if (e == 'u') {
                int32_t u = unit_at(pos_ + 2);
                if (u < 0) throw Declined{};
                pos_ += 6;
                uint32_t cp = uint32_t(u);
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // The low half must follow at once, as an escape.
                    if (end_ - pos_ < 6 || at(pos_) != '\\' || at(pos_ + 1) != 'u') throw Declined{};
                    int32_t low = unit_at(pos_ + 2);
                    if (low < 0xDC00 || low > 0xDFFF) throw Declined{};
                    pos_ += 6;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(low) - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    throw Declined{};
                }
                if (cp > widest) widest = cp;
            } else if (e == '"' || e == '\\' || e == '/' || e == 't' || e == 'n' || e == 'r' || e == 'b' ||
                       e == 'f') {
                pos_ += 2;
            } else {
                throw Declined{};
            }
        }
        uint32_t length = pos_ - start;
        pos_++;  // the closing quote
        return Quoted{start, length, escaped, widest};
    }

    // Four hex digits at i as a code unit, or -1.
    int32_t unit_at(uint32_t i) const {
        if (end_ - i < 4 || i > end_) return -1;
        int32_t v = 0;
        for (uint32_t k = 0; k < 4; k++) {
            int d = native_text::hex_value(at(i + k));
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        return v;
    }

    // Rewrites the copy from the raw text in the input: escapes become the
    // code points they name. The copy widens first to the unit an
    // in-place unescape would have widened it to.
    void unescape(Cell* s, uint32_t start, uint32_t length, uint32_t widest) {
        SeriesBuffer* b = string::buffer(s);
        uint32_t unit = b->unit();
        uint32_t need = widest > 0xFFFF ? 4 : widest > 0xFF ? 2 : 1;
        if (need > unit) {
            b = string::widen_to(b, unit, need);
            unit = need;
        }
        uint8_t* w = b->head_ptr();
        uint32_t written = 0;
        auto put = [&](uint32_t cp) { native_text::store(w + size_t(written++) * unit, unit, cp); };
        uint32_t r = start, end = start + length;
        while (r < end) {
            uint32_t c = at(r++);
            if (c != '\\') {
                put(c);
                continue;
            }
            uint32_t e = at(r++);
            switch (e) {
                case 'b': put(8); break;
                case 'f': put(12); break;
                case 'n': put(10); break;
                case 'r': put(13); break;
                case 't': put(9); break;
                case 'u': {
                    uint32_t cp = uint32_t(unit_at(r));
                    r += 4;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        uint32_t low = uint32_t(unit_at(r + 2));
                        r += 6;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    put(cp);
                    break;
                }
                default: put(e); break;  // " \ /
            }
        }
        b->tail = b->head + written * unit;
    }

    void number(Cell* out) {
        uint32_t start = pos_;
        bool whole = true;
        if (pos_ < end_ && at(pos_) == '-') pos_++;
        uint32_t digits_at = pos_;
        if (pos_ < end_ && at(pos_) == '0') {
            pos_++;
        } else if (pos_ < end_ && at(pos_) >= '1' && at(pos_) <= '9') {
            while (pos_ < end_ && at(pos_) >= '0' && at(pos_) <= '9') pos_++;
        } else {
            throw Declined{};
        }
        uint32_t digits = pos_ - digits_at;
        if (pos_ + 1 < end_ && at(pos_) == '.' && at(pos_ + 1) >= '0' && at(pos_ + 1) <= '9') {
            whole = false;
            pos_++;
            while (pos_ < end_ && at(pos_) >= '0' && at(pos_) <= '9') pos_++;
        }
        if (pos_ < end_ && (at(pos_) == 'e' || at(pos_) == 'E')) {
            uint32_t e = pos_ + 1;
            if (e < end_ && (at(e) == '+' || at(e) == '-')) e++;
            if (e < end_ && at(e) >= '0' && at(e) <= '9') {
                whole = false;
                pos_ = e;
                while (pos_ < end_ && at(pos_) >= '0' && at(pos_) <= '9') pos_++;
            }
        }
        uint32_t n = pos_ - start;
        if (n > kMaxNumberText) throw Declined{};
        uint8_t text[kMaxNumberText];
        for (uint32_t i = 0; i < n; i++) text[i] = uint8_t(at(start + i));
        if (whole && digits <= 10) {
            // The lexer's integer: ten digits at most and within 32 bits.
            bool negative = at(start) == '-';
            uint64_t v = 0;
            for (uint32_t i = negative ? 1 : 0; i < n; i++) v = v * 10 + (text[i] - '0');
            if (v <= 2147483647ull || (negative && v == 2147483648ull)) {
                cell::make(out, TYPE_INTEGER, 0, uint32_t(int32_t(negative ? -int64_t(v) : int64_t(v))));
                return;
            }
        }
        int error = 0;
        double d = lexer::scan_float(text, n, 1, &error);
        if (error) throw Declined{};
        float_::make_at(out, d);
    }

    // The key a member name makes: the word of the whole name, or the name.
    Cell key_of(const Cell& name) {
        Cell s = name;
        uint32_t n = string::count_to_tail(static_cast<const Cell*>(&s));
        Units u = native_text::units_of(&s);
        uint32_t from = native_text::index_of(&s);
        name_.assign(n, U'\0');
        for (uint32_t i = 0; i < n; i++) name_[i] = char32_t(u.at(from + i));
        auto known = names_.find(name_);
        if (known != names_.end()) return cell::type(&known->second) == TYPE_WORD ? known->second : name;
        Cell key = word_of(&s);
        names_.emplace(name_, key);
        return cell::type(&key) == TYPE_WORD ? key : name;
    }

    // `to word!` of the name when it passes the word test and spells the
    // same word; else none.
    Cell word_of(const Cell* name) {
        Cell none = *none::value();
        if (name_.empty()) return none;
        uint32_t first = uint32_t(name_[0]);
        if (not_word_char(first) || (first >= '0' && first <= '9') || first == '\'') return none;
        for (char32_t c : name_) {
            if (not_word_char(uint32_t(c))) return none;
        }
        Cell word;
        try {
            stack::Catching level;
            Cell proto, text = *name;
            datatype::make_at(&proto, TYPE_WORD);
            word = *actions::get<ACT_TO>(TYPE_WORD)(&proto, &text, TYPE_WORD);
        } catch (const Throw& t) {
            if (t.code != THROW_ERROR) stack::rethrow(t);
            return none;
        }
        if (cell::type(&word) != TYPE_WORD) return none;
        // The word's spelling must be the whole name.
        Cell spelling;
        cell::make(&spelling, TYPE_STRING, 0, symbol::name(word.data2));
        Units w = native_text::units_of(&spelling);
        uint32_t n = native_text::total_of(&spelling);
        if (n != name_.size()) return none;
        for (uint32_t i = 0; i < n; i++) {
            if (w.at(i) != uint32_t(name_[i])) return none;
        }
        word.header = TYPE_WORD;
        return word;
    }
};

}  // namespace

Status load_json(Cell* args, bool& declined) {
    Cell* top = stack::g_args.top;
    try {
        Decoder d(args);
        Cell* value = d.run();
        stack::set_result(value);
    } catch (const Declined&) {
        stack::g_args.top = top;
        declined = true;
    }
    return STATUS_OK;
}

}  // namespace kov::codec_bodies

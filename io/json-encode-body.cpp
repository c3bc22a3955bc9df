// `to-json` as a native body: the library's encoder, value by value, into
// one text built in units and made a string at the end.
//
// The text comes out exactly as the library's appends make it, unit
// included: the output starts in 1-byte units and widens to the unit of
// each string whose units are appended (a string value whole or a run of
// its characters, a key, the indentation) when that is wider; the
// appended string keeps its own. Numbers, escapes and the punctuation are
// ASCII.
//
// Values are written by their datatype as the library writes them; keys
// of maps and objects are taken and selected as `keys-of`, `words-of`
// and `select/case` take them, and a word key's text is made once a call.
// A container inside itself makes the library raise internal `no-cycle`,
// and nesting deep enough to run out of stack raises too: both are
// declined, so the library source raises what it raises.
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/string.h"
#include "evaluator/native-text.h"
#include "evaluator/natives.h"
#include "io/body-values.h"
#include "io/codec-bodies.h"
#include "runtime/actions.h"
#include "runtime/dtoa.h"
#include "runtime/error.h"
#include "runtime/stack.h"

namespace kov::codec_bodies {

namespace {

using native_text::store;
using native_text::Units;

constexpr uint32_t kMaxDepth = 200;

struct Declined {};

// The bytes of a text: a vector while small; past kLooseFrom a loose
// buffer of the memory manager, which grows by moving its pages and, at
// the end, becomes the string's series where it lies. A document's text
// grown in a vector was copied at every doubling and once more into the
// string: the text three times over at the end of to-json.
class Bytes {
public:
    Bytes() = default;
    Bytes(const Bytes& other) : small_(other.small_) {
        if (other.loose_) append(other.data(), other.size());
    }
    Bytes& operator=(const Bytes&) = delete;
    ~Bytes() {
        if (loose_) memory::free_loose_buffer(loose_);
    }

    size_t size() const { return loose_ ? loose_->tail : small_.size(); }
    uint8_t* data() { return loose_ ? loose_->data() : small_.data(); }
    const uint8_t* data() const { return loose_ ? loose_->data() : small_.data(); }
    bool empty() const { return size() == 0; }

    // Room for n more bytes at the end, which the caller then writes.
    uint8_t* extend(size_t n) {
        size_t at = size();
        if (!loose_ && at + n <= kLooseFrom) {
            small_.resize(at + n);
            return small_.data() + at;
        }
        reserve(at + n);
        loose_->tail = uint32_t(at + n);
        return loose_->data() + at;
    }
    void append(const void* from, size_t n) {
        if (n) std::memcpy(extend(n), from, n);
    }
    void resize(size_t n) {
        if (n <= size()) {
            if (loose_) loose_->tail = uint32_t(n);
            else small_.resize(n);
            return;
        }
        extend(n - size());
    }
    void swap(Bytes& other) {
        small_.swap(other.small_);
        std::swap(loose_, other.loose_);
    }

    // A string! of unit `unit` holding the bytes, pushed: the loose buffer
    // itself when there is one and the manager takes it, else a copy.
    Cell* push_string(uint32_t unit) {
        size_t n = size();
        if (loose_) {
            loose_->flags = (loose_->flags & ~SERIES_UNIT_MASK) | unit;
            loose_->head = 0;
            if (Node node = memory::adopt_loose_buffer(loose_)) {
                loose_ = nullptr;
                return cell::make(stack::push_slot(), TYPE_STRING, 0, node);
            }
        }
        Cell* s = string::make_at(cell::make(stack::push_slot(), TYPE_UNSET), uint32_t(n / unit), unit);
        SeriesBuffer* b = string::buffer(s);
        if (n) std::memcpy(b->head_ptr(), data(), n);
        b->tail = b->head + uint32_t(n);
        return s;
    }

private:
    static constexpr size_t kLooseFrom = size_t(1) << 20;

    void reserve(size_t need) {
        if (need > memory::kMaxCapacity) error::fire(err::internal::no_memory);
        if (!loose_) {
            SeriesBuffer* b = memory::map_loose_buffer(std::max(need, 2 * kLooseFrom), 1);
            if (!b) error::fire(err::internal::no_memory);
            if (!small_.empty()) std::memcpy(b->data(), small_.data(), small_.size());
            b->tail = uint32_t(small_.size());
            loose_ = b;
            std::vector<uint8_t>().swap(small_);
        }
        if (need <= loose_->capacity) return;
        uint64_t grown = std::min<uint64_t>(std::max<uint64_t>(need, uint64_t(loose_->capacity) * 2), memory::kMaxCapacity);
        SeriesBuffer* b = memory::grow_loose_buffer(loose_, grown);
        if (!b) error::fire(err::internal::no_memory);
        loose_ = b;
    }

    std::vector<uint8_t> small_;
    SeriesBuffer* loose_ = nullptr;
};

// Text built in units of one width, widened in place as it goes.
class Text {
public:
    uint32_t unit = 1;

    uint32_t length() const { return uint32_t(bytes_.size() / unit); }

    void widen(uint32_t to) {
        if (to <= unit) return;
        Bytes wide;
        uint32_t n = length();
        uint8_t* into = wide.extend(size_t(n) * to);
        Units from{bytes_.data(), unit};
        for (uint32_t i = 0; i < n; i++) store(into + size_t(i) * to, to, from.at(i));
        bytes_.swap(wide);
        unit = to;
    }

    void ascii(const char* text, size_t n) {
        if (unit == 1) {
            bytes_.append(text, n);
            return;
        }
        uint8_t* at = bytes_.extend(n * unit);
        for (size_t i = 0; i < n; i++) store(at + i * unit, unit, uint8_t(text[i]));
    }
    void ascii(const char* text) { ascii(text, std::strlen(text)); }
    void ascii(char c) { ascii(&c, 1); }

    // n units read at their width, which is at most this text's.
    void units(const uint8_t* from, uint32_t from_unit, uint32_t n) {
        if (!n) return;
        uint8_t* at = bytes_.extend(size_t(n) * unit);
        if (from_unit == unit) {
            std::memcpy(at, from, size_t(n) * unit);
            return;
        }
        Units u{from, from_unit};
        for (uint32_t i = 0; i < n; i++) store(at + size_t(i) * unit, unit, u.at(i));
    }

    void append(const Text& other) {
        widen(other.unit);
        units(other.bytes_.data(), other.unit, other.length());
    }

    void cut(uint32_t n) { bytes_.resize(bytes_.size() - size_t(n) * unit); }

    // A new string! of the text, in its unit.
    Cell* push_string() { return bytes_.push_string(unit); }

private:
    Bytes bytes_;
};

class Encoder {
public:
    Encoder(const Cell* indent, bool ascii) : ascii_(ascii) {
        if (indent) {
            indent_ = *indent;
            pretty_ = true;
        }
    }

    void value(Text& out, const Cell* v, uint32_t depth) {
        if (depth > kMaxDepth) throw Declined{};
        switch (cell::type(v)) {
            case TYPE_NONE: out.ascii("null"); return;
            case TYPE_LOGIC: out.ascii(logic::truthy(v) ? "true" : "false"); return;
            case TYPE_INTEGER: {
                char digits[16];
                int n = std::snprintf(digits, sizeof digits, "%d", int32_t(v->data2));
                out.ascii(digits, size_t(n));
                return;
            }
            case TYPE_FLOAT: case TYPE_PERCENT: {
                ShortText t = dtoa::form_float(cell::get_double(v), 0, true);
                if (std::memchr(t.chars, '#', size_t(t.length))) out.ascii("null");
                else out.ascii(t.chars, size_t(t.length));
                return;
            }
            case TYPE_STRING: string(out, v); return;
            case TYPE_BLOCK: block(out, v, depth); return;
            case TYPE_MAP: case TYPE_OBJECT: members(out, v, depth); return;
            case TYPE_PAREN: case TYPE_HASH: case TYPE_PATH: case TYPE_LIT_PATH: case TYPE_SET_PATH:
            case TYPE_GET_PATH: {
                Cell proto, spec = *v;
                datatype::make_at(&proto, TYPE_BLOCK);
                Cell made = *actions::get<ACT_TO>(TYPE_BLOCK)(&proto, &spec, TYPE_BLOCK);
                value(out, &made, depth);
                return;
            }
            case TYPE_FILE: case TYPE_URL: case TYPE_TAG: case TYPE_EMAIL: case TYPE_REF: {
                Cell text = formed(v, false);
                string(out, &text);
                return;
            }
            default: {
                Cell text = formed(v, true);
                string(out, &text);
                return;
            }
        }
    }

private:
    bool ascii_;
    bool pretty_ = false;
    Cell indent_{};
    int32_t level_ = 0;
    std::vector<Cell> seen_;
    // Word keys' JSON texts by word type and spelling.
    std::map<std::pair<uint32_t, uint32_t>, Text> key_texts_;

    bool normal(uint32_t c) const {
        if (ascii_) return (c >= 32 && c <= 33) || (c >= 35 && c <= 91) || (c >= 93 && c <= 127);
        return c >= 32 && c != 34 && c != 92;
    }

    // The form or mold of a value as the `form` and `mold` natives make it.
    static Cell formed(const Cell* v, bool mold) {
        Cell buffer, value = *v;
        string::make_at(cell::make(&buffer, TYPE_UNSET), 16, 1);
        if (mold) actions::mold(&value, &buffer, false, false, false, nullptr, kNoLimit, 0);
        else actions::form(&value, &buffer, nullptr, kNoLimit);
        return buffer;
    }

    // Appends n units of the string from `from` (buffer-head index) as
    // `append` appends them.
    void appended(Text& out, Cell* s, uint32_t from, uint32_t n) {
        if (n == 0) return;
        SeriesBuffer* b = string::buffer(s);
        uint32_t su = b->unit();
        if (out.unit < su) out.widen(su);
        out.units(b->head_ptr() + size_t(from) * su, su, n);
    }

    void escape(Text& out, uint32_t c) {
        switch (c) {
            case '"': out.ascii("\\\""); return;
            case '\\': out.ascii("\\\\"); return;
            case 8: out.ascii("\\b"); return;
            case 12: out.ascii("\\f"); return;
            case 10: out.ascii("\\n"); return;
            case 13: out.ascii("\\r"); return;
            case 9: out.ascii("\\t"); return;
            default: break;
        }
        char hex[16];
        if (c <= 0xFFFF) {
            std::snprintf(hex, sizeof hex, "\\u%04X", c);
            out.ascii(hex, 6);
        } else {
            uint32_t v = c - 0x10000;
            std::snprintf(hex, sizeof hex, "\\u%04X\\u%04X", (v >> 10) + 0xD800, (v & 0x3FF) + 0xDC00);
            out.ascii(hex, 12);
        }
    }

    void string(Text& out, const Cell* v) {
        Cell s = *v;
        out.ascii('"');
        uint32_t from = native_text::index_of(&s), end = native_text::total_of(&s);
        Units u = native_text::units_of(&s);
        uint32_t i = from;
        while (i < end && normal(u.at(i))) i++;
        if (i == end) {
            appended(out, &s, from, end - from);
        } else {
            i = from;
            while (i < end) {
                uint32_t run = i;
                u = native_text::units_of(&s);
                while (i < end && normal(u.at(i))) i++;
                if (i > run) {
                    appended(out, &s, run, i - run);
                    u = native_text::units_of(&s);
                }
                if (i < end) escape(out, u.at(i++));
            }
        }
        out.ascii('"');
    }

    // The indentation: `level` more (or fewer) levels, then the indent
    // string that many times.
    void indent(Text& out, int32_t level) {
        level_ += level;
        for (int32_t k = 0; k < level_; k++) appended(out, &indent_, native_text::index_of(&indent_),
                                                        string::count_to_tail(static_cast<const Cell*>(&indent_)));
    }

    // The separator after each item: a comma, or with indentation a
    // comma, a line feed and the current indentation, made as a string of
    // its own (so appending it widens as that string's unit says).
    Text separator() {
        Text sep;
        sep.ascii(pretty_ ? ",\n" : ",");
        if (pretty_) {
            uint32_t n = string::count_to_tail(static_cast<const Cell*>(&indent_));
            if (n && level_ >= 1) {
                SeriesBuffer* b = string::buffer(&indent_);
                sep.widen(b->unit());
                const uint8_t* from = b->head_ptr() + size_t(native_text::index_of(&indent_)) * b->unit();
                for (int32_t k = 0; k < level_; k++) sep.units(from, b->unit(), n);
            }
        }
        return sep;
    }

    void enter(const Cell* v) {
        Cell a = *v;
        for (Cell& s : seen_) {
            if (natives::same_value(&s, &a)) throw Declined{};
        }
        seen_.push_back(a);
    }

    void block(Text& out, const Cell* v, uint32_t depth) {
        Cell blk = *v;
        uint32_t total = series::buffer_length(&blk);
        uint32_t from = blk.data1 < total ? blk.data1 : total;
        if (from == total) {
            out.ascii("[]");
            return;
        }
        enter(&blk);
        out.ascii('[');
        if (pretty_) {
            out.ascii('\n');
            indent(out, 1);
        }
        Text sep = separator();
        for (uint32_t i = from; i < series::buffer_length(&blk); i++) {
            Cell e = *block::cell_at(&blk, i);
            value(out, &e, depth + 1);
            out.append(sep);
        }
        out.cut(sep.length());
        if (pretty_) {
            out.ascii('\n');
            indent(out, -1);
        }
        out.ascii(']');
        seen_.pop_back();
    }

    void members(Text& out, const Cell* v, uint32_t depth) {
        Cell container = *v;
        Cell keys = body_values::keys_of(&container);
        uint32_t count = uint32_t(block::cell_count(&keys));
        if (count == 0) {
            out.ascii("{}");
            return;
        }
        enter(&container);
        out.ascii('{');
        if (pretty_) {
            out.ascii('\n');
            indent(out, 1);
        }
        Text sep = separator();
        for (uint32_t i = 0; i < count; i++) {
            Cell key = *block::cell_at(&keys, i);
            member(out, &container, &key, depth);
            out.append(sep);
        }
        out.cut(sep.length());
        if (pretty_) {
            out.ascii('\n');
            indent(out, -1);
        }
        out.ascii('}');
        seen_.pop_back();
    }

    void member(Text& out, Cell* container, Cell* key, uint32_t depth) {
        Cell v = body_values::selected(container, key, true);
        uint32_t kt = cell::type(key);
        if (kt == TYPE_WORD || kt == TYPE_SET_WORD || kt == TYPE_LIT_WORD || kt == TYPE_GET_WORD) {
            auto id = std::make_pair(kt, key->data2);
            auto known = key_texts_.find(id);
            if (known == key_texts_.end()) {
                Text text;
                Cell name = formed(key, false);
                string(text, &name);
                known = key_texts_.emplace(id, std::move(text)).first;
            }
            out.append(known->second);
        } else if (kt == TYPE_STRING) {
            string(out, key);
        } else {
            Cell text = formed(key, true);
            string(out, &text);
        }
        out.ascii(pretty_ ? ": " : ":");
        value(out, &v, depth + 1);
    }
};

}  // namespace

Status to_json(Cell* args, bool& declined) {
    const Cell* data = args;
    bool pretty = logic::truthy(args + 1);
    const Cell* indent = pretty ? args + 2 : nullptr;
    bool ascii = logic::truthy(args + 3);
    try {
        Encoder e(indent, ascii);
        Text out;
        e.value(out, data, 0);
        stack::set_result(out.push_string());
    } catch (const Declined&) {
        declined = true;
    }
    return STATUS_OK;
}

}  // namespace kov::codec_bodies

// `load-csv` and `to-csv` as native bodies: the library's reader rules and
// its writer, made in one pass each.
//
// load-csv reads as the rules do (case-sensitively, as parse/case): a
// field is a quoted one when one can be read there (the quote character,
// any characters with each pair of quote characters standing for one,
// the quote character), else a plain one (up to a line end or a character
// of the delimiter); fields follow each other at the delimiter (a char,
// or a string matched whole); a row ends at CR LF, LF, CR or the end, and
// line ends left at the end are skipped. Each field is its own copy of the
// text, made as `copy` makes it, its pairs reduced as `replace/all` of a
// pair by the quote character reduces them (a quote character past ASCII
// brings 2- or 4-byte units with its first replacement), trimmed with
// /trim as `trim` trims and stripped of an enclosing pair of quote
// characters. Rows, records, columns and flat blocks are made as the
// library makes them, default column names included. What the library
// answers with an error, or raises (refinements that exclude each other,
// rows of other lengths, text it cannot read on, a header it cannot read,
// an empty delimiter), is declined before anything is made that the caller
// can see, and so is a quote character that another character folds to
// (the library's `replace` would fold it).
//
// to-csv writes each value formed as `form` forms it, quotes doubled
// (found and replaced folding case, as `find` and `replace` do) and the
// value quoted when a quote was doubled or it holds a space, a line end,
// the quote character or a character of the delimiter; the values of a
// record joined by the delimiter and ended by a line feed. Each line, and
// the whole text, takes the widest unit of what was appended to it. A
// block of blocks, a flat block with /skip, a block of maps or objects,
// and a map or object of block columns are written here; anything else,
// and every case where the library answers or raises an error, goes to
// the library source.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "datatypes/bitset.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/string-actions.h"
#include "datatypes/string.h"
#include "evaluator/native-text.h"
#include "io/body-values.h"
#include "io/codec-bodies.h"
#include "runtime/actions.h"
#include "runtime/stack.h"

namespace kov::codec_bodies {

namespace {

using native_text::fold;
using native_text::Units;

struct Declined {};

// Two record keys name one column when `find/case` would match them: the
// same type and strictly equal (two strings of the same text, letter case
// told apart; two words of the same spelling).
bool same_key(const Cell* a, const Cell* b) {
    if (cell::type(a) != cell::type(b) || !datatype::slot(cell::type(a), ACT_COMPARE)) return false;
    Cell x = *a;
    Cell y = *b;
    return actions::compare_values(&x, &y, COMP_STRICT_EQUAL) == 0;
}

// The unit a char! brings to an edit: only ASCII stays in 1-byte units.
uint32_t char_unit(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x10000 ? 2 : 4; }

// A delimiter: a char!, or a string! matched whole from its position.
struct Delimiter {
    bool is_char = true;
    uint32_t cp = ',';
    std::u32string text;

    explicit Delimiter(const Cell* d) {
        if (!d || cell::type(d) != TYPE_STRING) {
            if (d) cp = d->data2;
            return;
        }
        is_char = false;
        Units u = native_text::units_of(d);
        for (uint32_t i = native_text::index_of(d), n = native_text::total_of(d); i < n; i++) {
            text += char32_t(u.at(i));
        }
    }
    bool empty() const { return !is_char && text.empty(); }
    bool holds(uint32_t c) const {
        if (is_char) return c == cp;
        return text.find(char32_t(c)) != std::u32string::npos;
    }
};

// ---- load-csv ---------------------------------------------------------------

class Reader {
public:
    Reader(const Cell* data, const Delimiter& d, uint32_t quote, bool trim)
        : data_(data), delimiter_(d), quote_(quote), trim_(trim) {
        in_ = native_text::units_of(data);
        end_ = native_text::total_of(data);
    }

    // One row from `at`: its fields in a new block, the position after its
    // line end (or the end); false when the row rule and a line end cannot
    // be read there.
    // The block is made once its fields are read, of their count: made for
    // twenty cells up front, a row of six fields held three times its cells.
    bool row(uint32_t at, Cell* out, uint32_t* next, bool line_end_required) {
        fields_.clear();
        uint32_t p = at;
        while (true) {
            Cell value;
            p = field(p, &value);
            fields_.push_back(value);
            uint32_t after = delimiter_after(p);
            if (after == p) break;
            p = after;
        }
        block::make_at(cell::make(out, TYPE_UNSET), int64_t(fields_.size()));
        SeriesBuffer* b = memory::buffer_of(out->data2);
        std::memcpy(b->head_ptr(), fields_.data(), fields_.size() * sizeof(Cell));
        b->tail = b->head + uint32_t(fields_.size() * sizeof(Cell));
        uint32_t e = line_end(p);
        if (e == p && (line_end_required || p != end_)) return false;
        *next = e;
        return true;
    }

    // The position after a line end at p (CR LF, LF or CR), or p.
    uint32_t line_end(uint32_t p) const {
        if (p >= end_) return p;
        uint32_t c = in_.at(p);
        if (c == '\r') return p + 1 < end_ && in_.at(p + 1) == '\n' ? p + 2 : p + 1;
        if (c == '\n') return p + 1;
        return p;
    }

    uint32_t end() const { return end_; }

private:
    const Cell* data_;
    const Delimiter& delimiter_;
    uint32_t quote_;
    bool trim_;
    Units in_{nullptr, 1};
    uint32_t end_ = 0;
    std::vector<Cell> fields_;  // the row being read: nothing runs that could collect meanwhile

    // The position after a delimiter at p, or p.
    uint32_t delimiter_after(uint32_t p) const {
        if (delimiter_.is_char) return p < end_ && in_.at(p) == delimiter_.cp ? p + 1 : p;
        uint32_t n = uint32_t(delimiter_.text.size());
        if (end_ - p < n) return p;
        for (uint32_t i = 0; i < n; i++) {
            if (in_.at(p + i) != uint32_t(delimiter_.text[i])) return p;
        }
        return p + n;
    }

    uint32_t field(uint32_t p, Cell* value) {
        uint32_t after = quoted(p, value);
        if (after == p) {
            uint32_t i = p;
            while (i < end_) {
                uint32_t c = in_.at(i);
                if (c == '\n' || c == '\r' || delimiter_.holds(c)) break;
                i++;
            }
            native_text::copy_part(data_, p, i - p, value);
            after = i;
        }
        if (trim_) trimmed(value);
        return after;
    }

    // A quoted field at p: the position after its closing quote, or p.
    uint32_t quoted(uint32_t p, Cell* value) {
        if (p >= end_ || in_.at(p) != quote_) return p;
        uint32_t folded = fold(quote_);
        uint32_t i = p + 1, pairs = 0;
        while (true) {
            if (i >= end_) return p;
            uint32_t c = in_.at(i);
            if (c == quote_) {
                if (i + 1 < end_ && in_.at(i + 1) == quote_) {
                    pairs++;
                    i += 2;
                    continue;
                }
                break;
            }
            if (fold(c) == folded) throw Declined{};
            i++;
        }
        native_text::copy_part(data_, p + 1, i - p - 1, value);
        if (pairs) reduce_pairs(value, pairs);
        return i + 1;
    }

    // Each pair of quote characters becomes one, in place.
    void reduce_pairs(Cell* value, uint32_t pairs) {
        SeriesBuffer* b = string::buffer(value);
        uint32_t need = char_unit(quote_);
        if (b->unit() < need) b = string::widen_to(b, b->unit(), need);
        uint32_t unit = b->unit();
        Units u{b->head_ptr(), unit};
        uint32_t n = b->used() / unit, w = 0;
        uint8_t* out = b->head_ptr();
        for (uint32_t r = 0; r < n; r++) {
            uint32_t c = u.at(r);
            if (c == quote_) r++;  // the second of the pair
            native_text::store(out + size_t(w++) * unit, unit, c);
        }
        (void)pairs;
        b->tail = b->head + w * unit;
    }

    // /trim: `trim`, then an enclosing pair of quote characters cut off.
    void trimmed(Cell* value) {
        string::trim(value, false, false, false, false, false, nullptr);
        uint32_t n = string::count_to_tail(static_cast<const Cell*>(value));
        if (n < 2) return;
        Units u = native_text::units_of(value);
        uint32_t from = native_text::index_of(value);
        if (u.at(from) != quote_ || u.at(from + n - 1) != quote_) return;
        Cell cut;
        native_text::copy_part(value, from + 1, n - 2, &cut);
        *value = cut;
    }
};

// `next-column-name`: from the last character, Z becomes A (an A in front
// when it was the first) and the walk goes on; any other character is
// advanced by one and the walk stops. Made as the library makes it: a
// copy of the formed name, its characters overwritten in place.
void next_column_name(const Cell* name, Cell* out) {
    string::make_at(cell::make(out, TYPE_UNSET), 16, 1);
    Cell n = *name;
    actions::form(&n, out, nullptr, kNoLimit);
    Cell copy;
    cell::make(&copy, TYPE_UNSET);
    actions::get_for<ACT_COPY>(out)(out, &copy, nullptr, false, nullptr);
    *out = copy;
    uint32_t i = string::count_to_tail(static_cast<const Cell*>(out));
    while (i > 0) {
        uint32_t c = string::code_point_at(out, i - 1);
        if (c == 'Z') {
            string::write_code_point_at(string::buffer(out), i - 1, 'A');
            if (i == 1) string::insert_code_point_at(string::buffer(out), 0, 'A');
            i--;
        } else {
            // The library's `c + 1` raises past the last code point.
            if (c >= 0x10FFFF) throw Declined{};
            string::write_code_point_at(string::buffer(out), i - 1, c + 1);
            i = 0;
        }
    }
}

Cell default_name() {
    Cell a;
    string::make_at(cell::make(&a, TYPE_UNSET), 1, 1);
    string::append_code_point(string::buffer(&a), 'A');
    return a;
}

// A map from the block of alternating keys and values, as `make map!`.
Cell map_of(const Cell* pairs) {
    uint32_t count = uint32_t(block::cell_count(pairs));
    Cell m;
    block::make_at(cell::make(&m, TYPE_UNSET), count ? count : 2);
    for (uint32_t i = 0; i < count; i++) {
        Cell c = *block::cell_at(pairs, pairs->data1 + i);
        cell::clear_new_line(&c);
        block::append_copy(&m, &c);
    }
    map::make_at(&m, &m, int32_t(count ? count : 2));
    return m;
}

Cell nth(const Cell* blk, uint32_t i) {
    if (i < uint32_t(block::cell_count(blk))) return *block::cell_at(blk, blk->data1 + i);
    return *none::value();
}

}  // namespace

Status load_csv(Cell* args, bool& declined) {
    const Cell* data = args;
    bool with = logic::truthy(args + 1);
    bool header = logic::truthy(args + 3);
    bool as_columns = logic::truthy(args + 4);
    bool as_records = logic::truthy(args + 5);
    bool flat = logic::truthy(args + 6);
    bool trim = logic::truthy(args + 7);
    bool quote = logic::truthy(args + 8);
    // Refinements that exclude each other: the library answers an error.
    if ((as_columns && as_records) || (flat && (as_columns || as_records || header))) {
        declined = true;
        return STATUS_OK;
    }
    if (header && !as_records) as_columns = true;
    Delimiter delimiter(with ? args + 2 : nullptr);
    uint32_t quote_char = quote ? args[9].data2 : '"';
    if (delimiter.empty()) {
        declined = true;
        return STATUS_OK;
    }
    Cell* top = stack::g_args.top;
    try {
        Reader reader(data, delimiter, quote_char, trim);
        uint32_t start = native_text::index_of(data);
        uint32_t total = native_text::total_of(data);
        Cell* output = block::push_new(1 + int64_t(total - start) / 80);
        Cell* names = stack::push_slot();
        block::make_at(cell::make(names, TYPE_UNSET), 1);
        Cell a = default_name();
        block::append_copy(names, &a);
        uint32_t at = start;
        if (header) {
            Cell row;
            uint32_t next;
            if (!reader.row(at, &row, &next, true) || next == reader.end()) throw Declined{};
            *names = row;
            at = next;
        }
        int64_t count = -1;
        while (true) {
            // Line ends left at the end, or the end itself.
            uint32_t p = at;
            while (p < reader.end()) {
                uint32_t e = reader.line_end(p);
                if (e == p) break;
                p = e;
            }
            if (p == reader.end()) break;
            Cell row;
            uint32_t next;
            if (!reader.row(at, &row, &next, false)) throw Declined{};  // text it cannot read on
            int64_t fields = block::cell_count(&row);
            if (count < 0) count = fields;
            else if (count != fields) throw Declined{};  // not aligned
            if (flat) {
                for (int64_t i = 0; i < fields; i++) block::append_copy(output, block::cell_at(&row, uint32_t(i)));
            } else if (as_records) {
                while (block::cell_count(names) < fields) {
                    Cell last = *block::cell_at(names, uint32_t(block::cell_count(names) - 1));
                    Cell next_name;
                    next_column_name(&last, &next_name);
                    block::append_copy(names, &next_name);
                }
                Cell pairs;
                block::make_at(cell::make(&pairs, TYPE_UNSET), 2 * fields);
                for (int64_t i = 0; i < fields; i++) {
                    Cell name = *block::cell_at(names, uint32_t(i));
                    block::append_copy(&pairs, &name);
                    block::append_copy(&pairs, block::cell_at(&row, uint32_t(i)));
                }
                Cell record = map_of(&pairs);
                block::append_copy(output, &record);
            } else {
                block::append_copy(output, &row);
            }
            at = next;
        }
        if (as_columns) {
            if (count > block::cell_count(names)) {
                // `make-header`: "A", then each name the next of the one before.
                Cell made;
                block::make_at(cell::make(&made, TYPE_UNSET), count);
                Cell name = default_name();
                block::append_copy(&made, &name);
                for (int64_t i = 1; i < count; i++) {
                    Cell next_name;
                    next_column_name(&name, &next_name);
                    block::append_copy(&made, &next_name);
                    name = next_name;
                }
                *names = made;
            }
            uint32_t columns = uint32_t(block::cell_count(names));
            uint32_t rows = uint32_t(block::cell_count(output));
            Cell pairs;
            block::make_at(cell::make(&pairs, TYPE_UNSET), 2 * columns);
            for (uint32_t c = 0; c < columns; c++) {
                Cell name = *block::cell_at(names, c);
                block::append_copy(&pairs, &name);
                Cell column;
                block::make_at(cell::make(&column, TYPE_UNSET), 16);
                for (uint32_t r = 0; r < rows; r++) {
                    Cell row = *block::cell_at(output, r);
                    Cell v = nth(&row, c);
                    block::append_copy(&column, &v);
                }
                block::append_copy(&pairs, &column);
            }
            *output = map_of(&pairs);
        }
        stack::set_result(output);
    } catch (const Declined&) {
        stack::g_args.top = top;
        declined = true;
    }
    return STATUS_OK;
}

// ---- to-csv -----------------------------------------------------------------

namespace {

// Text in code points with the unit the library's appends give it.
struct Line {
    std::u32string text;
    uint32_t unit = 1;
};

class Writer {
public:
    Writer(const Cell* delimiter, uint32_t quote) : quote_(quote) {
        if (cell::type(delimiter) == TYPE_STRING) {
            delimiter_unit_ = string::buffer(delimiter)->unit();
            Units u = native_text::units_of(delimiter);
            for (uint32_t i = native_text::index_of(delimiter), n = native_text::total_of(delimiter); i < n; i++) {
                delimiter_text_ += char32_t(u.at(i));
            }
        } else {
            delimiter_text_ = char32_t(delimiter->data2);
            delimiter_unit_ = char_unit(delimiter->data2);
        }
        double_unit_ = char_unit(quote);
    }

    // One line of the values from the block's position.
    Line line(const Cell* record) {
        Line out;
        uint32_t n = uint32_t(block::cell_count(record));
        for (uint32_t i = 0; i < n; i++) {
            Cell v = *block::cell_at(record, record->data1 + i);
            escaped(out, &v);
            if (i + 1 < n && !delimiter_text_.empty()) {
                out.text += delimiter_text_;
                out.unit = std::max(out.unit, delimiter_unit_);
            }
        }
        out.text += U'\n';
        return out;
    }

private:
    uint32_t quote_;
    std::u32string delimiter_text_;
    uint32_t delimiter_unit_ = 1;
    uint32_t double_unit_ = 1;

    bool quotable(uint32_t c) const {
        return c == ' ' || c == '\n' || c == '\r' || c == quote_ || delimiter_text_.find(char32_t(c)) != std::u32string::npos;
    }

    // `escape-value`: formed, quotes doubled, quoted when needed.
    void escaped(Line& out, Cell* v) {
        Cell text;
        string::make_at(cell::make(&text, TYPE_UNSET), 16, 1);
        actions::form(v, &text, nullptr, kNoLimit);
        uint32_t unit = string::buffer(&text)->unit();
        Units u = native_text::units_of(&text);
        uint32_t n = native_text::total_of(&text);
        uint32_t folded = fold(quote_);
        std::u32string s;
        bool quoted = false, doubled = false;
        for (uint32_t i = 0; i < n; i++) {
            uint32_t c = u.at(i);
            if (fold(c) == folded) {
                s += char32_t(quote_);
                s += char32_t(quote_);
                doubled = true;
                continue;
            }
            if (quotable(c)) quoted = true;
            s += char32_t(c);
        }
        if (doubled) {
            quoted = true;
            unit = std::max(unit, double_unit_);
        }
        if (quoted) {
            s.insert(s.begin(), char32_t(quote_));
            s += char32_t(quote_);
            unit = std::max(unit, char_unit(quote_));
        }
        if (s.empty()) return;
        out.text += s;
        out.unit = std::max(out.unit, unit);
    }
};

// The whole text: the lines appended to one string.
Cell* push_text(const std::vector<Line>& lines) {
    uint32_t unit = 1;
    size_t length = 0;
    for (const Line& l : lines) {
        unit = std::max(unit, l.unit);
        length += l.text.size();
    }
    Cell* s = string::make_at(cell::make(stack::push_slot(), TYPE_UNSET), uint32_t(std::max<size_t>(length, 1000)),
                              unit);
    SeriesBuffer* b = string::buffer(s);
    uint8_t* w = b->head_ptr();
    for (const Line& l : lines) {
        for (char32_t c : l.text) {
            native_text::store(w, unit, uint32_t(c));
            w += unit;
        }
    }
    b->tail = b->head + uint32_t(length * unit);
    return s;
}

bool map_or_object(uint32_t t) { return t == TYPE_MAP || t == TYPE_OBJECT; }

}  // namespace

Status to_csv(Cell* args, bool& declined) {
    Cell data = args[0];
    bool with = logic::truthy(args + 1);
    bool skip = logic::truthy(args + 3);
    bool quote = logic::truthy(args + 5);
    Cell comma;
    cell::make(&comma, TYPE_CHAR, 0, ',');
    const Cell* delimiter = with ? args + 2 : &comma;
    uint32_t quote_char = quote ? args[6].data2 : '"';
    if (cell::type(delimiter) == TYPE_STRING && string::count_to_tail(delimiter) == 0) {
        declined = true;
        return STATUS_OK;
    }
    Cell* top = stack::g_args.top;
    try {
        Writer writer(delimiter, quote_char);
        std::vector<Line> lines;
        uint32_t type = cell::type(&data);
        if (map_or_object(type)) {
            // `encode-map`: columns that are blocks, all of one length.
            Cell keys = body_values::keys_of(&data);
            uint32_t n = uint32_t(block::cell_count(&keys));
            if (n) {
                lines.push_back(writer.line(&keys));
                Cell first = *block::cell_at(&keys, 0);
                Cell column = body_values::selected(&data, &first, false);
                if (cell::type(&column) != TYPE_BLOCK) throw Declined{};
                int32_t length = block::cell_count(&column);
                std::vector<Cell> columns;
                for (uint32_t k = 0; k < n; k++) {
                    Cell key = *block::cell_at(&keys, k);
                    Cell c = body_values::selected(&data, &key, false);
                    if (cell::type(&c) != TYPE_BLOCK || block::cell_count(&c) != length) throw Declined{};
                    columns.push_back(c);
                }
                Cell line;
                block::make_at(cell::make(&line, TYPE_UNSET), n);
                for (int32_t i = 0; i < length; i++) {
                    block::truncate_at(&line, 0);
                    for (const Cell& c : columns) block::append_copy(&line, block::cell_at(&c, c.data1 + uint32_t(i)));
                    lines.push_back(writer.line(&line));
                }
            }
        } else if (skip) {
            // `encode-flat`: records of `size` values.
            int32_t size = int32_t(args[4].data2);
            int32_t length = block::cell_count(&data);
            if (length < 0) length = 0;
            if (size < 1 || length % size != 0) throw Declined{};
            Cell record = data;
            for (int32_t i = 0; i < length; i += size) {
                Cell part;
                block::make_at(cell::make(&part, TYPE_UNSET), size);
                for (int32_t k = 0; k < size; k++) {
                    block::append_copy(&part, block::cell_at(&record, record.data1 + uint32_t(i + k)));
                }
                lines.push_back(writer.line(&part));
            }
        } else {
            Cell rows = data;
            Cell first = nth(&rows, 0);
            uint32_t ft = cell::type(&first);
            if (ft != TYPE_BLOCK && !map_or_object(ft)) {
                // One row: the block wrapped in a block.
                Cell wrapped;
                block::make_at(cell::make(&wrapped, TYPE_UNSET), 1);
                block::append_copy(&wrapped, &data);
                rows = wrapped;
                first = data;
                ft = TYPE_BLOCK;
            }
            uint32_t n = uint32_t(std::max(0, block::cell_count(&rows)));
            bool same_type = true;
            for (uint32_t i = 0; i < n; i++) {
                if (cell::type(block::cell_at(&rows, rows.data1 + i)) != ft) same_type = false;
            }
            if (map_or_object(ft) && same_type) {
                // `encode-maps`: the columns every record names, in the
                // order first met, compared case-sensitively.
                Cell columns;
                block::make_at(cell::make(&columns, TYPE_UNSET), 16);
                for (uint32_t i = 0; i < n; i++) {
                    Cell record = *block::cell_at(&rows, rows.data1 + i);
                    Cell keys = body_values::keys_of(&record);
                    for (int32_t k = 0; k < block::cell_count(&keys); k++) {
                        Cell key = *block::cell_at(&keys, uint32_t(k));
                        bool known = false;
                        for (int32_t j = 0; j < block::cell_count(&columns) && !known; j++) {
                            const Cell* c = block::cell_at(&columns, uint32_t(j));
                            known = same_key(c, &key);
                        }
                        if (!known) block::append_copy(&columns, &key);
                    }
                }
                lines.push_back(writer.line(&columns));
                uint32_t width = uint32_t(block::cell_count(&columns));
                Cell line;
                block::make_at(cell::make(&line, TYPE_UNSET), width);
                for (uint32_t i = 0; i < n; i++) {
                    Cell record = *block::cell_at(&rows, rows.data1 + i);
                    block::truncate_at(&line, 0);
                    for (uint32_t k = 0; k < width; k++) {
                        Cell key = *block::cell_at(&columns, k);
                        Cell v = body_values::selected(&record, &key, false);
                        uint32_t vt = cell::type(&v);
                        if (vt == TYPE_NONE || (vt == TYPE_LOGIC && !logic::truthy(&v))) {
                            string::make_at(cell::make(&v, TYPE_UNSET), 0, 1);
                        }
                        block::append_copy(&line, &v);
                    }
                    lines.push_back(writer.line(&line));
                }
            } else {
                // `encode-blocks`: every record a block as long as the first.
                if (ft != TYPE_BLOCK) throw Declined{};
                int32_t length = block::cell_count(&first);
                for (uint32_t i = 0; i < n; i++) {
                    Cell record = *block::cell_at(&rows, rows.data1 + i);
                    if (cell::type(&record) != TYPE_BLOCK || block::cell_count(&record) != length) throw Declined{};
                    lines.push_back(writer.line(&record));
                }
            }
        }
        stack::set_result(push_text(lines));
    } catch (const Declined&) {
        stack::g_args.top = top;
        declined = true;
    }
    return STATUS_OK;
}

}  // namespace kov::codec_bodies

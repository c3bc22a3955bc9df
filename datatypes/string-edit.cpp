// string! editing: append, insert, change, swap, take, trim and the set
// operations on text.
//
// Every edit tells an owning object before and after (runtime/ownership.h)
// and reads the buffer, its unit and its positions again after the first
// call and after every growth: a handler may change the series, and a
// growth moves it. Sizes are computed in 64 bits; a result too large for a
// buffer raises internal `no-memory` before anything changes.
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "datatypes/datatype.h"
#include "datatypes/series.h"
#include "datatypes/string-actions.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "runtime/stack.h"
#include "runtime/case-folding.h"
#include "runtime/error.h"
#include "runtime/ownership.h"

namespace kov::string {

namespace {

using ownership::Change;

bool block_like(uint32_t type) { return type == TYPE_BLOCK || type == TYPE_PAREN || type == TYPE_HASH; }

bool path_like(uint32_t type) {
    return type == TYPE_PATH || type == TYPE_LIT_PATH || type == TYPE_SET_PATH || type == TYPE_GET_PATH;
}

uint32_t units_of(const SeriesBuffer* b) { return b->used() >> series::unit_shift(b); }

void store(uint8_t* at, uint32_t unit, uint32_t cp) {
    if (unit == 1) *at = uint8_t(cp);
    else if (unit == 2) {
        uint16_t v = uint16_t(cp);
        std::memcpy(at, &v, 2);
    } else {
        std::memcpy(at, &cp, 4);
    }
}

[[noreturn]] void no_memory() { error::fire(err::internal::no_memory); }

// Room for `bytes` of content from the buffer's start: twice the capacity
// when that is enough, else exactly the need.
SeriesBuffer* grow_for(SeriesBuffer* b, uint64_t bytes) {
    if (bytes > memory::kMaxCapacity) no_memory();
    uint64_t room = uint64_t(b->capacity) - b->head;
    if (bytes <= room) return b;
    uint64_t twice = uint64_t(b->capacity) * 2;
    return memory::expand_series_copy(b, twice >= bytes ? twice : bytes);
}

// Widens to `unit` and makes room for `units` units: a growth that also
// widens copies straight into the new buffer.
SeriesBuffer* widen_and_grow(SeriesBuffer* b, uint32_t unit, uint64_t units) {
    uint64_t bytes = units * std::max(unit, b->unit());
    if (units > memory::kMaxCapacity || bytes > memory::kMaxCapacity) no_memory();
    if (unit > b->unit()) {
        uint64_t room = uint64_t(b->capacity) - b->head;
        // The widening copies every unit the text holds now, which may be
        // more than it will hold (a change that replaces more than it adds).
        uint64_t widened = std::max<uint64_t>(units, units_of(b)) * unit;
        if (widened > room) {
            uint64_t twice = uint64_t(b->capacity) * 2;
            return widen_copy(b, nullptr, twice >= widened ? twice : widened, unit, 0, 0, 0, false);
        }
        b = widen_to(b, b->unit(), unit);
    }
    return grow_for(b, bytes);
}

Cell none_cell() {
    Cell c;
    cell::make(&c, TYPE_NONE);
    return c;
}

// The block's cell at index i, read through its node (forming may move
// nothing of the block, but a form that appends to the block itself could).
Cell block_cell(const Cell* block, uint32_t i) {
    SeriesBuffer* b = memory::buffer_of(block->data2);
    return reinterpret_cast<const Cell*>(b->head_ptr())[i];
}

uint32_t block_count(const Cell* block) {
    SeriesBuffer* b = memory::buffer_of(block->data2);
    uint32_t total = b->used() / 16;
    return block->data1 >= total ? 0 : total - block->data1;
}

// Forms the value at the string's tail under the /part rules of append;
// answers the units added.
uint32_t form_at_tail(Cell* series, const Cell* value, int part, bool only) {
    uint32_t start = count_from_start(series);
    if (block_like(cell::type(value))) {
        uint32_t count = block_count(value);
        bool budget = only && part >= 0;
        if (!only && part >= 0 && uint32_t(part) < count) count = uint32_t(part);
        uint32_t left = budget ? uint32_t(part) : 0;
        for (uint32_t i = 0; i < count; i++) {
            if (budget && left == 0) break;
            uint32_t before = count_from_start(series);
            Cell element = block_cell(value, value->data1 + i);
            actions::form(&element, series, nullptr, kNoLimit);
            if (budget) {
                uint32_t added = count_from_start(series) - before;
                if (added > left) truncate_buffer(buffer(series), before + left);
                left -= std::min(added, left);
            }
        }
    } else {
        Cell copy = *value;
        actions::form(&copy, series, nullptr, kNoLimit);
        if (only && part >= 0) truncate_buffer(buffer(series), start + uint32_t(part));
    }
    return count_from_start(series) - start;
}

// What an insert or change puts in, once: a char!, or `take` code points of
// a text from its head (between "<" and ">" for a tag!).
struct Added {
    bool is_char = false;
    uint32_t cp = 0;
    Cell text{};             // the text read from
    bool brackets = false;   // a tag!: "<" text ">"
    uint32_t n = 0;          // units added per copy, brackets included
    uint32_t unit = 1;       // the unit the text brings
};

// A private copy of the text from its head, so that moving the target's
// units cannot shift what is read.
Cell copy_text(const Cell* s) {
    SeriesBuffer* b = buffer(s);
    uint32_t unit = b->unit();
    uint32_t n = count_to_tail(s);
    Cell c;
    make_at(&c, n, unit);
    SeriesBuffer* copy = buffer(&c);
    std::memcpy(copy->data(), head_unit(s), size_t(n) * unit);
    copy->tail = n * unit;
    return c;
}

// The added text of a value for insert and change: texts as they are,
// anything else formed into a scratch string.
Added added_of(Cell* series, Cell* value, int part, bool only, bool cut_to_part) {
    Added a;
    uint32_t vt = cell::type(value);
    if (vt == TYPE_CHAR) {
        a.is_char = true;
        a.cp = value->data2;
        a.n = 1;
        a.unit = char_unit(a.cp);
        return a;
    }
    if (any_string(vt)) {
        a.text = value->data2 == series->data2 ? copy_text(value) : *value;
        if (value->data2 != series->data2) count_to_tail(&a.text);
        a.brackets = vt == TYPE_TAG;
        a.n = count_to_tail(&a.text) + (a.brackets ? 2 : 0);
        if (cut_to_part && part >= 1 && uint32_t(part) < a.n) a.n = uint32_t(part);
        a.unit = buffer(&a.text)->unit();
        return a;
    }
    make_latin1_at(&a.text, 16);
    form_at_tail(&a.text, value, cut_to_part ? part : -1, only);
    a.n = count_to_tail(&a.text);
    a.unit = buffer(&a.text)->unit();
    return a;
}

// Writes one copy of the added text at p in the given unit.
void write_added(uint8_t* p, uint32_t unit, const Added& a) {
    if (a.is_char) {
        store(p, unit, a.cp);
        return;
    }
    SeriesBuffer* tb = buffer(&a.text);
    uint32_t su = tb->unit();
    const uint8_t* r = head_unit(&a.text);
    uint32_t len = count_to_tail(&a.text);
    uint32_t k = 0;
    auto put = [&](uint32_t cp) { store(p + size_t(k++) * unit, unit, cp); };
    if (a.brackets) {
        if (k < a.n) put('<');
        for (uint32_t i = 0; i < len && k < a.n; i++) put(read_code_point(r + size_t(i) * su, su));
        if (k < a.n) put('>');
        return;
    }
    if (su == unit) {
        std::memcpy(p, r, size_t(a.n) * unit);
        return;
    }
    for (uint32_t i = 0; i < a.n; i++) put(read_code_point(r + size_t(i) * su, su));
}

// Replaces `replaced` units at index `at` (from the buffer's start) with
// dup copies of the added text. Answers the units written.
uint64_t splice(Cell* series, uint32_t at, uint32_t replaced, const Added& a, int64_t dup) {
    SeriesBuffer* b = buffer(series);
    uint64_t total_units = units_of(b);
    uint64_t written = dup > 0 ? uint64_t(a.n) * uint64_t(dup) : 0;
    if (written > memory::kMaxCapacity) no_memory();
    uint64_t new_length = total_units - replaced + written;
    b = widen_and_grow(b, a.unit, new_length);
    uint32_t unit = b->unit();
    uint8_t* p = b->head_ptr();
    std::memmove(p + (at + written) * unit, p + (uint64_t(at) + replaced) * unit,
                 size_t((total_units - at - replaced) * unit));
    b->tail = b->head + uint32_t(new_length * unit);
    if (written) {
        write_added(p + size_t(at) * unit, unit, a);
        series::repeat_bytes(p + size_t(at) * unit, uint64_t(a.n) * unit, written * unit);
    }
    return written;
}

// Appends dup - 1 more copies of the n units that end at the tail.
void repeat_tail(Cell* series, uint32_t n, int64_t dup) {
    if (dup <= 1 || n == 0) return;
    SeriesBuffer* b = buffer(series);
    uint64_t total = uint64_t(n) * uint64_t(dup);
    uint64_t length = units_of(b) - n + total;
    if (total > memory::kMaxCapacity || length > memory::kMaxCapacity / b->unit()) {
        truncate_buffer(b, units_of(b) - n);  // nothing changes after all
        no_memory();
    }
    uint32_t unit = b->unit();
    b = grow_for(b, length * unit);
    uint8_t* start = b->tail_ptr() - size_t(n) * unit;
    series::repeat_bytes(start, uint64_t(n) * unit, total * unit);
    b->tail = b->head + uint32_t(length * unit);
}

// The common append of a text in the target's unit that fits the room
// left: one copy at the tail. Answers false when the general path must
// widen or grow.
bool append_text_in_room(Cell* series, const Cell* text, int part) {
    SeriesBuffer* tb = buffer(series);
    SeriesBuffer* sb = buffer(text);
    if (tb->unit() != sb->unit()) return false;
    uint32_t shift = series::unit_shift(sb);
    uint32_t total = sb->used() >> shift;
    uint32_t index = int32_t(text->data1) < 0 ? 0 : std::min(text->data1, total);
    uint32_t n = total - index;
    if (part >= 0 && uint32_t(part) < n) n = uint32_t(part);
    uint64_t bytes = uint64_t(n) << shift;
    if (uint64_t(tb->tail) + bytes > tb->capacity) return false;
    // The text may share the buffer, but it lies before the tail.
    std::memcpy(tb->tail_ptr(), sb->head_ptr() + (size_t(index) << shift), size_t(bytes));
    tb->tail += uint32_t(bytes);
    return true;
}

}  // namespace

// ---- append, insert, change -----------------------------------------------

namespace {

// Every append: tells an owner, widens, grows, forms what is not text and
// repeats the added units dup times.
[[gnu::noinline]] void append_general(Cell* series, Cell* value, int part, bool only, int dup, bool notify) {
    uint32_t old_length = count_from_start(series);
    bool owned = notify && ownership::check(series, Change::append, value, int(old_length), part);
    uint32_t vt = cell::type(value);
    if (dup >= 1) {
        if (vt == TYPE_CHAR) {
            uint32_t cp = value->data2;
            SeriesBuffer* b = buffer(series);
            uint64_t length = uint64_t(units_of(b)) + uint64_t(dup);
            b = widen_and_grow(b, char_unit(cp), length);
            b = append_code_point(b, cp);
            repeat_tail(series, 1, dup);
        } else if (any_string(vt)) {
            Cell text = *value;
            uint32_t len = count_to_tail(&text);
            bool tag = vt == TYPE_TAG;
            uint64_t n = len + (tag ? 2 : 0);
            if (part >= 0 && uint64_t(part) < n) n = uint32_t(part);
            if (n && uint64_t(n) * uint64_t(dup) > memory::kMaxCapacity) no_memory();
            if (n) {
                uint32_t budget = uint32_t(n);
                if (tag) {
                    append_code_point(buffer(series), '<');
                    budget--;
                }
                uint32_t body = std::min(budget, len);
                // The appended text is read at its own unit, never widened
                // in place: appending must not change the value appended,
                // nor what a later append of it does (a library literal
                // widened once would widen every text it is appended to).
                concatenate(series, &text, int(body), 0, true, Mode::append);
                if (tag && budget > len) append_code_point(buffer(series), '>');
                repeat_tail(series, uint32_t(n), dup);
            }
        } else {
            uint32_t n = form_at_tail(series, value, part, only);
            repeat_tail(series, n, dup);
        }
    }
    if (owned) ownership::check(series, Change::appended, value, int(old_length), part >= 0 ? part : 1);
    series->data1 = 0;
}

}  // namespace

void append(Cell* series, Cell* value, int part, bool only, int dup, bool notify) {
    // A text in the target's unit that fits, to a string nobody owns: one
    // copy, with nothing to tell.
    uint32_t vt = cell::type(value);
    bool plain = dup == 1 && !(buffer(series)->flags & SERIES_OWNED);
    if (plain && any_string(vt) && vt != TYPE_TAG && append_text_in_room(series, value, part)) {
        series->data1 = 0;
        return;
    }
    // Likewise any other single value, formed straight at the tail.
    if (plain && part < 0 && !any_string(vt) && vt != TYPE_CHAR && !block_like(vt)) {
        Cell copy = *value;
        actions::form(&copy, series, nullptr, kNoLimit);
        series->data1 = 0;
        return;
    }
    append_general(series, value, part, only, dup, notify);
}

void insert(Cell* series, Cell* value, int part, bool only, int dup) {
    uint32_t length = count_from_start(series);
    bool owned = ownership::check(series, Change::insert, value, int(series->data1), part);
    length = count_from_start(series);
    if (series->data1 == length) {
        append(series, value, part, only, dup, false);
        if (owned) ownership::check(series, Change::inserted, value, int(length), part);
        series->data1 = count_from_start(series);
        return;
    }
    uint32_t head = std::min(series->data1, length);
    Added a = added_of(series, value, part, only, true);
    uint64_t written = splice(series, head, 0, a, dup);
    // A text of this series after the insertion point names the same
    // characters afterwards.
    if (any_string(cell::type(value)) && value->data2 == series->data2 && value->data1 >= head)
        value->data1 += uint32_t(written);
    if (owned) ownership::check(series, Change::inserted, value, int(head), part);
    series->data1 = head + uint32_t(written);
}

void change(Cell* series, Cell* value, int part, bool only, int dup) {
    uint32_t length = count_from_start(series);
    uint32_t head = std::min(series->data1, length);
    series->data1 = head;
    uint32_t rest = length - head;
    if (part >= 0 && uint32_t(part) > rest) part = int(rest);
    uint32_t vt = cell::type(value);
    uint64_t reported;
    if (part >= 0) {
        reported = uint32_t(part);
    } else {
        uint64_t elements = block_like(vt) || path_like(vt) ? block_count(value) : 1;
        reported = std::min<uint64_t>(uint64_t(dup > 0 ? dup : 0) * elements, rest);
    }
    Cell none = none_cell();
    bool owned = ownership::check(series, Change::change, &none, int(head), int(reported));
    length = count_from_start(series);
    head = std::min(series->data1, length);
    rest = length - head;
    if (part > int(rest)) part = int(rest);
    if (head == length) {
        append(series, value, -1, only, dup, false);
        uint32_t added = count_from_start(series) - length;
        if (owned) ownership::check(series, Change::changed, &none, int(head), int(added));
        series->data1 = count_from_start(series);
        return;
    }
    Added a = added_of(series, value, -1, only, false);
    uint64_t total = dup > 0 ? uint64_t(a.n) * uint64_t(dup) : 0;
    uint32_t replaced = part >= 0 ? uint32_t(part) : uint32_t(std::min<uint64_t>(total, rest));
    if (any_string(vt) && value->data2 == series->data2 && value->data1 >= head + replaced)
        value->data1 = uint32_t(int64_t(value->data1) + int64_t(total) - replaced);
    uint64_t written = splice(series, head, replaced, a, dup);
    if (owned) ownership::check(series, Change::changed, &none, int(head), int(reported));
    series->data1 = head + uint32_t(written);
}

void append_entry(Cell* series, Cell* value, int part, bool only, int dup, bool append_) {
    if (append_) append(series, value, part, only, dup, true);
    else insert(series, value, part, only, dup);
}

void insert_entry(Cell* series, Cell* value, int part, bool only, int dup, bool append_) {
    append_entry(series, value, part, only, dup, append_);
}

// ---- swap and take ----------------------------------------------------------

void swap(Cell* series1, Cell* series2) {
    uint32_t t2 = cell::type(series2);
    if (!any_string(t2) && t2 != TYPE_BINARY) error::fire(err::script::invalid_arg, series2);
    if (cell::type(series1) == TYPE_BINARY || t2 == TYPE_BINARY) {
        hooks().binary_swap(series1, series2);
        return;
    }
    if (count_to_tail(series1) == 0 || count_to_tail(series2) == 0) return;
    bool owned1 = ownership::check(series1, Change::swap, nullptr, int(series1->data1), 1);
    bool owned2 = ownership::check(series2, Change::swap, nullptr, int(series2->data1), 1);
    if (count_to_tail(series1) == 0 || count_to_tail(series2) == 0) return;
    uint32_t c1 = code_point_at(series1, series1->data1);
    uint32_t c2 = code_point_at(series2, series2->data1);
    uint8_t* at = head_unit(series1);
    write_code_point(buffer(series1), at, c2);
    at = head_unit(series2);
    write_code_point(buffer(series2), at, c1);
    if (owned1) ownership::check(series1, Change::swaped, nullptr, int(series1->data1), 1);
    if (owned2) ownership::check(series2, Change::swaped, nullptr, int(series2->data1), 1);
}

// ---- trim ---------------------------------------------------------------------

namespace {

bool full_space(uint32_t c) {
    if (c >= 0x01 && c <= 0x20) return true;
    switch (c) {
        case 0x85: case 0xA0: case 0x1680: case 0x180E: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
        case 0x3000: return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

bool inline_space(uint32_t c) { return c == 0x20 || c == 0x09 || (c > 0x7F && full_space(c)); }

// The units from the head, read and rewritten in place.
struct Text {
    uint8_t* p;
    uint32_t unit;
    uint32_t n;
    uint32_t at(uint32_t i) const { return read_code_point(p + size_t(i) * unit, unit); }
    void put(uint32_t i, uint32_t c) { store(p + size_t(i) * unit, unit, c); }
};

Text text_of(Cell* series) {
    SeriesBuffer* b = buffer(series);
    return {head_unit(series), b->unit(), count_to_tail(series)};
}

void end_at(Cell* series, uint32_t kept) {
    SeriesBuffer* b = buffer(series);
    truncate_buffer(b, series->data1 + kept);
}

}  // namespace

void trim_with(Cell* series, const Cell* with) {
    std::vector<uint32_t> set;
    if (!with) {
        set = {0x09, 0x0A, 0x0D, 0x20};
    } else {
        switch (cell::type(with)) {
            case TYPE_CHAR: case TYPE_INTEGER: set.push_back(with->data2); break;
            case TYPE_BINARY: {
                SeriesBuffer* b = buffer(with);
                for (uint32_t i = with->data1; i < b->used(); i++) set.push_back(b->head_ptr()[i]);
                break;
            }
            default:
                if (!any_string(cell::type(with))) error::fire(err::script::invalid_arg, with);
                Text t = text_of(const_cast<Cell*>(with));
                for (uint32_t i = 0; i < t.n; i++) set.push_back(t.at(i));
        }
    }
    if (set.empty()) return;
    Text t = text_of(series);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < t.n; i++) {
        uint32_t c = t.at(i);
        if (std::find(set.begin(), set.end(), c) == set.end()) t.put(kept++, c);
    }
    end_at(series, kept);
}

void trim_lines(Cell* series) {
    enum { start, word, space } state = start;
    Text t = text_of(series);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < t.n; i++) {
        uint32_t c = t.at(i);
        if (!full_space(c)) {
            t.put(kept++, c);
            state = word;
        } else if (state == word) {
            t.put(kept++, ' ');
            state = space;
        }
    }
    if (kept > 0 && state == space) kept--;
    end_at(series, kept);
}

void trim_head_tail(Cell* series, bool head, bool tail) {
    Text t = text_of(series);
    uint32_t from = 0, to = t.n;
    if (!(tail && !head))
        while (from < to && full_space(t.at(from))) from++;
    bool dropped_line = false;
    if (!(head && !tail)) {
        while (to > from && full_space(t.at(to - 1))) {
            if (t.at(to - 1) == '\n') dropped_line = true;
            to--;
        }
    }
    uint32_t kept = 0;
    if (head || tail) {
        for (uint32_t i = from; i < to; i++) t.put(kept++, t.at(i));
    } else {
        // Inline spaces at a line's start, or in a run that ends a line, go.
        bool line_start = true;
        for (uint32_t i = from; i < to;) {
            uint32_t c = t.at(i);
            if (inline_space(c)) {
                uint32_t j = i;
                while (j < to && inline_space(t.at(j))) j++;
                bool ends_line = j < to && t.at(j) == '\n';
                if (!line_start && !ends_line)
                    for (uint32_t k = i; k < j; k++) t.put(kept++, t.at(k));
                i = j;
                continue;
            }
            t.put(kept++, c);
            line_start = c == '\n';
            i++;
        }
    }
    if (dropped_line && !tail) t.put(kept++, '\n');
    end_at(series, kept);
}

void trim(Cell* series, bool head, bool tail, bool auto_, bool lines, bool all, Cell* with) {
    count_to_tail(series);
    bool owned = ownership::check(series, Change::trim, nullptr, int(series->data1), -1);
    if (all || with) trim_with(series, with);
    else if (auto_) error::fire(err::internal::not_done);
    else if (lines) trim_lines(series);
    else trim_head_tail(series, head, tail);
    if (owned) ownership::check(series, Change::trimmed, nullptr, int(series->data1), -1);
}

// ---- Set operations -----------------------------------------------------------

namespace {

// A set of code points (or of their folded forms): a bitset over the code
// points below 65,536, grown to the largest member, and a hash set for the
// few above. Membership costs one look-up, so a set operation is linear in
// the lengths of its texts.
class CodePointSet {
public:
    // Adds cp; answers whether it was new.
    bool insert(uint32_t cp) {
        if (cp >= kBitsetLimit) return wide_.insert(cp).second;
        size_t word = cp >> 6;
        if (word >= bits_.size()) bits_.resize(std::max(word + 1, bits_.size() * 2), 0);
        uint64_t bit = uint64_t(1) << (cp & 63);
        if (bits_[word] & bit) return false;
        bits_[word] |= bit;
        return true;
    }
    bool contains(uint32_t cp) const {
        if (cp >= kBitsetLimit) return wide_.count(cp) != 0;
        size_t word = cp >> 6;
        return word < bits_.size() && (bits_[word] >> (cp & 63) & 1);
    }

private:
    static constexpr uint32_t kBitsetLimit = 65536;
    std::vector<uint64_t> bits_;
    std::unordered_set<uint32_t> wide_;
};

}  // namespace

// A record of s units is known by its first code point. Membership in a
// text means equality with the unit at its head or at every s-th unit
// after it, so each text's set holds the code points on that grid, folded
// unless case_, and the result's set follows the grid of the result as it
// grows (a short last record of the first pass shifts it for the second).
Cell* set_op(bool case_, const Cell* skip, int code) {
    Cell* a = stack::arg(0);
    Cell* b = stack::arg(1);
    uint32_t s = 1;
    if (skip) {
        int32_t k = int32_t(skip->data2);
        if (cell::type(skip) != TYPE_INTEGER || k < 1) {
            series::bad_refine_arg("skip", skip);
        }
        s = uint32_t(k);
    }
    count_to_tail(a);
    bool two = code == SET_UNION || code == SET_INTERSECT || code == SET_EXCLUDE || code == SET_DIFFERENCE;
    if (two) count_to_tail(b);
    uint64_t room = uint64_t(count_to_tail(a)) + (code == SET_UNION ? count_to_tail(b) : 0);
    Cell result;
    make_latin1_at(&result, uint32_t(std::min<uint64_t>(room, memory::kMaxCapacity)));
    if (room == 0) {
        *a = result;
        return a;
    }
    auto key = [case_](uint32_t c) { return case_ ? c : runs::fold(c); };
    auto grid = [&](const Cell* text) {
        CodePointSet members;
        runs::Run r = run(text);
        for (uint64_t i = 0; i < r.n; i += s) members.insert(key(runs::at(r, uint32_t(i))));
        return members;
    };
    CodePointSet in_result;
    uint64_t result_length = 0;
    auto pass = [&](const Cell* from, const CodePointSet* other, bool keep_if_present) {
        uint32_t n = count_to_tail(from);
        for (uint64_t i = 0; i < n; i += s) {
            // Appending may move the result's buffer, never the source's:
            // the source is read again through its cell for each record.
            runs::Run text = run(from);
            uint32_t k = key(runs::at(text, uint32_t(i)));
            if (other && other->contains(k) != keep_if_present) continue;
            if (in_result.contains(k)) continue;
            uint64_t end = std::min<uint64_t>(i + s, n);
            for (uint64_t j = i; j < end; j++) {
                uint32_t c = runs::at(run(from), uint32_t(j));
                if (result_length % s == 0) in_result.insert(key(c));
                append_code_point(buffer(&result), c);
                result_length++;
            }
        }
    };
    switch (code) {
        case SET_UNIQUE: pass(a, nullptr, false); break;
        case SET_UNION:
            pass(a, nullptr, false);
            pass(b, nullptr, false);
            break;
        case SET_INTERSECT: {
            CodePointSet in_b = grid(b);
            pass(a, &in_b, true);
            break;
        }
        case SET_EXCLUDE: {
            CodePointSet in_b = grid(b);
            pass(a, &in_b, false);
            break;
        }
        case SET_DIFFERENCE: {
            CodePointSet in_a = grid(a), in_b = grid(b);
            pass(a, &in_b, false);
            pass(b, &in_a, false);
            break;
        }
        default: error::fire(err::internal::not_here);
    }
    a->data1 = 0;
    a->data2 = result.data2;
    a->data3 = 0;
    return a;
}

}  // namespace kov::string

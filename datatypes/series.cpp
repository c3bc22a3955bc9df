#include "datatypes/series.h"

#include <cstring>
#include <vector>

#include "datatypes/datatype.h"
#include "datatypes/block.h"
#include "datatypes/hash-index.h"
#include "datatypes/object.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/types.h"
#include "datatypes/word.h"
#include "evaluator/random.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/collector.h"
#include "runtime/murmur3.h"
#include "runtime/ownership.h"
#include "runtime/sort.h"
#include "runtime/unicode.h"
#include "runtime/words.h"

namespace kov::series {

using ownership::Change;

namespace {

ElementReader g_readers[TYPE_ID_LIMIT];
ElementWriter g_writers[TYPE_ID_LIMIT];
TextMove g_text_move = nullptr;

Cell none_cell() {
    Cell c;
    cell::make(&c, TYPE_NONE);
    return c;
}

Cell integer_cell(int64_t v) {
    Cell c;
    cell::make(&c, TYPE_INTEGER, 0, uint32_t(int32_t(v)));
    return c;
}

[[noreturn]] void no_memory() { error::fire(err::internal::no_memory); }

uint32_t unit_of(const Cell* s) { return buffer(s)->unit(); }

// The same series for /part purposes: same type, same node.
bool same_series(const Cell* s, const Cell* other) {
    return cell::type(other) == cell::type(s) && other->data2 == s->data2;
}

int32_t offset_argument(const Cell* offset) {
    if (cell::type(offset) != TYPE_INTEGER) error::fire(err::script::invalid_arg, offset);
    return int32_t(offset->data2);
}

void set_index(Cell* s, int64_t index) {
    int64_t limit = buffer_length(s);
    if (index < 0) index = 0;
    if (index > limit) index = limit;
    s->data1 = uint32_t(index);
}

// Writes a code point over unit p of a text series, widening the buffer
// first when the code point does not fit its unit (a 1-byte unit holds up
// to 0xFF, a 2-byte unit up to 0xFFFF).
void write_code_point(const Cell* s, uint32_t p, uint32_t cp) {
    SeriesBuffer* b = buffer(s);
    uint32_t unit = b->unit();
    if (unit == 1 && cp > 0xFF) b = string::widen_to(b, 1, cp > 0xFFFF ? 4 : 2);
    else if (unit == 2 && cp > 0xFFFF) b = string::widen_to(b, 2, 4);
    unicode::store_unit(address(b, p), b->unit(), cp);
}

Cell* push_none() { return cell::make(stack::push_slot(), TYPE_NONE); }

// A new empty series of the source's type, flags and extra word.
Cell* make_like(const Cell* s, Cell* target, uint64_t units) {
    SeriesBuffer* source = buffer(s);
    uint32_t unit = source->unit();
    Node node = memory::alloc_series(units ? units : 1, unit);
    SeriesBuffer* b = memory::buffer_of(node);
    const uint32_t placement = SERIES_BIG | SERIES_FIXED | SERIES_IN_USE;
    b->flags = (source->flags & ~(placement | SERIES_OWNED | SERIES_WATCHED | SERIES_MARK)) | (b->flags & placement);
    // A vector's element type travels; a hash! gets its own index later.
    uint32_t extra = cell::type(s) == TYPE_VECTOR ? s->data3 : 0;
    return cell::make(target, cell::type(s), 0, node, extra);
}

bool is_cells(uint32_t type) { return is_block_like(type); }

}  // namespace

// ---- Shared by the series actions -------------------------------------

Cell argument_word(const char* spelling) { return word::named(spelling); }

void bad_refine_arg(const char* refinement, const Cell* value) {
    Cell word = argument_word(refinement);
    error::fire(err::script::invalid_refine_arg, &word, value);
}

bool notify(const Cell* s, Change change, const Cell* value, int64_t index, int64_t part) {
    if (is_block_like(cell::type(s)) && s->data2) memory::note_write(memory::buffer_of(s->data2));
    Cell none = none_cell();
    return ownership::check(s, change, value ? value : &none, int(index), int(part));
}

// ---- Positions ---------------------------------------------------------

bool at_tail(const Cell* s) { return s->data1 >= buffer_length(s); }

bool skip_within(Cell* s, int32_t n) {
    int64_t moved = int64_t(s->data1) + n;
    int64_t total = buffer_length(s);
    if (moved >= 0 && moved <= total) s->data1 = uint32_t(moved);
    return moved >= total;
}

int32_t count_to_tail(Cell* s, bool from_start) {
    int64_t total = buffer_length(s);
    int64_t index = int32_t(s->data1);
    if (index > total) {
        s->data1 = uint32_t(total);
        return from_start ? int32_t(total) : 0;
    }
    if (from_start || index < 0) index = 0;
    return int32_t(total - index);
}

int64_t part_count(const Cell* s, const Cell* part) {
    if (cell::type(part) == TYPE_INTEGER) return int32_t(part->data2);
    if (!same_series(s, part)) bad_refine_arg("part", part);
    return int64_t(part->data1) - int64_t(s->data1);
}

SortSpan sort_span(Cell* s, uint32_t units, const Cell* part, const Cell* skip, bool all) {
    SortSpan span{units, 1};
    if (part) {
        int64_t limit = part_count(s, part);
        if (limit >= 0) {
            if (limit < span.units) span.units = uint32_t(limit);
        } else {
            int64_t start = int64_t(s->data1) + limit;
            if (start < 0) {
                s->data1 = 0;
                return {0, 1};
            }
            s->data1 = uint32_t(start);
            span.units = uint32_t(-limit);
        }
    }
    if (span.units == 0) return span;
    if (skip) {
        int32_t k = int32_t(skip->data2);
        if (k <= 0 || uint32_t(k) > span.units || span.units % uint32_t(k)) bad_refine_arg("skip", skip);
        span.record = uint32_t(k);
    } else if (all) {
        error::fire(err::script::bad_refines);
    }
    return span;
}

int32_t sort_answer(const Cell* answer) {
    switch (cell::type(answer)) {
        case TYPE_LOGIC: return answer->data1 == 1 ? 1 : -1;
        case TYPE_INTEGER: {
            int32_t v = int32_t(answer->data2);
            return v > 0 ? -1 : v < 0 ? 1 : 0;
        }
        case TYPE_FLOAT: {
            double d = cell::get_double(answer);
            return d > 0.0 ? -1 : d < 0.0 ? 1 : 0;
        }
        case TYPE_NONE: return -1;
        default: return 1;
    }
}

namespace {

// A block at least this long (in bytes of cells) that is inserted into at
// its head is given room before its head; shorter ones just move their
// cells up.
constexpr uint64_t kHeadRoomFrom = 256 * 16;

// Makes room before the head of a cell series for `bytes` more and opens
// them there. The content goes to a new buffer of twice the need, in its
// middle: half of the free space before the head, half after the tail.
// A block that keeps growing at its head (a history kept newest first)
// so pays for a move only when that room is used up, which makes its
// inserts linear overall; appends still find room at the tail.
SeriesBuffer* open_head_room(SeriesBuffer* b, uint64_t bytes, uint64_t need) {
    uint64_t used = b->used();
    uint64_t grown = need * 2 > memory::kMaxCapacity ? memory::kMaxCapacity : need * 2;
    b = memory::expand_series_copy(b, grown);  // the content at the data start
    uint64_t room = ((uint64_t(b->capacity) - need) / 2) & ~uint64_t(15);
    std::memmove(b->data() + room + bytes, b->data(), size_t(used));
    b->head = uint32_t(room);
    b->tail = uint32_t(room + need);
    return b;
}

}  // namespace

SeriesBuffer* open_gap(Node node, uint64_t at, uint64_t count, bool exact) {
    SeriesBuffer* b = memory::buffer_of(node);
    memory::note_write(b);
    uint32_t shift = unit_shift(b);
    if (count > (memory::kMaxCapacity >> shift)) no_memory();
    uint64_t bytes = count << shift;
    uint64_t need = uint64_t(b->used()) + bytes;
    if (need > memory::kMaxCapacity) no_memory();
    // Cell series only: a history or queue kept newest first is a block.
    if (at == 0 && shift == 4 && bytes) {
        if (b->head >= bytes) {
            b->head -= uint32_t(bytes);
            return b;
        }
        if (b->used() >= kHeadRoomFrom) return open_head_room(b, bytes, need);
    }
    if (uint64_t(b->head) + need > b->capacity) {
        uint64_t grown = exact ? need : need * 2;
        if (grown > memory::kMaxCapacity) grown = memory::kMaxCapacity;
        b = memory::expand_series_copy(b, grown);
    }
    uint8_t* p = b->head_ptr() + (at << shift);
    std::memmove(p + bytes, p, size_t(b->tail_ptr() - p));
    b->tail += uint32_t(bytes);
    return b;
}

void close_gap(Node node, uint64_t at, uint64_t count) {
    SeriesBuffer* b = memory::buffer_of(node);
    memory::note_write(b);
    uint32_t shift = unit_shift(b);
    uint8_t* p = b->head_ptr() + (at << shift);
    uint8_t* after = p + (count << shift);
    std::memmove(p, after, size_t(b->tail_ptr() - after));
    b->tail -= uint32_t(count << shift);
}

// ---- Type-specific element access --------------------------------------

void set_element_access(uint32_t type, ElementReader reader, ElementWriter writer) {
    g_readers[type & kTypeMask] = reader;
    g_writers[type & kTypeMask] = writer;
}

void set_text_move(TextMove move) { g_text_move = move; }

const Cell* element(const Cell* s, uint32_t p, Cell* out) {
    uint32_t type = cell::type(s);
    SeriesBuffer* b = buffer(s);
    if (is_cells(type)) return reinterpret_cast<const Cell*>(address(b, p));
    if (is_text(type)) return cell::make(out, TYPE_CHAR, 0, string::read_code_point(address(b, p), b->unit()));
    if (type == TYPE_BINARY) return cell::make(out, TYPE_INTEGER, 0, *address(b, p));
    if (!g_readers[type]) error::fire(err::internal::not_done);
    g_readers[type](s, p, out);
    return out;
}

// ---- Navigation --------------------------------------------------------

void head() { stack::arg(0)->data1 = 0; }

void tail() {
    Cell* s = stack::arg(0);
    s->data1 = buffer_length(s);
}

void head_q() {
    Cell* s = stack::arg(0);
    cell::make(s, TYPE_LOGIC, s->data1 == 0 ? 1 : 0);
}

void tail_q() {
    Cell* s = stack::arg(0);
    cell::make(s, TYPE_LOGIC, at_tail(s) ? 1 : 0);
}

void index_q() {
    Cell* s = stack::arg(0);
    *s = integer_cell(int64_t(s->data1) + 1);
}

void next() {
    Cell* s = stack::arg(0);
    if (int64_t(s->data1) + 1 <= buffer_length(s)) s->data1++;
}

void back() {
    Cell* s = stack::arg(0);
    if (s->data1 > 0) s->data1--;
}

void skip() {
    Cell* s = stack::arg(0);
    set_index(s, int64_t(s->data1) + offset_argument(stack::arg(1)));
}

void at() {
    Cell* s = stack::arg(0);
    int64_t offset = offset_argument(stack::arg(1));
    set_index(s, int64_t(s->data1) + (offset >= 1 ? offset - 1 : offset));
}

int length_q(Cell* s) { return count_to_tail(s, false); }

// ---- pick and poke -----------------------------------------------------

namespace {

// The position `pick` and `poke` address, or -1 when there is none.
int64_t picked_position(const Cell* s, int index) {
    if (index == 0) return -1;
    int64_t p = int64_t(s->data1) + (index >= 1 ? int64_t(index) - 1 : int64_t(index));
    return p < 0 || p >= buffer_length(s) ? -1 : p;
}

[[noreturn]] void poke_out_of_range(int index, const Cell* index_cell) {
    Cell given = index_cell ? *index_cell : integer_cell(index);
    error::fire(err::script::out_of_range, &given);
}

}  // namespace

Cell* pick(Cell* s, int index, Cell*) {
    int64_t p = picked_position(s, index);
    if (p < 0) return push_none();
    Cell out;
    const Cell* e = element(s, uint32_t(p), &out);
    if (e != &out) return const_cast<Cell*>(e);  // a cell of the series, by reference
    return stack::push(&out);
}

void store_cell(Cell* s, uint32_t p, const Cell* value) {
    // An index takes up the changed cell when a look-up could meet it; the
    // same value written again changes nothing it holds.
    Cell* at = reinterpret_cast<Cell*>(address(buffer(s), p));
    bool same = cell::type(at) == cell::type(value) && at->data1 == value->data1 && at->data2 == value->data2 &&
                at->data3 == value->data3;
    cell::copy(value, at);
    if (!same) hash_index::changed(s, p);
}

void poke(Cell* s, int index, Cell* value, Cell* index_cell) {
    Cell v = *value;  // the value may be a cell of this very series
    uint32_t type = cell::type(s);
    if (is_text(type) && cell::type(&v) != TYPE_CHAR) error::fire(err::script::invalid_arg, &v);
    int64_t p = picked_position(s, index);
    if (p < 0) poke_out_of_range(index, index_cell);
    bool told = notify(s, Change::poke, &v, p, 1);
    if (told) {
        p = picked_position(s, index);
        if (p < 0) poke_out_of_range(index, index_cell);
    }
    if (is_cells(type)) {
        store_cell(s, uint32_t(p), &v);
    } else if (is_text(type)) {
        write_code_point(s, uint32_t(p), v.data2);
    } else {
        if (!g_writers[type]) error::fire(err::internal::not_done);
        g_writers[type](s, uint32_t(p), &v);
    }
    if (told) notify(s, Change::poked, &v, p, 1);
}

// ---- clear and remove --------------------------------------------------

void clear(Cell* s) {
    int64_t index = s->data1;
    if (index >= buffer_length(s)) return;
    bool told = notify(s, Change::clear, nullptr, index, buffer_length(s) - index);
    int64_t total = buffer_length(s);
    if (index < total) {
        hash_index::removed(s, uint32_t(index), uint32_t(total - index));
        SeriesBuffer* b = buffer(s);
        b->tail = b->head + uint32_t(index << unit_shift(b));
    }
    if (told) notify(s, Change::cleared, nullptr, index, 0);
}

void remove(Cell* s, Cell* part, Cell* key) {
    int64_t count = part ? part_count(s, part) : 1;
    if (count < 1) return;
    int64_t at = s->data1;
    if (key) {
        Cell* found = actions::get_for<ACT_FIND>(s)(s, key, nullptr, false, true, false, false, nullptr, nullptr,
                                                    false, false, false, false);
        Cell position = *found;
        stack::pop(1);
        if (cell::type(&position) == TYPE_NONE) {
            *s = position;
            return;
        }
        at = position.data1;
        count += 1;  // the key and the value after it
    }
    int64_t total = buffer_length(s);
    if (at >= total) return;
    if (count > total - at) count = total - at;
    bool told = notify(s, Change::remove, nullptr, at, count);
    total = buffer_length(s);
    if (at < total) {
        if (count > total - at) count = total - at;
        hash_index::removed(s, uint32_t(at), uint32_t(count));
        close_gap(s->data2, uint64_t(at), uint64_t(count));
        hash_index::moved(s, uint32_t(at + count), uint32_t(total - at - count), -int32_t(count));
    }
    if (told) notify(s, Change::removed, nullptr, at, count);
}

// ---- reverse -----------------------------------------------------------

void reverse(Cell* s, Cell* part, Cell* skip_arg) {
    if (at_tail(s)) return;
    int64_t index = s->data1;
    int64_t left = buffer_length(s) - index;
    int64_t count = left;
    if (part) {
        count = part_count(s, part);
        if (count < 1) return;
        if (count > left) count = left;
    }
    int64_t size = 1;
    if (skip_arg) {
        if (cell::type(skip_arg) != TYPE_INTEGER) bad_refine_arg("skip", skip_arg);
        size = int32_t(skip_arg->data2);
        if (size == count) return;
        if (size < 1) error::fire(err::script::out_of_range, skip_arg);
        if (count < size || count % size != 0) bad_refine_arg("skip", skip_arg);
    }
    bool told = notify(s, Change::reverse, nullptr, index, count);
    left = buffer_length(s) - index;
    if (count > left) count = left < 0 ? 0 : left;
    int64_t records = count / size;
    if (records > 1) {
        hash_index::removed(s, uint32_t(index), uint32_t(records * size));
        SeriesBuffer* b = buffer(s);
        uint32_t bytes = uint32_t(size << unit_shift(b));
        uint8_t* first = address(b, uint64_t(index));
        for (int64_t i = 0, j = records - 1; i < j; i++, j--) {
            sort::swap(first + uint64_t(i) * bytes, first + uint64_t(j) * bytes, bytes, bytes % 4 != 0);
        }
        hash_index::entered(s, uint32_t(index), uint32_t(records * size));
    }
    if (told) notify(s, Change::reversed, nullptr, index, count);
}

// ---- take --------------------------------------------------------------

Cell* take(Cell* s, Cell* part, bool, bool last) {
    int64_t total = buffer_length(s);
    int64_t index = s->data1;
    if (index >= total) return push_none();

    int64_t start, count;
    if (!part) {
        count = 1;
        start = last ? total - 1 : index;
    } else {
        int64_t p;
        if (cell::type(part) == TYPE_INTEGER) {
            p = int32_t(part->data2);
        } else {
            if (!same_series(s, part)) bad_refine_arg("part", part);
            int64_t other = part->data1 > total ? total : part->data1;
            p = other < index ? 0 : (last ? total - other : other - index);
        }
        // A part of 0 takes nothing; a negative part takes the units that
        // end at the index (none with /last, none when fewer precede it).
        if (p == 0 || (p < 0 && (last || -p > index))) return make_like(s, stack::push_slot(), 0);
        if (p < 0) {
            count = -p;
            start = index - count;
        } else {
            count = p < total - index ? p : total - index;
            start = last ? total - count : index;
        }
    }

    bool told = notify(s, Change::take, nullptr, start, count);
    total = buffer_length(s);
    if (start >= total) {
        if (told) notify(s, Change::taken, nullptr, start, 0);
        return part ? make_like(s, stack::push_slot(), 0) : push_none();
    }
    if (count > total - start) count = total - start;

    Cell* result = stack::push_slot();
    cell::make(result, TYPE_UNSET);
    SeriesBuffer* source = buffer(s);
    uint32_t shift = unit_shift(source);
    if (part) {
        make_like(s, result, uint64_t(count));
        source = buffer(s);
        SeriesBuffer* b = memory::buffer_of(result->data2);
        std::memcpy(b->data(), address(source, uint64_t(start)), size_t(count << shift));
        b->tail = uint32_t(count << shift);
        hash_index::rebuild(result);
    } else {
        // The element itself, as `pick` reads it, in a cell of its own: no
        // buffer is shared between two takes.
        Cell held;
        *result = *element(s, uint32_t(start), &held);
    }

    hash_index::removed(s, uint32_t(start), uint32_t(count));
    close_gap(s->data2, uint64_t(start), uint64_t(count));
    hash_index::moved(s, uint32_t(start + count), uint32_t(buffer_length(s) - start), -int32_t(count));
    if (told) notify(s, Change::taken, nullptr, start, count);
    return result;
}

// ---- copy --------------------------------------------------------------

Cell* copy(Cell* value, Cell* result, Cell* part, bool, Cell*) {
    cell::make(result, TYPE_UNSET);
    int64_t total = buffer_length(value);
    int64_t index = value->data1 > total ? total : value->data1;
    int64_t start = index, length = total - index;
    if (part) {
        switch (cell::type(part)) {
            case TYPE_INTEGER:
                length = int32_t(part->data2);
                break;
            case TYPE_PAIR: {
                int64_t x = int32_t(part->data2), y = int32_t(part->data3);
                start = x >= 0 ? index + x - 1 : index + x;
                if (start < 0) start = 0;
                length = y >= x ? y - x : 0;
                break;
            }
            default:
                if (!same_series(value, part)) bad_refine_arg("part", part);
                length = int64_t(part->data1) - index;
                break;
        }
    }
    if (length < 0) {
        // That many units before the start, not before the buffer head.
        int64_t from = start + length;
        if (from < 0) from = 0;
        length = start - from;
        start = from;
    }
    if (start > total) start = total;
    if (length > total - start) length = total - start;
    return copy_units(value, uint32_t(start), uint32_t(length), result);
}

Cell* copy_units(const Cell* value, uint32_t start, uint32_t length, Cell* result, uint32_t room) {
    Cell made;
    cell::make(&made, TYPE_UNSET);
    make_like(value, &made, uint64_t(length) + room);
    SeriesBuffer* source = buffer(value);
    SeriesBuffer* b = memory::buffer_of(made.data2);
    uint32_t bytes = uint32_t(uint64_t(length) << unit_shift(source));
    std::memcpy(b->data(), address(source, uint64_t(start)), bytes);
    b->tail = bytes;
    uint32_t extra = cell::type(value) == TYPE_VECTOR ? value->data3 : 0;
    cell::make(result, value->header & (kTypeMask | kNewLineFlag), 0, made.data2, extra);
    return result;
}

// ---- move --------------------------------------------------------------

namespace {

[[noreturn]] void move_bad(const Cell* origin, const Cell* target) {
    Cell from, to;
    datatype::make_at(&from, cell::type(origin));
    datatype::make_at(&to, cell::type(target));
    error::fire(err::script::move_bad, &from, &to);
}

Cell* move_within(Cell* origin, Cell* target, int64_t count) {
    int64_t o = origin->data1, t = target->data1;
    auto skipped = [&](int64_t total) -> int {
        if (t >= o && t < o + count) return 1;                             // into its own range
        if (t > o && t < total && total - t < count) return 2;             // too few units after the target
        return 0;
    };
    int64_t total = buffer_length(origin);
    if (int r = skipped(total)) return r == 1 ? target : origin;
    bool told = notify(origin, Change::move, nullptr, o, count);
    total = buffer_length(origin);
    if (o >= total) {
        if (told) notify(origin, Change::moved, nullptr, o, 0);
        return target;
    }
    if (count > total - o) count = total - o;
    if (t > total) t = total;
    if (int r = skipped(total)) {
        if (told) notify(origin, Change::moved, nullptr, o, 0);
        return r == 1 ? target : origin;
    }

    SeriesBuffer* b = buffer(origin);
    uint32_t shift = unit_shift(b);
    std::vector<uint8_t> held(size_t(count << shift));
    std::memcpy(held.data(), address(b, uint64_t(o)), held.size());
    int64_t lands;
    if (t < o) {
        // Backwards: the units from the target up to the origin move up.
        std::memmove(address(b, uint64_t(t + count)), address(b, uint64_t(t)), size_t((o - t) << shift));
        lands = t;
    } else {
        // Forwards: the units after the range up to the target element
        // (included; up to the tail when the target is the tail) move down.
        int64_t last = t < total ? t + 1 : total;
        std::memmove(address(b, uint64_t(o)), address(b, uint64_t(o + count)), size_t((last - o - count) << shift));
        lands = last - count;
    }
    std::memcpy(address(b, uint64_t(lands)), held.data(), held.size());
    int64_t low = o < lands ? o : lands, high = (o > lands ? o : lands) + count;
    hash_index::removed(origin, uint32_t(low), uint32_t(high - low));
    hash_index::entered(origin, uint32_t(low), uint32_t(high - low));
    if (told) notify(origin, Change::moved, nullptr, lands, count);
    return target;
}

}  // namespace

Cell* move(Cell* origin, Cell* target, Cell* part) {
    uint32_t to_type = cell::type(target);
    if (!is_series(to_type)) {
        Cell action = argument_word("move"), type, argument = argument_word("target");
        datatype::make_at(&type, to_type);
        error::fire(err::script::expect_arg, &action, &type, &argument);
    }
    if (at_tail(origin)) return target;
    int64_t count = 1;
    if (part) {
        if (cell::type(part) != TYPE_INTEGER) bad_refine_arg("part", part);
        count = int32_t(part->data2);
        if (count < 1) return target;
    }
    int64_t left = buffer_length(origin) - int64_t(origin->data1);
    if (count > left) count = left;

    uint32_t from_type = cell::type(origin);
    // An image keeps its pixels in a record of the backend, not in units of
    // a series buffer, so no other series moves elements into it.
    if (is_cells(from_type) != is_cells(to_type) || from_type == TYPE_IMAGE || to_type == TYPE_IMAGE) {
        move_bad(origin, target);
    }
    if (origin->data2 == target->data2) return move_within(origin, target, count);

    if (unit_of(origin) != unit_of(target)) {
        if (from_type == TYPE_BINARY || to_type == TYPE_BINARY || from_type == TYPE_VECTOR || to_type == TYPE_VECTOR ||
            !g_text_move) {
            move_bad(origin, target);
        }
        return g_text_move(origin, target, uint32_t(count));
    }

    int64_t o = origin->data1;
    bool told = notify(origin, Change::move, nullptr, o, count);
    left = buffer_length(origin) - o;
    if (count > left) count = left;
    if (count > 0) {
        if (target->data1 > buffer_length(target)) target->data1 = buffer_length(target);
        uint64_t t = target->data1;
        // The target grows to twice the need; the origin's buffer stays put.
        open_gap(target->data2, t, uint64_t(count), false);
        SeriesBuffer* from = buffer(origin);
        SeriesBuffer* to = buffer(target);
        std::memcpy(address(to, t), address(from, uint64_t(o)), size_t(count << unit_shift(from)));
        hash_index::moved(target, uint32_t(t), buffer_length(target) - uint32_t(t + count), int32_t(count));
        hash_index::entered(target, uint32_t(t), uint32_t(count));
        hash_index::removed(origin, uint32_t(o), uint32_t(count));
        close_gap(origin->data2, uint64_t(o), uint64_t(count));
        hash_index::moved(origin, uint32_t(o + count), buffer_length(origin) - uint32_t(o), -int32_t(count));
        notify(target, Change::moved, nullptr, t, count);
    }
    if (told) notify(origin, Change::moved, nullptr, o, 0);
    return target;
}

// ---- random ------------------------------------------------------------

void random(Cell* value, bool seed, bool secure, bool only) {
    int64_t total = buffer_length(value);
    int64_t index = value->data1 > total ? total : value->data1;
    SeriesBuffer* b = buffer(value);
    uint32_t shift = unit_shift(b);
    if (seed) {
        size_t bytes = size_t((total - index) << shift);
        random::seed(murmur3::hash32(address(b, uint64_t(index)), bytes, random::hash_seed()));
        cell::make(value, TYPE_UNSET);
        return;
    }
    if (only) {
        if (index >= total) {
            cell::make(value, TYPE_NONE);
            return;
        }
        int64_t p = index + random::int_uniform(secure, int32_t(total - index)) - 1;
        Cell out;
        Cell picked = *element(value, uint32_t(p), &out);
        *value = picked;
        return;
    }
    if (index >= total) return;
    bool told = notify(value, Change::random, nullptr, index, total - index);
    total = buffer_length(value);
    b = buffer(value);
    uint32_t unit = b->unit();
    for (int64_t i = index; i + 1 < total; i++) {
        int64_t j = i + random::int_uniform(secure, int32_t(total - i)) - 1;
        if (j != i) sort::swap(address(b, uint64_t(i)), address(b, uint64_t(j)), unit, unit % 4 != 0);
    }
    hash_index::rebuild(value);
    if (told) notify(value, Change::randomized, nullptr, index, total - index);
}

// ---- reflect and modify ------------------------------------------------

namespace {

bool owned_field(int field_symbol) {
    return field_symbol > 0 && symbol::canonical(uint32_t(field_symbol)) == symbol::canonical(words::sym.owned);
}

}  // namespace

// The `owned` field answers a new block [owner word] of the series' entry
// in the ownership table, the shape `modify` takes, or none when it has
// none. The entry's cells are copied out before the block is made: the
// allocation may move the table.
void reflect(Cell* value, int field_symbol) {
    if (!owned_field(field_symbol)) error::fire(err::internal::not_done);
    Cell* entry = value->data2 ? ownership::owner_of(value->data2) : nullptr;
    if (!entry) {
        cell::make(stack::result_slot(), TYPE_NONE);
        return;
    }
    Cell owner = entry[1], field = entry[2];
    gc::Roots roots;
    roots.add(&owner);
    roots.add(&field);
    Cell* saved_top = stack::g_args.top;
    Cell answer = *block::push_new(2);
    block::append_copy(&answer, &owner);
    block::append_copy(&answer, &field);
    stack::g_args.top = saved_top;
    *stack::result_slot() = answer;
}

// `owned` with none takes the series and everything in it from its owner;
// with a block [object word] (read from its index) gives them to that
// object under that word and marks the object an owner. Any other field,
// a shorter block or one whose first value is no object changes nothing
// and raises nothing. The target, in the result slot, is the answer.
void modify(Cell* target, Cell* field, Cell* value, bool) {
    if (!word::any_word_type(cell::type(field)) || !owned_field(int(field->data2))) return;
    if (!target->data2) return;  // an image without pixels has nothing to own
    if (cell::type(value) == TYPE_NONE) {
        ownership::unset(target);
        return;
    }
    if (cell::type(value) != TYPE_BLOCK || block::cell_count(value) < 2) return;
    Cell owner = *block::head_cell(value), under = *(block::head_cell(value) + 1);
    if (!object::object_type(cell::type(&owner))) return;
    ownership::set_and_mark(target, &owner, &under);
}

// ---- Registration ------------------------------------------------------

void init() {
    for (uint32_t t = 0; t < TYPE_ID_LIMIT; t++) {
        g_readers[t] = nullptr;
        g_writers[t] = nullptr;
    }
    g_text_move = nullptr;
    datatype::register_type(TYPE_SERIES, 0, "series!",
                            ActionRow::empty()
                                .set<ACT_RANDOM>(random)
                                .set<ACT_REFLECT>(reflect)
                                .set<ACT_AT>(at)
                                .set<ACT_BACK>(back)
                                .set<ACT_CLEAR>(clear)
                                .set<ACT_COPY>(copy)
                                .set<ACT_HEAD>(head)
                                .set<ACT_HEAD_Q>(head_q)
                                .set<ACT_INDEX_Q>(index_q)
                                .set<ACT_LENGTH_Q>(length_q)
                                .set<ACT_MOVE>(move)
                                .set<ACT_NEXT>(next)
                                .set<ACT_PICK>(pick)
                                .set<ACT_POKE>(poke)
                                .set<ACT_REMOVE>(remove)
                                .set<ACT_REVERSE>(reverse)
                                .set<ACT_SKIP>(skip)
                                .set<ACT_TAIL>(tail)
                                .set<ACT_TAIL_Q>(tail_q)
                                .set<ACT_TAKE>(take)
                                .set<ACT_MODIFY>(modify));
}

}  // namespace kov::series

// string! storage: constructors, reading and writing code points, and the
// datatype's registration. The actions live in string-display.cpp,
// string-search.cpp, string-sort.cpp and string-edit.cpp.
#include "datatypes/string.h"

#include "runtime/dtoa.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "datatypes/datatype.h"
#include "datatypes/string-actions.h"
#include "datatypes/types.h"
#include "runtime/stack.h"
#include "runtime/case-folding.h"
#include "runtime/error.h"
#include "runtime/fatal.h"
#include "runtime/system-heap.h"
#include "runtime/unicode.h"

namespace kov::string {

namespace {

constexpr uint32_t kScratchSize = 65536;
uint8_t* g_text_scratch = nullptr;  // the text scratch area of swap_blocks

[[noreturn]] void not_done() { error::fire(err::internal::not_done); }

void no_spelling(const Cell*, Cell*) { not_done(); }
Cell* no_binary_to(Cell*, Cell*, int) { not_done(); }
Cell* no_vector_find(Cell*, Cell*, Cell*, bool, bool, bool, Cell*, bool, bool, bool, bool) { not_done(); }
Cell* no_vector_select(Cell*, uint32_t) { not_done(); }
Cell* no_vector_sort(Cell*, bool, Cell*, Cell*, Cell*, bool, bool, bool) { not_done(); }
Cell* no_vector_element(const uint8_t*, uint32_t, uint32_t) { not_done(); }
void no_binary_swap(Cell*, Cell*) { not_done(); }

Hooks g_hooks = {no_spelling,    no_binary_to,      no_vector_find, no_vector_select, no_vector_sort,
                 no_vector_element, no_binary_swap};

using unicode::store_unit;

uint32_t units_of(const SeriesBuffer* b) { return b->used() >> series::unit_shift(b); }

// The unit that holds the code point by the overwrite rule.
uint32_t write_unit_for(uint32_t cp) { return cp <= 0xFF ? 1 : cp <= 0xFFFF ? 2 : 4; }

// Room for `bytes` more bytes beyond the tail, by doubling.
SeriesBuffer* room_for(SeriesBuffer* b, uint64_t bytes) {
    uint64_t need = uint64_t(b->used()) + bytes;
    uint64_t room = uint64_t(b->capacity) - b->head;
    if (need <= room) return b;
    return memory::expand_series_copy(b, std::max(need, room * 2));
}

}  // namespace

Hooks& hooks() { return g_hooks; }

// ---- Constructors ---------------------------------------------------------

Cell* make_at(Cell* c, uint32_t n, uint32_t unit) {
    uint32_t flags = c->header & ~kTypeMask;
    cell::set_type(c, TYPE_UNSET);
    Node node = memory::alloc_codepoints(n, unit);
    c->header = flags | TYPE_STRING;
    c->data1 = 0;
    c->data2 = node;
    c->data3 = 0;
    return c;
}

Cell* make_latin1_at(Cell* c, uint32_t n) {
    cell::make(c, TYPE_UNSET);
    Node node = memory::alloc_series(std::max<uint32_t>(n, 1), 1);
    return cell::make(c, TYPE_STRING, 0, node, 0);
}

Cell* push(const Cell* s) { return stack::push(s); }

Cell* load_c_text(const char* text, uint32_t size, Cell* target, int encoding) {
    Node node;
    switch (encoding) {
        case 0: node = unicode::load_utf8_string(reinterpret_cast<const uint8_t*>(text), size); break;
        case -1: node = unicode::load_utf16le(reinterpret_cast<const uint8_t*>(text), size, nullptr, false); break;
        default:
            // A start-up failure, like every other: the message, then status 1.
            std::fputs("*** Loading Error: input encoding unsupported", stdout);
            std::fflush(stdout);
            std::exit(1);
    }
    Cell* c = target ? target : stack::push_slot();
    return cell::make(c, TYPE_STRING, 0, node, 0);
}

Cell* load_c_text_in(const char* text, uint32_t size, const Cell* block, int encoding) {
    Cell made;
    load_c_text(text, size, &made, encoding);
    Cell* c = block::alloc_tail(block);
    *c = made;
    return c;
}

Cell* push_c_text(const char* text, uint32_t size, int encoding) { return load_c_text(text, size, nullptr, encoding); }

Cell* load_utf8_checked(const uint8_t* bytes, uint32_t n) {
    Cell* c = stack::push_slot();
    cell::make(c, TYPE_STRING, 0, memory::alloc_series(std::max<uint32_t>(n, 1), 1), 0);
    uint32_t left = 0;
    unicode::append_utf8(bytes, n, c, &left);
    if (left) {
        Cell rest;
        make_binary(&rest, bytes + (n - left), left);
        error::fire(err::access::invalid_utf8, &rest);
    }
    return c;
}

Cell* make_binary(Cell* out, const uint8_t* bytes, uint32_t n) {
    Node node = memory::alloc_bytes(n);
    SeriesBuffer* b = memory::buffer_of(node);
    if (n) std::memcpy(b->data(), bytes, n);
    b->tail = n;
    return cell::make(out, TYPE_BINARY, 0, node, 0);
}

// ---- Positions and reading ------------------------------------------------

uint32_t count_to_tail(Cell* s) {
    uint32_t total = units_of(buffer(s));
    if (int32_t(s->data1) < 0) return total;
    if (s->data1 >= total) {
        s->data1 = total;
        return 0;
    }
    return total - s->data1;
}

uint32_t count_to_tail(const Cell* s) {
    uint32_t total = units_of(buffer(s));
    if (int32_t(s->data1) < 0) return total;
    return s->data1 >= total ? 0 : total - s->data1;
}


uint8_t* head_unit(Cell* s) {
    SeriesBuffer* b = buffer(s);
    uint32_t total = units_of(b);
    if (int32_t(s->data1) >= 0 && s->data1 > total) s->data1 = total;
    uint32_t index = int32_t(s->data1) < 0 ? 0 : s->data1;
    return b->head_ptr() + (size_t(index) << series::unit_shift(b));
}

const uint8_t* head_unit(const Cell* s) {
    SeriesBuffer* b = buffer(s);
    uint32_t total = units_of(b);
    uint32_t index = int32_t(s->data1) < 0 ? 0 : std::min(s->data1, total);
    return b->head_ptr() + (size_t(index) << series::unit_shift(b));
}

uint8_t* tail_unit(const Cell* s) { return buffer(s)->tail_ptr(); }

bool at_tail(const Cell* s) { return count_to_tail(s) == 0; }

uint32_t read_code_point(const uint8_t* address, uint32_t unit) {
    switch (unit) {
        case 1: return *address;
        case 2: {
            uint16_t v;
            std::memcpy(&v, address, 2);
            return v;
        }
        case 4: {
            uint32_t v;
            std::memcpy(&v, address, 4);
            return v;
        }
        default: sys::runtime_error(sys::RT_NO_SWITCH, KOV_HERE);
    }
}

uint32_t code_point_at(const Cell* s, uint32_t n) {
    SeriesBuffer* b = buffer(s);
    if (n >= units_of(b)) error::fire(err::internal::not_here);
    return read_code_point(b->head_ptr() + (size_t(n) << series::unit_shift(b)), b->unit());
}

int find_code_point(const Cell* s, uint32_t cp) {
    runs::Run text = run(s);
    return int(runs::find_code_point(text, 0, text.n, cp, false));
}

bool contains_code_point(const Cell* s, uint32_t cp, uint32_t skip, bool case_) {
    runs::Run text = run(s);
    if (skip <= 1) return runs::find_code_point(text, 0, text.n, cp, !case_) >= 0;
    uint32_t want = case_ ? cp : runs::fold(cp);
    for (uint32_t i = 0; i < text.n; i += skip) {
        uint32_t c = runs::at(text, i);
        if ((case_ ? c : runs::fold(c)) == want) return true;
    }
    return false;
}

bool starts_with_c_text(const Cell* s, const char* text) {
    size_t len = std::strlen(text);
    if (count_to_tail(s) < len) return false;
    SeriesBuffer* b = buffer(s);
    uint32_t unit = b->unit();
    const uint8_t* head = head_unit(s);
    for (size_t i = 0; i < len; i++)
        if (read_code_point(head + i * unit, unit) != uint8_t(text[i])) return false;
    return true;
}

// ---- Writing --------------------------------------------------------------

SeriesBuffer* widen_to(SeriesBuffer* b, uint32_t from, uint32_t to) {
    if (from == 1 && to == 2) return unicode::widen_1_to_2(b);
    if (from == 1 && to == 4) return unicode::widen_1_to_4(b);
    if (from == 2 && to == 4) return unicode::widen_2_to_4(b);
    return b;
}

SeriesBuffer* append_code_point(SeriesBuffer* b, uint32_t cp) {
    uint32_t unit = b->unit();
    if (unit == 1 && cp > 0x7F) b = widen_to(b, 1, cp > 0xFFFF ? 4 : 2);
    else if (unit == 2 && cp > 0xFFFF) b = widen_to(b, 2, 4);
    unit = b->unit();
    Node node = b->node;
    series::reserve_tail(b, unit);
    b = memory::buffer_of(node);
    store_unit(b->tail_ptr() - unit, unit, cp);
    return b;
}

SeriesBuffer* write_code_point(SeriesBuffer* b, uint8_t*& at, uint32_t cp) {
    uint32_t unit = b->unit();
    uint32_t need = write_unit_for(cp);
    if (need > unit) {
        size_t index = size_t(at - b->head_ptr()) / unit;
        b = widen_to(b, unit, need);
        unit = need;
        at = b->head_ptr() + index * unit;
    }
    store_unit(at, unit, cp);
    return b;
}

SeriesBuffer* write_code_point_at(SeriesBuffer* b, uint32_t index, uint32_t cp) {
    uint32_t unit = b->unit();
    if (index > units_of(b)) error::fire(err::internal::not_here);
    uint32_t need = write_unit_for(cp);
    if (need > unit) {
        b = widen_to(b, unit, need);
        unit = need;
    }
    uint64_t end = (uint64_t(index) + 1) * unit;
    uint64_t room = uint64_t(b->capacity) - b->head;
    if (end > room) b = memory::expand_series_copy(b, std::max(end, room * 2));
    store_unit(b->head_ptr() + uint64_t(index) * unit, unit, cp);
    if (end > b->used()) b->tail = b->head + uint32_t(end);
    return b;
}

SeriesBuffer* insert_code_point_at(SeriesBuffer* b, uint32_t index, uint32_t cp) {
    uint32_t unit = b->unit();
    uint32_t need = write_unit_for(cp);
    if (need > unit) {
        b = widen_to(b, unit, need);
        unit = need;
    }
    uint32_t total = units_of(b);
    if (index > total) index = total;
    b = room_for(b, unit);
    uint8_t* at = b->head_ptr() + size_t(index) * unit;
    std::memmove(at + unit, at, size_t(total - index) * unit);
    b->tail += unit;
    store_unit(at, unit, cp);
    return b;
}

void remove_units(const Cell* s, uint32_t index, uint32_t n) {
    SeriesBuffer* b = buffer(s);
    uint32_t total = units_of(b);
    if (index >= total) return;
    n = std::min(n, total - index);
    uint32_t unit = b->unit();
    uint8_t* at = b->head_ptr() + size_t(index) * unit;
    std::memmove(at, at + size_t(n) * unit, size_t(total - index - n) * unit);
    b->tail -= n * unit;
}

void truncate_buffer(SeriesBuffer* b, uint32_t n) {
    uint64_t end = uint64_t(b->head) + uint64_t(n) * b->unit();
    if (end > b->capacity || end > b->tail) return;
    b->tail = uint32_t(end);
}

void reset(Cell* s) {
    SeriesBuffer* b = buffer(s);
    b->tail = b->head;
    b->flags = (b->flags & ~SERIES_UNIT_MASK) | 1;
    s->data1 = 0;
}

SeriesBuffer* widen_copy(SeriesBuffer* source, SeriesBuffer* target, uint64_t size, uint32_t to,
                         uint32_t source_offset, uint32_t target_offset, uint32_t source_end, bool keep_tail) {
    uint32_t from = source->unit();
    uint32_t end = source_end > 0 ? source_end : units_of(source);
    if (!target) {
        SeriesBuffer* old = source;
        target = memory::expand_series(source, size);
        source = old;  // still readable: an abandoned buffer lives until compaction
        target->flags = (target->flags & ~SERIES_UNIT_MASK) | to;
    }
    uint64_t room = (uint64_t(target->capacity) - target->head) / to;
    if (end < source_offset || target_offset + uint64_t(end - source_offset) > room)
        error::fire(err::internal::not_here);
    const uint8_t* r = source->head_ptr() + size_t(source_offset) * from;
    uint8_t* w = target->head_ptr() + size_t(target_offset) * to;
    for (uint32_t i = source_offset; i < end; i++, r += from, w += to) store_unit(w, to, read_code_point(r, from));
    if (!keep_tail) {
        target->tail = uint32_t(w - target->data());
        target->flags = (target->flags & ~SERIES_UNIT_MASK) | to;
    }
    return target;
}

void concatenate(Cell* target, const Cell* source, int part, uint32_t offset, bool keep, Mode mode) {
    Cell named;
    uint32_t st = cell::type(source);
    if (st == TYPE_SYMBOL || st == TYPE_WORD || st == TYPE_SET_WORD || st == TYPE_LIT_WORD || st == TYPE_GET_WORD ||
        st == TYPE_REFINEMENT || st == TYPE_ISSUE) {
        g_hooks.spelling(source, &named);
        source = &named;
    }
    SeriesBuffer* tb = buffer(target);
    SeriesBuffer* sb = buffer(source);
    bool same = target->data2 == source->data2;
    if (tb->unit() < sb->unit()) {
        tb = widen_to(tb, tb->unit(), sb->unit());
    } else if (tb->unit() > sb->unit() && !keep) {
        sb = widen_to(sb, sb->unit(), tb->unit());
    }
    sb = buffer(source);
    uint32_t n = count_to_tail(source);
    if (part >= 0 && uint32_t(part) < n) n = uint32_t(part);
    uint32_t tu = tb->unit(), su = sb->unit();
    uint64_t bytes = uint64_t(n) * tu;
    if (bytes == 0) return;
    if (bytes > memory::kMaxCapacity) error::fire(err::internal::no_memory);

    // The source's code points, read before anything moves when the source
    // shares the target's buffer and an insert could shift them.
    std::vector<uint8_t> held;
    if (same && mode != Mode::append) {
        const uint8_t* from = head_unit(source);
        held.assign(from, from + size_t(n) * su);
    }
    uint64_t used = tb->used();
    uint64_t room = uint64_t(tb->capacity) - tb->head;
    if (used + bytes > room) tb = memory::expand_series_copy(tb, (used + bytes) * 2);
    sb = buffer(source);
    const uint8_t* r = held.empty() ? head_unit(source) : held.data();

    uint32_t total = units_of(tb);
    uint32_t at_index;
    if (mode == Mode::append) {
        at_index = total;
    } else {
        at_index = std::min<uint64_t>(uint64_t(int32_t(target->data1) < 0 ? 0 : target->data1) + offset, total);
        if (mode == Mode::insert) {
            uint8_t* at = tb->head_ptr() + size_t(at_index) * tu;
            std::memmove(at + bytes, at, size_t(total - at_index) * tu);
        }
    }
    uint8_t* w = tb->head_ptr() + size_t(at_index) * tu;
    if (tu == su) std::memmove(w, r, size_t(bytes));
    else
        for (uint32_t i = 0; i < n; i++) store_unit(w + size_t(i) * tu, tu, read_code_point(r + size_t(i) * su, su));
    switch (mode) {
        case Mode::append: tb->tail += uint32_t(bytes); break;
        case Mode::insert: tb->tail += uint32_t(bytes); break;
        case Mode::overwrite: {
            uint64_t end = uint64_t(at_index) * tu + bytes;
            if (end > tb->used()) tb->tail = tb->head + uint32_t(end);
            break;
        }
    }
}

void append_c_bytes(const Cell* s, const char* text, size_t n) {
    SeriesBuffer* b = buffer(s);
    if (b->unit() == 1 && uint64_t(b->tail) + n <= b->capacity &&
        std::all_of(text, text + n, [](char c) { return uint8_t(c) < 0x80; })) {
        std::memcpy(b->tail_ptr(), text, n);  // the common case: ASCII that fits
        b->tail += uint32_t(n);
        return;
    }
    size_t i = 0;
    while (i < n) {
        // A run of bytes the unit holds as they are goes in with one growth
        // check; a byte that needs a wider unit goes through the widening
        // append (appending keeps 1-byte units for ASCII only).
        uint32_t unit = b->unit();
        size_t end = i;
        if (unit == 1) {
            while (end < n && uint8_t(text[end]) < 0x80) end++;
        } else {
            end = n;
        }
        if (end > i) {
            if ((end - i) * unit > memory::kMaxCapacity) error::fire(err::internal::no_memory);
            Node node = b->node;
            uint8_t* w = series::reserve_tail(b, uint32_t((end - i) * unit));
            b = memory::buffer_of(node);
            if (unit == 1) std::memcpy(w, text + i, end - i);
            else
                for (size_t k = i; k < end; k++, w += unit) store_unit(w, unit, uint8_t(text[k]));
            i = end;
        }
        if (i < n) b = append_code_point(b, uint8_t(text[i++]));
    }
}

void append_c_text(const Cell* s, const char* text) { append_c_bytes(s, text, std::strlen(text)); }

void move_text(Cell* source, Cell* target, uint32_t n) {
    n = std::min(n, count_to_tail(source));
    uint32_t from = source->data1;
    std::vector<uint32_t> moved(n);
    for (uint32_t i = 0; i < n; i++) moved[i] = code_point_at(source, from + i);
    uint32_t at = std::min(target->data1, count_from_start(target));
    for (uint32_t i = 0; i < n; i++) insert_code_point_at(buffer(target), at + i, moved[i]);
    // Within one buffer, text inserted before the moved range shifts it.
    if (source->data2 == target->data2 && at <= from) from += n;
    remove_units(source, from, n);
}

void swap_blocks(uint8_t* first, uint32_t a, uint8_t* second, uint32_t b, uint32_t gap) {
    uint32_t smaller = std::min(a, b);
    uint8_t* scratch = g_text_scratch;
    bool enlarged = smaller > kScratchSize;
    if (enlarged) {
        // Enlarged for this call only; the area is back to 64 KB afterwards.
        g_text_scratch = static_cast<uint8_t*>(system_heap::reallocate(g_text_scratch, smaller));
        scratch = g_text_scratch;
    }
    if (a > b) {
        std::memcpy(scratch, second, b);
        std::memmove(first + b + gap, first, a);
        std::memcpy(first, scratch, b);
    } else {
        std::memcpy(scratch, first, a);
        std::memmove(first, second, b);
        std::memcpy(first + b + gap, scratch, a);
    }
    if (enlarged) g_text_scratch = static_cast<uint8_t*>(system_heap::reallocate(g_text_scratch, kScratchSize));
}

// ---- Numbers as text ------------------------------------------------------

Hex byte_to_hex(uint8_t byte) {
    static const char kDigits[] = "0123456789ABCDEF";
    Hex h{};
    h.digits[0] = kDigits[byte >> 4];
    h.digits[1] = kDigits[byte & 15];
    h.length = 2;
    return h;
}

Hex int_to_hex(int32_t value, bool trimmed) {
    static const char kDigits[] = "0123456789ABCDEF";
    Hex h{};
    uint32_t v = uint32_t(value);
    for (int i = 7; i >= 0; i--, v >>= 4) h.digits[i] = kDigits[v & 15];
    h.length = 8;
    if (trimmed) {
        if (value == 0) {
            std::memcpy(h.digits, "00", 3);
            h.length = 2;
        } else {
            int skip = 0;
            while (skip < 7 && h.digits[skip] == '0') skip++;
            std::memmove(h.digits, h.digits + skip, size_t(9 - skip));
            h.length = uint8_t(8 - skip);
        }
    }
    return h;
}

double parse_float(const char* text, uint32_t length, int* count) {
    return dtoa::strtod(text, text + length, 0, count);
}

std::string to_utf8(const Cell* s) { return unicode::utf8_string(s); }

// ---- Registration ---------------------------------------------------------

void init() {
    // Released with every system-heap block at exit, so taken anew here.
    g_text_scratch = static_cast<uint8_t*>(system_heap::allocate(kScratchSize));
    datatype::register_type(TYPE_STRING, TYPE_SERIES, "string!",
                            ActionRow::empty()
                                .inherit(ACT_RANDOM).inherit(ACT_REFLECT).inherit(ACT_AT).inherit(ACT_BACK)
                                .inherit(ACT_CLEAR).inherit(ACT_COPY).inherit(ACT_HEAD).inherit(ACT_HEAD_Q)
                                .inherit(ACT_INDEX_Q).inherit(ACT_LENGTH_Q).inherit(ACT_MOVE).inherit(ACT_NEXT)
                                .inherit(ACT_PICK).inherit(ACT_POKE).inherit(ACT_REMOVE).inherit(ACT_REVERSE)
                                .inherit(ACT_SKIP).inherit(ACT_TAIL).inherit(ACT_TAIL_Q).inherit(ACT_MODIFY)
                                .inherit(ACT_TAKE)
                                .set<ACT_MAKE>(make)
                                .set<ACT_TO>(to)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_EVAL_PATH>(eval_path)
                                .set<ACT_COMPARE>(compare)
                                .set<ACT_FIND>(find)
                                .set<ACT_SELECT>(select)
                                .set<ACT_SORT>(sort)
                                .set<ACT_APPEND>(append_entry)
                                .set<ACT_INSERT>(insert_entry)
                                .set<ACT_CHANGE>(change)
                                .set<ACT_SWAP>(swap)
                                .set<ACT_TRIM>(trim));
    install_number_conversions();
}

}  // namespace kov::string

// The Kovbin reader: the entry (prefix, compressed payload, layout, codec
// and boot mode), symbols, path resolution and the value builders both
// layouts share. The records of each layout are read in
// kovbin-read-normal.cpp and kovbin-read-compact.cpp.
#include "io/kovbin-reader.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/date.h"
#include "datatypes/error.h"
#include "datatypes/function.h"
#include "datatypes/image-backend.h"
#include "datatypes/map.h"
#include "datatypes/money.h"
#include "datatypes/native.h"
#include "datatypes/call-digest.h"
#include "datatypes/object.h"
#include "datatypes/symbol.h"
#include "datatypes/tuple.h"
#include "datatypes/word.h"
#include "evaluator/native-stack.h"
#include "evaluator/native-table.h"
#include "io/compression.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/hashtable.h"
#include "runtime/root.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"
#include "runtime/words.h"

namespace kov::kovbin {

using namespace format;

namespace format {

LevelHook g_level_hook = nullptr;

}  // namespace format

namespace {

// The one boot-mode load's literal base: the root index of literal 0.
uint32_t g_literal_base = 0;

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool valid_word_index(Node ctx, uint32_t index) {
    return index == word::kUnresolved || index < context::word_count(ctx);
}

// Specs compared as function signatures: the same cells but doc strings,
// words by canonical spelling, type blocks cell by cell.
bool same_signature(Node a, Node b, int depth) {
    if (depth > 4) return false;
    uint32_t na = cells_in(a), nb = cells_in(b), i = 0, k = 0;
    for (;;) {
        while (i < na && cell::type(cells_of(a) + i) == TYPE_STRING) i++;
        while (k < nb && cell::type(cells_of(b) + k) == TYPE_STRING) k++;
        if (i == na || k == nb) return i == na && k == nb;
        Cell x = cells_of(a)[i++], y = cells_of(b)[k++];
        uint32_t t = cell::type(&x);
        if (t != cell::type(&y)) return false;
        if (word::any_word_type(t)) {
            if (symbol::canonical(x.data2) != symbol::canonical(y.data2)) return false;
        } else if (series::is_block_like(t)) {
            if (!same_signature(x.data2, y.data2, depth + 1)) return false;
        } else if (((x.header ^ y.header) & ~kNewLineFlag) || x.data1 != y.data1 || x.data2 != y.data2 ||
                   x.data3 != y.data3) {
            return false;
        }
    }
}

// The spec start-up gave a native or action slot: the spec of the first
// value of that slot among the global words' values, or 0.
Node startup_spec(uint32_t type, uint32_t position) {
    Node global = context::global();
    uint32_t n = context::word_count(global);
    for (uint32_t i = 0; i < n; i++) {
        const Cell* v = context::value_at(global, i);
        if (v && cell::type(v) == type && v->data1 == position) return v->data2;
    }
    return 0;
}

// The function context's words are the spec's parameter words in order.
bool spec_matches_context(Node spec, Node ctx) {
    uint32_t n = cells_in(spec), k = 0, words = context::word_count(ctx);
    for (uint32_t i = 0; i < n; i++) {
        const Cell c = cells_of(spec)[i];
        uint32_t t = cell::type(&c);
        if (t != TYPE_WORD && t != TYPE_GET_WORD && t != TYPE_LIT_WORD && t != TYPE_REFINEMENT) continue;
        if (k >= words || symbol::canonical(context::word_at(ctx, k)->data2) != symbol::canonical(c.data2)) {
            return false;
        }
        k++;
    }
    return k == words;
}

// The error code names a catalog entry.
bool valid_error_code(uint32_t code) {
    if (code > 0x7FFFFFFF || !error::catalog()) return false;
    Node catalog = error::catalog()->data1;
    uint32_t category = code / 100;
    if (category >= context::word_count(catalog)) return false;
    const Cell* cat = context::value_at(catalog, category);
    if (!cat || !object::object_type(cell::type(cat))) return false;
    uint32_t at = code % 100 + 2;
    return at < context::word_count(cat->data1);
}

[[noreturn]] void invalid_data(const Cell* payload) {
    if (payload) error::fire(err::script::invalid_data, payload);
    error::fire(err::script::invalid_data);
}

[[noreturn]] void boot_failure(const char* message) {
    std::fflush(stdout);
    std::string line = std::string(message) + "\n";
    ssize_t written = ::write(1, line.data(), line.size());
    (void)written;
    std::exit(1);
}

}  // namespace

void set_level_hook(LevelHook hook) { format::g_level_hook = hook; }

bool owner_type(const Cell& v) {
    uint32_t t = cell::type(&v);
    return t == TYPE_OBJECT || t == TYPE_ERROR || t == TYPE_FUNCTION || any_word(t) ||
           (t == TYPE_OP && op::source_type(&v) == TYPE_FUNCTION);
}

Node context_of(const Cell& v) {
    uint32_t t = cell::type(&v);
    if (t == TYPE_OBJECT || t == TYPE_ERROR || t == TYPE_FUNCTION || any_word(t)) return v.data1;
    if (t == TYPE_OP && op::source_type(&v) == TYPE_FUNCTION) return v.data1;
    return 0;
}

// ---- Reading bytes ---------------------------------------------------------------------

Reader::Reader(const uint8_t* base, const uint8_t* records, const uint8_t* end, bool boot, const Cell& top)
    : base_(base), p_(records), end_(end), records_(records), boot_(boot), top_(top) {
    top_base_ = cells_in(top);
}

void Reader::no_codec_type(uint32_t type) const {
    Cell t;
    cell::make(&t, TYPE_DATATYPE, type);
    error::fire(err::access::no_codec, &t);
}

// As the lexer makes an issue from text: its word is added to the global
// context, so a module booted from the blob leaves the same global words as
// one booted from its text.
Cell Reader::issue_of(uint32_t sym) const {
    Cell c;
    cell::make(&c, TYPE_UNSET);  // make_at keeps the header's other bits (the new-line flag)
    word::make_at(sym, &c);
    cell::set_type(&c, TYPE_ISSUE);
    return c;
}

// Bytes past a tuple's size are zero.
void Reader::clear_tuple_tail(Cell* c) {
    uint32_t size = tuple::size(c);
    if (size < 12) std::memset(tuple::bytes(c) + size, 0, 12 - size);
}

void Reader::invalid(const uint8_t* at) const {
    Cell position;
    cell::make(&position, TYPE_INTEGER, 0, uint32_t(at - base_ + 1));
    error::fire(err::script::kb_invalid_record, &position);
}

uint8_t Reader::u8(const uint8_t* at) {
    if (p_ >= end_) invalid(at);
    return *p_++;
}

uint32_t Reader::u32(const uint8_t* at) {
    if (left() < 4) invalid(at);
    uint32_t v = le32(p_);
    p_ += 4;
    return v;
}

// At most five bytes; the fifth may not use its high four bits, so every
// varint fits 32 bits.
uint32_t Reader::varint_long(const uint8_t* at) {
    uint32_t v = 0;
    for (int i = 0; i < 5; i++) {
        if (p_ >= end_) invalid(p_);
        uint8_t b = *p_++;
        if (i == 4) {
            if (b & 0xF0) invalid(p_);
            return v | uint32_t(b) << 28;
        }
        v |= uint32_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) return v;
    }
    invalid(at);
}

// ---- Symbols ---------------------------------------------------------------------------------

void Reader::set_symbols(const uint8_t* offsets, uint32_t count, const uint8_t* strings, uint32_t size) {
    offsets_ = offsets;
    symbol_count_ = count;
    strings_ = strings;
    strings_size_ = size;
    resolved_.assign(count, 0);
    global_indexes_.assign(count, 0);
}

// The symbol of index i: its text, NUL-terminated inside the strings area
// (which ends with a 0), interned exactly on first use. A text that is not
// UTF-8 names no symbol the writer could have written (an empty one does:
// an issue may have an empty name).
uint32_t Reader::intern_symbol(uint32_t index, const uint8_t* at) {
    if (index >= symbol_count_) invalid(at);
    uint32_t offset = le32(offsets_ + 4 * uint64_t(index));
    if (offset >= strings_size_) invalid(at);
    const uint8_t* text = strings_ + offset;
    size_t length = std::strlen(reinterpret_cast<const char*>(text));
    for (const uint8_t* q = text; q < text + length;) {
        if (*q < 0x80) {  // ASCII, as nearly every spelling is
            q++;
            continue;
        }
        int32_t cp;
        q = unicode::decode_utf8_char(q, text + length, &cp);
        if (cp < 0) invalid(at);
    }
    return resolved_[index] = symbol::from_utf8(reinterpret_cast<const char*>(text), uint32_t(length));
}

// ---- Paths -----------------------------------------------------------------------------------

// Follows path_ from the top target: the first index counts the values
// this decoding appended there; each further step must land inside what
// has been read of the series, object or error it indexes.
Cell Reader::resolve(const uint8_t* at) {
    if (path_.empty()) invalid(at);
    uint64_t first = uint64_t(top_base_) + path_[0];
    if (first >= cells_in(top_.data2)) invalid(at);
    Cell cur = cells_of(top_.data2)[first];
    for (size_t k = 1; k < path_.size(); k++) {
        uint32_t i = path_[k];
        uint32_t t = cell::type(&cur);
        if (any_word(t)) {
            Node ctx = cur.data1;
            if (!ctx) invalid(at);
            if (context::on_stack(ctx)) {
                cur = *context::self_cell(ctx);
                if (cell::type(&cur) != TYPE_FUNCTION) invalid(at);
                t = TYPE_FUNCTION;
            } else {
                const Cell* v = context::value_at(ctx, i);
                if (!v || i >= context::word_count(ctx) || i >= cells_in(context::cell_of(ctx)->data2)) invalid(at);
                cur = *v;
                continue;
            }
        }
        if (series::is_block_like(t) || t == TYPE_MAP) {
            if (i >= cells_in(cur.data2)) invalid(at);
            cur = cells_of(cur.data2)[i];
        } else if (t == TYPE_OBJECT || t == TYPE_ERROR) {
            uint32_t field = t == TYPE_ERROR ? i + 3 : i;
            Node ctx = cur.data1;
            if ((t == TYPE_ERROR && i >= 6) || field >= context::word_count(ctx) ||
                field >= cells_in(context::cell_of(ctx)->data2)) {
                invalid(at);
            }
            cur = *context::value_at(ctx, field);
        } else if (t == TYPE_NATIVE || t == TYPE_ACTION) {
            if (i >= cells_in(cur.data2)) invalid(at);
            cur = cells_of(cur.data2)[i];
        } else if (t == TYPE_FUNCTION || t == TYPE_OP) {
            uint32_t source = t == TYPE_OP ? op::source_type(&cur) : TYPE_FUNCTION;
            if (i == 0) {
                Node spec = cur.data2;
                if (!spec) invalid(at);
                if (k + 1 == path_.size()) {
                    cur = block_of_node(spec);
                } else {
                    uint32_t j = path_[++k];
                    if (j >= cells_in(spec)) invalid(at);
                    cur = cells_of(spec)[j];
                }
            } else if (i == 1 && t == TYPE_FUNCTION && source == TYPE_FUNCTION && cur.data3) {
                cur = *function::payload(&cur, function::PAYLOAD_BODY);
                if (cell::type(&cur) != TYPE_BLOCK) invalid(at);
            } else {
                invalid(at);
            }
        } else {
            invalid(at);
        }
    }
    return cur;
}

void Reader::append_reference(const Cell& target, uint32_t type, uint32_t head, const uint8_t* at) {
    if (head > 0x7FFFFFFF) invalid(at);  // series code reads a head above that as negative
    Cell r = resolve(at);
    uint32_t rt = cell::type(&r);
    Cell out;
    bool cells_behind = series::is_block_like(rt) || rt == TYPE_FUNCTION || rt == TYPE_NATIVE ||
                        rt == TYPE_ACTION || (rt == TYPE_OP && op::source_type(&r) != TYPE_ROUTINE);
    bool text_behind = text_like(rt) || rt == TYPE_BINARY;
    if (block_like(type)) {
        // A block over any cell series the writer keys by its node: a
        // block's, a hash!'s, a function's or native's spec.
        if (!cells_behind || !r.data2) invalid(at);
        cell::make(&out, type, head, r.data2);
    } else if (text_like(type) || type == TYPE_BINARY) {
        uint32_t unit = text_behind ? memory::buffer_of(r.data2)->unit() : 0;
        if (!text_behind || (type == TYPE_BINARY ? unit != 1 : unit > 4)) invalid(at);
        cell::make(&out, type, head, r.data2);
    } else if (type == TYPE_VECTOR || type == TYPE_IMAGE) {
        if (rt != type) invalid(at);
        out = r;
        out.data1 = head;
    } else if (type == TYPE_HASH || type == TYPE_MAP || type == TYPE_BITSET) {
        if (rt != type) invalid(at);
        out = r;
    } else if (type == TYPE_OBJECT || type == TYPE_FUNCTION) {
        Node ctx = context_of(r);
        if (!ctx || ctx == context::global()) invalid(at);
        out = *context::self_cell(ctx);
        if (cell::type(&out) != type) invalid(at);
    } else {
        invalid(at);
    }
    out.header &= ~kNewLineFlag;
    append(target, out);
    if (flagged(target)) flag_value(out);
}

// ---- Builders ----------------------------------------------------------------------------------

void Reader::flag_value(const Cell& v) {
    uint32_t t = cell::type(&v);
    bool nested = series::is_block_like(t) || t == TYPE_MAP;
    if ((!nested && !series::is_series(t) && t != TYPE_BITSET) || !v.data2) return;
    SeriesBuffer* b = memory::buffer_of(v.data2);
    if (b->flags & SERIES_LIBRARY) return;  // made flagged, or reached before
    if (nested) block::set_flag_deep(&v, SERIES_LIBRARY);  // a reference to a block made elsewhere
    else b->flags |= SERIES_LIBRARY;
}

void Reader::append_growing(const Cell& target, const Cell& value) {
    Cell v = value;  // the value may lie in the buffer that moves
    *block::alloc_tail(&target) = v;
}

void Reader::set_new_line(const Cell& target, uint32_t index) {
    if (index < cells_in(target.data2)) cell_at(target, index)->header |= kNewLineFlag;
}

Cell Reader::make_text(uint32_t type, uint32_t head, uint32_t unit, uint32_t count, const uint8_t* bytes,
                       const uint8_t* at) {
    if ((unit != 1 && unit != 2 && unit != 4) || (type == TYPE_BINARY && unit != 1) || head > 0x7FFFFFFF) invalid(at);
    if (unit == 4) {
        for (uint32_t i = 0; i < count; i++)
            if (le32(bytes + 4 * uint64_t(i)) > 0x10FFFF) invalid(at);
    }
    Node node = memory::alloc_series(count ? count : 16 / unit, unit);
    SeriesBuffer* b = memory::buffer_of(node);
    if (count) std::memcpy(b->data(), bytes, size_t(count) * unit);
    b->tail = count * unit;
    Cell c;
    return *cell::make(&c, type, head, node);
}

// Element types and sizes a vector can hold.
Cell Reader::make_vector(uint32_t head, uint32_t element, uint32_t size, uint32_t count, const uint8_t* bytes,
                         const uint8_t* at) {
    bool ok = false;
    switch (element) {
        case TYPE_CHAR: case TYPE_INTEGER: ok = size == 1 || size == 2 || size == 4; break;
        case TYPE_FLOAT: case TYPE_PERCENT: ok = size == 4 || size == 8; break;
    }
    if (!ok || head > 0x7FFFFFFF) invalid(at);
    Node node = memory::alloc_series(count ? count : 16 / size, size);
    SeriesBuffer* b = memory::buffer_of(node);
    if (count) std::memcpy(b->data(), bytes, size_t(count) * size);
    b->tail = count * size;
    Cell c;
    return *cell::make(&c, TYPE_VECTOR, head, node, element);
}

// The bytes past the tail hold the background, as every bitset keeps them.
Cell Reader::make_bitset(bool complement, uint32_t count, const uint8_t* bytes) {
    Node node = memory::alloc_bytes_filled(count, complement ? 0xFF : 0x00);
    SeriesBuffer* b = memory::buffer_of(node);
    if (count) std::memcpy(b->data(), bytes, count);
    b->tail = count;
    if (complement) b->flags |= SERIES_COMPLEMENT;
    Cell c;
    return *cell::make(&c, TYPE_BITSET, 0, node);
}

// An image of w × h pixels whose words are the bytes (least significant
// first). The caller has checked that the w × h × 4 bytes are there, so
// a record that claims more pixels than it holds never allocates.
Cell Reader::make_image(uint32_t head, uint32_t w, uint32_t h, const uint8_t* bytes, const uint8_t* at) {
    if (w > 0xFFFF || h > 0xFFFF || head > 0x7FFFFFFF) invalid(at);
    Node node = image_backend::make_from_planes(int(w), int(h), nullptr, nullptr, nullptr);
    uint64_t n = uint64_t(w) * h;
    if (n) {
        uint32_t* bits = image_backend::lock(node, true);
        for (uint64_t i = 0; i < n; i++) bits[i] = le32(bytes + 4 * i);
    }
    Cell c;
    return *cell::make(&c, TYPE_IMAGE, head, node, h << 16 | w);
}

// The fields of scalars the datatypes rely on: code points, registered
// datatypes, tuple sizes, packed dates, BCD digits and currencies.
Cell Reader::check_scalar(const Cell& c, const uint8_t* at) {
    switch (cell::type(&c)) {
        case TYPE_CHAR:
            if (c.data2 > 0x10FFFF) invalid(at);
            break;
        case TYPE_DATATYPE:
            if (c.data1 == 0 || c.data1 >= TYPE_ID_LIMIT || !datatype::name(c.data1)) invalid(at);
            break;
        case TYPE_TUPLE: {
            uint32_t size = tuple::size(&c);
            if (size < 3 || size > 12) invalid(at);
            break;
        }
        case TYPE_DATE: {
            uint32_t packed = c.data1;
            int month = date::month_of(packed), day = date::day_of(packed);
            if (month < 1 || month > 12 || day < 1) invalid(at);
            double t = cell::get_double(&c);
            if (!date::time_q(packed)) {
                if (date::zone_of(packed) != 0 || c.data2 != 0 || c.data3 != 0) invalid(at);
            } else if (!(t >= -57600.0 && t < 86400.0 + 57600.0)) {
                invalid(at);  // the local time of day less a zone offset, NaN refused
            }
            break;
        }
        case TYPE_MONEY: {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&c) + 4;
            if (bytes[0] > uint32_t(money::currency_count())) invalid(at);
            for (int i = 1; i < 12; i++)
                if ((bytes[i] >> 4) > 9 || (bytes[i] & 15) > 9) invalid(at);
            break;
        }
    }
    return c;
}

Cell Reader::begin_block(const Cell& target, uint32_t type, uint32_t head, uint32_t count, uint32_t* at_out,
                         const uint8_t* pos) {
    if (head > 0x7FFFFFFF) invalid(pos);
    Cell b;
    cell::make(&b, TYPE_UNSET);
    block::make_at(&b, count);
    b.header = type;
    b.data1 = head;
    if (type == TYPE_HASH) {
        // The table exists before the cells are read, so a reference to the
        // hash! made meanwhile carries it; the cells are entered at the end.
        Cell whole = block_of_node(b.data2);
        b.data3 = hashtable::new_table(int32_t(count ? count : 1), &whole, hashtable::KIND_HASH, 0);
    }
    if (flags_made(target)) memory::buffer_of(b.data2)->flags |= SERIES_LIBRARY;
    *at_out = append(target, b);
    return block_of_node(b.data2);
}

void Reader::end_block(const Cell& target, uint32_t at) {
    const Cell b = *cell_at(target, at);
    if (cell::type(&b) == TYPE_HASH) hashtable::index_block(b.data3, 0, 1);
}

Cell Reader::begin_map(const Cell& target, uint32_t count, uint32_t* at_out) {
    Cell m;
    cell::make(&m, TYPE_UNSET);
    map::make_at(&m, nullptr, int32_t(count ? count : 1));
    if (flags_made(target)) memory::buffer_of(m.data2)->flags |= SERIES_LIBRARY;
    *at_out = append(target, m);
    return block_of_node(m.data2);
}

// Keys are normalised as a map keeps them (any word a set-word, no new-line
// flag) and entered; a later equal key takes the earlier one's place. An
// odd count or a key of a type no map takes is refused (with pos) after
// the map is cut before that pair, so it stays usable.
void Reader::end_map(const Cell& target, uint32_t at, const uint8_t* pos) {
    const Cell m = *cell_at(target, at);
    uint32_t n = cells_in(m.data2);
    uint32_t good = 0;
    while (good + 1 < n) {
        Cell* key = cells_of(m.data2) + good;
        uint32_t t = cell::type(key);
        if (!map::valid_key_type(t)) break;
        if (t == TYPE_WORD || t == TYPE_LIT_WORD || t == TYPE_GET_WORD) key->header = TYPE_SET_WORD;
        cell::clear_new_line(key);
        good += 2;
    }
    if (good < n) block::truncate_at(&m, good);
    hashtable::index_block(m.data3, 0, 2);
    if (good < n && pos) invalid(pos);
}

// An object's context owns its values (kind 2); a function's lives on the
// argument stack (kind 1) and carries no values. No record makes another
// global context.
Node Reader::make_context(uint32_t owner, uint32_t kind, bool stack, bool self, bool values, uint32_t n,
                          const uint8_t* at) {
    bool ok = owner == TYPE_FUNCTION ? kind == context::KIND_FUNCTION && stack && !values
                                     : kind == context::KIND_OBJECT && !stack;
    if (!ok) invalid(at);
    return context::create(n, stack, self, 0, kind);
}

void Reader::add_word(Node ctx, uint32_t symbol_index, const uint8_t* at) {
    uint32_t sym = symbol(symbol_index, at);
    int32_t index;
    if (context::find_or_add_symbol(ctx, sym, true, &index) >= 0) invalid(at);  // the same word twice
}

// The context's values as a block to append to: value i is the i-th cell
// appended.
Cell Reader::values_target(Node ctx) {
    Node values = context::cell_of(ctx)->data2;
    SeriesBuffer* b = memory::buffer_of(values);
    b->tail = b->head;
    return block_of_node(values);
}

// The values block ends after the context's n words (unset! where nothing
// was read).
void Reader::end_values(Node ctx) {
    Node values = context::cell_of(ctx)->data2;
    SeriesBuffer* b = memory::buffer_of(values);
    uint64_t want = uint64_t(context::word_count(ctx)) * 16;
    if (b->head + want > b->capacity) b = memory::expand_series_copy(b, b->head + want);
    auto* cells = reinterpret_cast<Cell*>(b->head_ptr());
    for (uint32_t i = b->used() / 16; i < want / 16; i++) cell::make(cells + i, TYPE_UNSET);
    b->tail = b->head + uint32_t(want);
}

// The handler fields must lie inside the object's n words (or be absent,
// -1), checked before anything is made.
Cell Reader::make_object(Node ctx, int32_t class_id, bool handlers, uint32_t on_change, uint32_t on_deep, uint32_t n,
                         const uint8_t* at) {
    Node record = 0;
    if (handlers) {
        for (uint32_t h : {on_change, on_deep}) {
            int32_t index = int32_t(h) >> 16;
            if (index < -1 || index >= int32_t(n)) invalid(at);
        }
        record = object::make_handlers(0, 0, int32_t(on_change) >> 16, int32_t(on_change & 0xFFFF),
                                       int32_t(on_deep) >> 16, int32_t(on_deep & 0xFFFF));
    }
    Cell obj;
    cell::make(&obj, TYPE_OBJECT, ctx, uint32_t(boot_ ? class_id : -1), record);
    *context::self_cell(ctx) = obj;
    return obj;
}

// After a failure while an object's words were read: a handler field
// beyond the words it got is forgotten.
void Reader::drop_bad_handlers(Node ctx, Site site) {
    Cell* self = context::self_cell(ctx);
    if (cell::type(self) != TYPE_OBJECT || !self->data3) return;
    for (int k = 0; k < 2; k++) {
        int32_t index = int32_t(cells_of(self->data3)[k].data2) >> 16;
        if (index < int32_t(context::word_count(ctx))) continue;
        self->data3 = 0;
        if (!site.word && site.target) cell_at(*site.target, site.at)->data3 = 0;
        return;
    }
}

namespace {

// Runs validation that may raise a language error under a catch point of
// its own, as `try` would: true when it raised one, so that the reader
// reports its own error instead. Both stacks end as they began.
template <typename Code>
bool raises_error(Code code) {
    try {
        stack::Catching level;
        code();
    } catch (const Throw& t) {
        if (t.code != THROW_ERROR) stack::rethrow(t);
        return true;
    }
    return false;
}

}  // namespace

// A function made before its spec and body are read: its spec block and
// its body block (payload cell 0) are filled by the records that follow.
Cell Reader::make_function(Node ctx, uint32_t spec_count, uint32_t body_count) {
    Node spec = memory::alloc_cells(spec_count ? spec_count : 1);
    Node body = memory::alloc_cells(body_count ? body_count : 1);
    Node payload = memory::alloc_unset_cells(function::kPayloadCells);
    memory::buffer_of(payload)->tail = function::kPayloadCells * 16;
    cells_of(payload)[function::PAYLOAD_BODY] = block_of_node(body);
    Cell fn;
    cell::make(&fn, TYPE_FUNCTION, ctx, spec, payload);
    *context::self_cell(ctx) = fn;
    return fn;
}

// Once the spec is read: it must be one `func` accepts, whose parameter
// words are the context's. Its attribute flags go to the function's header
// (in its context's self cell and, for a record, in the target).
void Reader::finish_spec(Node ctx, Site site, const uint8_t* pos) {
    Cell fn = *context::self_cell(ctx);
    if (!spec_matches_context(fn.data2, ctx)) invalid(pos);
    Cell spec = block_of_node(fn.data2);
    uint32_t flags = 0;
    bool refused = raises_error([&] {
        flags = function::validate_spec(&spec);
        // What a call reads of the spec, made as every maker of a
        // function makes it.
        call_digest::make(&fn);
    });
    if (refused) invalid(pos);
    uint32_t header = TYPE_FUNCTION | (flags & (function::kTraceFlag | function::kNoTraceFlag));
    context::self_cell(ctx)->header = header;
    if (!site.word && site.target) {
        Cell* appended = cell_at(*site.target, site.at);
        appended->header = header | (appended->header & kNewLineFlag);
    }
}

// A reference in place of a function's spec or body: the function takes
// the resolved block's series.
void Reader::replace_function_block(Node ctx, Site site, bool body, Node node) {
    Cell* fn = context::self_cell(ctx);
    if (body) {
        *function::payload(fn, function::PAYLOAD_BODY) = block_of_node(node);
        return;
    }
    fn->data2 = node;
    if (!site.word && site.target) cell_at(*site.target, site.at)->data2 = node;
}

void Reader::check_word_index(Site site, Node ctx, const uint8_t* at) {
    if (!valid_word_index(ctx, cell_at(*site.target, site.at)->data3)) invalid(at);
}

// A native's or action's spec, the value after its header, read with the
// record reader of its format into a scratch block (or in place, at the top
// of boot data), then the native made at `at`. Errors name `pos`, or without
// one the position the spec's reading reached.
void Reader::read_native(const Cell& target, uint32_t at, uint32_t type, uint32_t position,
                         void (Reader::*read_value)(const Cell&), const uint8_t* pos) {
    auto where = [&] { return pos ? pos : p_; };
    Cell c;
    append(target, *cell::make(&c, TYPE_UNSET));
    if (boot_top(target)) {
        SettingValue setting(*this);  // a native's spec is not library code
        (this->*read_value)(target);
        if (cells_in(target) != at + 2) invalid(where());
        Cell spec = *cell_at(target, at + 1);
        finish_native(target, at, type, position, spec, where());
        return;
    }
    Cell scratch;
    gc::Roots roots;
    roots.add(cell::make(&scratch, TYPE_UNSET));
    block::make_at(&scratch, 1);
    (this->*read_value)(scratch);
    if (cells_in(scratch) != 1) invalid(where());
    Cell spec = *cell_at(scratch, 0);
    finish_native(target, at, type, position, spec, where());
}

// A native or action: a filled slot, and a spec declaring what start-up
// declared for it; made as `make native!` makes it.
void Reader::finish_native(const Cell& target, uint32_t at, uint32_t type, uint32_t position, const Cell& spec,
                           const uint8_t* pos) {
    if (cell::type(&spec) != TYPE_BLOCK) invalid(pos);
    // Boot data declares the natives and actions: there is no earlier
    // value to compare with, only the slot, which must be filled.
    if (!boot_) {
        Node original = startup_spec(type, position);
        if (!original || !same_signature(spec.data2, original, 0)) invalid(pos);
    }
    Node payload = memory::alloc_unset_cells(2);
    memory::buffer_of(payload)->tail = 32;
    Cell whole = block_of_node(spec.data2);
    Node ctx = context::make_from_spec(&whole, true, false, context::KIND_FUNCTION);
    cells_of(payload)[0] = *context::cell_of(ctx);
    cell::make(cells_of(payload) + 1, TYPE_NONE);
    Cell made;
    cell::make(&made, type, position, spec.data2, payload);
    *cell_at(target, at) = made;  // held there while the digest is made
    // Its digest, held to the entry's shape and the slot's declaration as
    // `make native!` holds it; in boot data this declares the slot, and the
    // type words its spec names are set by the records before it.
    if (raises_error([&] { native::finish(&made, &whole); })) {
        cell::make(cell_at(target, at), TYPE_NONE);
        invalid(pos);
    }
}

bool Reader::native_position(uint32_t type, uint32_t position) const {
    return type == TYPE_NATIVE ? natives::get(position) != nullptr : dispatcher::get(position) != nullptr;
}

// The cell the source record made at `at` becomes an op! as `make op!`
// makes it: from a native, an action or a function of two arguments.
void Reader::finish_op(const Cell& target, uint32_t at, uint32_t expected, const uint8_t* pos) {
    if (cells_in(target.data2) <= at) invalid(pos);
    Cell source = *cell_at(target, at);
    uint32_t t = cell::type(&source);
    if ((t != TYPE_NATIVE && t != TYPE_ACTION && t != TYPE_FUNCTION) || (expected && t != expected)) invalid(pos);
    if (!source.data2 || !op::valid_spec_q(source.data2)) invalid(pos);
    if (t == TYPE_FUNCTION) {
        Cell plain = source;
        plain.header &= ~kNewLineFlag;
        *function::payload(&source, function::PAYLOAD_OP_SOURCE) = plain;
    }
    Cell result = source;
    result.header = TYPE_OP | t << 16;
    *cell_at(target, at) = result;
}

// An error of the code, appended; its fields arg1 to stack are read next
// into the block answered (over its values from the fourth on).
Cell Reader::begin_error(const Cell& target, uint32_t code, const uint8_t* at, uint32_t* at_out, Cell* files) {
    if (!valid_error_code(code)) invalid(at);
    Cell* top = stack::g_args.top;
    Cell number;
    cell::make(&number, TYPE_INTEGER, 0, code);
    Cell made = *error::make(nullptr, &number, TYPE_ERROR);
    stack::g_args.top = top;
    *at_out = append(target, made);
    *files = *context::value_at(made.data1, error::FIELD_FILES);
    Node values = context::cell_of(made.data1)->data2;
    memory::buffer_of(values)->tail = memory::buffer_of(values)->head + 3 * 16;
    return block_of_node(values);
}

// The values block ends after all ten fields again; `files` keeps what the
// error was made with.
void Reader::end_error(const Cell& target, uint32_t at, const Cell& files, const uint8_t* pos) {
    Node ctx = cell_at(target, at)->data1;
    Node values = context::cell_of(ctx)->data2;
    SeriesBuffer* b = memory::buffer_of(values);
    if (pos && b->used() != 9 * 16) invalid(pos);  // arg1 to stack, one record each
    uint64_t want = uint64_t(error::kFieldCount) * 16;
    if (b->head + want > b->capacity) b = memory::expand_series_copy(b, b->head + want);
    auto* cells = reinterpret_cast<Cell*>(b->head_ptr());
    for (uint32_t i = b->used() / 16; i < error::kFieldCount; i++) cell::make(cells + i, TYPE_NONE);
    cells[error::FIELD_FILES] = files;
    b->tail = b->head + uint32_t(want);
}

// A global word of the spelling, bound as the lexer binds it: a word
// spelled in another case is the same word, and keeps its own spelling.
namespace {

Cell global_of(uint32_t type, uint32_t sym) {
    Cell g;
    cell::make(&g, TYPE_UNSET);
    word::make_at(sym, &g);
    g.header = type;
    return g;
}

}  // namespace

// A word record resolved to its owner (an object, a function, an op of a
// function, a word of the same context) is bound to the owner's context,
// its index checked there. A word of the global context is looked up by
// its spelling instead.
void Reader::bind_to(const Cell& target, uint32_t word_at, Node ctx, const uint8_t* at) {
    Cell* w = cell_at(target, word_at);
    if (!ctx || ctx == context::global()) {
        uint32_t type = cell::type(w), sym = w->data2;
        *cell_at(target, word_at) = global_of(type, sym);
        return;
    }
    if (!valid_word_index(ctx, w->data3)) invalid(at);
    w->data1 = ctx;
}

void Reader::first_global_word(const Cell& target, uint32_t type, uint32_t symbol_index, uint32_t line) {
    Cell w = global_of(type, resolved_[symbol_index]);
    w.header |= line;
    global_indexes_[symbol_index] = w.data3 + 1;
    append(target, w);
}

// Boot data binds a word to the context of an earlier literal; an index of
// -1 is looked up by spelling there.
void Reader::boot_word(const Cell& target, uint32_t type, uint32_t sym, uint32_t literal, int32_t index,
                       const uint8_t* at) {
    uint64_t n = uint64_t(top_base_) + literal;
    if (n >= cells_in(top_.data2)) invalid(at);
    Node ctx = context_of(cells_of(top_.data2)[n]);
    if (!ctx) invalid(at);
    if (index == -1) index = context::find_symbol(ctx, sym, true);
    if (index < 0 || uint32_t(index) >= context::word_count(ctx)) invalid(at);
    Cell w;
    append(target, *cell::make(&w, type, ctx, sym, uint32_t(index)));
}

// A set record of boot data: the word at word_at is set to the value
// record after it, and both leave the target.
void Reader::set_word(const Cell& target, uint32_t word_at, const uint8_t* at) {
    if (cells_in(target.data2) < word_at + 2) invalid(at);
    Cell w = *cell_at(target, word_at);
    Cell v = *cell_at(target, word_at + 1);
    if (!word::any_word_type(cell::type(&w)) || !w.data1 || !context::has_values(w.data1)) invalid(at);
    word::set_value_in(&w, &v, w.data1, false);
    block::truncate_at(&target, word_at);
}

// ---- The entry --------------------------------------------------------------------------------

namespace {

// Reads the payload after the flags byte; positions count from `base`.
void decode_payload(const uint8_t* base, const uint8_t* p, const uint8_t* end, uint8_t flags, bool boot,
                    const Cell& target, const Cell* payload) {
    bool symbols = (flags & FLAG_SYMBOLS) != 0;
    if (!(flags & FLAG_COMPACT)) {
        if (end - p < 8) invalid_data(payload);
        Reader r(base, p, end, boot, target);
        r.u32(p);  // the root count: always 1
        uint32_t size = r.u32(p);
        const uint8_t* at = r.position();
        if (symbols) {
            uint32_t n = r.u32(at), s = r.u32(at);
            r.fits(n, 4, at);
            const uint8_t* offsets = r.position();
            r.skip(uint64_t(n) * 4);
            r.fits(s, 1, at);
            const uint8_t* strings = r.position();
            if (s && strings[s - 1] != 0) r.invalid(at);
            r.skip(s);
            r.set_symbols(offsets, n, strings, s);
        }
        r.fits(size, 1, r.position());
        r.set_end(r.position() + size);
        r.run_normal();
        return;
    }
    Reader r(base, p, end, boot, target);
    r.varint(p);  // the root count
    uint32_t size = r.varint(p);
    if (symbols) {
        const uint8_t* at = r.position();
        uint32_t n = r.varint(at), s = r.varint(at);
        if (n > 0x7FFFFFFF || s > 0x7FFFFFFF) r.invalid(r.position());
        r.fits(n, 4, r.position());
        const uint8_t* offsets = r.position();
        r.skip(uint64_t(n) * 4);
        r.fits(s, 1, r.position());
        const uint8_t* strings = r.position();
        if (s && strings[s - 1] != 0) r.invalid(strings + s);
        r.skip(s);
        r.set_symbols(offsets, n, strings, s);
    }
    if (size > 0x7FFFFFFF) r.invalid(r.position());
    r.fits(size, 1, r.position());
    r.set_end(r.position() + size);
    r.run_compact();
}

void decode_into(const uint8_t* data, size_t n, const Cell& target, const Cell* payload, bool boot) {
    if (n < 8 || std::memcmp(data, kMagic, 6) != 0) {
        if (boot) boot_failure("Error: Not a Kovbin file!");
        invalid_data(payload);
    }
    uint8_t flags = data[7];
    const uint8_t* p = data + 8;
    const uint8_t* end = data + n;
    if (!(flags & FLAG_COMPRESSED)) {
        decode_payload(data, p, end, flags, boot, target, payload);
        return;
    }
    // A compressed payload: a u32 size and one Zstandard frame of the
    // bytes that would follow the flags byte. Positions count from the
    // decompressed payload's first byte.
    uint32_t size = 0;
    if (end - p >= 4) {
        size = le32(p);
        p += 4;
        if (size > uint64_t(end - p)) size = 0;
    }
    compression::Buffer buffer;
    if (!size || !compression::zstd_decompress_alloc(p, size, &buffer)) {
        if (boot) boot_failure("Error: Kovbin compressed data corrupted!");
        invalid_data(payload);
    }
    const uint8_t* start = buffer.data.get();
    decode_payload(start, start, start + buffer.size, flags, boot, target, payload);
}

}  // namespace

void decode(const uint8_t* data, size_t n, const Cell* target, const Cell* payload) {
    Cell t = *target;
    gc::Roots roots;
    roots.add(&t);
    Cell p;
    if (payload) {
        p = *payload;
        roots.add(&p);
    }
    decode_into(data, n, t, payload ? &p : nullptr, false);
}

void decode_binary(const Cell* binary, const Cell* target) {
    Cell b = *binary;
    gc::Roots roots;
    roots.add(&b);
    gc::Pin pin(b.data2);
    SeriesBuffer* buffer = memory::buffer_of(b.data2);
    uint64_t head = b.data1 < buffer->used() ? b.data1 : buffer->used();
    decode(buffer->head_ptr() + head, size_t(buffer->used() - head), target, &b);
}

uint32_t load_boot(const uint8_t* data, size_t n, bool keep_literal_base) {
    bool collecting = gc::enabled();
    gc::set_enabled(false);
    // The values are read into a block of their own, so literal N is its
    // cell N, then appended to the root block in order.
    Cell values;
    cell::make(&values, TYPE_UNSET);
    block::make_at(&values, 1024);
    gc::Roots roots;
    roots.add(&values);
    uint32_t base = root::count();
    decode_into(data, n, values, nullptr, true);
    uint32_t count = cells_in(values.data2);
    for (uint32_t i = 0; i < count; i++) root::append(cells_of(values.data2) + i);
    if (!keep_literal_base) g_literal_base = base;
    gc::set_enabled(collecting);
    return base;
}

uint32_t literal_base() { return g_literal_base; }
Cell* literal(uint32_t n) { return root::cell(g_literal_base + n); }

}  // namespace kov::kovbin

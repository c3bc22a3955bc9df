// The Kovbin writers: one walk over the value for both layouts.
//
// The walk runs no language code and allocates nothing in the runtime's heap
// until the file is assembled: records, symbols and paths are C++ vectors
// of this call's Writer. Children are read by index through their node and
// copied before the walk descends, so a collection in between (the tests'
// level hook) changes nothing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <zstd.h>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/image-backend.h"
#include "datatypes/native.h"
#include "datatypes/symbol.h"
#include "datatypes/tuple.h"
#include "io/kovbin-format.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/memory.h"

namespace kov::kovbin {

using namespace format;

namespace {

Cell block_of(Node node, uint32_t head = 0) {
    Cell c;
    cell::make(&c, TYPE_BLOCK, head, node);
    return c;
}

uint32_t cells_in(Node node) { return memory::buffer_of(node)->used() / 16; }
Cell cell_in(Node node, uint32_t i) {
    return reinterpret_cast<const Cell*>(memory::buffer_of(node)->head_ptr())[i];
}

[[noreturn]] void no_codec(const Cell& value) { error::fire(err::access::no_codec, &value); }

class Writer {
public:
    explicit Writer(bool compact) : compact_(compact) {}

    void value(const Cell& v);
    void assemble(Cell* out);
    // Boot data: a set record, and the whole file as bytes.
    void set_record(const Cell& word, const Cell& v);
    std::vector<uint8_t> assemble_boot(uint32_t records);

private:
    enum class Track { none, first, again };

    // ---- Bytes ----
    void u8(uint8_t b) { out_.push_back(b); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; i++) out_.push_back(uint8_t(v >> (8 * i)));
    }
    void varint(uint32_t v) {
        while (v >= 0x80) {
            out_.push_back(uint8_t(v | 0x80));
            v >>= 7;
        }
        out_.push_back(uint8_t(v));
    }
    void bytes(const uint8_t* p, size_t n) { out_.insert(out_.end(), p, p + n); }
    void pad(size_t multiple) {
        while (out_.size() % multiple) out_.push_back(0);
    }
    // A field of both layouts: a u32 in the normal one, a varint in the compact one.
    void count(uint32_t v) { compact_ ? varint(v) : u32(v); }
    void signed_count(int32_t v) { compact_ ? varint(zigzag(v)) : u32(uint32_t(v)); }
    void type_byte(uint32_t type, bool f) { u8(uint8_t(type | (f ? kFlagF : 0))); }

    // ---- Symbols: numbered in the order first met ----
    uint32_t symbol(uint32_t id, const Cell& holder);

    // ---- References ----
    Track track(Node key);
    // Entering a tracked value pushes the counter (the value's own number)
    // and records the value's path: its number below the path of the
    // level it was met in.
    void enter_level(Node key) {
        uint32_t parent = levels_.empty() ? kNoPath : levels_.back();
        levels_.push_back(uint32_t(paths_.size()));
        paths_.push_back({parent, counter_});
        refs_[key] = levels_.back();
        counter_ = 0;
    }
    void leave_level() {
        counter_ = paths_[levels_.back()].number;
        levels_.pop_back();
    }
    void reference_tail(Node key);

    // ---- Records ----
    void scalar(const Cell& v, uint32_t header);
    void number(const Cell& v, uint32_t header);
    void text(const Cell& v, uint32_t header, bool again);
    void bitset(const Cell& v, uint32_t header, bool again);
    void image(const Cell& v, uint32_t header, bool again);
    void block(const Cell& v, uint32_t header, bool again);
    void map(const Cell& v, uint32_t header, bool again);
    void word(const Cell& v, uint32_t header, Track t);
    void object(const Cell& v, uint32_t header, bool again);
    void function(const Cell& v, uint32_t header, bool again);
    void context(Node ctx);
    void native(const Cell& v, uint32_t header);
    void op(const Cell& v, uint32_t header);
    void error(const Cell& v, uint32_t header);
    void symbol_section();

    bool compact_;
    std::vector<uint8_t> out_;
    std::unordered_map<uint32_t, uint32_t> symbols_;  // symbol id to its index
    std::vector<uint32_t> offsets_;                   // normal layout: each text's offset
    std::string strings_;
    // A recorded path: the value's number and the path of the level it was
    // met in, so recording costs one entry however deep the value lies.
    struct Path {
        uint32_t parent;
        uint32_t number;
    };
    static constexpr uint32_t kNoPath = 0xFFFFFFFF;
    uint32_t counter_ = 0;                     // values written so far at this level
    std::vector<uint32_t> levels_;             // the path of each level entered
    std::vector<Path> paths_;                  // every recorded path
    std::unordered_map<Node, uint32_t> refs_;  // key node to its latest path
    std::vector<uint32_t> numbers_;            // scratch: a path's numbers, outermost first
    uint32_t depth_ = 0;
};

uint32_t Writer::symbol(uint32_t id, const Cell& holder) {
    auto found = symbols_.find(id);
    if (found != symbols_.end()) return found->second;
    std::string_view name = symbol::utf8_name(id);
    // Texts end at a NUL in the file: a name holding one cannot be written.
    if (name.find('\0') != std::string_view::npos) no_codec(holder);
    uint32_t index = uint32_t(symbols_.size());
    symbols_.emplace(id, index);
    if (!compact_) offsets_.push_back(uint32_t(strings_.size()));
    strings_.append(name);
    strings_.push_back('\0');
    if (!compact_) strings_.resize((strings_.size() + 7) / 8 * 8, '\0');
    return index;
}

Writer::Track Writer::track(Node key) {
    if (refs_.count(key)) return Track::again;
    enter_level(key);
    return Track::first;
}

void Writer::reference_tail(Node key) {
    numbers_.clear();
    for (uint32_t at = refs_[key]; at != kNoPath; at = paths_[at].parent) numbers_.push_back(paths_[at].number);
    uint32_t depth = uint32_t(numbers_.size());
    if (!compact_) {
        u32(kBareReference);
        u32(depth);
        for (uint32_t i = depth; i-- > 0;) u32(numbers_[i]);
    } else {
        varint(depth);
        for (uint32_t i = depth; i-- > 0;) varint(numbers_[i]);
    }
}

// ---- The walk -----------------------------------------------------------------------

void Writer::value(const Cell& v) {
    Level level(depth_, [] { error::fire(err::internal::too_deep); });
    uint32_t t = cell::type(&v);
    bool nl = cell::new_line(&v);
    uint32_t header = t | (nl && !compact_ ? kNewLineBit : 0);
    if (nl && compact_) u8(kNewLine);

    switch (t) {
        case TYPE_NONE: case TYPE_UNSET: case TYPE_LOGIC: case TYPE_DATATYPE: case TYPE_CHAR: case TYPE_INTEGER:
        case TYPE_PAIR: case TYPE_POINT2D: case TYPE_POINT3D: case TYPE_DATE: case TYPE_TYPESET: case TYPE_TUPLE:
        case TYPE_MONEY: case TYPE_ISSUE:
            scalar(v, header);
            break;
        case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_TIME:
            number(v, header);
            break;
        case TYPE_ERROR: error(v, header); break;
        case TYPE_OP: op(v, header); return;                // shares its number with its source
        case TYPE_NATIVE: case TYPE_ACTION: native(v, header); return;  // shares it with its spec
        default: {
            bool series = series::is_series(t) || t == TYPE_MAP || t == TYPE_BITSET;
            bool owner = t == TYPE_OBJECT || t == TYPE_FUNCTION;
            if (!series && !owner && !any_word(t)) no_codec(v);  // routine!, handle!, port! ...
            Track tr = Track::none;
            Node key = series ? v.data2 : v.data1;
            if (any_word(t)) {
                // Words of the global context, words without one and words
                // of a context no value owns are written as global words.
                Node ctx = v.data1;
                uint32_t owner_type = ctx ? cell::type(context::self_cell(ctx)) : TYPE_NONE;
                bool global = !ctx || ctx == context::global() || owner_type == TYPE_NONE ||
                              owner_type == TYPE_UNSET || owner_type == TYPE_BLOCK;
                if (!global) tr = track(key);
            } else {
                tr = track(key);
            }
            bool again = tr == Track::again;
            if (again) {
                if (compact_) u8(kTypedReference);
                else header |= kReferenceBit;
            }
            if (any_word(t)) word(v, header, tr);
            else if (t == TYPE_OBJECT) object(v, header, again);
            else if (t == TYPE_FUNCTION) function(v, header, again);
            else if (t == TYPE_MAP) map(v, header, again);
            else if (t == TYPE_BITSET) bitset(v, header, again);
            else if (t == TYPE_IMAGE) image(v, header, again);
            else if (series::is_block_like(t)) block(v, header, again);
            else text(v, header, again);  // the string family, binary!, vector!
            if (tr == Track::first) leave_level();
            else if (again) reference_tail(key);
        }
    }
    counter_++;
}

void Writer::scalar(const Cell& v, uint32_t header) {
    uint32_t t = cell::type(&v);
    if (compact_) {
        switch (t) {
            case TYPE_NONE: case TYPE_UNSET: type_byte(t, false); return;
            case TYPE_LOGIC: u8(v.data1 ? kTrue : kFalse); return;
            case TYPE_DATATYPE: type_byte(t, false), varint(v.data1); return;
            case TYPE_INTEGER: {
                int32_t n = int32_t(v.data2);
                if (n >= 0 && n <= 63) u8(uint8_t(kSmallInteger + n));
                else type_byte(t, false), varint(zigzag(n));
                return;
            }
            case TYPE_CHAR: type_byte(t, false), varint(v.data2); return;
            case TYPE_PAIR: type_byte(t, false), varint(zigzag(int32_t(v.data2))), varint(zigzag(int32_t(v.data3))); return;
            case TYPE_POINT2D: type_byte(t, false), u32(v.data1), u32(v.data2); return;
            case TYPE_POINT3D: type_byte(t, false), u32(v.data1), u32(v.data2), u32(v.data3); return;
            case TYPE_DATE: {
                bool time = (v.data1 & 0x10000) != 0;
                type_byte(t, time);
                u32(v.data1);
                if (time) u32(v.data2), u32(v.data3);
                return;
            }
            case TYPE_TYPESET: {
                const uint8_t* bits = reinterpret_cast<const uint8_t*>(&v.data1);
                uint8_t n = 12;
                while (n > 0 && bits[n - 1] == 0) n--;
                type_byte(t, false);
                u8(n);
                bytes(bits, n);
                return;
            }
            case TYPE_TUPLE: {
                uint32_t size = tuple::size(&v);
                type_byte(t, size != 3);
                if (size != 3) u8(uint8_t(size));
                bytes(tuple::bytes(&v), size);
                return;
            }
            case TYPE_MONEY:
                type_byte(t, (v.header & 0x4000) != 0);
                bytes(reinterpret_cast<const uint8_t*>(&v) + 4, 12);
                return;
            case TYPE_ISSUE: type_byte(t, false), varint(symbol(v.data2, v)); return;
        }
        return;
    }
    switch (t) {
        case TYPE_NONE: case TYPE_UNSET: u32(header); return;
        case TYPE_LOGIC: case TYPE_DATATYPE: u32(header), u32(v.data1); return;
        case TYPE_CHAR: case TYPE_INTEGER: u32(header), u32(v.data2); return;
        case TYPE_PAIR: u32(header), u32(v.data2), u32(v.data3); return;
        case TYPE_POINT2D: u32(header), u32(v.data1), u32(v.data2); return;
        case TYPE_POINT3D: u32(header), u32(v.data1), u32(v.data2), u32(v.data3); return;
        case TYPE_DATE: u32(header), u32(v.data1), u32(v.data3), u32(v.data2); return;
        case TYPE_TYPESET: u32(header), u32(v.data1), u32(v.data2), u32(v.data3); return;
        case TYPE_TUPLE: u32(header | tuple::size(&v) << kUnitShift), u32(v.data1), u32(v.data2), u32(v.data3); return;
        case TYPE_MONEY:
            u32(header | ((v.header & 0x4000) ? kNegativeBit : 0)), u32(v.data1), u32(v.data2), u32(v.data3);
            return;
        case TYPE_ISSUE: u32(header), u32(symbol(v.data2, v)); return;
    }
}

// float!, percent! and time!. The compact layout writes whole numbers (for
// a percent: whole hundredths) as a zigzag integer; a negative zero stays
// a float.
void Writer::number(const Cell& v, uint32_t header) {
    uint32_t t = cell::type(&v);
    if (!compact_) {
        pad(8);
        u32(header), u32(v.data3), u32(v.data2);
        return;
    }
    double d = cell::get_double(&v);
    bool whole = false;
    int32_t i = 0;
    if (t == TYPE_PERCENT) {
        if (d >= -21474836.0 && d <= 21474836.0) {
            i = int32_t(d >= 0 ? d * 100 + 0.5 : d * 100 - 0.5);
            whole = double(i) / 100 == d;
        }
    } else if (d >= -2147483000.0 && d <= 2147483000.0) {
        i = int32_t(d);
        whole = double(i) == d;
    }
    if (whole && i == 0 && std::signbit(d)) whole = false;
    type_byte(t, whole);
    if (whole) varint(zigzag(i));
    else u32(v.data2), u32(v.data3);
}

// The string family, binary! and vector!: the whole buffer from its start,
// the head as a field.
void Writer::text(const Cell& v, uint32_t header, bool again) {
    uint32_t t = cell::type(&v);
    SeriesBuffer* b = memory::buffer_of(v.data2);
    uint32_t unit = b->unit();
    uint32_t units = b->used() / unit;
    uint32_t shift = uint32_t(__builtin_ctz(unit));
    if (!compact_) {
        u32(header | unit << kUnitShift);
        u32(v.data1);
        if (again) return;
        u32(units);
        if (t == TYPE_VECTOR) u32(v.data3);
        bytes(b->head_ptr(), b->used());
        pad(4);
        return;
    }
    type_byte(t, v.data1 != 0);
    if (v.data1) varint(v.data1);
    if (again) return;
    if (t == TYPE_BINARY) {
        varint(units);
    } else if (t == TYPE_VECTOR) {
        u8(uint8_t(v.data3 << 2 | shift));
        varint(units);
    } else {
        varint(units << 2 | shift);
    }
    bytes(b->head_ptr(), b->used());
}

void Writer::bitset(const Cell& v, uint32_t header, bool again) {
    SeriesBuffer* b = memory::buffer_of(v.data2);
    bool complement = (b->flags & SERIES_COMPLEMENT) != 0;
    if (!compact_) {
        u32(header | (complement ? kComplementBit : 0));
        if (again) return;
        u32(b->used());
        bytes(b->head_ptr(), b->used());
        pad(4);
        return;
    }
    type_byte(TYPE_BITSET, complement);
    if (again) return;
    varint(b->used());
    bytes(b->head_ptr(), b->used());
}

// An image: the head, then (unless a reference) its size and every pixel
// word from pixel 0, least significant byte first. An image without a
// record is written as a 0x0 one; a reader makes it an empty image.
void Writer::image(const Cell& v, uint32_t header, bool again) {
    Node record = v.data2;
    uint32_t size = record ? image_backend::word(record, image_backend::W_SIZE) : 0;
    uint32_t w = size & 0xFFFF, h = size >> 16;
    if (!compact_) {
        u32(header);
        u32(v.data1);
        if (again) return;
        u32(size);
    } else {
        type_byte(TYPE_IMAGE, v.data1 != 0);
        if (v.data1) varint(v.data1);
        if (again) return;
        varint(w);
        varint(h);
    }
    uint64_t n = uint64_t(w) * h;
    if (!n) return;
    if (out_.size() + n * 4 > memory::kMaxCapacity) error::fire(err::internal::no_memory);
    const uint32_t* bits = image_backend::lock(record, false);
    size_t at = out_.size();
    out_.resize(at + size_t(n) * 4);
    uint8_t* d = out_.data() + at;
    for (uint64_t i = 0; i < n; i++, d += 4) {
        uint32_t p = bits[i];
        d[0] = uint8_t(p), d[1] = uint8_t(p >> 8), d[2] = uint8_t(p >> 16), d[3] = uint8_t(p >> 24);
    }
}

// Block-like values and hash!: every cell of the whole buffer.
void Writer::block(const Cell& v, uint32_t header, bool again) {
    if (!compact_) {
        u32(header);
        u32(v.data1);
    } else {
        type_byte(cell::type(&v), v.data1 != 0);
        if (v.data1) varint(v.data1);
    }
    if (again) return;
    uint32_t n = cells_in(v.data2);
    count(n);
    for (uint32_t i = 0; i < n; i++) value(cell_in(v.data2, i));
}

// A map's live entries in block order; removed ones (a value header of 0)
// are neither written nor numbered.
void Writer::map(const Cell& v, uint32_t header, bool again) {
    if (!compact_) u32(header);
    else type_byte(TYPE_MAP, false);
    if (again) return;
    uint32_t n = cells_in(v.data2);
    uint32_t live = 0;
    for (uint32_t i = 0; i + 1 < n; i += 2)
        if (cell_in(v.data2, i + 1).header != 0) live++;
    count(2 * live);
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        if (cell_in(v.data2, i + 1).header == 0) continue;
        value(cell_in(v.data2, i));
        value(cell_in(v.data2, i + 1));
    }
}

void Writer::word(const Cell& v, uint32_t header, Track tr) {
    uint32_t t = cell::type(&v);
    bool global = tr == Track::none;
    bool again = tr == Track::again;
    uint32_t sym = symbol(v.data2, v);
    if (!compact_) {
        u32(header | (global ? kGlobalBit : 0));
        u32(sym);
        u32(v.data3);
    } else {
        type_byte(t, !global);
        varint(sym);
        if (!global) varint(zigzag(int32_t(v.data3)));
    }
    if (global || again) return;
    // The first word met of a context carries its owner, written inline:
    // its values or its spec and body are numbered below the word's path.
    Node ctx = v.data1;
    if (cell::type(context::cell_of(ctx)) == TYPE_OBJECT) no_codec(v);
    Cell owner = *context::self_cell(ctx);
    Level level(depth_, [] { error::fire(err::internal::too_deep); });
    uint32_t owner_type = cell::type(&owner);
    if (owner_type == TYPE_OBJECT) object(owner, TYPE_OBJECT, false);
    else if (owner_type == TYPE_FUNCTION) function(owner, TYPE_FUNCTION, false);
    else no_codec(v);  // a field of an error! or a port! not written before
}

void Writer::object(const Cell& v, uint32_t header, bool again) {
    Node ctx = v.data1;
    bool handlers = v.data3 != 0 && !again;
    if (!compact_) {
        u32(header | (handlers ? kHandlersBit : 0));
    } else {
        type_byte(TYPE_OBJECT, handlers);
    }
    if (again) return;
    // Only an object's own context (kind 2, values owned) is readable as one.
    if (context::kind(ctx) != context::KIND_OBJECT || context::on_stack(ctx)) no_codec(v);
    signed_count(int32_t(v.data2));
    if (handlers) {
        signed_count(int32_t(cell_in(v.data3, 0).data2));
        signed_count(int32_t(cell_in(v.data3, 1).data2));
    }
    context(ctx);
}

void Writer::function(const Cell& v, uint32_t header, bool again) {
    if (!compact_) u32(header);
    else type_byte(TYPE_FUNCTION, false);
    if (again) return;
    Node ctx = v.data1;
    Cell body = *function::payload(&v, function::PAYLOAD_BODY);
    if (cell::type(&body) != TYPE_BLOCK || context::kind(ctx) != context::KIND_FUNCTION || !context::on_stack(ctx)) {
        no_codec(v);  // a function made without a body, or over another kind of context
    }
    count(cells_in(v.data2));
    count(uint32_t(std::max(block::cell_count(&body), 0)));
    context(ctx);
    counter_ = 0;
    value(block_of(v.data2));
    counter_ = 1;
    value(body);
}

// A context's kind, flags and words; its values when it owns them and one
// of them is set.
void Writer::context(Node ctx) {
    const Cell c = *context::cell_of(ctx);
    uint32_t kind = (c.header & context::kKindMask) >> context::kKindShift;
    bool stack = (c.header & context::kOnStackFlag) != 0;
    bool self = (c.header & context::kSelfFlag) != 0;
    uint32_t n = context::word_count(ctx);
    bool values = false;
    for (uint32_t i = 0; !stack && i < n && !values; i++) {
        const Cell* value_cell = context::value_at(ctx, i);
        values = value_cell && cell::type(value_cell) != TYPE_UNSET;
    }
    if (!compact_) {
        u32(TYPE_CONTEXT | kind << kKindShift | (self ? kSelfBit : 0) | (stack ? kStackBit : 0) |
            (values ? kValuesBit : 0));
    } else {
        type_byte(TYPE_CONTEXT, false);
        u8(uint8_t(kind | (stack ? kContextStack : 0) | (self ? kContextSelf : 0) | (values ? kContextValues : 0)));
    }
    count(n);
    for (uint32_t i = 0; i < n; i++) {
        Cell w = *context::word_at(ctx, i);
        count(symbol(w.data2, w));
    }
    if (!values) return;
    for (uint32_t i = 0; i < n; i++) {
        const Cell* value_cell = context::value_at(ctx, i);
        Cell copied = *value_cell;
        value(copied);
    }
}

void Writer::native(const Cell& v, uint32_t header) {
    if (!compact_) u32(header), u32(v.data1);
    else type_byte(cell::type(&v), false), varint(v.data1);
    value(block_of(v.data2));  // the spec takes the native's number
}

void Writer::op(const Cell& v, uint32_t header) {
    uint32_t source = op::source_type(&v);
    if (source == TYPE_ROUTINE) no_codec(v);
    if (!compact_) u32(header | source << kOpSourceShift);
    else type_byte(TYPE_OP, false);
    Cell from = v;
    from.header = source;
    value(from);  // the source takes the op's number
}

// An error is written in full every time; its context is recorded each
// time, so paths reach its fields and words bound to them refer to it.
void Writer::error(const Cell& v, uint32_t header) {
    Node ctx = v.data1;
    const Cell* code = context::value_at(ctx, 0);
    if (!code || cell::type(code) != TYPE_INTEGER || context::word_count(ctx) < 9) no_codec(v);
    uint32_t number = code->data2;
    enter_level(ctx);
    if (!compact_) u32(header), u32(number);
    else type_byte(TYPE_ERROR, false), varint(number);
    for (uint32_t i = 3; i <= 8; i++) {
        Cell field = *context::value_at(ctx, i);
        value(field);
    }
    leave_level();
}

// The symbol section, appended to out_ when there are symbols.
void Writer::symbol_section() {
    uint32_t n = uint32_t(symbols_.size());
    if (!n) return;
    count(n);
    count(uint32_t(strings_.size()));
    if (compact_) {
        // Each text starts after the previous one's NUL.
        uint32_t at = 0;
        for (uint32_t i = 0; i < n; i++) {
            u32(at);
            at += uint32_t(std::strlen(strings_.data() + at)) + 1;
        }
    } else {
        for (uint32_t offset : offsets_) u32(offset);
    }
    bytes(reinterpret_cast<const uint8_t*>(strings_.data()), strings_.size());
}

// A set record leaves no value in the reader's target, so it takes no
// number: the values after it are numbered as if it were not there.
void Writer::set_record(const Cell& word, const Cell& v) {
    uint32_t counter = counter_;
    u8(kSetRecord);
    Cell w = word;
    w.data1 = 0;  // always the global word of its spelling
    value(w);
    value(v);
    counter_ = counter;
}

// Boot data: version 1, the compact layout with symbols, and the payload
// (the counts, the symbols and the records) as one Zstandard frame at
// level 12, after its u32 size. Every start decodes the frame: the levels
// above 12 match with finer strategies whose frames take a third more
// instructions to decode (4.9 million against 3.6 for the library's 216 KB,
// a twentieth of a start) to save a tenth of the frame (88 KB against 97).
constexpr int kBootLevel = 12;

std::vector<uint8_t> Writer::assemble_boot(uint32_t records) {
    std::vector<uint8_t> payload;
    std::swap(out_, payload);
    count(records);
    count(uint32_t(payload.size()));
    symbol_section();
    out_.insert(out_.end(), payload.begin(), payload.end());
    std::vector<uint8_t> frame(ZSTD_compressBound(out_.size()));
    size_t size = ZSTD_compress(frame.data(), frame.size(), out_.data(), out_.size(), kBootLevel);
    if (ZSTD_isError(size) || size > 0xFFFFFFFFu) error::fire(err::internal::no_memory);
    std::vector<uint8_t> file(kMagic, kMagic + 6);
    file.push_back(kBootVersion);
    file.push_back(uint8_t(FLAG_COMPACT | FLAG_COMPRESSED | FLAG_SYMBOLS));
    for (int i = 0; i < 4; i++) file.push_back(uint8_t(size >> (8 * i)));
    file.insert(file.end(), frame.begin(), frame.begin() + std::ptrdiff_t(size));
    return file;
}

// The prefix, the counts and the symbol section in front of the records.
void Writer::assemble(Cell* out) {
    uint32_t n = uint32_t(symbols_.size());
    std::vector<uint8_t> head(kMagic, kMagic + 6);
    head.push_back(kVersion);
    head.push_back(uint8_t((compact_ ? FLAG_COMPACT : 0) | (n ? FLAG_SYMBOLS : 0)));
    std::swap(out_, head);  // the helpers append to out_
    count(1);
    count(uint32_t(head.size()));
    symbol_section();
    std::swap(out_, head);
    uint64_t total = uint64_t(head.size()) + out_.size();
    if (total > memory::kMaxCapacity) error::fire(err::internal::no_memory);
    binary::make_at(out, uint32_t(total));
    SeriesBuffer* b = memory::buffer_of(out->data2);
    std::memcpy(b->data(), head.data(), head.size());
    std::memcpy(b->data() + head.size(), out_.data(), out_.size());
    b->tail = uint32_t(total);
}

Cell* encode_with(const Cell* value, Cell* out, bool compact) {
    Cell v = *value;
    gc::Roots roots;
    roots.add(&v);
    Writer w(compact);
    w.value(v);
    w.assemble(out);
    return out;
}

}  // namespace

Cell* encode(const Cell* value, Cell* out) { return encode_with(value, out, false); }
Cell* encode_compact(const Cell* value, Cell* out) { return encode_with(value, out, true); }

std::vector<uint8_t> encode_boot(const Cell* records) {
    Cell top = *records;
    gc::Roots roots;
    roots.add(&top);
    Writer w(true);
    uint32_t n = uint32_t(std::max(block::cell_count(&top), 0)), written = 0;
    for (uint32_t i = 0; i < n; i++, written++) {
        Cell c = *block::cell_at(&top, top.data1 + i);
        if (cell::type(&c) == TYPE_SET_WORD && i + 1 < n) {
            w.set_record(c, *block::cell_at(&top, top.data1 + ++i));
        } else {
            w.value(c);
        }
    }
    return w.assemble_boot(written);
}

}  // namespace kov::kovbin

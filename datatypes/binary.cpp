// binary!: construction, the value-bytes rule, editing, bitwise operations,
// comparison and the hexadecimal text form.
//
// The editing actions gather the bytes a value contributes into a scratch
// string first, with every check of the value-bytes rule, and only then
// touch the series: a failing append, insert or change leaves the series as
// it was, and a value that is the series itself is read before it moves.
#include "datatypes/binary.h"
#include "datatypes/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/number.h"
#include "datatypes/series.h"
#include "datatypes/string-actions.h"
#include "datatypes/string.h"
#include "datatypes/types.h"
#include "runtime/actions.h"
#include "runtime/cycles.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/ownership.h"
#include "runtime/unicode.h"

namespace kov::binary {

using ownership::Change;

namespace {

[[noreturn]] void no_memory() { error::fire(err::internal::no_memory); }

SeriesBuffer* buffer(const Cell* b) { return memory::buffer_of(b->data2); }

Cell datatype_cell(uint32_t type) {
    Cell c;
    datatype::make_at(&c, type);
    return c;
}

Cell none_cell() {
    Cell c;
    return *cell::make(&c, TYPE_NONE);
}

// The bytes a series value designates: from its head (a head past the tail
// counts as the tail) to the tail, its stored units read as bytes.
struct Span {
    const uint8_t* p;
    uint32_t n;
};

// The index counts units while used() counts bytes, so it is scaled first: index 3 in a two-byte
// text of 10 bytes gives offset 6 and 4 bytes left. The span points into the series itself and
// holds only while that buffer stays in place.
Span stored_bytes(const Cell* s) {
    SeriesBuffer* b = memory::buffer_of(s->data2);
    uint64_t offset = uint64_t(s->data1) * b->unit();
    if (offset >= b->used()) return {b->tail_ptr(), 0};
    return {b->head_ptr() + offset, uint32_t(b->used() - offset)};
}

// The count sits in four header bits, so it is at most 15; the bytes themselves start at data1 in
// the cell.
uint32_t tuple_size(const Cell* t) { return (t->header >> 19) & 0x0F; }

void append_utf8_of_code_point(std::string& out, uint32_t cp) {
    // The range check comes first, which keeps the encoding within the four bytes of the local
    // buffer.
    if (cp > 0x10FFFF) error::fire(err::math::overflow);
    uint8_t bytes[4];
    int n = unicode::encode_utf8(int32_t(cp), bytes);
    out.append(reinterpret_cast<const char*>(bytes), size_t(n));
}

// Cuts the bytes a value added to `out` since `start` to a positive limit.
void cut_to_part(std::string& out, size_t start, int part) {
    // Zero and negative limits leave everything in place. With start 2, nine bytes in out and part
    // 3, the string is cut back to five.
    if (part > 0 && out.size() - start > size_t(part)) out.resize(start + size_t(part));
}

// Declared ahead because gather and gather_block call each other for nested blocks.
void gather(std::string& out, const Cell* value, int part, bool only, int mode);

void gather_block(std::string& out, const Cell* value, int part, bool only, int mode) {
    // Nested blocks are entered on the cycle stack: one holding itself, or
    // nested past the stack's depth, raises `too-deep`.
    cycles::Guard guard;
    cycles::enter(value->data2);
    uint32_t count = 0;
    const Cell* items = number::block_items(value, &count);
    // Without /only the limit counts elements, and each chosen one gives all its bytes: part 2 of
    // [1 "abc" 3] yields 01 61 62 63.
    if (!only) {
        if (part >= 0 && uint32_t(part) < count) count = uint32_t(part);
        for (uint32_t i = 0; i < count; i++) gather(out, &items[i], -1, false, mode);
        return;
    }
    // With /only the limit counts bytes, shared by the elements in turn.
    if (part < 0) {
        for (uint32_t i = 0; i < count; i++) gather(out, &items[i], -1, true, mode);
        return;
    }
    size_t start = out.size();
    for (uint32_t i = 0; i < count; i++) {
        // The budget is what earlier elements left over: with part 5, "abc" then "defg" give "abc"
        // and "de". The loop must stop at zero, because a zero limit passed down would count as no
        // limit in cut_to_part.
        int64_t budget = int64_t(part) - int64_t(out.size() - start);
        if (budget <= 0) break;
        gather(out, &items[i], int(budget), true, mode);
    }
    // An element that was formed as text returns uncut from gather, so the total is cut once more
    // here.
    cut_to_part(out, start, part);
}

// Appends to out and never clears it; start marks where this value's share begins, so the final
// cut cannot touch bytes gathered earlier.
void gather(std::string& out, const Cell* value, int part, bool only, int mode) {
    size_t start = out.size();
    uint32_t type = cell::type(value);
    switch (type) {
        case TYPE_CHAR:
            append_utf8_of_code_point(out, value->data2);
            break;
        case TYPE_INTEGER: {
            int32_t v = int32_t(value->data2);
            // Signed and unsigned byte values are both accepted and the low eight bits are kept,
            // so -1 and 255 both give FF. The single byte needs no cut, as it fits any positive
            // limit.
            if (v > 255 || v < -128) error::fire(err::script::invalid_arg, value);
            out.push_back(char(uint8_t(v)));
            return;
        }
        case TYPE_BINARY: {
            Span s = stored_bytes(value);
            out.append(reinterpret_cast<const char*>(s.p), s.n);
            break;
        }
        case TYPE_TUPLE:
            out.append(reinterpret_cast<const char*>(&value->data1), tuple_size(value));
            break;
        case TYPE_BLOCK: case TYPE_PAREN: case TYPE_HASH:
            gather_block(out, value, part, only, mode);
            return;
        default:
            if (series::is_text(type)) {
                // Text is encoded as UTF-8 before the cut, so the limit counts bytes and may fall
                // inside a character: "é" cut to 1 leaves C3.
                out += unicode::utf8_string(value);
                break;
            }
            // Only mode 2, which change passes, turns other types into text. Under the mode 1 of
            // append, insert and to they raise an error naming binary! and the value.
            if (mode != 2) {
                Cell target = datatype_cell(TYPE_BINARY);
                error::fire(err::script::bad_to_arg, &target, value);
            }
            {
                Cell text;
                string::make_latin1_at(&text, 16);
                actions::form(const_cast<Cell*>(value), &text, nullptr, kNoLimit);
                out += unicode::utf8_string(&text);
            }
            return;
    }
    cut_to_part(out, start, part);
}

// Grows the series so that `need` bytes of content fit: to twice the
// capacity when that is enough, else (or with exact) to the need itself.
SeriesBuffer* room_for(SeriesBuffer* b, uint64_t need, bool exact) {
    // Content begins at head, so the bytes in front of it use up capacity too.
    if (uint64_t(b->head) + need <= b->capacity) return b;
    uint64_t twice = uint64_t(b->capacity) * 2;
    // From capacity 16, a need of 20 grows to 32 and a need of 40 to 40; with exact, 20 stays 20.
    uint64_t grown = !exact && twice >= need ? twice : need;
    if (grown > memory::kMaxCapacity) no_memory();
    // The caller must go on with the returned buffer and take its pointers from it, not from the
    // one passed in.
    return memory::expand_series_copy(b, grown);
}

// ---- Text form --------------------------------------------------------------

// Writes the hexadecimal form; with a limit the output stops after the
// byte at which the budget is spent.
int write_hex(Cell* value, Cell* out, bool only, bool flat, bool limited, int part, int indent) {
    static const char kDigits[] = "0123456789ABCDEF";
    Span s = stored_bytes(value);
    std::string text;
    // part is counted down even without a limit, but only a limited call lets it stop the output.
    auto spent = [&] { return limited && part <= 0; };
    auto line_break = [&](int units) {
        text.push_back('\n');
        // Each unit of indentation is four spaces, and the line feed costs one more: a break at
        // two units takes 9 from the budget.
        text.append(size_t(units) * 4, ' ');
        part -= 1 + 4 * units;
    };
    // From 31 bytes on, the digits start on a line of their own, unless flat is asked for.
    bool lines = s.n > 30 && !flat;
    if (!only) {
        text += "#{";
        part -= 2;
    }
    if (lines && !spent()) line_break(indent + 1);
    // The budget is tested between bytes, never between the two digits of one. With a limit of 5,
    // the bytes 01 02 03 give "#{0102": the budget runs 5, 3, 1, -1, and the closing brace is left
    // out.
    for (uint32_t i = 0; i < s.n && !spent(); i++) {
        text.push_back(kDigits[s.p[i] >> 4]);
        text.push_back(kDigits[s.p[i] & 15]);
        part -= 2;
        if (!flat && (i + 1) % 32 == 0 && !spent()) line_break(indent + 1);
    }
    if (!spent()) {
        // A count that is a multiple of 32 has already had its line break from the loop, so only a
        // partly filled last row needs one before the brace.
        if (lines && s.n % 32 != 0) line_break(indent);
        if (!only && !spent()) {
            text.push_back('}');
            part -= 1;
        }
    }
    string::append_c_bytes(out, text.data(), text.size());
    return part;
}

}  // namespace

// ---- Constructors and accessors ---------------------------------------------

Cell* make_at(Cell* c, uint32_t capacity) {
    // The cell reads as unset while the series is allocated and becomes a binary only once there
    // is a node to refer to.
    cell::make(c, TYPE_UNSET);
    Node node = memory::alloc_series(capacity ? capacity : 16, 1);
    return cell::make(c, TYPE_BINARY, 0, node, 0);
}

Cell* load_in(const uint8_t* bytes, uint32_t n, const Cell* block) {
    Cell made;
    make_at(&made, n);
    SeriesBuffer* b = buffer(&made);
    if (n) std::memcpy(b->data(), bytes, n);
    b->tail = b->head + n;
    // The finished cell goes to one of two places, the stack without a block or a new slot at the
    // block's tail, and the pointer returned is to that place, not to the local cell.
    if (!block) return stack::push(&made);
    Cell* slot = block::alloc_tail(block);
    *slot = made;
    return slot;
}

Cell* push(const Cell* binary) { return stack::push(binary); }

uint8_t* rs_head(Cell* binary) {
    // Called for its side effect: it pulls an index past the tail back, so the pointer returned is
    // at most the tail.
    rs_length(binary);
    return buffer(binary)->head_ptr() + binary->data1;
}

// The corrected index is written into the caller's cell: an index of 9 over six bytes becomes 6
// and the length is 0. Editing methods rely on this before they compute with data1.
uint32_t rs_length(Cell* binary) {
    SeriesBuffer* b = buffer(binary);
    if (binary->data1 > b->used()) binary->data1 = b->used();
    return b->used() - binary->data1;
}

// The offset counts from the head of the series, not from the cell's index, and is not checked;
// the caller keeps it below the used length.
uint8_t byte_at(const Cell* binary, uint32_t offset) { return buffer(binary)->head_ptr()[offset]; }

uint8_t* append_bytes(Cell* binary, const uint8_t* bytes, uint32_t n) {
    uint8_t* at = series::reserve_tail(buffer(binary), n);
    // memmove permits a source that overlaps the destination, and the test avoids passing a null
    // source when there is nothing to copy.
    if (n) std::memmove(at, bytes, n);
    return at;
}

// The offset counts from the cell's index and is held to the tail. The index itself stays as it
// was, and the result points at the first inserted byte.
uint8_t* insert_bytes(Cell* binary, uint32_t offset, const uint8_t* bytes, uint32_t n) {
    rs_length(binary);
    SeriesBuffer* b = buffer(binary);
    uint64_t at = uint64_t(binary->data1) + offset;
    if (at > b->used()) at = b->used();
    uint64_t need = uint64_t(b->used()) + n;
    if (need > memory::kMaxCapacity) no_memory();
    if (uint64_t(b->head) + need > b->capacity) {
        // Twice the capacity is added to the new bytes, so 10 bytes into a capacity of 16 ask for
        // 42. Capping this at the maximum is still enough, because need was tested against the
        // same maximum.
        uint64_t grown = uint64_t(n) + 2 * uint64_t(b->capacity);
        b = memory::expand_series_copy(b, std::min<uint64_t>(grown, memory::kMaxCapacity));
    }
    uint8_t* p = b->head_ptr() + at;
    // The rest of the series is shifted before the gap is filled, so the source must not lie
    // within this series: bytes behind the insertion point have moved by the time they are copied.
    std::memmove(p + n, p, size_t(b->used() - at));
    if (n) std::memcpy(p, bytes, n);
    b->tail += n;
    return p;
}

// Returns 0 for a match, -1 or 1 for order, or kNotComparable for other types. With prefix, the
// question is whether the first series starts with the second.
int compare_bytes(const Cell* binary, const Cell* other, int op, bool prefix) {
    uint32_t ot = cell::type(other);
    if (ot != TYPE_BINARY && !series::is_text(ot)) return kNotComparable;
    bool same = binary->data2 == other->data2 && binary->data1 == other->data1;
    // Sameness is identity: the same node at the same index. Two series with equal bytes are not
    // the same.
    if (op == COMP_SAME) return same ? 0 : -1;
    bool equality = op == COMP_EQUAL || op == COMP_NOT_EQUAL || op == COMP_STRICT_EQUAL || op == COMP_FIND;
    if (same && equality) return 0;
    // Text takes part with its stored units as they are, without UTF-8 encoding, unlike in gather.
    Span a = stored_bytes(binary), b = stored_bytes(other);
    uint32_t n;
    if (prefix) {
        // An empty prefix matches under the equality and find operations; every other operation
        // gets 1.
        if (b.n == 0) return (op == COMP_EQUAL || op == COMP_STRICT_EQUAL || op == COMP_FIND) ? 0 : 1;
        if (a.n < b.n) return 1;
        n = b.n;
    } else {
        // Different lengths settle an equality test without reading a byte; ordering goes on to
        // the common part.
        if (a.n != b.n && equality) return 1;
        if (a.n == 0 && b.n == 0) return 0;
        n = std::min(a.n, b.n);
    }
    int d = n ? std::memcmp(a.p, b.p, n) : 0;
    if (d != 0) return d < 0 ? -1 : 1;
    // When the common part is equal the shorter series sorts first: 01 02 against 01 02 03 gives
    // -1.
    if (prefix || a.n == b.n) return 0;
    return a.n < b.n ? -1 : 1;
}

bool match_value(const Cell* binary, const Cell* value, int op) {
    uint32_t vt = cell::type(value);
    if (vt == TYPE_CHAR) {
        Span s = stored_bytes(binary);
        // The first byte is compared with the whole code point, so a character above 255 cannot
        // match, and neither can an empty series.
        return s.n > 0 && s.p[0] == value->data2;
    }
    if (vt != TYPE_BINARY && !series::is_text(vt)) return false;
    return compare_bytes(binary, value, op, true) == 0;
}

bool match_bitset(const Cell* binary, const Cell* bitset) {
    Span s = stored_bytes(binary);
    if (s.n == 0) return false;
    uint8_t byte = s.p[0];
    SeriesBuffer* bits = memory::buffer_of(bitset->data2);
    // A byte beyond the stored bits belongs to the set only if the set is complemented.
    if (uint32_t(byte >> 3) >= bits->used()) return (bits->flags & SERIES_COMPLEMENT) != 0;
    // Bits run from the most significant down: byte 10 is looked up in byte 1 of the set with mask
    // 20 hexadecimal.
    return (bits->head_ptr()[byte >> 3] & (0x80 >> (byte & 7))) != 0;
}

void set_byte(uint8_t* destination, const Cell* value) {
    uint32_t t = cell::type(value);
    // Only the type is checked here; the store keeps the low eight bits, so 300 is written as 44.
    if (t != TYPE_INTEGER && t != TYPE_CHAR) error::fire(err::script::invalid_arg, value);
    *destination = uint8_t(value->data2);
}

// A negative part means no limit. The result is a separate string, so callers can move or regrow
// the series afterwards without disturbing it.
std::string value_bytes(const Cell* value, int part, bool only, int mode) {
    std::string out;
    gather(out, value, part, only, mode);
    return out;
}

// ---- to -----------------------------------------------------------------------

Cell* to(Cell* proto, Cell* spec, int) {
    // The result is built apart and copied to proto last, so a failing conversion leaves proto as
    // it was and spec is fully read first, even if both are one cell.
    Cell result;
    uint32_t st = cell::type(spec);
    auto from_bytes = [&](const void* p, uint32_t n) {
        make_at(&result, n);
        SeriesBuffer* b = buffer(&result);
        if (n) std::memcpy(b->data(), p, n);
        b->tail = b->head + n;
    };
    switch (st) {
        case TYPE_BLOCK: case TYPE_PAREN: case TYPE_HASH: {
            std::string bytes = value_bytes(spec, -1, false, 1);
            from_bytes(bytes.data(), uint32_t(bytes.size()));
            break;
        }
        case TYPE_CHAR: {
            std::string bytes;
            append_utf8_of_code_point(bytes, spec->data2);
            from_bytes(bytes.data(), uint32_t(bytes.size()));
            break;
        }
        case TYPE_INTEGER: {
            // A lone integer becomes four bytes, most significant first, so 258 gives 00 00 01 02;
            // inside a block it would have to fit a single byte.
            uint32_t v = spec->data2;
            uint8_t be[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
            from_bytes(be, 4);
            break;
        }
        // The bits of the double are copied, not its numeric value rounded: 1.0 gives 3F F0
        // followed by six zero bytes.
        case TYPE_FLOAT: case TYPE_PERCENT: {
            uint64_t bits;
            double d = cell::get_double(spec);
            std::memcpy(&bits, &d, 8);
            uint8_t be[8];
            for (int i = 0; i < 8; i++) be[i] = uint8_t(bits >> (56 - 8 * i));
            from_bytes(be, 8);
            break;
        }
        case TYPE_ISSUE: {
            Cell name;
            string::hooks().spelling(spec, &name);
            SeriesBuffer* nb = memory::buffer_of(name.data2);
            // The decoder wants a count of code points, so the byte length is shifted down by the
            // unit size. It returns 0 for a character that is no hexadecimal digit, and drops an
            // unpaired last digit: ABC gives AB.
            Node node = decode_base16(nb->head_ptr(), nb->used() >> series::unit_shift(nb), nb->unit());
            if (!node) error::fire(err::script::invalid_data, spec);
            cell::make(&result, TYPE_BINARY, 0, node, 0);
            break;
        }
        case TYPE_BITSET: {
            SeriesBuffer* bits = memory::buffer_of(spec->data2);
            from_bytes(bits->data(), bits->tail);
            break;
        }
        case TYPE_TUPLE:
            from_bytes(&spec->data1, tuple_size(spec));
            break;
        case TYPE_BINARY: {
            Span s = stored_bytes(spec);
            from_bytes(s.p, s.n);
            break;
        }
        case TYPE_IMAGE:
            // The image's words, least significant byte first (its argb).
            result = *image::extract_data(spec, 2);
            // The cell has been copied into result, so its stack slot can be released.
            stack::pop(1);
            break;
        default:
            if (series::is_text(st)) {
                std::string bytes = unicode::utf8_string(spec);
                from_bytes(bytes.data(), uint32_t(bytes.size()));
                break;
            }
            number::fire_bad_to(TYPE_BINARY, spec);
    }
    *proto = result;
    return proto;
}

// ---- form and mold --------------------------------------------------------------

int form(Cell* value, Cell* out, Cell* part_arg, int part) {
    // The limit is switched on by the presence of part_arg, not by the value of part; form always
    // uses the multi-line layout at indentation 0.
    return write_hex(value, out, false, false, part_arg != nullptr, part, 0);
}

int mold(Cell* value, Cell* out, bool only, bool, bool flat, Cell* part_arg, int part, int indent) {
    return write_hex(value, out, only, flat, part_arg != nullptr, part, indent);
}

int compare(Cell* value1, Cell* value2, int op) {
    // Text is refused here although compare_bytes would take it, so a binary never equals a string
    // through this action.
    if (cell::type(value2) != TYPE_BINARY) return kNotComparable;
    return compare_bytes(value1, value2, op, false);
}

// ---- append, insert, change ---------------------------------------------------

void append(Cell* s, Cell* value, int part, bool only, int dup, bool append_) {
    rs_length(s);
    uint32_t size = buffer(s)->used();
    bool owned = ownership::check(s, append_ ? Change::append : Change::insert, value, int(size), part);
    // The index and size are taken again after the ownership check, because values read before it
    // may no longer hold.
    rs_length(s);
    size = buffer(s)->used();
    uint32_t head = s->data1;
    bool at_tail = append_ || head == size;
    std::string bytes = value_bytes(value, part, only, 1);
    uint64_t n = bytes.size();
    // A dup of zero or less adds nothing. The product is kept in 64 bits so that the capacity test
    // sees the full total.
    uint64_t total = dup > 0 ? n * uint64_t(dup) : 0;
    if (total > memory::kMaxCapacity || size + total > memory::kMaxCapacity) no_memory();
    uint64_t at = at_tail ? size : head;
    if (total) {
        SeriesBuffer* b = room_for(buffer(s), size + total, false);
        uint8_t* p = b->head_ptr() + at;
        // The tail part moves up first; at the tail this shifts zero bytes. One copy is then
        // written and repeated to fill the gap: two bytes with dup 3 fill six.
        std::memmove(p + total, p, size_t(size - at));
        std::memcpy(p, bytes.data(), n);
        series::repeat_bytes(p, n, total);
        b->tail += uint32_t(total);
    }
    if (owned)
        ownership::check(s, append_ ? Change::appended : Change::inserted, value, int(size), part >= 0 ? part : 1);
    // Append leaves the cell at the head, insert just behind the new bytes: three bytes inserted
    // at index 2 leave it at 5.
    s->data1 = append_ ? 0 : uint32_t(at + total);
}

// Here part limits the bytes replaced, not those taken from value, which contributes all of its
// bytes.
void change(Cell* s, Cell* value, int part, bool only, int dup) {
    rs_length(s);
    std::string bytes = value_bytes(value, -1, only, 2);
    uint64_t n = bytes.size();
    uint64_t inserted = dup > 0 ? n * uint64_t(dup) : 0;
    if (inserted > memory::kMaxCapacity) no_memory();
    uint32_t avail = rs_length(s);
    // Without a part, as many bytes are overwritten as are written, and what goes past the tail
    // extends the series.
    uint64_t replaced = part >= 0 ? std::min<uint64_t>(uint32_t(part), avail) : std::min<uint64_t>(inserted, avail);
    Cell none = none_cell();
    bool owned = ownership::check(s, Change::change, &none, int(s->data1), int(replaced));
    avail = rs_length(s);
    // The count is held to the tail again after the ownership check, which keeps the subtractions
    // below from wrapping around.
    replaced = std::min<uint64_t>(replaced, avail);
    uint32_t head = s->data1;
    uint64_t size = buffer(s)->used();
    uint64_t new_size = size + inserted - replaced;
    if (new_size > memory::kMaxCapacity) no_memory();
    SeriesBuffer* b = room_for(buffer(s), new_size, true);
    uint8_t* p = b->head_ptr() + head;
    // The bytes behind the replaced range must move before the new ones are written over them.
    // With size 10, head 2, 3 replaced and 5 inserted, the five bytes at index 5 move to 7 and the
    // size becomes 12.
    if (inserted != replaced) std::memmove(p + inserted, p + replaced, size_t(size - head - replaced));
    if (inserted) {
        std::memcpy(p, bytes.data(), n);
        series::repeat_bytes(p, n, inserted);
    }
    b->tail = b->head + uint32_t(new_size);
    if (owned) ownership::check(s, Change::changed, &none, int(head), int(inserted));
    s->data1 = uint32_t(std::min<uint64_t>(head + inserted, new_size));
}

// ---- trim -----------------------------------------------------------------------

void trim(Cell* s, bool head, bool tail, bool auto_, bool lines, bool all, Cell* with) {
    // These two modes are refused for a binary before the series or its owner is involved.
    if (auto_ || lines) error::fire(err::internal::not_done);
    rs_length(s);
    Cell none = none_cell();
    bool owned = ownership::check(s, Change::trim, &none, int(s->data1), 0);
    uint32_t n = rs_length(s);
    SeriesBuffer* b = buffer(s);
    uint8_t* p = b->head_ptr() + s->data1;
    uint32_t kept = 0;
    if (with) {
        string::trim_with(s, with);
    } else if (all) {
        // Packs in place: kept never runs ahead of i, so no unread byte is overwritten. 00 01 00
        // 02 becomes 01 02.
        for (uint32_t i = 0; i < n; i++)
            if (p[i] != 0) p[kept++] = p[i];
        b->tail = b->head + s->data1 + kept;
    } else {
        // With neither side named both are trimmed, and zeros between other bytes stay: 00 05 00
        // 06 00 becomes 05 00 06. If all bytes are zero, first reaches end and nothing is left
        // from the index on.
        if (!head && !tail) head = tail = true;
        uint32_t first = 0, end = n;
        if (head)
            while (first < end && p[first] == 0) first++;
        if (tail)
            while (end > first && p[end - 1] == 0) end--;
        std::memmove(p, p + first, end - first);
        b->tail = b->head + s->data1 + (end - first);
    }
    if (owned) ownership::check(s, Change::trimmed, &none, int(s->data1), 0);
}

// ---- Bitwise operations ------------------------------------------------------------

namespace {

// The result is a new series as long as the longer operand, so neither operand's bytes change, and
// its cell replaces the first argument. FF 0F with F0 gives F0 00 for and, FF 0F for or, 0F 0F for
// xor.
void bitwise(int op) {
    Cell* a = stack::arg(0);
    Cell* other = stack::arg(1);
    if (cell::type(other) != TYPE_BINARY) error::fire(err::script::invalid_arg, other);
    Span x = stored_bytes(a), y = stored_bytes(other);
    Span longer = x.n >= y.n ? x : y;
    uint32_t common = std::min(x.n, y.n);
    Cell result;
    make_at(&result, longer.n);
    uint8_t* r = buffer(&result)->data();
    for (uint32_t i = 0; i < common; i++) {
        switch (op) {
            case number::OP_AND: r[i] = x.p[i] & y.p[i]; break;
            case number::OP_OR: r[i] = x.p[i] | y.p[i]; break;
            default: r[i] = x.p[i] ^ y.p[i]; break;
        }
    }
    for (uint32_t i = common; i < longer.n; i++) r[i] = op == number::OP_AND ? 0 : longer.p[i];
    buffer(&result)->tail = buffer(&result)->head + longer.n;
    *a = result;
}

// swap where either side is a binary!: the units at the two heads change
// places; a code point above 255 cannot enter a binary.
void swap_with_binary(Cell* s1, Cell* s2) {
    if (series::count_to_tail(s1, false) == 0 || series::count_to_tail(s2, false) == 0) return;
    Cell e1, e2;
    // Both values are copied out before either side is written, so the first store cannot spoil
    // the second, even within one series.
    Cell v1 = *series::element(s1, s1->data1, &e1);
    Cell v2 = *series::element(s2, s2->data1, &e2);
    auto check = [](const Cell* target, const Cell* v) {
        if (cell::type(target) == TYPE_BINARY && v->data2 > 255) error::fire(err::script::invalid_arg, v);
    };
    // Both directions are checked before any write or ownership call, so a refused swap changes
    // neither side.
    check(s1, &v2);
    check(s2, &v1);
    bool owned1 = ownership::check(s1, Change::swap, nullptr, int(s1->data1), 1);
    bool owned2 = ownership::check(s2, Change::swap, nullptr, int(s2->data1), 1);
    // Tested again because the ownership checks come between the first test and the writes.
    if (series::count_to_tail(s1, false) == 0 || series::count_to_tail(s2, false) == 0) return;
    auto put = [](Cell* target, uint32_t value) {
        if (cell::type(target) == TYPE_BINARY) {
            *rs_head(target) = uint8_t(value);
        } else {
            uint8_t* at = string::head_unit(target);
            string::write_code_point(string::buffer(target), at, value);
        }
    };
    put(s1, v2.data2);
    put(s2, v1.data2);
    if (owned1) ownership::check(s1, Change::swaped, nullptr, int(s1->data1), 1);
    if (owned2) ownership::check(s2, Change::swaped, nullptr, int(s2->data1), 1);
}

// integer! and float! of a binary: its first bytes big-endian, right-aligned
// (fewer bytes fill the low-order end).
uint64_t leading_bytes(const Cell* spec, uint32_t most) {
    Span s = stored_bytes(spec);
    uint64_t v = 0;
    // The bytes 01 02 give 258, and an empty binary gives 0. Bytes beyond the given maximum are
    // ignored.
    for (uint32_t i = 0; i < std::min(s.n, most); i++) v = v << 8 | s.p[i];
    return v;
}

// Four bytes fill the whole word, so a set top bit makes the result negative: FF FF FF FF reads as
// -1.
int32_t to_integer(Cell* spec) { return int32_t(uint32_t(leading_bytes(spec, 4))); }

// The bytes are taken as the bit pattern of a double, the reverse of what to does: 3F F0 and six
// zero bytes read as 1.0.
double to_double(Cell* spec, uint32_t target) {
    if (target == TYPE_TIME) number::fire_bad_to(TYPE_TIME, spec);  // a time is never read from bytes
    uint64_t bits = leading_bytes(spec, 8);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// The position counts from the head of the series and is not checked here, as in read_byte; the
// caller must have validated it.
void poke_byte(Cell* s, uint32_t position, const Cell* value) {
    set_byte(buffer(s)->head_ptr() + position, value);
}

void read_byte(const Cell* s, uint32_t position, Cell* out) {
    cell::make(out, TYPE_INTEGER, 0, buffer(s)->head_ptr()[position]);
}

}  // namespace

void and_() { bitwise(number::OP_AND); }
void or_() { bitwise(number::OP_OR); }
void xor_() { bitwise(number::OP_XOR); }

// Works in place from the index to the tail, so every value sharing this series sees the flipped
// bytes, while those before the index stay.
Cell* complement(Cell* value) {
    Span s = stored_bytes(value);
    uint8_t* p = const_cast<uint8_t*>(s.p);
    for (uint32_t i = 0; i < s.n; i++) p[i] = uint8_t(~p[i]);
    return value;
}

// ---- Registration -------------------------------------------------------------------

void init() {
    // The string and number code reach these conversions and the swap through hook tables, which
    // are filled here.
    string::hooks().binary_to = to;
    number::hooks().to_integer[TYPE_BINARY] = to_integer;
    number::hooks().to_double[TYPE_BINARY] = to_double;
    string::hooks().binary_swap = swap_with_binary;
    series::set_element_access(TYPE_BINARY, read_byte, poke_byte);
    // With string! as parent, the inherited entries run that type's actions on one-byte units.
    // Append and insert share one function, told apart by its last argument.
    datatype::register_type(TYPE_BINARY, TYPE_STRING, "binary!",
                            ActionRow::empty()
                                .inherit(ACT_MAKE).inherit(ACT_RANDOM).inherit(ACT_AT).inherit(ACT_BACK)
                                .inherit(ACT_CLEAR).inherit(ACT_COPY).inherit(ACT_REFLECT)
                                .inherit(ACT_FIND).inherit(ACT_HEAD).inherit(ACT_HEAD_Q)
                                .inherit(ACT_INDEX_Q).inherit(ACT_LENGTH_Q).inherit(ACT_EVAL_PATH)
                                .inherit(ACT_MOVE).inherit(ACT_NEXT).inherit(ACT_PICK).inherit(ACT_POKE)
                                .inherit(ACT_REMOVE).inherit(ACT_REVERSE).inherit(ACT_SKIP)
                                .inherit(ACT_SELECT).inherit(ACT_SORT).inherit(ACT_SWAP)
                                .inherit(ACT_TAIL).inherit(ACT_TAIL_Q).inherit(ACT_TAKE).inherit(ACT_MODIFY)
                                .set<ACT_TO>(to)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_COMPARE>(compare)
                                .set<ACT_AND>(and_)
                                .set<ACT_OR>(or_)
                                .set<ACT_XOR>(xor_)
                                .set<ACT_COMPLEMENT>(complement)
                                .set<ACT_TRIM>(trim)
                                .set<ACT_APPEND>(append)
                                .set<ACT_INSERT>(append)
                                .set<ACT_CHANGE>(change));
}

}  // namespace kov::binary

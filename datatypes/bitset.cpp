/*
 * Implements bitset! values as arrays of bits inside byte series, from building and combining sets
 * to testing, changing and printing them. Specs pass through process, which dispatches on type to
 * the number, string and block workers; one op code selects whether they measure, set, test or
 * clear. Construction in make_from first measures a spec with no set at hand, allocates once, then
 * applies the same spec to the new set. Actions that edit in place ask the ownership layer
 * beforehand and report again afterwards only if that first call answered true. Numbers outside
 * the array follow the complement flag, so growing, copying and inverting must keep the bytes
 * behind the tail equal to the background.
 */
#include "datatypes/bitset.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/number.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/cycles.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/ownership.h"
#include "runtime/words.h"

namespace kov::bitset {

namespace {

// Stays null until set_keyword_of is called; until then keyword answers KEY_NONE for every word,
// so `not` and the range dash have no special meaning in a spec.
KeywordOf g_keyword_of = nullptr;

int keyword(const Cell* v) {
    return cell::type(v) == TYPE_WORD && g_keyword_of ? g_keyword_of(v) : KEY_NONE;
}

// The kind travels unchanged from the outermost call down through nested blocks, so a bad item
// deep inside a spec still raises the error of the action that started the work. The cases have no
// break because firing an error does not return.
[[noreturn]] void fire_spec(int kind, const Cell* spec) {
    Cell type;
    datatype::make_at(&type, TYPE_BITSET);
    switch (kind) {
        case KIND_MAKE: error::fire(err::script::bad_make_arg, &type, spec);
        case KIND_TO: error::fire(err::script::bad_to_arg, &type, spec);
        default: error::fire(err::script::invalid_arg, spec);
    }
}

// The number a char!, integer! or float! stands for (a float truncated);
// floats beyond any bit number count as out of range.
int64_t number_of(const Cell* v) {
    switch (cell::type(v)) {
        case TYPE_CHAR: return int64_t(v->data2);
        case TYPE_INTEGER: return integer::get(v);
        // Callers have already checked the type, so what is left here is a float. Truncation goes
        // toward zero, which turns -0.5 into 0, a valid member number.
        default: {
            double d = std::trunc(cell::get_double(v));
            // The test is written as a negated "less than" so that NaN, for which every comparison
            // is false, is rejected along with the infinities and large values.
            if (!(std::fabs(d) < 4294967296.0)) error::fire(err::script::out_of_range, v);
            return int64_t(d);
        }
    }
}

bool number_type_q(uint32_t t) { return t == TYPE_CHAR || t == TYPE_INTEGER || t == TYPE_FLOAT; }

// The caller must have made room for byte n div 8. For n = 10 the byte is 1 and the mask is 0x80
// >> 2 = 0x20.
inline void put_bit(uint8_t* bits, int64_t n, bool on) {
    uint8_t mask = uint8_t(0x80 >> (n & 7));
    if (on) bits[n >> 3] |= mask;
    else bits[n >> 3] &= uint8_t(~mask);
}

// One number under the op; `source` is the value named in errors.
int64_t process_number(int64_t n, const Cell* source, Cell* bs, int op) {
    // A test accepts negative numbers, since member_q answers them from the complement flag; they
    // have no bit in the array, so measuring, setting and clearing must refuse them.
    if (op != OP_TEST && n < 0) error::fire(err::script::out_of_range, source);
    switch (op) {
        case OP_SIZE: return n;
        case OP_TEST: return member_q(bs, n) ? 1 : 0;
        case OP_SET:
            // A complemented set already holds numbers beyond its array, so setting one needs
            // neither a bit nor growth.
            if (beyond_q(bs, n) && complemented_q(bs)) return n;
            put_bit(grow_to(bs, n), n, true);
            return n;
        default:
            // The mirror case: a plain set lacks numbers beyond its array, so clearing is a no-op.
            // A complemented set must grow to record the exclusion: clearing 100 with a one-byte
            // array extends it to 13 bytes of 0xFF, then byte 12 becomes 0xF7.
            if (beyond_q(bs, n) && !complemented_q(bs)) return n;
            put_bit(grow_to(bs, n), n, false);
            return n;
    }
}

// The masks of bits low.. and ..high within their own bytes.
inline uint8_t mask_from(int64_t low) { return uint8_t(0xFF >> (low & 7)); }
// The cast drops what the shift pushes above bit 7: for high = 20 the shift is 3 and the mask
// 0xF8, covering bits 16 to 20 of the set.
inline uint8_t mask_to(int64_t high) { return uint8_t(0xFF << (7 - (high & 7))); }

// Sets or clears bits low..high (0 <= low <= high, all inside the buffer)
// a byte at a time, so a range costs its bytes, not its bits.
void put_bits(uint8_t* bits, int64_t low, int64_t high, bool on) {
    auto apply = [on](uint8_t& byte, uint8_t mask) { byte = on ? uint8_t(byte | mask) : uint8_t(byte & ~mask); };
    int64_t first = low >> 3, last = high >> 3;
    // When both ends share a byte the two masks must be intersected, or neighbours outside the
    // range would change. For 2..5 they are 0x3F and 0xFC, giving 0x3C.
    if (first == last) {
        apply(bits[first], uint8_t(mask_from(low) & mask_to(high)));
        return;
    }
    apply(bits[first], mask_from(low));
    // Here last is greater than first, so the size cannot go below zero; it is 0 when the two end
    // bytes are adjacent, as with 10..20, where only bytes 1 and 2 are touched.
    std::memset(bits + first + 1, on ? 0xFF : 0x00, size_t(last - first - 1));
    apply(bits[last], mask_to(high));
}

// Whether bits low..high (0 <= low <= high, all inside the buffer) are all set.
bool all_bits(const uint8_t* bits, int64_t low, int64_t high) {
    int64_t first = low >> 3, last = high >> 3;
    if (first == last) {
        uint8_t mask = uint8_t(mask_from(low) & mask_to(high));
        return (bits[first] & mask) == mask;
    }
    // The partial bytes at either end are compared under their masks, so bits outside the range
    // have no influence; only the bytes between them must be 0xFF in full.
    if ((bits[first] & mask_from(low)) != mask_from(low)) return false;
    for (int64_t i = first + 1; i < last; i++)
        if (bits[i] != 0xFF) return false;
    return (bits[last] & mask_to(high)) == mask_to(high);
}

int64_t process_range(Cell* bs, const Cell* low_cell, int64_t low, int64_t high, int op) {
    // Measuring needs only the upper end and must return before bs is read, because it may be
    // null. A negative low end is reported by the pass that later applies the spec.
    if (op == OP_SIZE) return high;
    if (op != OP_TEST && low < 0) error::fire(err::script::out_of_range, low_cell);
    bool complement = complemented_q(bs);
    if (op == OP_TEST) {
        // Negative numbers and those past the capacity are members only of
        // a complemented set; the rest are read from the buffer.
        if (low < 0) {
            if (!complement) return 0;
            low = 0;
        }
        // The limit is the capacity rather than the tail, as in member_q; the spare bytes hold the
        // background and so give the right answer.
        int64_t held = int64_t(buffer(bs)->capacity) * 8;
        if (high >= held) {
            if (!complement) return 0;
            high = held - 1;
        }
        // An empty interval after the clamping means the whole range lay outside the buffer, which
        // only a complemented set reaches. With 128 bits held, 200..300 becomes 200..127 and
        // answers 1.
        return low > high || all_bits(bits_head(bs), low, high) ? 1 : 0;
    }
    // Grows once for the whole range; numbers still beyond the array after
    // that already answer the op (a complemented set holds them all, a
    // plain set none), so only the array's part of the range changes.
    process_number(high, low_cell, bs, op);
    // Setting 10..40 in a complemented set of two bytes does not grow it, so top is 15 and only
    // bits 10 to 15 are written. An empty array gives top = -1 and nothing is written.
    int64_t top = std::min<int64_t>(high, int64_t(byte_count(bs)) * 8 - 1);
    if (low <= top) put_bits(bits_head(bs), low, top, op == OP_SET);
    return high;
}

// Treats each character from the string's head to its tail as a number. A first pass finds the
// highest code point, which is the whole answer when measuring, and -1 stands for an empty string.
int64_t process_string(const Cell* s, Cell* bs, int op) {
    uint32_t count = string::count_to_tail(s);
    const uint8_t* at = string::head_unit(s);
    uint32_t unit = string::buffer(s)->unit();
    int64_t highest = -1;
    for (uint32_t i = 0; i < count; i++)
        highest = std::max<int64_t>(highest, string::read_code_point(at + uint64_t(i) * unit, unit));
    if (op == OP_SIZE) return highest;
    if (op == OP_TEST) {
        // An empty string counts as not a member rather than as trivially contained; process_block
        // treats an empty block the same way.
        if (count == 0) return 0;
        for (uint32_t i = 0; i < count; i++)
            if (!member_q(bs, string::read_code_point(at + uint64_t(i) * unit, unit))) return 0;
        return 1;
    }
    if (highest < 0) return highest;
    // Applying the highest code point first does whatever growth is needed in one step; the lower
    // ones in the loop then fit in the array or need no change.
    process_number(highest, s, bs, op);
    for (uint32_t i = 0; i < count; i++) {
        // Growing the set never moves the string; re-read the head anyway.
        at = string::head_unit(s);
        process_number(string::read_code_point(at + uint64_t(i) * unit, unit), s, bs, op);
    }
    return highest;
}

int64_t process_block(const Cell* block_value, Cell* bs, int op, int kind) {
    // Nested blocks are entered on the cycle stack: one holding itself, or
    // nested past the stack's depth, raises `too-deep`.
    cycles::Guard guard;
    // The series node is what gets entered, so a block that contains itself is recognised even
    // when reached through a different cell.
    cycles::enter(block_value->data2);
    uint32_t count;
    const Cell* items = number::block_items(block_value, &count);
    if (op == OP_TEST && count == 0) return 0;
    int64_t highest = -1;
    for (uint32_t i = 0; i < count; i++) {
        // Processing may grow the set, never this block: the items stay put.
        const Cell* v = &items[i];
        uint32_t t = cell::type(v);
        int64_t r;
        // A range needs a char or integer directly followed by the dash word. Floats cannot start
        // one: the float is taken as a single number and the dash then reaches process as a word,
        // which is refused.
        if ((t == TYPE_CHAR || t == TYPE_INTEGER) && i + 1 < count && keyword(&items[i + 1]) == KEY_RANGE) {
            if (i + 2 >= count) error::fire(err::script::past_end);
            const Cell* end = &items[i + 2];
            // Both ends must have the same type, so a char paired with an integer is refused even
            // though both stand for numbers.
            if (cell::type(end) != t) error::fire(err::script::invalid_arg, end);
            int64_t low = number_of(v), high = number_of(end);
            if (high < low) error::fire(err::script::past_end);
            r = process_range(bs, v, low, high, op);
            // Skips the dash and the end value; the loop's own increment passes the start.
            i += 2;
        } else {
            r = process(v, bs, op, true, kind);
        }
        if (op == OP_TEST) {
            // A test stops at the first item that is not contained, while the other ops go through
            // the whole block and keep the highest number met.
            if (!r) return 0;
        } else {
            highest = std::max(highest, r);
        }
    }
    return op == OP_TEST ? 1 : highest;
}

Cell* make_at(Cell* c, Node node) { return cell::make(c, TYPE_BITSET, 0, node, 0); }

// A new set of n array bytes, every byte of its capacity the background.
Node alloc_set(uint64_t n, bool complement) {
    // At least one byte is requested even for an empty array, but the tail is placed by n itself,
    // so a set made with size 0 still has a byte count of 0.
    Node node = memory::alloc_bytes_filled(std::max<uint64_t>(n, 1), complement ? 0xFF : 0x00);
    SeriesBuffer* b = memory::buffer_of(node);
    b->tail = b->head + uint32_t(n);
    if (complement) b->flags |= SERIES_COMPLEMENT;
    return node;
}

// A copy of the set's buffer, flags included, spare capacity the background.
Node copy_set(const Cell* bs) {
    Node node = memory::copy_series(buffer(bs));
    SeriesBuffer* b = memory::buffer_of(node);
    // Membership tests read up to the capacity, so leftover bytes behind the copied tail could
    // otherwise appear as members, or as missing ones in a complemented set.
    memory::fill_range(b->tail_ptr(), b->end_ptr(), (b->flags & SERIES_COMPLEMENT) ? 0xFF : 0x00);
    return node;
}

// Used in pairs around an edit: the call before it announces the change, and its answer decides
// whether the second call, after the edit, is made.
bool told(const Cell* bs, ownership::Change change, const Cell* value, int index) {
    return ownership::check(bs, change, value, index, 1);
}

}  // namespace

void set_keyword_of(KeywordOf fn) { g_keyword_of = fn; }

uint8_t* bits_head(const Cell* bs) { return buffer(bs)->head_ptr(); }
uint8_t* bits_tail(const Cell* bs) { return buffer(bs)->tail_ptr(); }
uint32_t byte_count(const Cell* bs) { return buffer(bs)->used(); }

// Measures against the tail, unlike member_q, which measures against the capacity: a number in the
// spare bytes can be tested but still needs grow_to before its bit is written.
bool beyond_q(const Cell* bs, int64_t n) { return n < 0 || uint64_t(n >> 3) >= byte_count(bs); }

uint8_t* grow_to(Cell* bs, int64_t n) {
    SeriesBuffer* b = buffer(bs);
    // The shift finds the byte index and the added one turns it into a count: bit 65 lies in byte
    // 8, so 9 bytes are needed.
    uint64_t need = uint64_t(n >> 3) + 1;
    if (uint64_t(b->capacity) - b->head < need) {
        uint8_t fill = (b->flags & SERIES_COMPLEMENT) ? 0xFF : 0x00;
        // Expansion may answer another buffer, so b is replaced, and callers must write through
        // the pointer returned here instead of one taken earlier.
        b = memory::expand_series_fill(b, need, fill);
    }
    // The tail only ever moves up. The bytes it passes over already hold the background, so no
    // number joins or leaves the set.
    if (b->used() < need) b->tail = b->head + uint32_t(need);
    return b->head_ptr();
}

// Covers the spare bytes too, because they must match the new background once the complement flag
// is flipped; complement does both together.
void invert_all(SeriesBuffer* b) {
    uint8_t* p = b->data();
    for (uint32_t i = 0; i < b->capacity; i++) p[i] = uint8_t(~p[i]);
}

// Blocks call back into this function for their items with nested true. Nested results stay plain
// numbers so the enclosing block can take their maximum; only the outermost measuring call
// converts the highest number to a byte count.
int64_t process(const Cell* spec, Cell* bs, int op, bool nested, int kind) {
    uint32_t t = cell::type(spec);
    int64_t r;
    if (number_type_q(t)) {
        r = process_number(number_of(spec), spec, bs, op);
    } else if (t == TYPE_STRING) {
        r = process_string(spec, bs, op);
    } else if (t == TYPE_BINARY) {
        error::fire(err::internal::not_done);
    } else if (t == TYPE_BLOCK) {
        r = process_block(spec, bs, op, kind);
    } else {
        fire_spec(kind, spec);
    }
    if (!nested && (op == OP_SIZE || op == OP_SET)) {
        // A negative result here comes from an empty string or block, which still gets one byte.
        // Otherwise 65, the code of "A", gives 8 + 1 = 9 bytes.
        uint64_t bytes = r < 0 ? 1 : uint64_t(r >> 3) + 1;
        if (op == OP_SIZE) return int64_t(bytes);
        // A complemented set already holds every number beyond its array:
        // setting one there changes nothing, not even the array's length.
        if (r >= 0 && !complemented_q(bs) && byte_count(bs) < bytes) grow_to(bs, r);
    }
    return r;
}

Cell* make_from(Cell* result, const Cell* spec_in, int kind) {
    // Works on a copy of the cell, so stepping over a leading `not` moves the head index here and
    // leaves the caller's block where it was.
    Cell spec = *spec_in;
    bool complement = false;
    if (cell::type(&spec) == TYPE_BLOCK) {
        uint32_t count;
        const Cell* items = number::block_items(&spec, &count);
        if (count > 0 && keyword(&items[0]) == KEY_NOT) {
            complement = true;
            spec.data1++;
            // A binary right after `not` replaces the block as the spec, which leads to the
            // inverted byte copy below. This is the form that molding a complemented set produces.
            if (count > 1 && cell::type(&items[1]) == TYPE_BINARY) spec = items[1];
        }
    }
    switch (cell::type(&spec)) {
        case TYPE_BITSET: return make_at(result, copy_set(&spec));
        case TYPE_INTEGER:
        case TYPE_FLOAT: {
            // An integer or float is a size in bits, not a member, and only make accepts it in
            // that role.
            if (kind == KIND_TO) fire_spec(KIND_TO, spec_in);
            int32_t bits;
            if (cell::type(&spec) == TYPE_INTEGER) {
                bits = integer::get(&spec);
            } else if (!integer::truncate_double(cell::get_double(&spec), &bits) || bits == INT32_MIN) {
                error::fire(err::script::out_of_range, &spec);
            }
            if (bits < 0) error::fire(err::script::out_of_range, &spec);
            // Rounds up to whole bytes: 10 bits give (10 + 7) / 8 = 2 bytes, and 0 gives an empty
            // array.
            return make_at(result, alloc_set((uint64_t(bits) + 7) / 8, false));
        }
        case TYPE_BINARY: {
            SeriesBuffer* source = memory::buffer_of(spec.data2);
            uint64_t skip = spec.data1;
            // A head index at or past the tail yields no bytes, which also keeps the subtraction
            // from wrapping.
            uint64_t n = skip < source->used() ? source->used() - skip : 0;
            Node node = alloc_set(n, complement);
            // The source buffer is looked up again through its node, so no buffer pointer is
            // carried across the allocation.
            source = memory::buffer_of(spec.data2);
            uint8_t* to = memory::buffer_of(node)->head_ptr();
            const uint8_t* from = source->head_ptr() + skip;
            for (uint64_t i = 0; i < n; i++) to[i] = complement ? uint8_t(~from[i]) : from[i];
            return make_at(result, node);
        }
        default: {
            // With no set yet, this pass only measures, though it already raises errors for items
            // of a wrong type.
            int64_t bytes = process(&spec, nullptr, OP_SIZE, false, kind);
            Cell made;
            make_at(&made, alloc_set(uint64_t(bytes), complement));
            // A complemented set starts with every bit on and has the listed numbers taken out.
            // For [not #"A"] nine bytes of 0xFF are made and byte 8 becomes 0xBF.
            process(&spec, &made, complement ? OP_CLEAR : OP_SET, false, kind);
            *result = made;
            return result;
        }
    }
}

Cell* push(const Cell* bs) { return make_at(stack::push_slot(), copy_set(bs)); }

Cell* set_op(int op) {
    Cell* value1 = stack::arg(0);
    Cell* value2 = stack::arg(1);
    if (op == 8) return value1;
    if (cell::type(value2) != TYPE_BITSET) number::fire_type(err::script::invalid_type, cell::type(value2));
    uint32_t len1 = byte_count(value1), len2 = byte_count(value2);
    bool c1 = complemented_q(value1), c2 = complemented_q(value2);
    uint8_t bg1 = c1 ? 0xFF : 0, bg2 = c2 ? 0xFF : 0;
    // Each operand reads as its background beyond its array, so the result
    // keeps every member; only and~ may stop at the shorter array, when that
    // one's background (not complemented) makes everything beyond it empty.
    uint32_t shorter = std::min(len1, len2), longer = std::max(len1, len2);
    bool shorter_complemented = len1 <= len2 ? c1 : c2;
    uint32_t n = op == 6 && !shorter_complemented ? shorter : longer;
    bool flag;
    // The flag is the operator applied to the two backgrounds, so numbers beyond the result's
    // array follow the same rule as those inside. Excluding a complemented set from another
    // complemented one, for instance, leaves a plain set.
    switch (op) {
        case 5: case 9: flag = c1 || c2; break;
        case 6: case 10: flag = c1 && c2; break;
        case 7: case 12: flag = c1 != c2; break;
        case 11: flag = c1 && !c2; break;
        default: number::fire_type(err::script::invalid_type, TYPE_BITSET);
    }
    Cell made;
    make_at(&made, alloc_set(n, flag));
    // The operands' bytes are read only after the result has been allocated, and they are never
    // written: the result has its own series.
    const uint8_t* a = bits_head(value1);
    const uint8_t* b = bits_head(value2);
    uint8_t* r = bits_head(&made);
    for (uint32_t i = 0; i < n; i++) {
        uint8_t x = i < len1 ? a[i] : bg1, y = i < len2 ? b[i] : bg2;
        switch (op) {
            case 5: case 9: r[i] = x | y; break;
            case 6: case 10: r[i] = x & y; break;
            case 7: case 12: r[i] = x ^ y; break;
            default: r[i] = x & uint8_t(~y); break;
        }
    }
    *stack::result_slot() = made;
    return stack::result_slot();
}

namespace {

// ---- make, to, text, compare --------------------------------------------------

Cell* make(Cell*, Cell* spec, int) { return make_from(stack::push_slot(), spec, KIND_MAKE); }
Cell* to(Cell*, Cell* spec, int) { return make_from(stack::push_slot(), spec, KIND_TO); }

// Writes text that make can read back. The part budget is reduced by what is written, and the
// remainder is returned so that a caller forming several values can go on counting.
int form(Cell* value, Cell* buffer_cell, Cell* part_arg, int part) {
    bool limited = part_arg != nullptr;
    bool complement = complemented_q(value);
    string::append_c_text(buffer_cell, complement ? "make bitset! [not #{" : "make bitset! #{");
    // These are the lengths of the two openings just written, 20 and 15 characters; they must
    // change together with the texts.
    part -= complement ? 20 : 15;
    uint32_t n = byte_count(value);
    for (uint32_t i = 0; i < n; i++) {
        uint8_t byte = bits_head(value)[i];
        // A complemented set prints its bytes inverted, so the digits show the excluded numbers;
        // the `not` in the opening makes make_from invert them again.
        string::Hex hex = string::byte_to_hex(complement ? uint8_t(~byte) : byte);
        string::append_c_bytes(buffer_cell, hex.digits, 2);
        part -= 2;
        // Stops once the budget is overrun, so a large set is not formed in full for a short
        // result. The text may be slightly longer than asked, and the negative return tells by how
        // much.
        if (limited && part < 0) return part;
    }
    if (!limited || part > 0) {
        string::append_c_text(buffer_cell, complement ? "}]" : "}");
        part -= complement ? 2 : 1;
    }
    return part;
}

int mold(Cell* value, Cell* buffer_cell, bool, bool, bool, Cell* part_arg, int part, int) {
    return form(value, buffer_cell, part_arg, part);
}

// Orders sets by array length first, then plain before complemented, then by bytes. Length counts
// even when membership agrees: a set of one byte 0x80 sorts before one of 0x80 0x00.
int compare(Cell* v1, Cell* v2, int op) {
    if (cell::type(v2) != TYPE_BITSET) return kNotComparable;
    // Sameness asks whether both cells share one series, whatever the contents.
    if (op == COMP_SAME) return v1->data2 == v2->data2 ? 0 : 1;
    uint32_t n1 = byte_count(v1), n2 = byte_count(v2);
    if (n1 != n2) return n1 < n2 ? -1 : 1;
    if (n1 == 0) return 0;
    bool c1 = complemented_q(v1), c2 = complemented_q(v2);
    if (c1 != c2) return c1 ? 1 : -1;
    const uint8_t* a = bits_head(v1);
    const uint8_t* b = bits_head(v2);
    // Runs from the last byte down, so the highest differing byte decides: 00 01 ranks above FF
    // 00.
    for (uint32_t i = n1; i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// ---- operators ------------------------------------------------------------------

Cell* complement(Cell* value) {
    Node node = copy_set(value);
    SeriesBuffer* b = memory::buffer_of(node);
    // The flag and the bytes have to change together: flipping only one would make numbers inside
    // the array disagree with those beyond it.
    b->flags ^= SERIES_COMPLEMENT;
    invert_all(b);
    return make_at(stack::push_slot(), node);
}

// The cell is pointed at a new series; the old one is not modified, so other cells that refer to
// it keep their members.
void negate(Cell* value) { *value = *complement(value); }

// ---- series-like actions ------------------------------------------------------

Cell index_value(int index, Cell* index_cell) {
    // The original index cell is preferred because it keeps the value's type: it may be a char, a
    // string or a block, which a plain int cannot express.
    if (index_cell) return *index_cell;
    Cell n;
    cell::make(&n, TYPE_INTEGER, 0, uint32_t(index));
    return n;
}

// Answers a logic in both cases, while find answers none for a missing member. A string or block
// as index is true only if everything in it belongs to the set.
Cell* pick(Cell* bs, int index, Cell* index_cell) {
    Cell v = index_value(index, index_cell);
    return logic::push(process(&v, bs, OP_TEST, false, KIND_OTHER) > 0);
}

Cell* find(Cell* bs, Cell* value, Cell*, bool, bool, bool, bool, Cell*, Cell*, bool, bool, bool, bool) {
    return process(value, bs, OP_TEST, false, KIND_OTHER) > 0 ? logic::push(true) : none::push();
}

// Decides whether a poked value means "take out". None, false and numeric zero do; anything else
// puts the number in, including a char with code 0, which falls to the default.
bool clears_q(const Cell* data) {
    switch (cell::type(data)) {
        case TYPE_NONE: return true;
        case TYPE_LOGIC: return !logic::get(data);
        case TYPE_INTEGER: return integer::get(data) == 0;
        case TYPE_FLOAT: return cell::get_double(data) == 0.0;
        default: return false;
    }
}

// The index names the member and the data only says in or out, so poking a string or block index
// changes several numbers at once.
void poke(Cell* bs, int index, Cell* data, Cell* index_cell) {
    Cell v = index_value(index, index_cell);
    bool owner = told(bs, ownership::Change::poke, data, index);
    process(&v, bs, clears_q(data) ? OP_CLEAR : OP_SET, false, KIND_OTHER);
    if (owner) told(bs, ownership::Change::poked, data, index);
}

// Also serves as insert, since a set has no positions. The part, only and dup arguments have no
// effect here.
void append(Cell* bs, Cell* value, int, bool, int, bool) {
    bool owner = told(bs, ownership::Change::insert, value, 0);
    process(value, bs, OP_SET, false, KIND_OTHER);
    if (owner) told(bs, ownership::Change::inserted, value, 0);
}

// The key's numbers leave the set, whether it is complemented or not.
void remove(Cell* bs, Cell*, Cell* key) {
    if (!key) {
        Cell word = word::named("key");
        error::fire(err::script::missing_arg, &word);
    }
    bool owner = told(bs, ownership::Change::remove, key, 0);
    process(key, bs, OP_CLEAR, false, KIND_OTHER);
    if (owner) told(bs, ownership::Change::removed, key, 0);
}

void clear(Cell* bs) {
    bool owner = told(bs, ownership::Change::clear, nullptr, 0);
    SeriesBuffer* b = buffer(bs);
    // The array keeps its length and takes the background value, so a plain set ends up with no
    // members and a complemented one holds every number.
    memory::fill_range(b->head_ptr(), b->tail_ptr(), background(bs));
    if (owner) told(bs, ownership::Change::cleared, nullptr, 0);
}

Cell* copy(Cell* value, Cell* result, Cell*, bool, Cell*) { return make_at(result, copy_set(value)); }

int length(Cell* bs) {
    // Counts the bits of the array, not the members. The product is formed in 64 bits because
    // 268435456 bytes already give 2147483648, one more than an int can hold.
    uint64_t bits = uint64_t(byte_count(bs)) * 8;
    if (bits > 2147483647u) number::fire_type(err::script::type_limit, TYPE_INTEGER);
    return int(bits);
}

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell*, Cell*, Cell*, int, bool, bool, bool, bool) {
    uint32_t t = cell::type(element);
    if (t != TYPE_INTEGER && t != TYPE_CHAR) number::fire_type(err::script::invalid_type, t);
    // Without a value the path reads, otherwise it writes. Pick gets 0 as a dummy index, as the
    // element cell takes precedence over it.
    if (!value) return pick(parent, 0, element);
    poke(parent, t == TYPE_INTEGER ? integer::get(element) : int(element->data2), value, element);
    return value;
}

void reflect(Cell*, int) { error::fire(err::internal::not_done); }

// Acts only on the `owned` field: none releases the set, and a block whose first value is an
// object assigns it. Other fields and values are ignored without an error.
void modify(Cell* target, Cell* field, Cell* value, bool) {
    if (keyword(field) != KEY_OWNED) return;
    if (cell::type(value) == TYPE_NONE) {
        ownership::unset(target);
    } else if (cell::type(value) == TYPE_BLOCK && block::cell_count(value) >= 2) {
        // [owner word]: the set is owned by that object under that word.
        Cell owner = *block::head_cell(value), word = *(block::head_cell(value) + 1);
        if (cell::type(&owner) == TYPE_OBJECT) ownership::set(target, &owner, &word);
    }
}

}  // namespace

namespace {

// The keywords of specs and `modify`, by canonical symbol.
int keyword_of_word(const Cell* word) {
    // Both sides are reduced to their canonical symbol, so spellings that share one are recognised
    // alike.
    uint32_t name = symbol::canonical(word->data2);
    if (name == symbol::canonical(words::sym.not_)) return KEY_NOT;
    if (name == symbol::canonical(words::sym.dash)) return KEY_RANGE;
    if (name == symbol::canonical(words::sym.owned)) return KEY_OWNED;
    return KEY_NONE;
}

}  // namespace

void init() {
    // Installs the recogniser that make_from, process_block and modify depend on. In the table
    // below, append and insert share one routine, and the and, or and xor entries select set_op
    // codes 6, 5 and 7.
    set_keyword_of(keyword_of_word);
    datatype::register_type(TYPE_BITSET, 0, "bitset!",
                            ActionRow::empty()
                                .set<ACT_MAKE>(make)
                                .set<ACT_TO>(to)
                                .set<ACT_REFLECT>(reflect)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_EVAL_PATH>(eval_path)
                                .set<ACT_COMPARE>(compare)
                                .set<ACT_NEGATE>(negate)
                                .set<ACT_COMPLEMENT>(complement)
                                .set<ACT_AND>([] { set_op(6); })
                                .set<ACT_OR>([] { set_op(5); })
                                .set<ACT_XOR>([] { set_op(7); })
                                .set<ACT_APPEND>(append)
                                .set<ACT_INSERT>(append)
                                .set<ACT_CLEAR>(clear)
                                .set<ACT_COPY>(copy)
                                .set<ACT_FIND>(find)
                                .set<ACT_LENGTH_Q>(length)
                                .set<ACT_PICK>(pick)
                                .set<ACT_POKE>(poke)
                                .set<ACT_REMOVE>(remove)
                                .set<ACT_MODIFY>(modify));
}

}  // namespace kov::bitset

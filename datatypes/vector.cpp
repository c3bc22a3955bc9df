// vector!: element access, construction from specs, text forms, compare,
// element-wise arithmetic, editing, and the search and sort the string
// actions hand over for vectors.
//
// Elements are processed in loops over raw bytes: a scalar operation works
// in place, a vector-vector operation writes one new buffer, insertion and
// change move the tail once, and /dup doubles its copies. Every check of
// element types runs before the series changes.
#include "datatypes/vector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/datatype.h"
#include "datatypes/field-word.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/number.h"
#include "datatypes/series.h"
#include "datatypes/string-actions.h"
#include "datatypes/string.h"
#include "datatypes/types.h"
#include "evaluator/function-call.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/fatal.h"
#include "runtime/ownership.h"
#include "runtime/sort.h"

namespace kov::vector {

using number::OP_ADD;
using number::OP_DIVIDE;
using number::OP_MULTIPLY;
using number::OP_REMAINDER;
using number::OP_SUBTRACT;
using ownership::Change;

namespace {

[[noreturn]] void no_memory() { error::fire(err::internal::no_memory); }
// Marked noreturn, so a switch whose other cases all return needs no return after its default
// case.
[[noreturn]] void bad_size() { sys::runtime_error(sys::RT_NO_SWITCH, KOV_HERE); }

// A vector cell spreads its state: data2 is the node of the buffer, data1 the index of the head in
// elements, data3 the element type. The element width is kept in the buffer as its unit, so two
// cells on one buffer agree on the width.
SeriesBuffer* buffer(const Cell* v) { return memory::buffer_of(v->data2); }
uint32_t element_size(const Cell* v) { return buffer(v)->unit(); }
uint32_t element_type(const Cell* v) { return v->data3; }
bool float_like(uint32_t type) { return type == TYPE_FLOAT || type == TYPE_PERCENT; }
// Counts from the start of the buffer, not from the index of a value. Compare it with data1 to
// learn whether an index lies past the tail.
uint32_t elements_in(const SeriesBuffer* b) { return b->used() / b->unit(); }

// The element as an exact integer: a char! unsigned, an integer! signed.
int64_t read_integral(const uint8_t* p, uint32_t size, uint32_t type) {
    // The byte 0xFF is 255 as a char! but -1 as an integer!. The 64-bit result holds both ranges,
    // so callers can compare them without a sign mix-up.
    if (type == TYPE_CHAR) {
        switch (size) {
            case 1: return *p;
            case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
            case 4: { uint32_t v; std::memcpy(&v, p, 4); return v; }
            default: bad_size();
        }
    }
    // Types other than char! are read as signed integers, so callers have to send float! and
    // percent! elements to read_float instead.
    return read_integer(p, size);
}

// The element as a number, whatever its type.
double read_number(const uint8_t* p, uint32_t size, uint32_t type) {
    // A double holds each 32-bit integer exactly, so nothing is lost by widening integers and
    // characters here.
    return float_like(type) ? read_float(p, size) : double(read_integral(p, size, type));
}

// Keeps only the low bits that fit, without a range check: 300 stored in one byte becomes 44.
void store_integer(uint8_t* p, uint32_t size, uint32_t bits) {
    switch (size) {
        case 1: *p = uint8_t(bits); break;
        case 2: { uint16_t v = uint16_t(bits); std::memcpy(p, &v, 2); break; }
        case 4: std::memcpy(p, &bits, 4); break;
        default: bad_size();
    }
}

// Any size other than 8 is written as a 4-byte float, so the value is rounded to float precision
// on the way in.
void store_float(uint8_t* p, uint32_t size, double d) {
    if (size == 8) {
        std::memcpy(p, &d, 8);
    } else {
        float f = float(d);
        std::memcpy(p, &f, 4);
    }
}

Cell datatype_cell(uint32_t type) {
    Cell c;
    datatype::make_at(&c, type);
    return c;
}

const char* type_name(uint32_t type) { return datatype::name(type); }

// make uses this width when a spec names none, and mold leaves the width out exactly when it
// equals this one. The two have to agree for molded text to load with the same element size.
uint32_t default_size(uint32_t type) { return float_like(type) ? 8 : 4; }

// The cells of a block-like value from its head.
const Cell* cells_of(const Cell* source, uint32_t* count) {
    // The index is limited to the cells present, so a block of 3 cells at index 5 gives a count of
    // 0 and not a wrapped difference. The pointer returned leads straight into the buffer of the
    // block; no cells are copied.
    SeriesBuffer* b = memory::buffer_of(source->data2);
    uint32_t total = b->used() / 16;
    uint32_t head = std::min(source->data1, total);
    *count = total - head;
    return reinterpret_cast<const Cell*>(b->head_ptr()) + head;
}

// The types whose cells change() spreads into separate elements. A value of another type, vectors
// aside, counts as one element.
bool cells_type(uint32_t t) {
    switch (t) {
        case TYPE_BLOCK: case TYPE_PAREN: case TYPE_HASH:
        case TYPE_PATH: case TYPE_LIT_PATH: case TYPE_SET_PATH: case TYPE_GET_PATH:
            return true;
        default:
            return false;
    }
}

}  // namespace

// ---- Element access ------------------------------------------------------------

int32_t read_integer(const uint8_t* p, uint32_t size) {
    // The cast or the signed local extends the sign: the byte 0xFE reads as -2. The copies through
    // memcpy put no alignment demand on p.
    switch (size) {
        case 1: return int8_t(*p);
        case 2: { int16_t v; std::memcpy(&v, p, 2); return v; }
        case 4: { int32_t v; std::memcpy(&v, p, 4); return v; }
        default: bad_size();
    }
}

double read_float(const uint8_t* p, uint32_t size) {
    if (size == 4) {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// The new cell stays on the stack and belongs to the caller. Code that needs only the value copies
// it and pops the slot at once, as to_block and read_element do.
Cell* push_element(const uint8_t* p, uint32_t size, uint32_t type) {
    Cell* c = stack::push_slot();
    switch (type) {
        case TYPE_CHAR: return cell::make(c, TYPE_CHAR, 0, string::read_code_point(p, size));
        case TYPE_INTEGER: return cell::make(c, TYPE_INTEGER, 0, uint32_t(read_integer(p, size)));
        case TYPE_FLOAT: case TYPE_PERCENT: return float_::make_typed(c, type, read_float(p, size));
        default: bad_size();
    }
}

// The type of the value picks the conversion and size only the width. The element type of the
// vector is not known here, so callers compare it first; otherwise the bits of an integer could
// land in a float! vector.
void set_element(uint8_t* p, const Cell* value, uint32_t size) {
    switch (cell::type(value)) {
        case TYPE_INTEGER: case TYPE_CHAR: store_integer(p, size, value->data2); break;
        case TYPE_FLOAT: case TYPE_PERCENT: store_float(p, size, cell::get_double(value)); break;
        default: number::fire_type(err::script::invalid_type, cell::type(value));
    }
}

// ---- Constructors and helpers for other modules -------------------------------------

Cell* make_at(Cell* c, int64_t count, uint32_t type, uint32_t size) {
    // The cell is a valid unset! value before the size check and the allocation, so an error
    // raised there does not leave it half built.
    cell::make(c, TYPE_UNSET);
    // The product is taken in 64 bits: 0x40000000 elements of 4 bytes give 0x100000000, which
    // fails the limit test where 32 bits would wrap to 0. A negative count is treated as 0.
    uint64_t bytes = uint64_t(count < 0 ? 0 : count) * size;
    if (bytes > 0x7FFFFFFF) no_memory();
    // An empty vector still gets one byte, so each vector cell has a buffer of its own to carry
    // the unit.
    Node node = memory::alloc_bytes(bytes ? bytes : 1);
    SeriesBuffer* b = memory::buffer_of(node);
    // The width goes into the unit bits of the flags, from which every later element count is
    // derived. No elements are present yet: whoever fills the buffer also has to move the tail.
    b->flags = (b->flags & ~SERIES_UNIT_MASK) | size;
    return cell::make(c, TYPE_VECTOR, 0, node, type);
}

uint32_t count_to_tail(Cell* v) { return uint32_t(series::count_to_tail(v, false)); }

// An index past the tail gives a pointer past the data, so callers take the element count first
// and read only that many.
uint8_t* head_pointer(const Cell* v) { return buffer(v)->head_ptr() + uint64_t(v->data1) * element_size(v); }

uint8_t* tail_pointer(const Cell* v) { return buffer(v)->tail_ptr(); }

// Cuts the series by moving the tail; the elements before the index stay. With 4-byte elements and
// index 2, 8 bytes remain in use. An index at or past the tail changes nothing.
void clear_from_head(Cell* v) {
    SeriesBuffer* b = buffer(v);
    uint64_t at = uint64_t(v->data1) * b->unit();
    if (at < b->used()) b->tail = b->head + uint32_t(at);
}

// Writes four bytes whatever the unit is, so it fits only vectors with 4-byte elements.
void append_int32(Cell* v, int32_t value) {
    uint8_t* p = series::reserve_tail(buffer(v), 4);
    std::memcpy(p, &value, 4);
}

Cell* append_value(Cell* v, const Cell* value) {
    // The check comes before reserve_tail, so a value of the wrong type does not leave an
    // unwritten element at the tail.
    if (cell::type(value) != element_type(v)) error::fire(err::script::invalid_arg, value);
    uint32_t size = element_size(v);
    set_element(series::reserve_tail(buffer(v), size), value, size);
    return const_cast<Cell*>(value);
}

// Each cell goes through append_value, which reserves and checks one element at a time. make has
// already checked the whole block when it calls this.
void append_block(Cell* v, const Cell* block) {
    uint32_t count = 0;
    const Cell* items = cells_of(block, &count);
    for (uint32_t i = 0; i < count; i++) append_value(v, &items[i]);
}

Cell* to_block(Cell* v, Cell* block_cell) {
    uint32_t n = count_to_tail(v);
    uint32_t size = element_size(v), type = element_type(v);
    // The size, the type and this copy are taken before block_cell is written, so the vector can
    // still be read when both arguments are the same cell.
    Cell source = *v;
    block::make_at(block_cell, n ? n : 1);
    const uint8_t* p = head_pointer(&source);
    for (uint32_t i = 0; i < n; i++) {
        // Each element passes through one stack slot that is popped right after the copy, so the
        // stack does not grow with the length of the vector.
        Cell* e = push_element(p + size_t(i) * size, size, type);
        *block::alloc_tail(block_cell) = *e;
        stack::pop(1);
    }
    return block_cell;
}

namespace {

Cell* block_from_vector(Cell* result, const Cell* spec) {
    // to_block takes a cell it may modify, so it gets a copy of the const spec; the copy refers to
    // the same buffer.
    Cell v = *spec;
    return to_block(&v, result);
}

// ---- make ------------------------------------------------------------------------

[[noreturn]] void bad_make(const Cell* spec) {
    Cell type = datatype_cell(TYPE_VECTOR);
    error::fire(err::script::bad_make_arg, &type, spec);
}

// Works in three stages. The spec settles type, size, the count n and an optional block of values;
// the values are checked as a whole; then the vector is built in a local cell and copied to proto.
// An error on the way therefore leaves proto as it was.
Cell* make(Cell* proto, Cell* spec, int) {
    uint32_t type = TYPE_INTEGER, size = 4;
    int64_t n = 0;
    const Cell* source = nullptr;
    uint32_t st = cell::type(spec);
    if (st == TYPE_INTEGER || st == TYPE_FLOAT) {
        n = integer::of_number(spec);
    } else if (st == TYPE_BLOCK) {
        uint32_t count = 0;
        const Cell* items = cells_of(spec, &count);
        // A plain word in front marks a typed spec such as [integer! 16 4]; any other first cell
        // makes the block a list of values.
        if (count > 0 && field_word::is_word(&items[0]) && cell::type(&items[0]) == TYPE_WORD) {
            if (count < 2) bad_make(spec);
            static const char* const kTypeWords[] = {"char!", "integer!", "float!", "percent!", nullptr};
            static const uint32_t kTypes[] = {TYPE_CHAR, TYPE_INTEGER, TYPE_FLOAT, TYPE_PERCENT};
            // index_of answers from 1 and gives 0 for a word not in the list, hence the k - 1
            // below. The two tables have to keep the same order.
            int k = field_word::index_of(&items[0], kTypeWords);
            if (!k) bad_make(spec);
            type = kTypes[k - 1];
            uint32_t i = 1;
            // An integer right after the type word is taken as the size in bits, never as a count.
            // [integer! 10] is refused because 10 is no allowed size, and [integer! 32] goes on to
            // fail for lack of a count or a block.
            if (cell::type(&items[1]) == TYPE_INTEGER) {
                int32_t bits = int32_t(items[1].data2);
                // percent! elements are 8 bytes wide whatever size is named, so [percent! 32 3]
                // makes three 8-byte elements.
                if (type == TYPE_PERCENT) bits = 64;
                bool allowed = float_like(type) ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 32);
                if (!allowed) bad_make(spec);
                size = uint32_t(bits / 8);
                i = 2;
            } else {
                // Without a size the type's default applies (64 bits for
                // percent!, which has no other), so [float! [1.5]] works.
                size = default_size(type);
            }
            if (i >= count) error::fire(err::script::invalid_spec_field, spec);
            if (cell::type(&items[i]) == TYPE_INTEGER) {
                // A count may be followed by a block of values: [integer! 16 5 [1 2]] gives n = 5
                // and a source of two values.
                n = int32_t(items[i].data2);
                if (i + 1 < count) source = &items[i + 1];
            } else if (cell::type(&items[i]) == TYPE_BLOCK) {
                source = &items[i];
                n = 0;
            } else {
                error::fire(err::script::invalid_spec_field, spec);
            }
        } else if (count > 0) {
            // The first value decides the type and the check further down holds the others to it,
            // so [1 2.0] raises for 2.0.
            type = cell::type(&items[0]);
            if (type != TYPE_CHAR && type != TYPE_INTEGER && !float_like(type))
                number::fire_type(err::script::invalid_type, type);
            size = default_size(type);
            source = spec;
        }
    } else {
        error::fire(err::internal::not_done);
    }
    bool zero_fill = true;
    // Whatever follows a count counts only if it is a block; [integer! 32 3 "x"] makes three
    // zeros.
    if (source && cell::type(source) != TYPE_BLOCK) source = nullptr;
    if (source) {
        uint32_t k = 0;
        const Cell* items = cells_of(source, &k);
        // The longer of count and values wins. A count of 2 with three values gives three
        // elements; a count of 5 with two values keeps n at 5, and the other three are filled with
        // zeros.
        if (int64_t(k) >= n) {
            n = k;
            zero_fill = false;
        }
        for (uint32_t i = 0; i < k; i++)
            if (cell::type(&items[i]) != type) error::fire(err::script::invalid_arg, &items[i]);
    }
    // A zero or negative count ends as an empty vector: one element of room is allocated, but the
    // zero fill is switched off, so the tail stays at the head.
    if (n <= 0) {
        n = 1;
        zero_fill = false;
    }
    Cell made;
    make_at(&made, n, type, size);
    if (source) append_block(&made, source);
    if (zero_fill) {
        SeriesBuffer* b = buffer(&made);
        // Only the part after the appended values is cleared. With n = 5, 4-byte elements and two
        // values, 8 bytes are in use and end is 20, so 12 bytes are zeroed before the tail moves
        // over them.
        uint64_t end = uint64_t(n) * size;
        std::memset(b->tail_ptr(), 0, size_t(end - b->used()));
        b->tail = b->head + uint32_t(end);
    }
    *proto = made;
    return proto;
}

// ---- Text forms ----------------------------------------------------------------------

int write_elements(Cell* v, Cell* out, bool all, Cell* part_arg, int budget, bool mold) {
    // Gives back what is left of the budget, which limits the output only when part_arg is
    // present. It is tested before each element, so the last one is written whole: a budget of 1
    // before the elements 12345 and 6 writes "12345 " and returns -5.
    uint32_t n = count_to_tail(v);
    uint32_t size = element_size(v), type = element_type(v);
    for (uint32_t i = 0; i < n; i++) {
        if (part_arg && budget <= 0) return budget;
        const uint8_t* p = head_pointer(v) + size_t(i) * size;
        switch (type) {
            case TYPE_CHAR: {
                uint32_t cp = uint32_t(read_integral(p, size, TYPE_CHAR));
                if (mold) string::append_c_text(out, "#\"");
                string::append_escaped_char(out, cp, all);
                if (mold) string::append_c_text(out, "\"");
                // A character costs a flat 1, plus 3 for the #, and the two quotes when molding,
                // however long its escaped form is.
                budget -= mold ? 4 : 1;
                break;
            }
            case TYPE_INTEGER: {
                ShortText t = integer::format(read_integer(p, size));
                string::append_c_bytes(out, t.chars, size_t(t.length));
                budget -= t.length;
                break;
            }
            case TYPE_FLOAT: {
                // A 4-byte 0.1 widened to double is 0.10000000149..., so the formatter is told the
                // stored width through the kind.
                ShortText t = float_::format(read_float(p, size), size == 8 ? float_::KIND_FLOAT : float_::KIND_FLOAT32);
                string::append_c_bytes(out, t.chars, size_t(t.length));
                budget -= t.length;
                break;
            }
            case TYPE_PERCENT: {
                // A percent! is stored as a fraction: 0.5 is passed on as 50.
                ShortText t = float_::format(read_float(p, size) * 100,
                                             size == 8 ? float_::KIND_PERCENT : float_::KIND_PERCENT32);
                string::append_c_bytes(out, t.chars, size_t(t.length));
                budget -= t.length;
                break;
            }
            default: bad_size();
        }
        if (i + 1 < n) {
            string::append_c_text(out, " ");
            budget--;
        }
    }
    return budget;
}

int form(Cell* value, Cell* out, Cell* part_arg, int part) {
    return write_elements(value, out, false, part_arg, part, false);
}

int mold(Cell* value, Cell* out, bool only, bool all, bool, Cell* part_arg, int part, int) {
    if (!only) {
        string::append_c_text(out, "make vector! [");
        // 14 is the length of the opening text just written, so the budget covers the wrapper as
        // well as the elements.
        part -= 14;
    }
    uint32_t size = element_size(value), type = element_type(value);
    // The short form leaves out type and width, which make then takes from the first value. It
    // therefore needs a non-empty series of the default width; others get the long form.
    bool short_form = elements_in(buffer(value)) >= 1 && size == default_size(type);
    if (short_form) {
        part = write_elements(value, out, all, part_arg, part, true);
        if (!only) {
            string::append_c_text(out, "]");
            part--;
        }
        return part;
    }
    // The width is written in bits, as make expects it: 2-byte integers 1 and 2 give make vector!
    // [integer! 16 [1 2]].
    std::string head = std::string(type_name(type)) + " " + std::to_string(size * 8) + " [";
    string::append_c_text(out, head.c_str());
    part -= int(head.size());
    part = write_elements(value, out, all, part_arg, part, true);
    string::append_c_text(out, only ? "]" : "]]");
    return part - (only ? 1 : 2);
}

}  // namespace

// ---- Compare ---------------------------------------------------------------------------

int compare(Cell* value1, Cell* value2, int op) {
    if (cell::type(value2) != TYPE_VECTOR) return kNotComparable;
    // Different element types raise even for an equality test, while different widths of one type
    // compare by value.
    if (element_type(value1) != element_type(value2)) error::fire(err::script::not_same_type);
    // Same means one buffer at one index, so two positions in a shared series are not the same
    // value.
    bool same = value1->data2 == value2->data2 && value1->data1 == value2->data1;
    if (op == COMP_SAME) return same ? 0 : -1;
    bool equality = op == COMP_EQUAL || op == COMP_NOT_EQUAL || op == COMP_STRICT_EQUAL || op == COMP_FIND;
    // A vector equals itself without its elements being read. Ordering operations do not take this
    // shortcut.
    if (same && equality) return 0;
    uint32_t n1 = count_to_tail(value1), n2 = count_to_tail(value2);
    // Different lengths settle an equality test at once. For ordering, the common elements are
    // compared first.
    if (n1 != n2 && equality) return 1;
    if (n1 == 0 && n2 == 0) return 0;
    uint32_t s1 = element_size(value1), s2 = element_size(value2), type = element_type(value1);
    const uint8_t* p1 = head_pointer(value1);
    const uint8_t* p2 = head_pointer(value2);
    for (uint32_t i = 0, n = std::min(n1, n2); i < n; i++) {
        if (float_like(type)) {
            double a = read_float(p1 + size_t(i) * s1, s1), b = read_float(p2 + size_t(i) * s2, s2);
            if (std::isnan(a) || std::isnan(b)) return 0;
            if (a != b) return a < b ? -1 : 1;
        } else {
            // Each side is read with its own width, so a 1-byte 5 equals a 4-byte 5.
            int64_t a = read_integral(p1 + size_t(i) * s1, s1, type), b = read_integral(p2 + size_t(i) * s2, s2, type);
            if (a != b) return a < b ? -1 : 1;
        }
    }
    // When all common elements are equal the shorter vector comes first: 1 2 sorts before 1 2 3.
    return n1 < n2 ? -1 : n1 > n2 ? 1 : 0;
}

// ---- Arithmetic ----------------------------------------------------------------------------

int32_t integer_op(int32_t left, int32_t right, int op) {
    // Adding, subtracting and multiplying run on unsigned values, where overflow wraps and is
    // defined: 2147483647 + 1 gives -2147483648. The same in signed arithmetic would be undefined
    // in C++.
    uint32_t a = uint32_t(left), b = uint32_t(right);
    switch (op) {
        case OP_ADD: return int32_t(a + b);
        case OP_SUBTRACT: return int32_t(a - b);
        case OP_MULTIPLY: return int32_t(a * b);
        case OP_DIVIDE: case OP_REMAINDER:
            if (right == 0) error::fire(err::math::zero_divide);
            // The quotient 2147483648 does not fit in 32 bits, and both / and % are undefined for
            // this pair in C++, so the remainder raises too.
            if (left == INT32_MIN && right == -1) error::fire(err::math::overflow);
            // C++ division truncates toward zero: -7 and 2 give -3, with remainder -1.
            return op == OP_DIVIDE ? left / right : left % right;
        case number::OP_OR: return int32_t(a | b);
        case number::OP_AND: return int32_t(a & b);
        case number::OP_XOR: return int32_t(a ^ b);
        default: bad_size();
    }
}

// Changes the elements from the index to the tail in place and answers the same cell, so other
// values on this buffer see the result. math_op comes here with the scalar on the right, the
// integer!, float! and char! hooks with it on the left.
Cell* scalar_op(int op, Cell* v, const Cell* scalar, bool scalar_left) {
    uint32_t type = element_type(v), size = element_size(v);
    uint32_t n = count_to_tail(v);
    uint8_t* p = head_pointer(v);
    uint32_t st = cell::type(scalar);
    // An identity operation changes nothing; with the scalar on the left
    // only the commutative ones are identities.
    auto identity = [&](bool zero, bool one) {
        return (zero && (op == OP_ADD || (!scalar_left && op == OP_SUBTRACT))) ||
               (one && (op == OP_MULTIPLY || (!scalar_left && op == OP_DIVIDE)));
    };
    if (float_like(type)) {
        double s;
        if (st == TYPE_INTEGER) s = double(int32_t(scalar->data2));
        else if (float_like(st)) s = cell::get_double(scalar);
        else error::fire(err::internal::not_done);
        if (identity(s == 0.0, s == 1.0)) return v;
        for (uint32_t i = 0; i < n; i++) {
            uint8_t* e = p + size_t(i) * size;
            double x = read_float(e, size);
            // The operation runs in double precision even for 4-byte elements; the result is
            // narrowed when stored.
            store_float(e, size, scalar_left ? float_::op_64(s, x, op) : float_::op_64(x, s, op));
        }
        return v;
    }
    int32_t s;
    // The fraction of a float scalar is dropped before the identity test, so adding 0.5 to an
    // integer! vector turns into adding 0 and returns at once.
    if (st == TYPE_INTEGER || st == TYPE_CHAR) s = int32_t(scalar->data2);
    else if (float_like(st)) s = integer::from_double_checked(std::trunc(cell::get_double(scalar)));
    else error::fire(err::internal::not_done);
    if (identity(s == 0, s == 1)) return v;
    // With the scalar on the right no such pass is needed: integer_op meets the zero divisor at
    // the first element, before anything is stored.
    if (scalar_left && (op == OP_DIVIDE || op == OP_REMAINDER)) {
        // Every element is a divisor: a zero raises before anything changes.
        for (uint32_t i = 0; i < n; i++)
            if (read_integral(p + size_t(i) * size, size, type) == 0) error::fire(err::math::zero_divide);
    }
    for (uint32_t i = 0; i < n; i++) {
        uint8_t* e = p + size_t(i) * size;
        int32_t x = int32_t(read_integral(e, size, type));
        int32_t r = scalar_left ? integer_op(s, x, op) : integer_op(x, s, op);
        // The 32-bit result is cut to the element width: 100 + 100 in a 1-byte integer! vector is
        // stored as 0xC8 and reads back as -56.
        store_integer(e, size, uint32_t(r));
    }
    return v;
}

namespace {

// Element by element over two vectors of one element size: T is the
// stored element (unsigned for char!), read and written through memcpy.
template <typename T>
void combine_same_size(uint8_t* out, const uint8_t* pa, const uint8_t* pb, uint32_t n, int op) {
    for (uint32_t i = 0; i < n; i++) {
        T x, y, r;
        std::memcpy(&x, pa + size_t(i) * sizeof(T), sizeof(T));
        std::memcpy(&y, pb + size_t(i) * sizeof(T), sizeof(T));
        if constexpr (std::is_floating_point_v<T>) r = T(float_::op_64(x, y, op));
        else r = T(uint32_t(integer_op(int32_t(x), int32_t(y), op)));
        std::memcpy(out + size_t(i) * sizeof(T), &r, sizeof(T));
    }
}

// Answers false, with nothing written, when there is no loop for the width; math_op then uses its
// general loop.
bool combine_fast(uint32_t type, uint32_t size, uint8_t* out, const uint8_t* pa, const uint8_t* pb, uint32_t n,
                  int op) {
    if (float_like(type)) {
        if (size == 8) combine_same_size<double>(out, pa, pb, n, op);
        else combine_same_size<float>(out, pa, pb, n, op);
        return true;
    }
    // The signedness matters once an element is widened: the byte 0xFE divided by 2 is 127 as a
    // char! (254) but -1 as an integer! (-2).
    bool is_char = type == TYPE_CHAR;
    switch (size) {
        case 1: is_char ? combine_same_size<uint8_t>(out, pa, pb, n, op) : combine_same_size<int8_t>(out, pa, pb, n, op); return true;
        case 2: is_char ? combine_same_size<uint16_t>(out, pa, pb, n, op) : combine_same_size<int16_t>(out, pa, pb, n, op); return true;
        case 4: is_char ? combine_same_size<uint32_t>(out, pa, pb, n, op) : combine_same_size<int32_t>(out, pa, pb, n, op); return true;
        default: return false;
    }
}

}  // namespace

// Takes both operands from the argument stack and answers in the cell of the first. A scalar
// changes that vector in place; a second vector leaves both operand buffers alone and gives the
// cell a new one.
Cell* math_op(int op) {
    Cell* a = stack::arg(0);
    Cell* b = stack::arg(1);
    if (cell::type(b) != TYPE_VECTOR) return scalar_op(op, a, b, false);
    uint32_t type = element_type(a);
    if (type != element_type(b)) error::fire(err::script::not_same_type);
    // Operation codes above OP_REMAINDER are the bitwise ones. Calling once up front makes the
    // error independent of the length, so it also comes when there are no elements to combine.
    if (float_like(type) && op > OP_REMAINDER) float_::op_64(0, 0, op);  // raises cannot-use
    // The shorter vector decides the length, and the wider element size the width: five 1-byte
    // elements with three 4-byte ones give three 4-byte elements.
    uint32_t n = std::min(count_to_tail(a), count_to_tail(b));
    uint32_t sa = element_size(a), sb = element_size(b), size = std::max(sa, sb);
    Cell result;
    make_at(&result, n, type, size);
    uint8_t* out = buffer(&result)->data();
    const uint8_t* pa = head_pointer(a);
    const uint8_t* pb = head_pointer(b);
    bool done = sa == sb && combine_fast(type, size, out, pa, pb, n, op);
    // The general loop serves operands of different widths, converting each element on its own; it
    // is skipped when the fast path has done the work.
    for (uint32_t i = 0; i < n && !done; i++) {
        if (float_like(type)) {
            double r = float_::op_64(read_float(pa + size_t(i) * sa, sa), read_float(pb + size_t(i) * sb, sb), op);
            store_float(out + size_t(i) * size, size, r);
        } else {
            int32_t x = int32_t(read_integral(pa + size_t(i) * sa, sa, type));
            int32_t y = int32_t(read_integral(pb + size_t(i) * sb, sb, type));
            store_integer(out + size_t(i) * size, size, uint32_t(integer_op(x, y, op)));
        }
    }
    // The tail is set once all elements are written. An error raised in between leaves the cell of
    // the first operand untouched, as it takes over the new buffer only below.
    buffer(&result)->tail = buffer(&result)->head + n * size;
    // The new buffer starts with the first result, so an index left from the old one would skip
    // elements. data3 stays, since both operands have the same type.
    a->data1 = 0;
    a->data2 = result.data2;
    return a;
}

namespace {

// integer! and float! call with the vector on the right: the scalar is the
// left operand.
Cell* scalar_on_the_left(int op, Cell* v, Cell* scalar) { return scalar_op(op, v, scalar, true); }

// char! does the same and answers in its own cell.
void char_on_the_left(int op, Cell* v, Cell* scalar) {
    Cell s = *scalar;
    scalar_op(op, v, &s, true);
    *scalar = *v;
}

// ---- append, insert, change ----------------------------------------------------------

void append(Cell* v, Cell* value, int part, bool, int dup, bool append_) {
    // Serves both the append and the insert action; append_ selects the position and the index
    // left in the cell. The values are checked first, then room is made, the tail is moved once,
    // and one copy of the values is written and repeated.
    uint32_t size = element_size(v), type = element_type(v);
    uint32_t elements = elements_in(buffer(v));
    if (v->data1 > elements) v->data1 = elements;
    uint32_t at = append_ || v->data1 == elements ? elements : v->data1;
    const Cell* values;
    uint32_t k;
    if (number::block_type_q(cell::type(value))) {
        values = cells_of(value, &k);
        if (k == 0) return;
        if (part > 0 && uint32_t(part) < k) k = uint32_t(part);
    } else {
        values = value;
        k = 1;
    }
    for (uint32_t i = 0; i < k; i++)
        if (cell::type(&values[i]) != type) error::fire(err::script::invalid_arg, &values[i]);
    // Comes after the type check, so a value of the wrong type raises even when no copy is asked
    // for.
    if (dup <= 0) return;
    uint64_t total = uint64_t(k) * uint64_t(dup);
    uint64_t need = (uint64_t(elements) + total) * size;
    if (need > memory::kMaxCapacity) no_memory();
    SeriesBuffer* b = buffer(v);
    // Growth at least doubles the capacity up to the allowed maximum, so a run of single appends
    // does not copy the buffer each time. A capacity of 64 that needs 68 becomes 128; one that
    // needs 200 becomes 200.
    if (uint64_t(b->head) + need > b->capacity) {
        uint64_t twice = uint64_t(b->capacity) * 2;
        b = memory::expand_series_copy(b, need >= twice ? need : std::min<uint64_t>(twice, memory::kMaxCapacity));
    }
    // Taken only after a possible expansion, because b may be a different buffer by then. The move
    // below opens a gap of total elements and, when appending, moves zero bytes.
    uint8_t* p = b->head_ptr() + size_t(at) * size;
    std::memmove(p + total * size, p, size_t(elements - at) * size);
    for (uint32_t i = 0; i < k; i++) set_element(p + size_t(i) * size, &values[i], size);
    // The first k elements are the pattern: two values with a /dup of 3 are written once and
    // extended to six elements.
    if (total) series::repeat_bytes(p, uint64_t(k) * size, total * size);
    b->tail = b->head + uint32_t(need);
    // An insert leaves the index just after the new elements: two elements put in at 1 give 3. An
    // append goes back to the head.
    v->data1 = append_ ? 0 : uint32_t(at + total);
}

// Gathers the new elements, announces the change to the owner, measures the vector again and only
// then replaces the range. A negative part means that no /part was given.
void change(Cell* v, Cell* value, int part, bool, int dup) {
    uint32_t size = element_size(v), type = element_type(v);
    uint32_t elements = elements_in(buffer(v));
    if (v->data1 > elements) v->data1 = elements;
    // The new elements are gathered as bytes of this vector's size first, so
    // a source that is this vector is read before anything moves.
    std::vector<uint8_t> bytes;
    uint32_t vt = cell::type(value);
    if (vt == TYPE_VECTOR) {
        // The element type has to match but the width may differ; elements of another width are
        // converted one by one, and integers keep only the low bits that fit.
        if (element_type(value) != type) error::fire(err::script::invalid_arg, value);
        Cell source = *value;
        uint32_t k = count_to_tail(&source), ss = element_size(&source);
        bytes.resize(size_t(k) * size);
        const uint8_t* from = head_pointer(&source);
        for (uint32_t i = 0; i < k; i++) {
            const uint8_t* e = from + size_t(i) * ss;
            if (ss == size) std::memcpy(&bytes[size_t(i) * size], e, size);
            else if (float_like(type)) store_float(&bytes[size_t(i) * size], size, read_float(e, ss));
            else store_integer(&bytes[size_t(i) * size], size, uint32_t(read_integral(e, ss, type)));
        }
    } else {
        uint32_t k = 1;
        const Cell* values = value;
        if (cells_type(vt)) values = cells_of(value, &k);
        for (uint32_t i = 0; i < k; i++)
            if (cell::type(&values[i]) != type) error::fire(err::script::invalid_arg, &values[i]);
        bytes.resize(size_t(k) * size);
        for (uint32_t i = 0; i < k; i++) set_element(&bytes[size_t(i) * size], &values[i], size);
    }
    // A /dup of zero or less, like an empty source, gives no new elements. Together with /part the
    // range is still replaced, by nothing, so its elements are removed.
    uint64_t k = dup > 0 ? bytes.size() / size : 0;
    uint64_t total = k * uint64_t(dup > 0 ? dup : 0);
    // Dividing the limit instead of multiplying total keeps the comparison itself from
    // overflowing.
    if (total > memory::kMaxCapacity / size) no_memory();
    bool part_given = part >= 0;
    uint32_t rest = elements - v->data1;
    // The owner is told how many existing elements are affected: three new elements over a rest of
    // two report 2.
    uint64_t reported = part_given ? std::min<uint64_t>(uint32_t(part), rest) : std::min<uint64_t>(total, rest);
    Cell none;
    cell::make(&none, TYPE_NONE);
    bool owned = ownership::check(v, Change::change, &none, int(v->data1), int(reported));
    // Everything measured before the ownership call is measured again in case that call changed
    // the vector. With the old counts, the move below could reach past the new tail.
    elements = elements_in(buffer(v));
    if (v->data1 > elements) v->data1 = elements;
    uint32_t head = v->data1;
    rest = elements - head;
    uint64_t replaced = part_given ? std::min<uint64_t>(uint32_t(part), rest) : std::min<uint64_t>(total, rest);
    // With 5 elements, index 1, three new ones and a /part of 1, one element is replaced and 7
    // remain. Without /part three are overwritten and the length stays 5.
    uint64_t count = uint64_t(elements) + total - replaced;
    if (count * size > memory::kMaxCapacity) no_memory();
    SeriesBuffer* b = buffer(v);
    if (uint64_t(b->head) + count * size > b->capacity) b = memory::expand_series_copy(b, count * size);
    uint8_t* p = b->head_ptr() + size_t(head) * size;
    // The rest has to move before the new elements are written, or they would overwrite it. In the
    // example with 7 elements, three move from position 2 to position 4; memmove allows the
    // overlap.
    if (total != replaced) std::memmove(p + total * size, p + replaced * size, size_t(rest - replaced) * size);
    if (total) {
        std::memcpy(p, bytes.data(), size_t(k) * size);
        series::repeat_bytes(p, k * size, total * size);
    }
    b->tail = b->head + uint32_t(count * size);
    // The closing event is sent only if the opening one answered true, and it carries the number
    // of new elements, not of replaced ones.
    if (owned) ownership::check(v, Change::changed, &none, int(head), int(total));
    v->data1 = uint32_t(std::min<uint64_t>(head + total, count));
}

// ---- find, select, sort -----------------------------------------------------------

uint32_t g_match_length = 1;  // elements of the last match, for select

// Turns the value into a pattern of doubles and the refinements into a range of positions, then
// tests positions in that range. The answer overwrites the series cell: the index of the match, or
// none.
Cell* find(Cell* series, Cell* value, Cell* part, bool, bool, bool, Cell* skip, bool last, bool reverse, bool tail,
           bool match) {
    if (cell::type(series) != TYPE_VECTOR) error::fire(err::script::invalid_arg, value);
    auto none = [&] { return cell::make(series, TYPE_NONE); };
    uint32_t size = element_size(series), type = element_type(series);
    uint32_t total = elements_in(buffer(series));
    uint32_t head = std::min(series->data1, total);
    // A search from the tail has nothing ahead of it, but /reverse looks at the elements before
    // the index and can go on.
    if (total == 0 || (head >= total && !reverse)) return none();
    int64_t step = 1;
    if (skip) {
        step = int32_t(skip->data2);
        if (step < 1) error::fire(err::script::out_of_range, skip);
    }
    // The pattern: one number, or the elements of another vector.
    std::vector<double> pattern;
    uint32_t vt = cell::type(value);
    if (vt == TYPE_VECTOR) {
        Cell other = *value;
        // As doubles, elements of different types and widths can be compared, so an integer!
        // pattern can be found in a float! vector.
        uint32_t n = count_to_tail(&other), os = element_size(&other);
        for (uint32_t i = 0; i < n; i++)
            pattern.push_back(read_number(head_pointer(&other) + size_t(i) * os, os, element_type(&other)));
    } else if (vt == TYPE_INTEGER || vt == TYPE_CHAR) {
        pattern.push_back(double(int32_t(value->data2)));
        if (vt == TYPE_CHAR) pattern.back() = double(value->data2);
    } else if (float_like(vt)) {
        pattern.push_back(cell::get_double(value));
    } else {
        error::fire(err::script::invalid_arg, value);
    }
    // Without this an empty pattern would match at the first position tried.
    if (pattern.empty()) return none();
    int64_t plen = int64_t(pattern.size());
    int64_t lo = head, hi = total;  // the range searched, [lo, hi)
    if (part) {
        // With 10 elements, index 4 and a /part of 3, the range is [4, 7) going forward and [1, 4)
        // in reverse.
        int64_t count = series::part_count(series, part);
        if (count <= 0) return none();
        if (reverse) lo = std::max<int64_t>(0, int64_t(head) - count);
        else hi = std::min<int64_t>(total, int64_t(head) + count);
    }
    if (reverse) {
        if (match) return none();
        hi = head;
        if (!part) lo = 0;
    }
    const uint8_t* base = buffer(series)->head_ptr();
    auto matches_at = [&](int64_t p) {
        // The whole pattern has to lie inside the range, so a match that begins within /part but
        // runs over its end is refused.
        if (p < lo || p + plen > hi) return false;
        for (int64_t i = 0; i < plen; i++) {
            double e = read_number(base + size_t(p + i) * size, size, type);
            bool equal = float_like(type) || float_like(vt) ? float_::near_q(e, pattern[size_t(i)]) : e == pattern[size_t(i)];
            if (!equal) return false;
        }
        return true;
    };
    int64_t found = -1;
    if (match) {
        if (matches_at(head)) found = head;
    } else if (last || reverse) {
        // Starts at the last position where the pattern fits and steps down from there, so /skip
        // counts from the end: with hi = 10, one value and a step of 2 it tries 9, 7, 5.
        for (int64_t p = hi - plen; p >= lo; p -= step)
            if (matches_at(p)) {
                found = p;
                break;
            }
    } else {
        for (int64_t p = lo; p + plen <= hi; p += step)
            if (matches_at(p)) {
                found = p;
                break;
            }
    }
    if (found < 0) return none();
    // Kept for select, which needs to know where the match ends. It is set only on success and
    // shared by all vectors, so select has to follow the find it belongs to.
    g_match_length = uint32_t(plen);
    // A single value found with /skip is taken as the start of a record, so /tail passes the whole
    // record: a match at 4 with step 3 gives 7. The index is then limited to the tail.
    if (tail) found += plen == 1 && skip ? step : plen;
    series->data1 = uint32_t(std::min<int64_t>(found, total));
    return series;
}

// index is the position of the match in the buffer. The answer is the element after the whole
// match: a pattern of two found at 3 selects position 5, or none when that is past the tail.
Cell* select(Cell* found, uint32_t index) {
    uint32_t size = element_size(found);
    uint64_t next = uint64_t(index) + g_match_length;
    if (next >= elements_in(buffer(found))) return cell::make(stack::push_slot(), TYPE_NONE);
    return push_element(buffer(found)->head_ptr() + next * size, size, element_type(found));
}

// Sorts whole records of s elements in a copy of the bytes and writes them back. The order comes
// from a user function, from one field of the record, or from all its fields when /all is given
// with /skip.
Cell* sort(Cell* series, bool, Cell* skip, Cell* compare_with, Cell* part, bool all, bool reverse, bool stable) {
    series::SortSpan span = series::sort_span(series, count_to_tail(series), part, skip, all);
    if (span.units == 0) return series;
    uint32_t n = span.units, s = span.record;
    uint32_t offset = 0;
    bool whole = all && skip;
    bool callback = false;
    if (compare_with) {
        switch (cell::type(compare_with)) {
            case TYPE_FUNCTION: callback = true; break;
            case TYPE_INTEGER: {
                // A field number makes sense only for records compared by one field, so it needs
                // /skip and excludes /all. It counts from 1: field 2 is offset 1.
                if (!skip || all) error::fire(err::script::bad_refines);
                int32_t k = int32_t(compare_with->data2);
                if (k < 1 || uint32_t(k) > s) error::fire(err::script::out_of_range, compare_with);
                offset = uint32_t(k - 1);
                whole = false;
                break;
            }
            default: series::bad_refine_arg("compare", compare_with);
        }
    }
    uint32_t head = series->data1;
    bool owned = ownership::check(series, Change::sort, nullptr, int(head), int(n));
    // The length is taken again after the ownership call, in case that call made the vector
    // shorter.
    n = std::min(n, count_to_tail(series));
    // An incomplete record at the end takes no part: 7 elements in records of 3 sort as two
    // records, and the seventh stays in place.
    uint32_t records = n / s;
    uint32_t size = element_size(series), type = element_type(series);
    Cell function = compare_with ? *compare_with : Cell{};
    if (records > 1) {
        // Sorted in a copy: a user comparator may run the collector or
        // change the vector, and the records go back only while they fit.
        uint32_t width = s * size;
        std::vector<uint8_t> records_copy(head_pointer(series), head_pointer(series) + size_t(records) * width);
        // Compares instead of subtracting, because the difference of two 32-bit values can exceed
        // the int32_t result.
        auto element_compare = [&](const uint8_t* a, const uint8_t* b) -> int32_t {
            if (float_like(type)) {
                double x = read_float(a, size), y = read_float(b, size);
                return x < y ? -1 : x > y ? 1 : 0;  // NaN compares equal to everything
            }
            int64_t x = read_integral(a, size, type), y = read_integral(b, size, type);
            return x < y ? -1 : x > y ? 1 : 0;
        };
        auto comparator = [&](const uint8_t* a, const uint8_t* b, int32_t, uint32_t) -> int32_t {
            int32_t r = 0;
            if (callback) {
                // For a user function the reverse order comes from swapping the arguments, so this
                // path returns without the negation used for built-in comparisons.
                const uint8_t* first = reverse ? a : b;
                const uint8_t* second = reverse ? b : a;
                Cell args[2];
                const uint8_t* records_at[2] = {first, second};
                for (int i = 0; i < 2; i++) {
                    // With /all and /skip the function gets each record as a new vector of s
                    // elements; otherwise it gets only the first element of each record.
                    if (whole) {
                        make_at(&args[i], s, type, size);
                        std::memcpy(buffer(&args[i])->data(), records_at[i], width);
                        buffer(&args[i])->tail = buffer(&args[i])->head + width;
                    } else {
                        args[i] = *push_element(records_at[i], size, type);
                        stack::pop(1);
                    }
                }
                Cell result;
                cell::make(&result, TYPE_UNSET);
                function_call::call(&function, args, 2, &result, interpreter::CALL_SORT);
                return series::sort_answer(&result);
            }
            if (whole) {
                // Fields are compared from left to right, and the first difference decides.
                for (uint32_t i = 0; i < s && r == 0; i++) r = element_compare(a + size_t(i) * size, b + size_t(i) * size);
            } else {
                r = element_compare(a + size_t(offset) * size, b + size_t(offset) * size);
            }
            return reverse ? -r : r;
        };
        // A user function goes to mergesort even when /stable is not given; quicksort serves only
        // the built-in comparisons.
        if (stable || callback) sort::mergesort(records_copy.data(), int32_t(records), width, 0, 0, comparator);
        else sort::quicksort(records_copy.data(), int32_t(records), width, 0, 0, comparator);
        // The head pointer is computed anew, since the buffer may have been replaced while a
        // comparator ran.
        if (count_to_tail(series) >= records * s)
            std::memcpy(head_pointer(series), records_copy.data(), records_copy.size());
    }
    if (owned) ownership::check(series, Change::sorted, nullptr, int(head), int(n));
    return series;
}

// ---- Element access for the series actions -------------------------------------------------

void read_element(const Cell* v, uint32_t position, Cell* out) {
    // position counts from the head of the buffer, not from the index of v, and is not checked
    // here, so callers have to pass one before the tail.
    uint32_t size = element_size(v);
    *out = *push_element(buffer(v)->head_ptr() + size_t(position) * size, size, element_type(v));
    stack::pop(1);
}

void write_element(Cell* v, uint32_t position, const Cell* value) {
    // set_element would accept any numeric value, so this check is what keeps the bytes in line
    // with the element type of the vector.
    if (cell::type(value) != element_type(v)) error::fire(err::script::invalid_arg, value);
    uint32_t size = element_size(v);
    set_element(buffer(v)->head_ptr() + size_t(position) * size, value, size);
}

}  // namespace

void init() {
    // Other modules reach vectors through these hooks. The inherited string actions for find,
    // select and sort come back to the functions above, and an operation with a scalar on the left
    // arrives from the type of the scalar.
    string::Hooks& text = string::hooks();
    text.vector_find = find;
    text.vector_select = select;
    text.vector_sort = sort;
    text.push_vector_element = push_element;
    number::hooks().vector_scalar_op = scalar_on_the_left;
    char_::set_vector_op(char_on_the_left);
    block::set_conversion(TYPE_VECTOR, block_from_vector);
    series::set_element_access(TYPE_VECTOR, read_element, write_element);
    // Inherited entries come from string!, the parent given at registration. They work on vectors
    // through the element access and the hooks set above.
    ActionRow row = ActionRow::empty()
            .inherit(ACT_EVAL_PATH).inherit(ACT_FIND).inherit(ACT_SELECT).inherit(ACT_SORT)
            .inherit(ACT_TAKE).inherit(ACT_RANDOM).inherit(ACT_REFLECT).inherit(ACT_AT)
            .inherit(ACT_BACK).inherit(ACT_CLEAR).inherit(ACT_COPY).inherit(ACT_HEAD)
            .inherit(ACT_HEAD_Q).inherit(ACT_INDEX_Q).inherit(ACT_LENGTH_Q).inherit(ACT_MOVE)
            .inherit(ACT_NEXT).inherit(ACT_PICK).inherit(ACT_POKE).inherit(ACT_REMOVE)
            .inherit(ACT_REVERSE).inherit(ACT_SKIP).inherit(ACT_TAIL).inherit(ACT_TAIL_Q)
            .inherit(ACT_MODIFY)
            .set<ACT_MAKE>(make)
            .set<ACT_FORM>(form)
            .set<ACT_MOLD>(mold)
            .set<ACT_COMPARE>(compare)
            .set<ACT_APPEND>(append)
            .set<ACT_INSERT>(append)
            .set<ACT_CHANGE>(change);
    // One function serves arithmetic and bitwise actions, told apart by the operation code it
    // receives.
    number::set_arithmetic<math_op>(row);
    number::set_bitwise<math_op>(row);
    datatype::register_type(TYPE_VECTOR, TYPE_STRING, "vector!", row);
}

}  // namespace kov::vector

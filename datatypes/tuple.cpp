// tuple!: construction, byte-wise arithmetic with clamping, compare,
// picking, reversing and path access.
#include "datatypes/tuple.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "datatypes/datatype.h"
#include "datatypes/float.h"
#include "datatypes/immediate.h"
#include "datatypes/integer.h"
#include "datatypes/number.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/types.h"
#include "evaluator/random.h"
#include "runtime/stack.h"
#include "runtime/error.h"

namespace kov::tuple {

// The size lives in four header bits starting at bit 19. The copy takes n bytes as given, so
// callers must keep n within kMaxSize. A null values pointer skips the copy.
Cell* make_at(Cell* c, uint32_t n, const uint8_t* values) {
    cell::make(c, TYPE_TUPLE | (n & 0x0F) << 19);
    if (values) std::memcpy(bytes(c), values, n);
    return c;
}

// Here the bytes come already packed into the three data words, in the order they lie in the cell.
Cell* push(uint32_t n, uint32_t word1, uint32_t word2, uint32_t word3) {
    return cell::make(stack::push_slot(), TYPE_TUPLE | (n & 0x0F) << 19, word1, word2, word3);
}

// Values beyond kMaxSize are dropped and fewer than three are padded with zeros, so a single 7
// becomes 7.0.0. Each value keeps its low 8 bits and is not clamped: 256 becomes 0.
Cell* push_values(uint32_t count, const int32_t* values) {
    uint8_t b[kMaxSize] = {};
    uint32_t n = std::min(count, kMaxSize);
    for (uint32_t i = 0; i < n; i++) b[i] = uint8_t(values[i]);
    return make_at(stack::push_slot(), std::max(n, 3u), b);
}

// An alpha of -1 means there is none: the tuple gets three bytes and the fourth array element is
// not copied.
Cell* make_rgba(Cell* c, int32_t r, int32_t g, int32_t b, int32_t alpha) {
    uint8_t v[4] = {uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(alpha)};
    return make_at(c, alpha == -1 ? 3 : 4, v);
}

// Only bytes within the tuple's size count.
bool all_zero(const Cell* t) {
    for (uint32_t i = 0; i < size(t); i++)
        if (bytes(t)[i]) return false;
    return true;
}

namespace {

[[noreturn]] void bad_to(const Cell* spec) { number::fire_bad_to(TYPE_TUPLE, spec); }

int hex_digit(uint32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    return -1;
}

// A colour written as the hex digits of an issue: 3, 6 or 8 of them.
void from_issue(Cell* out, const Cell* issue) {
    Cell name;
    string::hooks().spelling(issue, &name);
    uint32_t n = string::count_to_tail(&name);
    int digits[8];
    // The length must be settled before the loop, since digits has room for eight entries.
    if (n != 3 && n != 6 && n != 8) error::fire(err::script::invalid_data, issue);
    for (uint32_t i = 0; i < n; i++) {
        digits[i] = hex_digit(string::code_point_at(&name, name.data1 + i));
        if (digits[i] < 0) error::fire(err::script::invalid_data, issue);
    }
    uint8_t b[4];
    if (n == 3) {
        // Multiplying by 17 repeats the digit, the short form of a colour: F is 15 * 17 = 255 and
        // A is 10 * 17 = 170, the same as FF and AA.
        for (int i = 0; i < 3; i++) b[i] = uint8_t(digits[i] * 17);
    } else {
        // Two digits make one byte, high digit first: 1F is 1 << 4 | 15 = 31. Six digits give
        // three bytes and eight give four.
        for (uint32_t i = 0; i < n / 2; i++) b[i] = uint8_t(digits[2 * i] << 4 | digits[2 * i + 1]);
    }
    make_at(out, n == 8 ? 4 : 3, b);
}

// Serves both make and to. The tuple is built in a local cell and copied over the prototype at the
// very end, so a spec that raises an error leaves the prototype as it was.
Cell* make(Cell* proto, Cell* spec, int) {
    uint32_t st = cell::type(spec);
    uint8_t b[kMaxSize] = {};
    Cell result;
    if (number::block_type_q(st)) {
        uint32_t count = 0;
        const Cell* items = number::block_items(spec, &count);
        if (count > kMaxSize) bad_to(spec);
        for (uint32_t i = 0; i < count; i++) {
            double v;
            switch (cell::type(&items[i])) {
                case TYPE_INTEGER: case TYPE_CHAR: v = double(int32_t(items[i].data2)); break;
                // Truncation comes before the range check, so 255.9 is accepted as 255 and -0.5 as
                // 0, while 256.0 and -1.0 are refused.
                case TYPE_FLOAT: v = std::trunc(cell::get_double(&items[i])); break;
                default: bad_to(spec);
            }
            // Checked in double: NaN and out-of-range floats never reach a cast.
            if (!(v >= 0 && v <= 255)) bad_to(spec);
            b[i] = uint8_t(v);
        }
        // The array starts as zeros, so short input is padded to three bytes: [1 2] gives 1.2.0
        // and an empty block gives 0.0.0.
        make_at(&result, std::max(count, 3u), b);
    } else if (number::text_type_q(st)) {
        if (!immediate::scan_one(spec, TYPE_TUPLE, &result)) bad_to(spec);
    } else if (st == TYPE_ISSUE) {
        from_issue(&result, spec);
    } else if (st == TYPE_TUPLE) {
        result = *spec;
    } else if (st == TYPE_BINARY) {
        SeriesBuffer* buf = memory::buffer_of(spec->data2);
        // A position at or past the tail counts as no bytes and gives 0.0.0. A binary that is too
        // long is cut to kMaxSize, whereas a block that is too long is refused.
        uint32_t n = spec->data1 < buf->used() ? buf->used() - spec->data1 : 0;
        n = std::min(n, kMaxSize);
        std::memcpy(b, buf->head_ptr() + spec->data1, n);
        make_at(&result, std::max(n, 3u), b);
    } else {
        bad_to(spec);
    }
    *proto = result;
    return proto;
}

// A double result as a byte: clamped in double first, so infinities and NaN
// never reach the truncation.
uint8_t clamp_double(double d) {
    if (std::isnan(d) || d <= 0) return 0;
    if (d >= 255) return 255;
    return uint8_t(d);
}

}  // namespace

// Works on stack arguments 0 and 1 and leaves the result in argument 0. The row's arithmetic and
// bitwise actions all come here, told apart by op.
void math_op(int op) {
    Cell* a = stack::arg(0);
    Cell* r = stack::arg(1);
    if (cell::type(a) != TYPE_TUPLE) {
        // With the tuple on the right, subtract and divide are refused because their operands
        // cannot trade places. Every other op swaps them, so 2 + 1.2.3 is worked out as 1.2.3 + 2.
        if (op == number::OP_SUBTRACT || op == number::OP_DIVIDE)
            number::fire_word_type(err::script::not_related, number::op_word(op), cell::type(a));
        std::swap(*a, *r);
    }
    uint32_t n = size(a);
    uint8_t* x = bytes(a);
    switch (cell::type(r)) {
        case TYPE_FLOAT: case TYPE_PERCENT: {
            double d = cell::get_double(r);
            uint8_t out[kMaxSize];
            // Each byte is computed in double and clamped afterwards: 100 * 2.6 is 260 and is
            // stored as 255.
            for (uint32_t i = 0; i < n; i++) out[i] = clamp_double(float_::op_64(double(x[i]), d, op));
            std::memcpy(x, out, n);
            return;
        }
        case TYPE_INTEGER: case TYPE_TUPLE: {
            bool is_tuple = cell::type(r) == TYPE_TUPLE;
            uint32_t m = is_tuple ? std::max(n, size(r)) : n;
            uint8_t out[kMaxSize];
            for (uint32_t i = 0; i < m; i++) {
                int32_t left = i < n ? x[i] : 0;
                int32_t right = is_tuple ? (i < size(r) ? bytes(r)[i] : 0) : int32_t(r->data2);
                Cell scratch;
                cell::make(&scratch, TYPE_INTEGER);
                int32_t v = integer::op_32(left, right, op, op == number::OP_DIVIDE ? nullptr : &scratch);
                // When op_32 leaves scratch with another type, the result is taken from the double
                // there, and its sign picks the end of the range: 200 * 2147483647 ends as 255.
                // Division passes no scratch cell, so its type stays integer! and v is used
                // directly.
                if (cell::type(&scratch) != TYPE_INTEGER) v = cell::get_double(&scratch) > 0.0 ? 255 : 0;
                out[i] = uint8_t(std::clamp(v, 0, 255));
            }
            // Clears the four size bits before setting the new size, leaving the other header bits
            // untouched.
            a->header = (a->header & ~(0x0Fu << 19)) | m << 19;
            std::memcpy(bytes(a), out, m);
            return;
        }
        default:
            number::refuse_operand(op, cell::type(r));
    }
}

int compare(Cell* value1, Cell* value2, int) {
    if (cell::type(value2) != TYPE_TUPLE) return kNotComparable;
    uint32_t n = std::max(size(value1), size(value2));
    for (uint32_t i = 0; i < n; i++) {
        uint8_t p = i < size(value1) ? bytes(value1)[i] : 0;
        uint8_t q = i < size(value2) ? bytes(value2)[i] : 0;
        if (p != q) return p < q ? -1 : 1;
    }
    return 0;
}

namespace {

Cell* complement(Cell* value) {
    // The operand is widened to int before ~, so the cast is needed to get back to a byte: ~1 is
    // -2, stored as 254.
    for (uint32_t i = 0; i < size(value); i++) bytes(value)[i] = uint8_t(~bytes(value)[i]);
    return value;
}

int form(Cell* value, Cell* out, Cell*, int part) {
    std::string text;
    for (uint32_t i = 0; i < size(value); i++) {
        if (i) text += '.';
        text += std::to_string(bytes(value)[i]);
    }
    string::append_c_bytes(out, text.data(), text.size());
    return part - int(text.size());
}

int mold(Cell* value, Cell* out, bool, bool, bool, Cell* part_arg, int part, int) {
    return form(value, out, part_arg, part);
}

int length_q(Cell* value) { return int(size(value)); }

Cell* pick(Cell* value, int index, Cell* index_cell) {
    if (index < 1 || uint32_t(index) > size(value)) {
        Cell number;
        // Without an index cell, a temporary integer! carries the number into the error.
        error::fire(err::script::out_of_range, index_cell ? index_cell : cell::make(&number, TYPE_INTEGER, 0, uint32_t(index)));
    }
    return integer::push(bytes(value)[index - 1]);
}

void random(Cell* value, bool seed, bool secure, bool) {
    if (seed) {
        // The seed mixes all three data words whole, including any bytes past the tuple's size.
        // The value then becomes unset!.
        random::seed(value->data1 ^ value->data2 ^ value->data3);
        cell::make(value, TYPE_UNSET);
        return;
    }
    for (uint32_t i = 0; i < size(value); i++) {
        uint8_t b = bytes(value)[i];
        // Adding 1 keeps the bound at least 1 for a zero byte and cannot wrap, since b is widened
        // to int. Taking 1 off brings a draw that starts at 1 back to start at 0.
        bytes(value)[i] = uint8_t(random::int_uniform(secure, b + 1) - 1);
    }
}

void reverse(Cell* value, Cell* part, Cell* skip) {
    uint32_t n = size(value);
    if (part) {
        if (cell::type(part) != TYPE_INTEGER) series::bad_refine_arg("part", part);
        if (int32_t(part->data2) < 0) error::fire(err::script::out_of_range, part);
        // A part longer than the tuple means the whole tuple.
        n = std::min(n, part->data2);
    }
    uint32_t s = 1;
    if (skip) {
        if (cell::type(skip) != TYPE_INTEGER) series::bad_refine_arg("skip", skip);
        int32_t k = int32_t(skip->data2);
        // One group covering the whole range has nothing to trade places with, so this returns
        // early.
        if (k >= 1 && uint32_t(k) == n) return;
        // Must come before the modulo below, which would otherwise divide by zero when skip is 0.
        if (k < 1) error::fire(err::script::out_of_range, skip);
        if (n < uint32_t(k) || n % uint32_t(k) != 0) series::bad_refine_arg("skip", skip);
        s = uint32_t(k);
    }
    // Fewer than two groups leave nothing to swap. This also stops n - s from wrapping round when
    // part is 0.
    if (n < 2 * s) return;
    uint8_t* b = bytes(value);
    // Swaps whole groups of s bytes from both ends inwards, keeping the order inside each group.
    // For 1.2.3.4.5.6 with a skip of 2, the groups at 0 and 4 trade places, then lo and hi meet at
    // 2, giving 5.6.3.4.1.2.
    for (uint32_t lo = 0, hi = n - s; lo < hi; lo += s, hi -= s) {
        uint8_t t[kMaxSize];
        std::memcpy(t, b + lo, s);
        std::memcpy(b + lo, b + hi, s);
        std::memcpy(b + hi, t, s);
    }
}

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell*, Cell* holder, Cell* word, int, bool, bool, bool,
                bool notify) {
    if (cell::type(element) != TYPE_INTEGER) number::fire_type(err::script::invalid_type, cell::type(element));
    int32_t index = int32_t(element->data2);
    if (!value) {
        // pick pushes its answer and the slot is popped again, so the returned cell has to be used
        // before the next push.
        Cell* reached = pick(parent, index, element);
        stack::pop(1);
        return reached;
    }
    uint32_t vt = cell::type(value);
    if (vt != TYPE_INTEGER && vt != TYPE_NONE) number::fire_type(err::script::invalid_type, vt);
    uint32_t n = size(parent);
    if (index < 1 || uint32_t(index) > n) error::fire(err::script::out_of_range, element);
    Cell old = *parent;
    if (vt == TYPE_INTEGER) {
        // Assigned integers are clamped, so 300 stores 255 and -5 stores 0.
        bytes(parent)[index - 1] = uint8_t(std::clamp(int32_t(value->data2), 0, 255));
    } else {
        // Assigning none cuts the tuple off before the index, but never below three bytes: none at
        // 4 turns 1.2.3.4.5 into 1.2.3, and none at 2 gives 1.0.0. The dropped bytes are zeroed
        // too, because seeding random reads past the size.
        for (uint32_t i = uint32_t(index - 1); i < n; i++) bytes(parent)[i] = 0;
        uint32_t kept = std::max(uint32_t(index - 1), 3u);
        parent->header = (parent->header & ~(0x0Fu << 19)) | kept << 19;
    }
    if (notify) immediate::report_set_path(holder, word, &old, parent, value, index);
    return value;
}

}  // namespace

void init() {
    // math_op is also filed in the shared hook table under tuple!'s type id, apart from the action
    // row.
    number::hooks().math[TYPE_TUPLE] = math_op;
    ActionRow row = ActionRow::empty()
            .set<ACT_MAKE>(make)
            .set<ACT_TO>(make)
            .set<ACT_RANDOM>(random)
            .set<ACT_FORM>(form)
            .set<ACT_MOLD>(mold)
            .set<ACT_EVAL_PATH>(eval_path)
            .set<ACT_COMPARE>(compare)
            .set<ACT_COMPLEMENT>(complement)
            .set<ACT_LENGTH_Q>(length_q)
            .set<ACT_PICK>(pick)
            .set<ACT_REVERSE>(reverse);
    // These add the operators to the local row, so they must run before it is registered.
    number::set_arithmetic<math_op>(row);
    number::set_bitwise<math_op>(row);
    datatype::register_type(TYPE_TUPLE, 0, "tuple!", row);
}

}  // namespace kov::tuple

// pair!: construction, arithmetic with its hand-over to point2D!, compare,
// rounding, picking and path access.
#include "datatypes/pair.h"

#include <cmath>
#include <string>

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/field-word.h"
#include "datatypes/float.h"
#include "datatypes/immediate.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/number.h"
#include "datatypes/point.h"
#include "datatypes/string.h"
#include "datatypes/types.h"
#include "evaluator/random.h"
#include "runtime/stack.h"
#include "runtime/error.h"

namespace kov::pair {

using number::OP_DIVIDE;
using number::OP_MULTIPLY;

Cell* push(int32_t x, int32_t y) { return cell::make(stack::push_slot(), TYPE_PAIR, 0, uint32_t(x), uint32_t(y)); }

Cell* make_at(Cell* c, int32_t x, int32_t y) {
    cell::set_type(c, TYPE_PAIR);
    c->data1 = 0;
    c->data2 = uint32_t(x);
    c->data3 = uint32_t(y);
    return c;
}

Cell* make_in(const Cell* block_value, int32_t x, int32_t y) {
    return cell::make(block::alloc_tail(block_value), TYPE_PAIR, 0, uint32_t(x), uint32_t(y));
}

// Only the float! type is converted, so callers check the cell's type first, as the block case of
// `make` does.
int32_t get_int(const Cell* c) {
    if (cell::type(c) == TYPE_FLOAT) return integer::from_double_checked(std::trunc(cell::get_double(c)));
    return int32_t(c->data2);
}

void to_point2d_arg(uint32_t n) {
    Cell* a = stack::arg(n);
    // Both coordinates are read before the cell is overwritten, which makes the change in place
    // possible. A float is exact for whole numbers only up to 16777216, so 16777217 becomes
    // 16777216.
    point2d::make_at(a, float(x(a)), float(y(a)));
}

// The second argument decides the error: `pick` passes the pair itself and gets `cannot-use`,
// while `eval_path` passes the path or none! and gets `invalid-path`.
int field_index(const Cell* word, const Cell* second) {
    if (field_word::is(word, "x")) return 1;
    if (field_word::is(word, "y")) return 2;
    if (cell::type(second) == TYPE_PAIR) error::fire(err::script::cannot_use, word, second);
    error::fire(err::script::invalid_path, second, word);
}

namespace {

// Both arguments become points and the point worker takes over.
Cell* hand_over(int op, int32_t rx, int32_t ry) {
    // Argument 1 may still be an integer! or float!, so the operand pair is written there first;
    // the conversion below reads its two coordinate words.
    make_at(stack::arg(1), rx, ry);
    to_point2d_arg(0);
    to_point2d_arg(1);
    point2d::math_op(op);
    return stack::arg(0);
}

int32_t checked_truncation(const Cell* f) { return integer::from_double_checked(std::trunc(cell::get_double(f))); }

}  // namespace

// Reduces the right operand to one integer per coordinate, computes both, and stores them only
// when both stay integers. Point operands, and float factors or divisors, leave early with a
// point2D! in argument 0.
Cell* math_op(int op) {
    Cell* a = stack::arg(0);
    Cell* r = stack::arg(1);
    int32_t rx, ry;
    switch (cell::type(r)) {
        case TYPE_PAIR:
            rx = x(r);
            ry = y(r);
            break;
        case TYPE_INTEGER:
            // One integer serves both coordinates: 10x20 + 5 gives 15x25.
            rx = ry = int32_t(r->data2);
            break;
        case TYPE_POINT2D:
            to_point2d_arg(0);
            point2d::math_op(op);
            return a;
        case TYPE_FLOAT: case TYPE_PERCENT: {
            double d = cell::get_double(r);
            // A factor or divisor keeps its fraction, so the result is a point2D! even when it is
            // whole: 10x20 * 0.5 gives the coordinates 5 and 10, where a truncated factor would
            // give 0x0.
            if (op == OP_MULTIPLY || op == OP_DIVIDE) {
                // Multiplying refuses infinities and NaN, but dividing refuses only NaN: 10x20
                // divided by infinity gives zeros.
                if (op == OP_MULTIPLY ? !std::isfinite(d) : std::isnan(d)) error::fire(err::script::invalid_arg, r);
                double px = x(a), py = y(a);
                point2d::make_at(a, float(op == OP_MULTIPLY ? px * d : px / d), float(op == OP_MULTIPLY ? py * d : py / d));
                return a;
            }
            if (!std::isfinite(d)) error::fire(err::script::invalid_arg, r);
            // For the remaining operations the fraction is dropped before the calculation: 10x20 +
            // 2.9 gives 12x22.
            rx = ry = checked_truncation(r);
            break;
        }
        default:
            number::refuse_operand(op, cell::type(r));
    }
    Cell scratch;
    // `op_32` reports a result that does not fit by changing the type of this cell. The integer it
    // returns is usable only while the type is still integer!.
    cell::make(&scratch, TYPE_INTEGER);
    int32_t nx = integer::op_32(x(a), rx, op, &scratch);
    if (cell::type(&scratch) != TYPE_INTEGER) return hand_over(op, rx, ry);
    int32_t ny = integer::op_32(y(a), ry, op, &scratch);
    if (cell::type(&scratch) != TYPE_INTEGER) return hand_over(op, rx, ry);
    // Nothing is stored until both coordinates have succeeded, because `hand_over` starts again
    // from the original pair. With 1x2147483647 + 1 the y overflows; had x already been stored as
    // 2, the point calculation would add 1 to it again.
    a->data2 = uint32_t(nx);
    a->data3 = uint32_t(ny);
    return a;
}

namespace {

// Serves both `make` and `to`, and writes the result into `proto`.
Cell* make(Cell* proto, Cell* spec, int) {
    int32_t nx, ny;
    switch (cell::type(spec)) {
        case TYPE_PAIR: *proto = *spec; return proto;
        case TYPE_INTEGER: nx = ny = int32_t(spec->data2); break;
        case TYPE_FLOAT: nx = ny = checked_truncation(spec); break;
        case TYPE_BLOCK: {
            uint32_t count = 0;
            const Cell* items = number::block_items(spec, &count);
            // Only the first two items are looked at, so a longer block is accepted and its
            // remaining items are ignored.
            if (count < 2) error::fire(err::syntax::malconstruct, spec);
            for (int i = 0; i < 2; i++) {
                uint32_t t = cell::type(&items[i]);
                if (t != TYPE_INTEGER && t != TYPE_FLOAT) error::fire(err::syntax::malconstruct, spec);
            }
            // Floats truncate toward zero, so `[3.9 -3.9]` gives 3x-3.
            nx = get_int(&items[0]);
            ny = get_int(&items[1]);
            break;
        }
        case TYPE_POINT2D: {
            double px = point::coordinate(spec, 0), py = point::coordinate(spec, 1);
            // Tested before the truncation, so an infinite or NaN coordinate is reported with the
            // whole point as the invalid argument.
            if (!std::isfinite(px) || !std::isfinite(py)) error::fire(err::script::invalid_arg, spec);
            nx = integer::from_double_checked(std::trunc(px));
            ny = integer::from_double_checked(std::trunc(py));
            break;
        }
        case TYPE_STRING: {
            Cell loaded;
            // Scanning goes into a separate cell, so `proto` is not assigned unless the text loads
            // as a pair.
            if (!immediate::scan_one(spec, TYPE_PAIR, &loaded)) number::fire_bad_to(TYPE_PAIR, spec);
            *proto = loaded;
            return proto;
        }
        default:
            number::fire_bad_to(TYPE_PAIR, spec);
    }
    return cell::make(proto, TYPE_PAIR, 0, uint32_t(nx), uint32_t(ny));
}

void random(Cell* value, bool seed, bool secure, bool) {
    if (seed) {
        // The two words are folded by exclusive or, so 1x2 and 2x1 give the same seed, and a pair
        // with equal coordinates seeds with 0.
        random::seed(value->data2 ^ value->data3);
        cell::make(value, TYPE_UNSET);
        return;
    }
    // A zero coordinate stays zero and is not passed on as a range.
    if (x(value)) value->data2 = uint32_t(random::int_uniform(secure, x(value)));
    if (y(value)) value->data3 = uint32_t(random::int_uniform(secure, y(value)));
}

int form(Cell* value, Cell* out, Cell*, int part) {
    std::string text = std::to_string(x(value)) + "x" + std::to_string(y(value));
    string::append_c_bytes(out, text.data(), text.size());
    // The text is appended whole whatever `part` is; 10x-5 takes 5 off the count.
    return part - int(text.size());
}

int mold(Cell* value, Cell* out, bool, bool, bool, Cell* part_arg, int part, int) {
    return form(value, out, part_arg, part);
}

// Orders by x, with y only breaking ties, so 1x9 comes before 2x0. `op` matters only when the
// comparison is passed on to point2D!.
int compare(Cell* value1, Cell* value2, int op) {
    uint32_t t = cell::type(value2);
    if (t == TYPE_POINT2D) {
        // The converted left side lives in a local cell, so the caller's value remains a pair.
        Cell as_point;
        point2d::make_at(&as_point, float(x(value1)), float(y(value1)));
        return point2d::compare(&as_point, value2, op);
    }
    if (t != TYPE_PAIR) return kNotComparable;
    if (x(value1) != x(value2)) return x(value1) < x(value2) ? -1 : 1;
    if (y(value1) != y(value2)) return y(value1) < y(value2) ? -1 : 1;
    return 0;
}

void absolute() {
    Cell* a = stack::arg(0);
    a->data2 = uint32_t(integer::absolute_checked(x(a)));
    a->data3 = uint32_t(integer::absolute_checked(y(a)));
}

// -2147483648 has no positive counterpart: overflow, as for absolute.
void negate(Cell* value) {
    // Both coordinates are tested before either is written, so an error leaves the pair unchanged.
    if (x(value) == INT32_MIN || y(value) == INT32_MIN) error::fire(err::math::overflow);
    value->data2 = uint32_t(-x(value));
    value->data3 = uint32_t(-y(value));
}

void reverse(Cell* value, Cell*, Cell*) {
    uint32_t t = value->data2;
    value->data2 = value->data3;
    value->data3 = t;
}

// Rounds each coordinate as an integer! through that type's own action. A pair or point scale
// supplies one scale per coordinate, any other scale serves both, and a null scale is passed on as
// null.
void round(Cell* value, Cell* scale, bool even, bool down, bool half_down, bool floor, bool ceiling,
           bool half_ceiling) {
    uint32_t st = scale ? cell::type(scale) : 0;
    if (st == TYPE_MONEY) number::fire_word_type(err::script::not_related, "round", TYPE_MONEY);
    Cell scales[2];
    bool each = true;
    if (st == TYPE_PAIR) {
        cell::make(&scales[0], TYPE_INTEGER, 0, scale->data2);
        cell::make(&scales[1], TYPE_INTEGER, 0, scale->data3);
    } else if (st == TYPE_POINT2D || st == TYPE_POINT3D) {
        float_::make_at(&scales[0], point::coordinate(scale, 0));
        // Only the first two coordinates of a point3D! scale are used.
        float_::make_at(&scales[1], point::coordinate(scale, 1));
    } else {
        each = false;
    }
    auto round_action = actions::get<ACT_ROUND>(TYPE_INTEGER);
    int32_t out[2];
    for (int i = 0; i < 2; i++) {
        Cell c;
        cell::make(&c, TYPE_INTEGER, 0, i == 0 ? value->data2 : value->data3);
        round_action(&c, each ? &scales[i] : scale, even, down, half_down, floor, ceiling, half_ceiling);
        // The action may leave a number of another type in the cell, which is then truncated
        // toward zero and range-checked.
        out[i] = cell::type(&c) == TYPE_INTEGER ? int32_t(c.data2) : checked_truncation(&c);
    }
    // Stored only after both roundings, so an error on y does not leave x already rounded.
    value->data2 = uint32_t(out[0]);
    value->data3 = uint32_t(out[1]);
}

Cell* pick(Cell* value, int index, Cell* index_cell) {
    Cell number;
    // A bare index is wrapped in a cell so that both ways of calling share the code below and an
    // error can name the index.
    if (!index_cell) index_cell = cell::make(&number, TYPE_INTEGER, 0, uint32_t(index));
    int k;
    if (field_word::is_word(index_cell)) {
        k = field_index(index_cell, value);
    } else {
        // An index that is neither a word nor an integer! becomes 0 and so ends in `out-of-range`.
        int32_t i = cell::type(index_cell) == TYPE_INTEGER ? int32_t(index_cell->data2) : 0;
        if (i != 1 && i != 2) error::fire(err::script::out_of_range, index_cell);
        k = i;
    }
    return integer::push(k == 1 ? x(value) : y(value));
}

// Reads a coordinate when `value` is null; otherwise writes it into `parent` in place and answers
// `value`.
Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* holder, Cell* word, int, bool, bool,
                bool, bool notify) {
    // Zero means that no coordinate was selected, and it remains so for integers other than 1 and
    // 2 and for elements that are not words.
    int k = 0;
    if (cell::type(element) == TYPE_INTEGER) {
        int32_t i = int32_t(element->data2);
        if (i == 1 || i == 2) k = i;
    } else if (field_word::is_word(element)) {
        k = field_index(element, path ? path : none::value());
    }
    if (!k) error::fire(err::script::invalid_path, path ? path : none::value(), element);
    if (!value) {
        Cell* reached = integer::push(k == 1 ? x(parent) : y(parent));
        // The pop restores the stack depth, but the slot still holds the number; the caller has to
        // use it before another push takes the slot.
        stack::pop(1);
        return reached;
    }
    // Unlike `make`, a path assignment does not truncate floats: only an integer! is accepted.
    if (cell::type(value) != TYPE_INTEGER) number::fire_type(err::script::invalid_type, cell::type(value));
    // Taken before the write, since the report needs the pair both as it was and as it is now.
    Cell old = *parent;
    (k == 1 ? parent->data2 : parent->data3) = value->data2;
    if (notify) immediate::report_set_path(holder, word, &old, parent, value, k);
    return value;
}

// Drops the returned cell to fit the hook table; the result is in argument 0 either way.
void worker(int op) { math_op(op); }

}  // namespace

void init() {
    number::hooks().math[TYPE_PAIR] = worker;
    ActionRow row = ActionRow::empty()
            .set<ACT_MAKE>(make)
            .set<ACT_TO>(make)
            .set<ACT_RANDOM>(random)
            .set<ACT_FORM>(form)
            .set<ACT_MOLD>(mold)
            .set<ACT_EVAL_PATH>(eval_path)
            .set<ACT_COMPARE>(compare)
            .set<ACT_ABSOLUTE>(absolute)
            .set<ACT_NEGATE>(negate)
            .set<ACT_ROUND>(round)
            .set<ACT_PICK>(pick)
            .set<ACT_REVERSE>(reverse);
    number::set_arithmetic<math_op>(row);
    // Bitwise operations use the same worker, so their float operands are truncated and an integer
    // applies to both coordinates there too.
    number::set_bitwise<math_op>(row);
    datatype::register_type(TYPE_PAIR, 0, "pair!", row);
}

}  // namespace kov::pair

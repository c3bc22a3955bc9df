// point2D! and the actions it shares with point3D!.
#include <cmath>
#include <cstring>
#include <string>

#include "datatypes/datatype.h"
#include "datatypes/none.h"
#include "datatypes/field-word.h"
#include "datatypes/float.h"
#include "datatypes/immediate.h"
#include "datatypes/number.h"
#include "datatypes/point.h"
#include "datatypes/string.h"
#include "datatypes/types.h"
#include "evaluator/random.h"
#include "runtime/stack.h"
#include "runtime/error.h"
#include "runtime/hashtable.h"

namespace kov::point {

using immediate::bits_float;
using immediate::float_bits;

// Treats data1, data2 and data3 as an array of three words, so i = 2 reads data3. The index is not
// checked: for a 2D point the caller must stay below 2.
float coordinate(const Cell* p, int i) { return bits_float((&p->data1)[i]); }
void set_coordinate(Cell* p, int i, float v) { (&p->data1)[i] = float_bits(v); }
// Anything that is not point3D! counts as two coordinates, so callers pass a point type.
int dimension(uint32_t type) { return type == TYPE_POINT3D ? 3 : 2; }

namespace {

// The order gives the field number and the null ends the list. field_of cuts it off at the
// dimension, so "z" is refused for a 2D point.
constexpr const char* kFieldNames[] = {"x", "y", "z", nullptr};

Cell* write_point(Cell* c, uint32_t type, const float* v) {
    cell::make(c, type);
    for (int i = 0; i < dimension(type); i++) set_coordinate(c, i, v[i]);
    // The loop fills two words for a 2D point; the third is cleared so that no stale bits stay in
    // the cell.
    if (type == TYPE_POINT2D) c->data3 = 0;
    return c;
}

[[noreturn]] void malconstruct(const Cell* spec) { error::fire(err::syntax::malconstruct, spec); }

bool number_type(uint32_t t) { return t == TYPE_INTEGER || t == TYPE_FLOAT; }

// Whatever is not an integer is read as a 64-bit float, so the type has to be checked first.
double number_of(const Cell* c) {
    return cell::type(c) == TYPE_INTEGER ? double(int32_t(c->data2)) : cell::get_double(c);
}

// The field a path element or pick index names (0-based), or -1.
int field_of(const Cell* element, int n) {
    if (cell::type(element) == TYPE_INTEGER) {
        // Integers count from 1: for n = 2, 1 gives 0, 2 gives 1, and 0, 3 or a negative number
        // gives -1.
        int32_t i = int32_t(element->data2);
        return i >= 1 && i <= n ? i - 1 : -1;
    }
    // index_of counts from 1 as well; "z" is number 3, which passes for n = 3 and gives -1 for n =
    // 2.
    int k = field_word::index_of(element, kFieldNames);
    return k >= 1 && k <= n ? k - 1 : -1;
}

Cell float_cell(double d) {
    Cell c;
    return *float_::make_at(&c, d);
}

}  // namespace

Cell* make(Cell* proto, Cell* spec, int type) {
    // Serves both make and to. The coordinates are gathered in v and proto is written last, so a
    // refused spec leaves it as it was.
    uint32_t target = uint32_t(type) == TYPE_POINT3D ? TYPE_POINT3D : TYPE_POINT2D;
    int n = dimension(target);
    float v[3] = {0, 0, 0};
    uint32_t st = cell::type(spec);
    switch (st) {
        case TYPE_INTEGER: case TYPE_FLOAT:
            // One number fills all the coordinates: 3 gives (3, 3) or (3, 3, 3).
            v[0] = v[1] = v[2] = float(number_of(spec));
            break;
        case TYPE_PAIR:
            // For a point3D! target z keeps its initial 0, so the pair 2x5 becomes (2, 5, 0).
            v[0] = float(int32_t(spec->data2));
            v[1] = float(int32_t(spec->data3));
            break;
        case TYPE_POINT2D:
            v[0] = coordinate(spec, 0);
            v[1] = coordinate(spec, 1);
            break;
        case TYPE_POINT3D:
            // A 3D point is refused as a 2D spec instead of losing its z.
            if (target != TYPE_POINT3D) number::fire_bad_to(target, spec);
            for (int i = 0; i < 3; i++) v[i] = coordinate(spec, i);
            break;
        case TYPE_BLOCK: {
            uint32_t count = 0;
            const Cell* items = number::block_items(spec, &count);
            // Too few items is an error, but items past the first n are ignored: four numbers
            // still make a point2D! from the first two.
            if (count < uint32_t(n)) malconstruct(spec);
            for (int i = 0; i < n; i++) {
                if (!number_type(cell::type(&items[i]))) malconstruct(spec);
                v[i] = float(number_of(&items[i]));
            }
            break;
        }
        case TYPE_STRING: {
            Cell loaded;
            // The text has to scan as the target type itself. It is loaded into a local cell,
            // which replaces proto after the scan has succeeded.
            if (!immediate::scan_one(spec, target, &loaded)) number::fire_bad_to(target, spec);
            *proto = loaded;
            return proto;
        }
        default:
            number::fire_bad_to(target, spec);
    }
    return write_point(proto, target, v);
}

void random(Cell* value, bool seed, bool secure, bool) {
    int n = dimension(cell::type(value));
    if (seed) {
        // The seed is a hash of the raw coordinate bits, 8 bytes for 2D and 12 for 3D. Lookup of a
        // name before :: skips functions, so random::seed means the namespace even inside this
        // function.
        random::seed(hashtable::murmur3(&value->data1, size_t(n) * 4));
        cell::make(value, TYPE_UNSET);
        return;
    }
    for (int i = 0; i < n; i++) {
        float c = coordinate(value, i);
        // The coordinates are drawn independently, each from its own value. A zero stays zero and
        // draws nothing.
        if (c != 0) set_coordinate(value, i, float(float_::random_to(c, secure)));
    }
}

int form(Cell* value, Cell* out, Cell*, int part) {
    int n = dimension(cell::type(value));
    // The text is put together first and appended in one go, whole even if it exceeds part; the
    // count returned can then be negative.
    std::string text = "(";
    for (int i = 0; i < n; i++) {
        if (i) text += ", ";
        ShortText t = float_::format(coordinate(value, i), float_::KIND_COORDINATE);
        text += t.view();
    }
    text += ")";
    string::append_c_bytes(out, text.data(), text.size());
    return part - int(text.size());
}

int mold(Cell* value, Cell* out, bool, bool, bool, Cell* part_arg, int part, int) {
    return form(value, out, part_arg, part);
}

// ---- Arithmetic -------------------------------------------------------------

void math_op(int op) {
    // The result replaces argument 0 in place. Each case either fills operand, one value per
    // coordinate, for the common loop at the end, or finishes by itself.
    Cell* a = stack::arg(0);
    Cell* r = stack::arg(1);
    uint32_t type = cell::type(a);
    int n = dimension(type);
    double operand[3];
    uint32_t rt = cell::type(r);
    switch (rt) {
        case TYPE_INTEGER:
            operand[0] = operand[1] = operand[2] = double(int32_t(r->data2));
            break;
        case TYPE_FLOAT: case TYPE_PERCENT: {
            // The operand is narrowed to single precision before the arithmetic in doubles, so 0.1
            // takes part as the nearest single float.
            float f = float(cell::get_double(r));
            // Scaling by a float or percent skips op_64 and follows plain floating-point division:
            // (1, 0) / 0.0 stores an infinity and a NaN.
            if (op == number::OP_MULTIPLY || op == number::OP_DIVIDE) {
                for (int i = 0; i < n; i++) {
                    double c = coordinate(a, i);
                    set_coordinate(a, i, float(op == number::OP_MULTIPLY ? c * f : c / f));
                }
                return;
            }
            operand[0] = operand[1] = operand[2] = f;
            break;
        }
        case TYPE_PAIR:
            // A pair has two coordinates, so a 3D point does not take it as an operand.
            if (type != TYPE_POINT2D) number::fire_type(err::script::invalid_type, rt);
            operand[0] = double(int32_t(r->data2));
            operand[1] = double(int32_t(r->data3));
            break;
        default:
            // What is left has to be a point of the same type; 2D and 3D points do not mix.
            if (rt != type) number::refuse_operand(op, rt);
            for (int i = 0; i < n; i++) operand[i] = coordinate(r, i);
    }
    // Results are collected before any is stored, so an error from op_64 on a later coordinate
    // leaves argument 0 unchanged.
    float result[3];
    for (int i = 0; i < n; i++) result[i] = float(float_::op_64(coordinate(a, i), operand[i], op));
    for (int i = 0; i < n; i++) set_coordinate(a, i, result[i]);
}

void absolute() {
    Cell* a = stack::arg(0);
    for (int i = 0; i < dimension(cell::type(a)); i++) set_coordinate(a, i, std::fabs(coordinate(a, i)));
}

void negate(Cell* value) {
    // Subtracting from zero turns 0.0 into 0.0, where a unary minus would give -0.0.
    for (int i = 0; i < dimension(cell::type(value)); i++) set_coordinate(value, i, 0.0f - coordinate(value, i));
}

void reverse(Cell* value, Cell*, Cell*) {
    // Swaps the first and last coordinates: (1, 2) becomes (2, 1), and (1, 2, 3) becomes (3, 2, 1)
    // with y left in place. The part and skip arguments are ignored.
    int last = dimension(cell::type(value)) - 1;
    float x = coordinate(value, 0);
    set_coordinate(value, 0, coordinate(value, last));
    set_coordinate(value, last, x);
}

void round(Cell* value, Cell* scale, bool even, bool down, bool half_down, bool floor, bool ceiling,
           bool half_ceiling) {
    uint32_t type = cell::type(value);
    int n = dimension(type);
    // 0 stands for a call without a scale.
    uint32_t st = scale ? cell::type(scale) : 0;
    if (st == TYPE_MONEY) number::fire_word_type(err::script::not_related, "round", TYPE_MONEY);
    // A point or pair scale gives each coordinate its own scale.
    double per[3];
    bool each = false;
    // A pair serves a 2D point alone; with a 3D point it goes on to round_double unchanged, as the
    // common scale.
    if (st == TYPE_PAIR && type == TYPE_POINT2D) {
        per[0] = double(int32_t(scale->data2));
        per[1] = double(int32_t(scale->data3));
        each = true;
    } else if (st == TYPE_POINT2D || st == TYPE_POINT3D) {
        // The dimensions may differ: a 2D scale gives a 3D point's z the scale 0.0, and a 3D
        // scale's z goes unread for a 2D point.
        for (int i = 0; i < 3; i++) per[i] = i < dimension(st) ? coordinate(scale, i) : 0.0;
        each = true;
    }
    for (int i = 0; i < n; i++) {
        // round_double takes its scale as a cell, so the coordinate's own scale is wrapped in a
        // local one that lives for this pass.
        Cell own = each ? float_cell(per[i]) : Cell{};
        double r = float_::round_double(coordinate(value, i), false, each ? &own : scale, even, down, half_down,
                                        floor, ceiling, half_ceiling);
        set_coordinate(value, i, float(r));
    }
}

// ---- Compare, pick, path --------------------------------------------------------------

int compare(Cell* value1, Cell* value2, int op) {
    uint32_t type = cell::type(value1);
    int n = dimension(type);
    // Works on a copy because a pair is rewritten as a 2D point below, which must not reach the
    // caller's cell.
    Cell other = *value2;
    if (type == TYPE_POINT2D && cell::type(&other) == TYPE_PAIR)
        point2d::make_at(&other, float(int32_t(other.data2)), float(int32_t(other.data3)));
    // Reached by a pair against a 3D point and by points of different dimension.
    if (cell::type(&other) != type) return kNotComparable;
    switch (op) {
        // Equality allows the tolerance of near32_q. The answer is 0 for equal and 1 for
        // different, with no ordering in it.
        case COMP_EQUAL: case COMP_NOT_EQUAL:
            for (int i = 0; i < n; i++)
                if (!float_::near32_q(coordinate(value1, i), coordinate(&other, i))) return 1;
            return 0;
        // No tolerance here, but still a numeric comparison: 0.0 equals -0.0, and a NaN differs
        // from itself.
        case COMP_STRICT_EQUAL:
            for (int i = 0; i < n; i++)
                if (coordinate(value1, i) != coordinate(&other, i)) return 1;
            return 0;
        case COMP_SAME:
            // Compares bits, so 0.0 and -0.0 are not the same.
            return std::memcmp(&value1->data1, &other.data1, size_t(n) * 4) == 0 ? 0 : 1;
        default:
            for (int i = 0; i < n; i++) {
                float a = coordinate(value1, i), b = coordinate(&other, i);
                // Orders by the first coordinate that differs by more than the tolerance; the last
                // one decides without tolerance. (1, 5) against (1, 3) passes over x and returns 1
                // for y.
                if (i < n - 1 && float_::near32_q(a, b)) continue;
                double d = double(a) - double(b);
                return d < 0 ? -1 : d > 0 ? 1 : 0;
            }
            return 0;
    }
}

Cell* pick(Cell* value, int index, Cell* index_cell) {
    int n = dimension(cell::type(value));
    Cell number;
    // Callers may give a bare number; it is put in a cell so that field_of handles both forms.
    if (!index_cell) index_cell = cell::make(&number, TYPE_INTEGER, 0, uint32_t(index));
    if (field_word::is_word(index_cell)) {
        int k = field_of(index_cell, n);
        // A bad word and a bad number raise different errors, which is why the two kinds are
        // separated here.
        if (k < 0) error::fire(err::script::cannot_use, index_cell, value);
        return float_::push(coordinate(value, k));
    }
    int k = field_of(index_cell, n);
    if (k < 0) error::fire(err::script::out_of_range, index_cell);
    return float_::push(coordinate(value, k));
}

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* holder, Cell* word, int, bool, bool,
                bool, bool notify) {
    int k = field_of(element, dimension(cell::type(parent)));
    if (k < 0) error::fire(err::script::invalid_path, path ? path : none::value(), element);
    // No value means the path is being read.
    if (!value) {
        Cell* reached = float_::push(coordinate(parent, k));
        // The slot is released at once to keep the stack height, so the returned cell holds until
        // the next push.
        stack::pop(1);
        return reached;
    }
    uint32_t vt = cell::type(value);
    if (!number_type(vt)) number::fire_type(err::script::invalid_type, vt);
    // Taken before the store, because the report needs the point as it was.
    Cell old = *parent;
    // The point keeps the number narrowed to single precision, while the path's result is the
    // value cell as given.
    set_coordinate(parent, k, float(number_of(value)));
    if (notify) immediate::report_set_path(holder, word, &old, parent, value, k + 1);
    return value;
}

void register_family_type(uint32_t type, const char* name) {
    // The worker is registered twice, in the number hooks by type and in the row's arithmetic
    // actions, so both routes reach the same code.
    number::hooks().math[type] = math_op;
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
    datatype::register_type(type, 0, name, row);
}

}  // namespace kov::point

namespace kov::point2d {

Cell* make_at(Cell* c, float x, float y) {
    // Word 3 is unused in 2D and set to 0, as write_point does.
    return cell::make(c, TYPE_POINT2D, immediate::float_bits(x), immediate::float_bits(y), 0);
}

Cell* push(float x, float y) { return make_at(stack::push_slot(), x, y); }

void math_op(int op) { point::math_op(op); }

int compare(Cell* value1, Cell* value2, int op) { return point::compare(value1, value2, op); }

void init() { point::register_family_type(TYPE_POINT2D, "point2D!"); }

}  // namespace kov::point2d

// point3D!: the 2D point's actions over three coordinates, without the
// interplay with pair!.
#include "datatypes/datatype.h"
#include "datatypes/immediate.h"
#include "datatypes/number.h"
#include "datatypes/point.h"
#include "datatypes/types.h"

namespace kov::point3d {

Cell* make_at(Cell* c, float x, float y, float z) {
    return cell::make(c, TYPE_POINT3D, immediate::float_bits(x), immediate::float_bits(y), immediate::float_bits(z));
}

void math_op(int op) { point::math_op(op); }

void init() {
    number::hooks().math[TYPE_POINT3D] = math_op;
    datatype::register_type(TYPE_POINT3D, 0, "point3D!",
                            ActionRow::empty()
                                .set<ACT_MAKE>(point::make)
                                .set<ACT_TO>(point::make)
                                .set<ACT_RANDOM>(point::random)
                                .set<ACT_FORM>(point::form)
                                .set<ACT_MOLD>(point::mold)
                                .set<ACT_EVAL_PATH>(point::eval_path)
                                .set<ACT_COMPARE>(point::compare)
                                .set<ACT_ABSOLUTE>(point::absolute)
                                .set<ACT_ADD>(point::add)
                                .set<ACT_DIVIDE>(point::divide)
                                .set<ACT_MULTIPLY>(point::multiply)
                                .set<ACT_NEGATE>(point::negate)
                                .set<ACT_REMAINDER>(point::remainder)
                                .set<ACT_ROUND>(point::round)
                                .set<ACT_SUBTRACT>(point::subtract)
                                .set<ACT_PICK>(point::pick)
                                .set<ACT_REVERSE>(point::reverse));
}

}  // namespace kov::point3d

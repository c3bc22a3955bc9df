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

void init() { point::register_family_type(TYPE_POINT3D, "point3D!"); }

}  // namespace kov::point3d

// `sin`, `cos` and `tan` of an angle in radians: their library source is
// one call of `sine/radians`, `cosine/radians` or `tangent/radians`, which
// answers a float! and raises nothing for the float! their spec takes. The
// entry answers it through the natives' own computation. Anything but a
// float! (none reaches it past the argument check) declines.
#include "evaluator/trig-bodies.h"

#include "datatypes/float.h"
#include "evaluator/checks.h"
#include "evaluator/native-bodies.h"

namespace kov::trig_bodies {

namespace {

Status trig(Cell* args, int mode, bool& declined) {
    if (cell::type(&args[0]) != TYPE_FLOAT) {
        declined = true;
        return STATUS_OK;
    }
    float_::set_result(math::trig_in_radians(cell::get_double(&args[0]), mode));
    return STATUS_OK;
}

Status sin(Cell* args, bool& declined) { return trig(args, math::kSine, declined); }
Status cos(Cell* args, bool& declined) { return trig(args, math::kCosine, declined); }
Status tan(Cell* args, bool& declined) { return trig(args, math::kTangent, declined); }

}  // namespace

void install() {
    native_bodies::set(native_bodies::SLOT_SIN, "sin", "angle", sin);
    native_bodies::set(native_bodies::SLOT_COS, "cos", "angle", cos);
    native_bodies::set(native_bodies::SLOT_TAN, "tan", "angle", tan);
}

}  // namespace kov::trig_bodies

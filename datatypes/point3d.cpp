#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::point3d {

void init() { datatype::register_type(TYPE_POINT3D, 0, "point3D!", ActionRow::empty()); }

}  // namespace kov::point3d

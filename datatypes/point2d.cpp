#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::point2d {

void init() { datatype::register_type(TYPE_POINT2D, 0, "point2D!", ActionRow::empty()); }

}  // namespace kov::point2d

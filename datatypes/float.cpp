#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::float_ {

void init() { datatype::register_type(TYPE_FLOAT, 0, "float!", ActionRow::empty()); }

}  // namespace kov::float_

#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::vector {

void init() { datatype::register_type(TYPE_VECTOR, TYPE_STRING, "vector!", ActionRow::empty()); }

}  // namespace kov::vector

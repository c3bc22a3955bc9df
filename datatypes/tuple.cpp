#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::tuple {

void init() { datatype::register_type(TYPE_TUPLE, 0, "tuple!", ActionRow::empty()); }

}  // namespace kov::tuple

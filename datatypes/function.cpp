#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::function {

void init() { datatype::register_type(TYPE_FUNCTION, TYPE_CONTEXT, "function!", ActionRow::empty()); }

}  // namespace kov::function

#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::routine {

void init() { datatype::register_type(TYPE_ROUTINE, TYPE_FUNCTION, "routine!", ActionRow::empty()); }

}  // namespace kov::routine

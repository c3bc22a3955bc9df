#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::none {

void init() { datatype::register_type(TYPE_NONE, 0, "none!", ActionRow::empty()); }

}  // namespace kov::none

#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::unset {

void init() { datatype::register_type(TYPE_UNSET, 0, "unset!", ActionRow::empty()); }

}  // namespace kov::unset

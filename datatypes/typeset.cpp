#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::typeset {

void init() { datatype::register_type(TYPE_TYPESET, 0, "typeset!", ActionRow::empty()); }

}  // namespace kov::typeset

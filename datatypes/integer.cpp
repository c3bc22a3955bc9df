#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::integer {

void init() { datatype::register_type(TYPE_INTEGER, 0, "integer!", ActionRow::empty()); }

}  // namespace kov::integer

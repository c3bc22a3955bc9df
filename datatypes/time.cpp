#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::time {

void init() { datatype::register_type(TYPE_TIME, TYPE_FLOAT, "time!", ActionRow::empty()); }

}  // namespace kov::time

#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::percent {

void init() { datatype::register_type(TYPE_PERCENT, TYPE_FLOAT, "percent!", ActionRow::empty()); }

}  // namespace kov::percent

#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::money {

void init() { datatype::register_type(TYPE_MONEY, 0, "money!", ActionRow::empty()); }

}  // namespace kov::money

#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::pair {

void init() { datatype::register_type(TYPE_PAIR, 0, "pair!", ActionRow::empty()); }

}  // namespace kov::pair

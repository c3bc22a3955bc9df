#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::bitset {

void init() { datatype::register_type(TYPE_BITSET, 0, "bitset!", ActionRow::empty()); }

}  // namespace kov::bitset

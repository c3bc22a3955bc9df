#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::hash {

void init() { datatype::register_type(TYPE_HASH, TYPE_BLOCK, "hash!", ActionRow::empty()); }

}  // namespace kov::hash

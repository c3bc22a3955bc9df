#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::block {

void init() { datatype::register_type(TYPE_BLOCK, TYPE_SERIES, "block!", ActionRow::empty()); }

}  // namespace kov::block

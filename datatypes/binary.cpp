#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::binary {

void init() { datatype::register_type(TYPE_BINARY, TYPE_STRING, "binary!", ActionRow::empty()); }

}  // namespace kov::binary

#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::path {

void init() { datatype::register_type(TYPE_PATH, TYPE_BLOCK, "path!", ActionRow::empty()); }

}  // namespace kov::path

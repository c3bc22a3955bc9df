#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::error {

void init() { datatype::register_type(TYPE_ERROR, TYPE_OBJECT, "error!", ActionRow::empty()); }

}  // namespace kov::error

#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::object {

void init() { datatype::register_type(TYPE_OBJECT, 0, "object!", ActionRow::empty()); }

}  // namespace kov::object

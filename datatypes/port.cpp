#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::port {

void init() { datatype::register_type(TYPE_PORT, TYPE_OBJECT, "port!", ActionRow::empty()); }

}  // namespace kov::port

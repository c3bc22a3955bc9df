#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::handle {

void init() { datatype::register_type(TYPE_HANDLE, TYPE_INTEGER, "handle!", ActionRow::empty()); }

}  // namespace kov::handle

#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::native {

void init() { datatype::register_type(TYPE_NATIVE, 0, "native!", ActionRow::empty()); }

}  // namespace kov::native

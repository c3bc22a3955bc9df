#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::logic {

void init() { datatype::register_type(TYPE_LOGIC, 0, "logic!", ActionRow::empty()); }

}  // namespace kov::logic

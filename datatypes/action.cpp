#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::action {

void init() { datatype::register_type(TYPE_ACTION, TYPE_NATIVE, "action!", ActionRow::empty()); }

}  // namespace kov::action

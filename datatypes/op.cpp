#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::op {

void init() { datatype::register_type(TYPE_OP, TYPE_NATIVE, "op!", ActionRow::empty()); }

}  // namespace kov::op

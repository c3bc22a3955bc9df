#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::context {

void init() { datatype::register_type(TYPE_CONTEXT, 0, "context!", ActionRow::empty()); }

}  // namespace kov::context

#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::series {

void init() { datatype::register_type(TYPE_SERIES, 0, "series!", ActionRow::empty()); }

}  // namespace kov::series

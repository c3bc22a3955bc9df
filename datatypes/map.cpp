#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::map {

void init() { datatype::register_type(TYPE_MAP, 0, "map!", ActionRow::empty()); }

}  // namespace kov::map

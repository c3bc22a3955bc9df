#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::tag {

void init() { datatype::register_type(TYPE_TAG, TYPE_STRING, "tag!", ActionRow::empty()); }

}  // namespace kov::tag

#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::image {

void init() { datatype::register_type(TYPE_IMAGE, TYPE_SERIES, "image!", ActionRow::empty()); }

}  // namespace kov::image

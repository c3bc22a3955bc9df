#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::url {

void init() { datatype::register_type(TYPE_URL, TYPE_STRING, "url!", ActionRow::empty()); }

}  // namespace kov::url

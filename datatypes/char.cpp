#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::char_ {

void init() { datatype::register_type(TYPE_CHAR, TYPE_INTEGER, "char!", ActionRow::empty()); }

}  // namespace kov::char_

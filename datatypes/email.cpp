#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::email {

void init() { datatype::register_type(TYPE_EMAIL, TYPE_STRING, "email!", ActionRow::empty()); }

}  // namespace kov::email

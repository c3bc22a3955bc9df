#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::paren {

void init() { datatype::register_type(TYPE_PAREN, TYPE_BLOCK, "paren!", ActionRow::empty()); }

}  // namespace kov::paren

#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::triple {

void init() { datatype::register_type(TYPE_TRIPLE, 0, "triple!", ActionRow::empty()); }

}  // namespace kov::triple

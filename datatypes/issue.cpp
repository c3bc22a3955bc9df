#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::issue {

void init() { datatype::register_type(TYPE_ISSUE, TYPE_WORD, "issue!", ActionRow::empty()); }

}  // namespace kov::issue

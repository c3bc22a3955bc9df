#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::symbol {

void init() { datatype::register_type(TYPE_SYMBOL, 0, "symbol!", ActionRow::empty()); }

}  // namespace kov::symbol

#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::word {

void init() { datatype::register_type(TYPE_WORD, TYPE_SYMBOL, "word!", ActionRow::empty()); }

}  // namespace kov::word

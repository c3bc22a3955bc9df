#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::get_word {

void init() { datatype::register_type(TYPE_GET_WORD, TYPE_WORD, "get-word!", ActionRow::empty()); }

}  // namespace kov::get_word

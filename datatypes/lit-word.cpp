#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::lit_word {

void init() { datatype::register_type(TYPE_LIT_WORD, TYPE_WORD, "lit-word!", ActionRow::empty()); }

}  // namespace kov::lit_word

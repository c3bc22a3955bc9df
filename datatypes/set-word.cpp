/*
 * Registers set-word! on top of word! with an empty action row.
 */
#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::set_word {

void init() { datatype::register_type(TYPE_SET_WORD, TYPE_WORD, "set-word!", ActionRow::empty()); }

}  // namespace kov::set_word

#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::lit_path {

void init() { datatype::register_type(TYPE_LIT_PATH, TYPE_PATH, "lit-path!", ActionRow::empty()); }

}  // namespace kov::lit_path

#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::refinement {

void init() { datatype::register_type(TYPE_REFINEMENT, TYPE_WORD, "refinement!", ActionRow::empty()); }

}  // namespace kov::refinement

#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::ref {

void init() { datatype::register_type(TYPE_REF, TYPE_STRING, "ref!", ActionRow::empty()); }

}  // namespace kov::ref

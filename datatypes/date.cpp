#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::date {

void init() { datatype::register_type(TYPE_DATE, 0, "date!", ActionRow::empty()); }

}  // namespace kov::date

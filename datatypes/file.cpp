#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::file {

void init() { datatype::register_type(TYPE_FILE, TYPE_URL, "file!", ActionRow::empty()); }

}  // namespace kov::file

#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::set_path {

void init() { datatype::register_type(TYPE_SET_PATH, TYPE_PATH, "set-path!", ActionRow::empty()); }

}  // namespace kov::set_path

/*
 * Registers get-path! on top of path! with an empty action row.
 */
#include "datatypes/datatype.h"
#include "datatypes/types.h"

namespace kov::get_path {

void init() { datatype::register_type(TYPE_GET_PATH, TYPE_PATH, "get-path!", ActionRow::empty()); }

}  // namespace kov::get_path

// A guard for runtime code that takes a value of one datatype only (the
// image constructors): anything else is the caller's invalid argument.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::typecheck {

// Raises script `invalid-arg` with the value when its type id differs.
void expect_type(const Cell* value, uint32_t type);

}  // namespace kov::typecheck

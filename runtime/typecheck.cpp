/*
 * Compares a cell's type id and raises a script error on mismatch.
 */
#include "runtime/typecheck.h"

#include "runtime/error.h"

namespace kov::typecheck {

void expect_type(const Cell* value, uint32_t type) {
    if (cell::type(value) != type) error::fire(err::script::invalid_arg, value);
}

}  // namespace kov::typecheck

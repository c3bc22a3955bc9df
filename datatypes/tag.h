// tag!, email! and ref!: text types stored exactly as string!, which differ
// only in how they print and, for email!, in two path fields.
#pragma once

#include "runtime/cell.h"

namespace kov::tag {
// Pushes a copy of a tag! cell.
Cell* push(const Cell* tag);
}  // namespace kov::tag

namespace kov::ref {
// Pushes a copy of a ref! cell.
Cell* push(const Cell* ref);
}  // namespace kov::ref

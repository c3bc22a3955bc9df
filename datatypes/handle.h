// handle!: an opaque 32-bit platform handle with a class number, printed
// and compared but never made or changed by the language.
//
// Cell: word 1 the class (0 null, 1 fd, 2 monitor, 3 window, 4 font,
// 5 rich-text), word 2 the handle value (a registry id for host objects),
// word 3 the external-resource handle of a platform object the value owns,
// or -1; the collector keeps that resource alive while the value is
// reachable.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::handle {

constexpr uint32_t CLASS_NULL = 0;
constexpr uint32_t CLASS_WINDOW = 3;

Cell* make_at(Cell* c, uint32_t value, uint32_t klass);
// Writes the handle into the current call's result slot.
Cell* box(uint32_t value, uint32_t klass);
Cell* make_in(const Cell* block_value, uint32_t value, uint32_t klass);
Cell* push_null();

}  // namespace kov::handle

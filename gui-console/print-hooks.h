// The GUI console's print hooks: once `add-gui-print` has registered them,
// everything the program prints ends in the terminal's `vprint`, which
// appends it to the console's scroll-back buffer.
//
// - The value hook gets the text `print` and `prin` formed and the
//   line-feed flag. Near the end of the stacks (60 frames or 80 cells
//   left) it raises internal `stack-overflow` in the printing caller
//   before any of the console's language code runs. Tracing is off while
//   the console's own code runs and is put back afterwards; an error of
//   `vprint` travels to the caller of `print`.
// - The text hook gets the runtime's own messages as units of 1 (UTF-8,
//   invalid bytes read as U+FFFD, never an error), 2 or 4 bytes, decodes
//   them into one string it reuses (`gui-console-buffer`, a root cell) and
//   hands that to the value hook without a line feed.
//
// The architecture chapter: docs/architecture/consoles.md
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::gui_console {

// Room the value hook leaves on the stacks before it prints.
constexpr uint32_t kFramesKept = 60;
constexpr uint32_t kCellsKept = 80;

// The routine behind `add-gui-print`: appends the buffer cell to the root
// block and registers both hooks (again at every call).
void add_gui_print();

// The hooks themselves, for tests that call them directly.
void print_value(const Cell* value, uint32_t flags);
void print_text(const void* text, uint32_t length, uint32_t unit);

}  // namespace kov::gui_console

// Output hooks: every piece of output the runtime produces passes through
// them. Value-print hooks receive each value that `print` and `prin` hand
// over; raw-output hooks receive runs of text units. With no hook
// registered, output is silently dropped: the runtime itself never writes to
// a terminal. Hooks are called in registration order.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::hooks {

using PrintHook = void (*)(const Cell* value, uint32_t flags);
using OutputHook = void (*)(const void* text, uint32_t length, uint32_t unit);

void init();
void free_all();

// Either callback may be null.
void add(PrintHook print, OutputHook output);

void call_print(const Cell* value, uint32_t flags);
void call_output(const void* text, uint32_t length, uint32_t unit);

// Convenience for runtime messages: UTF-8 text through the raw-output hooks.
void output_text(const char* text);

int print_capacity();
int output_capacity();

}  // namespace kov::hooks

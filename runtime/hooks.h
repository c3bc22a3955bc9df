// Output hooks: every piece of output the runtime produces passes through
// them. Value-print hooks receive each value that `print` and `prin` hand
// over; raw-output hooks receive runs of text units. With no hook
// registered, output is silently dropped: the runtime itself never writes to
// a terminal. Hooks are called in registration order. A hook that holds
// text back (a buffered stream) registers a flush hook too, so code that
// writes to a descriptor directly can first send on what was printed.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::hooks {

using PrintHook = void (*)(const Cell* value, uint32_t flags);
using OutputHook = void (*)(const void* text, uint32_t length, uint32_t unit);
using FlushHook = void (*)();

void init();
void free_all();

// Either callback may be null.
void add(PrintHook print, OutputHook output);
void add_flush(FlushHook flush);

void call_print(const Cell* value, uint32_t flags);
void call_output(const void* text, uint32_t length, uint32_t unit);
// Every flush hook, so what the hooks hold goes out before the caller's own
// output.
void flush();

// Convenience for runtime messages: UTF-8 text through the raw-output hooks.
void output_text(const char* text);

int print_capacity();
int output_capacity();

}  // namespace kov::hooks

// The language library at start-up: its modules become the literal table
// (step 26 of runtime initialisation), then their top-level code runs in
// boot order, and the process is handed over.
//
// Literal N is module N's block, whichever way the library was embedded:
// the blob's one decode appends them (its set records have set the
// datatype words, actions and natives already and take no literal); the
// source texts are all lexed, headers dropped, before the first runs, so
// global words come into being in the same order. The boot load runs with
// the collector off and the start-up flag set.
//
// The architecture chapter: docs/architecture/boot-and-library.md
#pragma once

#include <cstdint>
#include <string>

#include "boot/boot-data.h"
#include "runtime/cell.h"

namespace kov::boot {

// Step 26: loads the library's modules into the literal table. Nothing
// without a library.
void load_library(const boot_data::Library* library);

// The modules' top-level code, in boot order, outside any try: first the
// bare `make` the typesets are made with, then each module, with the steps
// run in C++ at their places (the system object's fields the runtime
// fills, after step 5; the settings, step 12) and `null-handle`, which
// no module can write, after step 3. Errors are raised.
void run_library();

// Literal n of the library load: module n's block.
Cell* module_literal(uint32_t n);
uint32_t module_count();

// Step 12's cache folder: HOME, or the password entry's home when HOME is
// unset, empty or relative, followed by "/.kov/"; empty when neither is an
// absolute path in UTF-8. Never a shared folder.
std::string cache_folder();

}  // namespace kov::boot

// Runtime initialisation, in its fixed order, and the teardown at exit.
//
// `init_runtime` runs the numbered steps of start-up on the calling thread,
// each a module's own initialiser: memory and the datatypes first, then the
// root block, the stacks, the symbol table and the global context, the
// natives and routines, the services of io/ with the routine slots of the
// floors above, the lexer, the library's literal table, the interpreter,
// and last the collector. The library's own steps (its modules, and the C++
// steps 12, 13 and 15 between them) run afterwards in `run_library`
// (library-boot.h). `shutdown_runtime` frees what start-up made, the GUI
// first, so a process (a test, a fuzz target) can bring the runtime up
// again.
//
// The architecture chapter: docs/architecture/boot-and-library.md
#pragma once

#include "boot/boot-data.h"

namespace kov::boot {

// Brings up every runtime module and loads the library into the literal
// table (step 26; skipped without one). The collector stays disabled.
void init_runtime(const boot_data::Library* library = nullptr);

// Returns everything the runtime took from the system.
void shutdown_runtime();

}  // namespace kov::boot

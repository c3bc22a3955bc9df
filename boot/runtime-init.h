// Runtime initialisation, in its fixed order, and the teardown at exit.
#pragma once

#include "boot/boot-data.h"

namespace kov::boot {

// Brings up every runtime module and loads the library into the literal
// table (step 26; skipped without one). The collector stays disabled.
void init_runtime(const boot_data::Library* library = nullptr);

// Returns everything the runtime took from the system.
void shutdown_runtime();

}  // namespace kov::boot

// Runtime initialisation, in its fixed order, and the teardown at exit.
#pragma once

namespace kov::boot {

// Brings up every runtime module. The collector stays disabled.
void init_runtime();

// Returns everything the runtime took from the system.
void shutdown_runtime();

}  // namespace kov::boot

#include "boot/boot-data.h"

namespace kov::boot_data {

namespace {
const Library* g_library = nullptr;  // constant-initialised: set before any dynamic initialiser reads it
}

const Library* embedded() { return g_library; }

void set_embedded(const Library* library) { g_library = library; }

}  // namespace kov::boot_data

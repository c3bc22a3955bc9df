/*
 * Holds the one registered library pointer for start-up to read, and derives a module's console
 * from its path and step.
 */
#include "boot/boot-data.h"

#include <string_view>

namespace kov::boot_data {

namespace {
const Library* g_library = nullptr;  // constant-initialised: set before any dynamic initialiser reads it
}

const Library* embedded() { return g_library; }

void set_embedded(const Library* library) { g_library = library; }

Console console_of(const char* path, uint32_t step) {
    std::string_view p(path);
    size_t slash = p.find_last_of('/');
    std::string_view folder = slash == std::string_view::npos ? std::string_view() : p.substr(0, slash);
    size_t parent = folder.find_last_of('/');
    // Only the last folder counts: "src/library/26-x.kov" gives "library", while a path without a
    // slash leaves it empty and serves both consoles.
    if (parent != std::string_view::npos) folder = folder.substr(parent + 1);
    if (folder == "gui-console") return GUI_CONSOLE;
    if (folder == "library" && step >= kFirstConsoleStep) return TERMINAL_CONSOLE;
    return BOTH_CONSOLES;
}

}  // namespace kov::boot_data

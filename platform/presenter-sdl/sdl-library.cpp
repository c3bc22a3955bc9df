/*
 * Fills one process-wide table of SDL functions at the first request and hands out its address
 * from then on. A failed load is remembered too, so it is not tried again.
 */
#include "platform/presenter-sdl/sdl-library.h"

#include <iterator>

#include "runtime/system-library.h"

namespace kov::presenter_sdl {

namespace {

Table g_library;
bool g_tried = false;
bool g_loaded = false;
const Table* g_override = nullptr;

}  // namespace

const Table* sdl() {
    if (g_override) return g_override;
    if (!g_tried) {
        g_tried = true;
        Table& api = g_library;
#define KOV_SDL_ENTRY(name) {#name, reinterpret_cast<void**>(&api.name)},
        // The function list leaves SDL_GetWindowWMInfo out, so its slot is added here.
        const system_library::Entry entries[] = {KOV_SDL_FUNCTIONS(KOV_SDL_ENTRY) KOV_SDL_ENTRY(SDL_GetWindowWMInfo)};
#undef KOV_SDL_ENTRY
        g_loaded = system_library::load(kSdlLibrary, entries, std::size(entries));
    }
    return g_loaded ? &g_library : nullptr;
}

void use_table(const Table* table) { g_override = table; }

}  // namespace kov::presenter_sdl

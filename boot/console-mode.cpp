#include "boot/console-mode.h"

#include <cstdlib>
#include <cstring>

#include "platform/appkit/presenter.h"
#include "platform/presenter-sdl/presenter.h"

namespace kov::console_mode {

namespace {
Mode g_mode = Mode::TERMINAL;
}

Mode decide() {
    // The desktop's presenter is there to be chosen; `headless` asks it
    // whether its display opens.
    presenter_sdl::register_presenter();
    const char* asked = std::getenv("KOV_CONSOLE");
    bool gui = !appkit::headless() || (asked && std::strcmp(asked, "gui") == 0);
    g_mode = gui ? Mode::GUI : Mode::TERMINAL;
    return g_mode;
}

Mode current() { return g_mode; }

bool gui() { return g_mode == Mode::GUI; }

void set(Mode mode) { g_mode = mode; }

}  // namespace kov::console_mode

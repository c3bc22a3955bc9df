#include "boot/console-mode.h"

#include <cstdlib>
#include <cstring>

#include "platform/appkit/presenter.h"

namespace kov::console_mode {

namespace {
Mode g_mode = Mode::TERMINAL;
}

Mode decide() {
    const char* asked = std::getenv("KOV_CONSOLE");
    bool gui = !appkit::headless() || (asked && std::strcmp(asked, "gui") == 0);
    g_mode = gui ? Mode::GUI : Mode::TERMINAL;
    return g_mode;
}

Mode current() { return g_mode; }

bool gui() { return g_mode == Mode::GUI; }

void set(Mode mode) { g_mode = mode; }

}  // namespace kov::console_mode

/*
 * Keeps the process alive through X errors and asks for a fixed-size window frame, calling Xlib
 * through function pointers looked up with dlsym. watch_x11_errors installs process-wide handlers
 * and stores the callback that on_io_error runs when the connection is lost;
 * keep_process_on_x11_loss then covers the display behind one SDL window. A failed lookup makes
 * these functions return false, except that a missing XSetErrorHandler is passed over.
 */
#include "platform/presenter-sdl/x11-connection.h"

#include <dlfcn.h>

#include <SDL_syswm.h>

#include "platform/presenter-sdl/sdl-library.h"

namespace kov::presenter_sdl {

namespace {

using IoErrorHandler = int (*)(Display*);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
using ErrorHandler = int (*)(Display*, XErrorEvent*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
using ExitHandler = void (*)(Display*, void*);
using SetIoErrorExitHandler = void (*)(Display*, ExitHandler, void*);

void (*g_lost)() = nullptr;
// Never reset, so the callback runs at most once per process, even after a second watch_x11_errors
// call has replaced it.
bool g_told = false;

// RTLD_NOLOAD yields a handle only if the library is in the process already, and the static keeps
// the first answer, null included. A first call made before SDL has loaded X11 would leave later
// calls with null too.
void* xlib() {
    static void* handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    return handle;
}

int on_io_error(Display*) {
    if (!g_told && g_lost) {
        g_told = true;
        g_lost();
    }
    return 0;
}

// Returning keeps the process: the display is dead, the calls on it fail.
void on_exit(Display*, void*) {}

// The request failed; what it was about is gone already.
int on_protocol_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool watch_x11_errors(void (*lost)()) {
    // Stored first, so that a handler called right after its installation finds it.
    g_lost = lost;
    void* x = xlib();
    auto set = x ? reinterpret_cast<SetIoErrorHandler>(dlsym(x, "XSetIOErrorHandler")) : nullptr;
    if (!set) return false;
    set(on_io_error);
    if (auto set_protocol = reinterpret_cast<SetErrorHandler>(dlsym(x, "XSetErrorHandler"))) set_protocol(on_protocol_error);
    return true;
}

bool keep_process_on_x11_loss(const Table* api, SDL_Window* window) {
    void* x = xlib();
    auto set = x ? reinterpret_cast<SetIoErrorExitHandler>(dlsym(x, "XSetIOErrorExitHandler")) : nullptr;
    if (!set || !api || !window) return false;
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo reads the version to know which layout the caller was built with, so it
    // must be filled in before the call.
    SDL_VERSION(&info.version);
    if (!api->SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return false;
    set(info.info.x11.display, on_exit, nullptr);
    return true;
}

bool fixed_size_decorations(const Table* api, SDL_Window* window, bool minimisable) {
    void* x = xlib();
    using InternAtom = unsigned long (*)(Display*, const char*, int);
    using ChangeProperty = int (*)(Display*, unsigned long, unsigned long, unsigned long, int, int,
                                   const unsigned char*, int);
    auto intern = x ? reinterpret_cast<InternAtom>(dlsym(x, "XInternAtom")) : nullptr;
    auto change = x ? reinterpret_cast<ChangeProperty>(dlsym(x, "XChangeProperty")) : nullptr;
    if (!intern || !change || !api || !window) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!api->SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return false;
    Display* display = info.info.x11.display;
    unsigned long hints_atom = intern(display, "_MOTIF_WM_HINTS", 0);
    if (!hints_atom) return false;
    // flags (functions, decorations), functions, decorations, input mode,
    // status; a property of format 32 is an array of longs.
    constexpr long kFunctions = 1, kDecorations = 2;
    constexpr long kFuncMove = 4, kFuncMinimise = 8, kFuncClose = 32;
    constexpr long kDecorBorder = 2, kDecorTitle = 8, kDecorMenu = 16, kDecorMinimise = 32;
    // With minimisable the array is {3, 44, 58, 0, 0}, without it {3, 36, 26, 0, 0}.
    long hints[5] = {kFunctions | kDecorations, kFuncMove | kFuncClose | (minimisable ? kFuncMinimise : 0),
                     kDecorBorder | kDecorTitle | kDecorMenu | (minimisable ? kDecorMinimise : 0), 0, 0};
    constexpr int kPropModeReplace = 0;
    change(display, static_cast<unsigned long>(info.info.x11.window), hints_atom, hints_atom, 32, kPropModeReplace,
           reinterpret_cast<const unsigned char*>(hints), 5);
    return true;
}

}  // namespace kov::presenter_sdl

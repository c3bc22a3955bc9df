// The display library, opened at its first use.
//
// The on-screen presenter reaches SDL through one table of the functions it
// calls, each typed from SDL's own header, filled the first time a display
// is asked for. The library is not linked: it brings the sound servers and
// the X and Wayland client libraries along, which would cost every start,
// headless ones included. A machine without it (or with an SDL that lacks
// one of the functions) just has no display, and every run is headless.
//
// Tests of the presenter's window handling put a table of their own in
// place of the library's (`use_table`), so nothing needs a display.
#pragma once

#include <SDL.h>

struct SDL_SysWMinfo;

namespace kov::presenter_sdl {

#define KOV_SDL_FUNCTIONS(X)                                                                              \
    X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_GetError) X(SDL_SetHint) X(SDL_GetCurrentVideoDriver)      \
    X(SDL_GetNumVideoDisplays) X(SDL_GetDisplayBounds) X(SDL_GetDisplayUsableBounds) X(SDL_GetDisplayDPI)       \
    X(SDL_CreateWindow) X(SDL_DestroyWindow) X(SDL_ShowWindow) X(SDL_RaiseWindow) X(SDL_SetWindowTitle)        \
    X(SDL_SetWindowPosition) X(SDL_GetWindowPosition) X(SDL_SetWindowSize) X(SDL_GetWindowSize)                 \
    X(SDL_SetWindowMinimumSize) X(SDL_MinimizeWindow) X(SDL_MaximizeWindow) X(SDL_RestoreWindow)                \
    X(SDL_SetWindowFullscreen) X(SDL_GetWindowFlags) X(SDL_GetWindowID) X(SDL_GetWindowDisplayIndex)           \
    X(SDL_SetWindowAlwaysOnTop) X(SDL_SetWindowModalFor) X(SDL_SetWindowInputFocus) X(SDL_CreateRenderer) X(SDL_DestroyRenderer) X(SDL_CreateSoftwareRenderer)      \
    X(SDL_GetRendererInfo) X(SDL_GetRendererOutputSize) X(SDL_CreateTexture) X(SDL_DestroyTexture)              \
    X(SDL_UpdateTexture) X(SDL_SetRenderDrawColor) X(SDL_RenderClear) X(SDL_RenderCopy) X(SDL_RenderPresent)   \
    X(SDL_PumpEvents) X(SDL_PeepEvents) X(SDL_WaitEventTimeout) X(SDL_PushEvent) X(SDL_StartTextInput)          \
    X(SDL_SetTextInputRect) X(SDL_GetGlobalMouseState) X(SDL_CreateSystemCursor) X(SDL_CreateColorCursor)      \
    X(SDL_SetCursor) X(SDL_FreeCursor) X(SDL_CreateRGBSurfaceWithFormatFrom) X(SDL_CreateRGBSurfaceWithFormat) \
    X(SDL_FreeSurface) X(SDL_GetClipboardText) X(SDL_SetClipboardText) X(SDL_free)

#define KOV_SDL_SLOT(name) decltype(&::name) name = nullptr;
struct Table {
    KOV_SDL_FUNCTIONS(KOV_SDL_SLOT)
    // Its header brings the X11 headers along: typed by hand.
    SDL_bool (*SDL_GetWindowWMInfo)(SDL_Window*, SDL_SysWMinfo*) = nullptr;
};
#undef KOV_SDL_SLOT

// The library's file name (the ABI the header describes).
inline constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

// The table in use: the library's, opened and filled at the first call, or
// one a test installed; nullptr when the library cannot be had.
const Table* sdl();
// Puts a table in place of the library's (nullptr goes back to the library).
// The table must outlive its use.
void use_table(const Table* table);

}  // namespace kov::presenter_sdl

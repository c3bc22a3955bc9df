// The end of an X server's connection.
//
// Xlib ends the process when its connection breaks (the server stopped),
// from inside whatever call noticed it. The presenter wants a close
// request to every window instead, so that programs end as they would
// when a user closed them. Two handlers of Xlib's see to it: the I/O error
// handler tells the presenter (`lost`, at most once), and the per-display
// exit handler returns instead of exiting, so that the call that noticed
// comes back (failing) and the presenter acts at its next pass. No other
// call must reach the display after that. The exit handler must be set
// before the loss (Xlib reads it first), and only the connection the
// windows use has one: nothing may make the library use another (its
// wake-up connection, which events pushed during a wait use).
//
// A protocol error (a request about a window that went meanwhile: a menu
// or panel closed between a request and its answer) is no reason to end
// either: Xlib's default error handler would print it and exit, so a
// handler of our own lets it pass.
//
// Xlib is reached through the library the display library already loaded;
// this file alone sees its headers.
#pragma once

#include <SDL.h>

namespace kov::presenter_sdl {

struct Table;

// The I/O and protocol error handlers, set once the display opened
// (process-wide).
bool watch_x11_errors(void (*lost)());
// The exit handler of the display `window` talks to; false when Xlib has
// none (before 1.7, it then still exits once the handler returned).
bool keep_process_on_x11_loss(const Table* api, SDL_Window* window);

// Asks the window manager for a title bar without a maximise button (and
// without a minimise button unless `minimisable`) for a window of a fixed
// size: the Motif hints, which SDL sets to "all decorations" for a titled
// window. False off X11.
bool fixed_size_decorations(const Table* api, SDL_Window* window, bool minimisable);

}  // namespace kov::presenter_sdl

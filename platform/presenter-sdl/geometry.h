// Where a window of the framework lies on the display library's desktop.
//
// The framework keeps window frames with the origin at the main screen's
// bottom left, y up, and a frame holds the content with the title bar
// above it (`title_bar` points; the desktop draws its own). The library
// places a window's client area by its top-left corner, y down from the
// top of the main display. The client area is the content with the menu
// strip (`strip` points, 0 for a window without a menu bar) above it.
//
// A window manager may place or size a window otherwise than asked; the
// frame the framework keeps is then the one made from what the window
// really got (`frame_for_client`), never the one asked for.
#pragma once

#include "platform/appkit/appkit.h"

namespace kov::presenter_sdl {

struct ClientRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const ClientRect&) const = default;
};

struct Placement {
    double screen_height = 0;  // the main screen's, in points
    double title_bar = 0;      // of the framework's frame
    double strip = 0;          // the menu strip above the content
};

// The client area for a frame, and the frame for a client area.
ClientRect client_for_frame(const objc::Rect& frame, const Placement& p);
objc::Rect frame_for_client(const ClientRect& client, const Placement& p);

// A client point as a point of the window's base coordinates (the
// framework's, y up from the bottom of the content); false inside the
// strip.
bool base_point(double x, double y, double content_height, const Placement& p, objc::Point* out);
// A point of the library's desktop on the framework's screen, and back.
objc::Point screen_point(double x, double y, double screen_height);

}  // namespace kov::presenter_sdl

/*
 * Converts between bottom-left, y-up frames and top-left, y-down client areas by flipping y
 * against the screen height and trading the title bar for the strip.
 */
#include "platform/presenter-sdl/geometry.h"

#include <climits>
#include <cmath>

namespace kov::presenter_sdl {

namespace {

// Whole points; what no int holds is pinned to the range.
int whole(double v) {
    // NaN and infinities become 0; the range test below comes before the cast because converting
    // an out-of-range double to int is undefined.
    if (!std::isfinite(v)) return 0;
    double r = std::round(v);
    return r < INT_MIN ? INT_MIN : r > INT_MAX ? INT_MAX : int(r);
}

}  // namespace

ClientRect client_for_frame(const objc::Rect& f, const Placement& p) {
    double content_h = f.size.height - p.title_bar;
    if (content_h < 0) content_h = 0;
    ClientRect c;
    c.x = whole(f.origin.x);
    // With screen 900, title bar 22, strip 24 and a frame at y 100 of height 522, the content is
    // 500 high, y is 900 - 600 - 24 = 276 and h is 524; frame_for_client turns these back into 100
    // and 522.
    c.y = whole(p.screen_height - (f.origin.y + content_h) - p.strip);
    c.w = whole(f.size.width);
    c.h = whole(content_h + p.strip);
    return c;
}

objc::Rect frame_for_client(const ClientRect& c, const Placement& p) {
    double content_h = double(c.h) - p.strip;
    if (content_h < 0) content_h = 0;
    objc::Rect f;
    f.origin.x = c.x;
    f.origin.y = p.screen_height - (double(c.y) + p.strip + content_h);
    f.size.width = c.w;
    f.size.height = content_h + p.title_bar;
    return f;
}

bool base_point(double x, double y, double content_height, const Placement& p, objc::Point* out) {
    // Inside the strip *out is left untouched; y equal to the strip's height is already the
    // content's top edge.
    if (y < p.strip) return false;
    *out = objc::Point{x, content_height - (y - p.strip)};
    return true;
}

objc::Point screen_point(double x, double y, double screen_height) { return objc::Point{x, screen_height - y}; }

}  // namespace kov::presenter_sdl

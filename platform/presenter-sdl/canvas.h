// A window's picture on the display: a renderer of the display library and
// one streaming texture that holds what the window shows (the menu strip
// on top, the content below it), in points.
//
// Only what a display pass drew travels: `upload` copies a rectangle of a
// bitmap into the texture. `present` draws the texture, scaled by the
// window's pixel ratio on a high-density display, and shows the frame; an
// exposure needs no more than that, the texture keeping the picture.
//
// The texture never outgrows what the window can show or what the
// renderer can hold: a bigger content is cut at its right and bottom
// edges, and a window with nothing to show (minimised: a 0x0 drawable)
// presents nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/appkit/foundation.h"
#include "platform/presenter-sdl/sdl-library.h"

namespace kov::presenter_sdl {

class Canvas {
public:
    // Takes the renderer (destroyed with the canvas).
    Canvas(const Table* api, SDL_Renderer* renderer);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Makes the texture hold `width` x `height` points, at most the
    // renderer's limit; answers whether the picture was lost (a new
    // texture, to be filled again).
    bool resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    // The renderer lost its textures: the next resize makes them again.
    void reset();
    // The display is gone: the canvas forgets the library's renderer and
    // textures without a call (what they held goes with the process).
    void abandon();

    // Copies `w` x `h` pixels of the bitmap from (sx, sy) to (dx, dy) of
    // the texture, cut to both.
    void upload(const appkit::Bitmap& from, int sx, int sy, int w, int h, int dx, int dy);
    // Draws the texture and shows the frame. `ratio` is pixels per point.
    void present(double ratio);
    // Pixels per point of the renderer's output for a window `points` wide
    // (1 when either is unknown).
    double pixel_ratio(int window_width) const;
    SDL_Renderer* renderer() const { return renderer_; }

private:
    const Table* api_;
    SDL_Renderer* renderer_;
    SDL_Texture* texture_ = nullptr;
    int width_ = 0, height_ = 0;
    int max_width_ = 16384, max_height_ = 16384;
};

}  // namespace kov::presenter_sdl

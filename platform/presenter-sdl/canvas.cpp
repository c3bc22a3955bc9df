/*
 * Carries painted pixels to the window: resize sets the texture's size, upload fills parts of it,
 * and present copies the whole to the renderer's output. A null texture_ goes with zero width_ and
 * height_; abandon, reset and resize clear all three together. When resize answers true the old
 * pixels are gone, so the caller has to upload again before the next present.
 */
#include "platform/presenter-sdl/canvas.h"

#include <algorithm>
#include <cmath>

namespace kov::presenter_sdl {

namespace {

// The bitmaps' words are cairo's ARGB32 in native order, the library's
// ARGB8888: opaque windows need no conversion.
constexpr uint32_t kFormat = SDL_PIXELFORMAT_ARGB8888;

}  // namespace

Canvas::Canvas(const Table* api, SDL_Renderer* renderer) : api_(api), renderer_(renderer) {
    SDL_RendererInfo info{};
    // A limit reported as 0, or a failed query, leaves the default of 16384 in place.
    if (api_->SDL_GetRendererInfo(renderer_, &info) == 0) {
        if (info.max_texture_width > 0) max_width_ = info.max_texture_width;
        if (info.max_texture_height > 0) max_height_ = info.max_texture_height;
    }
}

// The texture goes first: SDL_DestroyRenderer frees its textures, and destroying one afterwards
// would touch freed memory. After abandon both pointers are null and neither call is made.
Canvas::~Canvas() {
    reset();
    if (renderer_) api_->SDL_DestroyRenderer(renderer_);
}

void Canvas::abandon() {
    renderer_ = nullptr;
    texture_ = nullptr;
    width_ = height_ = 0;
}

void Canvas::reset() {
    if (texture_) api_->SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    width_ = height_ = 0;
}

bool Canvas::resize(int width, int height) {
    width = std::clamp(width, 0, max_width_);
    height = std::clamp(height, 0, max_height_);
    // Compared after clamping, so asking twice for 20000 against a limit of 16384 keeps the
    // texture the second time.
    if (texture_ && width == width_ && height == height_) return false;
    if (texture_) api_->SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    width_ = height_ = 0;
    if (width < 1 || height < 1) return true;
    texture_ = api_->SDL_CreateTexture(renderer_, kFormat, SDL_TEXTUREACCESS_STREAMING, width, height);
    // After a failed creation the size stays 0, and the next resize tries again.
    if (texture_) width_ = width, height_ = height;
    return true;
}

void Canvas::upload(const appkit::Bitmap& from, int sx, int sy, int w, int h, int dx, int dy) {
    if (!texture_ || !from.context()) return;
    // Cut to the bitmap, then to the texture.
    if (sx < 0) w += sx, dx -= sx, sx = 0;
    if (sy < 0) h += sy, dy -= sy, sy = 0;
    // With dx = -3 and w = 10, w becomes 7 and sx moves right by 3, so the remaining pixels keep
    // their place.
    if (dx < 0) w += dx, sx -= dx, dx = 0;
    if (dy < 0) h += dy, sy -= dy, dy = 0;
    w = std::min({w, from.width() - sx, width_ - dx});
    h = std::min({h, from.height() - sy, height_ - dy});
    if (w <= 0 || h <= 0) return;
    bitmap::Context* c = from.context();
    const uint32_t* words = c->words();
    int stride = c->stride_words();
    SDL_Rect to{dx, dy, w, h};
    // The pitch is in bytes, four to a word, and spans the bitmap's full row even when the
    // rectangle is narrower.
    api_->SDL_UpdateTexture(texture_, &to, words + size_t(sy) * size_t(stride) + size_t(sx), stride * 4);
}

double Canvas::pixel_ratio(int window_width) const {
    int pw = 0, ph = 0;
    if (window_width <= 0 || api_->SDL_GetRendererOutputSize(renderer_, &pw, &ph) != 0 || pw <= 0) return 1;
    return double(pw) / double(window_width);
}

void Canvas::present(double ratio) {
    int pw = 0, ph = 0;
    if (api_->SDL_GetRendererOutputSize(renderer_, &pw, &ph) != 0 || pw <= 0 || ph <= 0) return;
    if (!(ratio > 0) || !std::isfinite(ratio)) ratio = 1;
    auto scaled = [ratio](int v) { return int(std::lround(v * ratio)); };
    // What the texture does not cover shows the ground.
    api_->SDL_SetRenderDrawColor(renderer_, 236, 236, 236, 255);
    api_->SDL_RenderClear(renderer_);
    if (texture_) {
        SDL_Rect to{0, 0, scaled(width_), scaled(height_)};
        api_->SDL_RenderCopy(renderer_, texture_, nullptr, &to);
    }
    api_->SDL_RenderPresent(renderer_);
}

}  // namespace kov::presenter_sdl

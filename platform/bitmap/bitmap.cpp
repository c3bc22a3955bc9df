/*
 * Picks the codec for encoded images, converts words between straight and premultiplied alpha, and
 * wraps cairo image surfaces as drawing contexts. Pixels enter a context premultiplied, either
 * converted by draw or already so through set_words, and leave through snapshot, which divides the
 * alpha out again. Wherever surface memory is touched directly, the surface is flushed first and,
 * after a write, marked dirty, so that cairo and the memory agree. The byte limit is one global
 * shared by every caller of the codecs' size check.
 */
#include "platform/bitmap/bitmap.h"

#include <cairo.h>

#include <cstring>
#include <iterator>

#include "platform/bitmap/codecs.h"
#include "runtime/system-library.h"

namespace kov::bitmap {

namespace {

// cairo, opened at its first use (see runtime/system-library.h): access
// `cannot-open` naming it when it cannot be.
#define KOV_CAIRO_FUNCTIONS(X)                                                                 \
    X(cairo_image_surface_create) X(cairo_image_surface_get_data)                              \
    X(cairo_image_surface_get_stride) X(cairo_surface_status) X(cairo_surface_flush)           \
    X(cairo_surface_mark_dirty) X(cairo_surface_destroy) X(cairo_create) X(cairo_translate)    \
    X(cairo_scale) X(cairo_set_source_surface) X(cairo_get_source) X(cairo_pattern_set_filter) \
    X(cairo_rectangle) X(cairo_fill) X(cairo_destroy)
KOV_LIBRARY_TABLE(Api, KOV_CAIRO_FUNCTIONS, system_library::kCairo, cairo)

}  // namespace

namespace {
uint64_t g_byte_limit = 0x7FFFFFF0;  // the largest series the runtime holds
}

uint64_t byte_limit() { return g_byte_limit; }
void set_byte_limit(uint64_t bytes) { g_byte_limit = bytes; }

int format_of(const uint8_t* d, size_t n) {
    // The length is compared first, so data shorter than a signature is never read past its end.
    auto starts = [&](const char* sig, size_t len) { return n >= len && std::memcmp(d, sig, len) == 0; };
    if (starts("\x89PNG", 4)) return FORMAT_PNG;
    if (starts("\xFF\xD8\xFF", 3)) return FORMAT_JPEG;
    if (starts("BM", 2)) return FORMAT_BMP;
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) return FORMAT_GIF;
    // These signatures contain a zero byte, which is why lengths are passed explicitly; strlen
    // would stop short.
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return FORMAT_TIFF;
    return -1;
}

Status codec::check_size(int64_t width, int64_t height) {
    // Bounding the sides first keeps the product below within 64 bits.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return Status::bad_data;
    // With the default limit, 30000 × 20000 needs 2,400,000,000 bytes and is too big, while 20000
    // × 20000 needs 1,600,000,000 and passes.
    if (uint64_t(width) * uint64_t(height) * 4 > g_byte_limit) return Status::too_big;
    return Status::ok;
}

bool codec::opaque(const Image& image) {
    // An image without words counts as opaque.
    for (uint32_t w : image.words)
        if ((w >> 24) != 255) return false;
    return true;
}

Status decode(const uint8_t* data, size_t n, ImageRef* out) {
    // Cleared up front, so the caller holds a null image after any failure, not the previous
    // picture.
    out->reset();
    auto image = std::make_shared<Image>();
    Status s = Status::bad_data;
    switch (format_of(data, n)) {
        case FORMAT_PNG: s = codec::decode_png(data, n, image.get()); break;
        case FORMAT_JPEG: s = codec::decode_jpeg(data, n, image.get()); break;
        case FORMAT_BMP: s = codec::decode_bmp(data, n, image.get()); break;
        case FORMAT_GIF: s = codec::decode_gif(data, n, image.get()); break;
        case FORMAT_TIFF: s = codec::decode_tiff(data, n, image.get()); break;
        default: break;
    }
    if (s == Status::ok) {
        // A decoder's answer must be whole; anything else is a fault of the data.
        if (image->width < 1 || image->height < 1 ||
            image->words.size() != size_t(image->width) * size_t(image->height))
            return Status::bad_data;
        *out = std::move(image);
    }
    return s;
}

bool encode(const Image& image, int format, std::vector<uint8_t>* out) {
    out->clear();
    if (image.width < 1 || image.height < 1 ||
        image.words.size() != size_t(image.width) * size_t(image.height))
        return false;
    bool ok = false;
    switch (format) {
        case FORMAT_BMP: ok = codec::encode_bmp(image, out); break;
        case FORMAT_PNG: ok = codec::encode_png(image, out); break;
        case FORMAT_GIF: ok = codec::encode_gif(image, out); break;
        case FORMAT_JPEG: ok = codec::encode_jpeg(image, out); break;
        case FORMAT_TIFF: ok = codec::encode_tiff(image, out); break;
        default: break;
    }
    // A codec may have appended bytes before it failed; a partial file must not reach the caller.
    if (!ok) out->clear();
    return ok;
}

ImageRef make_image(int width, int height, bool has_alpha, std::vector<uint32_t> words) {
    // Negative sides are refused before the conversion to size_t would turn them into huge values.
    // A side of 0 with no words is accepted here, though encode refuses such an image.
    if (width < 0 || height < 0 || words.size() != size_t(width) * size_t(height)) return nullptr;
    auto image = std::make_shared<Image>();
    image->width = width;
    image->height = height;
    image->has_alpha = has_alpha;
    image->words = std::move(words);
    return image;
}

uint32_t premultiply(uint32_t w) {
    uint32_t a = w >> 24;
    if (a == 255) return w;
    // Adding 127 rounds to nearest: channel 200 at alpha 128 gives (25600 + 127) / 255 = 100.
    auto m = [a](uint32_t c) { return (c * a + 127) / 255; };
    return a << 24 | m((w >> 16) & 255) << 16 | m((w >> 8) & 255) << 8 | m(w & 255);
}

uint32_t unpremultiply(uint32_t w) {
    uint32_t a = w >> 24;
    if (a == 255) return w;
    // Avoids dividing by zero; the colour of a fully transparent pixel is lost.
    if (a == 0) return 0;
    auto d = [a](uint32_t c) {
        // Half the alpha is added to round. The way back is not exact at low precision: 100 at
        // alpha 128 gives (25500 + 64) / 128 = 199, where premultiply started from 200.
        uint32_t v = (c * 255 + a / 2) / a;
        // A channel above its alpha is not valid premultiplied data: 200 at alpha 100 gives 510,
        // which would spill into the neighbouring channel if not cut to 255.
        return v > 255 ? 255u : v;
    };
    return a << 24 | d((w >> 16) & 255) << 16 | d((w >> 8) & 255) << 8 | d(w & 255);
}

// ---- Contexts -----------------------------------------------------------

static cairo_surface_t* surf(void* s) { return static_cast<cairo_surface_t*>(s); }

std::unique_ptr<Context> make_context(int width, int height) {
    if (width < 1 || height < 1) return nullptr;
    cairo_surface_t* s = cairo().cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // cairo reports failure through a surface in an error state, not a null pointer, and that
    // surface is destroyed like any other.
    if (cairo().cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo().cairo_surface_destroy(s);
        return nullptr;
    }
    // The constructor is private and open to this friend function only, so std::make_unique could
    // not call it.
    std::unique_ptr<Context> c(new Context());
    c->surface_ = s;
    c->width_ = width;
    c->height_ = height;
    // cairo gives the stride in bytes and may pad rows, so code that steps through rows must use
    // this and not the width.
    c->stride_words_ = cairo().cairo_image_surface_get_stride(s) / 4;
    return c;
}

Context::~Context() {
    if (surface_) cairo().cairo_surface_destroy(surf(surface_));
}

const uint32_t* Context::words() {
    cairo().cairo_surface_flush(surf(surface_));
    return reinterpret_cast<const uint32_t*>(cairo().cairo_image_surface_get_data(surf(surface_)));
}

void Context::set_words(const uint32_t* words) {
    cairo().cairo_surface_flush(surf(surface_));
    auto* d = reinterpret_cast<uint32_t*>(cairo().cairo_image_surface_get_data(surf(surface_)));
    // Copied row by row because the source is packed while the surface's rows may be padded.
    for (int y = 0; y < height_; y++)
        std::memcpy(d + size_t(y) * stride_words_, words + size_t(y) * width_, size_t(width_) * 4);
    cairo().cairo_surface_mark_dirty(surf(surface_));
}

void Context::draw(const Image& image, int x, int y, bool flipped) {
    if (image.width < 1 || image.height < 1) return;
    // The image goes through a temporary surface, since its words are straight and cairo needs
    // them premultiplied. When cairo refuses the size, nothing is drawn and the caller is not
    // told.
    cairo_surface_t* src = cairo().cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    if (cairo().cairo_surface_status(src) != CAIRO_STATUS_SUCCESS) {
        cairo().cairo_surface_destroy(src);
        return;
    }
    cairo().cairo_surface_flush(src);
    auto* d = reinterpret_cast<uint32_t*>(cairo().cairo_image_surface_get_data(src));
    int stride = cairo().cairo_image_surface_get_stride(src) / 4;
    for (int row = 0; row < image.height; row++) {
        const uint32_t* s = image.words.data() + size_t(row) * image.width;
        uint32_t* t = d + size_t(row) * stride;
        for (int col = 0; col < image.width; col++) t[col] = premultiply(s[col]);
    }
    cairo().cairo_surface_mark_dirty(src);
    cairo_t* cr = cairo().cairo_create(surf(surface_));
    cairo().cairo_translate(cr, x, y);
    if (flipped) {
        cairo().cairo_translate(cr, 0, image.height);
        cairo().cairo_scale(cr, 1, -1);
    }
    cairo().cairo_set_source_surface(cr, src, 0, 0);
    // The filter belongs to the source pattern, so it can be set only after the source. Nearest
    // keeps each pixel's exact value, without blending neighbours.
    cairo().cairo_pattern_set_filter(cairo().cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo().cairo_rectangle(cr, 0, 0, image.width, image.height);
    cairo().cairo_fill(cr);
    cairo().cairo_destroy(cr);
    cairo().cairo_surface_destroy(src);
}

ImageRef Context::snapshot() {
    const uint32_t* w = words();
    std::vector<uint32_t> out(size_t(width_) * height_);
    for (int y = 0; y < height_; y++)
        for (int x = 0; x < width_; x++) out[size_t(y) * width_ + x] = unpremultiply(w[size_t(y) * stride_words_ + x]);
    // The has-alpha flag is set even when every pixel is opaque.
    return make_image(width_, height_, true, std::move(out));
}

}  // namespace kov::bitmap

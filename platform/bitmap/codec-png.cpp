// PNG through the library's simplified memory interface, which keeps its
// own non-local exits inside and leaves its messages in the image record.
#include <png.h>

#include <cstring>
#include <iterator>

#include "platform/bitmap/codecs.h"
#include "runtime/system-library.h"

namespace kov::bitmap::codec {

namespace {

// libpng, opened at its first use (see runtime/system-library.h): access
// `cannot-open` naming it when it cannot be.
#define KOV_PNG_FUNCTIONS(X)                                                       \
    X(png_image_begin_read_from_memory) X(png_image_finish_read) X(png_image_free) \
    X(png_image_write_to_memory)
KOV_LIBRARY_TABLE(Api, KOV_PNG_FUNCTIONS, system_library::kPng, png)

}  // namespace

Status decode_png(const uint8_t* data, size_t n, Image* out) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png().png_image_begin_read_from_memory(&img, data, n)) {
        png().png_image_free(&img);
        return Status::bad_data;
    }
    Status s = check_size(img.width, img.height);
    if (s != Status::ok) {
        png().png_image_free(&img);
        return s;
    }
    bool alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // B, G, R, A in memory: the pixel word on a little-endian machine.
    img.format = PNG_FORMAT_BGRA;
    // 16-bit samples without gamma information are taken as encoded like
    // 8-bit ones (v / 257), not as linear light, which would brighten every
    // mid tone on the way to 8 bits. (Set after the header is read, which
    // clears the record.)
    img.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    out->width = int(img.width);
    out->height = int(img.height);
    out->has_alpha = alpha;
    out->words.assign(size_t(img.width) * img.height, 0);
    if (!png().png_image_finish_read(&img, nullptr, out->words.data(), 0, nullptr)) {
        png().png_image_free(&img);
        out->words.clear();
        return Status::bad_data;
    }
    png().png_image_free(&img);
    return Status::ok;
}

bool encode_png(const Image& image, std::vector<uint8_t>* out) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = uint32_t(image.width);
    img.height = uint32_t(image.height);
    std::vector<uint8_t> rgb;
    const void* pixels = image.words.data();
    if (opaque(image)) {
        img.format = PNG_FORMAT_RGB;
        rgb.resize(image.words.size() * 3);
        for (size_t i = 0; i < image.words.size(); i++) {
            uint32_t w = image.words[i];
            rgb[3 * i] = uint8_t(w >> 16);
            rgb[3 * i + 1] = uint8_t(w >> 8);
            rgb[3 * i + 2] = uint8_t(w);
        }
        pixels = rgb.data();
    } else {
        img.format = PNG_FORMAT_BGRA;
    }
    png_alloc_size_t size = 0;
    if (!png().png_image_write_to_memory(&img, nullptr, &size, 0, pixels, 0, nullptr)) {
        png().png_image_free(&img);
        return false;
    }
    out->resize(size);
    bool ok = png().png_image_write_to_memory(&img, out->data(), &size, 0, pixels, 0, nullptr) != 0;
    png().png_image_free(&img);
    if (ok) out->resize(size);
    return ok;
}

}  // namespace kov::bitmap::codec

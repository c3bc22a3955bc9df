// PNG. Reading goes through the library's full interface, which hands
// over the samples as the file stores them: no gamma, colour-space or
// profile chunk reaches the pixels (the library's simplified reader would
// convert them to sRGB). Its errors leave by a non-local exit to the
// reader's jump point; warnings are dropped. Writing uses the
// simplified memory interface, which keeps its exits inside.
#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/bitmap/codecs.h"
#include "runtime/system-library.h"

namespace kov::bitmap::codec {

namespace {

// libpng, opened at its first use (see runtime/system-library.h): access
// `cannot-open` naming it when it cannot be.
#define KOV_PNG_FUNCTIONS(X)                                                                            \
    X(png_create_read_struct) X(png_create_info_struct) X(png_destroy_read_struct) X(png_set_read_fn)   \
    X(png_get_io_ptr) X(png_get_error_ptr) X(png_error) X(png_read_info) X(png_get_IHDR) X(png_get_valid) \
    X(png_set_expand) X(png_set_scale_16) X(png_set_gray_to_rgb) X(png_set_bgr) X(png_set_swap_alpha)     \
    X(png_set_filler) X(png_set_interlace_handling) X(png_read_update_info) X(png_get_rowbytes)          \
    X(png_read_image) X(png_read_end) X(png_image_write_to_memory) X(png_image_free)
KOV_LIBRARY_TABLE(Api, KOV_PNG_FUNCTIONS, system_library::kPng, libpng)

// One decoding: the bytes, the library's records (freed however the
// decoding ends, a C++ exception included) and the jump point its errors
// return to.
struct Reader {
    Reader(const uint8_t* bytes, size_t n) : data(bytes), size(n) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::jmp_buf jump;
    std::vector<png_bytep> rows;
    bool pixels_read = false;
    bool ran_out = false;
    ~Reader() {
        if (png) libpng().png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// The library's error handler must not return: it goes back to the
// reader's jump point. Nothing on the way holds a resource of its own.
[[noreturn]] void on_error(png_structp png, png_const_charp) {
    std::longjmp(static_cast<Reader*>(libpng().png_get_error_ptr(png))->jump, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep target, size_t n) {
    auto* r = static_cast<Reader*>(libpng().png_get_io_ptr(png));
    if (n > r->size - r->at) {
        r->ran_out = true;
        libpng().png_error(png, "the data ends early");
    }
    std::memcpy(target, r->data + r->at, n);
    r->at += n;
}

// The decoding proper, between the jump point and the library's calls:
// every sample becomes 8 bits (low depths scaled up, 16 bits to v / 257
// rounded), palettes and grey become RGB, tRNS becomes alpha, and an image
// without alpha gets an opaque A, laid out as the pixel word in memory.
// Data that ends once every row is in (the end chunk missing) still gives
// the image; a check that fails after the rows (the last chunk's CRC, the
// compressed stream's own) refuses it.
Status read_png(Reader* r, Image* out) {
    const Api& api = libpng();
    if (setjmp(r->jump)) return r->pixels_read && r->ran_out ? Status::ok : Status::bad_data;
    api.png_read_info(r->png, r->info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0;
    api.png_get_IHDR(r->png, r->info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
    Status s = check_size(width, height);
    if (s != Status::ok) return s;
    bool alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || api.png_get_valid(r->png, r->info, PNG_INFO_tRNS) != 0;
    api.png_set_expand(r->png);
    api.png_set_scale_16(r->png);
    api.png_set_gray_to_rgb(r->png);
    if constexpr (std::endian::native == std::endian::little) {
        api.png_set_bgr(r->png);  // B, G, R, A
        if (!alpha) api.png_set_filler(r->png, 0xFF, PNG_FILLER_AFTER);
    } else {
        api.png_set_swap_alpha(r->png);  // A, R, G, B
        if (!alpha) api.png_set_filler(r->png, 0xFF, PNG_FILLER_BEFORE);
    }
    api.png_set_interlace_handling(r->png);
    api.png_read_update_info(r->png, r->info);
    if (api.png_get_rowbytes(r->png, r->info) != size_t(width) * 4) return Status::bad_data;
    out->words.assign(size_t(width) * height, 0);
    r->rows.resize(height);
    for (png_uint_32 y = 0; y < height; y++)
        r->rows[y] = reinterpret_cast<png_bytep>(out->words.data() + size_t(y) * width);
    api.png_read_image(r->png, r->rows.data());
    out->width = int(width);
    out->height = int(height);
    out->has_alpha = alpha;
    r->pixels_read = true;
    api.png_read_end(r->png, nullptr);
    return Status::ok;
}

}  // namespace

Status decode_png(const uint8_t* data, size_t n, Image* out) {
    const Api& api = libpng();
    Reader r(data, n);
    r.png = api.png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, on_error, on_warning);
    if (!r.png) return Status::too_big;
    r.info = api.png_create_info_struct(r.png);
    if (!r.info) return Status::too_big;
    api.png_set_read_fn(r.png, &r, on_read);
    Status s = read_png(&r, out);
    if (s != Status::ok) out->words.clear();
    return s;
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
    if (!libpng().png_image_write_to_memory(&img, nullptr, &size, 0, pixels, 0, nullptr)) {
        libpng().png_image_free(&img);
        return false;
    }
    out->resize(size);
    bool ok = libpng().png_image_write_to_memory(&img, out->data(), &size, 0, pixels, 0, nullptr) != 0;
    libpng().png_image_free(&img);
    if (ok) out->resize(size);
    return ok;
}

}  // namespace kov::bitmap::codec

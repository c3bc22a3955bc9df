// The bitmap layer: platform images, the five image codecs and bitmap
// contexts, for the image backend and, later, Draw, captures and the camera.
//
// A platform image is an immutable, reference-counted pixel buffer: width,
// height, and width × height 32-bit words A << 24 | R << 16 | G << 8 | B,
// not premultiplied, row by row without gaps. Its has-alpha flag says
// whether the source could carry transparency at all (a PNG alpha channel
// or tRNS, a GIF transparent index, a TIFF alpha sample, a BMP alpha mask);
// a JPEG never does. Holders share one buffer through the reference and
// nobody writes it after it is made, so an image outlives whatever it was
// made from and no holder reads through a borrowed pointer.
//
// A bitmap context is an image surface in cairo's ARGB32 format: one native
// 32-bit word per pixel, the same layout as a platform image's words but
// premultiplied. Its origin is the top-left corner.
//
// Nothing here prints, aborts or ends the process: the codec libraries get
// silent handlers, and every failure is a status. Sizes are checked in 64
// bits before anything is allocated. The one language error: the codec
// libraries and cairo are opened at their first use, and one that cannot
// be opened raises access `cannot-open` naming it (runtime/system-library.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kov::bitmap {

struct Image {
    int width = 0;
    int height = 0;
    bool has_alpha = false;
    std::vector<uint32_t> words;  // width × height, straight alpha
};
using ImageRef = std::shared_ptr<const Image>;

// Width and height fit the 16-bit fields of an image's size word.
constexpr int kMaxSide = 65535;

// The most bytes one decoded bitmap may take (4 per pixel); decoders refuse
// larger images before allocating. Tests and fuzzing lower it.
uint64_t byte_limit();
void set_byte_limit(uint64_t bytes);

enum Format : int { FORMAT_BMP = 0, FORMAT_PNG = 1, FORMAT_GIF = 2, FORMAT_JPEG = 3, FORMAT_TIFF = 4 };
constexpr int kFormatCount = 5;

// The format whose signature the data starts with, or -1.
int format_of(const uint8_t* data, size_t n);

enum class Status { ok, bad_data, too_big };

// Decodes the first image of the data, found by its signature.
Status decode(const uint8_t* data, size_t n, ImageRef* out);
// Encodes one image; false when the library refuses (out is then empty).
bool encode(const Image& image, int format, std::vector<uint8_t>* out);

// An image of the words (moved in); false when the sizes do not match.
ImageRef make_image(int width, int height, bool has_alpha, std::vector<uint32_t> words);

// Straight <-> premultiplied words, rounding to nearest.
uint32_t premultiply(uint32_t word);
uint32_t unpremultiply(uint32_t word);

// ---- Bitmap contexts --------------------------------------------------

class Context {
public:
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // Premultiplied words, row after row `stride_words()` apart; valid
    // until the next drawing.
    const uint32_t* words();
    int stride_words() const { return stride_words_; }
    // Draws the image 1:1 with its top-left corner at x, y (source over);
    // flipped draws it upside down in its rectangle.
    void draw(const Image& image, int x, int y, bool flipped);
    // Sets every word from packed premultiplied words (width × height).
    void set_words(const uint32_t* words);
    // A platform image of the context's present pixels (straight alpha).
    ImageRef snapshot();
    // The cairo surface, for the drawing layers built on these contexts.
    void* surface() const { return surface_; }

private:
    friend std::unique_ptr<Context> make_context(int width, int height);
    Context() = default;
    void* surface_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int stride_words_ = 0;
};

// The longest side a context may have (cairo's image surfaces).
constexpr int kMaxContextSide = 32767;

// A transparent context of the size; null when cairo cannot make one
// (a side of 0 or beyond what the surface allows).
std::unique_ptr<Context> make_context(int width, int height);

}  // namespace kov::bitmap

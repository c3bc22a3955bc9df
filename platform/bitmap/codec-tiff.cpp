// TIFF through client procedures over memory. The library's warning and
// error handlers are replaced by silent ones once, before the first use:
// nothing of it reaches standard error.
//
// Reading goes through the library's RGBA reader, which decodes strips and
// tiles in any compression and orientation. Its own store routines
// premultiply unassociated alpha, which loses colour at low opacity, so for
// RGB and grey samples of 8 or 16 bits with an alpha sample our store
// routines below take the samples as they are: straight alpha stays
// straight, associated alpha is divided out once.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>

#include "platform/bitmap/codecs.h"
#include "runtime/system-library.h"

namespace kov::bitmap::codec {

namespace {

// libtiff, opened at its first use (see runtime/system-library.h): access
// `cannot-open` naming it when it cannot be.
#define KOV_TIFF_FUNCTIONS(X)                                                            \
    X(TIFFSetWarningHandler) X(TIFFSetErrorHandler) X(TIFFClientOpen) X(TIFFGetField)    \
    X(TIFFRGBAImageOK) X(TIFFRGBAImageBegin) X(TIFFRGBAImageGet) X(TIFFRGBAImageEnd) X(TIFFSetField) \
    X(TIFFWriteScanline) X(TIFFClose)
KOV_LIBRARY_TABLE(Api, KOV_TIFF_FUNCTIONS, system_library::kTiff, libtiff)

}  // namespace

namespace {
struct Memory {
    const uint8_t* data;      // reading
    std::vector<uint8_t>* out;  // writing
    uint64_t size;
    uint64_t at;
};

void silence() {
    static std::once_flag once;
    std::call_once(once, [] {
        libtiff().TIFFSetWarningHandler(nullptr);
        libtiff().TIFFSetErrorHandler(nullptr);
    });
}

tsize_t mem_read(thandle_t h, tdata_t buf, tsize_t len) {
    auto* m = static_cast<Memory*>(h);
    if (!m->data || len < 0 || m->at >= m->size) return 0;
    uint64_t k = std::min<uint64_t>(uint64_t(len), m->size - m->at);
    std::memcpy(buf, m->data + m->at, k);
    m->at += k;
    return tsize_t(k);
}

tsize_t mem_write(thandle_t h, tdata_t buf, tsize_t len) {
    auto* m = static_cast<Memory*>(h);
    if (!m->out || len < 0) return 0;
    uint64_t end = m->at + uint64_t(len);
    if (end > 0x7FFFFFF0) return 0;
    if (end > m->out->size()) m->out->resize(end);
    std::memcpy(m->out->data() + m->at, buf, size_t(len));
    m->at = end;
    m->size = std::max<uint64_t>(m->size, end);
    return len;
}

toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<Memory*>(h);
    int64_t base = whence == SEEK_CUR ? int64_t(m->at) : whence == SEEK_END ? int64_t(m->size) : 0;
    int64_t to = base + int64_t(off);
    if (to < 0 || to > 0x7FFFFFF0) return toff_t(-1);
    m->at = uint64_t(to);
    return toff_t(to);
}

int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<Memory*>(h)->size; }
int mem_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void mem_unmap(thandle_t, tdata_t, toff_t) {}

struct Closer {
    TIFF* t;
    ~Closer() {
        if (t) libtiff().TIFFClose(t);
    }
};
}  // namespace

namespace {

// One sample of a strip or tile as 8 bits: 16-bit samples (already in the
// machine's order) scaled to v / 257 rounded.
uint32_t sample8(const unsigned char* p, int bits) {
    if (bits == 8) return *p;
    uint16_t v;
    std::memcpy(&v, p, 2);
    return (uint32_t(v) + 128) / 257;
}

// A pixel word from 8-bit components; the colour is divided by the alpha
// when the file stores it premultiplied, and inverted for white-is-zero grey.
uint32_t pixel_word(const TIFFRGBAImage* img, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    if (img->photometric == PHOTOMETRIC_MINISWHITE) r = g = b = 255 - r;
    uint32_t word = a << 24 | r << 16 | g << 8 | b;
    return img->alpha == EXTRASAMPLE_ASSOCALPHA ? unpremultiply(word) : word;
}

// The library's store routine for interleaved samples: w × h pixels, the
// source `fromskew` pixels and the raster `toskew` words past each row.
void put_contig(TIFFRGBAImage* img, uint32_t* cp, uint32_t, uint32_t, uint32_t w, uint32_t h, int32_t fromskew,
                int32_t toskew, unsigned char* pp) {
    int bytes = img->bitspersample / 8;
    int colours = img->photometric == PHOTOMETRIC_RGB ? 3 : 1;
    ptrdiff_t step = ptrdiff_t(img->samplesperpixel) * bytes;
    for (; h > 0; h--) {
        for (uint32_t x = 0; x < w; x++, pp += step) {
            uint32_t r = sample8(pp, img->bitspersample);
            uint32_t g = colours == 3 ? sample8(pp + bytes, img->bitspersample) : r;
            uint32_t b = colours == 3 ? sample8(pp + 2 * bytes, img->bitspersample) : r;
            *cp++ = pixel_word(img, r, g, b, sample8(pp + colours * bytes, img->bitspersample));
        }
        cp += toskew;
        pp += ptrdiff_t(fromskew) * step;
    }
}

// The same for samples in planes of their own (grey passes its one plane
// as red, green and blue alike).
void put_separate(TIFFRGBAImage* img, uint32_t* cp, uint32_t, uint32_t, uint32_t w, uint32_t h, int32_t fromskew,
                  int32_t toskew, unsigned char* r, unsigned char* g, unsigned char* b, unsigned char* a) {
    int bytes = img->bitspersample / 8;
    for (; h > 0; h--) {
        for (uint32_t x = 0; x < w; x++, r += bytes, g += bytes, b += bytes, a += bytes)
            *cp++ = pixel_word(img, sample8(r, img->bitspersample), sample8(g, img->bitspersample),
                               sample8(b, img->bitspersample), sample8(a, img->bitspersample));
        cp += toskew;
        ptrdiff_t skip = ptrdiff_t(fromskew) * bytes;
        r += skip, g += skip, b += skip, a += skip;
    }
}

// Puts our store routines in place where they apply; true when they do,
// and the raster then holds our pixel words rather than the library's.
bool store_as_stored(TIFFRGBAImage* img) {
    bool layout = img->photometric == PHOTOMETRIC_RGB || img->photometric == PHOTOMETRIC_MINISBLACK ||
                  img->photometric == PHOTOMETRIC_MINISWHITE;
    int colours = img->photometric == PHOTOMETRIC_RGB ? 3 : 1;
    if (!img->alpha || !layout || (img->bitspersample != 8 && img->bitspersample != 16) ||
        img->samplesperpixel <= colours)
        return false;
    if (img->isContig) img->put.contig = put_contig;
    else img->put.separate = put_separate;
    return true;
}

struct RgbaReader {
    TIFFRGBAImage img;
    bool begun = false;
    ~RgbaReader() {
        if (begun) libtiff().TIFFRGBAImageEnd(&img);
    }
};

}  // namespace

Status decode_tiff(const uint8_t* data, size_t n, Image* out) {
    silence();
    Memory m{data, nullptr, n, 0};
    // "m" keeps the library from mapping the client's memory.
    Closer c{libtiff().TIFFClientOpen("image", "rm", &m, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map, mem_unmap)};
    if (!c.t) return Status::bad_data;
    uint32_t w = 0, h = 0;
    if (!libtiff().TIFFGetField(c.t, TIFFTAG_IMAGEWIDTH, &w) || !libtiff().TIFFGetField(c.t, TIFFTAG_IMAGELENGTH, &h)) return Status::bad_data;
    Status s = check_size(w, h);
    if (s != Status::ok) return s;
    char message[1024];
    if (!libtiff().TIFFRGBAImageOK(c.t, message)) return Status::bad_data;
    RgbaReader reader;
    std::memset(&reader.img, 0, sizeof reader.img);
    if (!libtiff().TIFFRGBAImageBegin(&reader.img, c.t, 1, message)) return Status::bad_data;
    reader.begun = true;
    reader.img.req_orientation = ORIENTATION_TOPLEFT;
    bool ours = store_as_stored(&reader.img);
    bool alpha = reader.img.alpha != 0;
    out->width = int(w);
    out->height = int(h);
    out->has_alpha = alpha;
    out->words.assign(size_t(w) * h, 0);
    if (!libtiff().TIFFRGBAImageGet(&reader.img, out->words.data(), w, h)) return Status::bad_data;
    if (ours) return Status::ok;
    // The library answers A B G R from the high byte down, premultiplied.
    for (uint32_t& px : out->words) {
        uint32_t word = TIFFGetA(px) << 24 | TIFFGetR(px) << 16 | TIFFGetG(px) << 8 | TIFFGetB(px);
        px = alpha ? unpremultiply(word) : (word | 0xFF000000u);
    }
    return Status::ok;
}

bool encode_tiff(const Image& image, std::vector<uint8_t>* out) {
    silence();
    Memory m{nullptr, out, 0, 0};
    Closer c{libtiff().TIFFClientOpen("image", "wl", &m, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map, mem_unmap)};
    if (!c.t) return false;
    bool alpha = !opaque(image);
    uint16_t spp = alpha ? 4 : 3;
    libtiff().TIFFSetField(c.t, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
    libtiff().TIFFSetField(c.t, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
    libtiff().TIFFSetField(c.t, TIFFTAG_BITSPERSAMPLE, 8);
    libtiff().TIFFSetField(c.t, TIFFTAG_SAMPLESPERPIXEL, spp);
    libtiff().TIFFSetField(c.t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    libtiff().TIFFSetField(c.t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    libtiff().TIFFSetField(c.t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    libtiff().TIFFSetField(c.t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    libtiff().TIFFSetField(c.t, TIFFTAG_ROWSPERSTRIP, uint32_t(image.height));
    if (alpha) {
        uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        libtiff().TIFFSetField(c.t, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    std::vector<uint8_t> row(size_t(image.width) * spp);
    for (int y = 0; y < image.height; y++) {
        const uint32_t* src = image.words.data() + size_t(y) * image.width;
        for (int x = 0; x < image.width; x++) {
            uint8_t* p = row.data() + size_t(x) * spp;
            p[0] = uint8_t(src[x] >> 16);
            p[1] = uint8_t(src[x] >> 8);
            p[2] = uint8_t(src[x]);
            if (alpha) p[3] = uint8_t(src[x] >> 24);
        }
        if (libtiff().TIFFWriteScanline(c.t, row.data(), uint32_t(y), 0) < 0) return false;
    }
    TIFF* t = c.t;
    c.t = nullptr;
    libtiff().TIFFClose(t);  // writes the directory
    out->resize(m.size);
    return m.size > 8;
}

}  // namespace kov::bitmap::codec

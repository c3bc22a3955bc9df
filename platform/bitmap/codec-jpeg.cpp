// JPEG through the library's compact interface, which keeps its non-local
// exits inside and reports failures as a return value and a message.
#include <turbojpeg.h>

#include <iterator>

#include "platform/bitmap/codecs.h"
#include "runtime/system-library.h"

namespace kov::bitmap::codec {

namespace {

// libturbojpeg, opened at its first use (see runtime/system-library.h): access
// `cannot-open` naming it when it cannot be.
#define KOV_JPEG_FUNCTIONS(X)                                                                    \
    X(tjInitDecompress) X(tjDecompressHeader3) X(tjDecompress2) X(tjInitCompress) X(tjCompress2) \
    X(tjFree) X(tjGetErrorCode) X(tjDestroy)
KOV_LIBRARY_TABLE(Api, KOV_JPEG_FUNCTIONS, system_library::kJpeg, turbojpeg)

}  // namespace

namespace {
struct Handle {
    tjhandle h;
    explicit Handle(tjhandle handle) : h(handle) {}
    ~Handle() {
        if (h) turbojpeg().tjDestroy(h);
    }
};

// A failed call that was only a warning (extra bytes, a short last scan)
// still filled the pixels.
bool failed(tjhandle h, int rc) { return rc != 0 && turbojpeg().tjGetErrorCode(h) != TJERR_WARNING; }
}  // namespace

Status decode_jpeg(const uint8_t* data, size_t n, Image* out) {
    Handle d(turbojpeg().tjInitDecompress());
    if (!d.h || n > 0xFFFFFFFFu) return Status::bad_data;
    int w = 0, h = 0, subsamp = 0, space = 0;
    if (turbojpeg().tjDecompressHeader3(d.h, data, (unsigned long)n, &w, &h, &subsamp, &space) != 0) return Status::bad_data;
    Status s = check_size(w, h);
    if (s != Status::ok) return s;
    out->width = w;
    out->height = h;
    out->has_alpha = false;
    out->words.assign(size_t(w) * h, 0);
    auto* dst = reinterpret_cast<unsigned char*>(out->words.data());
    if (space == TJCS_CMYK || space == TJCS_YCCK) {
        // Four stored bytes per pixel, inverted as the common writers store them.
        if (failed(d.h, turbojpeg().tjDecompress2(d.h, data, (unsigned long)n, dst, w, w * 4, h, TJPF_CMYK, 0))) return Status::bad_data;
        for (uint32_t& px : out->words) {
            uint32_t c = px & 255, m = (px >> 8) & 255, y = (px >> 16) & 255, k = px >> 24;
            px = 0xFF000000u | (c * k / 255) << 16 | (m * k / 255) << 8 | (y * k / 255);
        }
        return Status::ok;
    }
    if (failed(d.h, turbojpeg().tjDecompress2(d.h, data, (unsigned long)n, dst, w, w * 4, h, TJPF_BGRA, 0))) return Status::bad_data;
    for (uint32_t& px : out->words) px |= 0xFF000000u;
    return Status::ok;
}

bool encode_jpeg(const Image& image, std::vector<uint8_t>* out) {
    Handle c(turbojpeg().tjInitCompress());
    if (!c.h) return false;
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    auto* src = reinterpret_cast<const unsigned char*>(image.words.data());
    int rc = turbojpeg().tjCompress2(c.h, src, image.width, image.width * 4, image.height, TJPF_BGRX, &buf, &size, TJSAMP_420, 90, 0);
    bool ok = rc == 0 && buf;
    if (ok) out->assign(buf, buf + size);
    if (buf) turbojpeg().tjFree(buf);
    return ok;
}

}  // namespace kov::bitmap::codec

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

// A failed call that was only a warning (extra bytes before a marker)
// still filled the pixels.
bool failed(tjhandle h, int rc) { return rc != 0 && turbojpeg().tjGetErrorCode(h) != TJERR_WARNING; }

// Whether the data hold the whole of their coding: from the start marker,
// segment by segment (each scan's coded bytes up to the marker after them),
// to the end marker. The library makes up the scans of data cut short, with
// no more than a warning, so a file that ends before its end marker is
// refused here.
bool reaches_end_marker(const uint8_t* d, size_t n) {
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
    size_t at = 2;
    while (at + 1 < n) {
        if (d[at] != 0xFF) {  // stray bytes before a marker, which the library passes over
            at++;
            continue;
        }
        uint8_t marker = d[at + 1];
        if (marker == 0xFF) {  // fill byte before a marker
            at++;
            continue;
        }
        at += 2;
        if (marker == 0xD9) return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (at + 2 > n) return false;
        size_t length = size_t(d[at]) << 8 | d[at + 1];
        if (length < 2 || at + length > n) return false;
        at += length;
        if (marker != 0xDA) continue;
        // A scan's coded bytes: an 0xFF in them is followed by a stuffed 0
        // or a restart marker; anything else is the next marker.
        while (at + 1 < n && !(d[at] == 0xFF && d[at + 1] != 0 && (d[at + 1] < 0xD0 || d[at + 1] > 0xD7))) at++;
    }
    return false;
}
}  // namespace

Status decode_jpeg(const uint8_t* data, size_t n, Image* out) {
    Handle d(turbojpeg().tjInitDecompress());
    if (!d.h || n > 0xFFFFFFFFu) return Status::bad_data;
    int w = 0, h = 0, subsamp = 0, space = 0;
    if (turbojpeg().tjDecompressHeader3(d.h, data, (unsigned long)n, &w, &h, &subsamp, &space) != 0) return Status::bad_data;
    Status s = check_size(w, h);
    if (s != Status::ok) return s;
    if (!reaches_end_marker(data, n)) return Status::bad_data;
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

// GIF: the first frame, placed on the logical screen, read record by record
// so that nothing but that frame's lines is ever allocated; transparency
// comes from the graphics control extension before the frame.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

#include "platform/bitmap/codecs.h"
#include "runtime/system-library.h"

namespace kov::bitmap::codec {

namespace {

// giflib, opened at its first use (see runtime/system-library.h): access
// `cannot-open` naming it when it cannot be.
#define KOV_GIF_FUNCTIONS(X)                                                                      \
    X(DGifOpen) X(DGifGetRecordType) X(DGifGetExtension) X(DGifGetExtensionNext)                  \
    X(DGifGetImageDesc) X(DGifGetLine) X(DGifCloseFile) X(GifQuantizeBuffer) X(GifMakeMapObject)  \
    X(GifFreeMapObject) X(EGifOpen) X(EGifSetGifVersion) X(EGifPutScreenDesc)                     \
    X(EGifGCBToExtension) X(EGifPutExtension) X(EGifPutImageDesc) X(EGifPutLine) X(EGifCloseFile)
KOV_LIBRARY_TABLE(Api, KOV_GIF_FUNCTIONS, system_library::kGif, giflib)

}  // namespace

namespace {
// Cursor over the caller's bytes, handed to giflib as its UserData. `at` never passes `n`, so the
// subtraction in read_bytes cannot wrap.
struct Reader {
    const uint8_t* data;
    size_t n;
    size_t at;
};

// A read near the end is answered short, which giflib takes as a failure: with n = 10 and at = 8,
// a request for 4 copies 2 bytes and returns 2, and the next one returns 0.
int read_bytes(GifFileType* gif, GifByteType* buf, int len) {
    auto* r = static_cast<Reader*>(gif->UserData);
    size_t k = std::min(size_t(len < 0 ? 0 : len), r->n - r->at);
    std::memcpy(buf, r->data + r->at, k);
    r->at += k;
    return int(k);
}

int write_bytes(GifFileType* gif, const GifByteType* buf, int len) {
    auto* v = static_cast<std::vector<uint8_t>*>(gif->UserData);
    v->insert(v->end(), buf, buf + len);
    return len;
}

// Closes the giflib handle however the function is left. Code that closes the handle itself must
// null `gif` afterwards, as encode_gif does, or it would be closed twice.
struct Closer {
    GifFileType* gif;
    bool writing;
    ~Closer() {
        int err = 0;
        if (gif) writing ? giflib().EGifCloseFile(gif, &err) : giflib().DGifCloseFile(gif, &err);
    }
};
}  // namespace

Status decode_gif(const uint8_t* data, size_t n, Image* out) {
    Reader r{data, n, 0};
    int err = 0;
    // Declared after `r`, so it is destroyed first and the handle never outlives the bytes it
    // reads. Opening already reads the header and the screen size.
    Closer c{giflib().DGifOpen(&r, read_bytes, &err), false};
    GifFileType* gif = c.gif;
    if (!gif) return Status::bad_data;
    Status s = check_size(gif->SWidth, gif->SHeight);
    if (s != Status::ok) return s;
    int transparent = -1;
    GifRecordType type;
    while (giflib().DGifGetRecordType(gif, &type) == GIF_OK) {
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (giflib().DGifGetExtension(gif, &code, &ext) != GIF_OK) return Status::bad_data;
            // ext[0] is the block's length and the payload follows: 04 01 0A 00 05 has the flag
            // bit set and gives index 5. A later control block replaces an earlier one.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = (ext[1] & 1) ? ext[4] : -1;
            // The remaining sub-blocks must be read off, until giflib sets `ext` to null, before
            // the next record can be asked for.
            while (ext) {
                if (giflib().DGifGetExtensionNext(gif, &ext) != GIF_OK) return Status::bad_data;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return Status::bad_data;
        if (giflib().DGifGetImageDesc(gif) != GIF_OK) return Status::bad_data;
        const GifImageDesc& d = gif->Image;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        // The frame's sides are bounded apart from the screen's, since a frame may be wider than
        // the screen and its width sizes the line buffer.
        if (!map || d.Width < 0 || d.Height < 0 || d.Width > kMaxSide || d.Height > kMaxSide) return Status::bad_data;
        int sw = gif->SWidth, sh = gif->SHeight;
        out->width = sw;
        out->height = sh;
        // Pixels the frame does not cover stay transparent.
        bool covers = d.Left == 0 && d.Top == 0 && d.Width >= sw && d.Height >= sh;
        out->has_alpha = transparent >= 0 || !covers;
        out->words.assign(size_t(sw) * sh, covers ? 0xFF000000u : 0u);
        std::vector<GifPixelType> line(size_t(d.Width) + 1);
        // Places one decoded line at its row in the frame and clips what falls outside the screen.
        // Such lines still have to be decoded to reach the ones after them.
        auto put_row = [&](int row) {
            int y = d.Top + row;
            if (y < 0 || y >= sh) return;
            uint32_t* dst = out->words.data() + size_t(y) * sw;
            for (int i = 0; i < d.Width; i++) {
                int x = d.Left + i;
                if (x >= sw) break;
                int idx = line[i];
                // Tested before the palette bound, so a transparent index past the palette still
                // gives a clear pixel.
                if (idx == transparent) {
                    dst[x] = 0;
                } else if (idx < map->ColorCount) {
                    const GifColorType& col = map->Colors[idx];
                    dst[x] = 0xFF000000u | uint32_t(col.Red) << 16 | uint32_t(col.Green) << 8 | col.Blue;
                } else {
                    dst[x] = 0xFF000000u;  // an index past the palette reads black
                }
            }
        };
        // An empty frame leaves the whole screen transparent, and giflib is not asked for lines of
        // no pixels.
        if (d.Width == 0) return Status::ok;
        if (d.Interlace) {
            // Interlaced lines arrive in four passes: for a height of 10 the rows are 0 8, then 4,
            // then 2 6, then 1 3 5 7 9.
            static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; pass++)
                for (int row = start[pass]; row < d.Height; row += step[pass]) {
                    if (giflib().DGifGetLine(gif, line.data(), d.Width) != GIF_OK) return Status::bad_data;
                    put_row(row);
                }
        } else {
            for (int row = 0; row < d.Height; row++) {
                if (giflib().DGifGetLine(gif, line.data(), d.Width) != GIF_OK) return Status::bad_data;
                put_row(row);
            }
        }
        return Status::ok;
    }
    return Status::bad_data;
}

bool encode_gif(const Image& image, std::vector<uint8_t>* out) {
    size_t count = image.words.size();
    bool any_clear = false;
    std::map<uint32_t, int> colours;
    for (uint32_t w : image.words) {
        // Only a fully clear pixel becomes transparent; partial alpha is dropped and the colour
        // kept opaque.
        if ((w >> 24) == 0) {
            any_clear = true;
        } else if (colours.size() <= 256) {
            // Collecting stops at 257 colours, enough to know that they do not fit.
            colours.emplace(w & 0xFFFFFF, 0);
        }
    }
    // Clear pixels need a slot of their own: 255 colours take 0..254 and leave 255 for them.
    int limit = any_clear ? 255 : 256;
    std::vector<GifPixelType> index(count);
    GifColorType palette[256];
    std::memset(palette, 0, sizeof palette);
    int transparent = -1;
    if (int(colours.size()) <= limit) {
        int next = 0;
        for (auto& [rgb, slot] : colours) {
            slot = next;
            palette[next] = GifColorType{GifByteType(rgb >> 16), GifByteType(rgb >> 8), GifByteType(rgb)};
            next++;
        }
        if (any_clear) transparent = next;
        for (size_t i = 0; i < count; i++) {
            uint32_t w = image.words[i];
            index[i] = GifPixelType((w >> 24) == 0 ? transparent : colours[w & 0xFFFFFF]);
        }
    } else {
        std::vector<GifByteType> r(count), g(count), b(count);
        for (size_t i = 0; i < count; i++) {
            r[i] = GifByteType(image.words[i] >> 16);
            g[i] = GifByteType(image.words[i] >> 8);
            b[i] = GifByteType(image.words[i]);
        }
        // At most 128 quantized entries keep index 255 free for the clear pixels, which are marked
        // after the quantizing.
        int size = any_clear ? 128 : 256;
        if (giflib().GifQuantizeBuffer(image.width, image.height, &size, r.data(), g.data(), b.data(), index.data(), palette) != GIF_OK)
            return false;
        if (any_clear) {
            transparent = 255;
            for (size_t i = 0; i < count; i++)
                if ((image.words[i] >> 24) == 0) index[i] = GifPixelType(transparent);
        }
    }
    ColorMapObject* map = giflib().GifMakeMapObject(256, palette);
    if (!map) return false;
    int err = 0;
    Closer c{giflib().EGifOpen(out, write_bytes, &err), true};
    bool ok = c.gif != nullptr;
    if (ok) {
        // Transparency needs the GIF89a version, and the version has to be set before the screen
        // descriptor writes the header.
        giflib().EGifSetGifVersion(c.gif, transparent >= 0);
        ok = giflib().EGifPutScreenDesc(c.gif, image.width, image.height, 8, 0, map) == GIF_OK;
    }
    if (ok && transparent >= 0) {
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, transparent};
        GifByteType ext[4];
        giflib().EGifGCBToExtension(&gcb, ext);
        ok = giflib().EGifPutExtension(c.gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK;
    }
    if (ok) ok = giflib().EGifPutImageDesc(c.gif, 0, 0, image.width, image.height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < image.height; y++)
        ok = giflib().EGifPutLine(c.gif, index.data() + size_t(y) * image.width, image.width) == GIF_OK;
    // giflib keeps a copy of its own, so this map is freed on success and failure alike.
    giflib().GifFreeMapObject(map);
    // Closing writes the trailer, so its answer decides success too; after an earlier failure the
    // Closer closes instead.
    if (ok && c.gif) {
        ok = giflib().EGifCloseFile(c.gif, &err) == GIF_OK;
        c.gif = nullptr;  // closed whatever the answer
    }
    return ok;
}

}  // namespace kov::bitmap::codec

// BMP, our own reader and writer. The reader takes the core (12-byte) and
// the 40- to 124-byte information headers; 1, 4, 8, 16, 24 and 32 bits per
// pixel uncompressed, bit fields, and the 4- and 8-bit run-length codings;
// rows bottom-up (positive height) or top-down (negative). Every offset
// and size is computed in 64 bits and checked against the data's end
// before it is read.
#include <cstring>

#include "platform/bitmap/codecs.h"

namespace kov::bitmap::codec {

namespace {
// Built from single bytes, so it works at unaligned offsets and on any byte order. The widening
// comes before the shift because a byte shifted by 24 can overflow an int.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put32(std::vector<uint8_t>* v, uint32_t x) {
    for (int i = 0; i < 4; i++) v->push_back(uint8_t(x >> (8 * i)));
}
void put16(std::vector<uint8_t>* v, uint16_t x) {
    v->push_back(uint8_t(x));
    v->push_back(uint8_t(x >> 8));
}

// One colour channel of a bit-field mask: where it starts and how wide.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    explicit Channel(uint32_t m = 0) : mask(m) {
        // An empty mask must leave here, as the search for its lowest set bit would never end. For
        // 0x03E0 the search gives shift 5 and max 31.
        if (!m) return;
        while (!((m >> shift) & 1)) shift++;
        max = m >> shift;
    }
    uint32_t get(uint32_t px, uint32_t absent) const {
        if (!mask) return absent;
        // Scales the field to 0 to 255, rounding down: with mask 0x03E0, pixel 0x0200 holds 16,
        // and 16 * 255 / 31 = 131. The product needs 64 bits because a mask may be up to 32 bits
        // wide.
        uint64_t v = (px & mask) >> shift;
        return uint32_t(v * 255 / max);
    }
};

constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;
}  // namespace

Status decode_bmp(const uint8_t* d, size_t n, Image* out) {
    // 26 bytes are the 14-byte file header plus the smallest information header, enough for every
    // field read before the header size is known.
    if (n < 26) return Status::bad_data;
    uint64_t pixels_at = le32(d + 10);
    uint64_t header = le32(d + 14);
    if (header < 12 || 14 + header > n) return Status::bad_data;
    int64_t width, height;
    uint32_t bpp, compression = BI_RGB, colours = 0;
    size_t palette_entry = 4;
    if (header == 12) {
        width = le16(d + 18);
        height = int16_t(le16(d + 20));
        bpp = le16(d + 24);
        // Palette entries after a core header have three bytes, without the fourth padding byte.
        palette_entry = 3;
    } else {
        // Sizes between 12 and 40 are refused, so the fields read below lie within the header,
        // which was checked against the data's end.
        if (header < 40) return Status::bad_data;
        width = int32_t(le32(d + 18));
        height = int32_t(le32(d + 22));
        bpp = le16(d + 28);
        compression = le32(d + 30);
        colours = le32(d + 46);
    }
    bool top_down = height < 0;
    if (top_down) height = -height;  // int64: the lowest int32 negates safely
    // Must come before the words are allocated, since both sides come straight from the file.
    Status s = check_size(width, height);
    if (s != Status::ok) return s;
    uint32_t rmask = 0, gmask = 0, bmask = 0, amask = 0;
    size_t palette_at = 14 + header;
    if (compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS) {
        if (bpp != 16 && bpp != 32) return Status::bad_data;
        size_t masks = compression == BI_ALPHABITFIELDS ? 16 : 12;
        // The masks follow a 40-byte header; longer headers hold them inside.
        if (14 + 40 + masks > n) return Status::bad_data;
        // The offsets are the same for both layouts: byte 54 is the first after a 40-byte header
        // and also where a longer header keeps its masks.
        rmask = le32(d + 54);
        gmask = le32(d + 58);
        bmask = le32(d + 62);
        // The alpha mask ends at byte 70, so it is read only when the four-mask form or a header
        // of at least 56 bytes guarantees that much data.
        if (masks == 16 || header >= 56) amask = le32(d + 66);
        if (header == 40) palette_at += masks;
    } else if (compression == BI_RGB && bpp == 16) {
        rmask = 0x7C00, gmask = 0x03E0, bmask = 0x001F;
    } else if (compression == BI_RGB && (bpp == 24 || bpp == 32)) {
        rmask = 0xFF0000, gmask = 0xFF00, bmask = 0xFF;
        // A zero alpha mask here leaves the image opaque, whatever the fourth byte of its pixels
        // holds.
        if (header >= 56 && bpp == 32) amask = le32(d + 66);
    } else if (compression == BI_RLE8 ? bpp != 8 : compression == BI_RLE4 ? bpp != 4 : (bpp != 1 && bpp != 4 && bpp != 8)) {
        return Status::bad_data;
    }
    // The chain above tests only the depth for an unknown compression, so such a file with 1, 4 or
    // 8 bits gets this far and is refused here.
    if (compression != BI_RGB && compression != BI_RLE8 && compression != BI_RLE4 && compression != BI_BITFIELDS &&
        compression != BI_ALPHABITFIELDS)
        return Status::bad_data;
    // The palette, for 1, 4 and 8 bits; entries it lacks read black.
    uint32_t palette[256];
    for (uint32_t& p : palette) p = 0xFF000000u;
    if (bpp <= 8) {
        // A count of 0 means the full table for the depth, 16 entries at 4 bits.
        uint64_t count = colours ? colours : (1u << bpp);
        // The count comes from the file and could otherwise run past the array.
        if (count > 256) count = 256;
        for (uint64_t i = 0; i < count; i++) {
            uint64_t at = palette_at + i * palette_entry;
            if (at + 3 > n) break;
            palette[i] = 0xFF000000u | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 1]) << 8 | d[at];
        }
    }
    Channel r(rmask), g(gmask), b(bmask), a(amask);
    out->width = int(width);
    out->height = int(height);
    out->has_alpha = amask != 0;
    out->words.assign(size_t(width) * size_t(height), 0xFF000000u);
    // Maps a stored row to its place in the image: in a bottom-up file of height 10, stored row 0
    // becomes row 9.
    auto row_of = [&](int64_t y) { return out->words.data() + size_t(top_down ? y : height - 1 - y) * size_t(width); };
    // Checked before any pointer is formed from the offset.
    if (pixels_at >= n) return Status::bad_data;
    if (compression == BI_RLE8 || compression == BI_RLE4) {
        // Runs and absolute spans past a row's end are cut there; pixels
        // the coding skips stay black. Codes that end before the bitmap's
        // end code, with rows still to come, are a cut file.
        const uint8_t* p = d + pixels_at;
        const uint8_t* end = d + n;
        int64_t x = 0, y = 0;
        bool ended = false;
        auto put = [&](uint32_t idx) {
            // Only the write is bounded; x moves on regardless, so a run that is too long is used
            // up without wrapping into the next row.
            if (x < width && y < height) row_of(y)[x] = palette[idx & 255];
            x++;
        };
        while (p + 2 <= end && y < height) {
            uint8_t count = p[0], value = p[1];
            p += 2;
            if (count) {
                // In the 4-bit coding the two halves of the byte alternate, high half first: count
                // 3 with value 0x5A gives 5, 10, 5.
                for (int i = 0; i < count; i++)
                    put(compression == BI_RLE8 ? value : (i & 1 ? value & 15 : value >> 4));
            } else if (value == 0) {
                x = 0, y++;
            } else if (value == 1) {
                ended = true;
                break;
            } else if (value == 2) {
                if (p + 2 > end) return Status::bad_data;
                // A jump moves right and towards later rows. It may pass the last row, which ends
                // the loop and counts as complete.
                x += p[0], y += p[1];
                p += 2;
            } else {
                // Literal indices, packed two to a byte in the 4-bit coding: 5 of them take 3
                // bytes and are padded to 4.
                size_t bytes = compression == BI_RLE8 ? value : (value + 1) / 2;
                bytes = (bytes + 1) & ~size_t(1);  // spans keep 16-bit alignment
                // Compares the remaining length, so no pointer beyond the data is formed; the
                // reads below need no further check.
                if (size_t(end - p) < bytes) return Status::bad_data;
                for (int i = 0; i < value; i++)
                    put(compression == BI_RLE8 ? p[i] : (i & 1 ? p[i / 2] & 15 : p[i / 2] >> 4));
                p += bytes;
            }
        }
        // A missing end code is accepted once the last row has been filled.
        bool rows_done = y >= height || (y == height - 1 && x >= width);
        return ended || rows_done ? Status::ok : Status::bad_data;
    }
    // Rows are padded to 4 bytes: width 5 at 24 bits gives (120 + 31) / 32 = 4 units, so 16 bytes
    // for 15 of pixels.
    uint64_t stride = ((uint64_t(width) * bpp + 31) / 32) * 4;
    // This one test covers every read in the loops below.
    if (pixels_at + stride * uint64_t(height) > n) return Status::bad_data;
    for (int64_t y = 0; y < height; y++) {
        const uint8_t* src = d + pixels_at + uint64_t(y) * stride;
        uint32_t* dst = row_of(y);
        for (int64_t x = 0; x < width; x++) {
            uint32_t px;
            switch (bpp) {
                // The leftmost pixel is in the highest bit. The continue goes on to the next x,
                // past the channel step that only direct-colour pixels need.
                case 1: dst[x] = palette[(src[x / 8] >> (7 - x % 8)) & 1]; continue;
                case 4: dst[x] = palette[(src[x / 2] >> (x % 2 ? 0 : 4)) & 15]; continue;
                case 8: dst[x] = palette[src[x]]; continue;
                case 16: px = le16(src + 2 * x); break;
                case 24: px = uint32_t(src[3 * x]) | uint32_t(src[3 * x + 1]) << 8 | uint32_t(src[3 * x + 2]) << 16; break;
                default: px = le32(src + 4 * x); break;
            }
            // Without an alpha mask the pixel is opaque, while a missing colour mask reads as 0.
            dst[x] = a.get(px, 255) << 24 | r.get(px, 0) << 16 | g.get(px, 0) << 8 | b.get(px, 0);
        }
    }
    return Status::ok;
}

bool encode_bmp(const Image& image, std::vector<uint8_t>* out) {
    // The pixels decide, not the has-alpha flag: an image flagged but fully opaque is written with
    // 24 bits.
    bool alpha = !opaque(image);
    uint32_t header = alpha ? 108 : 40;
    uint64_t stride = alpha ? uint64_t(image.width) * 4 : ((uint64_t(image.width) * 24 + 31) / 32) * 4;
    uint64_t size = 14 + header + stride * uint64_t(image.height);
    // Keeps the total within the 32-bit size fields written below.
    if (size > 0x7FFFFFF0) return false;
    out->reserve(size_t(size));
    out->push_back('B');
    out->push_back('M');
    put32(out, uint32_t(size));
    put32(out, 0);
    // Where the pixels start: 54 without alpha, 122 with it. No palette comes between.
    put32(out, 14 + header);
    put32(out, header);
    put32(out, uint32_t(image.width));
    put32(out, uint32_t(image.height));  // bottom-up
    put16(out, 1);
    put16(out, alpha ? 32 : 24);
    put32(out, alpha ? BI_BITFIELDS : BI_RGB);
    put32(out, uint32_t(stride * uint64_t(image.height)));
    put32(out, 2835);  // 72 dots an inch
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    // These fields bring the 40 bytes written so far to the declared 108: four masks, the colour
    // space and twelve zero words make 68.
    if (alpha) {
        put32(out, 0x00FF0000);
        put32(out, 0x0000FF00);
        put32(out, 0x000000FF);
        put32(out, 0xFF000000);
        put32(out, 0x73524742);  // the colour space: standard RGB
        for (int i = 0; i < 12; i++) put32(out, 0);  // end points and gamma
    }
    // The height was written positive, so the last row goes first.
    for (int64_t y = image.height - 1; y >= 0; y--) {
        const uint32_t* src = image.words.data() + size_t(y) * image.width;
        // Remembered so the padding can be counted per row: 3 pixels at 24 bits write 9 bytes and
        // get 3 zeros to reach 12.
        size_t start = out->size();
        for (int x = 0; x < image.width; x++) {
            if (alpha) {
                // Written low byte first, the word becomes blue, green, red, alpha, which is what
                // the masks above declare.
                put32(out, src[x]);
            } else {
                out->push_back(uint8_t(src[x]));
                out->push_back(uint8_t(src[x] >> 8));
                out->push_back(uint8_t(src[x] >> 16));
            }
        }
        while (out->size() - start < stride) out->push_back(0);
    }
    return true;
}

}  // namespace kov::bitmap::codec

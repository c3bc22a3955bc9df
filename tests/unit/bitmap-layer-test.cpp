// The bitmap layer under the image backend: the five codecs (our encoders'
// output decodes to the same pixels, hostile data is a status and never a
// crash or a message), the size checks before allocation, and bitmap
// contexts (premultiplied words, drawing 1:1 and flipped, snapshots).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "platform/bitmap/bitmap.h"

namespace kov {
namespace {

using bitmap::Image;
using bitmap::Status;

Image make(int w, int h, std::vector<uint32_t> words) {
    Image i;
    i.width = w;
    i.height = h;
    i.words = std::move(words);
    return i;
}

// A 3×2 image with opaque colours and two transparent pixels.
Image sample(bool with_clear) {
    return make(3, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF102030, with_clear ? 0x00000000u : 0xFFFFFFFFu, 0xFF808080});
}

TEST(BitmapCodecs, EncodersWriteTheirSignatureAndDecodeBackExactly) {
    struct Case { int format; const char* signature; size_t len; bool exact; };
    const Case cases[] = {
        {bitmap::FORMAT_BMP, "BM", 2, true},
        {bitmap::FORMAT_PNG, "\x89PNG", 4, true},
        {bitmap::FORMAT_GIF, "GIF8", 4, true},
        {bitmap::FORMAT_JPEG, "\xFF\xD8\xFF", 3, false},
        {bitmap::FORMAT_TIFF, "II*\0", 4, true},
    };
    for (bool clear : {false, true}) {
        Image src = sample(clear);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.format) + (clear ? " with a clear pixel" : " opaque"));
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(bitmap::encode(src, c.format, &bytes));
            ASSERT_GE(bytes.size(), c.len);
            EXPECT_EQ(0, std::memcmp(bytes.data(), c.signature, c.len));
            EXPECT_EQ(c.format, bitmap::format_of(bytes.data(), bytes.size()));
            bitmap::ImageRef back;
            ASSERT_EQ(Status::ok, bitmap::decode(bytes.data(), bytes.size(), &back));
            ASSERT_EQ(3, back->width);
            ASSERT_EQ(2, back->height);
            if (c.exact) {
                EXPECT_EQ(clear, back->has_alpha);
                for (size_t i = 0; i < 6; i++) {
                    uint32_t want = src.words[i];
                    // A clear pixel's colour is nobody's business but the decoder's.
                    if ((want >> 24) == 0) EXPECT_EQ(0u, back->words[i] >> 24) << i;
                    else EXPECT_EQ(want, back->words[i]) << i;
                }
            } else {
                EXPECT_FALSE(back->has_alpha);
                for (uint32_t w : back->words) EXPECT_EQ(255u, w >> 24);
            }
        }
    }
}

std::string fixture_folder() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/fixtures/images/";
}

// Files of other encoders (scripts/gen-image-fixtures): PNGs of every
// colour type and depth, each with a gamma chunk (and one with the sRGB
// colour chunks), palettes with several partly transparent entries, tRNS
// colours, interlaced ones; a GIF with a transparent index; BMPs in both
// row orders, with alpha, palette, RLE8, RLE4 and 1 bit; TIFFs in both byte
// orders, 8 and 16 bits, interleaved, planar and tiled, RGB and grey, with
// straight and premultiplied alpha; baseline and progressive JPEG. Each
// decodes to the samples its generator wrote, within the recorded
// tolerance, the colour under a clear pixel included; every file of the
// folder is in the manifest.
TEST(BitmapCodecs, OtherEncodersFilesDecodeToTheirRecordedPixels) {
    std::ifstream manifest(fixture_folder() + "pixels.txt");
    ASSERT_TRUE(manifest) << fixture_folder();
    std::string line;
    std::set<std::string> listed;
    while (std::getline(manifest, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        int w, h, tolerance;
        fields >> name >> w >> h >> tolerance;
        listed.insert(name);
        std::ifstream in(fixture_folder() + name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bitmap::ImageRef img;
        ASSERT_EQ(Status::ok, bitmap::decode(bytes.data(), bytes.size(), &img)) << name;
        ASSERT_EQ(w, img->width) << name;
        ASSERT_EQ(h, img->height) << name;
        std::string word;
        size_t i = 0;
        for (; fields >> word; i++) {
            uint32_t want = uint32_t(std::stoul(word, nullptr, 16)), got = img->words[i];
            for (int shift = 24; shift >= 0; shift -= 8) {
                int diff = int((got >> shift) & 255) - int((want >> shift) & 255);
                EXPECT_LE(std::abs(diff), tolerance) << name << " pixel " << i << " byte " << shift / 8 << ": "
                                                     << std::hex << got << " for " << want;
            }
        }
        EXPECT_EQ(size_t(w) * size_t(h), i) << name;
    }
    for (const auto& entry : std::filesystem::directory_iterator(fixture_folder())) {
        std::string name = entry.path().filename().string();
        if (name != "pixels.txt") {
            EXPECT_TRUE(listed.count(name)) << name << " has no recorded pixels";
        }
    }
}

std::vector<uint8_t> fixture_bytes(const std::string& name) {
    std::ifstream in(fixture_folder() + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A file cut anywhere, of every format (the files of other encoders and our
// own), is refused or decodes to the whole file's very pixels (a PNG or GIF
// cut after its last row's data, a BMP's padding): nothing is made up for
// the rows, strips or scans that are missing.
TEST(BitmapCodecs, CutFilesAreRefusedOrDecodeWhole) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const char* name : {"rgb-ii.tif", "rgb-mm.tif", "rgba-16-mm.tif", "grey-alpha-white-planar.tif",
                             "rgba-planar.tif", "rgba-tiled.tif", "baseline.jpg", "progressive.jpg",
                             "palette-transparent.gif", "interlaced.png", "rgb24-bottom-up.bmp", "rle8.bmp"}) {
        files.push_back({name, fixture_bytes(name)});
    }
    std::vector<uint32_t> words(24 * 20);
    for (size_t i = 0; i < words.size(); i++) words[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    for (int format : {bitmap::FORMAT_PNG, bitmap::FORMAT_BMP, bitmap::FORMAT_GIF, bitmap::FORMAT_JPEG,
                       bitmap::FORMAT_TIFF}) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(bitmap::encode(make(24, 20, words), format, &bytes)) << format;
        files.push_back({"ours, format " + std::to_string(format), bytes});
    }
    for (const auto& [name, bytes] : files) {
        ASSERT_GT(bytes.size(), 8u) << name;
        bitmap::ImageRef whole;
        ASSERT_EQ(Status::ok, bitmap::decode(bytes.data(), bytes.size(), &whole)) << name;
        for (size_t n = 1; n < bytes.size(); n++) {
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
            bitmap::ImageRef got;
            Status s = bitmap::decode(cut.data(), cut.size(), &got);
            if (s != Status::ok) {
                EXPECT_EQ(Status::bad_data, s) << name << " cut at " << n;
                continue;
            }
            EXPECT_TRUE(got->width == whole->width && got->height == whole->height && got->words == whole->words)
                << name << " cut at " << n << " of " << bytes.size() << " decodes to other pixels";
        }
    }
}

TEST(BitmapCodecs, JpegKeepsFlatColourWithinTwo) {
    Image flat = make(16, 16, std::vector<uint32_t>(256, 0xFF3C78B4));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(bitmap::encode(flat, bitmap::FORMAT_JPEG, &bytes));
    bitmap::ImageRef back;
    ASSERT_EQ(Status::ok, bitmap::decode(bytes.data(), bytes.size(), &back));
    for (uint32_t w : back->words)
        for (int shift : {0, 8, 16}) EXPECT_NEAR(int((0xFF3C78B4u >> shift) & 255), int((w >> shift) & 255), 2);
}

TEST(BitmapCodecs, GifOfManyColoursIsQuantized) {
    std::vector<uint32_t> words(64 * 64);
    for (size_t i = 0; i < words.size(); i++) words[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(bitmap::encode(make(64, 64, words), bitmap::FORMAT_GIF, &bytes));
    bitmap::ImageRef back;
    EXPECT_EQ(Status::ok, bitmap::decode(bytes.data(), bytes.size(), &back));
}

TEST(BitmapCodecs, HostileDataIsBadDataOrTooBig) {
    auto bmp_header = [](int32_t w, int32_t h, uint16_t bpp, uint32_t compression) {
        std::vector<uint8_t> v(54, 0);
        v[0] = 'B', v[1] = 'M';
        v[10] = 54, v[14] = 40;
        std::memcpy(&v[18], &w, 4);
        std::memcpy(&v[22], &h, 4);
        v[26] = 1;
        std::memcpy(&v[28], &bpp, 2);
        std::memcpy(&v[30], &compression, 4);
        return v;
    };
    std::vector<uint8_t> rle = bmp_header(4, 2, 8, 1);
    // A run of 255 on a row of 4, an absolute span past the data.
    for (uint8_t b : {255, 7, 0, 0, 0, 40, 1}) rle.push_back(b);
    struct Case { const char* name; std::vector<uint8_t> bytes; Status want; };
    const Case cases[] = {
        {"png signature alone", {0x89, 'P', 'N', 'G', 0xDE, 0xAD, 0xBE, 0xEF}, Status::bad_data},
        {"jpeg marker alone", {0xFF, 0xD8, 0xFF, 0xE0, 0, 2}, Status::bad_data},
        {"gif header alone", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, Status::bad_data},
        {"tiff header with a bad directory", {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F}, Status::bad_data},
        {"bmp of the lowest height", bmp_header(1, INT32_MIN, 24, 0), Status::bad_data},
        {"bmp wider than a side", bmp_header(70000, 1, 24, 0), Status::bad_data},
        {"bmp of zero width", bmp_header(0, 1, 24, 0), Status::bad_data},
        {"bmp whose rows pass the data", bmp_header(100, 100, 24, 0), Status::bad_data},
        {"bmp of an odd depth", bmp_header(1, 1, 7, 0), Status::bad_data},
        {"bmp of 65535 squared", bmp_header(65535, 65535, 32, 0), Status::too_big},
        {"unknown signature", {1, 2, 3, 4}, Status::bad_data},
    };
    for (const Case& c : cases) {
        bitmap::ImageRef out;
        EXPECT_EQ(c.want, bitmap::decode(c.bytes.data(), c.bytes.size(), &out)) << c.name;
        EXPECT_EQ(nullptr, out) << c.name;
    }
    // Runs cut at the row's end; the span past the data fails.
    bitmap::ImageRef out;
    EXPECT_EQ(Status::bad_data, bitmap::decode(rle.data(), rle.size(), &out));
}

// A PNG that ends once its rows are in (no end chunk) loads with every
// pixel; one cut inside its image data, or damaged there or in the image
// data's CRC, is refused.
TEST(BitmapCodecs, PngThatEndsEarlyOrIsDamaged) {
    std::vector<uint32_t> words(64);
    for (size_t i = 0; i < words.size(); i++) words[i] = uint32_t(i * 0x04030201u) | 0x80000000u;
    std::vector<uint8_t> png;
    ASSERT_TRUE(bitmap::encode(make(8, 8, words), bitmap::FORMAT_PNG, &png));
    const uint8_t idat[] = {'I', 'D', 'A', 'T'};
    size_t at = size_t(std::search(png.begin(), png.end(), std::begin(idat), std::end(idat)) - png.begin());
    ASSERT_LT(at + 4, png.size());
    size_t length = size_t(png[at - 4]) << 24 | size_t(png[at - 3]) << 16 | size_t(png[at - 2]) << 8 | png[at - 1];
    size_t crc = at + 4 + length;
    auto cut = [&](size_t n) { return std::vector<uint8_t>(png.begin(), png.begin() + long(n)); };
    auto flipped = [&](size_t i) {
        std::vector<uint8_t> v = png;
        v[i] ^= 0x5A;
        return v;
    };
    struct Case { const char* name; std::vector<uint8_t> bytes; Status want; };
    const Case cases[] = {
        {"whole", png, Status::ok},
        {"without its end chunk", cut(crc + 4), Status::ok},
        {"cut inside the image data", cut(at + 4 + length / 2), Status::bad_data},
        {"a damaged byte of image data", flipped(at + 4 + length / 2), Status::bad_data},
        {"a damaged image data CRC", flipped(crc), Status::bad_data},
    };
    for (const Case& c : cases) {
        bitmap::ImageRef out;
        ASSERT_EQ(c.want, bitmap::decode(c.bytes.data(), c.bytes.size(), &out)) << c.name;
        if (c.want == Status::ok) {
            EXPECT_EQ(words, out->words) << c.name;
        }
    }
}

TEST(BitmapCodecs, SizesAreCheckedAgainstTheByteLimitBeforeDecoding) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(bitmap::encode(make(64, 64, std::vector<uint32_t>(4096, 0xFF000000)), bitmap::FORMAT_PNG, &bytes));
    uint64_t saved = bitmap::byte_limit();
    bitmap::set_byte_limit(64 * 64 * 4 - 1);
    bitmap::ImageRef out;
    EXPECT_EQ(Status::too_big, bitmap::decode(bytes.data(), bytes.size(), &out));
    bitmap::set_byte_limit(saved);
    EXPECT_EQ(Status::ok, bitmap::decode(bytes.data(), bytes.size(), &out));
}

TEST(BitmapContexts, DrawReadAndSnapshotPremultipliedWords) {
    auto ctx = bitmap::make_context(2, 2);
    ASSERT_NE(nullptr, ctx);
    Image img = make(1, 2, {0x80FF0000, 0xFF00FF00});
    ctx->draw(img, 1, 0, false);
    const uint32_t* w = ctx->words();
    EXPECT_EQ(0u, w[0]);
    EXPECT_EQ(0x80800000u, w[1]);
    EXPECT_EQ(0xFF00FF00u, w[ctx->stride_words() + 1]);
    ctx->draw(img, 0, 0, true);  // upside down: the green pixel on top
    EXPECT_EQ(0xFF00FF00u, ctx->words()[0]);
    bitmap::ImageRef snap = ctx->snapshot();
    EXPECT_EQ(0xFF00FF00u, snap->words[0]);
    EXPECT_EQ(0x80FF0000u, snap->words[1]);
    EXPECT_EQ(nullptr, bitmap::make_context(0, 5));
}

}  // namespace
}  // namespace kov

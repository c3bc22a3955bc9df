// The image backend under image!: lazy decoding seen through its counters
// (flags 0 -> 1 -> 3 -> 1), copies of undecoded and decoded records, bad
// bytes, the float conversion's clamps, the drawing entry points the GUI
// uses later, and release against the collector's sweep.
#include "datatypes/image-backend.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include "datatypes/file.h"
#include "datatypes/image.h"
#include "datatypes/binary.h"
#include "datatypes/tuple.h"
#include "runtime/stack.h"
#include "runtime/collector.h"
#include "runtime/externals.h"
#include "tests/unit/runtime-fixture.h"

namespace kov {
namespace {

namespace ib = image_backend;
using test::RuntimeTest;
using test::raised;

// Builds image records from PNG bytes, planes, files and platform images, then reads, writes,
// copies, draws on and releases them. A cell's data2 names the record, whose flag word shows its
// state: 0 undecoded, 1 decoded, 3 written since the platform image was last built. The decode and
// rebuild counters run on across calls, so the tests take a starting value and compare against it.
// Cells that hold records are registered with gc::Roots, which keeps the records alive through a
// collection.
std::vector<uint8_t> png_of(int w, int h, std::vector<uint32_t> words) {
    bitmap::Image img;
    img.width = w, img.height = h, img.words = std::move(words);
    std::vector<uint8_t> out;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(bitmap::encode(img, bitmap::FORMAT_PNG, &out));
    return out;
}

TEST_F(RuntimeTest, ImageRecordDecodesOnceAndRebuildsOnceAfterAWrite) {
    std::vector<uint8_t> png = png_of(2, 1, {0xFFFF0000, 0x80FF0000});
    Cell img;
    gc::Roots roots;
    roots.add(&img);
    image::init_image(&img, ib::node_from_bytes(png.data(), png.size()));
    Node rec = img.data2;
    EXPECT_EQ(0u, ib::word(rec, ib::W_FLAGS));
    EXPECT_EQ(0u, ib::word(rec, ib::W_BITMAP));
    uint64_t decodes = ib::decode_count(), rebuilds = ib::rebuild_count();
    EXPECT_EQ(0xFFFF0000u, ib::get_pixel(rec, 0));
    // Partial alpha comes back as the file holds it.
    EXPECT_EQ(0x80FF0000u, ib::get_pixel(rec, 1));
    EXPECT_EQ(1u, ib::word(rec, ib::W_FLAGS));
    EXPECT_EQ(decodes + 1, ib::decode_count());
    gc::collect();
    // The record is taken again from the rooted cell after the collection; the unchanged decode
    // count below shows that the decoded pixels survived it.
    rec = img.data2;
    EXPECT_EQ(0xFFFF0000u, ib::get_pixel(rec, 0));
    EXPECT_EQ(decodes + 1, ib::decode_count());
    ib::set_pixel(rec, 0, 0xFF00FF00);
    EXPECT_EQ(3u, ib::word(rec, ib::W_FLAGS));
    bitmap::ImageRef p = ib::get_cgimage(rec);
    EXPECT_EQ(1u, ib::word(rec, ib::W_FLAGS));
    EXPECT_EQ(0xFF00FF00u, p->words[0]);
    // Nothing was written since the last call, so this one reuses the platform image and the
    // rebuild count rises by one in total, not two.
    ib::get_cgimage(rec);
    EXPECT_EQ(rebuilds + 1, ib::rebuild_count());
    // The platform image owns its pixels: a later write does not reach it.
    ib::set_pixel(rec, 0, 0xFF0000FF);
    EXPECT_EQ(0xFF00FF00u, p->words[0]);
}

TEST_F(RuntimeTest, ImageCopiesKeepTheSourceState) {
    std::vector<uint8_t> png = png_of(3, 3, std::vector<uint32_t>(9, 0xFF102030));
    Cell src, a, b, c;
    gc::Roots roots;
    for (Cell* x : {&src, &a, &b, &c}) roots.add(x);
    image::init_image(&src, ib::node_from_bytes(png.data(), png.size()));
    uint64_t decodes = ib::decode_count();
    ib::copy(src.data2, &a);
    EXPECT_EQ(0u, ib::word(a.data2, ib::W_FLAGS));
    ib::copy_rect(src.data2, &b, 1, 1, 2, 2);
    EXPECT_EQ(0u, ib::word(b.data2, ib::W_FLAGS));
    EXPECT_EQ(decodes, ib::decode_count());
    // Locking for reading makes the source decode, so the next copy is taken from pixels and
    // starts at 3, as if just written, while the two earlier copies still carry undecoded data at
    // 0.
    ib::lock(src.data2, false);
    ib::copy(src.data2, &c);
    EXPECT_EQ(3u, ib::word(c.data2, ib::W_FLAGS));
    for (Cell* x : {&a, &b, &c}) EXPECT_EQ(0xFF102030u, ib::get_pixel(x->data2, 0));
    // The size is packed with the height in the high 16 bits and the width in the low 16, here 2 ×
    // 2.
    EXPECT_EQ(0x00020002u, b.data3);
}

TEST_F(RuntimeTest, ImageBytesThatDoNotDecode) {
    const std::vector<uint8_t> bad = {0x89, 'P', 'N', 'G', 0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(0u, ib::node_from_bytes(bad.data(), bad.size()));
    // A BMP claiming 65535 × 65535 pixels asks beyond the size limit.
    std::vector<uint8_t> huge(54, 0);
    // Only a BMP header, little-endian: pixel data at 54, a 40-byte info header, 0xFFFF in both
    // width and height, one plane, 32 bits. At 4 bytes a pixel that asks for about 16 GiB against
    // the 1 MiB limit set below.
    huge[0] = 'B', huge[1] = 'M', huge[10] = 54, huge[14] = 40;
    huge[18] = huge[19] = huge[22] = huge[23] = 0xFF;
    huge[26] = 1, huge[28] = 32;
    uint64_t saved = bitmap::byte_limit();
    bitmap::set_byte_limit(1 << 20);
    EXPECT_EQ(err::internal::no_memory, raised([&] { ib::node_from_bytes(huge.data(), huge.size()); }).error);
    // The limit outlives the test, so it is put back; raised catches the throw, which lets control
    // reach this line.
    bitmap::set_byte_limit(saved);
}

TEST_F(RuntimeTest, FloatToArgbClampsEachComponent) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float px[4]; uint32_t want; };
    // Components come in as R, G, B, A and go out as ARGB. Colour is divided by alpha, then
    // clamped: 0.5 / 0.5 gives 255, and 0.6 / 0.5 = 1.2 also stops at 255. Alpha 0.5 × 255 = 127.5
    // is cut to 0x7F. In the last row NaN and -1 become 0 and 2 becomes 255.
    const Case cases[] = {
        {{0.5f, 0.0f, 0.0f, 0.5f}, 0x7FFF0000},   // premultiplied half red
        {{0.6f, 0.0f, 0.0f, 0.5f}, 0x7FFF0000},   // R / A above 1 stays 255
        {{1.0f, 1.0f, 1.0f, 1.0f}, 0xFFFFFFFF},
        {{0.0f, 0.0f, 0.0f, 0.0f}, 0x00000000},
        {{nan, -1.0f, 2.0f, 1.0f}, 0xFF0000FF},
    };
    for (const Case& c : cases) {
        uint32_t out = 0;
        ib::float_to_argb(&out, c.px, 1);
        EXPECT_EQ(c.want, out);
    }
}

TEST_F(RuntimeTest, ImageDrawingEntryPoints) {
    Cell img;
    gc::Roots roots;
    roots.add(&img);
    Cell colour;
    // The fourth tuple byte counts transparency, not alpha: 0 makes the fill opaque, 0xFFFF0000.
    // With no planes given, this colour fills the whole image.
    const uint8_t red[4] = {255, 0, 0, 0};
    tuple::make_at(&colour, 4, red);
    image::init_image(&img, ib::make_from_planes(2, 1, nullptr, nullptr, &colour));
    auto ctx = ib::make_draw_context(ib::get_cgimage(img.data2));
    ASSERT_NE(nullptr, ctx);
    bitmap::Image blue;
    blue.width = 1, blue.height = 1, blue.words = {0xFF0000FF};
    ctx->draw(blue, 1, 0, false);
    // Drawing happens in the context, and the commit takes it over and brings its pixels into the
    // record. Blue was drawn at x = 1, so pixel 0 keeps its red.
    ib::commit_draw_context(img.data2, std::move(ctx));
    EXPECT_EQ(0xFFFF0000u, ib::get_pixel(img.data2, 0));
    EXPECT_EQ(0xFF0000FFu, ib::get_pixel(img.data2, 1));
    // The second image goes below the first: the width is the larger of 2 and 1, the height the
    // sum 1 + 1. Word 2 is therefore the left pixel of the lower row.
    bitmap::ImageRef stacked = ib::stack_images(ib::get_cgimage(img.data2), bitmap::make_image(1, 1, false, {0xFF00FF00}));
    ASSERT_NE(nullptr, stacked);
    EXPECT_EQ(2, stacked->width);
    EXPECT_EQ(2, stacked->height);
    EXPECT_EQ(0xFF00FF00u, stacked->words[2]);
    EXPECT_EQ(0u, stacked->words[3]);  // covered by neither
    Cell captured;
    roots.add(&captured);
    image::init_image(&captured, ib::node_from_cgimage(stacked));
    EXPECT_EQ(0xFF00FF00u, ib::get_pixel(captured.data2, 2));
}

// Image files are read through the file services' door: a missing file, a
// folder and bytes no decoder takes are `cannot-open` with the file; a
// leading "~/" is the HOME folder; decode takes a file! or a binary!.
TEST_F(RuntimeTest, ImageFilesLoadThroughTheFileDoor) {
    // A writable array, since mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/kov-image-files-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    std::string dir = folder;
    std::vector<uint8_t> png = png_of(2, 1, {0xFF102030, 0xFF405060});
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // anything loads it.
    std::ofstream(dir + "/a.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
    std::ofstream(dir + "/bad.png", std::ios::binary) << "\x89PNG not really";
    Cell img, name;
    gc::Roots roots;
    roots.add(&img);
    roots.add(&name);
    auto file_named = [&name](const std::string& text) {
        // The pushed file value is copied into the rooted cell before its stack slot is popped,
        // which leaves the stack balanced. Each call overwrites the same cell.
        name = *file::push_c_text(text.data(), uint32_t(text.size()));
        stack::pop(1);
        return &name;
    };
    uint64_t decodes = ib::decode_count();
    image::load_file(&img, file_named(dir + "/a.png"));
    EXPECT_EQ(TYPE_IMAGE, cell::type(&img));
    EXPECT_EQ(0x00010002u, img.data3);
    EXPECT_EQ(0u, ib::word(img.data2, ib::W_FLAGS));  // decoded at the first pixel only
    EXPECT_EQ(decodes, ib::decode_count());
    EXPECT_EQ(0xFF405060u, ib::get_pixel(img.data2, 1));
    // The folder is tried with and without its trailing slash. The cell still holds the image from
    // the load before, so unset afterwards shows that a failed load leaves no old image behind.
    for (const std::string& bad : {dir + "/missing.png", dir + "/", dir, dir + "/bad.png"}) {
        Throw t = raised([&] { image::load_file(&img, file_named(bad)); });
        EXPECT_EQ(err::access::cannot_open, t.error) << bad;
        EXPECT_EQ(TYPE_FILE, cell::type(&t.args[0])) << bad;
        EXPECT_EQ(TYPE_UNSET, cell::type(&img)) << bad;
    }
    const char* home = std::getenv("HOME");
    // Copied before setenv, which may invalidate the pointer getenv returned; the null test on
    // home later tells an unset variable from an empty one.
    std::string saved = home ? home : "";
    setenv("HOME", folder, 1);
    image::load_file(&img, file_named("~/a.png"));
    EXPECT_EQ(0xFF102030u, ib::get_pixel(img.data2, 0));
    if (home) setenv("HOME", saved.c_str(), 1);
    else unsetenv("HOME");
    // decode leaves values on the argument stack, so the top is remembered and the difference
    // popped once both results have been checked.
    Cell* before = stack::g_args.top;
    EXPECT_EQ(TYPE_IMAGE, cell::type(image::decode(file_named(dir + "/a.png"))));
    Cell bin;
    roots.add(&bin);
    binary::make_at(&bin, uint32_t(png.size()));
    std::memcpy(memory::buffer_of(bin.data2)->data(), png.data(), png.size());
    // The bytes were copied straight into the buffer, so its tail is set by hand to mark how many
    // are in use.
    memory::buffer_of(bin.data2)->tail = uint32_t(png.size());
    EXPECT_EQ(TYPE_IMAGE, cell::type(image::decode(&bin)));
    stack::pop(uint32_t(stack::g_args.top - before));
    // rmdir removes only an empty folder, so the files go first.
    for (const char* f : {"/a.png", "/bad.png"}) unlink((dir + f).c_str());
    rmdir(folder);
}

TEST_F(RuntimeTest, ImageReleaseThenSweepFreesOnce) {
    Cell img;
    gc::Roots roots;
    roots.add(&img);
    image::init_image(&img, ib::make_from_planes(4, 4, nullptr, nullptr, nullptr));
    ib::release(img.data2);
    ib::release(img.data2);  // a cleared record releases nothing
    EXPECT_EQ(0u, ib::word(img.data2, ib::W_BITMAP));
    // The first collection runs while the released record is still rooted; the second, after the
    // cell becomes none, finds it unreachable and sweeps it.
    gc::collect();
    cell::make(&img, TYPE_NONE);
    gc::collect();  // the handle goes with the record, once (ASan watches)
}

}  // namespace
}  // namespace kov

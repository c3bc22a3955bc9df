// Speed of images: decode (the record made from bytes, then one pixel read,
// which decodes it) and encode of a photograph-like image in each format,
// each beside the bitmap layer's own call on the same bytes (its codec
// library call and nothing above it), so the counter `ratio` shows what the
// record, the lazy decode and the binary copies add; pixel reads through
// the backend; the drawing transform of a 1000 × 1000 image onto a
// 2000 × 2000 quadrilateral; mold of a 1000 × 1000 image.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "boot/runtime-init.h"
#include "datatypes/binary.h"
#include "datatypes/image-backend.h"
#include "datatypes/image-transform.h"
#include "datatypes/image.h"
#include "datatypes/string.h"
#include "platform/bitmap/bitmap.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/stack.h"

using namespace kov;

namespace {

struct Runtime {
    Runtime() { boot::init_runtime(); }
    ~Runtime() { boot::shutdown_runtime(); }
};

// Smooth gradients with some texture, as a photograph compresses.
bitmap::ImageRef photo(int w, int h) {
    std::vector<uint32_t> words(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            words[size_t(y) * w + x] = 0xFF000000u | uint32_t((x * 255 / w) ^ (y & 7)) << 16 |
                                       uint32_t(y * 255 / h) << 8 | uint32_t((x + y) & 255);
    return bitmap::make_image(w, h, false, std::move(words));
}

int side_of(int format) { return format == bitmap::FORMAT_PNG || format == bitmap::FORMAT_JPEG ? 4000 : 1000; }

template <typename F>
double seconds(F f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Arg: the format. PNG and JPEG at 4000 × 3000, the others at 1000 × 1000.
void ImageDecode(benchmark::State& state) {
    Runtime rt;
    int format = int(state.range(0)), w = side_of(format), h = w * 3 / 4;
    if (format != bitmap::FORMAT_PNG && format != bitmap::FORMAT_JPEG) h = w;
    std::vector<uint8_t> bytes;
    bitmap::encode(*photo(w, h), format, &bytes);
    Cell bin;
    gc::Roots roots;
    roots.add(&bin);
    binary::make_at(&bin, uint32_t(bytes.size()));
    std::memcpy(memory::buffer_of(bin.data2)->data(), bytes.data(), bytes.size());
    memory::buffer_of(bin.data2)->tail = uint32_t(bytes.size());
    double ours = 0, base = 0;
    for (auto _ : state) {
        ours += seconds([&] {
            Cell* img = image::load_binary(&bin);
            benchmark::DoNotOptimize(image_backend::get_pixel(img->data2, 0));
            stack::pop(1);
        });
        base += seconds([&] {
            bitmap::ImageRef direct;
            bitmap::decode(bytes.data(), bytes.size(), &direct);
            benchmark::DoNotOptimize(direct->words[0]);
        });
        gc::collect();
    }
    state.counters["ratio"] = ours / base;
}
BENCHMARK(ImageDecode)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

void ImageEncode(benchmark::State& state) {
    Runtime rt;
    int format = int(state.range(0)), w = side_of(format), h = w * 3 / 4;
    if (format != bitmap::FORMAT_PNG && format != bitmap::FORMAT_JPEG) h = w;
    bitmap::ImageRef source = photo(w, h);
    Cell img, out;
    gc::Roots roots;
    roots.add(&img);
    roots.add(&out);
    image::init_image(&img, image_backend::node_from_cgimage(source));
    // Written once, as by a script: the first encoding rebuilds the platform
    // image, the timed ones (as a save after a load) find it made.
    image_backend::lock(img.data2, true);
    image::encode(&img, &out, format);
    double ours = 0, base = 0;
    for (auto _ : state) {
        ours += seconds([&] { image::encode(&img, &out, format); });
        base += seconds([&] {
            std::vector<uint8_t> bytes;
            bitmap::encode(*source, format, &bytes);
            benchmark::DoNotOptimize(bytes.data());
        });
        gc::collect();
    }
    state.counters["ratio"] = ours / base;
}
BENCHMARK(ImageEncode)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// A million pixel reads as tuples through the backend.
void ImagePixelReads(benchmark::State& state) {
    Runtime rt;
    Cell img;
    gc::Roots roots;
    roots.add(&img);
    image::init_image(&img, image_backend::make_from_planes(1000, 1000, nullptr, nullptr, nullptr));
    for (auto _ : state) {
        for (uint64_t i = 0; i < 1000000; i++) {
            image::get_pixel(&img, i);
            stack::pop(1);
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(ImagePixelReads)->Unit(benchmark::kMillisecond);

void ImageTransform(benchmark::State& state) {
    Runtime rt;
    Cell img, result;
    gc::Roots roots;
    roots.add(&img);
    roots.add(&result);
    image::init_image(&img, image_backend::node_from_cgimage(photo(1000, 1000)));
    Cell points[4];
    const int corners[4][2] = {{100, 0}, {2000, 300}, {0, 1900}, {1800, 2000}};
    for (int i = 0; i < 4; i++) cell::make(&points[i], TYPE_PAIR, 0, uint32_t(corners[i][0]), uint32_t(corners[i][1]));
    for (auto _ : state) {
        int x, y, w, h;
        image::make_transformed(&img, &result, nullptr, &points[0], &points[3], &x, &y, &w, &h);
        gc::collect();
    }
}
BENCHMARK(ImageTransform)->Unit(benchmark::kMillisecond);

void ImageMold(benchmark::State& state) {
    Runtime rt;
    Cell img, buffer;
    gc::Roots roots;
    roots.add(&img);
    roots.add(&buffer);
    image::init_image(&img, image_backend::node_from_cgimage(photo(1000, 1000)));
    for (auto _ : state) {
        string::make_at(&buffer, 8 << 20, 1);
        actions::mold(&img, &buffer, false, false, false, nullptr, INT32_MAX, 0);
        gc::collect();
    }
}
BENCHMARK(ImageMold)->Unit(benchmark::kMillisecond);

}  // namespace

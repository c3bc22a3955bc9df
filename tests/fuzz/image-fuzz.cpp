// Feeds arbitrary bytes to the image decoders the way a script's data
// reaches them: the bytes as a binary! to `image/load-binary`, a pixel read
// (which decodes the record), then an encoding in every format, each of
// which must decode again (PNG, BMP and TIFF to the very same pixels).
// The byte limit is lowered so that the decoders' size checks, not the
// machine's memory, stop an image that claims too many pixels. Access `bad-media`, internal `no-memory` (over the limit) or
// none for data without a known signature are expected answers; a crash, a
// hang, a leak, a sanitizer report, any output on stderr from a library,
// or our own encoding that no decoder takes is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boot/library-boot.h"
#include "boot/runtime-init.h"
#include "datatypes/binary.h"
#include "datatypes/image-backend.h"
#include "datatypes/image.h"
#include "platform/bitmap/bitmap.h"
#include "runtime/collector.h"
#include "runtime/error-ids.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace {

using namespace kov;

// A megabyte of pixels: a quarter of a million, enough for every format's
// variants and fast to encode five times under the sanitizers.
constexpr uint64_t kByteLimit = 1 << 20;

template <typename Body>
void answered(Body body) {
    try {
        body();
    } catch (const Throw& t) {
        if (t.code != THROW_ERROR) std::abort();
        if (t.error != err::access::bad_media && t.error != err::internal::no_memory) std::abort();
    }
}

void run(const uint8_t* data, size_t size) {
    Cell* top = stack::g_args.top;
    Cell bin, img;
    gc::Roots roots;
    roots.add(cell::make(&bin, TYPE_NONE));
    roots.add(cell::make(&img, TYPE_NONE));
    binary::make_at(&bin, uint32_t(size));
    if (size) std::memcpy(memory::buffer_of(bin.data2)->data(), data, size);
    memory::buffer_of(bin.data2)->tail = uint32_t(size);
    answered([&] { img = *image::load_binary(&bin); });
    if (cell::type(&img) == TYPE_IMAGE && image::pixel_count(&img) > 0) {
        answered([&] {
            image::get_pixel(&img, 0);
            image::get_pixel(&img, image::pixel_count(&img) - 1);
        });
        for (int format = 0; format < bitmap::kFormatCount; format++) {
            Cell out;
            roots.add(cell::make(&out, TYPE_NONE));
            answered([&] { image::encode(&img, &out, format); });
            if (cell::type(&out) != TYPE_BINARY) continue;
            SeriesBuffer* b = memory::buffer_of(out.data2);
            bitmap::ImageRef back;
            if (bitmap::decode(b->data(), b->tail, &back) != bitmap::Status::ok) std::abort();
            if (back->width != image::width(&img) || back->height != image::height(&img)) std::abort();
            // PNG, BMP and TIFF give back every pixel exactly, alpha and the
            // colour under a clear pixel included.
            if (format == bitmap::FORMAT_PNG || format == bitmap::FORMAT_BMP || format == bitmap::FORMAT_TIFF) {
                for (uint64_t i = 0; i < image::pixel_count(&img); i++)
                    if (back->words[i] != image_backend::get_pixel(img.data2, i)) std::abort();
            }
        }
    }
    stack::g_args.top = top;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int runs = 0;
    if (runs++ == 0) {
        boot::init_runtime(boot_data::embedded());
        gc::set_enabled(true);
        bitmap::set_byte_limit(kByteLimit);
    }
    run(data, size);
    // The records of this input go now, their external resources with them.
    gc::collect();
    return 0;
}

/*
 * Keeps image pixels in two forms, a platform image and a writable bitmap of straight-alpha words,
 * and converts between them on demand. The flags word says which form is current: 0 means the
 * platform image, 1 both, 3 the bitmap. lock moves a record from 0 to 1, or to 3 for writing, and
 * get_cgimage brings 3 back to 1 by building a new platform image. Each record finds its C++
 * resource through the handle in its last word, so init must register the kind before a record is
 * made.
 */
#include "datatypes/image-backend.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "datatypes/file.h"
#include "datatypes/tuple.h"
#include "runtime/cell.h"
#include "runtime/error.h"
#include "runtime/externals.h"

namespace kov::image_backend {

namespace {

// What a record's handle points at. Only the backend touches it.
struct Resource {
    bitmap::ImageRef platform;
    uint32_t* bitmap = nullptr;
    // Freeing null does nothing, so this also suits a resource that has no bitmap or that release
    // has emptied.
    ~Resource() { std::free(bitmap); }
};

// Set by init; make_node stores resources under it and mark compares against it.
int g_kind = 0;
uint64_t g_decodes = 0;
uint64_t g_rebuilds = 0;

void release_resource(void* pointer) { delete static_cast<Resource*>(pointer); }

Resource* resource(Node record) { return static_cast<Resource*>(externals::pointer(int(word(record, W_HANDLE)))); }

[[noreturn]] void no_memory() { error::fire(err::internal::no_memory); }

// Widened before multiplying, since 65535 × 65535 does not fit in 32 signed bits.
uint64_t pixels(Node record) { return uint64_t(width_of(record)) * uint64_t(height_of(record)); }

// width × height words from the system allocator, or internal `no-memory`
// beyond the runtime's size limit or when the allocator refuses.
uint32_t* alloc_words(uint64_t count) {
    if (count * 4 > bitmap::byte_limit()) no_memory();
    // An empty image still asks for 4 bytes: malloc may answer null for size 0, which the next
    // line would take for a failure.
    auto* p = static_cast<uint32_t*>(std::malloc(count ? count * 4 : 4));
    if (!p) no_memory();
    return p;
}

// The platform image's pixels as a new bitmap. The words are taken as the
// decoder gave them, straight alpha and colour under a clear pixel
// included, so that saving and loading again keeps every pixel; an image
// without alpha is opaque whatever its decoder left in A.
uint32_t* decode(const bitmap::Image& image) {
    uint64_t count = uint64_t(image.width) * uint64_t(image.height);
    uint32_t* b = alloc_words(count);
    if (image.has_alpha) {
        std::memcpy(b, image.words.data(), count * 4);
    } else {
        // The OR forces alpha to 255, so 0x00123456 becomes 0xFF123456.
        for (uint64_t i = 0; i < count; i++) b[i] = image.words[i] | 0xFF000000u;
    }
    g_decodes++;
    return b;
}

}  // namespace

uint32_t& word(Node record, int which) {
    return reinterpret_cast<uint32_t*>(memory::buffer_of(record)->data())[which];
}

void init() { g_kind = externals::register_kind("image", release_resource); }

// Takes ownership of `bits`, which must come from malloc because the resource ends it with free.
// Both sides must fit in 16 bits to share the size word.
Node make_node(bitmap::ImageRef platform, uint32_t* bits, uint32_t flags, int width, int height) {
    auto* r = new Resource();
    r->platform = std::move(platform);
    r->bitmap = bits;
    Node node = memory::alloc_bytes(20);
    SeriesBuffer* b = memory::buffer_of(node);
    // The tail must cover all five words, as mark ignores a shorter record.
    b->tail = 20;
    int handle = externals::store(r, g_kind);
    // Handle 0 gives id 1, which leaves 0 free to mean that the part is absent.
    uint32_t id = uint32_t(handle) + 1;
    word(node, W_FLAGS) = flags;
    word(node, W_PLATFORM) = r->platform ? id : 0;
    word(node, W_BITMAP) = r->bitmap ? id : 0;
    // 640 × 480 packs as 480 << 16 | 640, which is 0x01E00280.
    word(node, W_SIZE) = uint32_t(height) << 16 | uint32_t(width);
    word(node, W_HANDLE) = uint32_t(handle);
    return node;
}

Node make_from_planes(int width, int height, const Cell* rgb, const Cell* alpha, const Cell* colour) {
    uint64_t count = uint64_t(width) * uint64_t(height);
    uint32_t* bits = alloc_words(count);
    if (colour) {
        const uint8_t* t = tuple::bytes(colour);
        // The tuple's fourth byte is transparency, the inverse of alpha: 0 gives alpha 255 and 255
        // gives 0. A three-part tuple is opaque.
        uint32_t a = tuple::size(colour) == 3 ? 255 : 255u - t[3];
        uint32_t w = a << 24 | uint32_t(t[0]) << 16 | uint32_t(t[1]) << 8 | t[2];
        for (uint64_t i = 0; i < count; i++) bits[i] = w;
    } else {
        // Yields the bytes from the binary's head to its tail. A head past the tail is clamped and
        // yields a length of 0, as a null cell does.
        auto span = [](const Cell* bin, uint64_t* n) -> const uint8_t* {
            *n = 0;
            if (!bin) return nullptr;
            SeriesBuffer* b = memory::buffer_of(bin->data2);
            uint64_t used = b->tail;
            uint64_t head = std::min<uint64_t>(bin->data1, used);
            *n = used - head;
            return b->data() + head;
        };
        uint64_t nrgb, na;
        const uint8_t* p = span(rgb, &nrgb);
        const uint8_t* q = span(alpha, &na);
        // Leftover bytes that make no full triplet are ignored: 10 bytes colour 3 pixels.
        uint64_t triplets = nrgb / 3;
        for (uint64_t i = 0; i < count; i++) {
            // Planes may be shorter than the image. Pixels beyond the alpha plane are opaque and
            // those beyond the colour plane white, so with both planes null the image is opaque
            // white.
            uint32_t a = i < na ? 255u - q[i] : 255u;
            uint32_t c = i < triplets ? uint32_t(p[3 * i]) << 16 | uint32_t(p[3 * i + 1]) << 8 | p[3 * i + 2] : 0xFFFFFFu;
            bits[i] = a << 24 | c;
        }
    }
    // Marked as changed because there is no platform image yet; the first get_cgimage then builds
    // one from these words.
    return make_node(nullptr, bits, FLAG_DECODED | FLAG_CHANGED, width, height);
}

Node node_from_bytes(const uint8_t* data, size_t n) {
    bitmap::ImageRef image;
    bitmap::Status s = bitmap::decode(data, n, &image);
    if (s == bitmap::Status::too_big) no_memory();
    if (s != bitmap::Status::ok) return 0;
    // The size is read before the move, which leaves `image` null.
    int w = image->width, h = image->height;
    return make_node(std::move(image), nullptr, 0, w, h);
}

Node node_from_cgimage(bitmap::ImageRef image) {
    // A null image still gets a record, of size 0 × 0, where node_from_bytes answers 0 on failure.
    if (!image) return make_node(nullptr, nullptr, 0, 0, 0);
    int w = image->width, h = image->height;
    return make_node(std::move(image), nullptr, 0, w, h);
}

Node node_from_data(const uint8_t* data, size_t n) { return node_from_bytes(data, n); }

Node node_from_file(const Cell* file) {
    std::vector<uint8_t> bytes;
    // Encoded data never needs more bytes than the pixels it may decode to.
    if (!file::services().load_bytes(file, bitmap::byte_limit(), &bytes)) return 0;
    return node_from_bytes(bytes.data(), bytes.size());
}

// The pointer belongs to the record and must not be used after release. Lock again with modify
// before writing once get_cgimage has run: it clears the changed flag, and writes through an old
// pointer would not set it.
uint32_t* lock(Node record, bool modify) {
    Resource* r = resource(record);
    if (word(record, W_FLAGS) == 0) {
        if (r->platform) {
            r->bitmap = decode(*r->platform);
        } else {
            // A record whose contents were released: an empty bitmap keeps
            // every caller's pointer arithmetic sound.
            r->bitmap = alloc_words(pixels(record));
            std::memset(r->bitmap, 0, pixels(record) * 4);
        }
        // Set only once the bitmap exists, so if the allocation raises, the record still counts as
        // not decoded.
        word(record, W_BITMAP) = word(record, W_HANDLE) + 1;
        word(record, W_FLAGS) = FLAG_DECODED;
    }
    if (modify) word(record, W_FLAGS) |= FLAG_CHANGED;
    return r->bitmap;
}

// The index counts pixels row by row and must be below width × height. The first read of an
// undecoded record decodes the whole image.
uint32_t get_pixel(Node record, uint64_t index) { return lock(record, false)[index]; }

void set_pixel(Node record, uint64_t index, uint32_t value) { lock(record, true)[index] = value; }

bitmap::ImageRef get_cgimage(Node record) {
    Resource* r = resource(record);
    if (word(record, W_FLAGS) & FLAG_CHANGED) {
        // The platform image owns a copy: later writes to the bitmap and its
        // release never reach a holder of this one.
        uint64_t count = pixels(record);
        std::vector<uint32_t> words(r->bitmap, r->bitmap + count);
        r->platform = bitmap::make_image(width_of(record), height_of(record), true, std::move(words));
        word(record, W_PLATFORM) = word(record, W_HANDLE) + 1;
        // Clearing the changed flag lets later calls return this same image until the next
        // modifying lock.
        word(record, W_FLAGS) = FLAG_DECODED;
        g_rebuilds++;
    }
    return r->platform;
}

std::unique_ptr<bitmap::Context> make_draw_context(const bitmap::ImageRef& image) {
    if (!image) return nullptr;
    auto c = bitmap::make_context(image->width, image->height);
    if (!c) return nullptr;
    // Image words hold straight alpha while the context takes premultiplied ones, so each is
    // converted in a temporary copy.
    std::vector<uint32_t> pre(image->words.size());
    for (size_t i = 0; i < pre.size(); i++) pre[i] = bitmap::premultiply(image->words[i]);
    c->set_words(pre.data());
    return c;
}

void commit_draw_context(Node record, std::unique_ptr<bitmap::Context> context) {
    if (!context) return;
    Resource* r = resource(record);
    r->platform = context->snapshot();
    word(record, W_PLATFORM) = word(record, W_HANDLE) + 1;
    // An undecoded record needs no more than the new platform image, which its first lock will
    // decode. An existing bitmap must be refreshed here, or readers would still see the old
    // pixels.
    if (word(record, W_FLAGS) != 0 && r->bitmap) {
        // The smaller of the two sizes keeps the loops inside both buffers when context and record
        // differ.
        int w = std::min(context->width(), width_of(record));
        int h = std::min(context->height(), height_of(record));
        const uint32_t* src = context->words();
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // Source rows are stride_words apart, which need not equal the width, while bitmap
                // rows are packed.
                uint32_t p = src[size_t(y) * context->stride_words() + x];
                // Reorders the word into red, green, blue, alpha, the order float_to_argb reads;
                // it also undoes the premultiplication.
                float px[4] = {float((p >> 16) & 255) / 255.0f, float((p >> 8) & 255) / 255.0f, float(p & 255) / 255.0f,
                               float(p >> 24) / 255.0f};
                float_to_argb(&r->bitmap[size_t(y) * width_of(record) + x], px, 1);
            }
        // Bitmap and platform image now agree, so a pending changed flag is dropped and
        // get_cgimage will not rebuild.
        word(record, W_FLAGS) = FLAG_DECODED;
    }
}

bitmap::ImageRef stack_images(const bitmap::ImageRef& first, const bitmap::ImageRef& second) {
    if (!first || !second) return nullptr;
    auto c = bitmap::make_context(std::max(first->width, second->width), first->height + second->height);
    if (!c) return nullptr;
    c->draw(*first, 0, 0, false);
    c->draw(*second, 0, first->height, false);
    return c->snapshot();
}

void release(Node record) {
    // With both words 0 there is nothing to drop, which makes a second release harmless.
    if (word(record, W_PLATFORM) == 0 && word(record, W_BITMAP) == 0) return;
    Resource* r = resource(record);
    if (r) {
        r->platform.reset();
        std::free(r->bitmap);
        r->bitmap = nullptr;
    }
    word(record, W_PLATFORM) = 0;
    word(record, W_BITMAP) = 0;
    // The size word stays, so a later lock finds flags 0 and no platform image and makes a zeroed
    // bitmap of the same size.
    word(record, W_FLAGS) = 0;
}

void mark(const Cell* image) {
    // Only a whole record of this kind has a handle to mark.
    if (!image->data2 || memory::buffer_of(image->data2)->tail < 20) return;
    uint32_t handle = word(image->data2, W_HANDLE);
    // The kind is looked up only for a handle within capacity; as an unsigned number, -1 fails
    // that test too. A handle of another kind is left unmarked.
    if (handle < uint32_t(externals::capacity()) && externals::kind(int(handle)) == g_kind) externals::mark(int(handle));
}

Cell* copy(Node source, Cell* result) {
    int w = width_of(source), h = height_of(source);
    Node node;
    // Once decoded, the bitmap may be newer than the platform image, so it is the one to copy. The
    // new record starts as changed and builds its own platform image when asked.
    if (word(source, W_FLAGS) & FLAG_DECODED) {
        uint64_t count = uint64_t(w) * uint64_t(h);
        uint32_t* bits = alloc_words(count);
        std::memcpy(bits, resource(source)->bitmap, count * 4);
        node = make_node(nullptr, bits, FLAG_DECODED | FLAG_CHANGED, w, h);
    } else {
        // Platform images are immutable: the copy shares the reference.
        node = make_node(resource(source)->platform, nullptr, 0, w, h);
    }
    return cell::make(result, TYPE_IMAGE, 0, node, uint32_t(h) << 16 | uint32_t(w));
}

Cell* copy_rect(Node source, Cell* result, int x, int y, int w, int h) {
    int sw = width_of(source);
    Node node;
    if (word(source, W_FLAGS) & FLAG_DECODED) {
        // Rows are copied one at a time because the source is wider than the rectangle: with sw
        // 100, x 5 and y 2, row 1 starts at word 305.
        uint32_t* bits = alloc_words(uint64_t(w) * uint64_t(h));
        const uint32_t* src = resource(source)->bitmap;
        for (int row = 0; row < h; row++)
            std::memcpy(bits + size_t(row) * w, src + (size_t(y) + row) * sw + x, size_t(w) * 4);
        node = make_node(nullptr, bits, FLAG_DECODED | FLAG_CHANGED, w, h);
    } else {
        const bitmap::Image& p = *resource(source)->platform;
        std::vector<uint32_t> words(size_t(w) * h);
        for (int row = 0; row < h; row++)
            std::memcpy(words.data() + size_t(row) * w, p.words.data() + (size_t(y) + row) * p.width + x, size_t(w) * 4);
        // Cutting from the platform image leaves the source undecoded. Passing has_alpha on makes
        // a later decode treat the A byte as it would for the source.
        node = make_node(bitmap::make_image(w, h, p.has_alpha, std::move(words)), nullptr, 0, w, h);
    }
    return cell::make(result, TYPE_IMAGE, 0, node, uint32_t(h) << 16 | uint32_t(w));
}

bool encode(Node record, int format, std::vector<uint8_t>* out) {
    if (format < 0 || format >= bitmap::kFormatCount) return false;
    // A released record has neither form; the lock gives it a zeroed bitmap. As that leaves flags
    // at 1, get_cgimage answers null, and the branch below sets the changed flag to force a build.
    if (word(record, W_FLAGS) == 0 && !resource(record)->platform) lock(record, false);
    bitmap::ImageRef image = get_cgimage(record);
    if (!image) {
        // A decoded record that never had a platform image.
        word(record, W_FLAGS) |= FLAG_CHANGED;
        image = get_cgimage(record);
    }
    return image && bitmap::encode(*image, format, out);
}

// Premultiplied red 64/255 with alpha 128/255 divides to about 0.5, and 127.5 truncates to 127.
void float_to_argb(uint32_t* target, const float* px, uint64_t count) {
    auto byte = [](float v) -> uint32_t {
        if (!(v == v)) return 0;  // NaN
        float t = std::trunc(v * 255.0f);
        return t <= 0 ? 0u : t >= 255 ? 255u : uint32_t(t);
    };
    for (uint64_t i = 0; i < count; i++) {
        float r = px[4 * i], g = px[4 * i + 1], b = px[4 * i + 2], a = px[4 * i + 3];
        // Alpha 0 is left out to avoid dividing by zero, and alpha 1 because the division would
        // change nothing.
        if (a != 0.0f && a != 1.0f) {
            r /= a;
            g /= a;
            b /= a;
        }
        target[i] = byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
    }
}

uint64_t decode_count() { return g_decodes; }
uint64_t rebuild_count() { return g_rebuilds; }

}  // namespace kov::image_backend

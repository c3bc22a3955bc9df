// The image backend: the record behind every image! value, its pixels, and
// the doors to the bitmap layer (platform/bitmap/).
//
// An image record is a 20-byte byte series behind a node, five 32-bit words:
//   0 flags: 0 the bitmap is not made yet; 1 decoded (the bitmap is valid);
//     2 on top of 1, the bitmap changed since the platform image was made
//   1 the platform image's id, 0 for none
//   2 the bitmap's id, 0 for none
//   3 the size, height << 16 | width
//   4 the external-resource handle of kind "image"
// Ownership, same?, compare, hashing and Kovbin references key on the node.
// The handle's pointer is a small C++ resource that owns the platform image
// (a shared reference) and the bitmap (width × height words from the system
// allocator); words 1 and 2 hold the handle + 1 while it owns each, so a
// 32-bit word never holds an address. The resource ends when the collector
// finds the handle unmarked; an explicit `release` empties it and clears
// both words first, so nothing is freed twice.
//
// Laziness: records made from encoded data keep only the platform image
// (flags 0) until the first lock, pixel read or pixel write decodes it.
// `decode_count` and `rebuild_count` let tests see when that happens.
#pragma once

#include <cstdint>

#include "platform/bitmap/bitmap.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::image_backend {

constexpr uint32_t FLAG_DECODED = 1;
constexpr uint32_t FLAG_CHANGED = 2;

enum Word : int { W_FLAGS = 0, W_PLATFORM = 1, W_BITMAP = 2, W_SIZE = 3, W_HANDLE = 4 };

// The record's word (the node's buffer, read fresh every time).
uint32_t& word(Node record, int which);
inline int width_of(Node record) { return int(word(record, W_SIZE) & 0xFFFF); }
inline int height_of(Node record) { return int(word(record, W_SIZE) >> 16); }

// Registers the external-resource kind (from image::init).
void init();

// A new record. Either part may be null; the bitmap (width × height words
// from std::malloc) is taken over.
Node make_node(bitmap::ImageRef platform, uint32_t* bitmap, uint32_t flags, int width, int height);
// Every pixel opaque white, a fill colour, or RGB and alpha planes; flags 3.
Node make_from_planes(int width, int height, const Cell* rgb, const Cell* alpha, const Cell* colour);
// Decodes encoded bytes into a platform image (flags 0). Answers 0 for data
// no decoder takes; raises internal `no-memory` for an image beyond the
// runtime's size limit.
Node node_from_bytes(const uint8_t* data, size_t n);
// A record over a platform image the caller hands over (captures, camera).
Node node_from_cgimage(bitmap::ImageRef image);
Node node_from_data(const uint8_t* data, size_t n);
// Reads the file through the file services' door and decodes its bytes
// (flags 0). Answers 0 when the file cannot be read or decoded; an image
// beyond the runtime's size limit raises internal `no-memory`.
Node node_from_file(const Cell* file);

// The bitmap, decoding first when flags are 0; modify sets flag 2.
uint32_t* lock(Node record, bool modify);
uint32_t get_pixel(Node record, uint64_t index);
void set_pixel(Node record, uint64_t index, uint32_t value);

// The record's platform image, rebuilt from the bitmap first when it
// changed (flags 3 -> 1). Null for a record without one.
bitmap::ImageRef get_cgimage(Node record);
// A context holding the image's pixels (premultiplied); the caller's.
std::unique_ptr<bitmap::Context> make_draw_context(const bitmap::ImageRef& image);
// Makes the context's pixels the record's new content.
void commit_draw_context(Node record, std::unique_ptr<bitmap::Context> context);
// The first image above the second, the larger width, the heights summed.
bitmap::ImageRef stack_images(const bitmap::ImageRef& first, const bitmap::ImageRef& second);

// Drops the platform image and frees the bitmap, clearing both words.
void release(Node record);
// The collector's extra step for an image! cell.
void mark(const Cell* image);

// A copy of the whole record / of a rectangle inside it (the caller checks
// the rectangle); the result cell becomes an image! at head 0.
Cell* copy(Node source, Cell* result);
Cell* copy_rect(Node source, Cell* result, int x, int y, int w, int h);

// Encoded bytes of the record in a format (0 BMP .. 4 TIFF); false when
// the format is unknown or the library refuses.
bool encode(Node record, int format, std::vector<uint8_t>* out);

// Four premultiplied single-precision components a pixel -> a word, each
// component clamped to 0..255 after truncation (NaN reads 0).
void float_to_argb(uint32_t* target, const float* pixels, uint64_t count);

// Laziness seen from outside: decodes of a platform image into a bitmap,
// and platform images rebuilt from a changed bitmap.
uint64_t decode_count();
uint64_t rebuild_count();

}  // namespace kov::image_backend

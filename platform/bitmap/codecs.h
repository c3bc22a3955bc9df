// The decoders and encoders behind bitmap::decode and bitmap::encode, one
// file per format. Each decoder checks the image's sides against kMaxSide
// and its bytes against byte_limit() (through `size_ok`) before allocating
// the pixels, and answers a status; each encoder answers false on failure.
#pragma once

#include "platform/bitmap/bitmap.h"

namespace kov::bitmap::codec {

// A side pair the runtime can hold: both 1..kMaxSide and 4 × w × h within
// the byte limit. Answers the status a decoder should give otherwise.
Status check_size(int64_t width, int64_t height);

Status decode_png(const uint8_t* data, size_t n, Image* out);
Status decode_jpeg(const uint8_t* data, size_t n, Image* out);
Status decode_gif(const uint8_t* data, size_t n, Image* out);
Status decode_tiff(const uint8_t* data, size_t n, Image* out);
Status decode_bmp(const uint8_t* data, size_t n, Image* out);

bool encode_png(const Image& image, std::vector<uint8_t>* out);
bool encode_jpeg(const Image& image, std::vector<uint8_t>* out);
bool encode_gif(const Image& image, std::vector<uint8_t>* out);
bool encode_tiff(const Image& image, std::vector<uint8_t>* out);
bool encode_bmp(const Image& image, std::vector<uint8_t>* out);

// True when every word's A is 255.
bool opaque(const Image& image);

}  // namespace kov::bitmap::codec

// image!: a rectangular 32-bit bitmap that behaves like a series of pixels.
//
// Cell: word 1 the head, in pixels from 0; word 2 the node of the image
// record (datatypes/image-backend.h), 0 for an image without pixels (only
// `copy` of an empty image makes one); word 3 the size, height << 16 |
// width. Pixels are words A << 24 | R << 16 | G << 8 | B row by row, A the
// opacity; the language sees a pixel as the tuple R.G.B.(255 - A).
//
// Every pixel index and byte count is computed in 64 bits; pair
// coordinates are clamped before they are multiplied.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::image {

inline int width(const Cell* img) { return int(img->data3 & 0xFFFF); }
inline int height(const Cell* img) { return int(img->data3 >> 16); }
inline uint64_t pixel_count(const Cell* img) { return uint64_t(width(img)) * uint64_t(height(img)); }

// Fills a cell from a record node: head 0, the record's size.
Cell* init_image(Cell* c, Node record);

// The absolute pixel a position names (base 1 for pick, poke and at, 0 for
// skip); *out_of_range, when asked for, tells a position outside.
uint64_t pixel_index(const Cell* img, const Cell* index, int base, bool* out_of_range);

// Pushes the pixel as a 4-element tuple; none at width × height.
Cell* get_pixel(const Cell* img, uint64_t index);

// kind 0 alpha (255 - A a byte), 1 R G B, 2 the words least significant
// byte first. extract_data pushes a new binary.
Cell* extract_data(const Cell* img, int kind);
Cell* set_data(Cell* img, const Cell* value, int kind);

// The codec entries: format 0 BMP, 1 PNG, 2 GIF, 3 JPEG, 4 TIFF.
bool known_format_q(const Cell* binary);
// Pushes an image! or none (no known signature); bad data raises access
// `bad-media`.
Cell* load_binary(const Cell* binary);
Cell* encode(const Cell* img, Cell* target, int format);
// The cell made an image! of the file; access `cannot-open` with the file
// when it cannot be read or decoded.
Cell* load_file(Cell* cell, const Cell* file);
// A binary! goes to load_binary, anything else (a file!) to load_file on
// a new stack cell.
Cell* decode(const Cell* data);

void init();

// What `to image!` does with an object!: the GUI backend's capture of a
// face (an image! or none in `result`), answering nullptr for an object
// that is no face. Without a capture, or for such an object, the
// conversion is refused.
using FaceCapture = Cell* (*)(const Cell* face, Cell* result);
void set_face_capture(FaceCapture capture);  // nullptr removes it

}  // namespace kov::image

// Small functions every part of the backend uses: the face flag mask,
// colours, the UTF-16 count of text, font weight and font state checks, and
// the superclass message helpers of the runtime-made classes.
#pragma once

#include <cstdint>

#include "platform/appkit/foundation.h"
#include "runtime/cell.h"

namespace kov::backend {

// The native flag mask of a face's `flags` facet: a word or a block of the
// fifteen flag words; any other item raises script `invalid-arg` with it;
// an empty block or a value of another type gives 0.
uint32_t get_flags(const Cell* flags);

// A tuple's first four bytes as one little-endian word (red low); a
// three-byte tuple has the top byte clear. 0 for a value that is no tuple.
uint32_t to_rgba(const Cell* tuple);
// Device RGBA with alpha = (255 - transparency) / 255; autoreleased.
appkit::Color* to_color(uint32_t rgba);
appkit::Color* tuple_to_color(const Cell* value);  // nullptr unless a tuple

// Code points of a 4-byte string counted from head + offset, turned into
// UTF-16 units (direction 1) or back (-1); other strings answer `count`.
int64_t adjust_utf16_count(const Cell* string, int64_t offset, int64_t count, int direction);

// A font object's `weight` field when a positive integer (capped at 999),
// else `fallback`.
int64_t font_weight(const Cell* font, int64_t fallback);
// Stores the weight unless it is 0 or below, 400 or 700.
void font_set_weight(const Cell* font, int64_t weight);
// Whether the font's `state` block is its own native state: a block whose
// head index is above 0 and whose cell before the head is this font. A
// copied font's state (which starts with the original font) is cleared to
// none and answers false.
bool font_has_state(const Cell* font);

// The selector sent to the implementation of the object's superclass;
// true when the answer is non-zero.
bool msg_super(objc::Object* obj, objc::Sel selector);
// The same with one object argument; nothing when the superclass is NSView
// itself, so views the backend handles do not pass events on.
void msg_super_with(objc::Object* obj, objc::Sel selector, objc::Object* argument);

}  // namespace kov::backend

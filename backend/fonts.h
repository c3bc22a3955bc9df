// Fonts, text attributes and paragraph flags: a `font!` object becomes one
// native font, made on first use and cached in the font's state block; a
// font (with a face and its type) gives the text attributes of widgets, base
// faces and Draw; a `para!` gives a small flag word; text is measured in a
// face's font.
//
// Fields are read by position. Font: 0 name, 1 size, 2 style, 3 weight,
// 4 angle, 5 color, 6 anti-alias?, 7 shadow, 8 state. Para: 3 align,
// 4 v-align, 5 wrap?. A field an object lacks reads as absent.
//
// The native font's ownership: the font state block's head cell is a
// handle! of class 4 whose value is the native font's object id and whose
// external-resource handle is registered under the kind "text-layout"; the
// collector's sweep releases the font (`release_text_layout`) once no value
// holds that handle. Nothing here keeps an address of runtime memory.
//
// Native size: an integer `size` gives size × 94 / 72 (integer division),
// anything else 0; the font manager takes 0 or below as its default size.
// Family fallback: the given family, then the default font's family, then
// "Helvetica", each asked once; when none answers, the default font itself.
#pragma once

#include <cstdint>

#include "platform/objc/runtime.h"
#include "platform/text/text.h"
#include "runtime/cell.h"

namespace kov::backend {

// The kind "text-layout" (registered at the first call, once per run of
// the external-resource table) and its release function, which sends
// `release` to the object whose id the pointer carries.
int text_layout_kind();
void release_text_layout(void* object_id);

// The backend's default font: the system font at its default size, made at
// first use. Not retained for the caller.
text::Font* default_font();

// The native size of a font's `size` value (nullptr: none).
double native_size(const Cell* size);
// The other way: the smallest `size` whose native size reaches the native
// point size (truncated), so a size read back from a native font gives
// that font again.
int32_t language_size(double native);

text::Font* make_font(const Cell* face, const Cell* font);   // face may be nullptr
text::Font* cached_font(const Cell* font);                    // nullptr when none
text::Font* get_font(const Cell* face, const Cell* font);     // the default font for a non-object
void free_font(const Cell* font);
// After a change of the field at `position`: name, size, style, weight,
// angle and anti-alias? make the native font again; others keep it.
text::Font* update_font(const Cell* font, int position);

constexpr uint32_t kNoType = 0xFFFFFFFF;

// The text attributes of a font for a face (nullptr or none: no face) of a
// type (a symbol id, or kNoType). The font pointer is the font's own cached
// native font, alive while the font object holds it.
text::Attributes font_attributes(const Cell* font, const Cell* face, uint32_t type);
uint32_t para_flags(uint32_t type, const Cell* para);

// What applies a font with its paragraph to a native widget (the facet
// change code installs it).
using ChangeFontHook = void (*)(objc::Object* view, const Cell* face, const Cell* font, uint32_t type);
void set_change_font_hook(ChangeFontHook hook);
bool apply_para(objc::Object* view, const Cell* face, const Cell* para, const Cell* font, uint32_t type);
// Marks the face's `para` facet changed (bit 18 of its changed bits).
void update_para(const Cell* face, int flags);

// The size of the text in the face's font: a pair of the ceilings, held in
// one static cell the next call overwrites; a given point gets the
// unrounded width and height.
const Cell* get_text_size(const Cell* face, const Cell* text, Cell* point);

double font_weight_trait(int64_t weight);
int native_font_weight(const text::Font* font);

}  // namespace kov::backend

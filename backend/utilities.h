// Small functions every part of the backend uses: the face flag mask, the
// face-state queries, colours, points, text to and from the framework's
// strings, the UTF-16 count of text, font weight and font state, the text
// box state of rich-text faces, the superclass message helpers of the
// runtime-made classes and the cache of selectors.
//
// Face state: the `state` facet of a shown face is a block [handle bits
// deep-changes flag] counted from 1 at its head; bit k of cell 2 marks
// facet k + 1 as changed.
#pragma once

#include <initializer_list>

#include <cstdint>

#include "platform/appkit/foundation.h"
#include "runtime/cell.h"

namespace kov::backend {

// The field of an object by spelling; nullptr for a missing field or a
// value that is no object (never the shared none value that a select
// answers: callers write into what this answers).
Cell* field(const Cell* obj, const char* name);
// Whether the value is a word! of this spelling (case-insensitively);
// false for nullptr.
bool is_word(const Cell* c, const char* spelling);
// Whether the value is a word! of one of these spellings.
bool is_any_word(const Cell* c, std::initializer_list<const char*> spellings);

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
bool font_has_state(const Cell* font);  // font_get_state != nullptr

// Whether bit `bit` of the face's changed bits (state cell 2) is set;
// false when `state` is no block, the cell no integer or the bit out of
// range.
bool changed_bit(const Cell* face, int bit);
// What applies a face's changed facets to its native view; installed by the
// part that applies facet changes. It may run language code.
using UpdateViewHook = void (*)(Cell* face);
void set_update_view_hook(UpdateViewHook hook);  // nullptr removes it
// Applies only the face's pending offset and size changes (bits 1 and 2)
// now, through the update-view hook, and keeps its other changed bits for
// later. Nothing happens when neither bit is pending.
void apply_geometry_now(const Cell* face);
// Walks from the face up through `parent`: false at the first face whose
// `enabled?` is none or false, true once the walk leaves the face tree (a
// parent that is no object, or an object without `enabled?`).
bool enabled_chain(const Cell* face);

// A pair! cell becomes, in place, a point2D! of its two integers; other
// cells stay. Answers the cell.
Cell* pair_to_point(Cell* cell);

// The text of a string (any of the string family) as a framework string:
// autoreleased (`to_ns_string`) or owned by the caller (`to_cf_string`).
// nullptr for a value that is no string.
appkit::String* to_ns_string(const Cell* string);
appkit::String* to_cf_string(const Cell* string);
// A framework string's text as a new string!, in `target` or (nullptr) a
// new cell pushed on the stack; nil gives an empty string.
Cell* to_kov_string(const objc::Object* ns_string, Cell* target);

// Six integers as single floats in one static array, overwritten by the
// next call.
const float* float6(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f);

// The cell holding a rich-text face's layout state, or nullptr: none unless
// the face has more than 15 fields and its `type` is the word `rich-text`;
// its `handles` field when fields 26-28 are `tabs`, `line-spacing` and
// `handles`; otherwise cell 5 of its `state` block (nones are appended
// while the block is shorter), nullptr when `state` is no block.
Cell* get_text_box_state(const Cell* face);

// Font state: once the backend has made a native font, the font's `state`
// is a block whose cell 0 is the font itself and whose head index is 1.
// Releases the ownership of the font's `state` value and sets it to none.
void font_clear_state(const Cell* font);
// The font's own state block, or nullptr; a state that is not its own (a
// copied font's, which starts with the original font) is cleared.
Cell* font_get_state(const Cell* font);
// A new state block with room for n + 1 cells, cell 0 the font and head
// index 1, stored in the font's `state` (whose old value is cleared) and
// answered; nullptr when the font has no `state` field.
Cell* font_make_state(const Cell* font, int64_t n);
// Records the face in the font's `parent` list, which is kept before the
// block's head (the head sits at the tail): a missing list, or one whose
// first face now uses another font, is replaced by a new block; the face
// is appended unless already listed.
void font_link_face(const Cell* face, const Cell* font);

// The selectors and the class the backend sends most, looked up once.
struct SelectorCache {
    objc::Sel on_timer, release, alloc, init, init_with_frame, change_font, window_will_close, add_object;
    objc::Sel add_attributes_range, add_attribute_value_range, init_with_objects_and_keys, array_with_object;
    objc::Sel length;
    objc::Class* ns_array;
};
// Fills the cache (start-up; again after the runtime was restarted).
void init_selectors();
const SelectorCache& selectors();

// The selector sent to the implementation of the object's superclass;
// true when the answer is non-zero.
bool msg_super(objc::Object* obj, objc::Sel selector);
// The same with one object argument; nothing when the superclass is NSView
// itself, so views the backend handles do not pass events on.
void msg_super_with(objc::Object* obj, objc::Sel selector, objc::Object* argument);

}  // namespace kov::backend

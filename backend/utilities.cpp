/*
 * Reads and writes the language's face, font and colour cells for the backend and converts them to
 * the text system's and AppKit's forms. Most of the face and font helpers reach their data through
 * `field`, which answers a pointer into the object, so writing through it changes the object
 * itself. Face changes pass through a word of bits in the face's state block, while a font's state
 * is a block that names its owner. The selector cache and the update hook are shared by the whole
 * program: both start empty and must be filled at start-up before they are relied on.
 */
#include "backend/utilities.h"

#include <cstring>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/tuple.h"
#include "datatypes/word.h"
#include "runtime/error-ids.h"
#include "runtime/error.h"
#include "platform/appkit/classes.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"

namespace kov::backend {

namespace {

struct FlagWord {
    const char* word;
    uint32_t bit;
};
const FlagWord kFlags[] = {
    {"all-over", 0x00000001},  {"focusable", 0x00000002}, {"tri-state", 0x00020000}, {"scrollable", 0x00040000},
    {"password", 0x00080000},  {"no-sync", 0x00100000},   {"fullscreen", 0x00200000}, {"popup", 0x01000000},
    {"modal", 0x02000000},     {"resize", 0x04000000},    {"no-buttons", 0x08000000}, {"no-max", 0x10000000},
    {"no-min", 0x20000000},    {"no-title", 0x40000000},  {"no-border", 0x80000000},
};

// Answers one bit for a known word, comparing canonical symbols. Anything else, a non-word
// included, raises invalid-arg and does not return.
uint32_t flag_of(const Cell* item) {
    if (cell::type(item) == TYPE_WORD) {
        uint32_t want = symbol::canonical(item->data2);
        for (const FlagWord& f : kFlags)
            if (symbol::canonical(symbol::from_c_text(f.word)) == want) return f.bit;
    }
    error::fire(err::script::invalid_arg, item);
}

// Identity, not equality: two objects with equal fields but different contexts do not match.
bool same_object(const Cell* a, const Cell* b) {
    return cell::type(a) == TYPE_OBJECT && cell::type(b) == TYPE_OBJECT && a->data1 == b->data1;
}

// Cell n (from 1) of the face's state block counted from its head, or
// nullptr when `state` is no block or too short.
Cell* state_cell(const Cell* face, uint32_t n) {
    Cell* st = field(face, "state");
    if (!st || cell::type(st) != TYPE_BLOCK) return nullptr;
    const Cell* tail = block::tail_cell(st);
    // The count starts at the block's current index, so with index 0 an `n` of 2 reads slot 1. A
    // slot at or past the tail gives nullptr.
    Cell* c = block::cell_at(st, st->data1 + n - 1);
    return c < tail ? c : nullptr;
}

constexpr int64_t kGeometryBits = 0x6;  // offset and size
// A parent chain longer than this is a cycle: no face tree is so deep.
constexpr int kMaxFaceDepth = 100000;

UpdateViewHook g_update_view = nullptr;
SelectorCache g_selectors{};

}  // namespace

Cell* field(const Cell* obj, const char* name) {
    if (!obj || cell::type(obj) != TYPE_OBJECT) return nullptr;
    Cell w = *word::load(name);
    int32_t i = object::field_index(obj, &w);
    return i < 0 ? nullptr : context::value_at(obj->data1, uint32_t(i));
}

bool is_word(const Cell* c, const char* spelling) {
    return c && cell::type(c) == TYPE_WORD &&
           symbol::canonical(c->data2) == symbol::canonical(symbol::from_c_text(spelling));
}

bool is_any_word(const Cell* c, std::initializer_list<const char*> spellings) {
    for (const char* s : spellings)
        if (is_word(c, s)) return true;
    return false;
}

bool changed_bit(const Cell* face, int bit) {
    const Cell* bits = state_cell(face, 2);
    // The range test keeps the shift below the width of the 64-bit word, where it would be
    // undefined.
    if (!bits || cell::type(bits) != TYPE_INTEGER || bit < 0 || bit > 63) return false;
    return (uint64_t(integer::get(bits)) >> bit) & 1;
}

void set_update_view_hook(UpdateViewHook hook) { g_update_view = hook; }

// Has the hook apply only the pending offset and size changes and keeps the others for later. With
// 0x16 pending, the hook sees 0x6 and 0x10 is put back afterwards.
void apply_geometry_now(const Cell* face) {
    Cell* bits = state_cell(face, 2);
    if (!bits || cell::type(bits) != TYPE_INTEGER) return;
    int64_t all = integer::get(bits);
    if (!(all & kGeometryBits)) return;
    int64_t kept = all & ~kGeometryBits;
    integer::make_at(bits, all & kGeometryBits);
    // The hook may run language code: the face is held across it and its
    // state looked up again after (it may have gone).
    Cell held = *face;
    gc::Roots roots;
    roots.add(&held);
    if (g_update_view) g_update_view(&held);
    // Merging with the current value, rather than restoring the old one, preserves bits that were
    // set while the hook ran.
    if (Cell* after = state_cell(&held, 2); after && cell::type(after) == TYPE_INTEGER)
        integer::make_at(after, integer::get(after) | kept);
}

// A face counts as enabled only if no face on its parent chain is disabled. The walk ends with
// true at a parent that is not an object, or at an object lacking either field.
bool enabled_chain(const Cell* face) {
    const Cell* f = face;
    for (int depth = 0; depth < kMaxFaceDepth; ++depth) {
        if (cell::type(f) != TYPE_OBJECT) return true;
        const Cell* enabled = field(f, "enabled?");
        if (!enabled) return true;
        if (!logic::truthy(enabled)) return false;
        const Cell* parent = field(f, "parent");
        if (!parent) return true;
        f = parent;
    }
    return true;
}

// Converts in place, so the caller's cell changes type; a cell that is not a pair is left as it
// is.
Cell* pair_to_point(Cell* c) {
    if (cell::type(c) == TYPE_PAIR) point2d::make_at(c, float(pair::x(c)), float(pair::y(c)));
    return c;
}

appkit::String* to_ns_string(const Cell* s) {
    if (!string::any_string(cell::type(s))) return nullptr;
    return appkit::String::make(string::to_utf8(s));
}

appkit::String* to_cf_string(const Cell* s) {
    if (!string::any_string(cell::type(s))) return nullptr;
    auto* made = objc::alloc_as<appkit::String>(appkit::classes().string);
    made->utf8 = string::to_utf8(s);
    return made;
}

Cell* to_kov_string(const objc::Object* ns_string, Cell* target) {
    std::string text = appkit::text_of(ns_string);
    return string::load_c_text(text.data(), uint32_t(text.size()), target, 0);
}

// The answer points to one static buffer that the next call overwrites, so use or copy the six
// values before calling again.
const float* float6(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f) {
    static float six[6];
    const int64_t in[6] = {a, b, c, d, e, f};
    for (int i = 0; i < 6; ++i) six[i] = float(in[i]);
    return six;
}

Cell* get_text_box_state(const Cell* face) {
    if (cell::type(face) != TYPE_OBJECT || object::field_count(face) <= 15) return nullptr;
    const Cell* type = field(face, "type");
    if (!type || !is_word(type, "rich-text")) return nullptr;
    // More than 27 fields are required before the words at 25 to 27 are read. Faces with these
    // three fields keep their layout in the last one; others use their state block.
    if (object::field_count(face) > 27) {
        const Cell* words = object::first_word(face);
        if (is_word(words + 25, "tabs") && is_word(words + 26, "line-spacing") && is_word(words + 27, "handles"))
            return object::values_head(face) + 27;
    }
    Cell* st = field(face, "state");
    if (!st || cell::type(st) != TYPE_BLOCK) return nullptr;
    // A shown face's state has four cells; the layout state is the fifth.
    Cell none;
    cell::make(&none, TYPE_NONE);
    while (block::tail_cell(st) - block::cell_at(st, st->data1) < 5) block::append_copy(st, &none);
    // The address is computed afresh, because appending may have moved the block's cells.
    return block::cell_at(st, st->data1 + 4);
}

void font_clear_state(const Cell* font) {
    Cell* st = field(font, "state");
    if (!st) return;
    // Ownership is removed while the cell still refers to the old value; after the overwrite it
    // could no longer be reached from here.
    ownership::unset(st);
    cell::make(st, TYPE_NONE);
}

// A state is valid only if the cell just before its index is this very font. A copied font carries
// a block naming the original, which fails the test, so this query also clears the copy's state.
Cell* font_get_state(const Cell* font) {
    Cell* st = field(font, "state");
    if (!st) return nullptr;
    if (cell::type(st) == TYPE_BLOCK && st->data1 > 0 &&
        block::cell_at(st, st->data1) <= block::tail_cell(st) && same_object(block::cell_at(st, st->data1 - 1), font))
        return st;
    font_clear_state(font);
    return nullptr;
}

Cell* font_make_state(const Cell* font, int64_t n) {
    if (!field(font, "state")) return nullptr;
    Cell self = *font;  // the font may sit in a block the new one is not
    font_clear_state(&self);
    Cell* st = field(&self, "state");
    // One extra cell is reserved for the font itself: an `n` of 3 makes room for four, and a
    // negative `n` for one.
    block::make_at(st, (n < 0 ? 0 : n) + 1);
    block::append_copy(st, &self);
    // Stepping the index past the font gives callers a block that begins at their own values, and
    // it is the layout `font_get_state` checks for.
    st->data1 = 1;
    return st;
}

void font_link_face(const Cell* face_in, const Cell* font_in) {
    // Both cells are copied first, since the arguments may lie in memory that making or growing
    // the list moves.
    const Cell face = *face_in, font = *font_in;
    Cell* list = field(&font, "parent");
    if (!list) return;
    bool fresh = cell::type(list) != TYPE_BLOCK;
    if (!fresh) {
        // The index was left at the tail by the previous call, so it goes back to the head before
        // the list is examined.
        list->data1 = 0;
        const Cell* first = block::cell_at(list, 0);
        if (first < block::tail_cell(list)) {
            const Cell* its_font = field(first, "font");
            // A first face that uses another font means the list is not this font's, as when the
            // font object was copied. A new block is then made and the old one keeps its contents.
            fresh = !its_font || !same_object(its_font, &font);
        }
    }
    if (fresh) block::make_at(list, 4);
    bool listed = false;
    for (const Cell* p = block::cell_at(list, 0); p < block::tail_cell(list); ++p)
        if (same_object(p, &face)) listed = true;
    if (!listed) block::append_copy(list, &face);
    list->data1 = uint32_t(block::tail_cell(list) - block::cell_at(list, 0));
}

void init_selectors() {
    SelectorCache& c = g_selectors;
    c.on_timer = objc::sel("on-timer:");
    c.release = objc::sel("release");
    c.alloc = objc::sel("alloc");
    c.init = objc::sel("init");
    c.init_with_frame = objc::sel("initWithFrame:");
    c.change_font = objc::sel("changeFont:");
    c.window_will_close = objc::sel("windowWillClose:");
    c.add_object = objc::sel("addObject:");
    c.add_attributes_range = objc::sel("addAttributes:range:");
    c.add_attribute_value_range = objc::sel("addAttribute:value:range:");
    c.init_with_objects_and_keys = objc::sel("initWithObjectsAndKeys:");
    c.array_with_object = objc::sel("arrayWithObject:");
    c.length = objc::sel("length");
    c.ns_array = objc::get_class("NSArray");
}

const SelectorCache& selectors() { return g_selectors; }

// A block is read from its index to its tail and its bits are combined: resize with no-max gives
// 0x14000000. A type other than word or block gives 0, but one bad item in a block raises an
// error.
uint32_t get_flags(const Cell* flags) {
    uint32_t type = cell::type(flags);
    if (type == TYPE_WORD) return flag_of(flags);
    if (type != TYPE_BLOCK) return 0;
    uint32_t mask = 0;
    const Cell* end = block::tail_cell(flags);
    for (const Cell* p = block::cell_at(flags, flags->data1); p < end; ++p) {
        Cell item = *p;  // the error value is built from a copy
        mask |= flag_of(&item);
    }
    return mask;
}

// Red is in the lowest byte and the top byte is transparency, 0 being opaque: 255.128.0 gives
// 0x000080FF. A non-tuple gives 0, the same as opaque black, so callers that must tell them apart
// test the type first.
uint32_t to_rgba(const Cell* t) {
    if (cell::type(t) != TYPE_TUPLE) return 0;
    const uint8_t* b = tuple::bytes(t);
    uint32_t n = tuple::size(t);
    uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
    if (n >= 4) v |= uint32_t(b[3]) << 24;
    return v;
}

appkit::Color* to_color(uint32_t c) {
    // The top byte is inverted because the colour object wants opacity: 0 becomes alpha 1.0 and
    // 255 becomes 0.0.
    return appkit::Color::device((c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0,
                                 (255 - (c >> 24)) / 255.0);
}

appkit::Color* tuple_to_color(const Cell* v) { return cell::type(v) == TYPE_TUPLE ? to_color(to_rgba(v)) : nullptr; }

// A `direction` of 1 turns code points into UTF-16 units and -1 does the reverse, starting
// `offset` code points after the string's index. For a letter, an emoji and a letter, 3 becomes 4
// going forward and 4 becomes 3 going back.
int64_t adjust_utf16_count(const Cell* s, int64_t offset, int64_t count, int direction) {
    if (!series::is_text(cell::type(s))) return count;
    SeriesBuffer* b = string::buffer(s);
    // Only four-byte strings can hold code points from 0x10000 up, so for narrower ones the two
    // counts are equal.
    if (series::unit_shift(b) != 2) return count;
    int64_t total = int64_t(b->used() >> 2);
    int64_t at = int64_t(s->data1) + offset;
    int64_t scan = count;
    int64_t result = count;
    for (int64_t i = 0; i < scan && at + i < total && at + i >= 0; ++i) {
        uint32_t cp = string::read_code_point(series::address(b, uint64_t(at + i)), 4);
        if (cp >= 0x10000) {
            result += direction;
            // Going back, `count` is in units and a surrogate pair uses two of them for one code
            // point, so one step fewer is left to scan.
            if (direction < 0) scan--;
        }
    }
    return result;
}

// A missing, non-integer or non-positive weight gives the fallback, and larger values are capped
// at 999.
int64_t font_weight(const Cell* font, int64_t fallback) {
    Cell* w = field(font, "weight");
    if (!w || cell::type(w) != TYPE_INTEGER || integer::get(w) <= 0) return fallback;
    return integer::get(w) > 999 ? 999 : integer::get(w);
}

void font_set_weight(const Cell* font, int64_t weight) {
    // For these weights the field is not written, so whatever it held before remains.
    if (weight <= 0 || weight == 400 || weight == 700) return;
    if (Cell* w = field(font, "weight")) integer::make_at(w, int32_t(weight > INT32_MAX ? INT32_MAX : weight));
}

// Shares the side effect of `font_get_state`: a state that is not this font's is cleared by
// asking.
bool font_has_state(const Cell* font) { return font_get_state(font) != nullptr; }

bool msg_super(objc::Object* obj, objc::Sel selector) {
    return objc::send_super(obj, objc::superclass_of(obj), selector).truth();
}

void msg_super_with(objc::Object* obj, objc::Sel selector, objc::Object* argument) {
    objc::Class* super = objc::superclass_of(obj);
    // Nothing is sent when the superclass is NSView itself; only a class in between receives the
    // message.
    if (!super || super == objc::get_class("NSView")) return;
    objc::send_super(obj, super, selector, argument);
}

}  // namespace kov::backend

/*
 * Turns the language's font and para objects into native fonts, text attributes and flag bits, and
 * measures text with them. A request for a font first looks for a handle in the font's state
 * block; when none resolves, make_font builds the native font, passes its reference to the
 * external-resource table and stores the handle for the next request. font_attributes adds color,
 * line styles and alignment to that font, while apply_para carries paragraph settings to widgets.
 * Shared between calls are the resource kind, the default font's id and a hook, which has to be
 * installed before apply_para can pass on a font.
 */
#include "backend/fonts.h"

#include <climits>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "backend/utilities.h"
#include "datatypes/block.h"
#include "datatypes/handle.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "platform/appkit/appkit.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/text-units.h"
#include "runtime/externals.h"

namespace kov::backend {

namespace {

constexpr uint32_t kFontHandleClass = 4;
constexpr int kStyleField = 2, kColorField = 5;
constexpr uint32_t kParaChanged = 0x40000;  // bit 18: the para facet

int g_kind = 0;
// Kept as an id, not a pointer: default_font resolves it on each call and makes the font again
// when the object is gone.
objc::Id g_default = 0;
ChangeFontHook g_change_font = nullptr;

// The field at a 0-based position, nullptr when the object has none.
Cell* field_at(const Cell* obj, uint32_t i) {
    if (!obj || cell::type(obj) != TYPE_OBJECT || i >= object::field_count(obj)) return nullptr;
    return object::values_head(obj) + i;
}

bool same_symbol(uint32_t a, const char* spelling) {
    // kNoType is turned away first, since it is no symbol id. Both sides are reduced to canonical
    // ids, so spellings that share one compare equal.
    return a != kNoType && symbol::canonical(a) == symbol::canonical(symbol::from_c_text(spelling));
}

// A style or alignment word: a word! or a lit-word! of this spelling.
bool is_style_word(const Cell* c, const char* spelling) {
    if (!c) return false;
    uint32_t t = cell::type(c);
    return (t == TYPE_WORD || t == TYPE_LIT_WORD) && same_symbol(c->data2, spelling);
}

// Calls f on the style word, or on each item of a style block.
template <typename F>
void each_style(const Cell* font, F f) {
    const Cell* style = field_at(font, kStyleField);
    if (!style) return;
    if (cell::type(style) == TYPE_BLOCK) {
        // Starts at the index the block value stands at (data1), so items before it are passed
        // over.
        for (const Cell* p = block::cell_at(style, style->data1); p < block::tail_cell(style); ++p) f(p);
    } else {
        f(style);
    }
}

bool type_is(uint32_t type, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (same_symbol(type, n)) return true;
    return false;
}

}  // namespace

int text_layout_kind() {
    const char* name = g_kind > 0 ? externals::kind_name(g_kind) : nullptr;
    // A number kept from an earlier run of the table may be unknown now or belong to another kind,
    // so the name decides whether it still holds.
    if (!name || std::strcmp(name, "text-layout") != 0) g_kind = externals::register_kind("text-layout", release_text_layout);
    return g_kind;
}

void release_text_layout(void* object_id) {
    // The pointer carries an id in its bits and is not dereferenced; an object already gone
    // resolves to nullptr and gets no message.
    if (objc::Object* o = objc::resolve(objc::Id(reinterpret_cast<uintptr_t>(object_id))))
        objc::send(o, objc::core().release);
}

text::Font* default_font() {
    if (auto* f = objc::resolve_as<text::Font>(g_default)) return f;
    text::Font* f = text::system_font(0);
    g_default = objc::id_of(f);
    return f;
}

double native_size(const Cell* size) {
    if (!size || cell::type(size) != TYPE_INTEGER) return 0.0;
    // 94 per 72, not 96: the sizes the language's fonts have always had.
    return double(int64_t(integer::get(size)) * 94 / 72);
}

int32_t language_size(double native) {
    if (!std::isfinite(native) || native <= 0) return 0;
    // The cap keeps both this conversion and the final int32_t in range.
    int64_t whole = int64_t(std::min(native, 1e9));
    // Adding 93 before dividing by 94 rounds up, which undoes the truncation in native_size: 15
    // gives (1080 + 93) / 94 = 12, where plain division would give 11.
    return int32_t((whole * 72 + 93) / 94);
}

double font_weight_trait(int64_t weight) { return text::weight_trait_of(weight); }

int native_font_weight(const text::Font* font) {
    return font ? text::weight_of_trait(font->weight_trait()) : 400;
}

// Builds the font without looking for a cached one; the callers below check or clear the cache
// first. It works on a copy of the font cell, so later steps do not depend on where font_in is
// stored.
text::Font* make_font(const Cell* face, const Cell* font_in) {
    const Cell font = *font_in;
    double size = native_size(field_at(&font, 1));
    uint32_t traits = 0;
    each_style(&font, [&](const Cell* w) {
        if (is_style_word(w, "bold")) traits |= text::kBold;
        if (is_style_word(w, "italic")) traits |= text::kItalic;
    });
    int64_t weight = font_weight(&font, 0);
    // A style of bold and italic with weight 300 keeps only italic here; the descriptor below then
    // carries the 300 as a weight trait.
    if (weight > 0) traits &= text::kItalic;  // the weight alone decides boldness

    std::string family;
    const Cell* name = field_at(&font, 0);
    if (name && cell::type(name) == TYPE_STRING) family = string::to_utf8(name);
    else family = default_font()->family_name();

    // The family, the default font's, then "Helvetica", each asked once;
    // when none has a face for the traits, the default font itself.
    auto& manager = text::FontManager::shared();
    text::Font* found = manager.font(family, traits, 5, size);
    if (!found) found = manager.font(default_font()->family_name(), traits, 5, size);
    if (!found) found = manager.font("Helvetica", traits, 5, size);
    // default_font gives its caller no reference, so one is taken here: whichever font was found,
    // `found` owns exactly one reference to hand on.
    if (!found) found = static_cast<text::Font*>(objc::retain(default_font()));

    if (weight > 0) {
        text::FontDescriptor d;
        d.family = found->family_name();
        d.weight_trait = font_weight_trait(weight);
        d.has_weight = true;
        d.symbolic = traits;
        // When no weighted face answers, the font found above stays. When one does, the earlier
        // reference is given back first, or it would leak.
        if (text::Font* weighted = text::font_with_descriptor(d, size)) {
            objc::release(found);
            found = weighted;
        }
    }

    // The state block's head holds the font as a handle of class 4; the
    // reference `found` carries belongs to the external resource from here.
    objc::Id id = objc::id_of(found);
    int slot = externals::store(reinterpret_cast<void*>(uintptr_t(id)), text_layout_kind());
    Cell* st = font_get_state(&font);
    if (!st) st = font_make_state(&font, 1);
    if (st) {
        Cell h;
        handle::make_at(&h, id, kFontHandleClass);
        h.data3 = uint32_t(slot);
        Cell* head = block::cell_at(st, st->data1);
        // An existing head is overwritten in place, so cells after it keep their positions; an
        // empty block gets its first cell.
        if (head < block::tail_cell(st)) *head = h;
        else block::append_copy(st, &h);
    }
    // A font without a state field holds nothing: the next collection
    // releases the native font, which serves this one call.
    if (face && cell::type(face) == TYPE_OBJECT) font_link_face(face, &font);
    return found;
}

text::Font* cached_font(const Cell* font) {
    Cell* st = font_get_state(font);
    if (!st) return nullptr;
    const Cell* head = block::cell_at(st, st->data1);
    if (head >= block::tail_cell(st) || cell::type(head) != TYPE_HANDLE) return nullptr;
    // The id can outlast its object. It then resolves to nullptr, which callers treat as no cached
    // font, so a new one is made.
    return objc::resolve_as<text::Font>(head->data2);
}

text::Font* get_font(const Cell* face, const Cell* font) {
    if (!font || cell::type(font) != TYPE_OBJECT) return default_font();
    text::Font* f = cached_font(font);
    // No face is passed, so the linking happens once, below, for a cached and a new font alike.
    if (!f) f = make_font(nullptr, font);
    if (face && cell::type(face) == TYPE_OBJECT) font_link_face(face, font);
    return f;
}

void free_font(const Cell* font) {
    // Drops the handle only; the native font is not released here, because its reference belongs
    // to the resource table.
    if (cached_font(font)) font_clear_state(font);
}

text::Font* update_font(const Cell* font, int position) {
    switch (position) {
        case 0: case 1: case 2: case 3: case 4: case 6:
            free_font(font);
            return make_font(nullptr, font);
        default:
            // Position 5, the color, ends here: font_attributes reads it from the object on each
            // call, so the native font can stay.
            return nullptr;
    }
}

// The low two bits hold the horizontal alignment (0 left, 1 right, 2 center), 4 means middle, 8
// bottom and 0x20 wrapping. Right, bottom and wrapped give 1 + 8 + 32 = 41. Without an align word
// the type decides: center for base, toggle and button, left otherwise.
uint32_t para_flags(uint32_t type, const Cell* para) {
    uint32_t h = type_is(type, {"base", "toggle", "button"}) ? 2 : 0;
    const Cell* align = field_at(para, 3);
    if (is_style_word(align, "left")) h = 0;
    else if (is_style_word(align, "center")) h = 2;
    else if (is_style_word(align, "right")) h = 1;
    const Cell* valign = field_at(para, 4);
    uint32_t v = is_style_word(valign, "middle") ? 4 : is_style_word(valign, "bottom") ? 8 : 0;
    const Cell* wrap = field_at(para, 5);
    // An absent field, none and false mean no wrapping; a value of another type, such as an
    // integer, wraps.
    bool wraps = wrap && cell::type(wrap) != TYPE_NONE &&
                 !(cell::type(wrap) == TYPE_LOGIC && !logic::strictly_truthy(wrap));
    return h + v + (wraps ? 0x20 : 0);
}

text::Attributes font_attributes(const Cell* font, const Cell* face, uint32_t type) {
    text::Attributes a;
    const Cell* real_face = face && cell::type(face) == TYPE_OBJECT ? face : nullptr;
    a.font = get_font(real_face, font);
    const Cell* color = field_at(font, kColorField);
    if (color && cell::type(color) == TYPE_TUPLE) {
        uint32_t c = to_rgba(color);
        // Inverts the top byte and keeps the lower three: 0 becomes 255, 64 becomes 191.
        a.rgba = (c & 0xFFFFFF) | uint32_t(255 - (c >> 24)) << 24;
    }
    each_style(font, [&](const Cell* w) {
        if (is_style_word(w, "underline")) a.underline = true;
        if (is_style_word(w, "strike")) a.strike = true;
    });
    if (real_face) {
        const Cell* para = field(real_face, "para");
        if (para && cell::type(para) == TYPE_OBJECT) a.alignment = int(para_flags(type, para) & 3);
    }
    // Still negative means that no para set the alignment; types other than these two keep the
    // negative value.
    if (a.alignment < 0 && type_is(type, {"button", "toggle"})) a.alignment = 2;
    return a;
}

void set_change_font_hook(ChangeFontHook hook) { g_change_font = hook; }

bool apply_para(objc::Object* view, const Cell* face, const Cell* para, const Cell* font, uint32_t type) {
    // False means only that para is no object; a view that no branch below suits still gives true.
    if (!para || cell::type(para) != TYPE_OBJECT) return false;
    if (type_is(type, {"base", "panel"})) objc::send(view, appkit::sels().set_needs_display, true);
    if (type_is(type, {"button", "toggle", "check", "radio", "field", "text"})) {
        // With a font object the hook applies font and paragraph together; without one, only the
        // alignment is set, directly on the control.
        if (font && cell::type(font) == TYPE_OBJECT) {
            if (g_change_font) g_change_font(view, face, font, type);
        } else if (auto* c = dynamic_cast<appkit::Control*>(view)) {
            c->alignment = int64_t(para_flags(type, para) & 3);
        }
    }
    if (type_is(type, {"field", "text"}))
        if (auto* t = dynamic_cast<appkit::TextField*>(view)) t->wraps = (para_flags(type, para) & 0x20) != 0;
    return true;
}

void update_para(const Cell* face, int) {
    const Cell* type = field(face, "type");
    Cell* st = field(face, "state");
    if (!type || cell::type(type) != TYPE_WORD || !st || cell::type(st) != TYPE_BLOCK) return;
    // The changed bits sit in the cell after the state's head. A state that is too short or holds
    // something else there is left untouched.
    Cell* bits = block::cell_at(st, st->data1 + 1);
    if (bits >= block::tail_cell(st) || cell::type(bits) != TYPE_INTEGER) return;
    integer::make_at(bits, int32_t(uint32_t(integer::get(bits)) | kParaChanged));
}

const Cell* get_text_size(const Cell* face, const Cell* text_value, Cell* point) {
    static Cell answer;
    const Cell* font = field(face, "font");
    text::Font* f = nullptr;
    if (font && cell::type(font) == TYPE_OBJECT) {
        f = cached_font(font);
        if (!f) f = make_font(nullptr, font);
    } else {
        f = default_font();
    }
    std::u16string units;
    if (text_value && string::any_string(cell::type(text_value))) units = appkit::utf16_of(string::to_utf8(text_value));
    text::Attributes a;
    a.font = f;
    text::Size s = text::size_of(units, a);
    if (point) point2d::make_at(point, float(s.width), float(s.height));
    // Rounds up so the text fits the pair: 40.2 gives 41. The cap comes before the cast, which is
    // undefined for a double beyond the int32_t range.
    auto ceiling = [](double v) { return int32_t(std::min(std::ceil(v), double(INT32_MAX))); };
    pair::make_at(&answer, ceiling(s.width), ceiling(s.height));
    return &answer;
}

}  // namespace kov::backend

/*
 * Lays out, measures and draws a rich-text face. text_box_layout fills a text storage with the
 * face's text, base font and colour, then apply_text_styles puts the styles from the face's `data`
 * on top. The native objects are kept in the face's six-cell state block, which objects_of reads
 * back for text_box_metrics and draw_text_box. draw_text_box asks text_box_out_of_date whether a
 * kept layout can be used again; a face without a state cell gets a temporary layout that is
 * released after drawing. Ranges in `data` count characters while the storage counts UTF-16 units,
 * so positions are converted in both directions.
 */
#include "backend/text-box.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "backend/associated-keys.h"
#include "backend/classes.h"
#include "backend/fonts.h"
#include "backend/gui.h"
#include "backend/utilities.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/error.h"
#include "datatypes/float.h"
#include "datatypes/handle.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "platform/appkit/text-units.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/externals.h"
#include "runtime/stack.h"
#include "evaluator/system-fields.h"

namespace kov::gui {

namespace {

using text::LayoutManager;
using text::TextStorage;

// The layout manager carries its base font under this key (assigned, not
// retained: the font belongs to its font! object or is the default font).
constexpr uint32_t kBaseFont = backend::keys::kScrollerValues;

// A silent abort of the style walk (`system/view/silent?`): no error, the
// walk just ends.
struct SilentAbort {};

uint32_t canonical(const char* spelling) { return symbol::canonical(symbol::from_c_text(spelling)); }

// Looked up per walk: symbol ids belong to one run of the runtime.
struct Words {
    uint32_t backdrop, bold, italic, underline, strike, border;
};
Words words() {
    return Words{canonical("backdrop"), canonical("bold"),   canonical("italic"),
                 canonical("underline"), canonical("strike"), canonical("border")};
}

// On for any value but none and false, so an integer 0 also counts as on; a missing field counts
// as off.
bool silent() {
    const Cell* s = system_fields::find({"view", "silent?"});
    return s && cell::type(s) != TYPE_NONE && !(cell::type(s) == TYPE_LOGIC && !logic::get(s));
}

// Invalid input at a position of the data block, under the Draw dialect's
// report rules.
[[noreturn]] void invalid_at(const Cell* data, const Cell* at) {
    if (silent()) throw SilentAbort{};
    // The reported position is a copy of the data block's cell with its index moved to the bad
    // item, counted from the block's head; the caller's cell keeps its own index.
    Cell where = *data;
    where.data1 = uint32_t(at - block::cell_at(data, 0));
    error::fire(err::script::draw_invalid, &where);
}
[[noreturn]] void report_invalid_at(const Cell* data, const Cell* at) {
    if (silent()) throw SilentAbort{};
    Cell where = *data;
    where.data1 = uint32_t(at - block::cell_at(data, 0));
    {
        // Printing runs the print hooks: language code.
        gc::Roots roots;
        roots.add(&where);
        error::print(err::script::draw_invalid, &where, nullptr, nullptr);
    }
    error::fire(err::script::draw_invalid, &where);
}

// A string's characters from its head as UTF-16 units.
std::u16string units_of(const Cell* s) {
    std::u16string out;
    if (!s || !series::is_text(cell::type(s))) return out;
    const uint8_t* p = string::head_unit(s);
    const uint8_t* end = string::tail_unit(s);
    // A shift of 0, 1 or 2 makes 1, 2 or 4 bytes a character. The reserve below is a lower bound,
    // since a character above U+FFFF adds two UTF-16 units.
    uint32_t unit = 1u << series::unit_shift(string::buffer(s));
    out.reserve(size_t(end - p) / unit);
    for (; p < end; p += unit) appkit::append_utf16(out, string::read_code_point(p, unit));
    return out;
}

int64_t code_points(const Cell* s) {
    return s && series::is_text(cell::type(s)) ? int64_t(string::count_to_tail(s)) : 0;
}

// A language colour (transparency in the fourth byte) as the text
// system's (opacity in the high byte).
uint32_t text_rgba(uint32_t packed) { return (packed & 0xFFFFFF) | uint32_t(255 - (packed >> 24)) << 24; }

// A text that ends in a line break has an empty last line; text_box_metrics uses this test to
// leave that line out of the size and the count, or to place the caret on it.
bool ends_with_line_break(const std::u16string& u) {
    return !u.empty() && (u.back() == u'\n' || u.back() == u'\r' || u.back() == u'\u2029');
}

// The state block's objects; nullptr for any that is missing or gone.
struct StateObjects {
    LayoutManager* manager = nullptr;
    text::TextContainer* container = nullptr;
    TextStorage* storage = nullptr;
    text::ParagraphStyle* paragraph = nullptr;
};

// The six cells, counted from the block's index, are the manager id, container id, storage handle,
// paragraph handle, the text laid out and the out-of-date flag. text_box_layout writes them in
// this order.
StateObjects objects_of(const Cell* state) {
    StateObjects o;
    if (!state || cell::type(state) != TYPE_BLOCK || block::cell_count(state) < 6) return o;
    const Cell* v = block::cell_at(state, state->data1);
    auto id_in = [](const Cell* c, uint32_t type) -> objc::Id {
        if (cell::type(c) != type) return 0;
        // Ids stored as integers went through int32_t, so one of 0x80000000 or more is negative
        // there; the cast through uint32_t gives the id back.
        return type == TYPE_INTEGER ? objc::Id(uint32_t(integer::get(c))) : objc::Id(c->data2);
    };
    o.manager = objc::resolve_as<LayoutManager>(id_in(v, TYPE_INTEGER));
    o.container = objc::resolve_as<text::TextContainer>(id_in(v + 1, TYPE_INTEGER));
    o.storage = objc::resolve_as<TextStorage>(id_in(v + 2, TYPE_HANDLE));
    o.paragraph = objc::resolve_as<text::ParagraphStyle>(id_in(v + 3, TYPE_HANDLE));
    // An id reused by another object of the class would name a stranger:
    // the four must still belong together.
    if (!o.manager || !o.storage || !o.container || !o.paragraph || o.manager->storage != o.storage->id ||
        o.manager->first_container() != o.container)
        return StateObjects{};
    return o;
}

// A handle! of class 5 owning the object through a "text-layout" resource.
void append_owned_handle(const Cell* block, objc::Object* object) {
    Cell h;
    handle::make_at(&h, objc::id_of(object), kTextBoxHandle);
    h.data3 = uint32_t(externals::store(reinterpret_cast<void*>(uintptr_t(objc::id_of(object))),
                                        backend::text_layout_kind()));
    block::append_copy(block, &h);
}

double line_spacing_of(const objc::Object* manager) {
    auto* base = objc::resolve_as<text::Font>(objc::get_associated(manager, kBaseFont));
    // Without a base font the descender counts as 0 and the spacing is 1.5; with a descender of -4
    // it is 5.5. The delegate method and text_box_metrics both call this function, so measured
    // heights use the same gap as the one given to the layout.
    return 1.5 - (base ? base->descender() : 0.0);
}

// Runs with the manager as `self`, because text_box_layout makes each manager its own delegate.
objc::Value line_spacing_method(objc::Object* self, objc::Sel, const objc::Value*) {
    return objc::Value::of(line_spacing_of(self));
}

}  // namespace

void install_text_box_methods() {
    backend::set_method_hook("layoutManager:lineSpacingAfterGlyphAtIndex:withProposedLineFragmentRect:",
                             line_spacing_method);
}

// ---- the style walk ---------------------------------------------------------------

void apply_text_styles(text::Font* base, TextStorage* storage, const Cell* data, const Cell* text, bool report) {
    // Neither branch returns, so the code after a call to `invalid` can count on the test that
    // came before it.
    auto invalid = [&](const Cell* at) {
        if (report) report_invalid_at(data, at);
        invalid_at(data, at);
    };
    const Words w = words();
    int64_t count = code_points(text);
    // Until the first pair the range is empty, so styles placed before it cover no text.
    int64_t start = 0, length = 0;  // the current range, in UTF-16 units
    const Cell* end = block::tail_cell(data);
    for (const Cell* v = block::cell_at(data, data->data1); v < end; ++v) {
        switch (cell::type(v)) {
        case TYPE_PAIR: {
            // A pair is a 1-based start and a length. 3x4 gives from 2 and n 4; -1x5 gives from
            // -2, and the next step turns that into from 0 and n 3, the part inside the text.
            int64_t from = int64_t(pair::x(v)) - 1, n = pair::y(v);
            // A start before the text drops the part of the range there.
            if (from < 0) n += from, from = 0;
            // Cut at the end of the text: with 10 characters, 9x5 gives from 8 and n 2.
            if (from + n > count) n = count - from;
            // A range wholly outside the text empties the current range instead of keeping the
            // previous one, so the styles after it touch nothing until the next pair.
            if (n <= 0) {
                start = length = 0;
                break;
            }
            // Characters become UTF-16 units here. In a text where just the second character lies
            // above U+FFFF, the pair 2x1 gives start 1 and length 2.
            length = backend::adjust_utf16_count(text, from, n, 1);
            start = backend::adjust_utf16_count(text, 0, from, 1);
            break;
        }
        case TYPE_TUPLE:
            storage->set_color(start, length, text_rgba(backend::to_rgba(v)));
            break;
        case TYPE_STRING: {
            // Family and size each start from the base font's descriptor, so neither carries the
            // other's change.
            text::FontDescriptor d = base->descriptor();
            d.family = string::to_utf8(v);
            text::Font* f = text::font_with_descriptor(d, 0);
            // A family the font manager does not know keeps the base font.
            storage->set_font(start, length, f ? f : base);
            objc::release(f);
            break;
        }
        case TYPE_INTEGER:
        case TYPE_FLOAT: {
            double size = cell::type(v) == TYPE_INTEGER ? double(integer::get(v)) : float_::get(v);
            text::FontDescriptor d = base->descriptor();
            d.size = size;
            text::Font* f = text::font_with_descriptor(d, 0);
            storage->set_font(start, length, f ? f : base);
            objc::release(f);
            break;
        }
        case TYPE_WORD: {
            uint32_t sym = symbol::canonical(v->data2);
            if (sym == w.backdrop) {
                const Cell* c = v + 1;
                // The bounds test comes before the cell is read, because `backdrop` can be the
                // last item of the block.
                if (c >= end) invalid(c);
                const Cell* value = c;
                // A word stands for its value here, so the colour can be named; the value must
                // still be a tuple.
                if (cell::type(c) == TYPE_WORD) value = word::get_value(c);
                if (!value || cell::type(value) != TYPE_TUPLE) invalid(c);
                storage->set_background(start, length, text_rgba(backend::to_rgba(value)));
                // Steps over the colour just used. Otherwise the loop would meet a tuple again and
                // take it as the text colour, or report a colour's name as an invalid word.
                v = c;
            } else if (sym == w.bold) {
                storage->apply_font_traits(start, length, text::kBold);
            } else if (sym == w.italic) {
                storage->apply_font_traits(start, length, text::kItalic);
            } else if (sym == w.underline || sym == w.strike || sym == w.border) {
                // A colour and a style word may follow; neither has an effect.
                if (v + 1 < end && cell::type(v + 1) == TYPE_TUPLE) ++v;
                if (v + 1 < end && cell::type(v + 1) == TYPE_LIT_WORD) ++v;
                if (sym == w.underline) storage->set_underline(start, length);
                else if (sym == w.strike) storage->set_strike(start, length);
            } else {
                invalid(v);
            }
            break;
        }
        default:
            invalid(v);
        }
    }
}

// ---- layout -------------------------------------------------------------------------

namespace {

// FNV-1a over the words of what a layout reads: a face without a view is
// laid out again only when one of them differs.
struct Fingerprint {
    uint64_t h = 14695981039346656037ull;
    uint32_t state = symbol::canonical(symbol::from_c_text("state"));
    uint32_t parent = symbol::canonical(symbol::from_c_text("parent"));
    // Each value takes eight rounds, lowest byte first, whatever its original width.
    void mix(uint64_t v) {
        for (int i = 0; i < 8; i++) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    void cell(const Cell* c, int depth) {
        uint32_t type = cell::type(c);
        // The type goes in first, so two cells with equal payloads but different types feed
        // different input to the hash.
        mix(type);
        if (series::is_text(type) || type == TYPE_BINARY) {
            SeriesBuffer* b = string::buffer(c);
            // Text is hashed by length and content, not by its buffer's address, so an edit in
            // place changes the input, while the same characters stored in wider units do not.
            uint32_t unit = b->unit(), n = string::count_to_tail(c);
            const uint8_t* p = string::head_unit(c);
            mix(n);
            for (uint32_t i = 0; i < n; i++) mix(string::read_code_point(p + size_t(i) * unit, unit));
        } else if (type == TYPE_BLOCK || type == TYPE_PAREN) {
            int32_t n = block::cell_count(c);
            mix(uint64_t(n));
            // The depth limit ends the walk for blocks or objects that contain themselves. Past it
            // a block still adds its type and length, an object just its type.
            if (depth > 8 || n <= 0) return;
            const Cell* v = block::cell_at(c, c->data1);
            for (int32_t i = 0; i < n; i++) cell(v + i, depth + 1);
        } else if (type == TYPE_OBJECT) {
            // A font's or para's fields, but for its native handle and its
            // list of users.
            Node ctx = c->data1;
            if (depth > 8) return;
            for (uint32_t i = 0; i < context::word_count(ctx); i++) {
                uint32_t symbol = symbol::canonical(context::word_at(ctx, i)->data2);
                if (symbol == state || symbol == parent) continue;
                const Cell* v = context::value_at(ctx, i);
                if (cell::type(v) == TYPE_FUNCTION) continue;
                cell(v, depth + 1);
            }
        } else {
            mix(c->data1);
            mix(c->data2);
            mix(c->data3);
        }
    }
};

uint64_t layout_inputs(const Cell* face) {
    Fingerprint f;
    for (uint32_t facet_index : {FACE_OBJ_TEXT, FACE_OBJ_FONT, FACE_OBJ_SIZE, FACE_OBJ_DATA}) {
        // A facet that cannot be found is hashed like none. The caller's colour is not part of the
        // hash; text_box_layout records it beside the hash in Inputs.
        const Cell* v = facet(face, facet_index);
        f.cell(v ? v : none::value(), 0);
    }
    return f.h;
}

// For a face with a view text_box_out_of_date goes by the flag alone; the recorded inputs serve
// faces without one.
bool has_view(const Cell* face) {
    const Cell* view_state = facet(face, FACE_OBJ_STATE);
    return view_state && cell::type(view_state) == TYPE_BLOCK;
}

}  // namespace

// Ownership depends on the face's state cell. With one, the handles in its block own the storage
// and the paragraph. Without one, the storage's reference passes to the caller, who must release
// it through manager->storage as draw_text_box does.
LayoutManager* text_box_layout(const Cell* face_in, const uint32_t* rgba, bool report) {
    Cell face = *face_in;
    gc::Roots roots;
    roots.add(&face);
    Cell text_value = *none::value();
    if (const Cell* t = facet(&face, FACE_OBJ_TEXT)) text_value = *t;
    roots.add(&text_value);
    std::u16string units = units_of(&text_value);
    Cell* cell = backend::get_text_box_state(&face);
    const Cell* font_facet = facet(&face, FACE_OBJ_FONT);
    text::Font* base = backend::get_font(nullptr, font_facet ? font_facet : none::value());

    StateObjects o = cell ? objects_of(cell) : StateObjects{};
    bool existing = o.manager != nullptr;
    if (existing) {
        // The flag is cleared before the work starts; the failure paths below set it again.
        logic::make_at(block::cell_at(cell, cell->data1 + 5), false);
    } else {
        o.container = objc::alloc_as<text::TextContainer>(text::text_container_class());
        o.container->line_fragment_padding = 0;
        o.storage = objc::alloc_as<TextStorage>(text::text_storage_class());
        objc::Class* lm_class = objc::get_class("KovLayoutManager");
        o.manager = objc::alloc_as<LayoutManager>(lm_class ? lm_class : text::layout_manager_class());
        o.manager->add_text_container(o.container);
        // The manager holds the container and the storage holds the manager, so both local
        // references can go; the one on the storage then keeps all three alive.
        objc::release(o.container);
        o.storage->add_layout_manager(o.manager);
        objc::release(o.manager);
        o.manager->delegate = objc::id_of(o.manager);
        o.paragraph = objc::alloc_as<text::ParagraphStyle>(text::paragraph_style_class());
        // Tab stops lie four spaces of the base font apart: an advance of 3.5 gives 14.
        o.paragraph->default_tab_interval = 4.0 * base->advancement(base->glyph_of(U' '));
        if (cell) {
            // The append order is the one objects_of expects. The fifth cell starts as none and
            // takes the text further down; the sixth is the flag.
            block::make_at(cell, 6);
            Cell id;
            integer::make_at(&id, int32_t(objc::id_of(o.manager)));
            block::append_copy(cell, &id);
            integer::make_at(&id, int32_t(objc::id_of(o.container)));
            block::append_copy(cell, &id);
            append_owned_handle(cell, o.storage);
            append_owned_handle(cell, o.paragraph);
            Cell flag;
            cell::make(&flag, TYPE_NONE);
            block::append_copy(cell, &flag);
            logic::make_at(&flag, false);
            block::append_copy(cell, &flag);
        }
    }
    // Set on each layout, not just the first, as the face's font may differ from last time; the
    // line spacing and the metrics read it from here.
    objc::set_associated(o.manager, kBaseFont, objc::id_of(base), objc::kAssign);
    // Kept so that text_box_metrics can convert between characters and units from the state block
    // alone, without the face.
    if (cell) *block::cell_at(cell, cell->data1 + 4) = text_value;

    // A bound too large to reach stands for no limit. A 0 in the size leaves it in place, so 200x0
    // wraps at 200 and has no height limit.
    double width = 1e37, height = 1e37;
    if (const Cell* size = facet(&face, FACE_OBJ_SIZE)) {
        double w = 0, h = 0;
        if (cell::type(size) == TYPE_PAIR) w = pair::x(size), h = pair::y(size);
        else if (cell::type(size) == TYPE_POINT2D) w = point::coordinate(size, 0), h = point::coordinate(size, 1);
        if (w != 0) width = w;
        if (h != 0) height = h;
    }
    o.container->width = width;
    o.container->height = height;

    TextStorage* storage = o.storage;
    // Groups the edits below into one change. The exits that follow, the rethrow included, call
    // end_editing first; a new early exit must do the same.
    storage->begin_editing();
    if (existing) storage->replace_characters(0, storage->length(), units);
    else storage->replace_characters(0, 0, units);
    text::RunStyle style;
    style.font = objc::id_of(base);
    if (rgba) style.rgba = *rgba;
    // Covers the whole text, which replaces the styles of an earlier layout. Later calls win:
    // first the caller's colour, then the font's, then whatever `data` sets for its ranges.
    storage->set_attributes(0, storage->length(), style, o.paragraph);
    if (font_facet && cell::type(font_facet) == TYPE_OBJECT)
        if (const Cell* color = backend::field(font_facet, "color"); color && cell::type(color) == TYPE_TUPLE)
            storage->set_color(0, storage->length(), text_rgba(backend::to_rgba(color)));

    const Cell* data = facet(&face, FACE_OBJ_DATA);
    bool failed = false;
    // A single cell cannot style anything, since it takes a pair for the range and a further item
    // for the style.
    if (data && cell::type(data) == TYPE_BLOCK && block::cell_count(data) > 1) {
        // The walk gets a rooted copy, because reporting an error prints and so can run language
        // code before the walk has ended.
        Cell styles = *data;
        roots.add(&styles);
        try {
            stack::Catching catching;
            apply_text_styles(base, storage, &styles, &text_value, report);
        } catch (const SilentAbort&) {
            // The styles applied before the bad item stay and the layout is still returned, but it
            // is marked out of date below.
            failed = true;
        } catch (const Throw& t) {
            storage->end_editing();
            // No manager is returned on this path, so a layout without a state cell is released
            // here. With one, the state is looked up afresh, because print hooks may have run
            // since, and its last cell marks the layout out of date.
            if (!cell) {
                objc::release(o.paragraph);
                objc::release(storage);
            } else if (Cell* st = backend::get_text_box_state(&face); st && cell::type(st) == TYPE_BLOCK)
                logic::make_at(block::tail_cell(st) - 1, true);
            stack::rethrow(t);
        }
    }
    storage->end_editing();
    if (!cell) objc::release(o.paragraph);
    if (failed && cell) logic::make_at(block::tail_cell(cell) - 1, true);
    // The record is cleared first and filled again just for a complete layout of a face without a
    // view, so a failed layout leaves no inputs that a later comparison could match.
    storage->inputs = TextStorage::Inputs{};
    if (cell && !failed && !has_view(&face)) {
        storage->inputs = TextStorage::Inputs{true, layout_inputs(&face), rgba != nullptr, rgba ? *rgba : 0};
    }
    return o.manager;
}

// ---- metrics ------------------------------------------------------------------------

bool text_box_metrics(const Cell* state, const Cell* argument, int64_t type, Cell* out) {
    StateObjects o = objects_of(state);
    if (!o.manager || type < 0 || type > 6) return false;
    text::Layout* layout = o.manager->layout();
    if (!layout) return false;
    const Cell* text = block::cell_at(state, state->data1 + 4);
    const std::u16string& units = o.storage->string();
    double spacing = line_spacing_of(o.manager);
    auto* base = objc::resolve_as<text::Font>(objc::get_associated(o.manager, kBaseFont));

    // Types 0 and 6 give the caret point at a character and after it, and 2 the height of its
    // line. 1 and 5 turn a point into a position, 3 gives the size of the text and 4 its line
    // count.
    switch (type) {
    case 0:
    case 2:
    case 6: {
        int64_t n = code_points(text);
        int64_t pos = cell::type(argument) == TYPE_INTEGER ? integer::get(argument) : 1;
        // Positions are 1-based, and those below 1 count as 1. In a text of three characters
        // position 4 gives i 3, which is past the end: i becomes 2 and the answer is taken after
        // the last character.
        int64_t i = std::max<int64_t>(pos - 1, 0);
        bool past = false;
        if (i >= n) i = n - 1, past = true;
        cg::Rect rect{};
        bool extra = false;
        int64_t u = 0, first = 0, line_length = 0;
        if (units.empty() || n == 0) {
            // Empty text has no line to measure, so the height comes from the base font.
            rect.size.height = spacing + (base ? base->default_line_height() : 0);
        } else {
            // The kept text may have been edited in place since the layout:
            // the unit stays inside the laid-out text.
            u = std::clamp<int64_t>(backend::adjust_utf16_count(text, 0, i, 1), 0, int64_t(units.size()) - 1);
            rect = layout->line_rect(u, &first, &line_length);
            rect.size.height += spacing;
            if (past && ends_with_line_break(units)) {
                // The empty line after a final line break.
                cg::Rect last = layout->line_rect(int64_t(units.size()));
                rect.origin = last.origin;
                rect.size.height = spacing + last.size.height;
                extra = true;
            }
        }
        if (type == 2) {
            float_::make_at(out, rect.size.height);
            return true;
        }
        double x0 = rect.origin.x, x1 = rect.origin.x;
        if (!units.empty() && n > 0 && !extra) {
            // The insertion points at the character and after it on its
            // line, each with its alternate (weak) position, corrected for
            // the glyph's direction.
            int64_t next = u + 1;
            // A high surrogate is the first half of a character, so the next insertion point lies
            // two units on.
            if (next < int64_t(units.size()) && units[size_t(u)] >= 0xD800 && units[size_t(u)] < 0xDC00) ++next;
            double weak0 = 0, weak1 = 0;
            layout->caret_xs(u, &x0, &weak0);
            // `next` may equal the line's end: that is the caret after the line's last character.
            bool has_next = next <= first + line_length;
            if (has_next) layout->caret_xs(next, &x1, &weak1);
            else x1 = x0;
            bool rtl = false;
            // The glyph's left edge is where a left-to-right character starts and a right-to-left
            // one ends, so x0 takes it in the first case and x1 in the second. The other edge is
            // the nearer of the two caret candidates to its right: with loc 10, x1 10 and weak1
            // 18, x1 becomes 18.
            double loc = layout->glyph_left(u, &rtl);
            if (!rtl) x0 = loc;
            else if (weak0 > loc && (x0 <= loc || weak0 < x0)) x0 = weak0;
            if (has_next) {
                if (rtl) x1 = loc;
                else if (weak1 > loc && (x1 <= loc || weak1 < x1)) x1 = weak1;
            }
            if (past) x0 = x1;
        }
        if (type == 0) point2d::make_at(out, float(x0), float(rect.origin.y));
        else point2d::make_at(out, float(x1), float(rect.origin.y + rect.size.height));
        return true;
    }
    case 1:
    case 5: {
        cg::Point p{0, 0};
        if (cell::type(argument) == TYPE_PAIR) p = {double(pair::x(argument)), double(pair::y(argument))};
        else if (cell::type(argument) == TYPE_POINT2D)
            p = {point::coordinate(argument, 0), point::coordinate(argument, 1)};
        double fraction = 0;
        int64_t index = layout->index_at(p, &fraction);
        index = backend::adjust_utf16_count(text, 0, index, -1);
        // Type 1 rounds to the nearest insertion point, while type 5 names the character that was
        // hit. Index 4 with fraction 0.7 answers 6 for type 1 and 5 for type 5, as the result is
        // 1-based.
        if (type == 1 && fraction > 0.5) ++index;
        integer::make_at(out, int32_t(std::min<int64_t>(index + 1, INT32_MAX)));
        return true;
    }
    case 3:
    case 4: {
        // The empty line after a final line break holds no glyph.
        size_t trailing = ends_with_line_break(units) ? 1 : 0;
        if (type == 4) {
            // One word followed by a line break has a line_count of 2 and answers 1. Empty text
            // answers 1 as well, through the lower bound below.
            size_t count = units.empty() ? 0 : size_t(layout->line_count()) - trailing;
            integer::make_at(out, int32_t(std::max<size_t>(count, 1)));
            return true;
        }
        std::vector<cg::Rect> rects;
        layout->lines(&rects, nullptr);
        size_t count = units.empty() ? 0 : rects.size() - trailing;
        double width = 0, height = 0;
        for (size_t k = 0; k < count; ++k) {
            // The width is the furthest right edge of a line. The height adds the spacing once per
            // line, so lines of 14 and 16 with spacing 5.5 give 41; empty text gives 0 for both.
            width = std::max(width, rects[k].origin.x + rects[k].size.width);
            height += rects[k].size.height + spacing;
        }
        point2d::make_at(out, float(width), float(height));
        return true;
    }
    default:
        return false;
    }
}

// ---- drawing ------------------------------------------------------------------------

bool text_box_out_of_date(const Cell* face, const Cell* state, const uint32_t* rgba, bool any_colour) {
    if (!state || cell::type(state) != TYPE_BLOCK || block::cell_count(state) < 6) return true;
    const Cell* flag = block::tail_cell(state) - 1;
    // Just a logic false means up to date; any other value in the last cell asks for a new layout.
    if (!(cell::type(flag) == TYPE_LOGIC && !logic::get(flag))) return true;
    if (has_view(face)) return false;
    TextStorage* storage = objects_of(state).storage;
    if (!storage || !storage->inputs.known || storage->inputs.fingerprint != layout_inputs(face)) return true;
    if (any_colour) return false;
    // A colour that is present now but was absent at the last layout, or the reverse, counts as a
    // change, and so does a different value.
    return storage->inputs.coloured != (rgba != nullptr) || (rgba && storage->inputs.rgba != *rgba);
}

// With from_draw false the caller's colour is ignored and no background is filled.
void draw_text_box(cg::Context& ctx, bool from_draw, const uint32_t* rgba, cg::Point at, const Cell* face_in,
                   bool report) {
    Cell face = *face_in;
    gc::Roots roots;
    roots.add(&face);
    const Cell* text = facet(&face, FACE_OBJ_TEXT);
    if (!text || cell::type(text) != TYPE_STRING) return;
    Cell* cell = backend::get_text_box_state(&face);
    bool own = !cell;
    bool needed = own || text_box_out_of_date(&face, cell, from_draw ? rgba : nullptr, false);
    LayoutManager* manager = nullptr;
    objc::Object* pool = nullptr;
    if (needed) {
        if (own) {
            // The font is looked up before the pool is pushed, so whatever that lookup
            // autoreleases falls outside the pool drained at the end.
            const Cell* font = facet(&face, FACE_OBJ_FONT);
            backend::get_font(nullptr, font ? font : none::value());
            pool = objc::push_pool();
        }
        try {
            manager = text_box_layout(&face, from_draw ? rgba : nullptr, report);
        } catch (...) {
            if (pool) objc::drain_pool(pool);
            throw;
        }
    } else {
        // The kept objects may be gone although the flag says up to date; manager is then nullptr
        // and nothing is drawn.
        manager = objects_of(cell).manager;
    }
    text::Layout* layout = manager ? manager->layout() : nullptr;
    if (layout && from_draw) {
        const Cell* color = facet(&face, FACE_OBJ_COLOR);
        const Cell* size = facet(&face, FACE_OBJ_SIZE);
        if (color && cell::type(color) == TYPE_TUPLE && size &&
            (cell::type(size) == TYPE_PAIR || cell::type(size) == TYPE_POINT2D)) {
            // From the lowest byte up the colour holds red, green, blue and transparency. The last
            // is turned into opacity: 55 gives (255 - 55) / 255, about 0.78.
            uint32_t c = backend::to_rgba(color);
            ctx.set_fill_color(cg::Rgba{(c & 255) / 255.0, ((c >> 8) & 255) / 255.0, ((c >> 16) & 255) / 255.0,
                                        (255 - (c >> 24)) / 255.0});
            double w = cell::type(size) == TYPE_PAIR ? pair::x(size) : point::coordinate(size, 0);
            double h = cell::type(size) == TYPE_PAIR ? pair::y(size) : point::coordinate(size, 1);
            ctx.fill_rect(cg::Rect{at, {w, h}});
        }
    }
    // Comes after the background fill, which would otherwise cover the text.
    if (layout) layout->draw(ctx, at);
    // Gives up the storage reference that text_box_layout left to its caller for a face without a
    // state cell.
    if (own && manager) {
        if (auto* storage = objc::resolve_as<TextStorage>(manager->storage)) objc::release(storage);
    }
    // Drained last, because objects autoreleased during the layout may still be in use while the
    // text is drawn.
    if (pool) objc::drain_pool(pool);
}

}  // namespace kov::gui

// The controls' painters (painters.h) and the scroll views' layout step.
#include "platform/appkit/painters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/appkit/classes.h"
#include "platform/appkit/event.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/text-units.h"

namespace kov::appkit {

namespace {

using cg::Rgba;

// The palette: one ground, thin edges, one accent.
constexpr Rgba kInk{0, 0, 0, 1};
constexpr Rgba kFaintInk{0.55, 0.55, 0.55, 1};
constexpr Rgba kPaper{1, 1, 1, 1};
constexpr Rgba kDimPaper{0.96, 0.96, 0.96, 1};
constexpr Rgba kEdge{0.66, 0.66, 0.66, 1};
constexpr Rgba kPressed{0.80, 0.80, 0.80, 1};
constexpr Rgba kTrack{0.86, 0.86, 0.86, 1};
constexpr Rgba kScrollTrack{0.95, 0.95, 0.95, 1};
constexpr Rgba kKnob{0.64, 0.64, 0.64, 1};
constexpr Rgba kAccent{0.18, 0.45, 0.88, 1};
constexpr Rgba kAccentLight{0.78, 0.86, 0.98, 1};
constexpr Rgba kSelection{0.64, 0.84, 1.0, 1};  // the selected text background
constexpr Rgba kBoxTint{0, 0, 0, 0.035};

// Colours as Color::rgba() packs them: red in the low byte, opacity high.
Rgba rgba_of(uint32_t packed) {
    return Rgba{(packed & 255) / 255.0, (packed >> 8 & 255) / 255.0, (packed >> 16 & 255) / 255.0,
                (packed >> 24) / 255.0};
}
uint32_t packed_of(const Rgba& c) {
    auto byte = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16 | byte(c.a) << 24;
}

struct Area {
    double x = 0, y = 0, w = 0, h = 0;
    double right() const { return x + w; }
    double bottom() const { return y + h; }
    bool empty() const { return !(w > 0) || !(h > 0); }
    Area inset(double left, double top, double r, double b) const {
        return Area{x + left, y + top, std::max(0.0, w - left - r), std::max(0.0, h - top - b)};
    }
    Area inset(double d) const { return inset(d, d, d, d); }
};

// ---- the canvas ----

// The context of the view being drawn turned so that its bounds run from
// 0,0 at the top left with y down; null outside the view's own drawRect:.
// Pair with end_paint.
cg::Context* begin_paint(View* v) {
    GraphicsContext* gc = current_context();
    if (!v || !gc || !gc->cg_context() || gc->view != v->id) return nullptr;
    cg::Context* c = gc->cg_context();
    c->save();
    const Rect& b = v->bounds;
    if (gc->flipped) {
        c->translate(b.origin.x, b.origin.y);
    } else {
        c->translate(b.origin.x, b.origin.y + b.size.height);
        c->scale(1, -1);
    }
    // Glyphs stand upright in this y-down space.
    c->set_text_matrix(cg::Affine{1, 0, 0, -1, 0, 0});
    return c;
}
void end_paint(cg::Context* c) { c->restore(); }

// The part of the view to draw, in the canvas's coordinates.
Area dirty_box(View* v, const Rect& r) {
    const Rect& b = v->bounds;
    double x = r.origin.x - b.origin.x;
    double y = current_context() && current_context()->flipped ? r.origin.y - b.origin.y
                                                               : b.origin.y + b.size.height - r.max_y();
    return Area{x, y, r.size.width, r.size.height};
}

Area whole(View* v) { return Area{0, 0, v->bounds.size.width, v->bounds.size.height}; }

void rounded_path(cg::Context& c, const Area& b, double radius) {
    double r = std::max(0.0, std::min({radius, b.w / 2, b.h / 2}));
    c.begin_path();
    c.move_to(b.x + r, b.y);
    c.add_arc_to_point(b.right(), b.y, b.right(), b.bottom(), r);
    c.add_arc_to_point(b.right(), b.bottom(), b.x, b.bottom(), r);
    c.add_arc_to_point(b.x, b.bottom(), b.x, b.y, r);
    c.add_arc_to_point(b.x, b.y, b.right(), b.y, r);
    c.close_path();
}

void fill_box(cg::Context& c, const Area& b, const Rgba& colour, double radius = 0) {
    if (b.empty()) return;
    c.set_fill_color(colour);
    if (radius <= 0) {
        c.fill_rect(cg::Rect{{b.x, b.y}, {b.w, b.h}});
        return;
    }
    rounded_path(c, b, radius);
    c.fill_path();
}

// A line of the given width along the inside of the box's edge.
void edge_box(cg::Context& c, const Area& b, const Rgba& colour, double radius = 0, double width = 1) {
    if (b.w < width || b.h < width) return;
    c.set_stroke_color(colour);
    c.set_line_width(width);
    rounded_path(c, b.inset(width / 2), radius);
    c.stroke_path();
}

void line(cg::Context& c, double x0, double y0, double x1, double y1, const Rgba& colour, double width = 1) {
    c.set_stroke_color(colour);
    c.set_line_width(width);
    c.begin_path();
    c.move_to(x0, y0);
    c.line_to(x1, y1);
    c.stroke_path();
}

void clip_to(cg::Context& c, const Area& b) {
    c.begin_path();
    c.add_rect(cg::Rect{{b.x, b.y}, {std::max(0.0, b.w), std::max(0.0, b.h)}});
    c.clip();
}

// A downward chevron centred on the point.
void chevron(cg::Context& c, double cx, double cy, const Rgba& colour) {
    c.set_stroke_color(colour);
    c.set_line_width(1.5);
    c.begin_path();
    c.move_to(cx - 3.5, cy - 1.75);
    c.line_to(cx, cy + 1.75);
    c.line_to(cx + 3.5, cy - 1.75);
    c.stroke_path();
}

// ---- text ----

text::Attributes attributes(text::Font* font, const Rgba& colour) {
    text::Attributes a;
    a.font = font;
    a.rgba = packed_of(colour);
    return a;
}

double line_height(const text::Font* f) { return f ? f->ascender() - f->descender() : 15; }

// One line of text in the box, clipped to it: aligned across by `align`
// (0 left, 1 right, 2 centre) and centred down the box.
void text_in(cg::Context& c, const std::u16string& s, const text::Attributes& a, const Area& b, int64_t align) {
    if (s.empty() || b.empty()) return;
    text::Font* f = a.font;
    double width = text::size_of(s, a).width;
    double x = align == 1 ? b.right() - width : align == 2 ? b.x + (b.w - width) / 2 : b.x;
    double top = b.y + (b.h - line_height(f)) / 2;
    c.save();
    clip_to(c, b);
    text::Line(s, a).draw(c, cg::Point{x, top + (f ? f->ascender() : 12)});
    c.restore();
}

// The UTF-16 units shown for a secure field: one bullet per character, and
// the bullet index of a unit index (a surrogate pair is one character).
std::u16string bullets_of(const std::u16string& units) {
    std::u16string out;
    for (size_t i = 0; i < units.size(); ++i)
        if (!(units[i] >= 0xDC00 && units[i] < 0xE000 && i > 0 && units[i - 1] >= 0xD800 && units[i - 1] < 0xDC00))
            out.push_back(u'\u2022');
    return out;
}
int64_t bullet_index(const std::u16string& units, int64_t unit) {
    unit = std::clamp<int64_t>(unit, 0, int64_t(units.size()));
    return int64_t(bullets_of(units.substr(0, size_t(unit))).size());
}

// The field editor editing the control, while it holds its window's focus.
TextView* editor_of(Control* c) {
    Window* w = c->window_object();
    auto* fe = w ? objc::resolve_as<TextView>(w->first_responder) : nullptr;
    return fe && fe->is_field_editor && fe->editing_for == c->id ? fe : nullptr;
}

bool is_first_responder(View* v) {
    Window* w = v->window_object();
    return w && w->first_responder == v->id;
}

Rgba ink_of(const Control* c) { return c->enabled ? rgba_of(c->text_rgba) : kFaintInk; }

// A field's text in the box: its field editor's text, selection and caret
// while it is edited (scrolled across so that the caret shows), its own
// text or its placeholder otherwise. The text is clipped to `clip`.
void field_text(cg::Context& c, Control* f, const Area& box, const Area& clip, bool secure, bool wraps) {
    TextView* editor = editor_of(f);
    const std::u16string& units = editor ? editor->text : f->text;
    text::Font* font = font_of(f);
    bool placeholder = units.empty() && !editor && !f->placeholder.empty();
    std::u16string shown = placeholder ? utf16_of(f->placeholder) : secure ? bullets_of(units) : units;
    auto index = [&](int64_t unit) { return secure ? bullet_index(units, unit) : unit; };

    text::Layout layout(shown);
    layout.set_default(attributes(font, placeholder ? kFaintInk : ink_of(f)));
    if (wraps) layout.set_wrap_width(box.w);
    if (editor) {
        Range sel = editor->selection;
        if (sel.length > 0) {
            text::Attributes a = attributes(font, ink_of(f));
            a.has_background = true;
            a.background = packed_of(kSelection);
            int64_t from = index(sel.location);
            layout.add_attributes(from, index(sel.location + sel.length) - from, a);
        }
        if (editor->marked.location != objc::kNotFound && editor->marked.length > 0) {
            text::Attributes a = attributes(font, ink_of(f));
            a.underline = true;
            int64_t from = index(editor->marked.location);
            layout.add_attributes(from, index(editor->marked.location + editor->marked.length) - from, a);
        }
    }
    text::Size used = layout.used_size();
    double x = box.x;
    double caret = 0;
    if (editor) {
        layout.caret_xs(index(editor->selection.location + editor->selection.length), &caret, nullptr);
        x -= std::max(0.0, caret - box.w + 1);
    } else if (!wraps) {
        int64_t align = f->alignment;
        x = align == 1 ? box.right() - used.width : align == 2 ? box.x + (box.w - used.width) / 2 : box.x;
    }
    double y = wraps ? box.y : box.y + (box.h - used.height) / 2;
    c.save();
    clip_to(c, clip);
    layout.draw(c, cg::Point{x, y});
    if (editor && editor->selection.length == 0) {
        cg::Rect l = layout.line_rect(index(editor->selection.location));
        double cx = std::round(x + caret) + 0.5;
        line(c, cx, y + l.origin.y, cx, y + l.origin.y + l.size.height, rgba_of(editor->insertion_point_rgba));
    }
    c.restore();
}

// The unit index of the caret place nearest a point of the field (painter
// coordinates: top left, y down) while it is edited, where field_text
// shows its text; -1 when it is not edited.
int64_t edited_index_at(Control* f, const Area& box, cg::Point p) {
    TextView* editor = editor_of(f);
    if (!editor) return -1;
    bool secure = objc::is_kind_of(f, classes().secure_text_field);
    const std::u16string& units = editor->text;
    std::u16string shown = secure ? bullets_of(units) : units;
    auto index = [&](int64_t unit) { return secure ? bullet_index(units, unit) : unit; };
    text::Layout layout(shown);
    layout.set_default(attributes(font_of(f), ink_of(f)));
    double caret = 0;
    layout.caret_xs(index(editor->selection.location + editor->selection.length), &caret, nullptr);
    double x = box.x - std::max(0.0, caret - box.w + 1);
    double y = box.y + (box.h - layout.used_size().height) / 2;
    double fraction = 0;
    int64_t i = shown.empty() ? 0 : layout.index_at(cg::Point{p.x - x, p.y - y}, &fraction);
    if (fraction > 0.5) i++;
    i = std::clamp<int64_t>(i, 0, int64_t(shown.size()));
    if (!secure) return i;
    // Back from bullets to units: a surrogate pair is one bullet.
    for (int64_t u = 0; u <= int64_t(units.size()); ++u)
        if (bullet_index(units, u) >= i) return u;
    return int64_t(units.size());
}

// ---- the painters ----

// The rectangle a button's bezel fills: the layout dialect gives buttons
// margins around it, by bezel style and control size.
Area bezel_of(Button* b) {
    Area all = whole(b);
    if (b->bezel_style != 1) return all.inset(2, 2, 2, 3);
    switch (b->control_size) {
    case 1: return all.inset(5, 4, 5, 6);
    case 2: return all.inset(1, 0, 1, 1);
    default: return all.inset(6, 4, 6, 7);
    }
}

void draw_image_in(cg::Context& c, Image* image, const Area& box) {
    auto* rep = image ? objc::resolve_as<BitmapRep>(image->rep) : nullptr;
    if (!rep || !rep->bitmap) return;
    bitmap::ImageRef picture = rep->bitmap->snapshot();
    if (!picture || picture->width < 1 || picture->height < 1 || box.empty()) return;
    // Scaled down to fit, never up, and centred.
    double scale = std::min({1.0, box.w / picture->width, box.h / picture->height});
    double w = picture->width * scale, h = picture->height * scale;
    double x = box.x + (box.w - w) / 2, y = box.y + (box.h - h) / 2;
    // Images are drawn with their top row at the top in y-up space.
    c.save();
    c.translate(x, y + h);
    c.scale(1, -1);
    c.draw_image(cg::Rect{{0, 0}, {w, h}}, *picture);
    c.restore();
}

// A check box or radio mark, 14 points, at the left, centred down.
void paint_mark(cg::Context& c, Button* b, bool radio) {
    Area all = whole(b);
    constexpr double kMark = 14;
    Area mark{2, std::round((all.h - kMark) / 2), kMark, kMark};
    bool on = b->state == STATE_ON, mixed = b->state == STATE_MIXED && !radio;
    double radius = radio ? kMark / 2 : 3;
    Rgba accent = b->enabled ? kAccent : kFaintInk;
    if (on || mixed) {
        fill_box(c, mark, b->highlighted ? kPressed : accent, radius);
    } else {
        fill_box(c, mark, b->highlighted ? kPressed : b->enabled ? kPaper : kDimPaper, radius);
        edge_box(c, mark, kEdge, radius);
    }
    if (radio && on) {
        fill_box(c, Area{mark.x + 4.5, mark.y + 4.5, 5, 5}, kPaper, 2.5);
    } else if (on) {
        c.set_stroke_color(kPaper);
        c.set_line_width(2);
        c.set_line_join(cg::LineJoin::round);
        c.begin_path();
        c.move_to(mark.x + 3.5, mark.y + 7.5);
        c.line_to(mark.x + 6, mark.y + 10);
        c.line_to(mark.x + 10.5, mark.y + 4);
        c.stroke_path();
    } else if (mixed) {
        line(c, mark.x + 3.5, mark.y + 7, mark.x + 10.5, mark.y + 7, kPaper, 2);
    }
    Area title = all.inset(20, 0, 0, 0);
    text_in(c, utf16_of(b->title), attributes(font_of(b), ink_of(b)), title, b->alignment == 1 ? 1 : 0);
}

void paint_push(cg::Context& c, Button* b) {
    Area bezel = bezel_of(b);
    double radius = b->bezel_style == 1 ? 5 : 3;
    bool on = b->button_type == BUTTON_PUSH_ON_OFF && b->state == STATE_ON;
    Rgba fill = !b->enabled ? kDimPaper : b->highlighted ? kPressed : on ? kAccentLight : kPaper;
    fill_box(c, bezel, fill, radius);
    edge_box(c, bezel, on ? kAccent : kEdge, radius);
    if (auto* image = objc::resolve_as<Image>(b->image)) draw_image_in(c, image, bezel.inset(3));
    text_in(c, utf16_of(b->title), attributes(font_of(b), ink_of(b)), bezel.inset(6, 0, 6, 0), b->alignment);
}

// The title a pop-up shows: a pull-down's first item, else the chosen one.
std::string popup_title(PopUpButton* p) {
    Menu* m = objc::resolve_as<Menu>(p->menu_items);
    if (!m || m->items.empty()) return p->string_value();
    int64_t i = p->pulls_down ? 0 : p->selected;
    if (i < 0 || i >= int64_t(m->items.size())) return p->string_value();
    return m->items[size_t(i)]->title;
}

// The margins the layout dialect gives drop-downs and drop-lists.
Area drop_bezel(Control* c) {
    return whole(c).inset(0, c->control_size == 0 ? 2 : 1, c->control_size == 2 ? 2 : 3, 3);
}

Value paint_button(Object* self, Sel, const Value*) {
    auto* b = dynamic_cast<Button*>(self);
    cg::Context* c = b && !b->transparent ? begin_paint(b) : nullptr;
    if (!c) return Value();
    b->painted_highlight = b->highlighted;
    if (b->button_type == BUTTON_SWITCH || b->button_type == BUTTON_RADIO) paint_mark(*c, b, b->button_type == BUTTON_RADIO);
    else paint_push(*c, b);
    end_paint(c);
    return Value();
}

Value paint_popup(Object* self, Sel, const Value*) {
    auto* p = dynamic_cast<PopUpButton*>(self);
    cg::Context* c = p ? begin_paint(p) : nullptr;
    if (!c) return Value();
    Area bezel = drop_bezel(p);
    fill_box(*c, bezel, p->enabled ? kPaper : kDimPaper, 4);
    edge_box(*c, bezel, kEdge, 4);
    text_in(*c, utf16_of(popup_title(p)), attributes(font_of(p), ink_of(p)), bezel.inset(8, 0, 22, 0), 0);
    chevron(*c, bezel.right() - 11, bezel.y + bezel.h / 2, p->enabled ? kInk : kFaintInk);
    end_paint(c);
    return Value();
}

// A field (bordered, on white), a label (its text alone) or a secure field.
Value paint_text_field(Object* self, Sel, const Value*) {
    auto* f = dynamic_cast<TextField*>(self);
    cg::Context* c = f ? begin_paint(f) : nullptr;
    if (!c) return Value();
    Area all = whole(f);
    bool edited = editor_of(f) != nullptr;
    if (f->bordered) {
        if (f->draws_background) fill_box(*c, all, f->enabled ? kPaper : kDimPaper);
        edge_box(*c, all, edited ? kAccent : kEdge, 0, edited ? 2 : 1);
    }
    bool secure = objc::is_kind_of(f, classes().secure_text_field);
    bool wraps = f->wraps && !edited;
    Area box = wraps ? all.inset(3, 2, 3, 2) : all.inset(3, 0, 3, 0);
    // A label has no border to keep its text off: its text is cut at its
    // frame only, so a glyph reaching into the margin (a letter as wide
    // as a narrow label's text area) shows whole.
    field_text(*c, f, box, f->bordered ? box.inset(0, -2, 0, -2) : all, secure, wraps);
    end_paint(c);
    return Value();
}

// A combo box: a field with the button of its list at the right.
Value paint_combo_box(Object* self, Sel, const Value*) {
    auto* cb = dynamic_cast<ComboBox*>(self);
    cg::Context* c = cb ? begin_paint(cb) : nullptr;
    if (!c) return Value();
    Area bezel = drop_bezel(cb);
    bool edited = editor_of(cb) != nullptr;
    fill_box(*c, bezel, cb->enabled ? kPaper : kDimPaper, 3);
    line(*c, bezel.right() - 19.5, bezel.y + 3, bezel.right() - 19.5, bezel.bottom() - 3, kEdge);
    chevron(*c, bezel.right() - 10, bezel.y + bezel.h / 2, cb->enabled ? kInk : kFaintInk);
    edge_box(*c, bezel, edited ? kAccent : kEdge, 3, edited ? 2 : 1);
    Area box = bezel.inset(4, 0, 23, 0);
    field_text(*c, cb, box, box.inset(0, -2, 0, -2), false, false);
    end_paint(c);
    return Value();
}

Value paint_text_view(Object* self, Sel, const Value*) {
    auto* tv = dynamic_cast<TextView*>(self);
    cg::Context* c = tv ? begin_paint(tv) : nullptr;
    if (!c) return Value();
    if (tv->background_rgba >> 24) fill_box(*c, whole(tv), rgba_of(tv->background_rgba));
    std::unique_ptr<text::Layout> layout = text_view_layout(tv, true);
    const Range& sel = tv->selection;
    layout->draw(*c, cg::Point{kTextViewPadding, 0});
    bool focused = is_first_responder(tv) && (tv->editable || tv->is_field_editor);
    if (focused && sel.length == 0) {
        cg::Rect l = layout->line_rect(sel.location);
        double x = 0;
        layout->caret_xs(sel.location, &x, nullptr);
        double cx = std::round(kTextViewPadding + x) + 0.5;
        line(*c, cx, l.origin.y, cx, l.origin.y + l.size.height, rgba_of(tv->insertion_point_rgba));
    }
    end_paint(c);
    return Value();
}

Value paint_table_view(Object* self, Sel, const Value* args) {
    auto* t = dynamic_cast<TableView*>(self);
    cg::Context* c = t ? begin_paint(t) : nullptr;
    if (!c) return Value();
    Area all = whole(t);
    Area dirty = args[0].kind == Value::RECT ? dirty_box(t, args[0].r) : all;
    fill_box(*c, dirty, kPaper);
    double rh = t->row_height > 0 ? t->row_height : 17;
    double column = !t->columns.empty() && t->columns.front()->width > 0 ? t->columns.front()->width : all.w;
    column = std::min(column, all.w);
    int64_t first = std::max<int64_t>(0, int64_t(std::floor(dirty.y / rh)));
    int64_t last = std::min<int64_t>(t->rows - 1, int64_t(std::ceil(dirty.bottom() / rh)));
    // The data source answers autoreleased values, one per row drawn; it
    // is another's code, so the pool and the context are put back however
    // it ends.
    struct Guard {
        cg::Context* c;
        Object* pool = objc::push_pool();
        ~Guard() {
            objc::drain_pool(pool);
            end_paint(c);
        }
    } guard{c};
    objc::Retained keep(t);
    for (int64_t row = first; row <= last && row < t->rows; ++row) {
        Area cell{0, row * rh, all.w, rh};
        if (t->is_selected(row)) fill_box(*c, cell, kSelection);
        Object* value = t->value_at(row);
        text::Attributes a = attributes(font_of(t), ink_of(t));
        if (auto* as = dynamic_cast<AttributedString*>(value)) {
            if (as->attributes.font) a.font = as->attributes.font;
            if (t->enabled) a.rgba = as->attributes.rgba;
        }
        std::u16string text = utf16_of(text_of(value));
        text_in(*c, text, a, Area{3, cell.y, column - 6, rh}, 0);
    }
    return Value();
}

Value paint_slider(Object* self, Sel, const Value*) {
    auto* s = dynamic_cast<Slider*>(self);
    cg::Context* c = s ? begin_paint(s) : nullptr;
    if (!c) return Value();
    Area all = whole(s);
    bool vertical = all.h > all.w;
    double range = s->max - s->min;
    double f = range > 0 && std::isfinite(s->value) ? std::clamp((s->value - s->min) / range, 0.0, 1.0) : 0;
    double across = vertical ? all.w : all.h;
    double along = vertical ? all.h : all.w;
    double knob = std::max(6.0, std::min(16.0, across - 2));
    double centre = knob / 2 + f * std::max(0.0, along - knob);
    Rgba accent = s->enabled ? kAccent : kFaintInk;
    if (vertical) {
        double mid = all.w / 2, at = all.h - centre;
        fill_box(*c, Area{mid - 2, knob / 2, 4, std::max(0.0, along - knob)}, kTrack, 2);
        fill_box(*c, Area{mid - 2, at, 4, std::max(0.0, all.h - knob / 2 - at)}, accent, 2);
        Area k{mid - knob / 2, at - knob / 2, knob, knob};
        fill_box(*c, k, kPaper, knob / 2);
        edge_box(*c, k, kEdge, knob / 2);
    } else {
        double mid = all.h / 2;
        fill_box(*c, Area{knob / 2, mid - 2, std::max(0.0, along - knob), 4}, kTrack, 2);
        fill_box(*c, Area{knob / 2, mid - 2, std::max(0.0, centre - knob / 2), 4}, accent, 2);
        Area k{centre - knob / 2, mid - knob / 2, knob, knob};
        fill_box(*c, k, kPaper, knob / 2);
        edge_box(*c, k, kEdge, knob / 2);
    }
    end_paint(c);
    return Value();
}

Value paint_progress(Object* self, Sel, const Value*) {
    auto* p = dynamic_cast<ProgressIndicator*>(self);
    cg::Context* c = p ? begin_paint(p) : nullptr;
    if (!c) return Value();
    Area all = whole(p);
    // A rotated bar (setBoundsRotation:) fills from the bottom.
    bool vertical = std::fabs(std::remainder(p->bounds_rotation, 180.0)) > 45;
    double range = p->max - p->min;
    double f = range > 0 && std::isfinite(p->value) ? std::clamp((p->value - p->min) / range, 0.0, 1.0) : 0;
    constexpr double kBar = 6;
    Area track = vertical ? Area{(all.w - kBar) / 2, 0, kBar, all.h} : Area{0, (all.h - kBar) / 2, all.w, kBar};
    fill_box(*c, track, kTrack, kBar / 2);
    if (p->indeterminate) {
        fill_box(*c, track, kAccentLight, kBar / 2);
    } else if (f > 0) {
        Area done = vertical ? Area{track.x, track.bottom() - f * track.h, kBar, f * track.h}
                            : Area{track.x, track.y, f * track.w, kBar};
        fill_box(*c, done, kAccent, kBar / 2);
    }
    end_paint(c);
    return Value();
}

// A box: a thin rounded edge with its title set into the top line.
Value paint_box(Object* self, Sel, const Value*) {
    auto* b = dynamic_cast<Box*>(self);
    cg::Context* c = b ? begin_paint(b) : nullptr;
    if (!c) return Value();
    Area all = whole(b);
    text::Font* font = control_font(1);
    std::u16string title = utf16_of(b->title);
    text::Attributes a = attributes(font, kInk);
    double th = line_height(font);
    double tw = title.empty() ? 0 : text::size_of(title, a).width;
    Area frame = all.inset(3, title.empty() ? 1 : std::round(th / 2), 3, 4);
    fill_box(*c, frame, kBoxTint, 4);
    // The edge, broken where the title sits.
    c->save();
    if (!title.empty()) {
        c->begin_path();
        c->add_rect(cg::Rect{{0, 0}, {all.w, all.h}});
        c->add_rect(cg::Rect{{8, 0}, {tw + 6, th}});
        c->eo_clip();
    }
    edge_box(*c, frame, kEdge, 4);
    c->restore();
    text_in(*c, title, a, Area{11, 0, std::max(0.0, all.w - 14), th}, 0);
    end_paint(c);
    return Value();
}

// A tab view: the row of tabs at the top, centred, in the system font at
// its normal size; the content's edge below it, through the tabs' middle;
// the pages inside that edge, below the tabs.
double tab_height() { return std::ceil(line_height(control_font(0))) + 7; }

std::vector<Area> tab_boxes(TabView* t) {
    text::Attributes a = attributes(control_font(0), kInk);
    double h = tab_height();
    std::vector<double> widths;
    double total = 0;
    for (TabViewItem* item : t->items) {
        widths.push_back(std::ceil(text::size_of(utf16_of(item->label), a).width) + 20);
        total += widths.back();
    }
    std::vector<Area> out;
    double x = std::round((t->bounds.size.width - total) / 2);
    for (double w : widths) {
        out.push_back(Area{x, 0, w, h});
        x += w;
    }
    return out;
}

// The content's edge, in the painter's top-left coordinates.
Area tab_frame(TabView* t) { return whole(t).inset(7, std::round(tab_height() / 2), 7, 10); }

Value paint_tab_view(Object* self, Sel, const Value*) {
    auto* t = dynamic_cast<TabView*>(self);
    cg::Context* c = t ? begin_paint(t) : nullptr;
    if (!c) return Value();
    Area frame = tab_frame(t);
    fill_box(*c, frame, kBoxTint, 4);
    edge_box(*c, frame, kEdge, 4);
    std::vector<Area> tabs = tab_boxes(t);
    text::Attributes a = attributes(control_font(0), kInk);
    for (size_t i = 0; i < tabs.size(); ++i) {
        bool chosen = int64_t(i) == t->selected;
        fill_box(*c, tabs[i], chosen ? kPaper : kTrack, 3);
        edge_box(*c, tabs[i], chosen ? kAccent : kEdge, 3);
        text_in(*c, utf16_of(t->items[i]->label), a, tabs[i].inset(4, 0, 4, 0), 2);
    }
    end_paint(c);
    return Value();
}

// The date as text, year-month-day, of the picker's day (its date counts
// seconds from 2001-01-01 UTC).
std::string date_text(double seconds) {
    // Beyond some thirty million years either way no calendar is meant.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) return "";
    int64_t days = int64_t(std::floor(seconds / 86400)) + 11323;  // days from 1970-01-01
    // Civil date from a day count (proleptic Gregorian).
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) y++;
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", (long long)y, (long long)m, (long long)d);
    return buffer;
}

Value paint_date_picker(Object* self, Sel, const Value*) {
    auto* d = dynamic_cast<DatePicker*>(self);
    cg::Context* c = d ? begin_paint(d) : nullptr;
    if (!c) return Value();
    Area all = whole(d);
    fill_box(*c, all, d->enabled ? kPaper : kDimPaper, 3);
    edge_box(*c, all, kEdge, 3);
    text::Font* font = font_of(d);
    text_in(*c, utf16_of(date_text(d->date)), attributes(font, ink_of(d)),
            Area{6, 3, std::max(0.0, all.w - 12), line_height(font) + 4}, 0);
    end_paint(c);
    return Value();
}

// A scroller: its track, and its knob while there is something to scroll.
Value paint_scroller(Object* self, Sel, const Value*) {
    auto* s = dynamic_cast<Scroller*>(self);
    cg::Context* c = s ? begin_paint(s) : nullptr;
    if (!c) return Value();
    Area all = whole(s);
    fill_box(*c, all, kScrollTrack);
    if (s->vertical) line(*c, 0.5, 0, 0.5, all.h, kTrack);
    else line(*c, 0, 0.5, all.w, 0.5, kTrack);
    double prop = s->knob_proportion;
    if (prop > 0 && prop < 1 && s->enabled) {
        // Where the clicks and drags take it.
        double knob = s->knob_length(), start = s->knob_start();
        Area k = s->vertical ? Area{3, start + 2, all.w - 6, knob - 4} : Area{start + 2, 3, knob - 4, all.h - 6};
        fill_box(*c, k, kKnob, 3.5);
    }
    end_paint(c);
    return Value();
}

// A tab click: the tab under the point becomes the selected one (its
// delegate may refuse).
Value tab_view_mouse_down(Object* self, Sel, const Value* args) {
    auto* t = dynamic_cast<TabView*>(self);
    auto* e = dynamic_cast<Event*>(args[0].object());
    if (!t || !e) return Value();
    Point p = t->convert_from_window(e->location);
    double y = t->flipped() ? p.y - t->bounds.origin.y : t->bounds.origin.y + t->bounds.size.height - p.y;
    double x = p.x - t->bounds.origin.x;
    std::vector<Area> tabs = tab_boxes(t);
    for (size_t i = 0; i < tabs.size(); ++i)
        if (x >= tabs[i].x && x < tabs[i].right() && y >= 0 && y < tabs[i].bottom()) {
            objc::Retained keep(t);
            if (t->select_item(int64_t(i))) t->needs_display = true;
            break;
        }
    return Value();
}

}  // namespace

// ---- fonts ----

text::Font* control_font(int64_t control_size) {
    static const double kSizes[3] = {13, 11, 9};
    size_t i = control_size == 1 ? 1 : control_size == 2 ? 2 : 0;
    if (!started()) return nullptr;
    detail::FrameworkState& st = detail::state();
    if (auto* f = objc::resolve_as<text::Font>(st.control_fonts[i])) return f;
    text::Font* f = text::system_font(kSizes[i]);
    st.control_fonts[i] = objc::id_of(f);
    st.owned.push_back(f);  // the new reference, released at shutdown
    return f;
}

Rect tab_content_rect(TabView* t) {
    if (!t) return Rect{};
    double top = tab_height() + 1;
    Area frame = tab_frame(t);
    Area inside{frame.x + 1, top, std::max(0.0, frame.w - 2), std::max(0.0, frame.bottom() - 1 - top)};
    double y = t->flipped() ? t->bounds.origin.y + inside.y : t->bounds.origin.y + t->bounds.size.height - inside.bottom();
    return objc::make_rect(t->bounds.origin.x + inside.x, y, inside.w, inside.h);
}

text::Font* font_of(const Control* c) {
    if (auto* f = objc::resolve_as<text::Font>(c->font)) return f;
    return control_font(c->control_size);
}

// ---- text views and scroll views ----

namespace {

// The scroll view a view is the document of, or null.
ScrollView* scroll_view_of(View* v) {
    auto* sv = dynamic_cast<ScrollView*>(v ? v->superview_view() : nullptr);
    return sv && sv->document == v->id ? sv : nullptr;
}

}  // namespace

int64_t field_caret_index_at(Control* f, Point in_view) {
    if (!f) return -1;
    cg::Point p{in_view.x, f->flipped() ? in_view.y : f->bounds.size.height - in_view.y};
    Area box = dynamic_cast<ComboBox*>(f) ? drop_bezel(f).inset(4, 0, 23, 0) : whole(f).inset(3, 0, 3, 0);
    return edited_index_at(f, box, p);
}

int64_t text_view_index_at(TextView* tv, Point in_view) {
    if (!tv) return 0;
    std::unique_ptr<text::Layout> layout = text_view_layout(tv);
    cg::Point p{in_view.x - kTextViewPadding, tv->flipped() ? in_view.y : tv->bounds.size.height - in_view.y};
    if (tv->text.empty()) return 0;
    double fraction = 0;
    int64_t i = layout->index_at(p, &fraction);
    if (fraction > 0.5) i++;
    return std::clamp<int64_t>(i, 0, int64_t(tv->text.size()));
}

std::unique_ptr<text::Layout> text_view_layout(TextView* tv, bool highlight_selection) {
    auto layout = std::make_unique<text::Layout>(tv->text);
    text::Font* base = objc::resolve_as<text::Font>(tv->typing_attributes().font);
    if (!base) base = font_of(tv);
    text::Attributes d = attributes(base, rgba_of(tv->text_rgba));
    d.alignment = tv->typing_attributes().alignment;
    layout->set_default(d);
    // Each run is cut where the selection and the marked text begin and
    // end, so that those pieces keep the run's font and colour.
    Range sel = highlight_selection ? tv->selection : Range{0, 0};
    Range marked = tv->marked.location != objc::kNotFound ? tv->marked : Range{0, 0};
    auto inside = [](int64_t at, const Range& r) { return r.length > 0 && at >= r.location && at < r.location + r.length; };
    int64_t at = 0;
    for (const AttributeRun& run : tv->attribute_runs()) {
        const TextAttributes& ta = run.attributes;
        text::Attributes a;
        a.font = objc::resolve_as<text::Font>(ta.font);
        if (!a.font) a.font = base;
        a.rgba = tv->enabled ? ta.rgba : packed_of(kFaintInk);
        a.underline = ta.underline;
        a.strike = ta.strike;
        int64_t end = at + run.length;
        std::vector<int64_t> cuts{at, end};
        for (int64_t p : {sel.location, sel.location + sel.length, marked.location, marked.location + marked.length})
            if (p > at && p < end) cuts.push_back(p);
        std::sort(cuts.begin(), cuts.end());
        for (size_t i = 0; i + 1 < cuts.size(); ++i) {
            if (cuts[i + 1] <= cuts[i]) continue;
            text::Attributes piece = a;
            if (inside(cuts[i], sel)) {
                piece.has_background = true;
                piece.background = packed_of(kSelection);
            }
            if (inside(cuts[i], marked)) piece.underline = true;
            layout->add_attributes(cuts[i], cuts[i + 1] - cuts[i], piece);
        }
        at = end;
    }
    double width = tv->bounds.size.width;
    if (ScrollView* sv = scroll_view_of(tv)) width = std::min(width, sv->content_area().size.width);
    layout->set_wrap_width(std::max(1.0, width - 2 * kTextViewPadding));
    return layout;
}

namespace {

// The height a text view's text took at a width, kept for the last text
// views tiled: a display pass tiles every marked scroll view, and laying a
// long text out costs far more than comparing it.
struct Fit {
    Id view = 0;
    std::u16string text;
    std::vector<AttributeRun> runs;
    TextAttributes typing;
    double width = 0, height = 0;
};
std::vector<Fit>& fits() {
    static std::vector<Fit> kept;
    return kept;
}

double text_height(TextView* tv) {
    const std::vector<AttributeRun>& runs = tv->attribute_runs();
    double width = tv->bounds.size.width;
    if (ScrollView* sv = scroll_view_of(tv)) width = std::min(width, sv->content_area().size.width);
    std::vector<Fit>& kept = fits();
    for (Fit& f : kept)
        if (f.view == tv->id && f.width == width && f.typing == tv->typing_attributes() && f.text == tv->text &&
            f.runs.size() == runs.size() &&
            std::equal(runs.begin(), runs.end(), f.runs.begin(), [](const AttributeRun& a, const AttributeRun& b) {
                return a.length == b.length && a.attributes == b.attributes;
            }))
            return f.height;
    double height = std::ceil(text_view_layout(tv)->used_size().height);
    auto at = std::find_if(kept.begin(), kept.end(), [&](const Fit& f) { return f.view == tv->id; });
    if (at == kept.end()) {
        if (kept.size() >= 8) kept.erase(kept.begin());
        at = kept.insert(kept.end(), Fit{});
    }
    *at = Fit{tv->id, tv->text, runs, tv->typing_attributes(), width, height};
    return height;
}

}  // namespace

bool tile_scroll_view(ScrollView* sv) {
    auto* doc = sv ? objc::resolve_as<View>(sv->document) : nullptr;
    auto* tv = dynamic_cast<TextView*>(doc);
    auto* table = dynamic_cast<TableView*>(doc);
    if (!tv && !table) return false;
    Rect area = sv->content_area();
    Size size{area.size.width, area.size.height};
    if (tv) {
        // Laid out at the width it will have.
        if (doc->frame.size.width != size.width) doc->set_frame_size(Size{size.width, doc->frame.size.height});
        size.height = std::max(size.height, text_height(tv));
    } else {
        double rh = table->row_height > 0 ? table->row_height : 17;
        size.height = std::max(size.height, std::ceil(double(table->rows) * rh));
    }
    bool changed = !(doc->frame.size == size);
    if (changed) doc->set_frame_size(size);
    if (changed || !sv->tiled) {
        sv->tiled = true;
        sv->scroll_to(sv->scroll_origin);
    }
    return changed;
}

void reveal_text_view_caret(TextView* tv) {
    ScrollView* sv = scroll_view_of(tv);
    if (!sv || !tv->flipped()) return;
    objc::Retained keep(sv);
    tile_scroll_view(sv);
    std::unique_ptr<text::Layout> layout = text_view_layout(tv);
    cg::Rect caret = layout->line_rect(tv->selection.location + tv->selection.length);
    double shown = sv->content_area().size.height;
    Point o = sv->scroll_origin;
    double top = caret.origin.y, bottom = caret.origin.y + caret.size.height;
    if (bottom > o.y + shown) o.y = bottom - shown;
    if (top < o.y) o.y = top;
    if (!(o == sv->scroll_origin)) sv->scroll_to(o);
}

void lay_out_scroll_views(View* root) {
    if (!root || root->hidden) return;
    if (auto* sv = dynamic_cast<ScrollView*>(root)) {
        auto* doc = objc::resolve_as<View>(sv->document);
        if (!sv->tiled || sv->needs_display || (doc && doc->needs_display)) tile_scroll_view(sv);
    }
    std::vector<View*> subs = root->subviews;
    for (View* s : subs) lay_out_scroll_views(s);
}

namespace detail {

void register_painters(FrameworkClasses& c) {
    // Heights kept name the objects of a framework that has gone.
    fits().clear();
    const char* types = "v@:{_NSRect=ffff}";
    Sel draw = sels().draw_rect;
    objc::add_method(c.button, draw, paint_button, types);
    objc::add_method(c.text_field, draw, paint_text_field, types);
    objc::add_method(c.combo_box, draw, paint_combo_box, types);
    objc::add_method(c.popup_button, draw, paint_popup, types);
    objc::add_method(c.text_view, draw, paint_text_view, types);
    objc::add_method(c.table_view, draw, paint_table_view, types);
    objc::add_method(c.slider, draw, paint_slider, types);
    objc::add_method(c.progress, draw, paint_progress, types);
    objc::add_method(c.box, draw, paint_box, types);
    objc::add_method(c.tab_view, draw, paint_tab_view, types);
    objc::add_method(c.date_picker, draw, paint_date_picker, types);
    objc::add_method(c.scroller, draw, paint_scroller, types);
    objc::add_method(c.tab_view, sels().mouse_down, tab_view_mouse_down, "v@:@");
}

}  // namespace detail
}  // namespace kov::appkit

#include "backend/text-input.h"

#include <cmath>

#include "backend/classes.h"
#include "backend/events.h"
#include "backend/gui.h"
#include "backend/utilities.h"
#include "datatypes/event.h"
#include "datatypes/image-backend.h"
#include "datatypes/image.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "platform/appkit/application.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/text-units.h"

namespace kov::gui {

namespace {

using appkit::Event;
using appkit::Range;
using appkit::View;
using objc::Object;
using objc::Sel;
using objc::Value;

Value call_super(Object* self, Sel cmd, const Value* args) {
    return objc::send_super_values(self, objc::superclass_of(self), cmd, args);
}

// ---- Hit testing ----------------------------------------------------------------

// A face's side as a number of points; 0 when the size is of no kind that
// has one.
double face_side(const Cell* size, int axis) {
    if (!size) return 0;
    if (cell::type(size) == TYPE_PAIR) return axis == 0 ? pair::x(size) : pair::y(size);
    if (cell::type(size) == TYPE_POINT2D) return point::coordinate(size, axis);
    return 0;
}

// Image pixels per face point times the point's coordinate, truncated;
// -1 when it lands outside [0, pixels) or cannot be computed (a face side
// of 0, a non-finite size or point).
int64_t image_coordinate(double at, double pixels, double side) {
    if (!(side > 0) || !std::isfinite(side) || !std::isfinite(at)) return -1;
    double v = std::trunc(at * pixels / side);
    if (!std::isfinite(v) || v < 0 || v >= pixels) return -1;
    return int64_t(v);
}

// The alpha of the face's image under the point: -1 when the point lies
// outside the image (or the face's size gives no scale).
int image_alpha_at(const Cell* image, const Cell* size, appkit::Point p) {
    double width = image::width(image), height = image::height(image);
    if (!image->data2 || width <= 0 || height <= 0) return -1;
    int64_t x = image_coordinate(p.x, width, face_side(size, 0));
    int64_t y = image_coordinate(p.y, height, face_side(size, 1));
    if (x < 0 || y < 0) return -1;
    const uint32_t* pixels = image_backend::lock(image->data2, false);
    if (!pixels) return -1;
    return int(pixels[uint64_t(y) * uint64_t(width) + uint64_t(x)] >> 24);
}

// Whether the view draws anything at the point (its own coordinates): the
// view is rendered, subviews included, and the pixel's alpha read.
bool drawn_at(View* view, appkit::Point p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return true;
    double x = std::trunc(p.x - view->bounds.origin.x), y = std::trunc(p.y - view->bounds.origin.y);
    if (x < 0 || y < 0 || x >= view->bounds.size.width || y >= view->bounds.size.height) return true;
    std::unique_ptr<appkit::Bitmap> bitmap = appkit::cache_display(view, view->bounds);
    if (!bitmap) return true;
    return (bitmap->pixel(int(x), int(y)) >> 24) != 0;
}

Value hit_test(Object* self, Sel cmd, const Value* args) {
    Value hit = call_super(self, cmd, args);
    auto* view = dynamic_cast<View*>(self);
    if (hit.object() != self || !view || args[0].kind != Value::POINT) return hit;
    Cell face;
    if (!get_face_obj(view, &face)) return hit;
    appkit::Point local = view->convert_from_superview(args[0].p);
    // Only plain data is read from the face before the view is rendered:
    // a rendering may run actors (the drawing event) and collect.
    const Cell* image = facet(&face, FACE_OBJ_IMAGE);
    if (image && cell::type(image) == TYPE_IMAGE) {
        int alpha = image_alpha_at(image, facet(&face, FACE_OBJ_SIZE), local);
        return alpha == 0 ? Value::of(nullptr) : hit;
    }
    const Cell* color = facet(&face, FACE_OBJ_COLOR);
    bool see_through = !color || cell::type(color) == TYPE_NONE ||
                       (cell::type(color) == TYPE_TUPLE && (backend::to_rgba(color) >> 24) == 255);
    if (!see_through) return hit;
    objc::Retained keep(view);
    return drawn_at(view, local) ? hit : Value::of(nullptr);
}

// ---- Text input client ----------------------------------------------------------------

Range g_marked{0, 0};

appkit::InputContext* input_context_of(Object* self) {
    auto* view = dynamic_cast<View*>(self);
    return view ? dynamic_cast<appkit::InputContext*>(view->context()) : nullptr;
}

Value has_marked_text(Object*, Sel, const Value*) { return Value::of(state().marked_text); }
Value marked_range(Object*, Sel, const Value*) { return Value::of(g_marked); }
Value selected_range(Object*, Sel, const Value*) { return Value::of(Range{0, 0}); }
Value answer_nil(Object*, Sel, const Value*) { return Value::of(nullptr); }
Value answer_zero(Object*, Sel, const Value*) { return Value::of(int64_t(0)); }
Value do_nothing(Object*, Sel, const Value*) { return Value(); }

Value unmark_text(Object* self, Sel, const Value*) {
    state().marked_text = false;
    if (auto* ic = input_context_of(self)) objc::send(ic, objc::sel("discardMarkedText"));
    return Value();
}

Value valid_attributes(Object*, Sel, const Value*) {
    appkit::Array* names = appkit::Array::make();
    names->add(appkit::String::make("NSMarkedClauseSegment"));
    names->add(appkit::String::make("NSGlyphInfo"));
    return Value::of(static_cast<Object*>(names));
}

// The composition so far: an `ime` event whose flags word names the text,
// which the event's `picked` reads.
Value set_marked_text(Object* self, Sel, const Value* args) {
    objc::Retained keep(self);
    state().marked_text = true;
    auto* text = dynamic_cast<appkit::String*>(args[0].object());
    objc::Retained keep_text(text);
    int64_t location = args[1].kind == Value::RANGE ? args[1].g.location : 0;
    make_event(self, text ? text->id : 0, event::EVT_IME);
    g_marked = Range{location, text ? text->length() : 0};
    if (!text || text->length() == 0) unmark_text(self, nullptr, nullptr);
    return Value();
}

// Committed text: one `key` event per UTF-16 unit, in character mode.
Value insert_text(Object* self, Sel, const Value* args) {
    objc::Retained keep(self);
    event::set_special_key_mode(false);
    unmark_text(self, nullptr, nullptr);
    std::u16string units = appkit::utf16_of(appkit::text_of(args[0].object()));
    for (char16_t unit : units) make_event(self, uint32_t(unit), event::EVT_KEY);
    return Value();
}

Value first_rect(Object* self, Sel, const Value*) {
    return Value::of(caret_rect_on_screen(dynamic_cast<View*>(self)));
}

// Keys the input method does not take as text (arrows, Return, Delete)
// reach the actors as the key down being handed out.
Value do_command(Object* self, Sel, const Value*) {
    appkit::Application* app = appkit::Application::shared();
    auto* e = app ? objc::resolve_as<Event>(app->current_event) : nullptr;
    if (e && e->type == appkit::KEY_DOWN) send_key_events(self, e);
    return Value();
}

// ---- Key equivalents ----------------------------------------------------------------

// The editing action of a key equivalent, nullptr for none. Command or
// Control (alone) is the editing modifier; the key code decides, whatever
// letter the keyboard layout puts on the key.
Sel editing_action(const Event* e) {
    uint64_t mods = e->modifier_flags & (appkit::kOptionMask | appkit::kShiftMask | appkit::kControlMask |
                                         appkit::kCommandMask);
    const appkit::Selectors& s = appkit::sels();
    bool plain = mods == appkit::kCommandMask || mods == appkit::kControlMask;
    bool shifted = mods == (appkit::kCommandMask | appkit::kShiftMask) ||
                   mods == (appkit::kControlMask | appkit::kShiftMask);
    if (shifted) return e->key_code == appkit::KC_Z ? s.redo : nullptr;
    if (!plain) return nullptr;
    switch (e->key_code) {
        case appkit::KC_Z: return s.undo;
        case appkit::KC_X: return s.cut;
        case appkit::KC_C: return s.copy;
        case appkit::KC_V: return s.paste;
        case appkit::KC_A: return s.select_all;
        default: return nullptr;
    }
}

Value perform_key_equivalent(Object* self, Sel cmd, const Value* args) {
    auto* e = dynamic_cast<Event*>(args[0].object());
    if (!e || e->type != appkit::KEY_DOWN) return call_super(self, cmd, args);
    Sel action = editing_action(e);
    appkit::Application* app = appkit::Application::shared();
    if (!action || !app) return call_super(self, cmd, args);
    return Value::of(app->send_action(action, nullptr, self));
}

}  // namespace

appkit::Rect caret_rect_on_screen(View* view) {
    const State& s = state();
    appkit::Rect r{{s.caret_x, s.caret_y + s.caret_height}, {s.caret_width, s.caret_height}};
    if (!view) return r;
    r.origin = view->convert_to_window(r.origin);
    if (appkit::Window* w = view->window_object()) {
        r.origin.x += w->frame.origin.x;
        r.origin.y += w->frame.origin.y;
    }
    return r;
}

void install_text_input() {
    struct Hook {
        const char* selector;
        objc::Imp imp;
    };
    static const Hook hooks[] = {
        {"hitTest:", hit_test},
        {"hasMarkedText", has_marked_text},
        {"markedRange", marked_range},
        {"selectedRange", selected_range},
        {"setMarkedText:selectedRange:replacementRange:", set_marked_text},
        {"unmarkText", unmark_text},
        {"validAttributesForMarkedText", valid_attributes},
        {"attributedSubstringForProposedRange:actualRange:", answer_nil},
        {"characterIndexForPoint:", answer_zero},
        {"insertText:replacementRange:", insert_text},
        {"insertText:", do_nothing},
        {"firstRectForCharacterRange:actualRange:", first_rect},
        {"doCommandBySelector:", do_command},
        {"performKeyEquivalent:", perform_key_equivalent},
    };
    for (const Hook& h : hooks) backend::set_method_hook(h.selector, h.imp);
}

}  // namespace kov::gui

// The key-view loop: which views the keyboard focus reaches, in what order,
// and how the focused one shows it.
//
// A key view is a visible view of the window that answers YES to
// `canBecomeKeyView` (by selector, so a runtime-made subclass decides): by
// default the controls that take the focus (text fields and views, buttons,
// checks, radios, pop-ups, sliders, tables, date pickers, while enabled) and
// tab views; plain views do not, so a face's own drawing view joins only
// when it is given the focus by name. The loop is the window's views in
// order, a view before its subviews and subviews back to front, which is
// the order the layout dialect places them in. Tab goes to the next key
// view, Shift+Tab to the previous one, both wrapping round.
//
// A click focuses only views that answer YES to `needsPanelToBecomeKey`:
// by default those that accept the focus at all, less buttons, sliders,
// tab views and date pickers, which act on a click and leave the focus
// where it was.
//
// The focused control carries a focus ring: an accent line just inside its
// bounds (a text or table document's scroll view carries it for the
// document), drawn over its subviews. Text fields show their focus with
// their own accented edge instead.
#include <vector>

#include "platform/appkit/classes.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/event.h"
#include "platform/appkit/views.h"

namespace kov::appkit {

namespace {

Sel can_become_key_view_selector() {
    static Sel s = objc::sel("canBecomeKeyView");
    return s;
}

Sel needs_panel_selector() {
    static Sel s = objc::sel("needsPanelToBecomeKey");
    return s;
}

Value answer_no(Object*, Sel, const Value*) { return Value::of(false); }
Value answer_yes(Object*, Sel, const Value*) { return Value::of(true); }

Value control_can_become_key_view(Object* self, Sel, const Value*) {
    auto* c = dynamic_cast<Control*>(self);
    return Value::of(c && c->enabled && objc::send(self, sels().accepts_first_responder).truth());
}

Value view_needs_panel(Object* self, Sel, const Value*) {
    return Value::of(objc::send(self, sels().accepts_first_responder).truth());
}

Value enabled_control_accepts(Object* self, Sel, const Value*) {
    auto* c = dynamic_cast<Control*>(self);
    return Value::of(c && c->enabled);
}

// The window in the responder chain: Tab and Shift+Tab that no view took
// move the focus along the loop; any other key goes on to the window's
// next responder (a panel's controller, which answers Escape and Return),
// and sounds the beep where the chain ends.
Value window_key_down(Object* self, Sel cmd, const Value* args) {
    auto* w = dynamic_cast<Window*>(self);
    auto* e = dynamic_cast<Event*>(args[0].object());
    bool tab = e && (e->key_code == KC_TAB || e->characters == "\t" || e->characters == "\x19");
    if (w && tab && !(e->modifier_flags & (kCommandMask | kControlMask | kOptionMask))) {
        w->select_key_view(!(e->modifier_flags & kShiftMask) && e->characters != "\x19");
        return Value();
    }
    if (auto* next = w ? objc::resolve_as<Responder>(w->next_responder) : nullptr) {
        objc::Retained keep(w);
        return objc::send_values(next, cmd, args);
    }
    beep();
    return Value();
}

void collect(View* v, std::vector<View*>* out) {
    if (!v || v->hidden) return;
    if (can_become_key_view(v)) out->push_back(v);
    for (View* s : v->subviews) collect(s, out);
}

// The view the focus ring of a responder goes round.
View* ring_view_of(Responder* r) {
    auto* v = dynamic_cast<View*>(r);
    if (auto* fe = dynamic_cast<TextView*>(v); fe && fe->is_field_editor) v = objc::resolve_as<View>(fe->editing_for);
    if (!v) return nullptr;
    if (auto* sv = dynamic_cast<ScrollView*>(v->superview_view()); sv && sv->document == v->id) return sv;
    return v;
}

}  // namespace

bool can_become_key_view(View* v) {
    return v && v->window_object() && !v->hidden_or_under_hidden() &&
           objc::send(v, can_become_key_view_selector()).truth();
}

bool focuses_on_click(View* v) { return v && objc::send(v, needs_panel_selector()).truth(); }

View* Window::key_view() const {
    Responder* r = first_responder_object();
    if (auto* fe = dynamic_cast<TextView*>(r); fe && fe->is_field_editor) return objc::resolve_as<View>(fe->editing_for);
    return dynamic_cast<View*>(r);
}

std::vector<View*> Window::key_views() const {
    std::vector<View*> out;
    collect(content_view(), &out);
    return out;
}

bool Window::select_key_view(bool forward) { return select_key_view_from(key_view(), forward); }

bool Window::select_key_view_from(View* from, bool forward) {
    std::vector<View*> loop = key_views();
    if (loop.empty()) return false;
    size_t n = loop.size();
    size_t at = n;
    for (size_t i = 0; i < n; ++i)
        if (loop[i] == from) at = i;
    size_t next = at == n ? (forward ? 0 : n - 1) : forward ? (at + 1) % n : (at + n - 1) % n;
    if (loop[next] == from) return false;
    objc::Retained keep(this);
    return make_first_responder(loop[next]);
}

void Window::select_initial_key_view() {
    if (initial_key_view_done_) return;
    initial_key_view_done_ = true;
    if (first_responder) return;
    for (View* v : key_views())
        if (dynamic_cast<TextView*>(v) || dynamic_cast<TextField*>(v)) {
            objc::Retained keep(this);
            make_first_responder(v);
            return;
        }
}

View* focus_ring_view(Window* w) {
    if (!w || !w->first_responder) return nullptr;
    View* v = ring_view_of(w->first_responder_object());
    // Fields show their focus with their own edge.
    if (!v || dynamic_cast<TextField*>(v)) return nullptr;
    if (!dynamic_cast<Control*>(v) && !dynamic_cast<TabView*>(v) && !dynamic_cast<ScrollView*>(v)) return nullptr;
    if (auto* sv = dynamic_cast<ScrollView*>(v); sv && !dynamic_cast<Control*>(objc::resolve(sv->document)))
        return nullptr;
    return v;
}

void mark_focus_ring(Responder* r) {
    if (View* v = ring_view_of(r)) v->needs_display = true;
}

void draw_focus_ring(cg::Context* c, View* v) {
    if (!c || !v) return;
    Rect b = v->bounds;
    if (b.size.width < 4 || b.size.height < 4) return;
    c->save();
    c->set_stroke_color(cg::Rgba{0.23, 0.51, 0.96, 0.85});
    c->set_line_width(2);
    c->begin_path();
    c->add_rect(cg::Rect{{b.origin.x + 1, b.origin.y + 1}, {b.size.width - 2, b.size.height - 2}});
    c->stroke_path();
    c->restore();
}

namespace detail {

void register_key_view_loop(FrameworkClasses& c) {
    Sel key = can_become_key_view_selector(), click = needs_panel_selector();
    objc::add_method(c.view, key, answer_no, "B@:");
    objc::add_method(c.view, click, view_needs_panel, "B@:");
    objc::add_method(c.control, key, control_can_become_key_view, "B@:");
    objc::add_method(c.tab_view, key, answer_yes, "B@:");
    objc::add_method(c.tab_view, sels().accepts_first_responder, answer_yes, "B@:");
    for (objc::Class* k : {c.button, c.slider, c.table_view, c.date_picker})
        objc::add_method(k, sels().accepts_first_responder, enabled_control_accepts, "B@:");
    for (objc::Class* k : {c.button, c.slider, c.tab_view, c.date_picker}) objc::add_method(k, click, answer_no, "B@:");
    objc::add_method(c.window, sels().key_down, window_key_down, "v@:@");
}

}  // namespace detail
}  // namespace kov::appkit

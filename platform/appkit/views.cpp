/*
 * Implements the view tree and its windows: geometry, event delivery, focus, text input, drawing
 * and scrolling. An event enters at Window::dispatch, goes by selector to the hit or focused
 * responder, and climbs through next_responder_of until a method takes it. Changes set
 * needs_display; display_pass later gathers the marks, draws the tree into the window's bitmap and
 * tells the presenter. Links such as superview, window and first responder are Ids resolved at
 * each use, while retain and release carry ownership. register_views must run before views,
 * windows or contexts are allocated, as it defines their classes.
 */
#include "platform/appkit/views.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/application.h"
#include "platform/appkit/classes.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/event.h"
#include "platform/appkit/painters.h"
#include "platform/appkit/presenter.h"
#include "platform/appkit/run-loop.h"

namespace kov::appkit {

// ---- responders ----

Responder* next_responder_of(Responder* r) {
    if (!r) return nullptr;
    // An explicit next responder decides alone: if its id resolves to nothing the chain ends here,
    // with no fallback to the superview.
    if (r->next_responder) return objc::resolve_as<Responder>(r->next_responder);
    // Otherwise a view leads to its superview, the topmost view to its window, and a window ends
    // the chain.
    if (auto* v = dynamic_cast<View*>(r)) {
        if (View* s = v->superview_view()) return s;
        return v->window_object();
    }
    return nullptr;
}

namespace {

// The default of every event method: hand the event on along the chain.
// A key down nobody takes sounds a beep, as the platform does.
Value forward_event(Object* self, Sel cmd, const Value* args) {
    Responder* next = next_responder_of(dynamic_cast<Responder*>(self));
    // The same selector and arguments go on, so an override further up stops the climb, and a
    // responder without one lands in this function again.
    if (next) return objc::send_values(next, cmd, args);
    if (cmd == sels().key_down) beep();
    return Value();
}

Value view_is_flipped(Object*, Sel, const Value*) { return Value::of(false); }
Value view_accepts_first_responder(Object*, Sel, const Value*) { return Value::of(false); }
Value responder_yes(Object*, Sel, const Value*) { return Value::of(true); }
Value view_draw_rect(Object*, Sel, const Value*) { return Value(); }
Value view_reset_cursor_rects(Object*, Sel, const Value*) { return Value(); }

// The point arrives in the superview's coordinates, the ones frame is measured in. A hidden view
// or a point outside the frame gives null, which passes over the whole subtree.
Value view_hit_test(Object* self, Sel cmd, const Value* args) {
    auto* v = dynamic_cast<View*>(self);
    if (!v || v->hidden || args[0].kind != Value::POINT) return Value::of(nullptr);
    Point p = args[0].p;
    if (!v->frame.contains(p)) return Value::of(nullptr);
    // This view's coordinates are the superview coordinates of its subviews, so local can be
    // handed to them as it is.
    Point local = v->convert_from_superview(p);
    // Front-most subview first; each is asked by selector so overrides count.
    std::vector<View*> subs = v->subviews;
    auto* scroll = dynamic_cast<ScrollView*>(v);
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        // A scroll view's document shows, and takes clicks, only beside the
        // scrollers.
        if (scroll && (*it)->id == scroll->document && !scroll->content_area().contains(local)) continue;
        Value hit = objc::send(*it, cmd, local);
        if (hit.object()) return hit;
    }
    // Once no subview claims the point the view answers for itself, so the empty part of a
    // container still receives clicks.
    return Value::of(static_cast<Object*>(v));
}

// View::set_needs_display sends the selector that lands here, so an override hears of marks made
// through the setter. Code that writes the field directly, as much of the layout code does,
// bypasses it.
Value view_set_needs_display(Object* self, Sel, const Value* args) {
    if (auto* v = dynamic_cast<View*>(self)) v->needs_display = args[0].truth();
    return Value();
}

Value view_add_subview(Object* self, Sel, const Value* args) {
    auto* v = dynamic_cast<View*>(self);
    auto* sub = dynamic_cast<View*>(args[0].object());
    if (v && sub) v->add_subview(sub);
    return Value();
}

Value view_convert_point_from_view(Object* self, Sel, const Value* args) {
    auto* v = dynamic_cast<View*>(self);
    if (!v) return Value::of(Point{0, 0});
    Point p = args[0].p;
    auto* from = dynamic_cast<View*>(args[1].object());
    // Window base coordinates are the common ground between the two views. With no source view the
    // point is taken to be in them already.
    Point in_window = from ? from->convert_to_window(p) : p;
    return Value::of(v->convert_from_window(in_window));
}

// The right button shows the view's menu; the item picked sends its action.
Value view_right_mouse_down(Object* self, Sel cmd, const Value* args) {
    auto* v = dynamic_cast<View*>(self);
    // Asked by selector so that a class can build its menu for the event at hand.
    Value m = objc::send(self, sels().menu_for_event, args[0].object());
    auto* menu = dynamic_cast<Menu*>(m.object());
    // The default answer is already the view's own menu, so this fallback matters when an override
    // answers with none.
    if (!menu && v) menu = objc::resolve_as<Menu>(v->menu);
    if (!menu) return forward_event(self, cmd, args);
    auto* e = dynamic_cast<Event*>(args[0].object());
    Point at{0, 0};
    // Event locations count from the window's bottom left corner, and adding the frame's origin
    // gives screen coordinates. With the window at (300, 200) and a click at (40, 50) the menu
    // opens at (340, 250).
    if (e && v && v->window_object()) {
        Window* w = v->window_object();
        at = Point{w->frame.origin.x + e->location.x, w->frame.origin.y + e->location.y};
    }
    menu->pop_up(at);
    return Value();
}

// Receives the steps queued by later(); the step number comes wrapped in a Number because the
// selector carries one object.
Value window_step(Object* self, Sel, const Value* args) {
    auto* w = dynamic_cast<Window*>(self);
    auto* n = dynamic_cast<Number*>(args[0].object());
    if (w && n) w->run_step(int(n->value));
    return Value();
}

Value view_menu_for_event(Object* self, Sel, const Value*) {
    auto* v = dynamic_cast<View*>(self);
    return Value::of(v ? objc::resolve(v->menu) : nullptr);
}

}  // namespace

// ---- views ----

Layer::~Layer() {
    // Gives back the references add_sublayer took.
    for (Layer* l : sublayers) objc::release(l);
}

void Layer::add_sublayer(Layer* l) {
    if (l) sublayers.push_back(static_cast<Layer*>(objc::retain(l)));
}

void Layer::paint(cg::Context* c, const Rect& area) {
    // The colour holds red in its lowest byte and alpha in its highest, and is painted only when
    // alpha is not 0. 80FF0000h is blue at 128/255, about half opaque.
    if (background_rgba >> 24) {
        uint32_t v = background_rgba;
        c->set_fill_color(cg::Rgba{(v & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, ((v >> 16) & 0xFF) / 255.0,
                                   (v >> 24) / 255.0});
        c->fill_rect(cg::Rect{{area.origin.x, area.origin.y}, {area.size.width, area.size.height}});
    }
    // The order is background, content, sublayers, so that each covers the one before; among the
    // sublayers a later one covers an earlier one.
    paint_content(c, area);
    for (Layer* l : sublayers) {
        // A sublayer fills the area only when every bit of kLayerSizable is set. With fewer bits
        // it keeps its own size, placed from the area's origin.
        Rect at = (l->autoresizing_mask & kLayerSizable) == kLayerSizable
                      ? area
                      : Rect{{area.origin.x + l->frame.origin.x, area.origin.y + l->frame.origin.y}, l->frame.size};
        l->paint(c, at);
    }
}

void View::set_wants_layer(bool wants) {
    // Passing false keeps a layer that exists, and passing true twice makes just one.
    if (!wants || layer_object()) return;
    auto* l = objc::alloc_as<Layer>(objc::get_class("CALayer"));
    if (!l) return;
    l->frame = bounds;
    // The reference from the allocation is kept behind this id until the view's destructor
    // releases it.
    layer = l->id;
}

Layer* View::layer_object() const { return objc::resolve_as<Layer>(layer); }

View::~View() {
    objc::release(objc::resolve(layer));
    // The list is emptied before the releases, so that code they run finds no half-released
    // subviews here.
    std::vector<View*> subs = std::move(subviews);
    subviews.clear();
    if (objc::tearing_down()) return;
    for (View* s : subs) {
        // A subview may outlive this view when something else retains it, so its links are cut
        // before the reference taken by add_subview is dropped.
        s->superview = 0;
        s->set_window_recursive(0);
        objc::release(s);
    }
    objc::release(objc::resolve(menu));
    objc::release(objc::resolve(input_context));
}

void View::init_with_frame(const Rect& r) {
    frame = r;
    bounds = Rect{{0, 0}, r.size};
    needs_display = true;
}

View* View::superview_view() const { return objc::resolve_as<View>(superview); }
Window* View::window_object() const { return objc::resolve_as<Window>(window); }

// The window is stored in every view of the subtree, which spares window_object a climb. A subtree
// that changes place must come through here, or its descendants would keep resolving the old
// window.
void View::set_window_recursive(Id w) {
    window = w;
    for (View* s : subviews) s->set_window_recursive(w);
}

void View::add_subview(View* v) {
    if (!v || v == this) return;
    for (View* a = this; a; a = a->superview_view())
        if (a == v) return;  // would make a cycle
    // Retained before the removal, since remove_from_superview drops the old parent's reference
    // and that may be the last one. This retain then serves as the new parent's reference.
    objc::retain(v);
    v->remove_from_superview();
    // The end of the list is the front: it is drawn last and hit first. Adding a view again to the
    // same parent therefore brings it to the front.
    subviews.push_back(v);
    v->superview = id;
    v->set_window_recursive(window);
    v->needs_display = true;
}

// Undoes add_subview, its reference included. A caller that means to use the view afterwards must
// hold a reference of its own, as add_subview and set_content_view do.
void View::remove_from_superview() {
    View* s = superview_view();
    if (!s) {
        superview = 0;
        return;
    }
    auto it = std::find(s->subviews.begin(), s->subviews.end(), this);
    if (it == s->subviews.end()) return;
    s->subviews.erase(it);
    superview = 0;
    // If the climb from the focused responder meets this view, the focus lies in the subtree being
    // taken out and returns to the window. The links below this view are still whole, so the climb
    // gets here. It has to run before the window is cleared, because window_object needs it.
    if (Window* w = window_object()) {
        if (w->first_responder && objc::resolve(w->first_responder)) {
            for (Responder* r = w->first_responder_object(); r; r = next_responder_of(r))
                if (r == this) {
                    w->first_responder = 0;
                    break;
                }
        }
    }
    set_window_recursive(0);
    s->needs_display = true;
    // This may destroy the view, so nothing after it may touch a member.
    objc::release(this);
}

void View::set_frame(const Rect& r) {
    presenter()->called("setFrame:", id);
    Size old = frame.size;
    Rect was = frame;
    frame = r;
    // A pure move skips the subviews, since their frames are relative to this view. On a resize
    // the bounds take the new size but keep their origin.
    if (!(old == r.size)) {
        bounds.size = r.size;
        // Sizable subviews follow by as much as this view changed.
        double dw = r.size.width - old.width, dh = r.size.height - old.height;
        // The change is added, not scaled: when this view goes from 200 to 260 wide, a
        // width-sizable subview of 50 becomes 110. The list is copied so that the loop holds even
        // if resizing a subview alters it.
        std::vector<View*> subs = subviews;
        for (View* s : subs) {
            if (!(s->autoresizing_mask & (kWidthSizable | kHeightSizable))) continue;
            Size size = s->frame.size;
            if (s->autoresizing_mask & kWidthSizable) size.width = std::max(0.0, size.width + dw);
            if (s->autoresizing_mask & kHeightSizable) size.height = std::max(0.0, size.height + dh);
            s->set_frame_size(size);
        }
        // A scroll view's scrollers stay along its edges.
        if (auto* sv = dynamic_cast<ScrollView*>(this)) sv->place_scrollers();
    }
    needs_display = true;
    // The place the view left shows what lies under it again.
    if (View* s = superview_view(); s && !(was.origin == r.origin && was.size == r.size)) s->needs_display = true;
}
void View::set_frame_origin(Point p) { set_frame(Rect{p, frame.size}); }
void View::set_frame_size(Size s) { set_frame(Rect{frame.origin, s}); }
void View::set_hidden(bool h) {
    // The superview is marked because collect_marked stops at a hidden view and would not see a
    // mark set on it; the superview's repaint covers the place in both cases.
    hidden = h;
    if (View* s = superview_view()) s->needs_display = true;
}
void View::set_needs_display(bool flag) { objc::send(this, sels().set_needs_display, flag); }

void View::set_menu(Menu* m) {
    // Retained before the old menu is released, so that setting the same menu again cannot destroy
    // it in between.
    objc::retain(m);
    objc::release(objc::resolve(menu));
    menu = objc::id_of(m);
}

// Only the cursor's id is stored and no reference is taken.
void View::add_cursor_rect(const Rect& r, Object* cursor) { cursor_rects.push_back(CursorRect{r, objc::id_of(cursor)}); }

// Sent as a message because a class states its orientation by overriding the method; there is no
// field to read.
bool View::flipped() { return objc::send(this, sels().is_flipped).truth(); }

bool View::hidden_or_under_hidden() {
    for (View* v = this; v; v = v->superview_view())
        if (v->hidden) return true;
    return false;
}

Object* View::context() {
    // Made at first use and then kept: the view owns the context until its destructor, while the
    // context knows the view by id only, so the two do not hold each other alive.
    if (auto* c = objc::resolve(input_context)) return c;
    auto* c = objc::alloc_as<InputContext>(classes().input_context);
    c->client = id;
    input_context = c->id;
    return c;
}

// Whether the superview's y runs the other way from this view's.
static bool flips_against_superview(View* v) {
    View* s = v->superview_view();
    bool super_flipped = s ? s->flipped() : false;  // window base coordinates grow up
    // Only a difference mirrors y. A flipped view in a flipped superview converts by plain
    // offsets.
    return v->flipped() != super_flipped;
}

// Takes off the frame's origin, mirrors y within the frame's height if needed, then adds the
// bounds' origin. A flipped view at (10, 20), 50 high, in an unflipped superview turns y 60 into
// 40 and then into 10.
Point View::convert_from_superview(Point p) {
    double dx = p.x - frame.origin.x;
    double dy = p.y - frame.origin.y;
    if (flips_against_superview(this)) dy = frame.size.height - dy;
    return Point{dx + bounds.origin.x, dy + bounds.origin.y};
}

// The exact inverse, with the steps in reverse: y 10 in the view above becomes 40, then 60. The
// two must be changed together, or clicks and drawing would disagree.
Point View::convert_to_superview(Point p) {
    double dx = p.x - bounds.origin.x;
    double dy = p.y - bounds.origin.y;
    if (flips_against_superview(this)) dy = frame.size.height - dy;
    return Point{frame.origin.x + dx, frame.origin.y + dy};
}

// The topmost view's superview coordinates are the window's base coordinates, so one step past the
// last superview ends there.
Point View::convert_to_window(Point p) {
    for (View* v = this; v; v = v->superview_view()) p = v->convert_to_superview(p);
    return p;
}

// The way down has to start at the outermost view, so the chain is collected from this view upward
// and then walked backwards.
Point View::convert_from_window(Point p) {
    std::vector<View*> chain;
    for (View* v = this; v; v = v->superview_view()) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->convert_from_superview(p);
    return p;
}

// Flips on the way can swap the corners, hence the minimum and maximum. The top comes from the
// higher edge: in a window 300 high, a rectangle from y 40 to 100 gets top 200. Without a window
// the height counts as 0 and y comes out negated.
Rect View::rect_in_window_top_left() {
    Point a = convert_to_window(bounds.origin);
    Point b = convert_to_window(Point{bounds.max_x(), bounds.max_y()});
    double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
    double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
    Window* w = window_object();
    double h = w ? w->frame.size.height : 0;
    return Rect{{x0, h - y1}, {x1 - x0, y1 - y0}};
}

// ---- graphics and input contexts ----

namespace {
// The context of the view being drawn. render_tree saves and restores it around each view, so a
// drawing begun inside another leaves the outer one's context in place.
Id g_current_context = 0;
}

GraphicsContext* current_context() { return objc::resolve_as<GraphicsContext>(g_current_context); }

// Null means that the key is no editing command, and handle_event then looks at its characters.
// Tab is the one key here whose command depends on the modifiers.
Sel command_for_key(int key_code, uint64_t flags) {
    const Selectors& s = sels();
    switch (key_code) {
    case KC_RETURN:
    case 76: return s.insert_newline;
    case KC_TAB: return (flags & kShiftMask) ? s.insert_backtab : s.insert_tab;
    case KC_DELETE: return s.delete_backward;
    case KC_FORWARD_DELETE: return s.delete_forward;
    case KC_LEFT: return s.move_left;
    case KC_RIGHT: return s.move_right;
    case KC_UP: return s.move_up;
    case KC_DOWN: return s.move_down;
    case KC_HOME: return s.move_to_beginning_of_line;
    case KC_END: return s.move_to_end_of_line;
    case KC_ESCAPE: return s.cancel_operation;
    default: return nullptr;
    }
}

// True means that the client was sent something, not that it acted on it. False is left for a
// client that is gone, no event, or an event other than a key down.
bool InputContext::handle_event(Event* e) {
    Object* c = objc::resolve(client);
    if (!c || !e || e->type != KEY_DOWN) return false;
    if (Sel cmd = command_for_key(e->key_code, e->modifier_flags)) {
        objc::send(c, sels().do_command, cmd);
        return true;
    }
    // A key that types no text (a Command, Control or Alt chord: on this
    // desktop Alt is a shortcut's modifier, not a second layer of
    // characters; a control character; a function key, whose characters
    // are of the private-use block U+F700-U+F8FF; a key without
    // characters) is the bindings' `noop:`: the client decides what it does.
    const std::string& text = e->characters;
    auto b = [&](size_t i) { return uint8_t(text[i]); };
    // In UTF-8 the block runs from EF 9C 80 to EF A3 BF, so three bytes and the range of the
    // second one decide.
    bool function_key = text.size() == 3 && b(0) == 0xEF && b(1) >= 0x9C && b(1) <= 0xA3;
    if ((e->modifier_flags & (kCommandMask | kControlMask | kOptionMask)) || text.empty() || function_key ||
        (text.size() == 1 && (uint8_t(text[0]) < 0x20 || text[0] == 0x7F))) {
        objc::send(c, sels().do_command, objc::sel("noop:"));
        return true;
    }
    // The range at kNotFound names no place to replace, which leaves the choice to the client.
    objc::send(c, sels().insert_text_replacement, String::make(text), Range{objc::kNotFound, 0});
    return true;
}

void InputContext::set_marked_text(const std::string& utf8, Range selected) {
    Object* c = objc::resolve(client);
    // The state is stored before the client is called, so a client that asks the context while
    // handling the message sees the new composition.
    composing = !utf8.empty();
    marked = utf8;
    if (c) objc::send(c, objc::sel("setMarkedText:selectedRange:replacementRange:"), String::make(utf8), selected,
                      Range{objc::kNotFound, 0});
    if (!composing) discard_marked_text();
}

void InputContext::commit(const std::string& utf8) {
    // The composition ends before the insert, so the client finds none pending when the final text
    // arrives.
    discard_marked_text();
    if (Object* c = objc::resolve(client))
        objc::send(c, sels().insert_text_replacement, String::make(utf8), Range{objc::kNotFound, 0});
}

void InputContext::cancel_composition() {
    // Both sides forget the composition here: first the context's record, then the client's marked
    // text.
    discard_marked_text();
    if (Object* c = objc::resolve(client)) objc::send(c, objc::sel("unmarkText"));
}

// Clears the context's own record and sends the client nothing, which is why cancel_composition
// adds its own message.
void InputContext::discard_marked_text() {
    composing = false;
    marked.clear();
}

// ---- windows ----

Window::~Window() {
    objc::release(frame_view);
    objc::release(objc::resolve(background));
    objc::release(objc::resolve(field_editor));
}

namespace {

// A window's content is at least one point and at most kMaxWindowSide
// points on a side, whatever a program asks: its backing store is a
// bitmap of that size.
double window_side(double v) { return std::isfinite(v) ? std::clamp(v, 1.0, kMaxWindowSide) : 1.0; }

}  // namespace

// The origin is the bottom left corner, so the title bar adds to the height above the content and
// the origin stays the same.
Rect Window::frame_for_content(const Rect& c, uint64_t style) {
    double bar = (style & STYLE_TITLED) ? kTitleBarHeight : 0;
    return Rect{c.origin, {c.size.width, c.size.height + bar}};
}

Rect Window::content_for_frame(const Rect& f, uint64_t style) {
    double bar = (style & STYLE_TITLED) ? kTitleBarHeight : 0;
    // A titled frame lower than its bar would give a negative height, which becomes 0.
    double h = f.size.height - bar;
    return Rect{f.origin, {f.size.width, h < 0 ? 0 : h}};
}

// Builds a window that is not yet shown, with a frame view around a plain content view. The caller
// receives the reference from the allocation; close() gives up that one if released_when_closed is
// set.
Window* Window::make(const Rect& asked, uint64_t style) {
    auto* w = objc::alloc_as<Window>(classes().window);
    w->style_mask = style;
    // The limits apply to the content before the bar is added, so the frame may be taller than the
    // limit by the bar's height.
    Rect content{asked.origin, {window_side(asked.size.width), window_side(asked.size.height)}};
    w->frame = frame_for_content(content, style);
    auto* fv = objc::alloc_as<View>(classes().frame_view);
    fv->init_with_frame(Rect{{0, 0}, w->frame.size});
    // The frame view has no superview to take the window from, so it is set by hand; add_subview
    // then passes it on to the content view.
    fv->window = w->id;
    w->frame_view = fv;
    auto* cv = objc::alloc_as<View>(classes().view);
    cv->init_with_frame(Rect{{0, 0}, content.size});
    fv->add_subview(cv);
    objc::release(cv);
    Object* pool = objc::push_pool();  // the colour is autoreleased
    if (Color* bg = Color::named("windowBackground")) w->set_background(bg);
    objc::drain_pool(pool);
    if (Application* app = Application::shared()) app->window_opened(w);
    return w;
}

View* Window::content_view() const {
    // The content view is known only by its place as the frame view's first subview. Whatever else
    // is put into the frame view has to come after it.
    return frame_view && !frame_view->subviews.empty() ? frame_view->subviews.front() : nullptr;
}

void Window::set_content_view(View* v) {
    if (!v || !frame_view) return;
    // The given view may be the present content view, whose removal on the next line could
    // otherwise drop its last reference.
    objc::retain(v);
    if (View* old = content_view()) old->remove_from_superview();
    Rect c = content_rect();
    v->set_frame(Rect{{0, 0}, c.size});
    v->remove_from_superview();
    // Inserted at the front of the list, not through add_subview, because content_view looks there
    // and subviews added to the frame view must stay above it.
    frame_view->subviews.insert(frame_view->subviews.begin(), v);  // the add's reference
    v->superview = frame_view->id;
    v->set_window_recursive(id);
    v->needs_display = true;
}

void Window::set_title(const std::string& t) { title = t; }

void Window::set_background(Color* c) {
    // Retaining first lets the colour already in use be set again without being destroyed.
    objc::retain(c);
    objc::release(objc::resolve(background));
    background = objc::id_of(c);
    if (frame_view) frame_view->needs_display = true;
}

// An ordinary resize is complete in one call and reports its own end. During a live resize that
// report is held back for end_live_resize.
void Window::set_frame(const Rect& asked, bool) { change_frame(asked, !live_resizing_); }

// Each step sends the delegate the resize notice but not the end notice, which would otherwise
// arrive once per step.
void Window::live_resize_step(const Rect& asked) {
    live_resizing_ = true;
    change_frame(asked, false);
}

void Window::end_live_resize() {
    // Without a step before it there is nothing to end, so the delegate is not told.
    if (!live_resizing_) return;
    live_resizing_ = false;
    notify(objc::resolve(delegate), sels().window_did_end_live_resize, "NSWindowDidEndLiveResizeNotification", this);
}

void Window::change_frame(const Rect& asked, bool ends_resize) {
    Rect old = frame;
    // The asked frame is taken down to its content, limited there, and built up again, so the
    // limits do not depend on the title bar.
    Rect c = content_for_frame(asked, style_mask);
    Rect r = frame_for_content(Rect{c.origin, {window_side(c.size.width), window_side(c.size.height)}}, style_mask);
    // The top edge stays where it was asked to be.
    r.origin.y = asked.origin.y + asked.size.height - r.size.height;
    // A height that is infinite or not a number was replaced for the size but still enters
    // origin.y through the line above. Such an origin falls back to 0.
    if (!std::isfinite(r.origin.x)) r.origin.x = 0;
    if (!std::isfinite(r.origin.y)) r.origin.y = 0;
    // Stored before the views and the delegate are reached, so that code they run reads the new
    // frame.
    frame = r;
    if (frame_view) frame_view->set_frame(Rect{{0, 0}, r.size});
    // The content view is given its size outright, whatever its autoresizing mask made of the
    // frame view's change.
    if (View* cv = content_view()) cv->set_frame(Rect{{0, 0}, content_rect().size});
    Object* d = objc::resolve(delegate);
    // The origin is the bottom left corner, so a height change that holds the top edge still
    // counts as a move and sends both notices.
    if (!(old.origin == r.origin)) notify(d, sels().window_did_move, "NSWindowDidMoveNotification", this);
    if (old.size == r.size) return;
    // The delegate's resize method may close the window or let go of it; holding it keeps the test
    // of closed after the call valid. The delegate is resolved again there for the same reason.
    objc::Retained keep(this);
    notify(d, sels().window_did_resize, "NSWindowDidResizeNotification", this);
    if (ends_resize && !closed)
        notify(objc::resolve(delegate), sels().window_did_end_live_resize, "NSWindowDidEndLiveResizeNotification", this);
}

void Window::set_content_size(Size s) {
    // Worked through without a title bar: a window at y 100 and 300 high has its top at 400, so a
    // content height of 200 moves the origin to 200.
    Rect f = frame_for_content(Rect{frame.origin, s}, style_mask);
    // The top edge stays where it is, as the platform keeps it.
    f.origin.y = frame.max_y() - f.size.height;
    set_frame(f, true);
}

// The point is the top left corner, while frames start at the bottom left, so the height is taken
// off y.
void Window::set_frame_top_left(Point p) { set_frame(Rect{{p.x, p.y - frame.size.height}, frame.size}, true); }

void Window::order_front() {
    if (closed) return;
    bool was = visible;
    visible = true;
    if (Application* app = Application::shared()) app->window_ordered_front(this);
    // A window already shown is only brought forward. One newly shown is marked whole, since
    // display_pass does nothing for it while it is hidden.
    if (!was) {
        if (frame_view) frame_view->needs_display = true;
        presenter()->window_shown(this);
    }
}

void Window::make_key_and_order_front() {
    order_front();
    make_key();
}

void Window::order_out() {
    if (!visible) return;
    visible = false;
    presenter()->window_hidden(this);
    Application* app = Application::shared();
    bool was_key = app && app->key_window == id;
    if (was_key) {
        app->key_window = 0;
        notify(objc::resolve(delegate), sels().window_did_resign_key, "NSWindowDidResignKeyNotification", this);
    }
    if (app && app->main_window == id) app->main_window = 0;
    if (was_key) app->pass_key_on(id);
}

bool Window::is_key() const {
    Application* app = Application::shared();
    return app && app->key_window == id;
}
bool Window::is_main() const {
    Application* app = Application::shared();
    return app && app->main_window == id;
}

void Window::make_key() {
    Application* app = Application::shared();
    // A window that has the keys already returns here, so its delegate does not hear of them
    // twice.
    if (!app || closed || app->key_window == id) return;
    Window* old = objc::resolve_as<Window>(app->key_window);
    app->key_window = id;
    // A window that cannot become main takes the keys and leaves the main window as it was.
    if (can_become_main) app->main_window = id;
    // The delegate of the window leaving the keys runs code, which may
    // close this window or let it go: it is held until the end, and hears
    // of the keys only if it still has them.
    objc::Retained held(this);
    if (old) notify(objc::resolve(old->delegate), sels().window_did_resign_key, "NSWindowDidResignKeyNotification", old);
    if (closed || app->key_window != id) return;
    notify(objc::resolve(delegate), sels().window_did_become_key, "NSWindowDidBecomeKeyNotification", this);
}

// With no view holding the focus (none given, the focused one gone or
// refusing) the window is its own first responder, so its keys reach it.
Responder* Window::first_responder_object() const {
    if (Responder* r = objc::resolve_as<Responder>(first_responder)) return r;
    return const_cast<Window*>(this);
}

namespace {

// A view gaining or losing the focus is drawn again (its focus ring, its
// caret); for a field editor, the control it edits.
void mark_focus_change(Responder* r) {
    auto* v = dynamic_cast<View*>(r);
    if (auto* fe = dynamic_cast<TextView*>(v); fe && fe->is_field_editor) v = objc::resolve_as<View>(fe->editing_for);
    if (v) v->needs_display = true;
    mark_focus_ring(r);
}

}  // namespace

bool Window::make_first_responder(Responder* r) {
    if (!r) r = this;
    Responder* old = first_responder_object();
    if (old == r) return true;
    // Both are marked before either is asked, so a refusal costs no more than an extra redraw.
    mark_focus_change(old);
    mark_focus_change(r);
    // The old responder can refuse, and then nothing has changed. After it agrees, a new responder
    // that does not accept the focus leaves it with the window.
    if (!objc::send(old, sels().resign_first_responder).truth()) return false;
    first_responder = 0;
    // The window takes the focus without being asked.
    if (r == this) return true;
    if (!objc::send(r, sels().accepts_first_responder).truth()) return false;
    // Set before the call below, so that the responder's own method already finds itself holding
    // the focus.
    first_responder = objc::id_of(r);
    if (!objc::send(r, sels().become_first_responder).truth()) first_responder = 0;
    return true;
}

void Window::perform_close() {
    Object* d = objc::resolve(delegate);
    // close() may release the window's last outside reference, and the delegate is asked before
    // that; the window must last until the end of this method.
    objc::retain(this);
    bool may = true;
    // Without a delegate method to ask, the window may close. A refusal sounds the beep.
    if (d && objc::responds_to(d, sels().window_should_close))
        may = objc::send(d, sels().window_should_close, static_cast<Object*>(this)).truth();
    if (may) close();
    else beep();
    objc::release(this);
}

void Window::close() {
    if (closed) return;
    // Held through the whole sequence, because the delegate's code and the release for
    // released_when_closed could each drop the last reference.
    objc::retain(this);
    notify(objc::resolve(delegate), sels().window_will_close, "NSWindowWillCloseNotification", this);
    // An edit under way is ended while the window is still open, before it is hidden and marked
    // closed.
    if (Object* editing = objc::resolve(editing_control)) end_editing_for(editing);
    order_out();
    closed = true;
    if (Application* app = Application::shared()) app->window_closed(this);
    // This gives up the creator's reference; the release after it only balances the retain at the
    // top.
    if (released_when_closed) objc::release(this);
    objc::release(this);
}

void Window::zoom() {
    if (!zoomed) {
        // The old frame is kept for the second call, which restores it. Both ways pass false to
        // change_frame, so the delegate hears of the resize but of no live resize ending.
        frame_before_zoom = frame;
        zoomed = true;
        if (Screen* sc = main_screen()) change_frame(sc->visible_frame, false);
    } else {
        zoomed = false;
        change_frame(frame_before_zoom, false);
    }
}

// Delegate calls that the platform makes when an animation ends arrive
// through the loop: a deferred perform of the window's own step method.
static void later(Window* w, int step) {
    // The number becomes the argument of the window's step method, which unwraps it and calls
    // run_step.
    auto* n = objc::alloc_as<Number>(classes().number);
    n->value = step;
    loop::defer(w, sel_window_step(), n);
    objc::release(n);
}

void Window::miniaturize() {
    if (miniaturized || closed) return;
    // The flag turns at once while the delegate hears of it from the loop, so a second call in
    // between does nothing.
    miniaturized = true;
    later(this, kStepDidMiniaturize);
}

void Window::deminiaturize() {
    if (!miniaturized) return;
    miniaturized = false;
    later(this, kStepDidDeminiaturize);
}

void Window::toggle_full_screen() {
    if (closed) return;
    later(this, full_screen ? kStepWillExit : kStepWillEnter);
}

void Window::run_step(int step) {
    const Selectors& s = sels();
    Object* d = objc::resolve(delegate);
    switch (step) {
    case kStepDidMiniaturize: notify(d, s.window_did_miniaturize, "NSWindowDidMiniaturizeNotification", this); break;
    case kStepDidDeminiaturize:
        notify(d, s.window_did_deminiaturize, "NSWindowDidDeminiaturizeNotification", this);
        break;
    case kStepWillEnter:
        notify(d, s.window_will_enter_full_screen, "NSWindowWillEnterFullScreenNotification", this);
        // Saved after the delegate's call, so that a frame it sets there is the one restored on
        // leaving full screen.
        frame_before_full_screen = frame;
        style_mask |= STYLE_FULL_SCREEN;
        full_screen = true;
        if (Screen* sc = main_screen()) change_frame(sc->frame, false);
        // The second notice is queued, not sent here, so the delegate hears it only after the loop
        // has run again.
        later(this, kStepDidEnter);
        break;
    case kStepDidEnter: notify(d, s.window_did_enter_full_screen, "NSWindowDidEnterFullScreenNotification", this); break;
    case kStepWillExit:
        notify(d, s.window_will_exit_full_screen, "NSWindowWillExitFullScreenNotification", this);
        style_mask &= ~uint64_t(STYLE_FULL_SCREEN);
        full_screen = false;
        change_frame(frame_before_full_screen, false);
        later(this, kStepDidExit);
        break;
    case kStepDidExit: notify(d, s.window_did_exit_full_screen, "NSWindowDidExitFullScreenNotification", this); break;
    default: break;
    }
}

Sel sel_window_step() {
    // Looked up once and kept, so later() and register_views use the same selector.
    static Sel s = objc::sel("kov-window-step:");
    return s;
}

Object* Window::field_editor_for(Object* control, bool create) {
    Object* d = objc::resolve(delegate);
    // The delegate is asked on each call and its editor is handed out without being stored, so it
    // does not replace the window's own.
    if (d && objc::responds_to(d, sels().window_will_return_field_editor)) {
        Value given = objc::send(d, sels().window_will_return_field_editor, static_cast<Object*>(this), control);
        if (given.object()) return given.object();
    }
    if (Object* fe = objc::resolve(field_editor)) return fe;
    // A caller that only wants to know of an existing editor passes false and may get null.
    if (!create) return nullptr;
    auto* fe = objc::alloc_as<TextView>(classes().text_view);
    fe->init_with_frame(objc::make_rect(0, 0, 0, 0));
    // The one editor serves the window's controls in turn, with editing_for naming the present
    // one. The reference from the allocation stays behind field_editor until the destructor.
    fe->is_field_editor = true;
    field_editor = fe->id;
    return fe;
}

void Window::end_editing_for(Object* control) {
    auto* fe = objc::resolve_as<TextView>(field_editor);
    // The shared editor may have passed to another control since, and that control's edit must not
    // be ended.
    if (fe && fe->editing_for == objc::id_of(control)) fe->end_editing(0);
}

// The frame view starts at (0, 0) and has no superview, so the window location can be given to it
// directly as a point in superview coordinates.
View* Window::hit_view(Point location) {
    if (!frame_view) return nullptr;
    return dynamic_cast<View*>(objc::send(frame_view, sels().hit_test, location).object());
}

void Window::dispatch(Event* e) {
    const Selectors& s = sels();
    Application* app = Application::shared();
    // A handler may close the window, and this reference keeps it alive until the switch is done.
    objc::retain(this);
    switch (e->type) {
    case LEFT_MOUSE_DOWN:
    case RIGHT_MOUSE_DOWN:
    case OTHER_MOUSE_DOWN: {
        // The click that gives a window the keys is not used up by that: it goes on to the view
        // under it.
        if (e->type == LEFT_MOUSE_DOWN && !is_key()) make_key();
        View* hit = hit_view(e->location);
        // The pressed view is remembered, so that drags and the release reach it even when the
        // pointer has left it. Kept as an id, it resolves to null if the view is gone, and the
        // view under the pointer is taken instead.
        mouse_view = objc::id_of(hit);
        if (hit && e->type == LEFT_MOUSE_DOWN && focuses_on_click(hit)) make_first_responder(hit);
        Sel which = e->type == LEFT_MOUSE_DOWN ? s.mouse_down : e->type == RIGHT_MOUSE_DOWN ? s.right_mouse_down
                                                                                           : s.other_mouse_down;
        if (hit) objc::send(hit, which, static_cast<Object*>(e));
        break;
    }
    case LEFT_MOUSE_UP:
    case RIGHT_MOUSE_UP:
    case OTHER_MOUSE_UP:
    case LEFT_MOUSE_DRAGGED:
    case RIGHT_MOUSE_DRAGGED:
    case OTHER_MOUSE_DRAGGED: {
        View* target = objc::resolve_as<View>(mouse_view);
        if (!target) target = hit_view(e->location);
        Sel which = e->type == LEFT_MOUSE_UP       ? s.mouse_up
                    : e->type == RIGHT_MOUSE_UP    ? s.right_mouse_up
                    : e->type == OTHER_MOUSE_UP    ? s.other_mouse_up
                    : e->type == LEFT_MOUSE_DRAGGED ? s.mouse_dragged
                    : e->type == RIGHT_MOUSE_DRAGGED ? s.right_mouse_dragged
                                                     : s.other_mouse_dragged;
        if (target) objc::send(target, which, static_cast<Object*>(e));
        // Releasing a button ends the hold, and the next press finds its own view.
        if (e->type == LEFT_MOUSE_UP || e->type == RIGHT_MOUSE_UP || e->type == OTHER_MOUSE_UP) mouse_view = 0;
        break;
    }
    case MOUSE_MOVED:
        // Moves go to the focused responder, not to the view under the pointer, and only when the
        // window asked for them.
        if (accepts_mouse_moved) {
            if (Responder* r = first_responder_object()) objc::send(r, s.mouse_moved, static_cast<Object*>(e));
        }
        break;
    case SCROLL_WHEEL:
        if (View* hit = hit_view(e->location)) objc::send(hit, s.scroll_wheel, static_cast<Object*>(e));
        break;
    case KEY_DOWN: {
        Responder* r = first_responder_object();
        // Control is the editing modifier beside Command here: the text
        // controls answer both as key equivalents. A field being edited is
        // asked before its field editor, as its view holds the editor.
        if (e->modifier_flags & (kCommandMask | kControlMask)) {
            auto* fe = dynamic_cast<TextView*>(r);
            Object* edited = fe && fe->is_field_editor ? objc::resolve(fe->editing_for) : nullptr;
            if (edited && objc::send(edited, s.perform_key_equivalent, static_cast<Object*>(e)).truth()) break;
            // A key equivalent that is taken leaves the switch here, so no key down follows. The
            // order is the edited control, the first responder, then the main menu.
            if (r && objc::send(r, s.perform_key_equivalent, static_cast<Object*>(e)).truth()) break;
            if (Menu* m = app ? objc::resolve_as<Menu>(app->main_menu) : nullptr)
                if (m->perform_key_equivalent(e)) break;
        }
        objc::send(r ? static_cast<Object*>(r) : this, s.key_down, static_cast<Object*>(e));
        break;
    }
    case KEY_UP:
        objc::send(first_responder_object() ? static_cast<Object*>(first_responder_object()) : this, s.key_up,
                   static_cast<Object*>(e));
        break;
    case FLAGS_CHANGED:
        objc::send(first_responder_object() ? static_cast<Object*>(first_responder_object()) : this,
                   s.flags_changed, static_cast<Object*>(e));
        break;
    default: break;
    }
    objc::release(this);
}

// ---- drawing ----

namespace {

// Written with negated tests so that a size that is not a number counts as empty too.
bool empty(const cg::Rect& r) { return !(r.size.width > 0) || !(r.size.height > 0); }

cg::Rect intersect(const cg::Rect& a, const cg::Rect& b) {
    double x0 = std::max(a.origin.x, b.origin.x), y0 = std::max(a.origin.y, b.origin.y);
    double x1 = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
    double y1 = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
    // Rectangles that merely touch have no common area and give the zero rectangle, which empty()
    // recognises.
    if (!(x1 > x0) || !(y1 > y0)) return cg::Rect{};
    return cg::Rect{{x0, y0}, {x1 - x0, y1 - y0}};
}

cg::Rect unite(const cg::Rect& a, const cg::Rect& b) {
    // An empty rectangle must not take part: joining one at (0, 0) to a rectangle from 50 to 60
    // would stretch the result over 0 to 60.
    if (empty(a)) return b;
    if (empty(b)) return a;
    double x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
    double x1 = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
    double y1 = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
    return cg::Rect{{x0, y0}, {x1 - x0, y1 - y0}};
}

// The smallest rectangle of whole pixels holding the rectangle under t.
cg::Rect device_box(const cg::Affine& t, const Rect& r) {
    // All four corners are mapped because a flip swaps which of them is lowest: under a flip at
    // height 100, y 10 to 30 becomes 90 to 70.
    cg::Point c[4] = {t.apply({r.origin.x, r.origin.y}), t.apply({r.max_x(), r.origin.y}),
                      t.apply({r.origin.x, r.max_y()}), t.apply({r.max_x(), r.max_y()})};
    double x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (const cg::Point& p : c) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return cg::Rect{};
    // Rounded to the nearest pixel edge, so that views sharing an edge at a
    // fractional position neither overlap nor leave a gap.
    x0 = std::round(x0), y0 = std::round(y0), x1 = std::round(x1), y1 = std::round(y1);
    // A view ending at 10.4 and its neighbour starting there both go to 10. A view lying between
    // 10.1 and 10.4 shrinks to nothing and is not drawn.
    return cg::Rect{{x0, y0}, {x1 - x0, y1 - y0}};
}

// A side of a bitmap for a length in points: whole pixels, 0 for lengths
// that are not positive or not numbers; beyond any surface's limit is left
// for the bitmap layer to refuse.
int pixel_side(double v) { return std::isfinite(v) && v > 0 ? int(std::min(v, 1e6)) : 0; }

Rect to_rect(const cg::Rect& r) { return Rect{{r.origin.x, r.origin.y}, {r.size.width, r.size.height}}; }

// Window base coordinates (y up from the bottom left) onto the pixels of a
// bitmap of the window's height (y down from the top left).
cg::Affine window_to_pixels(double window_height) { return cg::Affine{1, 0, 0, -1, 0, window_height}; }

// The clip a view gives one of its subviews: what of the view shows, and
// for a scroll view's document only the area beside the scrollers.
cg::Rect clip_for_subview(View* v, View* sub, const cg::Affine& to_device, const cg::Rect& shown) {
    auto* sv = dynamic_cast<ScrollView*>(v);
    if (!sv || sub->id != sv->document) return shown;
    // Hit testing applies the same limit to the document, so what is cut off here takes no clicks
    // either.
    return intersect(shown, device_box(to_device, sv->content_area()));
}

// The visible area (pixels) of every marked view, united; marks of the
// views reached are cleared. Hidden views keep theirs for when they show.
void collect_marked(View* v, const cg::Affine& window_to_device, const cg::Rect& clip, cg::Rect* dirty) {
    if (!v || v->hidden) return;
    cg::Affine to_device = cg::concat(view_to_window(v), window_to_device);
    cg::Rect shown = intersect(device_box(to_device, v->bounds), clip);
    // A button's highlight set by a tracking loop, past the setters, shows.
    if (auto* b = dynamic_cast<Button*>(v); b && b->highlighted != b->painted_highlight) v->needs_display = true;
    if (v->needs_display) {
        // The mark is cleared even when nothing of the view shows, in which case an empty area is
        // added and the union does not grow.
        v->needs_display = false;
        *dirty = unite(*dirty, shown);
    }
    // Subviews are visited whether or not this view was marked, as a mark may sit anywhere below.
    // Each gets the area already narrowed by its ancestors, so the dirty area never reaches past
    // what shows.
    for (View* s : v->subviews) collect_marked(s, window_to_device, clip_for_subview(v, s, to_device, shown), dirty);
}

// Paints the window's background colour and title bar over the area.
void paint_window_ground(Window* w, Bitmap* into, const cg::Rect& area) {
    // The identity map means plain bitmap pixels with y growing down, so the title bar below is
    // filled from y 0.
    auto c = cg::Context::on_region(into->context(), cg::Affine{}, area);
    if (!c) return;
    auto* bg = objc::resolve_as<Color>(w->background);
    cg::Rgba colour = bg ? cg::Rgba{bg->red, bg->green, bg->blue, bg->alpha} : cg::Rgba{0.925, 0.925, 0.925, 1};
    cg::Rect all{{0, 0}, {double(into->width()), double(into->height())}};
    // Cleared first, so that a background colour that is partly transparent does not mix with the
    // pixels of the last pass.
    c->clear_rect(all);
    c->set_fill_color(colour);
    c->fill_rect(all);
    if (double bar = w->title_bar_height(); bar > 0) {
        c->set_fill_color(cg::Rgba{0.84, 0.84, 0.84, 1});
        c->fill_rect(cg::Rect{{0, 0}, {all.size.width, bar}});
    }
}

}  // namespace

GraphicsContext::~GraphicsContext() = default;

cg::Affine view_to_window(View* v) {
    // Frames and bounds only translate and flip, so three points fix the map.
    Point o = v->convert_to_window(Point{0, 0});
    Point x = v->convert_to_window(Point{1, 0});
    Point y = v->convert_to_window(Point{0, 1});
    // A flipped view at (10, 20), 50 high, in an unflipped parent maps (0, 0) to (10, 70) and (0,
    // 1) to (10, 69), which gives a y scale of -1 and an offset of (10, 70).
    return cg::Affine{x.x - o.x, x.y - o.y, y.x - o.x, y.y - o.y, o.x, o.y};
}

// Draws a view and its subtree, back to front, into the part of the bitmap inside clip. It neither
// reads nor clears needs_display, so it serves captures as well as display passes.
void Window::render_tree(View* v, Bitmap* into, const cg::Affine& window_to_device, const cg::Rect& clip) {
    if (!v || v->hidden || !into || !into->context()) return;
    cg::Affine to_device = cg::concat(view_to_window(v), window_to_device);
    cg::Rect shown = intersect(device_box(to_device, v->bounds), clip);
    // An empty area ends the descent for the subtree too, because subviews are clipped to what
    // shows of this view.
    if (empty(shown)) return;
    // The view's own drawing code may take it out of the tree, and it is still used after that.
    objc::retain(v);
    auto* ctx = objc::alloc_as<GraphicsContext>(classes().graphics_context);
    ctx->bitmap = into;
    ctx->view_rect = to_rect(device_box(to_device, v->bounds));
    ctx->flipped = v->flipped();
    ctx->view = v->id;
    // Limited to the visible part, so drawing beyond the bounds or under the scrollers leaves no
    // pixels there.
    ctx->cg = cg::Context::on_region(into->context(), to_device, shown);
    // The previous context comes back after drawRect:, since one drawing can start another, for
    // example by caching a view's display.
    Id saved = g_current_context;
    g_current_context = ctx->id;
    // The area to draw, in the view's coordinates.
    cg::Affine back = cg::invert(to_device);
    cg::Rect dirty = device_box(back, to_rect(shown));
    // Mapping back works in whole units and can come out slightly larger than the view, so the
    // result is cut to the bounds.
    dirty = intersect(dirty, cg::Rect{{v->bounds.origin.x, v->bounds.origin.y}, {v->bounds.size.width, v->bounds.size.height}});
    // The layer lies beneath the view's own drawing, and the subviews come on top of both.
    if (Layer* l = v->layer_object()) l->paint(ctx->cg.get(), v->bounds);
    objc::send(v, sels().draw_rect, to_rect(dirty));
    g_current_context = saved;
    objc::release(ctx);
    // The list is copied and its members retained, because drawing one subview may remove or
    // release another.
    std::vector<View*> subs = v->subviews;
    for (View* s : subs) objc::retain(s);
    for (View* s : subs) {
        // A subview the drawing removed is not drawn.
        if (s->superview == v->id) render_tree(s, into, window_to_device, clip_for_subview(v, s, to_device, shown));
        objc::release(s);
    }
    // The ring comes after the subviews so that they cannot cover it.
    if (focus_ring_view(v->window_object()) == v) {
        std::unique_ptr<cg::Context> ring = cg::Context::on_region(into->context(), to_device, shown);
        draw_focus_ring(ring.get(), v);
    }
    objc::release(v);
}

void Window::display_pass() {
    // A pass inside a pass (a drawRect: that runs the loop) would replace the
    // store the outer one draws into; the outer pass draws what is marked.
    if (!visible || closed || !frame_view || displaying) return;
    int w = pixel_side(frame.size.width), h = pixel_side(frame.size.height);
    // The bitmap follows the frame's size. A new one holds no earlier pixels, so the whole window
    // must be drawn.
    bool fresh = !backing || backing->width() != w || backing->height() != h;
    if (fresh) backing = make_bitmap(w, h);
    cg::Affine to_device = window_to_pixels(frame.size.height);
    cg::Rect all{{0, 0}, {double(backing->width()), double(backing->height())}};
    cg::Rect dirty;
    // Documents grow to their content before the marks are read.
    lay_out_scroll_views(frame_view);
    collect_marked(frame_view, to_device, all, &dirty);
    // This comes after the collection, which has then cleared the marks that the full drawing will
    // satisfy.
    if (fresh) dirty = all;
    if (empty(dirty)) return;
    objc::retain(this);
    displaying = true;
    // The ground wipes the whole dirty area, so the tree is drawn again from the frame view down:
    // unmarked views that overlap the area have lost their pixels as well.
    paint_window_ground(this, backing.get(), dirty);
    render_tree(frame_view, backing.get(), to_device, dirty);
    displaying = false;
    // The presenter is told the changed area in pixels counted from the top left.
    presenter()->window_displayed(this, to_rect(dirty));
    objc::release(this);
}

std::unique_ptr<Bitmap> Window::capture() {
    // Draws into a bitmap of its own, apart from the backing store, so it also works for a window
    // that is not shown.
    auto out = make_bitmap(pixel_side(frame.size.width), pixel_side(frame.size.height));
    cg::Rect all{{0, 0}, {double(out->width()), double(out->height())}};
    if (empty(all)) return out;
    objc::retain(this);
    lay_out_scroll_views(frame_view);
    paint_window_ground(this, out.get(), all);
    render_tree(frame_view, out.get(), window_to_pixels(frame.size.height), all);
    objc::release(this);
    return out;
}

std::unique_ptr<Bitmap> cache_display(View* v, const Rect& r) {
    // Sides are rounded up, so a rectangle 10.2 wide gets 11 pixels and loses no partial column.
    auto out = make_bitmap(pixel_side(std::ceil(r.size.width)), pixel_side(std::ceil(r.size.height)));
    if (!v || !out->context()) return out;
    // The rectangle's pixels start at the bitmap's corner.
    cg::Affine to_window = view_to_window(v);
    // With height 0 the flip just negates y. A view rectangle at window (20, 30), 40 by 10, lands
    // at y -40 to -30, and the shift by (-20, 40) brings its top left corner to (0, 0).
    cg::Affine flip = window_to_pixels(0);
    cg::Rect placed = device_box(cg::concat(to_window, flip), r);
    cg::Affine to_device = cg::concat(flip, cg::Affine::translation(-placed.origin.x, -placed.origin.y));
    Window::render_tree(v, out.get(), to_device, cg::Rect{{0, 0}, {double(out->width()), double(out->height())}});
    return out;
}

// ---- scroll views ----

Rect ScrollView::content_area() {
    Rect area = bounds;
    // The vertical scroller takes its width off the right side, so the origin's x stays. Hidden
    // scrollers take nothing.
    if (Scroller* v = scroller(true); v && !v->hidden) area.size.width = std::max(0.0, area.size.width - v->frame.size.width);
    if (Scroller* hs = scroller(false); hs && !hs->hidden) {
        double strip = hs->frame.size.height;
        // The strip is where the scroller sits: the low or the high y edge.
        if (hs->frame.origin.y <= bounds.origin.y + area.size.height / 2) area.origin.y += strip;
        // With bounds of 200 by 100, both scrollers 15 thick and the horizontal one at y 0, the
        // area is 185 by 85 from (0, 15).
        area.size.height = std::max(0.0, area.size.height - strip);
    }
    return area;
}

Rect ScrollView::document_visible_rect() {
    auto* doc = objc::resolve_as<View>(document);
    Rect area = content_area();
    if (!doc) return Rect{{0, 0}, area.size};
    // The result is in the document's coordinates, and a document smaller than the area limits its
    // size.
    Size shown{std::min(area.size.width, doc->bounds.size.width), std::min(area.size.height, doc->bounds.size.height)};
    return Rect{scroll_origin, shown};
}

void ScrollView::place_scrollers() {
    Size size = bounds.size;
    if (Scroller* v = scroller(true)) {
        double w = v->frame.size.width;
        // The thickness stays while the length follows the view; a view narrower than the scroller
        // puts it at 0 instead of a negative position.
        v->set_frame(Rect{{std::max(0.0, size.width - w), v->frame.origin.y}, {w, size.height}});
    }
    if (Scroller* h = scroller(false)) {
        double sh = h->frame.size.height;
        bool low = h->frame.origin.y <= (bounds.origin.y + size.height) / 2;
        h->set_frame(Rect{{h->frame.origin.x, low ? h->frame.origin.y : std::max(0.0, size.height - sh)}, {size.width, sh}});
    }
}

void ScrollView::scroll_to(Point origin) {
    auto* doc = objc::resolve_as<View>(document);
    if (!doc) return;
    Rect area = content_area();
    // A document that fits the area has a range of 0 and so stays at its start.
    double max_x = std::max(0.0, doc->frame.size.width - area.size.width);
    double max_y = std::max(0.0, doc->frame.size.height - area.size.height);
    // A position that is not finite becomes 0, as clamping would let a value that is not a number
    // through.
    auto clamp = [](double v, double hi) { return std::isfinite(v) ? std::clamp(v, 0.0, hi) : 0.0; };
    scroll_origin = Point{clamp(origin.x, max_x), clamp(origin.y, max_y)};
    // Place the document so that scroll_origin lands at the area's corner:
    // its low corner when the two count y the same way, its top otherwise.
    Point at{area.origin.x - scroll_origin.x, area.origin.y - scroll_origin.y};
    // With an area 100 high and a document 300 high, position 0 gives y -200, which puts the
    // document's far edge at the area's top. Scrolling by 50 raises it to -150.
    if (doc->flipped() != flipped())
        at.y = scroll_origin.y + area.origin.y + area.size.height - doc->frame.size.height;
    doc->set_frame_origin(at);
    needs_display = true;
    // The scrollers are updated through this message, so scrolling by wheel, scroller or program
    // keeps them in step.
    objc::send(this, objc::sel("reflectScrolledClipView:"), static_cast<Object*>(doc));
}

void ScrollView::scroll_by_scroller(Scroller* sc) {
    auto* doc = objc::resolve_as<View>(document);
    if (!sc || !doc) return;
    bool vertical = sc->id == vertical_scroller;
    Rect area = content_area();
    double page = vertical ? area.size.height : area.size.width;
    // The range is how far the view can travel: a document of 300 in an area of 100 leaves 200.
    double range = std::max(0.0, vertical ? doc->frame.size.height - page : doc->frame.size.width - page);
    // How far from the top (vertical) or the left the view is now.
    double from_start = vertical ? (doc->flipped() ? scroll_origin.y : range - scroll_origin.y) : scroll_origin.x;
    switch (sc->hit_part) {
    case PART_DECREMENT_PAGE: from_start -= page; break;
    case PART_INCREMENT_PAGE: from_start += page; break;
    case PART_KNOB: from_start = std::clamp(sc->value, 0.0, 1.0) * range; break;
    // The other parts move nothing, and returning here also avoids a needless redraw.
    default: return;
    }
    from_start = std::clamp(from_start, 0.0, range);
    Point o = scroll_origin;
    if (vertical) o.y = doc->flipped() ? from_start : range - from_start;
    else o.x = from_start;
    scroll_to(o);
}

namespace {

// Points scrolled per unit of wheel delta.
constexpr double kWheelStep = 10;

// The wheel scrolls the document: a positive y delta shows what lies above,
// a positive x delta what lies to the left.
Value scroll_view_scroll_wheel(Object* self, Sel, const Value* args) {
    auto* sv = dynamic_cast<ScrollView*>(self);
    auto* e = dynamic_cast<Event*>(args[0].object());
    auto* doc = sv ? objc::resolve_as<View>(sv->document) : nullptr;
    if (!sv || !e || !doc) return Value();
    double dy = e->delta_y * kWheelStep;
    Point o = sv->scroll_origin;
    // The new position may lie outside the document, since scroll_to limits it.
    o.x -= e->delta_x * kWheelStep;
    // A delta of 3 is 30 points toward the top: y falls by 30 in a flipped document and rises by
    // 30 in an unflipped one.
    o.y += doc->flipped() ? -dy : dy;
    sv->scroll_to(o);
    return Value();
}

// Sets the scrollers from the visible part of the document.
Value scroll_view_reflect(Object* self, Sel, const Value*) {
    auto* sv = dynamic_cast<ScrollView*>(self);
    auto* doc = sv ? objc::resolve_as<View>(sv->document) : nullptr;
    if (!doc) return Value();
    Rect area = sv->content_area();
    for (bool vertical : {true, false}) {
        Scroller* sc = sv->scroller(vertical);
        if (!sc) continue;
        double whole = vertical ? doc->frame.size.height : doc->frame.size.width;
        double shown = vertical ? area.size.height : area.size.width;
        double at = vertical ? sv->scroll_origin.y : sv->scroll_origin.x;
        double range = whole - shown;
        // The knob's share of the track is the visible share of the document, at most 1. An empty
        // document counts as fully visible.
        double proportion = whole > 0 ? std::min(1.0, shown / whole) : 1.0;
        // When everything fits there is no range to divide by, and the scroller rests at 0.
        double v = range > 0 ? at / range : 0;
        // A vertical scroller counts from the top; an unflipped document's
        // origin counts from the bottom.
        if (vertical && !doc->flipped() && range > 0) v = 1 - v;
        // Compared before the new values are stored, so a scroller that did not change is not
        // redrawn.
        if (sc->value != v || sc->knob_proportion != proportion) sc->needs_display = true;
        sc->knob_proportion = proportion;
        sc->value = v;
    }
    return Value();
}

Value view_bitmap_rep_for_caching(Object*, Sel, const Value* args) {
    if (args[0].kind != Value::RECT) return Value::of(nullptr);
    const Rect& r = args[0].r;
    return Value::of(static_cast<Object*>(BitmapRep::make(pixel_side(std::ceil(r.size.width)), pixel_side(std::ceil(r.size.height)))));
}

Value view_cache_display(Object* self, Sel, const Value* args) {
    auto* v = dynamic_cast<View*>(self);
    auto* rep = dynamic_cast<BitmapRep*>(args[1].object());
    if (!v || !rep || args[0].kind != Value::RECT) return Value();
    // The rep keeps its size; the rectangle's drawing starts at its corner.
    Rect r = args[0].r;
    // The bitmap's own size replaces the one asked for, and only the rectangle's origin is used
    // from the arguments.
    if (rep->bitmap) r.size = Size{double(rep->bitmap->width()), double(rep->bitmap->height())};
    rep->bitmap = cache_display(v, r);
    return Value();
}

Value bitmap_rep_color_at(Object* self, Sel, const Value* args) {
    auto* rep = dynamic_cast<BitmapRep*>(self);
    // Without a bitmap the value is 0, which comes out as fully transparent black. Red sits in the
    // lowest byte, as in a layer's background colour.
    uint32_t rgba = rep && rep->bitmap ? rep->bitmap->pixel(int(args[0].integer()), int(args[1].integer())) : 0;
    return Value::of(static_cast<Object*>(
        Color::device((rgba & 255) / 255.0, (rgba >> 8 & 255) / 255.0, (rgba >> 16 & 255) / 255.0, (rgba >> 24) / 255.0)));
}

Value view_input_context(Object* self, Sel, const Value*) {
    auto* v = dynamic_cast<View*>(self);
    return Value::of(v ? v->context() : nullptr);
}

Value input_context_discard(Object* self, Sel, const Value*) {
    if (auto* c = dynamic_cast<InputContext*>(self)) c->discard_marked_text();
    return Value();
}

}  // namespace

namespace detail {

void register_views(FrameworkClasses& c) {
    const Selectors& s = sels();
    // NSResponder has to be defined first, since NSView and NSWindow are built on it and inherit
    // its defaults. c.object and c.bitmap_rep must already be set when this runs.
    c.responder = objc::define_class("NSResponder", c.object, []() -> Object* { return new Responder(); });
    // These events share one default, which is what makes an unhandled event climb the chain.
    for (Sel e : {s.mouse_down, s.mouse_up, s.mouse_dragged, s.right_mouse_down, s.right_mouse_up,
                  s.right_mouse_dragged, s.other_mouse_down, s.other_mouse_up, s.other_mouse_dragged, s.mouse_moved,
                  s.mouse_entered, s.mouse_exited, s.scroll_wheel, s.key_down, s.key_up, s.flags_changed})
        objc::add_method(c.responder, e, forward_event, "v@:@");
    objc::add_method(c.responder, s.accepts_first_responder, view_accepts_first_responder, "B@:");
    objc::add_method(c.responder, s.become_first_responder, responder_yes, "B@:");
    objc::add_method(c.responder, s.resign_first_responder, responder_yes, "B@:");

    c.view = objc::define_class("NSView", c.responder, []() -> Object* { return new View(); });
    objc::define_class("CALayer", c.object, []() -> Object* { return new Layer(); });
    objc::add_method(c.view, s.is_flipped, view_is_flipped, "B@:");
    objc::add_method(c.view, s.hit_test, view_hit_test, "@@:{_NSPoint=ff}");
    objc::add_method(c.view, s.draw_rect, view_draw_rect, "v@:{_NSRect=ffff}");
    objc::add_method(c.view, s.set_needs_display, view_set_needs_display, "v@:B");
    objc::add_method(c.view, s.add_subview, view_add_subview, "v@:@");
    objc::add_method(c.view, s.convert_point_from_view, view_convert_point_from_view, "{_NSPoint=ff}@:{_NSPoint=ff}@");
    objc::add_method(c.view, s.reset_cursor_rects, view_reset_cursor_rects, "v@:");
    // Replaces the forwarding default for views; a view without a menu still forwards by itself.
    objc::add_method(c.view, s.right_mouse_down, view_right_mouse_down, "v@:@");
    objc::add_method(c.view, s.menu_for_event, view_menu_for_event, "@@:@");
    objc::add_method(c.view, objc::sel("bitmapImageRepForCachingDisplayInRect:"), view_bitmap_rep_for_caching,
                     "@@:{_NSRect=ffff}");
    objc::add_method(c.view, objc::sel("cacheDisplayInRect:toBitmapImageRep:"), view_cache_display,
                     "v@:{_NSRect=ffff}@");
    objc::add_method(c.view, objc::sel("inputContext"), view_input_context, "@@:");
    objc::add_method(c.bitmap_rep, objc::sel("colorAtX:y:"), bitmap_rep_color_at, "@@:qq");
    // A separate class over the same C++ type, so a window's outer view can be told from ordinary
    // views by class.
    c.frame_view = objc::define_class("NSFrameView", c.view, []() -> Object* { return new View(); });

    c.window = objc::define_class("NSWindow", c.responder, []() -> Object* { return new Window(); });
    // The loop reaches the window through this method, so miniaturizing and full screen depend on
    // it being registered.
    objc::add_method(c.window, sel_window_step(), window_step, "v@:@");
    c.graphics_context = objc::define_class("NSGraphicsContext", c.object, []() -> Object* { return new GraphicsContext(); });
    c.input_context = objc::define_class("NSTextInputContext", c.object, []() -> Object* { return new InputContext(); });
    objc::add_method(c.input_context, objc::sel("discardMarkedText"), input_context_discard, "v@:");
}

// Kept apart from register_views because it adds to c.scroll_view, which must be defined by the
// time this is called. The wheel method replaces the forwarding default inherited from the
// responder.
void register_scrolling(FrameworkClasses& c) {
    objc::add_method(c.scroll_view, sels().scroll_wheel, scroll_view_scroll_wheel, "v@:@");
    objc::add_method(c.scroll_view, objc::sel("reflectScrolledClipView:"), scroll_view_reflect, "v@:@");
}

}  // namespace detail
}  // namespace kov::appkit

// What a focused control does with the keys that reach it: the window's
// first responder gets a key the language layer left alone, and a control
// the key-view loop gave the focus acts on the keys its kind takes, as on
// the platform:
//
//   button, check, radio   Space presses it (`performClick:`, asked by
//                          selector, so a runtime-made subclass decides
//                          what a press does)
//   pop-up button          Space, Up and Down offer its menu
//   slider                 the arrows move it by a twentieth of its range,
//                          Home and End to its ends
//   table                  Up and Down move the selection by a row, Home
//                          and End to the first and last, showing the row
//   tab view               Left and Right choose the tab beside (asking
//                          the delegate, as a click does)
//
// Every other key, and these with Command, Control or Option held, goes on
// along the responder chain (Tab to the window's key-view loop).
#include <algorithm>
#include <cmath>

#include "platform/appkit/classes.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/event.h"

namespace kov::appkit {

namespace {

Sel perform_click_selector() {
    static Sel s = objc::sel("performClick:");
    return s;
}

bool plain(const Event* e) { return !(e->modifier_flags & (kCommandMask | kControlMask | kOptionMask)); }
bool space(const Event* e) { return e->key_code == KC_SPACE || e->characters == " "; }

// The key goes on to the next responder, as an unhandled one does.
Value pass_on(Object* self, Sel cmd, const Value* args) {
    objc::Class* base = objc::get_class("NSView");
    return objc::send_super_values(self, base, cmd, args);
}

Value button_key_down(Object* self, Sel cmd, const Value* args) {
    auto* b = dynamic_cast<Button*>(self);
    auto* e = dynamic_cast<Event*>(args[0].object());
    if (!b || !e || !plain(e) || !space(e)) return pass_on(self, cmd, args);
    if (b->enabled) objc::send(b, perform_click_selector(), self);
    return Value();
}

Value button_perform_click(Object* self, Sel, const Value*) {
    if (auto* b = dynamic_cast<Button*>(self)) b->perform_click();
    return Value();
}

Value popup_key_down(Object* self, Sel cmd, const Value* args) {
    auto* p = dynamic_cast<PopUpButton*>(self);
    auto* e = dynamic_cast<Event*>(args[0].object());
    if (!p || !e || !plain(e) || !(space(e) || e->key_code == KC_UP || e->key_code == KC_DOWN))
        return pass_on(self, cmd, args);
    p->offer_menu();
    return Value();
}

Value slider_key_down(Object* self, Sel cmd, const Value* args) {
    auto* s = dynamic_cast<Slider*>(self);
    auto* e = dynamic_cast<Event*>(args[0].object());
    if (!s || !e || !plain(e)) return pass_on(self, cmd, args);
    double step = (s->max - s->min) / 20, v = s->value;
    switch (e->key_code) {
    case KC_LEFT: case KC_DOWN: v -= step; break;
    case KC_RIGHT: case KC_UP: v += step; break;
    case KC_HOME: v = s->min; break;
    case KC_END: v = s->max; break;
    default: return pass_on(self, cmd, args);
    }
    v = std::clamp(v, std::min(s->min, s->max), std::max(s->min, s->max));
    if (!s->enabled || !std::isfinite(v) || v == s->value) return Value();
    objc::Retained keep(s);
    s->value = v;
    s->needs_display = true;
    s->send_action();
    return Value();
}

Value table_key_down(Object* self, Sel cmd, const Value* args) {
    auto* t = dynamic_cast<TableView*>(self);
    auto* e = dynamic_cast<Event*>(args[0].object());
    if (!t || !e || !plain(e) || !t->move_by_key(e->key_code)) return pass_on(self, cmd, args);
    return Value();
}

Value tab_key_down(Object* self, Sel cmd, const Value* args) {
    auto* t = dynamic_cast<TabView*>(self);
    auto* e = dynamic_cast<Event*>(args[0].object());
    if (!t || !e || !plain(e) || (e->key_code != KC_LEFT && e->key_code != KC_RIGHT))
        return pass_on(self, cmd, args);
    int64_t next = t->selected + (e->key_code == KC_RIGHT ? 1 : -1);
    if (next >= 0 && next < int64_t(t->items.size())) {
        objc::Retained keep(t);
        t->select_item(next);
    }
    return Value();
}

}  // namespace

bool TableView::move_by_key(int key_code) {
    int64_t at = selected_row, row = at;
    switch (key_code) {
    case KC_UP: row = at < 0 ? rows - 1 : at - 1; break;
    case KC_DOWN: row = at + 1; break;
    case KC_HOME: row = 0; break;
    case KC_END: row = rows - 1; break;
    default: return false;
    }
    if (!enabled || rows <= 0) return true;
    row = std::clamp<int64_t>(row, 0, rows - 1);
    objc::Retained keep(this);
    if (row != at || selected_rows.size() != 1) select_row(row);
    scroll_row_to_visible(row);
    return true;
}

namespace detail {

void register_control_keys(FrameworkClasses& c) {
    Sel key = sels().key_down;
    objc::add_method(c.button, key, button_key_down, "v@:@");
    objc::add_method(c.button, perform_click_selector(), button_perform_click, "v@:@");
    objc::add_method(c.popup_button, key, popup_key_down, "v@:@");
    objc::add_method(c.slider, key, slider_key_down, "v@:@");
    objc::add_method(c.table_view, key, table_key_down, "v@:@");
    objc::add_method(c.tab_view, key, tab_key_down, "v@:@");
}

}  // namespace detail
}  // namespace kov::appkit

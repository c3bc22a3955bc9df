#include "backend/window-delegate.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "backend/associated-keys.h"
#include "backend/classes.h"
#include "backend/events.h"
#include "backend/gui.h"
#include "backend/send-event.h"
#include "backend/utilities.h"
#include "datatypes/event.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "platform/appkit/application.h"
#include "platform/appkit/run-loop.h"
#include "platform/appkit/views.h"
#include "runtime/collector.h"

namespace kov::backend {

using appkit::Window;
using objc::Object;
using objc::Sel;
using objc::Value;

namespace {

constexpr int kOffsetBit = 1;  // the face's changed bits (state cell 2)
constexpr int kSizeBit = 2;

enum RecordedState : uint32_t { kNormal = 0, kZoomed = 1, kFullScreen = 2 };

Window* window_of(Object* self) { return dynamic_cast<Window*>(self); }

uint32_t recorded(Window* w) { return objc::get_associated(w, keys::kWindowState); }
void record(Window* w, uint32_t state) { objc::set_associated(w, keys::kWindowState, state, objc::kAssign); }

// Zoomed: resizable, not in full screen, and the framework says zoomed.
bool is_zoomed(Window* w) {
    return (w->style_mask & appkit::STYLE_RESIZABLE) && !(w->style_mask & appkit::STYLE_FULL_SCREEN) && w->zoomed;
}
void record_zoomed(Window* w) { record(w, is_zoomed(w) ? kZoomed : kNormal); }

// An event for the window, which stays alive across the actor.
void window_event(Window* w, uint32_t code) {
    objc::Retained keep(w);
    gui::make_event(w, 0, code);
}

// The window's face in `face` (rooted by the caller); false when the
// window carries none.
bool face_of(Window* w, Cell* face) { return gui::view_has_face(w) && gui::get_face_obj(w, face); }

Value should_close(Object* self, Sel, const Value*) {
    // The window goes only when the language layer removes its face.
    if (Window* w = window_of(self)) window_event(w, event::EVT_CLOSE);
    return Value::of(false);
}

Value will_close(Object* self, Sel, const Value*) {
    Window* w = window_of(self);
    if (!w) return Value();
    std::vector<uint32_t>& stack = gui::state().modal_stack;
    uint32_t id = objc::id_of(w);
    for (size_t i = 0; i + 1 < stack.size();) {
        if (stack[i] == id) stack[i] = 0;
        if (stack[i + 1] == id) {
            uint32_t before = stack[i];
            stack.erase(stack.begin() + long(i), stack.begin() + long(i) + 2);
            if (Window* b = objc::resolve_as<Window>(before)) b->make_key_and_order_front();
            continue;
        }
        i += 2;
    }
    return Value();
}

// The window asks for the field editor of the text control about to be
// edited: the control is recorded, so that sendEvent: makes its key events
// while the editor holds the focus, and the window's own editor serves.
Value will_return_field_editor(Object* self, Sel, const Value* args) {
    if (Window* w = window_of(self))
        objc::set_associated(w, keys::kEditedControl, objc::id_of(args[1].object()), objc::kAssign);
    return Value::of(nullptr);
}

Value did_move(Object* self, Sel, const Value*) {
    Window* w = window_of(self);
    if (!w) return Value();
    Cell face;
    gc::Roots roots;
    roots.add(&face);
    bool waiting = recorded(w) == kFullScreen && face_of(w, &face) && changed_bit(&face, kOffsetBit);
    if (!waiting && face_of(w, &face)) {
        // Top-left origin on the main screen, whole points.
        const appkit::Rect& f = w->frame;
        auto x = float(int32_t(f.origin.x));
        auto y = float(int32_t(gui::state().screen_height - (f.origin.y + f.size.height)));
        if (Cell* offset = gui::facet(&face, gui::FACE_OBJ_OFFSET)) point2d::make_at(offset, x, y);
    }
    window_event(w, event::EVT_MOVE);
    return Value();
}

Value did_resize(Object* self, Sel, const Value*) {
    Window* w = window_of(self);
    if (!w) return Value();
    objc::Retained keep(w);
    Cell face;
    gc::Roots roots;
    roots.add(&face);
    bool full = recorded(w) == kFullScreen;
    bool waiting = full && face_of(w, &face) && changed_bit(&face, kSizeBit);
    // The face holds the new size before its actors hear of it.
    if (!waiting && face_of(w, &face)) {
        appkit::View* content = w->content_view();
        appkit::Size s = content ? content->frame.size : w->content_rect().size;
        if (Cell* size = gui::facet(&face, gui::FACE_OBJ_SIZE)) {
            if (objc::get_associated(w, keys::kSizeIsPair))
                pair::make_at(size, int32_t(s.width), int32_t(s.height));
            else
                point2d::make_at(size, float(s.width), float(s.height));
        }
    }
    gui::make_event(w, 0, event::EVT_RESIZING);
    if (w->closed || waiting) return Value();
    if (full || (w->style_mask & appkit::STYLE_FULL_SCREEN) || w->miniaturized) return Value();
    bool zoomed = is_zoomed(w);
    if (zoomed != (recorded(w) != kNormal)) {
        record(w, zoomed ? kZoomed : kNormal);
        gui::make_event(w, 0, event::EVT_RESIZE);
    }
    return Value();
}

Value did_end_live_resize(Object* self, Sel, const Value*) {
    if (Window* w = window_of(self)) window_event(w, event::EVT_RESIZE);
    return Value();
}

Value will_change_full_screen(Object* self, Sel, const Value*) {
    if (Window* w = window_of(self)) {
        record(w, kFullScreen);
        objc::set_associated(w, keys::kFullScreenTransition, 1, objc::kAssign);
    }
    return Value();
}

Object* application() { return objc::resolve(gui::state().application); }

// The end of a transition. Called with the application object it applies
// pending requests at once; with a notification it defers itself, with no
// argument, to the next pass of the loop, where the transition ends.
void end_transition(Window* w, Sel cmd, Object* argument) {
    if (argument && argument == application()) {
        gui::apply_window_state(w);
    } else if (argument) {
        appkit::loop::defer(w, cmd, nullptr);
    } else {
        objc::Retained keep(w);
        objc::set_associated(w, keys::kFullScreenTransition, 0, objc::kAssign);
        gui::make_event(w, 0, event::EVT_RESIZE);
        if (!w->closed) gui::apply_window_state(w);
    }
}

Sel did_enter_selector() {
    static Sel s = objc::sel("windowDidEnterFullScreen:");
    return s;
}

Value did_enter_full_screen(Object* self, Sel cmd, const Value* args) {
    if (Window* w = window_of(self)) end_transition(w, cmd, args ? args[0].object() : nullptr);
    return Value();
}

Value did_exit_full_screen(Object* self, Sel, const Value* args) {
    Window* w = window_of(self);
    if (!w) return Value();
    if (objc::get_associated(w, keys::kResizableAdded)) {
        objc::set_associated(w, keys::kResizableAdded, 0, objc::kAssign);
        w->style_mask &= ~uint64_t(appkit::STYLE_RESIZABLE);
    }
    if (objc::get_associated(w, keys::kFullScreenRequest) == 3) {
        objc::set_associated(w, keys::kFullScreenRequest, 0, objc::kAssign);
        if (is_zoomed(w)) w->zoom();
    }
    record_zoomed(w);
    objc::Retained keep(w);
    Cell face;
    gc::Roots roots;
    roots.add(&face);
    if (face_of(w, &face)) apply_geometry_now(&face);
    if (!w->closed) end_transition(w, did_enter_selector(), args ? args[0].object() : nullptr);
    return Value();
}

Value did_miniaturize(Object* self, Sel, const Value*) {
    if (Window* w = window_of(self)) window_event(w, event::EVT_RESIZE);
    return Value();
}

Value did_deminiaturize(Object* self, Sel, const Value*) {
    Window* w = window_of(self);
    if (!w) return Value();
    objc::Retained keep(w);
    record_zoomed(w);
    gui::make_event(w, 0, event::EVT_RESIZE);
    if (!w->closed) appkit::loop::defer(w, did_enter_selector(), application());
    return Value();
}

Value convert_point(Object* self, Sel cmd, const Value* args) {
    Window* w = window_of(self);
    return objc::send_values(w ? w->content_view() : nullptr, cmd, args);
}

Value did_unhide(Object*, Sel, const Value*) {
    auto* app = appkit::Application::shared();
    if (!app) return Value();
    std::vector<objc::Id> windows = app->windows;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        Object* w = objc::resolve(*it);
        if (w && objc::responds_to(w, did_enter_selector())) appkit::loop::defer(w, did_enter_selector(), app);
    }
    return Value();
}

// A script's full-screen or restore request (set by send-event), started
// once the window shows and no transition runs; the window delegate ends
// what this starts.
void apply_window_state(Object* obj) {
    Window* w = window_of(obj);
    if (!w) return;
    uint32_t request = objc::get_associated(w, keys::kFullScreenRequest);
    if ((request != 1 && request != 2) || !w->visible || objc::get_associated(w, keys::kFullScreenTransition))
        return;
    objc::set_associated(w, keys::kFullScreenRequest, 0, objc::kAssign);
    objc::Retained keep(w);
    if (request == 1) {
        w->collection_behavior = 0x80;
        if (!(w->style_mask & appkit::STYLE_RESIZABLE)) {
            // Full screen needs a resizable window: the bit goes again
            // when the window leaves full screen.
            objc::set_associated(w, keys::kResizableAdded, w->id, objc::kAssign);
            w->style_mask |= appkit::STYLE_RESIZABLE;
        }
        if (!(w->style_mask & appkit::STYLE_FULL_SCREEN)) w->toggle_full_screen();
        return;
    }
    if (w->style_mask & appkit::STYLE_FULL_SCREEN) {
        objc::set_associated(w, keys::kFullScreenRequest, 3, objc::kAssign);
        w->toggle_full_screen();
    } else if (is_zoomed(w)) {
        w->zoom();
    }
    if (!w->closed) w->collection_behavior = 0;
}

// A window that takes or leaves the keys tells its face: the window
// actors' `on-focus` and `on-unfocus`.
Value did_become_key(Object* self, Sel, const Value*) {
    if (Window* w = window_of(self); w && gui::view_has_face(w)) window_event(w, event::EVT_FOCUS);
    return Value();
}

Value did_resign_key(Object* self, Sel, const Value*) {
    if (Window* w = window_of(self); w && gui::view_has_face(w)) window_event(w, event::EVT_UNFOCUS);
    return Value();
}

void show_window_hook(const Cell*, Object* window) {
    if (window) gui::show_window(window->id);
}

}  // namespace

void install_window_delegate() {
    struct Hook {
        const char* selector;
        objc::Imp imp;
    };
    static const Hook hooks[] = {
        {"windowShouldClose:", should_close},
        {"windowWillClose:", will_close},
        {"windowDidMove:", did_move},
        {"windowDidResize:", did_resize},
        {"windowWillReturnFieldEditor:toObject:", will_return_field_editor},
        {"windowDidEndLiveResize:", did_end_live_resize},
        {"windowWillEnterFullScreen:", will_change_full_screen},
        {"windowWillExitFullScreen:", will_change_full_screen},
        {"windowDidEnterFullScreen:", did_enter_full_screen},
        {"windowDidFailToExitFullScreen:", did_enter_full_screen},
        {"windowDidExitFullScreen:", did_exit_full_screen},
        {"windowDidFailToEnterFullScreen:", did_exit_full_screen},
        {"windowDidMiniaturize:", did_miniaturize},
        {"windowDidDeminiaturize:", did_deminiaturize},
        {"windowDidBecomeKey:", did_become_key},
        {"windowDidResignKey:", did_resign_key},
        {"convertPoint:fromView:", convert_point},
        {"applicationDidUnhide:", did_unhide},
    };
    for (const Hook& h : hooks) set_method_hook(h.selector, h.imp);
    gui::set_window_state_hooks(gui::WindowStateHooks{apply_window_state, show_window_hook});
}

}  // namespace kov::backend

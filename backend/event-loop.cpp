#include "backend/event-loop.h"

#include <algorithm>

#include <cmath>

#include "backend/associated-keys.h"
#include "backend/busy.h"
#include "backend/destruction.h"
#include "backend/events.h"
#include "backend/gui.h"
#include "datatypes/symbol.h"
#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/appkit/presenter.h"
#include "platform/appkit/run-loop.h"
#include "platform/appkit/views.h"
#include "runtime/interrupt.h"
#include "runtime/platform.h"

namespace kov::gui {

namespace {

using appkit::Application;
using appkit::Event;
using appkit::View;
using appkit::Window;
using objc::Object;
namespace keys = backend::keys;

bool quit_message(const Event* e) { return e->type == appkit::APPLICATION_DEFINED && e->data1 == kQuitMessage; }

// Quit messages queued while no loop ran would end the loop at once.
void drop_queued_quit_messages(Application* app) {
    for (auto it = app->queue.begin(); it != app->queue.end();) {
        if (quit_message(*it)) {
            Event* e = *it;
            it = app->queue.erase(it);
            objc::release(e);
        } else {
            ++it;
        }
    }
}

bool base_view(const Object* o) {
    auto data = uint32_t(objc::get_ivar(o, "kov-data"));
    return data && symbol::canonical(data) == symbol::canonical(symbol::from_c_text("base"));
}

// Input the modal check looks at: mouse buttons, wheel, keys, entered and
// exited.
bool modal_checked(int type) {
    switch (type) {
        case appkit::LEFT_MOUSE_DOWN: case appkit::RIGHT_MOUSE_DOWN: case appkit::OTHER_MOUSE_DOWN:
        case appkit::LEFT_MOUSE_UP: case appkit::RIGHT_MOUSE_UP: case appkit::OTHER_MOUSE_UP:
        case appkit::SCROLL_WHEEL: case appkit::KEY_DOWN: case appkit::KEY_UP:
        case appkit::MOUSE_ENTERED: case appkit::MOUSE_EXITED:
            return true;
        default: return false;
    }
}

bool mouse_down(int type) {
    return type == appkit::LEFT_MOUSE_DOWN || type == appkit::RIGHT_MOUSE_DOWN || type == appkit::OTHER_MOUSE_DOWN;
}

}  // namespace

void post_app_event(int64_t data1) {
    auto* app = Application::shared();
    if (!app) return;
    auto* e = Event::other(appkit::APPLICATION_DEFINED, {0, 0}, 0, appkit::system_uptime(), 0, 0, data1, 0);
    app->post_event(e, false);
}

void post_quit_msg() { post_app_event(kQuitMessage); }

bool do_events(bool no_wait) {
    Application* app = Application::shared();
    if (!app) return false;
    State& s = state();

    uint32_t standing = objc::get_associated(app, keys::kStandingPool);
    if (standing) {
        objc::set_associated(app, keys::kStandingPool, 0, objc::kAssign);
        if (Object* pool = objc::resolve(standing)) objc::drain_pool(pool);
    }

    double until = appkit::loop::kNoWait;
    if (!no_wait) {
        drop_queued_quit_messages(app);
        if (s.closing) post_app_event(0);
        if (!s.loop_started) {
            app->activate();
            app->finish_launching();
            s.loop_started = true;
        }
        until = appkit::loop::kDistantFuture;
    }

    bool result = false;
    // What the loop runs (actors, timers, drawing) is no evaluation the busy
    // windows may draw in the middle of.
    LoopHandling handling;
    for (;;) {
        Object* pool = objc::push_pool();
        note_loop_pass();
        Event* e = app->next_event(appkit::kAnyEventMask, until, true);
        note_loop_pass();
        bool leave = no_wait;
        if (e) {
            result = true;
            if (quit_message(e)) leave = true;
            else objc::send(app, objc::sel("sendEvent:"), static_cast<Object*>(e));
        } else if (!no_wait && (appkit::loop::driver() || app->windows.empty())) {
            // Nothing will ever come: a test driver with no input left, or
            // no window that could still receive any.
            leave = true;
        }
        objc::drain_pool(pool);
        if (leave) break;
    }

    if (standing) {
        Object* pool = objc::alloc(objc::get_class("NSAutoreleasePool"));
        if (pool) objc::set_associated(app, keys::kStandingPool, objc::id_of(pool), objc::kAssign);
    }
    return result;
}

Window* track_mouse(Window* window, Event* e) {
    Application* app = Application::shared();
    if (!app || !e) return nullptr;
    bool from_pointer = window == nullptr;
    if (from_pointer) {
        appkit::Point at = appkit::presenter()->pointer_location();
        window = app->window_with_number(app->window_number_at(at));
        if (!window) return nullptr;
    }
    if (!window->frame_view) return nullptr;
    // The actors the callbacks reach may close the window or free views:
    // both are held until the end, and the window is answered by its id.
    objc::Id window_id = objc::id_of(window);
    objc::retain(window);
    appkit::Point p = e->location;
    if (from_pointer) {
        appkit::Point at = appkit::presenter()->pointer_location();
        p = appkit::Point{at.x - window->frame.origin.x, at.y - window->frame.origin.y};
    }
    View* view = window->hit_view(p);
    while (view && !view_has_face(view)) view = view->superview_view();
    objc::retain(view);
    State& s = state();
    if (view && !objc::get_associated(view, keys::kDisabled) && e->type == appkit::MOUSE_MOVED)
        objc::send(view, objc::sel("mouseMoved:"), static_cast<Object*>(e));
    if (objc::id_of(view) != s.view_under_mouse) {
        if (Object* old = objc::resolve(s.view_under_mouse)) {
            objc::retain(old);
            objc::send(old, objc::sel("mouseExited:"), static_cast<Object*>(e));
            objc::release(old);
        }
        s.view_under_mouse = 0;
        if (view && view->window_object() == window) {
            s.view_under_mouse = objc::id_of(view);
            objc::send(view, objc::sel("mouseEntered:"), static_cast<Object*>(e));
        }
    }
    objc::release(view);
    objc::release(window);
    return objc::resolve_as<Window>(window_id);
}

int route_key_event(Window* window, int type, Event* e) {
    if (type != appkit::KEY_DOWN && type != appkit::KEY_UP) return 1;
    Object* responder = window->first_responder_object();
    if (type == appkit::KEY_UP) {
        if (responder && base_view(responder)) {
            key_up(responder, e, false);
            return 0;
        }
        return 1;
    }
    if (responder && base_view(responder)) return base_key_down(responder, e);
    // A field editor has no face: the control it edits takes the events.
    // A window with no view focused is its own responder and takes them.
    Object* target = responder;
    if (!view_has_face(target)) target = objc::associated_object(window, keys::kEditedControl);
    if (!target || !view_has_face(target)) return 1;
    objc::Id focused = objc::id_of(window->key_view());
    objc::Retained keep(window);
    send_key_events(target, e);
    // The key belongs to the control it was pressed in: when its actors
    // moved the focus (Tab's event function does), the control that has it
    // now does not take the key too.
    return !window->closed && objc::id_of(window->key_view()) == focused ? 1 : 0;
}

objc::Value app_send_event(Object* self, objc::Sel cmd, const objc::Value* args) {
    auto* app = dynamic_cast<Application*>(self);
    auto* e = dynamic_cast<Event*>(args[0].object());
    if (!app || !e) return objc::Value();
    objc::retain(e);
    int type = e->type;
    Window* window = app->window_with_number(e->window_number);
    // Input queued for a window that has closed since goes nowhere.
    if (window && window->closed) window = nullptr;
    if (type == appkit::MOUSE_MOVED || type == appkit::LEFT_MOUSE_DRAGGED || type == appkit::RIGHT_MOUSE_DRAGGED ||
        type == appkit::OTHER_MOUSE_DRAGGED)
        window = track_mouse(window, e);

    // An actor may close the window while its event is handled.
    objc::retain(window);
    bool refused = false;
    const State& s = state();
    if (window && modal_checked(type) && view_has_face(window) && !s.modal_stack.empty() &&
        s.modal_stack.back() != objc::id_of(window)) {
        if (mouse_down(type)) appkit::beep();
        refused = true;
    }
    if (!refused && (!window || route_key_event(window, type, e)))
        objc::send_super_values(self, objc::superclass_of(self), cmd, args);
    objc::release(window);

    if (state().closing) {
        free_pending_faces();
        if (state().open_windows <= 0) {
            state().loop_started = false;
            post_quit_msg();
        }
    }
    objc::release(e);
    return objc::Value();
}

void gui_wait(double seconds) {
    bool gui = state().initialised && Application::shared();
    // The wait goes from timer to timer: each one due fires in its turn (a
    // face's `rate` ticks during a wait), then the pass at the end.
    if (appkit::loop::Driver* d = appkit::loop::driver()) {
        if (seconds > 0 && std::isfinite(seconds)) {
            double end = d->now() + seconds;
            while (d->now() < end && !interrupt::waits_should_end()) {
                double next = gui ? std::min(appkit::loop::next_timer_date(), end) : end;
                if (!d->idle(next)) break;
                if (gui && d->now() < end) do_events(true);
            }
        }
    } else if (gui && seconds > 0 && std::isfinite(seconds)) {
        double end = appkit::loop::now() + seconds;
        for (double left = seconds; left > 0 && !interrupt::waits_should_end(); left = end - appkit::loop::now()) {
            double next = appkit::loop::next_timer_date() - appkit::loop::now();
            platform::wait(std::max(0.0, std::min(left, next)));
            if (appkit::loop::now() < end) do_events(true);
        }
    } else {
        platform::wait(seconds);
    }
    if (gui) do_events(true);
}

}  // namespace kov::gui

/*
 * Runs the event side of the application. Events posted to the queue, or gathered from the
 * presenter, leave it through next_event; run_modal then hands them by the sendEvent: selector to
 * dispatch, which finds the window by number. Windows are held as ids and resolved again at each
 * use, and loops that call out to windows mostly walk a copy of the list, because a close edits
 * it. Closing a window also moves the key status on and ends a modal session running on it. The
 * register function must run before the shared application is made, since that allocates from the
 * class defined there.
 */
#include "platform/appkit/application.h"

#include <algorithm>
#include <cstdlib>

#include "platform/appkit/classes.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/presenter.h"
#include "platform/appkit/run-loop.h"

namespace kov::appkit {

namespace {

// Holds the reference that make_shared_application got from its allocation;
// forget_shared_application gives it back.
Id g_app = 0;

Value app_send_event(Object* self, Sel, const Value* args) {
    auto* app = dynamic_cast<Application*>(self);
    auto* e = dynamic_cast<Event*>(args[0].object());
    if (app && e) app->dispatch(e);
    return Value();
}

Value app_terminate(Object* self, Sel, const Value*) {
    if (auto* app = dynamic_cast<Application*>(self)) app->terminate();
    return Value();
}

// Hiding the application on this desktop, which has no hidden
// applications: its visible windows are minimised.
Value app_hide(Object* self, Sel, const Value*) {
    auto* app = dynamic_cast<Application*>(self);
    if (!app) return Value();
    std::vector<Id> open = app->windows;
    for (Id id : open)
        if (auto* w = objc::resolve_as<Window>(id); w && w->visible && !w->closed) w->miniaturize();
    return Value();
}

}  // namespace

// The caller owns the result. post_event takes a reference of its own, so a caller that posts a
// created event still has its own to release.
Event* Event::create(int type) {
    auto* e = objc::alloc_as<Event>(classes().event);
    e->type = type;
    e->timestamp = loop::now();
    return e;
}

Event* Event::make(int type) { return static_cast<Event*>(objc::autorelease(create(type))); }

Event* Event::other(int type, Point location, uint64_t flags, double timestamp, int64_t window_number, int subtype,
                    int64_t data1, int64_t data2) {
    Event* e = make(type);
    e->location = location;
    e->modifier_flags = flags;
    // Replaces the loop time that create stamped.
    e->timestamp = timestamp;
    e->window_number = window_number;
    e->subtype = subtype;
    e->data1 = data1;
    e->data2 = data2;
    return e;
}

Application::~Application() {
    for (Event* e : queue) objc::release(e);
    objc::release(objc::resolve(main_menu));
}

Application* Application::shared() { return objc::resolve_as<Application>(g_app); }

// The class counts on the first call alone; later calls answer the existing application, whatever
// class they pass.
Application* Application::shared_with_class(objc::Class* cls) {
    return objc::resolve_as<Application>(detail::make_shared_application(cls));
}

double system_uptime() { return loop::now(); }

void Application::post_event(Event* e, bool at_start) {
    if (!e) return;
    // The queue's own reference, given up when take_queued dequeues the event or when the
    // application is destroyed.
    objc::retain(e);
    if (at_start) queue.push_front(e);
    else queue.push_back(e);
}

// Even when `until` has already passed, one pass still runs due work, gathers input and draws
// before answering nullptr. Without dequeue the event stays queued, so the same call can return it
// again.
Event* Application::next_event(uint64_t mask, double until, bool dequeue) {
    for (;;) {
        loop::run_due();
        if (Event* e = take_queued(mask, dequeue)) return e;
        // What came on screen since joins the queue before anything is drawn.
        if (presenter()->collect_input()) continue;
        // Nothing waits to be handled: the end of the pass draws what was
        // marked, once for all the events handled since the last drawing.
        std::vector<Id> open = windows;
        for (Id w : open)
            if (auto* win = objc::resolve_as<Window>(w)) win->display_pass();
        // Drawing calls into program code that may post events, so the queue is checked again
        // before the deadline can end the call.
        if (Event* e = take_queued(mask, dequeue)) return e;
        if (until <= loop::now()) return nullptr;
        loop::WaitResult r = loop::wait(until);
        if (r != loop::WaitResult::NOTHING_CAN_END) continue;
        // With a driver or presenter input, the caller gets nullptr and no window is asked to
        // close.
        if (loop::driver() || presenter()->has_input()) return nullptr;
        // Nothing can ever end this wait: every open window gets one close
        // request; one that refused the last time is closed without asking.
        std::vector<Id> previous = std::move(refused_close);
        // A moved-from vector has no guaranteed contents, so it is emptied before this round's
        // refusals are recorded. A window refusing in round one is found in `previous` in round
        // two and closed outright.
        refused_close.clear();
        std::vector<Id> now_open = windows;
        for (Id id : now_open) {
            auto* w = objc::resolve_as<Window>(id);
            if (!w || w->closed) continue;
            if (std::find(previous.begin(), previous.end(), id) != previous.end()) {
                w->close();
                continue;
            }
            w->perform_close();
            // The id is resolved first because the close request may have destroyed the window,
            // and `w` may be read only if it still exists.
            if (objc::resolve_as<Window>(id) && !w->closed) refused_close.push_back(id);
        }
        // Closing may have deferred work or posted events; if the queue now holds something, the
        // loop goes round again instead of giving up.
        loop::run_due();
        if (queue.empty()) return nullptr;
    }
}

Event* Application::take_queued(uint64_t mask, bool dequeue) {
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        // Events the mask refuses keep their place and order for a later call with a wider mask.
        if (!(mask & event_mask_of((*it)->type))) continue;
        Event* e = *it;
        if (dequeue) {
            queue.erase(it);
            // Autoreleased rather than released, so the event outlives its removal until the
            // caller's pool drains.
            objc::autorelease(e);  // the queue's reference
        }
        return e;
    }
    return nullptr;
}

void Application::dispatch(Event* e) {
    if (!e) return;
    if (e->type == APPLICATION_DEFINED || e->type == APPKIT_DEFINED || e->type == SYSTEM_DEFINED) return;
    Window* w = window_with_number(e->window_number);
    if (!w || w->closed) return;  // an event for a closed window is dropped
    // A running modal session takes the events of its own window only.
    if (Window* modal = objc::resolve_as<Window>(modal_window); modal && modal != w) {
        if (e->type == LEFT_MOUSE_DOWN || e->type == RIGHT_MOUSE_DOWN || e->type == OTHER_MOUSE_DOWN) beep();
        // Mouse moves still reach windows outside the modal session; other events for them stop
        // here, presses with a beep.
        if (e->type != MOUSE_MOVED) return;
    }
    // A handler may run a modal loop that dispatches further events, so the outer event is put
    // back afterwards.
    Id outer = current_event;
    current_event = e->id;
    w->dispatch(e);
    current_event = outer;
}

Object* Application::target_for_action(Sel action) {
    std::vector<Object*> chain;
    if (auto* kw = objc::resolve_as<Window>(key_window)) {
        for (Responder* r = kw->first_responder_object(); r; r = next_responder_of(r)) {
            chain.push_back(r);
            if (r == kw) break;
        }
        // The responder chain may be empty or end before reaching the window, so the window is
        // added unless it is already last.
        if (chain.empty() || chain.back() != kw) chain.push_back(kw);
        chain.push_back(objc::resolve(kw->delegate));
    }
    chain.push_back(this);
    chain.push_back(objc::resolve(delegate));
    for (Object* o : chain)
        if (o && objc::responds_to(o, action)) return o;
    return nullptr;
}

bool Application::answers_action(Sel action, Object* target) {
    Object* to = !action ? nullptr : target ? target : target_for_action(action);
    return to && objc::responds_to(to, action);
}

bool Application::send_action(Sel action, Object* target, Object* from) {
    if (!action) return false;
    Object* to = target ? target : target_for_action(action);
    // An explicit target that lacks the action fails here; the responder chain is not tried in its
    // place.
    if (!to || !objc::responds_to(to, action)) return false;
    objc::send(to, action, from);
    return true;
}

Window* Application::window_with_number(int64_t number) {
    // A window's number is its object id. Without the upper bound the cast would keep the low 32
    // bits, and 4294967297 would find the object with id 1.
    if (number <= 0 || number > int64_t(UINT32_MAX)) return nullptr;
    return objc::resolve_as<Window>(uint32_t(number));
}

int64_t Application::window_number_at(Point p) {
    for (Id id : windows) {
        auto* w = objc::resolve_as<Window>(id);
        if (w && w->visible && !w->closed && w->frame.contains(p)) return id;
    }
    return 0;
}

void Application::terminate() {
    Object* d = objc::resolve(delegate);
    if (d && objc::responds_to(d, sels().application_should_terminate) &&
        objc::send(d, sels().application_should_terminate, static_cast<Object*>(this)).integer() != 1)
        return;
    // Set before the close requests, so code they run can already see it. A window that refuses to
    // close does not stop the exit.
    terminated = true;
    // Every window is asked to close first, as its close button asks: what
    // a program does when its windows close (a console saves its settings
    // and ends there) is not lost to a quit from the menu or its key.
    std::vector<Id> open = windows;
    for (Id id : open)
        if (auto* w = objc::resolve_as<Window>(id); w && w->visible && !w->closed) w->perform_close();
    // The process ends here, as it does when the platform terminates an
    // application: what is buffered goes out first.
    std::fflush(nullptr);
    std::exit(0);
}

int64_t Application::run_modal(Window* w) {
    if (!w) return 0;
    // Sessions can nest: the outer window and stop flag are saved here and restored once the inner
    // loop ends.
    Id saved = modal_window;
    bool saved_stop = modal_stopped;
    modal_window = w->id;
    modal_stopped = false;
    modal_code = 0;
    w->make_key_and_order_front();
    w->select_initial_key_view();
    while (!modal_stopped && objc::resolve(w->id) && !w->closed) {
        // A pool for each pass frees the dequeued event and other temporaries, which would
        // otherwise pile up for the length of the session.
        Object* pool = objc::push_pool();
        Event* e = next_event(kAnyEventMask, loop::kDistantFuture, true);
        if (e) objc::send(this, sels().send_event, static_cast<Object*>(e));
        objc::drain_pool(pool);
        // With a driver, next_event closes no windows when nothing can end the wait, so the
        // session ends here instead of spinning.
        if (!e && loop::driver()) break;
    }
    int64_t code = modal_code;
    modal_window = saved;
    modal_stopped = saved_stop;
    return code;
}

// Nothing is unwound here; run_modal sees the flag once the current event has been handled. A
// session ended by its window closing keeps the code 0 unless one was set.
void Application::stop_modal(int64_t code) {
    modal_code = code;
    modal_stopped = true;
}

void Application::activate() { active = true; }
void Application::finish_launching() { launched = true; }

void Application::window_opened(Window*) {}

void Application::window_ordered_front(Window* w) {
    // Removing the id first keeps it single in the list: with 3, 7, 9 open, ordering 9 front gives
    // 9, 3, 7.
    windows.erase(std::remove(windows.begin(), windows.end(), w->id), windows.end());
    windows.insert(windows.begin(), w->id);
}

void Application::window_closed(Window* w) {
    windows.erase(std::remove(windows.begin(), windows.end(), w->id), windows.end());
    bool was_key = key_window == w->id;
    // Cleared before pass_key_on, which does nothing while a key window is set.
    if (was_key) key_window = 0;
    if (main_window == w->id) main_window = 0;
    if (modal_window == w->id) modal_stopped = true;
    if (was_key) pass_key_on(w->id);
}

void Application::pass_key_on(Id leaving) {
    // The keys go on to the front window that is left, as on a desktop.
    if (key_window) return;
    for (Id id : windows) {
        auto* next = objc::resolve_as<Window>(id);
        if (id != leaving && next && next->visible && !next->closed) {
            // The walk ends right after this call, so it does not matter if make_key changes the
            // window list.
            next->make_key();
            return;
        }
    }
}

namespace detail {

// Needs the responder and object classes already defined in `c`, as they are the parents here. The
// encoding "v@:@" means no result, then the receiver, the selector and one object argument.
void register_application(FrameworkClasses& c) {
    c.application = objc::define_class("NSApplication", c.responder, []() -> Object* { return new Application(); });
    objc::add_method(c.application, sels().send_event, app_send_event, "v@:@");
    objc::add_method(c.application, objc::sel("terminate:"), app_terminate, "v@:@");
    objc::add_method(c.application, objc::sel("hide:"), app_hide, "v@:@");
    c.event = objc::define_class("NSEvent", c.object, []() -> Object* { return new Event(); });
}

Id make_shared_application(objc::Class* cls) {
    if (auto* app = Application::shared()) return app->id;
    auto* app = objc::alloc_as<Application>(cls ? cls : classes().application);
    // A failed allocation leaves g_app unset, so a later call can try again.
    if (!app) return 0;
    g_app = app->id;
    return g_app;
}

void forget_shared_application() {
    objc::release(objc::resolve(g_app));
    g_app = 0;
}

}  // namespace detail
}  // namespace kov::appkit

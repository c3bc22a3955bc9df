// The application: the one event queue, the window list, the key window,
// modal sessions, target-action and termination.
//
// `next_event` is the only place the process waits for the user: every
// pass first runs the loop's due work (deferred performs, timers), then
// takes the first queued event the mask accepts; only when none waits does
// it run the display pass, so the events queued together are drawn once.
// An empty queue with time left waits on the run loop; a wait nothing can
// end (headless, no driver, no timer, no deferred perform, no input
// source) sends every open window one close request, as its close button
// would, and returns nil; a window that refused is closed without asking
// at the next such wait. So a script without a display never hangs.
#pragma once

#include <deque>
#include <vector>

#include "platform/appkit/appkit.h"
#include "platform/appkit/event.h"
#include "platform/appkit/views.h"

namespace kov::appkit {

class Application : public Responder {
public:
    ~Application() override;
    std::deque<Event*> queue;  // retained
    std::vector<Id> windows;   // open windows, front first
    Id key_window = 0;
    Id main_window = 0;
    Id delegate = 0;
    Id main_menu = 0;  // retained
    Id modal_window = 0;
    int64_t modal_code = 0;
    bool modal_stopped = false;
    // The event `dispatch` is handing out (currentEvent), 0 between events.
    Id current_event = 0;
    bool active = false;
    bool launched = false;
    bool terminated = false;
    std::vector<Id> refused_close;  // windows that refused the last unending wait's close request

    static Application* shared();  // nullptr before first use
    // The shared application, made of `cls` (a subclass) on first use.
    static Application* shared_with_class(objc::Class* cls);

    // nextEventMatchingMask:untilDate:inMode:dequeue: with the date as a
    // time on the loop's clock (loop::kNoWait for nil,
    // loop::kDistantFuture for the distant future). Answers an
    // autoreleased event or nullptr.
    Event* next_event(uint64_t mask, double until, bool dequeue);
    // The first queued event the mask accepts, taken off the queue with
    // dequeue (autoreleased), or nullptr.
    Event* take_queued(uint64_t mask, bool dequeue);
    void post_event(Event* e, bool at_start);
    void dispatch(Event* e);  // the default sendEvent:
    // With no key window left, the front visible window other than the one
    // leaving becomes key.
    void pass_key_on(Id leaving);
    // sendAction:to:from:. A nil target walks the key window's responder
    // chain, then the window, its delegate, the application and its delegate.
    bool send_action(Sel action, Object* target, Object* from);
    Object* target_for_action(Sel action);
    // Whether send_action would reach someone: an enabling menu offers an
    // item only then.
    bool answers_action(Sel action, Object* target);
    Window* window_with_number(int64_t number);
    int64_t window_number_at(Point screen_point);  // frontmost window holding it, 0 for none
    // Asks the delegate (an answer other than 1 keeps the application),
    // then ends the process with status 0.
    void terminate();
    // A modal loop on `w` until stop_modal; answers the code.
    int64_t run_modal(Window* w);
    void stop_modal(int64_t code);
    void activate();
    void finish_launching();

    // Framework bookkeeping.
    void window_opened(Window* w);
    void window_ordered_front(Window* w);
    void window_closed(Window* w);
};

double system_uptime();

}  // namespace kov::appkit

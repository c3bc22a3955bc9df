// The GUI event loop and its wake-up events.
//
// One thread: a loop runs only while language code waits in it (`view`,
// `do-events`, a modal window, `wait`), nested inside the evaluation that
// started it. A blocking loop ends only on its own quit message, which
// travels through the ordinary event queue behind the events already
// there; a wake-up with data1 0 only makes the loop run a pass (deferred
// destruction rides on that pass). Each loop ends on the first quit
// message it takes, so `stop-events` ends the innermost loop only.
//
// At its start a blocking loop removes the quit messages already queued
// (posted while no loop ran, they would end it at once) and leaves every
// other queued event in place, in order, to be dispatched.
//
// The application's `sendEvent:` tracks the pointer (entered, exited and
// moved views), refuses input to face-backed windows under a modal window
// (a mouse down beeps), routes keys to base views and text controls, frees
// the windows waiting in the close queue and ends the blocking loop when
// the last window has gone.
#pragma once

#include <cstdint>

#include "platform/objc/runtime.h"

namespace kov::appkit {
class Event;
class Window;
}  // namespace kov::appkit

namespace kov::gui {

constexpr int64_t kQuitMessage = 0x3021;

// Posts an application-defined event with `data1` behind the queued ones.
void post_app_event(int64_t data1);
// Ends the innermost blocking loop (the `exit-event-loop` routine).
void post_quit_msg();

// Runs the loop: one pass without waiting, or until a quit message. True
// when at least one event was taken from the queue.
bool do_events(bool no_wait);

// `sendEvent:` of the application class.
objc::Value app_send_event(objc::Object* self, objc::Sel cmd, const objc::Value* args);
// The window the pointer is over (the event's own, or found from the
// pointer when nil), after sending entered, exited and moved to the views.
appkit::Window* track_mouse(appkit::Window* window, appkit::Event* e);
// Key routing for `sendEvent:`; 1 when the default dispatch is still to run.
int route_key_event(appkit::Window* window, int type, appkit::Event* e);

// The `wait` native's GUI step: sleeps through the loop's clock (the test
// driver's virtual clock when one is attached), then one pass without
// waiting once the GUI has started. Installed at start-up.
void gui_wait(double seconds);

}  // namespace kov::gui

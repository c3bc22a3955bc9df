// The backend's side of event values: what an event reads from the native
// objects (its face, offset, wheel delta and composed text), the synthetic
// events a script sends (`gui::os_send_event`) and the routines `event?`,
// `send-event-os` and `find-flag?`.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::objc {
class Object;
}

namespace kov::gui {

// Installs the native reads of event values (event::set_native_reader) and
// fills the routine slots of `event?`, `send-event-os` and `find-flag?`.
// Start-up step 13, with the event datatype.
void install_event_reader();

// What the window parts of the backend do for window-state events; each is
// a no-op until installed.
struct WindowStateHooks {
    void (*apply_window_state)(objc::Object* window);     // full-screen request applied
    void (*show_window)(const Cell* face, objc::Object* window);  // focus to `selected`
};
void set_window_state_hooks(const WindowStateHooks& hooks);
// Runs the installed apply_window_state hook, if any, for the window.
void apply_window_state(objc::Object* window);

// Performs a synthetic event made by `make event!`; queued? has no effect
// (every event is dispatched before the call returns). Answers false for
// every refusal: no field block, no face object, a face that is not shown
// (state cell 1 no handle of a live native object), a window-state event
// for a non-window or one the face's flags forbid, `click` and the codes no
// native event exists for. Mouse, wheel and key events attach the
// synthetic-event record (picked, offset) to the native object and make the
// event with the event's modifier and button bits; a key event also carries
// its character, and a `key` for a text field appends the character to the
// field and its face's `text`. A `down` or `up` on a button sets or clears
// its highlight. Nothing after the event is done when the actor rebuilt or
// destroyed the face.
bool os_send_event(const Cell* event, bool queued);

// find-flag?: a word facet is the flag; a block holds it as a word! or
// lit-word! item; anything else does not (canonical symbols compared).
bool find_flag(const Cell* facet, const Cell* flag);

}  // namespace kov::gui

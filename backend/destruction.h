// The end of native views, their repaint requests and their capture.
//
// Destruction is deferred for windows. A window freed from the language
// is not closed during the call: it joins the close queue (the first one
// posts a wake-up event so that the event loop runs a pass), stays on
// screen and keeps its face's `state` until the loop's next `sendEvent:`
// calls `free_pending_faces`, which closes every queued window. Any other
// view is freed at once: its face's children first, depth first in pane
// order, then the view leaves its superview and its face's `state` becomes
// none. The walk is iterative (a work list), so a deep tree costs heap,
// not native stack, and a view the tree reaches twice is freed once.
#pragma once

#include "platform/objc/runtime.h"
#include "runtime/cell.h"

namespace kov::gui {

// `gui/OS-destroy-view`: takes the face off its font's and paragraph's
// lists of users, then frees its native view (none: nothing to do).
void os_destroy_view(const Cell* face);
// Removes the face from the list held in the object's field at `index`
// (the list sits at its tail position and is left there). A font whose
// list becomes empty releases its native font.
void unlink_sub_obj(const Cell* face, const Cell* object, uint32_t index);
// Frees a native view and the views of its face's pane. `now` false
// queues a window for the event loop instead of closing it.
void free_faces(objc::Id view, bool now);
// Frees every window waiting in the close queue and empties it.
void free_pending_faces();
// Stops the face timer hung on the view, if any.
void stop_face_timer(objc::Object* view);

// `gui/OS-redraw`: marks the view as needing display.
void os_redraw(objc::Id view);

// `gui/to-image`: the capture of a face into a new image! in `result`, or
// none when the face has no native view. A window gives its title bar
// above its content drawn over the window background; other views their
// bounds; the screen face everything on the main screen. nullptr (and
// `result` untouched) for an object that is no face.
Cell* to_image(const Cell* face, Cell* result);

}  // namespace kov::gui

// The native side of the `camera` face: a layer-backed view showing the
// live picture of a capture device, the device names in the face's `data`,
// the device chosen by `selected` and stills captured into `image`.
//
// The view keeps, as retained associated objects, its capture session
// (kInputClient), the device array (kCamera1), the current device input
// (kCamera2) and the still-image output (kCamera3). A view made without
// devices has none of them: it stays black and every call is a no-op.
//
// Threads. A still arrives on the capture's own thread, whose completion
// only copies the JPEG bytes and signals; the GUI thread waits for the
// signal and the thread's end, then decodes the bytes and stores the
// image. No runtime value is touched off the GUI thread.
#pragma once

#include <cstdint>

#include "platform/objc/runtime.h"
#include "runtime/cell.h"

namespace kov::gui {

// Layer, device list (appended to the face's `data`, a new block when it
// holds none), session with a JPEG still output and the preview layer.
void init_camera(objc::Object* view, const Cell* face);
// The device at the 0-based index becomes the session's only input.
void select_camera(objc::Object* view, int64_t index);
// Starts the session (setting the face's float `ratio` from a first still)
// or stops it.
void toggle_camera(objc::Object* view, bool on);
// One still into the face's `image`, without a change event or changed
// bit; false when nothing was captured (the session does not run).
bool capture_camera(objc::Object* view);
// A `selected` change: none stops, a device number 1..count selects that
// device and starts; anything else changes nothing.
void change_camera_selection(objc::Object* view, const Cell* selected);
// Destruction: the session stops.
void stop_camera(objc::Object* view);

}  // namespace kov::gui

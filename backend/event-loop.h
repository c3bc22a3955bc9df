// The GUI event loop's wake-up events. A blocking loop ends only on its own
// quit message, which travels through the ordinary event queue behind the
// events already there; a wake-up with data1 0 only makes the loop run a
// pass (deferred destruction rides on that pass).
#pragma once

#include <cstdint>

namespace kov::gui {

constexpr int64_t kQuitMessage = 0x3021;

// Posts an application-defined event with `data1` behind the queued ones.
void post_app_event(int64_t data1);
// Ends the innermost blocking loop (the `exit-event-loop` routine).
void post_quit_msg();

}  // namespace kov::gui

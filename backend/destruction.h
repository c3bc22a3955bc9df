// The end of native views: windows freed from the language wait in the
// close queue until the event loop's next pass frees them.
#pragma once

namespace kov::gui {

// Frees every window waiting in the close queue and empties it.
void free_pending_faces();

}  // namespace kov::gui

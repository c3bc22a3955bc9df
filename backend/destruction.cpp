#include "backend/destruction.h"

#include "backend/gui.h"

namespace kov::gui {

void free_pending_faces() {
    auto& s = state();
    s.close_queue.clear();
    s.closing = false;
}

}  // namespace kov::gui

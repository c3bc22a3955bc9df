// The routines of the platform object `system/view/platform`: the one door
// from the language to the backend. Each checks what its spec cannot (the
// routine call has checked the types) and calls one backend function.
// Their slots in the routine table follow the object's field order; the
// view module's platform file names them by number.
#pragma once

#include <cstdint>

#include "platform/objc/runtime.h"
#include "runtime/cell.h"

namespace kov::gui {

enum PlatformSlot : uint32_t {
    SLOT_MAKE_NULL_HANDLE = 120,
    SLOT_FETCH_ALL_SCREENS,
    SLOT_GET_CURRENT_SCREEN,
    SLOT_GET_SCREEN_SIZE,
    SLOT_SIZE_TEXT,
    SLOT_ON_CHANGE_FACET,
    SLOT_UPDATE_TEXT,
    SLOT_UPDATE_FONT,
    SLOT_UPDATE_PARA,
    SLOT_DESTROY_VIEW,
    SLOT_DETACH_IMAGE,
    SLOT_UPDATE_VIEW,
    SLOT_REFRESH_WINDOW,
    SLOT_REDRAW,
    SLOT_SHOW_WINDOW,
    SLOT_MAKE_VIEW,
    SLOT_DRAW_IMAGE,
    SLOT_DRAW_FACE,
    SLOT_DO_EVENT_LOOP,
    SLOT_EXIT_EVENT_LOOP,
    SLOT_REQUEST_FONT,
    SLOT_REQUEST_FILE,
    SLOT_REQUEST_DIR,
    SLOT_REQUEST_COLOR,
    SLOT_TEXT_BOX_METRICS,
    SLOT_UPDATE_SCROLLER,
    SLOT_SET_DARK_MODE,
    SLOT_SUPPORT_DARK_MODE_Q,
    SLOT_TOGGLE_GPU,             // 148
    // No field names it: the language's `init` reaches it through an
    // object of its own. Answers [version build product dpi font size].
    SLOT_GUI_INIT,               // 149
};

// Fills the slots (start-up, before the library runs).
void install_routines();

// `gui/OS-update-view`: applies the face's changed bits to its native view
// in the fixed facet order and clears them (backend/facet-changes.cpp); a
// rich-text face's layout is marked out of date first.
void os_update_view(const Cell* face);
// Applies a face's `selected` to its widget by type (at creation and for a
// `selected` change).
void change_selection(objc::Object* obj, const Cell* selected, int type);
// `gui/update-scroller`: the native scroller of a `scroller!` object after
// its field at the 0-based index changed.
void update_scroller(const Cell* scroller, int64_t index);

}  // namespace kov::gui

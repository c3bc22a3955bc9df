// Widget action methods: what the backend's widget classes do when the user
// operates them (see widget-actions.cpp for the order of facets and events).
#pragma once

#include <string>

#include "platform/objc/runtime.h"
#include "runtime/cell.h"

namespace kov::gui {

// Installs the methods as the widget classes' hooks (after the classes are
// registered; installing again changes nothing).
void install_widget_actions();

// The click logic of a button, toggle, check or radio, run on a release
// inside the button and for a script-sent `click`.
void button_click(objc::Object* button);

// The face's `text` becomes a new string holding the UTF-8 text.
void sync_text(Cell* face, const std::string& utf8);
// The same from the UTF-16 units a text widget holds.
void sync_text(Cell* face, const std::u16string& units);

// The object's id while it is still its face's widget, 0 otherwise.
objc::Id face_handle_of(objc::Object* obj);

}  // namespace kov::gui

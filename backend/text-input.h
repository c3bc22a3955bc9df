// The input side of the views the backend draws itself, and the editing
// shortcuts of the text controls.
//
// Hit testing: a base view lets a click through (answers nil, so the view
// behind it is asked) where its face shows a transparent pixel of its
// image, or, for a face without colour or with a fully transparent one,
// where nothing was drawn.
//
// Text input client: the views of rich-text faces hand their key downs to
// their input context, which answers with marked text (a composition,
// given to the actors as `ime` events whose `picked` is the composed text),
// committed text (one `key` event per UTF-16 unit) and commands for the
// keys that are not text (`key-down` and `key` as for any other view). The
// input method's window is placed at the recorded caret rectangle.
//
// Key equivalents: Command or Control with Z, X, C, V or A, by key code,
// undo, cut, copy, paste and select all in a text control; with Shift as
// well, Z redoes.
#pragma once

#include "platform/appkit/views.h"

namespace kov::gui {

// Installs the methods above on the backend's classes.
void install_text_input();

// The rectangle the input method's window goes under, in screen
// coordinates: the caret rectangle with its origin at the caret's bottom
// left, converted from the view through its window.
appkit::Rect caret_rect_on_screen(appkit::View* view);

}  // namespace kov::gui

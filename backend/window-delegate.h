// The window's own delegate methods and the application delegate's: they
// keep a window face's `offset` and `size` in step with its native window,
// report close, move, resizing and resize events, keep the modal stack
// consistent when a window closes, and carry the window state through
// zooming, miniaturising and full screen.
#pragma once

namespace kov::backend {

// Fills the method hooks of the window and application delegate classes.
// Idempotent; `gui::init` calls it.
void install_window_delegate();

}  // namespace kov::backend

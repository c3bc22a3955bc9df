// The console while a command computes (backend/busy.h): before the busy
// drawing paints the windows, the console looks whether its own code is
// half way through a change, and turns the output that came since the
// last paint into a redraw.
//
// Its own code is the functions of the console engine (`system/console`),
// of `gui-console-ctx` and of its terminal. The command the console runs
// sits above the innermost catch named `console` on the frame stack, and
// the engine's own frames below it; the drawing goes on only when no
// function frame above that catch is one of the console's (the terminal's
// `ask` for a script's `input`, its `vprint` for a `print`), and never
// when no such catch is open (the engine reading or printing).
//
// The architecture chapter: docs/architecture/desktop-behaviour.md
#pragma once

namespace kov::busy_drawing {

// Sets the backend's busy drawing hook; from the console's launch on.
void install();

// Whether a function of the console's own runs in the command (above the
// innermost console catch), or no command runs at all.
bool console_code_runs();

}  // namespace kov::busy_drawing

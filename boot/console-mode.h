// Which console the program runs, decided once before the boot sequence:
// the GUI console when the windows are shown on screen, or when the
// environment asks for it with KOV_CONSOLE=gui (it then runs headless, fed
// by the stdin keyboard); the terminal console otherwise. The boot runs the
// modules of the chosen console only and hands over to its launch.
//
// The architecture chapter: docs/architecture/consoles.md
#pragma once

namespace kov::console_mode {

enum class Mode { TERMINAL, GUI };

// Decides from the presenter and the environment, and keeps the answer.
Mode decide();
// The mode decided last (the terminal console before any decision).
Mode current();
bool gui();
// For tests that boot a runtime of their own in one mode.
void set(Mode mode);

}  // namespace kov::console_mode

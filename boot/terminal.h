// Terminal output: the output hooks of a process whose output goes to
// stdout (the GUI console registers its own).
//
// Printed values arrive as text and go out as UTF-8 through stdio's
// buffer; `flush` empties it, and runs before anything is written to
// stderr and at exit, so both streams keep their order in a shared pipe.
#pragma once

namespace kov::terminal {

void install_hooks();
void flush();

}  // namespace kov::terminal

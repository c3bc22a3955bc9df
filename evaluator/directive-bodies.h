// The native body of the preprocessor's `directives?` (native-bodies.h):
// whether a directive stands anywhere in a script's code.
#pragma once

namespace kov::directive_bodies {

// Fills the slot of `preprocessor/directives?`.
void install();

}  // namespace kov::directive_bodies

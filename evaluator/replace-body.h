// The native body of the library's `replace` for text in text
// (native-bodies.h).
#pragma once

namespace kov::replace_body {

// Fills the slot of `replace`.
void install();

}  // namespace kov::replace_body

// The native bodies of the library's `sin`, `cos` and `tan` (native-bodies.h).
#pragma once

namespace kov::trig_bodies {

// Fills the slots of `sin`, `cos` and `tan`.
void install();

}  // namespace kov::trig_bodies

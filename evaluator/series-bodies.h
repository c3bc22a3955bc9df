// The native bodies of the library's `first` and `second` (native-bodies.h).
#pragma once

namespace kov::series_bodies {

// Fills the slots of `first` and `second`.
void install();

}  // namespace kov::series_bodies

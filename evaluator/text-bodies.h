// The native bodies of two text helpers of the library (native-bodies.h):
// `split` and `rejoin`.
#pragma once

namespace kov::text_bodies {

// Fills the slots of `split` and `rejoin`.
void install();

}  // namespace kov::text_bodies

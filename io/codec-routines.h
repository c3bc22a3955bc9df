// The routine entries of the codec objects (image, Kovbin) and the JSON
// decoder's `unescape`. `install` fills their slots of the routine table
// (evaluator/routines.h) at start-up, with the other routine services.
#pragma once

namespace kov::codec_routines {

void install();

}  // namespace kov::codec_routines

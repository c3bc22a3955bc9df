// The single door through which the runtime raises a language error.
//
// `error::fire` names a catalog entry and up to three argument cells, builds
// the error and unwinds to the nearest try or catch point. Until the error!
// datatype and the catalog exist at run time, the thrown `Throw` carries the
// category, the id and the arguments; the error value is built from them when
// it is caught or printed.
#pragma once

#include "runtime/cell.h"
#include "runtime/error-ids.h"
#include "runtime/throw.h"

namespace kov::error {

[[noreturn]] void fire(ErrorId id, const Cell* arg1 = nullptr, const Cell* arg2 = nullptr,
                       const Cell* arg3 = nullptr);

// The error value builder that `fire` calls to fill Throw::value. The
// foundation leaves the value unset; the error! datatype installs its builder.
using ErrorBuilder = void (*)(Throw& t);
void set_builder(ErrorBuilder builder);

}  // namespace kov::error

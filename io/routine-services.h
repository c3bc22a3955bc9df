// The routine entries that reach the machine through the services of this
// floor: folder creation and existence tests, OS information, the
// clipboard and the raw write to standard output. `install` fills their
// slots of the routine table (evaluator/routines.h) at start-up, with the
// file services.
#pragma once

namespace kov::routine_services {

void install();

}  // namespace kov::routine_services

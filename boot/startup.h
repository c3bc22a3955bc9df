// The start-up flag: set from the beginning of runtime initialisation until
// start-up enables the collector.
//
// While it is set, the constructors that compiled code and start-up keep by
// address (`word::load`, `word::load_symbol`, `issue::load`) put their
// result in the root block, whose cells never move and are always marked,
// so the address stays good for the life of the process. Start-up clears
// the flag when it enables the collector, after the boot values are loaded
// and the words are bound.
#pragma once

namespace kov::startup {

bool flag();
void set_flag(bool on);

}  // namespace kov::startup

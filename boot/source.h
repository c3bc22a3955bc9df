// Running Kov source text: the script named on the command line, and the
// header rules the library's source texts share with it.
//
// A source starts with its header, the word `Kov` and a block, which may
// follow any text (a "#!" line, for instance). The header is found in the
// text first: the first "Kov", optionally "/System", optional white space
// and "[", compared case-sensitively. The text from there is loaded, held
// in a root cell, and everything after the header block is evaluated
// outside any try: an error nothing catches reaches the evaluator thread's
// entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/cell.h"

namespace kov::source {

// The offset of the header in the text, or -1.
int64_t find_header(const uint8_t* text, size_t size);

// The index after the header block in a loaded block (the word `Kov`
// followed by a block), or -1.
int64_t body_index(const Cell* loaded);

// Runs the script file; answers the exit status (1 for a text that is no
// Kov program, 0 when it ran). Errors are raised.
int run_script(const char* path);

}  // namespace kov::source

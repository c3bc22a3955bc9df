// The header rules of the library's source texts (the console engine
// applies the same rules to a command-line script in language code).
//
// A source starts with its header, the word `Kov` and a block, which may
// follow any text (a "#!" line, for instance). The header is found in the
// text first: the first "Kov", optionally "/System", optional white space
// and "[", compared case-sensitively. The text from there is loaded, and
// everything after the header block is the module's code.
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

}  // namespace kov::source

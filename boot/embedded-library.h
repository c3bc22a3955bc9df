// The Kov sources of the language library, carried inside the runtime.
//
// The build turns every library/*.kov file into bytes of a generated source
// (scripts/embed-library.cmake); start-up loads them through the lexer like
// any other text.
#pragma once

#include <cstddef>

namespace kov::library {

struct Source {
    const char* name;            // the file name, "startup.kov"
    const unsigned char* bytes;  // UTF-8 text
    size_t size;
};

// The source of that file name, or null.
const Source* find(const char* name);

}  // namespace kov::library

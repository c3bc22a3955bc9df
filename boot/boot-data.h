// The language library as the executable carries it.
//
// The library is a list of Kov modules in boot order, one per start-up step
// that runs language code (library/NN-name.kov, NN the step). The build
// embeds either the compressed boot blob that `kov-bootgen` writes from
// those files (one Kovbin file: set records, then one block per module, so
// literal N is module N), or, with the KOV_LIBRARY_SOURCES build option, the
// source texts themselves. Either way the generated source registers its
// table here before `main` runs; a program built without one (the host tool
// itself) has none, and start-up then loads no library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kov::boot_data {

// The console a module serves. The GUI console's modules (gui-console/)
// and the terminal stand-in that takes their place (a library module of
// the console's own steps, 26 and later) each run for their console only;
// every other module runs for both.
enum Console : uint32_t { BOTH_CONSOLES = 0, TERMINAL_CONSOLE = 1, GUI_CONSOLE = 2 };
constexpr uint32_t kFirstConsoleStep = 26;

struct Module {
    const char* name;             // the file name, "05-system.kov"
    uint32_t step;                // the start-up step it runs at (its name's number)
    const unsigned char* source;  // UTF-8 text with its header; null in a blob build
    size_t size;
    Console console;
};

// The console of a module by its path from the source root.
Console console_of(const char* path, uint32_t step);

struct Library {
    const Module* modules;  // in boot order
    uint32_t count;
    const unsigned char* blob;  // the compressed boot data; null when sources are embedded
    size_t blob_size;
};

// The embedded library, or null.
const Library* embedded();

// Called by the generated source's static initialiser.
void set_embedded(const Library* library);

}  // namespace kov::boot_data

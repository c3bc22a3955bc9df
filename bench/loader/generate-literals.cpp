// Writes the loader benchmark's text (literals.h) to a file: about SIZE
// bytes of one big block of mixed literals from a fixed seed.
//
//   kov-loader-text SIZE OUT [--ascii] [--script]
//
// --ascii leaves out the few non-ASCII words and strings; --script writes a
// script header before the block, so the file runs as it stands.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "literals.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SIZE OUT [--ascii] [--script]\n", argv[0]);
        return 2;
    }
    size_t size = std::strtoull(argv[1], nullptr, 10);
    bool ascii = false, script = false;
    for (int i = 3; i < argc; i++) {
        if (std::strcmp(argv[i], "--ascii") == 0) ascii = true;
        else if (std::strcmp(argv[i], "--script") == 0) script = true;
    }
    std::string out = kov::bench::loader_text::make(size, ascii, script);
    FILE* f = std::fopen(argv[2], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}

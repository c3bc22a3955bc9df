// The routine entries that reach the machine through the services of this
// floor: folder creation and existence tests, OS information, the
// clipboard and the raw write to standard output. `install` fills their
// slots of the routine table (evaluator/routines.h) at start-up, with the
// file services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kov::routine_services {

void install();

// Makes the folder (an absolute path) with every missing parent, each new
// one with mode 0700, and answers whether it is then private: owned by the
// effective user, and neither group nor others may write it.
bool make_private_folder(const std::string& path);

// Writes the bytes to a new file beside the path (mode 0600) and renames it
// over the path: the file is the old one or the whole new one, never a
// part. On any failure the new file is removed and the answer is false.
bool write_whole_file(const std::string& path, const uint8_t* bytes, size_t size);

// What reading one of the consoles' saved files (the terminal's history,
// the window console's configuration) found.
enum class SavedRead {
    READ,        // a regular file of at most the limit's bytes, read whole
    ABSENT,      // nothing of that name (a missing folder on the way too)
    UNREADABLE,  // something there that could not be read: no regular file
                 // (a folder, a FIFO, a device, a link to one), more bytes
                 // than the limit, no permission, or a read error
};

// Reads a saved file: only a regular file (a symbolic link is followed)
// of at most `limit` bytes. It is opened without blocking, so a FIFO put
// in its place answers at once, and a device is never opened; what
// cannot be read is never a file to be replaced.
SavedRead read_saved_file(const std::string& path, size_t limit, std::string* bytes);

}  // namespace kov::routine_services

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

}  // namespace kov::routine_services

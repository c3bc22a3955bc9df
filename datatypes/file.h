// file!: a file or folder name in the language's own path form.
//
// A file! is a url! child: a string cell whose text uses forward slashes,
// "/" at the start for an absolute name. On this platform the local form of
// a name is its text, so the conversions to and from the operating
// system's path text change only what they must.
//
// A name reaches the operating system only through `to_os_path`, which
// answers an owned UTF-8 text per call (two results stay distinct, as a
// rename needs). A name holding U+0000 is never handed over: it would be
// cut there and name another file. The I/O actions refuse it as they
// refuse an unreachable name, before any system call.
//
// The file services (reading, writing, querying, renaming, deleting) are
// installed later through `services()`; until then the actions make every
// check they own and then raise internal `not-done`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/cell.h"

namespace kov::file {

// Appends the local form of the name (from its head) to the target string;
// with full, a relative name gets the current directory in front.
void to_local_path(const Cell* file, Cell* target, bool full);

// The name as the operating system's path text (UTF-8, relative names stay
// relative). False, leaving `out`, when the name holds U+0000.
bool to_os_path(const Cell* file, std::string* out);

// Pushes a string! of the current directory, ending in "/".
Cell* current_dir();

// Turns every "\" of the string (head to tail) into "/", in place.
void from_local_path(Cell* s);

// Pushes a new file! from UTF-8 text.
Cell* push_c_text(const char* text, uint32_t length);
Cell* push(const Cell* file);

struct Services {
    Cell* (*read)(Cell* file, Cell* part, Cell* seek, bool binary, bool lines);
    // Answers the bytes written by the last write, or a negative value.
    int64_t (*write)(Cell* file, Cell* data, Cell* part, Cell* seek, bool binary, bool append, bool lines);
    Cell* (*query)(Cell* file);  // the modification date!, or none
    bool (*delete_file)(Cell* file);
    bool (*rename)(Cell* from, Cell* to);
    // The door for datatypes that load files themselves (image!): the
    // whole file's bytes, at most `limit`; false on any failure, never an
    // error. A leading "~" or "~/" is the HOME folder.
    bool (*load_bytes)(const Cell* file, uint64_t limit, std::vector<uint8_t>* out);
};
Services& services();

void init();

}  // namespace kov::file

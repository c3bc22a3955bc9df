// The clipboard: text in and out for the routines `read-clipboard` and
// `write-clipboard` (and the console's copy and paste).
//
// The clipboard itself is a backend behind a small interface: the
// on-screen presenter brings the desktop's own while it is attached, and
// otherwise the backend is a store inside the process: it starts empty,
// keeps a copy of the last text written, and a refused write leaves it as
// it was. (docs/architecture/io.md)
//
// Only a string! is ever written; any other value answers false and
// changes nothing. Reading answers a new string! ("" when the clipboard
// holds no text), or none when the backend cannot read.
#pragma once

#include <string>

#include "runtime/cell.h"

namespace kov::clipboard {

struct Backend {
    // The clipboard's text as UTF-8 ("" when it holds none); false when it
    // cannot be read.
    bool (*read)(std::string* text);
    // Replaces the clipboard's text; false when refused.
    bool (*write)(const std::string& text);
};

// Installs a backend in place of the one in use.
void set_backend(const Backend& backend);
// Installs the in-process store, empty (start-up).
void use_store();

// The text itself, for native callers (the platform pasteboard): UTF-8 in
// and out through the backend in use; false on a failed read or a refusal.
bool read_text(std::string* text);
bool write_text(const std::string& text);

// The clipboard's text as a new string!, pushed; none on a failed read.
Cell* read();
// Writes a string!'s text; false for any other value or a refusal.
bool write(const Cell* value);

}  // namespace kov::clipboard

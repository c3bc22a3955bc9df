// Response header lines and the map they collect into.
//
// libcurl hands the header callback one line at a time, its line end
// included and nothing terminated; with redirects followed, the lines of
// every response in the chain arrive in turn. `parse_line` only looks at the
// bytes (every compare is bounds-checked, so a one- or two-byte line is as
// safe as any) and says whether the line names a header; `add` then enters
// it into the map, which allocates and may raise.
//
// A line adds nothing when it is a status line ("HTTP/" of any version),
// has no colon, or its name (the bytes before the first colon) is empty,
// holds a space or a control, or is not valid UTF-8. The value starts after
// the colon and any spaces and tabs, and ends before trailing spaces, tabs,
// CR and LF; what lies between is kept as it is.
//
// The map's keys are words of the names as received (a new name makes a new
// symbol); words compare without regard to case, so "content-type" and
// "Content-Type" reach one entry. A name seen once maps to a string!, a
// repeated name to a block! of its strings in arrival order.
#pragma once

#include <cstddef>
#include <string_view>

#include "runtime/cell.h"

namespace kov::http {

struct HeaderLine {
    std::string_view name;   // the bytes before the colon
    std::string_view value;  // trimmed as described above; may be empty
};

// True when the line names a header; the views point into the line.
bool parse_line(const char* bytes, size_t n, HeaderLine* out);

// Enters the header into the map. A value that is not valid UTF-8 raises
// access `invalid-utf8` with its bytes; the map is then left as it was.
void add(Cell* map, const HeaderLine& line);

}  // namespace kov::http

// Platform information: facts about the process and the host for the
// language.
//
// `args_string` joins the argument vector kept at entry into one
// shell-quoted text (each element in single quotes, a quote inside written
// as '\'', one space between), with no length budget: every argument
// arrives whole. An argument that is not valid UTF-8 never stops start-up:
// each byte that does not decode becomes U+FFFD.
//
// `os_info` describes this Linux host as an object of four fields in this
// order: `name` ("Linux " and the PRETTY_NAME of os-release, or "Linux
// Unrecognized"), `arch` (the word x86-64), `version` (a 3-tuple of the
// first three numbers of the kernel release, missing ones 0, each at most
// 255 as a tuple holds) and `build` (the kernel's version text).
#pragma once

#include <string>

#include "runtime/cell.h"

namespace kov::platform_info {

// The quoted text of the arguments as UTF-8.
std::string args_text(int argc, const char* const* argv);
// The same as a new string!, pushed.
Cell* args_string(int argc, const char* const* argv);

// The os-release text's PRETTY_NAME, unquoted; "" when it has none.
std::string pretty_name(const std::string& os_release);
// The first three numbers of a kernel release text, missing ones 0.
void release_numbers(const std::string& release, int numbers[3]);

// The description object of the host, pushed.
Cell* os_info();

}  // namespace kov::platform_info

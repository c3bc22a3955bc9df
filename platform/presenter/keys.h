// Native key codes of the US keyboard layout for the characters a keyboard
// types without a dead key, and the private-use characters the platform
// gives its function keys. Shared by the test driver and the stdin
// keyboard, which both make key events as a keyboard gives them.
#pragma once

#include <cstdint>
#include <string>

namespace kov::headless {

// The key code of an ASCII character (letters either case), -1 for none.
int us_key_code(char c);
// Whether typing the character needs Shift on the US layout.
bool us_needs_shift(char c);
// The characters of a function key event (arrows, Home, End, Page Up and
// Down, forward delete, Insert), "" for other key codes.
std::string function_key_characters(int key_code);

}  // namespace kov::headless

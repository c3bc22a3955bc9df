// Keys of the display library as the framework's key events carry them.
//
// A key's code is its position, not what the layout prints on it: the
// display library's scancodes (USB usage numbers) map onto the native key
// codes of the US layout that the backend's key table is indexed by, so
// Command+Z undoes on the key where Z sits on a US keyboard whatever the
// layout types there. A scancode without a native key gets kUnknownKeyCode,
// past the backend's table, whose key value is 0.
//
// A key's characters are the text the library typed with it when it typed
// any; a key that typed none gets the framework's characters for it: "\r"
// for Return, "\t", "\x7f" for Backspace, "\x1b", the private-use
// characters of the function and arrow keys. Control with a letter gives
// its control character (Control+C is 3), Command with a letter the letter
// (upper case with Shift), whatever was typed: those are chords, not text.
// A key that typed nothing without Control, Command or Option gives no
// characters (a dead key waiting for its letter types nothing by itself).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

namespace kov::presenter_sdl {

constexpr int kUnknownKeyCode = 0x80;

// The native key code of a scancode, kUnknownKeyCode when it has none.
int native_key_code(int scancode);
// Shift, Control, Option (Alt), Command (Super), Caps Lock and the mode
// switch: keys whose changes are flag changes.
bool modifier_key(int scancode);
// The library's modifier state as the framework's modifier flags: Ctrl
// Control, Shift Shift, Alt Option, Super (GUI) Command, Caps Lock the
// alpha-shift bit.
uint64_t modifier_flags(uint16_t mod);

struct KeyCharacters {
    std::string characters;
    std::string ignoring;  // charactersIgnoringModifiers
};
// The characters of a key pressed with `keysym.mod` held that typed `text`
// ("" for none).
KeyCharacters key_characters(const SDL_Keysym& keysym, const std::string& text);
// Whether a right Alt (AltGr) made the text: a character the key does not
// give without it. Such a key is typed text, not an Option chord.
bool typed_with_alt_graph(const SDL_Keysym& keysym, const std::string& text);

}  // namespace kov::presenter_sdl

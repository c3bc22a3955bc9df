/*
 * Translates one SDL key press in independent steps: its position to a native code through a
 * table, its modifier bits to framework flags, and its keysym plus typed text to characters.
 * key_characters settles on the first rule that applies, in the order letter chord, typed text,
 * special key, plain key, so the order of its tests is part of its behaviour. The functions keep
 * no state between calls; the lookup table, built on first use, is the one thing they share.
 */
#include "platform/presenter-sdl/keymap.h"

#include <array>

#include "platform/appkit/event.h"
#include "platform/presenter/keys.h"

namespace kov::presenter_sdl {

namespace {

// One row of the position table. Several scancodes may share a native code, as Pause and F15 do,
// but a scancode listed twice would keep its last row.
struct Pair {
    int scancode;
    int native;
};

// The US layout's native codes by key position.
constexpr Pair kKeys[] = {
    {SDL_SCANCODE_A, 0x00}, {SDL_SCANCODE_S, 0x01}, {SDL_SCANCODE_D, 0x02}, {SDL_SCANCODE_F, 0x03},
    {SDL_SCANCODE_H, 0x04}, {SDL_SCANCODE_G, 0x05}, {SDL_SCANCODE_Z, 0x06}, {SDL_SCANCODE_X, 0x07},
    {SDL_SCANCODE_C, 0x08}, {SDL_SCANCODE_V, 0x09}, {SDL_SCANCODE_NONUSBACKSLASH, 0x0A}, {SDL_SCANCODE_B, 0x0B},
    {SDL_SCANCODE_Q, 0x0C}, {SDL_SCANCODE_W, 0x0D}, {SDL_SCANCODE_E, 0x0E}, {SDL_SCANCODE_R, 0x0F},
    {SDL_SCANCODE_Y, 0x10}, {SDL_SCANCODE_T, 0x11}, {SDL_SCANCODE_1, 0x12}, {SDL_SCANCODE_2, 0x13},
    {SDL_SCANCODE_3, 0x14}, {SDL_SCANCODE_4, 0x15}, {SDL_SCANCODE_6, 0x16}, {SDL_SCANCODE_5, 0x17},
    {SDL_SCANCODE_EQUALS, 0x18}, {SDL_SCANCODE_9, 0x19}, {SDL_SCANCODE_7, 0x1A}, {SDL_SCANCODE_MINUS, 0x1B},
    {SDL_SCANCODE_8, 0x1C}, {SDL_SCANCODE_0, 0x1D}, {SDL_SCANCODE_RIGHTBRACKET, 0x1E}, {SDL_SCANCODE_O, 0x1F},
    {SDL_SCANCODE_U, 0x20}, {SDL_SCANCODE_LEFTBRACKET, 0x21}, {SDL_SCANCODE_I, 0x22}, {SDL_SCANCODE_P, 0x23},
    {SDL_SCANCODE_RETURN, 0x24}, {SDL_SCANCODE_L, 0x25}, {SDL_SCANCODE_J, 0x26}, {SDL_SCANCODE_APOSTROPHE, 0x27},
    {SDL_SCANCODE_K, 0x28}, {SDL_SCANCODE_SEMICOLON, 0x29}, {SDL_SCANCODE_BACKSLASH, 0x2A},
    {SDL_SCANCODE_NONUSHASH, 0x2A}, {SDL_SCANCODE_COMMA, 0x2B}, {SDL_SCANCODE_SLASH, 0x2C}, {SDL_SCANCODE_N, 0x2D},
    {SDL_SCANCODE_M, 0x2E}, {SDL_SCANCODE_PERIOD, 0x2F}, {SDL_SCANCODE_TAB, 0x30}, {SDL_SCANCODE_SPACE, 0x31},
    {SDL_SCANCODE_GRAVE, 0x32}, {SDL_SCANCODE_BACKSPACE, 0x33}, {SDL_SCANCODE_ESCAPE, 0x35},
    {SDL_SCANCODE_RGUI, 0x36}, {SDL_SCANCODE_LGUI, 0x37}, {SDL_SCANCODE_LSHIFT, 0x38},
    {SDL_SCANCODE_CAPSLOCK, 0x39}, {SDL_SCANCODE_LALT, 0x3A}, {SDL_SCANCODE_LCTRL, 0x3B},
    {SDL_SCANCODE_RSHIFT, 0x3C}, {SDL_SCANCODE_RALT, 0x3D}, {SDL_SCANCODE_MODE, 0x3D}, {SDL_SCANCODE_RCTRL, 0x3E},
    {SDL_SCANCODE_F17, 0x40}, {SDL_SCANCODE_KP_PERIOD, 0x41}, {SDL_SCANCODE_KP_MULTIPLY, 0x43},
    {SDL_SCANCODE_KP_PLUS, 0x45}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x47}, {SDL_SCANCODE_KP_CLEAR, 0x47},
    {SDL_SCANCODE_VOLUMEUP, 0x48}, {SDL_SCANCODE_VOLUMEDOWN, 0x49}, {SDL_SCANCODE_MUTE, 0x4A},
    {SDL_SCANCODE_KP_DIVIDE, 0x4B}, {SDL_SCANCODE_KP_ENTER, 0x4C}, {SDL_SCANCODE_KP_MINUS, 0x4E},
    {SDL_SCANCODE_F18, 0x4F}, {SDL_SCANCODE_F19, 0x50}, {SDL_SCANCODE_KP_EQUALS, 0x51}, {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_1, 0x53}, {SDL_SCANCODE_KP_2, 0x54}, {SDL_SCANCODE_KP_3, 0x55}, {SDL_SCANCODE_KP_4, 0x56},
    {SDL_SCANCODE_KP_5, 0x57}, {SDL_SCANCODE_KP_6, 0x58}, {SDL_SCANCODE_KP_7, 0x59}, {SDL_SCANCODE_F20, 0x5A},
    {SDL_SCANCODE_KP_8, 0x5B}, {SDL_SCANCODE_KP_9, 0x5C}, {SDL_SCANCODE_INTERNATIONAL3, 0x5D},
    {SDL_SCANCODE_INTERNATIONAL1, 0x5E}, {SDL_SCANCODE_KP_COMMA, 0x5F}, {SDL_SCANCODE_F5, 0x60},
    {SDL_SCANCODE_F6, 0x61}, {SDL_SCANCODE_F7, 0x62}, {SDL_SCANCODE_F3, 0x63}, {SDL_SCANCODE_F8, 0x64},
    {SDL_SCANCODE_F9, 0x65}, {SDL_SCANCODE_LANG2, 0x66}, {SDL_SCANCODE_F11, 0x67}, {SDL_SCANCODE_LANG1, 0x68},
    {SDL_SCANCODE_F13, 0x69}, {SDL_SCANCODE_PRINTSCREEN, 0x69}, {SDL_SCANCODE_F16, 0x6A},
    {SDL_SCANCODE_F14, 0x6B}, {SDL_SCANCODE_SCROLLLOCK, 0x6B}, {SDL_SCANCODE_F10, 0x6D}, {SDL_SCANCODE_F12, 0x6F},
    {SDL_SCANCODE_F15, 0x71}, {SDL_SCANCODE_PAUSE, 0x71}, {SDL_SCANCODE_INSERT, 0x72}, {SDL_SCANCODE_HELP, 0x72},
    {SDL_SCANCODE_HOME, 0x73}, {SDL_SCANCODE_PAGEUP, 0x74}, {SDL_SCANCODE_DELETE, 0x75}, {SDL_SCANCODE_F4, 0x76},
    {SDL_SCANCODE_END, 0x77}, {SDL_SCANCODE_F2, 0x78}, {SDL_SCANCODE_PAGEDOWN, 0x79}, {SDL_SCANCODE_F1, 0x7A},
    {SDL_SCANCODE_LEFT, 0x7B}, {SDL_SCANCODE_RIGHT, 0x7C}, {SDL_SCANCODE_DOWN, 0x7D}, {SDL_SCANCODE_UP, 0x7E},
};

// Spreads the pairs into an array indexed by scancode, once, on the first call. It is filled with
// kUnknownKeyCode beforehand because 0 is a real code, that of the A position; a zero-filled table
// would turn unmapped keys into A.
const std::array<int16_t, SDL_NUM_SCANCODES>& table() {
    static const std::array<int16_t, SDL_NUM_SCANCODES> t = [] {
        std::array<int16_t, SDL_NUM_SCANCODES> out{};
        out.fill(kUnknownKeyCode);
        for (const Pair& p : kKeys) out[size_t(p.scancode)] = int16_t(p.native);
        return out;
    }();
    return t;
}

// Encodes a code point below 0x10000 in one to three bytes; a larger one would need a fourth,
// which is not produced. U+F704 becomes EF 9C 84.
std::string utf8_of(unsigned cp) {
    std::string out;
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | cp >> 6));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xE0 | cp >> 12));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
    return out;
}

// The framework's characters of a key that types no text, "" for a key
// that has none of its own.
std::string special_characters(int scancode, int native) {
    // These keys are chosen by scancode, so Return and keypad Enter give the same character
    // although their native codes differ.
    switch (scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return "\r";
    case SDL_SCANCODE_TAB: return "\t";
    case SDL_SCANCODE_BACKSPACE: return "\x7f";
    case SDL_SCANCODE_ESCAPE: return "\x1b";
    default: break;
    }
    // The function keys' private-use characters: F1 U+F704 on.
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return utf8_of(0xF704 + unsigned(scancode - SDL_SCANCODE_F1));
    // SDL numbers F13 to F24 apart from F1 to F12, hence a second range; the characters run on
    // without a gap, F12 being U+F70F and F13 U+F710.
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24)
        return utf8_of(0xF710 + unsigned(scancode - SDL_SCANCODE_F13));
    // The remaining keys are looked up by native code, which is kUnknownKeyCode for a scancode
    // outside the table.
    return headless::function_key_characters(native);
}

// SDL gives a letter key its lower-case keycode whether or not Shift is held, so upper case need
// not be tested.
bool letter(SDL_Keycode sym) { return sym >= 'a' && sym <= 'z'; }

}  // namespace

int native_key_code(int scancode) {
    // The check keeps the array index in range; a negative scancode would otherwise wrap to a huge
    // size_t.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return kUnknownKeyCode;
    return table()[size_t(scancode)];
}

bool modifier_key(int scancode) {
    // Relies on the eight left and right modifiers being consecutive scancodes, from left Ctrl to
    // right GUI.
    return (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) || scancode == SDL_SCANCODE_CAPSLOCK ||
           scancode == SDL_SCANCODE_MODE;
}

// Each KMOD mask but Caps covers the left and right key, so either side sets the flag. Num Lock
// and the mode switch set none.
uint64_t modifier_flags(uint16_t mod) {
    uint64_t f = 0;
    if (mod & KMOD_CTRL) f |= appkit::kControlMask;
    if (mod & KMOD_SHIFT) f |= appkit::kShiftMask;
    if (mod & KMOD_ALT) f |= appkit::kOptionMask;
    if (mod & KMOD_GUI) f |= appkit::kCommandMask;
    if (mod & KMOD_CAPS) f |= 0x10000;
    return f;
}

KeyCharacters key_characters(const SDL_Keysym& k, const std::string& text) {
    bool control = k.mod & KMOD_CTRL, command = k.mod & KMOD_GUI, shift = k.mod & KMOD_SHIFT;
    bool option = k.mod & KMOD_ALT;
    SDL_Keycode sym = k.sym;
    KeyCharacters out;
    // Letter chords come before the typed text, so text arriving with them is ignored. Control is
    // tested first and wins when Command is held too: Control+C gives 'c' - 'a' + 1 = 3, with "c"
    // as the unmodified character.
    if (letter(sym)) {
        std::string plain(1, char(sym));
        if (control) return {std::string(1, char(sym - 'a' + 1)), plain};
        if (command) return {std::string(1, char(shift ? sym - 32 : sym)), plain};
    }
    if (!text.empty()) {
        out.characters = text;
        // Shift+A typing "A" has the keycode 'a', so characters is "A" and ignoring is "a". A
        // keycode outside printable ASCII does not fit one char, and the text serves for both.
        out.ignoring = sym >= 0x20 && sym < 0x7F ? std::string(1, char(sym)) : text;
        return out;
    }
    std::string special = special_characters(k.scancode, native_key_code(k.scancode));
    if (!special.empty()) return {special, special};
    // Without text, a keycode outside printable ASCII yields two empty strings.
    if (sym < 0x20 || sym >= 0x7F) return out;
    // A chord on a key that typed nothing: the key's own character.
    std::string plain(1, char(sym));
    if (control || command || option) {
        if (letter(sym) && shift) return {std::string(1, char(sym - 32)), plain};
        return {plain, plain};
    }
    // Reached without Control, Command or Option: characters stays empty, but ignoring still names
    // the key.
    out.ignoring = plain;
    return out;
}

// Compares the text with what the key gives by itself. On a German layout right Alt with Q types
// "@", which is neither "q" nor "Q", so the answer is true; a right Alt+Q that types "q" is false
// and remains an Option chord. Left Alt, Control or GUI held as well rules it out.
bool typed_with_alt_graph(const SDL_Keysym& k, const std::string& text) {
    if (!(k.mod & KMOD_RALT) || (k.mod & (KMOD_LALT | KMOD_CTRL | KMOD_GUI)) || text.empty()) return false;
    // More than one byte is either several characters or one outside ASCII, which no ASCII keycode
    // could equal.
    if (text.size() != 1) return true;
    char c = text[0];
    if (k.sym >= 0x20 && k.sym < 0x7F && (c == char(k.sym) || (letter(k.sym) && c == char(k.sym - 32)))) return false;
    return true;
}

}  // namespace kov::presenter_sdl

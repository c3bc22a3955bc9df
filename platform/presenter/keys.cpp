#include "platform/presenter/keys.h"

#include <cstring>

namespace kov::headless {

namespace {

// Index = key code; the unshifted and shifted character of each key.
const char* const kUnshifted = "asdfhgzxcv\0bqweryt123465=97-80]ou[ip\0lj'k;\\,/nm.\0 `";
const char* const kShifted = "ASDFHGZXCV\0BQWERYT!@#$^%+(&_*)}OU{IP\0LJ\"K:|<?NM>\0 ~";
constexpr int kTableSize = 51;

}  // namespace

int us_key_code(char c) {
    if (c == 0) return -1;
    for (int i = 0; i < kTableSize; ++i)
        if (kUnshifted[i] == c || kShifted[i] == c) return i;
    return -1;
}

bool us_needs_shift(char c) {
    for (int i = 0; i < kTableSize; ++i)
        if (kShifted[i] == c && kUnshifted[i] != c) return true;
    return false;
}

std::string function_key_characters(int key_code) {
    unsigned cp = 0;
    switch (key_code) {
    case 126: cp = 0xF700; break;  // up
    case 125: cp = 0xF701; break;  // down
    case 123: cp = 0xF702; break;  // left
    case 124: cp = 0xF703; break;  // right
    case 114: cp = 0xF727; break;  // insert (help)
    case 117: cp = 0xF728; break;  // forward delete
    case 115: cp = 0xF729; break;  // home
    case 119: cp = 0xF72B; break;  // end
    case 116: cp = 0xF72C; break;  // page up
    case 121: cp = 0xF72D; break;  // page down
    default: return std::string();
    }
    std::string out;
    out.push_back(char(0xE0 | cp >> 12));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
    return out;
}

}  // namespace kov::headless

// A short text returned by value.
//
// Number formatting answers texts of a few dozen characters. Handing them
// back by value keeps every call independent: nothing is shared between
// calls, and the result stays valid for as long as the caller keeps it.
// Appending past the capacity drops the excess; every producer sizes its
// texts well below it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace kov {

struct ShortText {
    static constexpr int kCapacity = 63;

    char chars[kCapacity + 1] = {};  // always NUL-terminated
    int length = 0;

    std::string_view view() const { return {chars, size_t(length)}; }
    const char* c_str() const { return chars; }
    char back() const { return length ? chars[length - 1] : '\0'; }

    void push(char c) {
        if (length < kCapacity) chars[length++] = c;
        chars[length] = '\0';
    }
    void append(std::string_view s) {
        for (char c : s) push(c);
    }
    void truncate(int n) {
        if (n >= 0 && n < length) {
            length = n;
            chars[n] = '\0';
        }
    }
    // Inserts the text before position `at`.
    void insert(int at, std::string_view s) {
        int n = int(s.size());
        if (at < 0 || at > length || length + n > kCapacity) return;
        std::memmove(chars + at + n, chars + at, size_t(length - at));
        std::memcpy(chars + at, s.data(), size_t(n));
        length += n;
        chars[length] = '\0';
    }
    void erase(int at, int n) {
        if (at < 0 || n <= 0 || at + n > length) return;
        std::memmove(chars + at, chars + at + n, size_t(length - at - n));
        length -= n;
        chars[length] = '\0';
    }
};

}  // namespace kov

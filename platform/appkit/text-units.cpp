/*
 * Converts text between UTF-8 and UTF-16 by way of code points. Each direction decodes one code
 * point at a time and hands it to the append function of the other encoding. The two decoders do
 * the checking, so the append functions write what they are given without testing it.
 */
#include "platform/appkit/text-units.h"

#include <cstdint>

namespace kov::appkit {

std::u16string utf16_of(const std::string& utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    const uint8_t* end = p + utf8.size();
    while (p < end) {
        uint32_t c = *p;
        // n is the number of continuation bytes the lead byte announces; a stray continuation
        // byte, or F8h and above, gives -1.
        int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        uint32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
        // This bound keeps p[i] below inside the string when a sequence is cut off at its end.
        bool ok = n >= 0 && end - p > n;
        for (int i = 1; ok && i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80) ok = false;
            else cp = cp << 6 | (p[i] & 0x3F);
        }
        static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
        // The bytes C0h 80h decode to 0, below the 80h that two bytes must reach, so this overlong
        // form is refused.
        if (ok && (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))) ok = false;
        if (!ok) {
            out.push_back(u'\uFFFD');
            ++p;
            continue;
        }
        p += n + 1;
        append_utf16(out, cp);
    }
    return out;
}

void append_utf16(std::u16string& out, uint32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        // For 1F600h the rest is F600h: its upper bits 3Dh give D83Dh and its low ten bits 200h
        // give DE00h.
        out.push_back(char16_t(0xD800 + (cp >> 10)));
        out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(char16_t(cp));
    }
}

std::string utf8_of(const std::u16string& units) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t cp = units[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        append_utf8(out, cp);
    }
    return out;
}

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | cp >> 6));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | cp >> 12));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | cp >> 18));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

}  // namespace kov::appkit

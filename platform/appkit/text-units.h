// UTF-8 <-> UTF-16 for the framework's text: controls keep their text as
// UTF-16 units because every range the backend passes counts them.
// Malformed UTF-8 bytes become U+FFFD one byte at a time; an unpaired
// surrogate becomes U+FFFD on the way out.
#pragma once

#include <cstdint>
#include <string>

namespace kov::appkit {

std::u16string utf16_of(const std::string& utf8);
std::string utf8_of(const std::u16string& units);
// Appends one unit, or the surrogate pair of a code point above FFFFh.
void append_utf16(std::u16string& out, uint32_t cp);
// Appends the 1-4 byte form of a code point (at most 10FFFFh, no surrogate).
void append_utf8(std::string& out, uint32_t cp);

}  // namespace kov::appkit

// UTF-8 <-> UTF-16 for the framework's text: controls keep their text as
// UTF-16 units because every range the backend passes counts them.
// Malformed UTF-8 bytes become U+FFFD one byte at a time; an unpaired
// surrogate becomes U+FFFD on the way out.
#pragma once

#include <string>

namespace kov::appkit {

std::u16string utf16_of(const std::string& utf8);
std::string utf8_of(const std::u16string& units);

}  // namespace kov::appkit

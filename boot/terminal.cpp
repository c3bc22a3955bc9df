#include "boot/terminal.h"

#include <cstdio>
#include <string>

#include "runtime/cell.h"
#include "runtime/hooks.h"
#include "runtime/unicode.h"

namespace kov::terminal {

namespace {

void print_value(const Cell* value, uint32_t flags) {
    std::string text = cell::type(value) == TYPE_UNSET ? std::string() : unicode::utf8_string(value);
    if (flags) text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Raw output: UTF-8 bytes (unit 1) or code points of 2 or 4 bytes.
void output_text(const void* text, uint32_t length, uint32_t unit) {
    if (unit == 1) {
        std::fwrite(text, 1, length, stdout);
        return;
    }
    std::string out;
    for (uint32_t i = 0; i < length; i++) {
        uint32_t cp = unit == 2 ? static_cast<const uint16_t*>(text)[i] : static_cast<const uint32_t*>(text)[i];
        put_utf8(out, cp);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

void install_hooks() {
    hooks::add(print_value, output_text);
    hooks::add_flush(flush);
}

void flush() { std::fflush(stdout); }

}  // namespace kov::terminal

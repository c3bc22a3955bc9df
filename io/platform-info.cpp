/*
 * Turns raw host data (the argument vector, os-release files, uname) into language values. Bytes
 * from outside pass through one UTF-8 repair step before they become strings, so malformed input
 * changes the text but does not stop the work. The parsing helpers take plain text and touch
 * neither files nor the value stack; os_info reads the host and feeds them. No state is kept
 * between calls.
 */
#include "io/platform-info.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "datatypes/context.h"
#include "datatypes/object.h"
#include "datatypes/string.h"
#include "datatypes/tuple.h"
#include "datatypes/word.h"
#include "io/file-primitives.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

namespace kov::platform_info {

namespace {

// Appends the bytes as UTF-8, each byte that does not start a whole valid
// sequence replaced by U+FFFD.
void append_valid_utf8(std::string* out, const char* text, size_t n) {
    auto* p = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* end = p + n;
    while (p < end) {
        if (*p < 0x80) {
            *out += char(*p++);
            continue;
        }
        int length = unicode::utf8_lead_length(*p);
        int32_t cp = -1;
        // The length test comes before the decode, so a sequence cut off at the end is not read
        // past the buffer.
        if (length >= 2 && end - p >= length && unicode::decode_utf8_char(p, p + length, &cp) == p + length &&
            cp >= 0) {
            out->append(reinterpret_cast<const char*>(p), size_t(length));
            p += length;
        } else {
            *out += "\xEF\xBF\xBD";
            // Advances one byte, not the announced length, so valid text after a broken lead byte
            // survives: E2 41 gives U+FFFD and then A.
            p++;
        }
    }
}

// The whole of a small text file, or "" when it cannot be read.
std::string file_text(const char* path) {
    fileio::Fd fd = fileio::open_file(path, fileio::OPEN_READ);
    if (!fd.valid()) return {};
    std::string text(65536, '\0');
    int64_t n = fileio::read_bytes(fd.get(), text.data(), int64_t(text.size()));
    // A failed read (negative) and an empty file both end as "", which callers treat as no text.
    text.resize(n > 0 ? size_t(n) : 0);
    return text;
}

Cell text_cell(const std::string& utf8) {
    std::string valid;
    append_valid_utf8(&valid, utf8.data(), utf8.size());
    Cell c;
    string::load_c_text(valid.data(), uint32_t(valid.size()), &c, 0);
    return c;
}

}  // namespace

std::string args_text(int argc, const char* const* argv) {
    std::string out = "";
    for (int i = 0; i < argc; i++) {
        if (i) out += ' ';
        out += '\'';
        std::string arg;
        append_valid_utf8(&arg, argv[i], std::strlen(argv[i]));
        for (char c : arg) {
            // Single quotes have no escape inside them, so the text is closed, an escaped quote
            // written and the text reopened: it's becomes 'it'\''s'.
            if (c == '\'') out += "'\\''";
            else out += c;
        }
        out += '\'';
    }
    return out;
}

Cell* args_string(int argc, const char* const* argv) {
    std::string text = args_text(argc, argv);
    return string::push_c_text(text.data(), uint32_t(text.size()), 0);
}

std::string pretty_name(const std::string& os_release) {
    size_t at = 0;
    while (at < os_release.size()) {
        size_t end = os_release.find('\n', at);
        if (end == std::string::npos) end = os_release.size();
        std::string line = os_release.substr(at, end - at);
        at = end + 1;
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        std::string value = line.substr(12), out;
        // The value is written as a shell would read it: quoted, with
        // backslash escapes inside double quotes.
        char quote = 0;
        // The closing-quote test precedes the backslash test, but an escaped quote never reaches
        // it because the escape consumes both characters: "A \"B\"" gives A "B". Inside single
        // quotes a backslash stays as it is.
        for (size_t i = 0; i < value.size(); i++) {
            char c = value[i];
            if (!quote && (c == '"' || c == '\'')) quote = c;
            else if (quote && c == quote) quote = 0;
            else if (c == '\\' && quote != '\'' && i + 1 < value.size()) out += value[++i];
            else out += c;
        }
        return out;
    }
    return {};
}

// Stops at the first character that is neither digit nor separating dot: 6.8.0-45 gives 6, 8, 0
// and 6.10-rc1 gives 6, 10, 0.
void release_numbers(const std::string& release, int numbers[3]) {
    numbers[0] = numbers[1] = numbers[2] = 0;
    size_t i = 0;
    for (int k = 0; k < 3; k++) {
        if (i >= release.size() || !std::isdigit(static_cast<unsigned char>(release[i]))) break;
        long n = 0;
        // The cap at each step prevents overflow, while the remaining digits are still consumed.
        while (i < release.size() && std::isdigit(static_cast<unsigned char>(release[i])))
            n = std::min<long>(n * 10 + (release[i++] - '0'), 1000000);
        numbers[k] = int(n);
        if (i >= release.size() || release[i] != '.') break;
        i++;
    }
}

Cell* os_info() {
    Cell* obj = object::make_at(cell::make(stack::push_slot(), TYPE_UNSET), 8);
    Node ctx = obj->data1;
    auto add = [ctx](const char* field, const Cell& value) {
        Cell w = word::named(field);
        context::set_or_add(ctx, &w, &value);
    };

    std::string name = pretty_name(file_text("/etc/os-release"));
    // Tried also when the first file exists but yields no name.
    if (name.empty()) name = pretty_name(file_text("/usr/lib/os-release"));
    add("name", text_cell("Linux " + (name.empty() ? std::string("Unrecognized") : name)));
    add("arch", word::named("x86-64"));

    // Zeroed, so a failing uname leaves empty texts and version 0.0.0.
    struct utsname host = {};
    uname(&host);
    int numbers[3];
    release_numbers(host.release, numbers);
    uint8_t bytes[3];
    // Without the cap the cast would wrap: 300 would become 44 instead of 255.
    for (int k = 0; k < 3; k++) bytes[k] = uint8_t(std::min(numbers[k], 255));
    Cell version;
    tuple::make_at(&version, 3, bytes);
    add("version", version);
    add("build", text_cell(host.version));
    return obj;
}

}  // namespace kov::platform_info

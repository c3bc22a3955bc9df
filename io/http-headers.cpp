/*
 * Splits one response header line into a name and a trimmed value, and gathers such pairs in a
 * map. The split only makes views into the caller's bytes, so a refused line allocates nothing.
 * Entering a pair builds value and key on the argument stack, and both are popped once the map has
 * been updated.
 */
#include "io/http-headers.h"

#include <cstdint>

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/map.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

namespace kov::http {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

bool valid_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        // Unsigned, so bytes from 0x80 up pass the range test and are left to the UTF-8 decoding
        // below.
        auto byte = uint8_t(c);
        if (byte <= 0x20 || byte == 0x7F) return false;
    }
    auto* p = reinterpret_cast<const uint8_t*>(name.data());
    const uint8_t* end = p + name.size();
    while (p < end) {
        int32_t cp;
        p = unicode::decode_utf8_char(p, end, &cp);
        if (cp < 0) return false;
    }
    return true;
}

}  // namespace

bool parse_line(const char* bytes, size_t n, HeaderLine* out) {
    std::string_view line(bytes, n);
    if (line.substr(0, 5) == "HTTP/") return false;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view name = line.substr(0, colon);
    if (!valid_name(name)) return false;
    size_t start = colon + 1;
    while (start < n && blank(line[start])) start++;
    // The trim stops at start, so "X: \r\n" (start 3, end 5 down to 3) yields an empty value.
    size_t end = n;
    while (end > start && (blank(line[end - 1]) || line[end - 1] == '\r' || line[end - 1] == '\n')) end--;
    out->name = name;
    out->value = line.substr(start, end - start);
    return true;
}

void add(Cell* map, const HeaderLine& line) {
    // Tested before the length is narrowed to 32 bits below.
    if (line.value.size() > memory::kMaxCapacity) error::fire(err::internal::no_memory);
    // The value first: a malformed one raises before the map changes or a
    // symbol is made.
    Cell* value = string::load_utf8_checked(reinterpret_cast<const uint8_t*>(line.value.data()),
                                            uint32_t(line.value.size()));
    Cell* key = word::push_symbol(symbol::from_utf8(line.name.data(), uint32_t(line.name.size())));
    if (Cell* held = map::value_of(map, key)) {
        if (cell::type(held) == TYPE_BLOCK) {
            Cell list = *held;
            block::append_copy(&list, value);
        } else {
            // The second value for a name turns the entry into a block: a, then b, becomes [a b],
            // and a third takes the branch above.
            Cell first = *held;
            Cell* list = block::push_new(4);
            block::append_copy(list, &first);
            block::append_copy(list, value);
            map::set_value(map, key, list);
            // Drops the list alone; value and key go with the last pop.
            stack::pop(1);
        }
    } else {
        map::set_value(map, key, value);
    }
    stack::pop(2);
}

}  // namespace kov::http

/*
 * Keeps one shared stack of the nodes being walked and tells from it whether a value would be
 * entered again. A walker asks detect before descending, then pushes the node itself, since detect
 * only looks and writes the placeholder.
 */
#include "runtime/cycles.h"

#include <cstring>

#include "datatypes/string.h"
#include "runtime/error.h"

namespace kov::cycles {

namespace detail {
Node g_entries[kCapacity];
uint32_t g_top = 0;

void too_deep() {
    // Emptied first because fire does not return: a top left at 1000 would make the next push
    // write past the array.
    g_top = 0;
    error::fire(err::internal::too_deep);
}
}  // namespace detail

using detail::g_entries;
using detail::g_top;

void init() { g_top = 0; }

void enter(Node node) {
    if (find(node)) {
        g_top = 0;
        error::fire(err::internal::too_deep);
    }
    push(node);
}

// Comparing first keeps the unsigned subtraction from wrapping: top 3 with n 5 gives 0.
void drop(uint32_t n) { g_top = n >= g_top ? 0 : g_top - n; }

void reset() { g_top = 0; }

Node node_of(const Cell* value) {
    uint32_t t = cell::type(value);
    return t == TYPE_OBJECT || t == TYPE_ERROR || t == TYPE_PORT ? value->data1 : value->data2;
}

bool detect(const Cell* value, Cell* buffer, int& part, bool mold) {
    if (!find(node_of(value))) return false;
    const char* marker = "...";
    if (mold) {
        switch (cell::type(value)) {
            case TYPE_BLOCK: case TYPE_HASH: marker = "[...]"; break;
            case TYPE_PAREN: marker = "(...)"; break;
            case TYPE_MAP: marker = "#[...]"; break;
            case TYPE_OBJECT: marker = "make object! [...]"; break;
            case TYPE_ERROR: marker = "make error! [...]"; break;
            case TYPE_PORT: marker = "make port! [...]"; break;
            default: break;
        }
    }
    string::append_c_text(buffer, marker);
    // The budget may go below zero: 3 left minus the 5 characters of "[...]" is -2.
    part -= int(std::strlen(marker));
    return true;
}

}  // namespace kov::cycles

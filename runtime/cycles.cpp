#include "runtime/cycles.h"

#include <cstring>

#include "datatypes/string.h"
#include "runtime/error.h"

namespace kov::cycles {

namespace {
Node g_entries[kCapacity];
uint32_t g_top = 0;  // next free entry
}  // namespace

void init() { g_top = 0; }

void push(Node node) {
    g_entries[g_top++] = node;
    if (g_top >= kCapacity) {
        g_top = 0;
        error::fire(err::internal::too_deep);
    }
}

void enter(Node node) {
    if (find(node)) {
        g_top = 0;
        error::fire(err::internal::too_deep);
    }
    push(node);
}

void pop() {
    if (g_top > 0) g_top--;
}

void drop(uint32_t n) { g_top = n >= g_top ? 0 : g_top - n; }

void reset() { g_top = 0; }

bool find(Node node) {
    for (uint32_t i = 0; i < g_top; i++) {
        if (g_entries[i] == node) return true;
    }
    return false;
}

uint32_t depth() { return g_top; }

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
    part -= int(std::strlen(marker));
    return true;
}

}  // namespace kov::cycles

#include "runtime/ownership.h"

#include "runtime/collector.h"
#include "runtime/hashtable.h"
#include "runtime/memory.h"

namespace kov::ownership {

namespace {
std::vector<Recorded> g_recorded;
Handler g_handler = nullptr;
Node g_table = 0;
}

void init() { g_table = hashtable::new_table(1000, nullptr, hashtable::KIND_OWNERSHIP, 3); }
Node table() { return g_table; }

const char* change_word(Change c) {
    static const char* const kWords[] = {
        "append", "appended", "insert", "inserted", "change", "changed", "clear", "cleared",
        "poke", "poked", "put", "put-ed", "remove", "removed", "random", "randomized",
        "reverse", "reversed", "sort", "sorted", "swap", "swaped", "take", "taken",
        "trim", "trimmed", "move", "moved", "uppercase", "lowercase", "set-path",
    };
    return kWords[int(c)];
}

bool check(const Cell* value, Change action, const Cell* new_value, int index, int part) {
    switch (cell::type(value)) {
        case TYPE_BLOCK: case TYPE_PAREN: case TYPE_PATH: case TYPE_LIT_PATH: case TYPE_SET_PATH:
        case TYPE_GET_PATH: case TYPE_HASH: case TYPE_STRING: case TYPE_FILE: case TYPE_URL:
        case TYPE_TAG: case TYPE_EMAIL: case TYPE_REF: case TYPE_BINARY: case TYPE_VECTOR:
        case TYPE_BITSET:
            break;
        default:
            return false;  // objects and immediate holders join with the object issue
    }
    Node node = value->data2;
    if (!node || !(memory::buffer_of(node)->flags & SERIES_OWNED)) return false;
    Cell passed;
    if (new_value) passed = *new_value;
    else cell::make(&passed, TYPE_NONE);
    g_recorded.push_back({node, action, index, part, passed});
    if (g_handler) {
        Cell series = *value;  // the handler may change what `value` points into
        gc::Roots roots;
        roots.add(&series);
        roots.add(&passed);
        gc::safepoint();  // the handler stands for a call into language code
        g_handler(&series, action, index, part);
    }
    return true;
}

const std::vector<Recorded>& recorded() { return g_recorded; }
void clear_recorded() { g_recorded.clear(); }
void set_handler(Handler handler) { g_handler = handler; }

}  // namespace kov::ownership

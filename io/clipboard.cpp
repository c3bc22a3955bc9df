/*
 * Routes clipboard traffic through one replaceable pair of function pointers, initially a string
 * held in the process; the cell-level read and write convert between string! values and UTF-8
 * around it.
 */
#include "io/clipboard.h"

#include "datatypes/none.h"
#include "datatypes/string.h"
#include "runtime/unicode.h"

namespace kov::clipboard {

namespace {

std::string g_store;

bool store_read(std::string* text) {
    *text = g_store;
    return true;
}

bool store_write(const std::string& text) {
    g_store = text;
    return true;
}

Backend g_backend = {store_read, store_write};

}  // namespace

// The pair is copied, so the argument may be a temporary, but its functions must stay callable
// until another backend replaces them.
void set_backend(const Backend& backend) { g_backend = backend; }

bool read_text(std::string* text) { return g_backend.read(text); }
bool write_text(const std::string& text) { return g_backend.write(text); }

void use_store() {
    // Installing another backend leaves the stored text alone, so without this it would reappear
    // here.
    g_store.clear();
    g_backend = {store_read, store_write};
}

Cell* read() {
    std::string text;
    if (!g_backend.read(&text)) return none::push();
    // The system's bytes as a string whatever they hold: what is no UTF-8
    // reads as U+FFFD.
    std::string valid = unicode::repaired_utf8(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return string::load_utf8_checked(reinterpret_cast<const uint8_t*>(valid.data()), uint32_t(valid.size()));
}

bool write(const Cell* value) {
    if (cell::type(value) != TYPE_STRING) return false;
    return g_backend.write(unicode::utf8_string(value));
}

}  // namespace kov::clipboard

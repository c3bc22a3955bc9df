#include "runtime/system-library.h"

#include <dlfcn.h>

#include <cstring>

#include "datatypes/file.h"
#include "runtime/error.h"

namespace kov::system_library {

namespace {

bool unfilled(const Entry* entries, size_t count) {
    for (size_t i = 0; i < count; i++) *entries[i].slot = nullptr;
    return false;
}

}  // namespace

bool load(const char* file, const Entry* entries, size_t count) {
    // RTLD_LOCAL: the library's symbols are reached through the table only,
    // never bound to anything else in the process.
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return unfilled(entries, count);
    for (size_t i = 0; i < count; i++) {
        void* symbol = dlsym(handle, entries[i].symbol);
        if (!symbol) {
            dlclose(handle);
            return unfilled(entries, count);
        }
        *entries[i].slot = symbol;
    }
    return true;
}

void raise_missing(const char* file) {
    error::fire(err::access::cannot_open, file::push_c_text(file, uint32_t(std::strlen(file))));
}

}  // namespace kov::system_library

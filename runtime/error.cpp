/*
 * Packs an error id and its argument cells into a Throw, lets an installed builder complete it,
 * and throws it by value.
 */
#include "runtime/error.h"

namespace kov::error {

namespace {
ErrorBuilder g_builder = nullptr;
}

void set_builder(ErrorBuilder builder) { g_builder = builder; }

void fire(ErrorId id, const Cell* arg1, const Cell* arg2, const Cell* arg3) {
    Throw t{};
    t.code = THROW_ERROR;
    t.error = id;
    cell::make(&t.value, TYPE_UNSET);
    cell::make(&t.name, TYPE_NONE);
    const Cell* args[3] = {arg1, arg2, arg3};
    for (const Cell* a : args) {
        // The first null ends the list, so an argument after a gap is dropped: (x, null, y) gives
        // arg_count 1.
        if (!a) break;
        t.args[t.arg_count++] = *a;
    }
    if (g_builder) g_builder(t);
    throw t;
}

}  // namespace kov::error

/*
 * Passes news of changed cells to callbacks kept in one shared table, g_upkeep. Each call checks
 * the series type and its own callback first, so block and series code can report without knowing
 * whether an index exists.
 */
#include "datatypes/hash-index.h"

namespace kov::hash_index {

namespace {
// Zero-initialised, so the callbacks are null until install replaces the whole table.
Upkeep g_upkeep{};

bool indexed(const Cell* series) { return cell::type(series) == TYPE_HASH; }
}  // namespace

void install(const Upkeep& upkeep) { g_upkeep = upkeep; }

void moved(const Cell* series, uint32_t from, uint32_t count, int32_t by) {
    if (indexed(series) && g_upkeep.moved && count) g_upkeep.moved(series, from, count, by);
}

void entered(const Cell* series, uint32_t from, uint32_t count) {
    if (indexed(series) && g_upkeep.entered && count) g_upkeep.entered(series, from, count);
}

void changed(const Cell* series, uint32_t at) {
    if (indexed(series) && g_upkeep.changed) g_upkeep.changed(series, at);
}

void removed(const Cell* series, uint32_t from, uint32_t count) {
    if (indexed(series) && g_upkeep.removed && count) g_upkeep.removed(series, from, count);
}

void rebuild(const Cell* series) {
    if (indexed(series) && g_upkeep.rebuild) g_upkeep.rebuild(series);
}

}  // namespace kov::hash_index

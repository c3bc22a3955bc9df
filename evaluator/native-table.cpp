#include "evaluator/native-table.h"

namespace kov {

namespace {
NativeEntry g_natives[natives::kTableSize + 1] = {};
NativeEntry g_dispatch[dispatcher::kTableSize + 1] = {};
}  // namespace

namespace natives {
void set(uint32_t index, NativeEntry entry) {
    if (index >= 1 && index <= kTableSize) g_natives[index] = entry;
}
NativeEntry get(uint32_t index) { return index >= 1 && index <= kTableSize ? g_natives[index] : nullptr; }
void reset() {
    for (NativeEntry& e : g_natives) e = nullptr;
}
}  // namespace natives

namespace dispatcher {
void set(uint32_t index, NativeEntry entry) {
    if (index >= 1 && index <= kTableSize) g_dispatch[index] = entry;
}
NativeEntry get(uint32_t index) { return index >= 1 && index <= kTableSize ? g_dispatch[index] : nullptr; }
void reset() {
    for (NativeEntry& e : g_dispatch) e = nullptr;
}
}  // namespace dispatcher

}  // namespace kov

#include "evaluator/native-table.h"

#include "evaluator/natives.h"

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

void init() {
    struct Row {
        uint32_t slot;
        NativeEntry entry;
    };
    // Each native sits in its fixed slot; the rest stay empty until built.
    const Row rows[] = {
        {SLOT_IF, if_},         {SLOT_UNLESS, unless}, {SLOT_EITHER, either}, {SLOT_ANY, any},
        {SLOT_ALL, all},        {SLOT_SWITCH, switch_}, {SLOT_CASE, case_},   {SLOT_PRINT, print},
        {SLOT_PRIN, prin},
        // Control: loops, errors and exits.
        {SLOT_TRY, try_},       {SLOT_BREAK, break_},   {SLOT_CONTINUE, continue_}, {SLOT_EXIT, exit_},
        {SLOT_RETURN, return_}, {SLOT_THROW, throw_},   {SLOT_CATCH, catch_},
        // Function and evaluation natives
        {SLOT_FUNC, func},      {SLOT_FUNCTION, function}, {SLOT_DOES, does},  {SLOT_HAS, has},
    };
    for (const Row& r : rows) {
        if (r.slot <= kNativeCount) set(r.slot, r.entry);
    }
    init_print_buffer();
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

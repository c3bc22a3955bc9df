// The natives table and the action dispatcher table: where a native! or
// action! value finds the code it stands for.
//
// A native! cell holds the 1-based index of its natives-table slot (120
// slots), an action! the index of its dispatcher slot (62, one per action).
// Cells hold indices, never code addresses. The evaluator fills the slots
// at start-up; a value made for an empty slot is refused, so nothing is
// ever called through one.
#pragma once

#include <cstdint>

namespace kov {

// A native's or an action's stack entry: it reads its arguments from the
// current call's arguments base and leaves its result in the result slot.
using NativeEntry = void (*)();

namespace natives {
constexpr uint32_t kTableSize = 120;
void set(uint32_t index, NativeEntry entry);  // 1-based
NativeEntry get(uint32_t index);              // null for an empty or invalid slot
void reset();
}  // namespace natives

namespace dispatcher {
constexpr uint32_t kTableSize = 62;
void set(uint32_t index, NativeEntry entry);
NativeEntry get(uint32_t index);
void reset();
}  // namespace dispatcher

}  // namespace kov

// The natives table and the action dispatcher table: where a native! or
// action! value finds the code it stands for.
//
// A native! cell holds the 1-based index of its natives-table slot, an
// action! the index of its dispatcher slot (62, one per action). Cells hold
// indices, never code addresses. The slots are filled at start-up; a value
// made for an empty slot is refused, so nothing is ever called through one.
//
// Every entry has one signature. It reads its arguments from the current
// call's arguments base and leaves its result in the result slot. `check`
// asks it to type-check its arguments itself (a call from runtime code; the
// interpreter has checked them already, dispatchers always check what they
// need). `refinements` holds one integer per refinement of its spec, in
// spec order: -1 when unused, else the index from the arguments base of
// the refinement's first argument cell (for a refinement without
// arguments, the index it would have), so a refinement is used exactly
// when its integer is not -1. Natives that evaluate code answer the status
// of an exit that leaves them; every other entry answers STATUS_OK.
//
// An entry reads its arguments by position and trusts that they are there,
// so each slot also records what its entry reads, its shape, and the spec
// digest of its declaration, which `make native!` and `make action!` hold a
// new value to (datatypes/native.cpp). A shape is text: the number of
// leading arguments, then for each refinement the entry knows, in order,
// "/" and its argument count ("2/1/0/1": two arguments, then refinements
// taking one, none and one). The declaration is the digest of the first
// value made for the slot (the library's boot data declares every filled
// slot); natives trust the types it names. Its cells hold no series, so
// they are kept as plain data.
//
// The architecture chapter: docs/architecture/evaluator.md
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "runtime/cell.h"
#include "runtime/status.h"

namespace kov {

using NativeEntry = Status (*)(bool check, const int32_t* refinements);

// What an entry may do besides reading its arguments and answering, from
// the least to the most; each row of the three tables below says it, from
// what its code does for every datatype it takes. Compiled code leans on
// it: after a call of the first two kinds nothing else can have run, so no
// block was edited, no word redefined behind its back and tracing is as it
// was (docs/architecture/compiled-bodies.md). Anything a row is not sure
// of is `runs_code`, the default.
enum class Effect : uint8_t {
    reads,      // reads its arguments and answers: writes and makes nothing others see
    allocates,  // also makes new values (series, words); changes nothing it is given
    runs_code,  // may run language code: a block, a function, an object's change
                // handler, a port's actor; or changes a series in place, which an
                // owner's handler watches
    observes,   // reads the stacks below its own frame (reports, exits finding targets)
};

namespace natives {
// 120 slots; the natives occupy 1-107, the rest stay empty.
constexpr uint32_t kTableSize = 120;
constexpr uint32_t kNativeCount = 107;
// Fills a slot (1-based) with an entry of the shape and effect given,
// without a declaration; an index outside the table writes nothing.
namespace detail {
extern NativeEntry g_natives[kTableSize + 1];
}
void set(uint32_t index, NativeEntry entry, const char* shape, Effect effect = Effect::runs_code);
// Null for an empty or invalid slot. Inline: every native call reads it.
inline NativeEntry get(uint32_t index) {
    return index >= 1 && index <= kTableSize ? detail::g_natives[index] : nullptr;
}
// The shape of a filled slot ("" for an empty or invalid one).
const char* shape(uint32_t index);
// The effect of a slot (runs_code for an empty or invalid one).
Effect effect(uint32_t index);
// The slot's declaration: empty until a value is made for the slot.
std::vector<Cell>& declaration(uint32_t index);
void reset();
// Fills the slots of every native built so far.
void init();
}  // namespace natives

namespace dispatcher {
constexpr uint32_t kTableSize = 62;
namespace detail {
extern NativeEntry g_dispatch[kTableSize + 1];
}
void set(uint32_t index, NativeEntry entry, const char* shape, Effect effect = Effect::runs_code);
// Null for an empty or invalid slot. Inline: every action call reads it.
inline NativeEntry get(uint32_t index) {
    return index >= 1 && index <= kTableSize ? detail::g_dispatch[index] : nullptr;
}
const char* shape(uint32_t index);
// An action's effect is the most any datatype's slot of it may do.
Effect effect(uint32_t index);
std::vector<Cell>& declaration(uint32_t index);
void reset();
// Fills the 61 dispatcher slots (set-path has none).
void init();
}  // namespace dispatcher

// The routine table: the native code behind routine! values. A routine
// cell's payload names its slot (1-based); the entries have the natives'
// signature and read their arguments from the arguments base.
//
// A row also records what its entry takes and answers: how many arguments
// and, for each, the one datatype it must be (0: any value, unset! too;
// kAnyWord: a word of any of the four word types, declared `any-word!`),
// and its return type (4 logic!, 11 integer!, -1 whatever the entry left
// in the result slot). `make routine!` holds a new value to its row, so an
// entry never meets an argument of another type. Routines are made only
// while the boot sequence runs the library's modules; the flag below says
// when.
namespace routines {
constexpr uint32_t kTableSize = 192;
constexpr uint32_t kMaxArgs = 7;
constexpr uint32_t kAnyWord = 0x100;
struct Row {
    NativeEntry entry = nullptr;
    uint32_t args = 0;
    uint32_t types[kMaxArgs] = {};
    int32_t return_type = -1;
    Effect effect = Effect::runs_code;
};
namespace detail {
extern Row g_rows[kTableSize + 1];
}
// Fills a slot (type 0 accepts any value); an index outside the table or a longer type list writes
// nothing.
void set(uint32_t index, NativeEntry entry, std::initializer_list<uint32_t> types, int32_t return_type);
// The effect of a filled slot, which `set` makes runs_code.
void set_effect(uint32_t index, Effect effect);
// Null for an empty or invalid slot.
inline const Row* row(uint32_t index) {
    return index >= 1 && index <= kTableSize && detail::g_rows[index].entry ? &detail::g_rows[index] : nullptr;
}
inline NativeEntry get(uint32_t index) {
    const Row* r = row(index);
    return r ? r->entry : nullptr;
}
// The effect of a filled slot (runs_code for an empty or invalid one).
inline Effect effect(uint32_t index) {
    const Row* r = row(index);
    return r ? r->effect : Effect::runs_code;
}
// Whether `make routine!` may make a value now: only while the boot
// sequence runs the modules.
bool making_allowed();
void set_making_allowed(bool on);
void reset();
}  // namespace routines

}  // namespace kov

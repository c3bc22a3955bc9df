// port!: an object standing for an external resource, whose series and
// port actions are carried out by its scheme's actor.
//
// A port cell is an object! cell with type 48. Its `actor` field holds
// either a handle! naming, by registry id in word 2, a native table of
// action functions (actions 25 `append` to 62 `write`, element A - 25), or
// an object whose functions are named after the actions.
//
// Every action builds the actor's argument list on the argument stack: the
// port, the action's arguments in the order of its spec, then for each
// refinement a logic! telling whether it was used followed, for one that
// takes an argument, by that argument or none. The list is dropped again
// when the call ends, also when the actor raises: the error propagates
// unchanged and the next action starts from a clean stack.
//
// An object actor's function runs on a function frame labelled with the
// action's word, with the actor's fields as its object context; its error
// propagates unchanged after the frame and the argument list are dropped.
// `make port!` copies `system/standard/port` and finds the scheme in
// `system/schemes`. The runtime registers no native table and no scheme
// itself. `hooks()` holds the parts that reach objects and the evaluator,
// so tests can stand in for them.
#pragma once

#include <cstdint>

#include "datatypes/datatype.h"
#include "runtime/cell.h"

namespace kov::port {

constexpr int32_t kPortClassId = 2;  // every port made by `make port!`
constexpr uint32_t kFirstPortAction = ACT_APPEND;   // 25
constexpr uint32_t kNativeTableSize = ACT_WRITE - ACT_APPEND + 1;  // 38

// An actor entry: runs on the argument list (the port first) and stores its
// answer in `result`.
using ActorFunction = void (*)(const Cell* args, uint32_t count, Cell* result);

// Registers a native table (null entries: action not supported); answers
// the id a handle! actor carries in word 2.
uint32_t register_native_table(const ActorFunction (&table)[kNativeTableSize]);

struct Hooks {
    // The port's `actor` field.
    const Cell* (*actor_of)(const Cell* port);
    // Runs the actor object's function named after the action; raises access
    // `no-port-action` when the actor has no function under that name.
    void (*call_object_actor)(const Cell* actor, Action action, const Cell* args, uint32_t count, Cell* result);
    Cell* (*make)(Cell* proto, Cell* spec, int type);
    int (*mold)(Cell* port, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent);
};
Hooks& hooks();

// Runs the action on the arguments already built (the port first).
void call_actor(const Cell* port, Action action, const Cell* args, uint32_t count, Cell* result);

void init();

}  // namespace kov::port

// Values of an object made at their first use.
//
// Some fields cost more to make than a run that never reads them should
// pay: the system font's family reads the whole font configuration, yet a
// script without windows never looks at it. Such a field is registered
// here with a maker, and the object's context carries kDeferredFlag. The
// two doors every read and write of a context's values goes through,
// `context::value_at` (one field) and `object::values_of` (all of them),
// see the flag and have the field made before they answer, so the field
// reads, molds, copies and changes exactly as if it had been made when it
// was registered. The walker's short cuts read through
// `context::value_at_or_null`, which answers null instead, and give way to
// their general look-up, which goes through value_at. Until then the slot holds the placeholder the object
// was made with, which the collector marks as any value.
//
// A maker only makes a value: it may allocate (an allocation never
// collects) but runs no language code and reaches no context.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::deferred {

using Maker = void (*)(Cell* out);

// Value `index` of the object context `ctx` is made by `make` at its first
// use. Registering a field again replaces its maker.
void defer(Node ctx, uint32_t index, Maker make);

// Makes value `index` of `ctx` when it is still to be made.
void resolve(Node ctx, uint32_t index);

// The slow path of context::value_at: makes value `index` when it is
// still to be made, then answers what value_at answers.
[[gnu::noinline, gnu::cold]] Cell* value_after_making(Node ctx, uint32_t index);

// Makes every value of `ctx` still to be made.
void resolve_all(Node ctx);

// The number of values still to be made, over all contexts.
uint32_t pending();

// Forgets every value still to be made: the runtime goes down, and the
// node numbers of its contexts will name other contexts in the next one.
void forget_all();

}  // namespace kov::deferred

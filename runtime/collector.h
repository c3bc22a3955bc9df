// What the rest of the runtime needs to know about the garbage collector.
//
// Collections run only at safepoints: between expressions in the
// interpreter, at function entry, in loop iterations, and in `recycle`. An
// allocation never collects; when it finds no room it makes a new frame and
// requests a collection, which the next safepoint runs. Between two
// safepoints, raw pointers into series buffers stay valid unless the code
// itself expands that series.
//
// Code that calls back into language code (and so crosses safepoints) keeps
// the values it holds in a `gc::Roots` scope, and a raw pointer into a
// buffer that it keeps across a safepoint under a `gc::Pin`: a pinned buffer
// is neither moved nor reclaimed.
//
// The stress build (KOV_GC_STRESS) collects at every safepoint and poisons
// dead memory, so a missing root or pin shows up at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/cell.h"

namespace kov::gc {

using Node = uint32_t;

#ifdef KOV_GC_STRESS
constexpr bool kStress = true;
#else
constexpr bool kStress = false;
#endif

// Whether collections may run at all (off during start-up).
bool enabled();
void set_enabled(bool on);

// An allocation found no room: the next safepoint collects.
void request();
bool requested();

// A point where a collection may run. Until the collector exists it only
// clears the request.
void safepoint();

// Cells that stay roots while the scope lives. Scopes nest; leaving one
// (also by an exception) drops every cell added inside it.
class Roots {
public:
    Roots();
    ~Roots();
    Roots(const Roots&) = delete;
    Roots& operator=(const Roots&) = delete;
    Cell* add(Cell* c);

private:
    size_t mark_;
};

// Keeps the buffer of a node in place and alive while the pin lives.
class Pin {
public:
    explicit Pin(Node node);
    ~Pin();
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

private:
    size_t mark_;
};

// The current roots and pins, for the collector's marking.
const std::vector<Cell*>& root_cells();
const std::vector<Node>& pinned_nodes();

}  // namespace kov::gc

// Native bodies: C++ code that runs in place of the body of a few library
// functions (`split`, `rejoin`, `load-json`, `to-json`, `load-csv`,
// `to-csv`, `first`, `second`, `empty?`, the preprocessor's `directives?`,
// `replace`, `sin`, `cos`, `tan`), the compiled code of their library source.
//
// The library source stays the definition: the functions are made from it
// at boot as every library function is (their spec, body, context and call
// digest), and `attach`, after the modules ran, writes a body's slot into
// payload cell 2 of the function it belongs to (datatypes/function.h).
// A call then checks its arguments as always, marks the function frame and
// the compiled body frame, and runs the entry in compiled mode instead of
// the body, unless the walker's fast paths are off (`KOV_NO_FAST_PATHS`,
// interpreter::g_fast_paths) or tracing is on: then the body runs. A copy
// of the function value shares the payload and so the entry; a function a
// script makes or a value loaded from Kovbin has none.
//
// An entry reads the function's context values in place (`args`: the
// arguments, each refinement's logic! and its arguments, the locals, in
// the order of the context's words, which `attach` holds to the row) and
// leaves its answer in the body frame's result slot. It must answer what
// the body answers for the same arguments: the same value, the same error
// (type, id, arguments, near, where) raised or answered. Where that is
// more than the entry knows how to do (an input the library refuses, a
// form the body reaches only by way of an error, a case too rare to be
// worth its code), it declines before anything the caller could see has
// happened, and the body runs: the entry may allocate and push, never
// change a value it was given nor run the caller's code.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/status.h"

namespace kov::native_bodies {

// The slots, 1-based; payload cell 2 of an attached function holds one as
// integer!.
enum Slot : uint32_t {
    SLOT_SPLIT = 1,
    SLOT_REJOIN,
    SLOT_LOAD_JSON,
    SLOT_TO_JSON,
    SLOT_LOAD_CSV,
    SLOT_TO_CSV,
    SLOT_FIRST,
    SLOT_SECOND,
    SLOT_DIRECTIVES,
    SLOT_REPLACE,
    SLOT_EMPTY,
    SLOT_SIN,
    SLOT_COS,
    SLOT_TAN,
    SLOT_COUNT
};

// args: the function's context values on the argument stack. Set declined
// (and leave no trace) for the body to run instead.
using Entry = Status (*)(Cell* args, bool& declined);

// Fills a slot: the global word whose function the entry belongs to (or
// "object/field": a field of the object a global word holds), and
// the spellings of the function's context words, in order, space
// separated, that the entry reads by position.
void set(Slot slot, const char* word, const char* context_words, Entry entry);

// Empties the table (start-up, with the natives), then fills the slots of
// the bodies written on this floor.
void init();

// After the library's modules ran: each filled slot whose global word
// holds a library function with exactly the row's context words gets the
// slot. Answers how many were attached.
uint32_t attach();

// The entry of an attached function, or null: also when the stacks lack
// the room its library source could take at most, so that
// near the stacks' end the library source runs and meets any
// stack-overflow at its own depth.
Entry entry_of(const Cell* function);
// The room `first`, `second` and `empty?` of a block ask for beyond their
// own two frames (the library source's `pick`, or `either` and what it
// runs, with a margin).
constexpr uint32_t kPickFrames = 8;
constexpr uint32_t kPickCells = 32;

// The slot attached to a function (0 for none).
uint32_t slot_of(const Cell* function);

// Runs the entry with the function frame and the body frame on top (the
// body frame's result slot takes the answer). A declined entry has left
// the stacks as they were. `function` is the function called, which
// `running_body` gives the entry.
Status run(Entry entry, const Cell* function, Cell* args, bool& declined);

// The library source of the function whose entry is running: its body
// block, for an entry that has the walker run part of it
// (statement-walk.h).
Cell running_body();

// Entries run to their answer, and entries declined, since start-up (for
// the tests that compare the bodies with the library source).
extern uint64_t g_answered;
extern uint64_t g_declined;

}  // namespace kov::native_bodies

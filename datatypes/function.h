// function! and routine!: functions defined by a spec block and a body.
//
// A function! cell:
//   word 0  header: type 24; 0x400 trace and 0x200 no-trace, from the
//           spec's attribute block
//   word 1  node of the function's context (kind 1, values on the argument
//           stack while a call runs); its self cell holds a copy of this cell
//   word 2  node of the spec block (head index 0)
//   word 3  node of the payload, a block of five cells:
//     0  the body: a deep copy of the given body bound to the function's
//        context, or the shared none! for a function made without one
//     1  the call digest (call-digest.h), made with the function
//     2  unset!: every function runs from its body
//     3  unset!, or the function an op! was made from
//     4  unset! (no compiled method context)
//
// Functions of the language library are marked "compiled" when the library
// is loaded: a flag on the payload's buffer, which no printed form,
// comparison, hash or value format looks at. A copy made for another
// object (`object::rebind_method`) gets a new payload and so loses it.
//
// A routine! cell is laid out alike (type 29, the argument count in header
// bits 25-29, 0x8000 when its maker asks for it); its payload holds the body
// as given (or none), the call digest, the routine-table index as integer!,
// unset!, and the return type id as integer!.
//
// Two function values are equal exactly when they share one payload.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::function {

constexpr uint32_t kTraceFlag = 0x400;
constexpr uint32_t kNoTraceFlag = 0x200;

enum PayloadCell : uint32_t { PAYLOAD_BODY = 0, PAYLOAD_SPEC_CACHE, PAYLOAD_CODE, PAYLOAD_OP_SOURCE, PAYLOAD_METHOD };
constexpr uint32_t kPayloadCells = 5;

// The node of the function's (or routine's) context.
inline Node context_of(const Cell* fn) { return fn->data1; }

// Cell n of a function's or routine's payload. Valid until the next
// safepoint, like any pointer into a buffer.
inline Cell* payload(const Cell* fn, uint32_t n) {
    return reinterpret_cast<Cell*>(memory::buffer_of(fn->data3)->head_ptr()) + n;
}

// Checks a spec block; answers the attribute flags (0x400, 0x200 or 0).
// Raises script `bad-func-def` (the whole spec), `dup-vars` (the later
// cell), `invalid-type-spec` or `no-value`; nothing is made before.
uint32_t validate_spec(const Cell* spec);

// Pushes a new function! on the argument stack and answers its context.
// With ctx 0 a context is made from the spec and the copied body is bound
// to it. A null body gives a function without body. The call digest is
// made from the spec, unless one is given: a function made over a copy of
// another's context (a method copied for another object) gives that
// one's, which matches the context whatever became of the spec since.
Node make_value(const Cell* spec, const Cell* body, Node ctx, uint32_t flags, Node digest = 0);

// The frame cells of the spec's /local part: 1 + its words; 0 without
// /local, or -1 with strict.
int32_t count_locals(Node spec, uint32_t head, bool strict);

// Pushes false then n - 1 none! cells: an unused refinement with its
// arguments, or the /local slot with its locals.
void push_refinement_off(int32_t n);

// For runtime code that calls a function (or routine) with arguments it
// pushed itself after the function's frame: pushes the /local slot and
// locals as the function's digest counts them, then none! for every
// further word of its context, so the body never reads a cell that was
// not pushed, whatever became of the spec block since.
void push_rest_of_frame(const Cell* fn);

// The `function` native's local words: collects the set-words of the body
// and the loop words of foreach, remove-each and repeat, minus the spec's
// own and /extern words; /extern leaves the spec; a non-empty list is
// appended to the spec after /local. Pushes and answers the list block.
Cell* collect_locals(Cell* spec, const Cell* body);

// Called by `make function!` with the body it was given and the new
// function on top of the stack: the evaluator marks a function made by
// library code as compiled.
using MadeHook = void (*)(const Cell* body, const Cell* fn);
void set_made_hook(MadeHook hook);

// The library's "compiled" mark.
inline bool compiled_q(const Cell* fn) { return (memory::buffer_of(fn->data3)->flags & SERIES_LIBRARY_FN) != 0; }
void set_compiled(const Cell* fn, bool on);

// Actions.
Cell* make(Cell* proto, Cell* spec, int type);
void reflect(Cell* value, int field_symbol);
int form(Cell* value, Cell* buffer, Cell* part_arg, int part);
int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent);
int compare(Cell* value1, Cell* value2, int op);

void init();

}  // namespace kov::function

namespace kov::routine {

constexpr uint32_t kArityShift = 25;
constexpr uint32_t kArityMask = 0x3E000000;
constexpr uint32_t kMakerFlag = 0x8000;

// Pushes a new routine! cell. code_index is its routine-table index. With
// `types`, the call digest takes for argument i exactly type types[i] (0:
// any value, unset! too) instead of reading the spec's type blocks.
Cell* make_value(const Cell* spec, const Cell* body, int32_t code_index, int32_t return_type, bool flag,
                 const uint32_t* types = nullptr, uint32_t count = 0);
uint32_t arity(const Cell* routine);
// The routine-table slot and the return type id (-1 none) of its payload.
int32_t code_index(const Cell* routine);
int32_t return_type(const Cell* routine);

// `make routine! [[spec] [body] slot return-type]`, while the boot sequence
// runs the library's modules (native-table.h) and at no other time: then
// it raises internal `routines`. The body is kept for reflection and never
// evaluated. An empty slot, or a value that is no such block, raises
// script `bad-make-arg`; a spec whose arguments are not the entry's (their
// number, the first type of each) or a return type that is not the
// entry's raises script `invalid-arg` with the block.
Cell* make(Cell* proto, Cell* spec, int type);

void init();

}  // namespace kov::routine

// native!, action! and op!: the language's built-in functions and its infix
// operators.
//
// A native! (21) or action! (22) cell: {header, 1-based index into the
// natives table or the action dispatcher table, spec node, node of a
// two-cell payload}; payload cell 0 is the context cell of a context made
// from the spec (kind 1, values on the stack, no self), cell 1 none!.
//
// An op! (23) cell is a copy of its source (native, action, function or
// routine) whose header is 23 | source type << 16: every other header bit
// of the source is dropped (so a traced function's op is not traced, a
// routine's op has no arity bits). Word 1 keeps the source's index or
// context, words 2-3 its spec and payload; a function's or routine's op
// is also stored in the source's payload cell 3.
//
// Natives, actions and ops compare and hash by their word 1.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::native {

// The 1-based index into the natives table (native!) or the action table
// (action!), its word 1; an op! made from either keeps its source's.
inline uint32_t index_of(const Cell* fn) { return fn->data1; }

// Pushes a native! (or action!) from [spec index]; script `bad-make-arg`
// for any other shape, an index out of range or an empty slot.
Cell* make(Cell* proto, Cell* spec, int type);
// Completes a native or action whose context is made: its call digest, held
// to its entry's shape and to the slot's declaration (the first value made
// for a slot declares it). Raises script `invalid-arg` with `whole` for a
// spec its entry cannot take, and the digest's errors.
void finish(Cell* made, const Cell* whole);
void reflect(Cell* value, int field_symbol);
int compare(Cell* value1, Cell* value2, int op);

void init();

}  // namespace kov::native

namespace kov::action {
void init();
}

namespace kov::op {

inline uint32_t source_type(const Cell* op) { return (op->header >> 16) & 0xFF; }

// The spec makes a usable operator: exactly two arguments, the left one a
// plain word.
bool valid_spec_q(Node spec);
// Pushes the op! made from a native, action, function or routine.
Cell* make(Cell* proto, Cell* spec, int type);

void init();

}  // namespace kov::op

// The call digest: what a call needs to know of its callee's spec, fixed
// when the callee is made.
//
// A native!, action!, function! or routine! is called by its digest, never
// by reading its spec block. The spec block stays reachable and editable
// (`reflect :f 'spec` answers the block itself, and `make function!` keeps
// the block it was given), while the callee's context was made from the
// spec once. So the digest is made in the same step as the context, by
// every maker of a callable value, and never changes afterwards: editing
// the spec later changes what `mold` and `reflect` show, never what the
// callee takes. An op! shares its source's payload and so its digest; a
// method copied for another object shares the original's digest.
//
// The digest is a block kept in payload cell 1. Cell i stands for word i of
// the callee's context, so a call's argument cells line up with the
// function's values:
//   argument     typeset! of the accepted types (type words resolved when
//                the callee was made); header bits 20-21 the kind (0 normal,
//                0x100000 get-word, 0x200000 lit-word)
//   refinement   refinement! with the canonical symbol in word 2, its
//                ordinal (from 1) in word 3, its argument count in header
//                bits 16-23; its arguments follow it
// and two integer! cells close it: the locals count (the `/local` slot and
// the words after it), and the number of refinements with, in word 1, the
// number of leading arguments (the cells before the first refinement),
// which every call fetches, and in word 3 two flags: 2 when each leading
// argument is an ordinary word (one expression), 1 when each also takes
// any value (the usual `func [a b]`).
//
// Its cells hold no series: a copy of them is plain data.
#pragma once

#include <cstdint>

#include "datatypes/function.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::call_digest {

constexpr uint32_t kKindMask = 0x300000;
constexpr uint32_t kKindGet = 0x100000;
constexpr uint32_t kKindLit = 0x200000;
constexpr uint32_t kPlainFlag = 1;
constexpr uint32_t kOrdinaryFlag = 2;

// Makes the digest of the callee's spec (the block in its word 2, from its
// head) into its payload cell 1 and answers the digest's node. Raises
// script `bad-func-def` for a set-word other than `return:` and the errors
// of a type block whose words name no type. Call it once, when the callee
// is made, after its context.
Node make(const Cell* callee);

// A routine's digest: argument i takes exactly type types[i] (0: any value,
// unset! too); no refinements, no locals.
Node make_typed(const Cell* callee, const uint32_t* types, uint32_t count);

inline Cell* cells(Node digest) { return reinterpret_cast<Cell*>(memory::buffer_of(digest)->head_ptr()); }
// Cells standing for context words: all but the two closing integers.
inline uint32_t positions(Node digest) { return memory::buffer_of(digest)->used() / 16 - 2; }
inline uint32_t refinement_args(const Cell* d) { return (d->header >> 16) & 0xFF; }
inline uint32_t leading(Node digest) { return cells(digest)[positions(digest) + 1].data1; }
// The frame cells of the spec's /local part when the callee was made: 1 +
// its words, or 0 without one.
inline int32_t locals(Node digest) { return int32_t(cells(digest)[positions(digest)].data2); }

}  // namespace kov::call_digest

// Layouts: what objects made alike have in common.
//
// Every object has a context of its own, so two objects made by the same
// code share no word table; what they share is the sequence of their
// words. A layout is that sequence, interned: objects whose words are the
// same symbols in the same order have the same layout id, and a field's
// index found in one of them is its index in all of them. A cache that
// keeps a field by (layout, index) so serves every object made from one
// spec, checked by one compare of the context record's word 3.
//
// The id lives in word 3 of the context cell, 0 for none known yet. It is
// made when first asked for, and only for an object's own context (kind
// 2, values owned, none still to be made) whose values block holds a cell
// for every word and whose words are each the only one of their spelling
// in any case, so that a look-up of any element finds the same index in
// every context of the layout. Adding a word, or marking a value as still
// to be made, sets it back to 0 (context.cpp, deferred-value.cpp): a
// nonzero id is a promise that the context is an object's with that
// layout and those values, kept by the only places that could break it.
//
// Layouts are never forgotten; their number is capped, and an object
// whose words would need a new one past the cap, or that has more words
// than a layout holds, has none (its readers take their general way).
#pragma once

#include <cstdint>

#include "datatypes/context.h"

namespace kov::context {

// The layout id of the context, made and kept in its record when not
// known yet; 0 when it can have none (see above).
uint32_t layout(Node ctx);

// The id kept in a context record, 0 for none: the caches' one compare.
inline uint32_t known_layout(const Cell* record) { return record->data3; }

// Called where a context's words or values change shape.
inline void forget_layout(Node ctx) { cell_of(ctx)->data3 = 0; }

// How many layouts exist (tests read it).
uint32_t layout_count();

}  // namespace kov::context

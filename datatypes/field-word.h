// Field names given as words: `e/user`, `p/x`, `make vector! [integer! ...]`.
//
// A word names a field when its spelling equals the field's name in any
// ASCII letter case, which is what comparing canonical symbols amounts to
// (a symbol's alias is the first-interned spelling equal to it but for
// ASCII case). The spelling is read through `string::hooks().spelling`, so
// this works for every member of the word family once words exist.
#pragma once

#include "runtime/cell.h"

namespace kov::field_word {

// word!, set-word!, lit-word!, get-word! or refinement!.
bool is_word(const Cell* value);

// The value is a word whose spelling is `name` in any ASCII case.
bool is(const Cell* value, const char* name);

// The index (from 1) of the first name in the null-terminated list that the
// word spells, or 0.
int index_of(const Cell* value, const char* const* names);

}  // namespace kov::field_word

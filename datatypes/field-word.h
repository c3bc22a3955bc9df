// Field names given as words: `e/user`, `p/x`, `make vector! [integer! ...]`.
//
// A word names a field when its canonical symbol is the field name's: the
// same spelling in any ASCII letter case, one comparison of symbol ids.
// Every member of the word family qualifies; the names are the runtime's
// fixed words, so looking one up never adds a symbol.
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

// The fields of the language-level `system` object that runtime code reads.
//
// `system` is an ordinary object made by the library's system module and
// kept up by language code, so any field may be missing or hold a value of
// the wrong kind by the time the runtime looks. Readers therefore go by
// name on every call and answer null when the way is broken; each caller
// decides what a missing field means (a built-in default, or its own
// error). The object is the one of the boot, as the library reaches it,
// whatever a script sets the word `system` to; its fields are shared.
//
// Answers point into a values block: valid until the next allocation.
#pragma once

#include <initializer_list>

#include "runtime/cell.h"

namespace kov::system_fields {

// The value of `system/a/b/...` (names in any case), or null when `system`
// or an object on the way is missing.
const Cell* find(std::initializer_list<const char*> names);

// The same, answering the object there or null when it is no object!.
const Cell* find_object(std::initializer_list<const char*> names);

// Stores a value into the field `name` of the object at `system/where...`,
// without notification; nothing when the way or the field is missing.
void set(std::initializer_list<const char*> where, const char* name, const Cell* value);

// Fills the fields the library cannot make itself: `words` (an
// object over the global context, also stored as that context's self),
// the error catalog and prototype, and the build record's date and git
// commit.
void complete();

// Points the datatypes' readers (month names, currencies, money digits) at
// their fields. Until `system` exists they keep their built-in defaults.
void init();

}  // namespace kov::system_fields

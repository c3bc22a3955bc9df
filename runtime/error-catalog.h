// The error catalog as data: every category, its title, its ids in field
// order and each id's message, exactly as the language shows them.
//
// This table is the only place the catalog's texts exist. At start-up the
// error datatype builds the catalog object (one object per category with
// `code`, `type` and one field per id) and the error prototype from it; the
// system object later takes those two objects as they are.
//
// A message is kept as source text and loaded once: a string, a block of
// strings and argument words (`:arg1` ... or the plain `arg1` in three
// internal messages), or the word `arg1` for the user category. Position i
// of a category's id list is the id index of runtime/error-ids.h: a test
// holds the two in step.
#pragma once

#include "runtime/error-ids.h"

namespace kov::catalog {

struct Id {
    const char* name;     // the id word's spelling
    const char* message;  // the message as source text
};

struct Category {
    const char* name;   // the category word's spelling
    const char* title;  // the type text printed before the message
    const Id* ids;
    int count;
};

extern const Category kCategories[kErrorCategoryCount];

inline const Category& category(ErrorCategory c) { return kCategories[int(c)]; }
inline const char* id_name(ErrorId id) { return category(id.category).ids[id.index].name; }

}  // namespace kov::catalog

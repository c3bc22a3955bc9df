// issue!: a word-shaped value written with a leading "#" (`#abc`).
//
// The cell is the word's (datatypes/word.h): issues made from text carry
// the global context and index -1, an issue converted from another word
// keeps that word's binding, but no issue operation ever reads a value
// through it. Binding skips issues, and an issue compares only with other
// issues. `to issue!` of text takes any text as the name, with no lexical
// check: spaces, NULs, any code point.
#pragma once

#include "runtime/cell.h"

namespace kov::issue {

// The cell made an issue of the exactly interned text.
Cell* make_at(Cell* c, const char* text);
Cell* make_in(const char* text, const Cell* block);
// An issue of the text: in the root block while the start-up flag is set
// (valid for the whole run), else pushed.
Cell* load(const char* text);
// Pushes a copy of the cell typed issue! (flags kept).
Cell* push(const Cell* c);

Cell* make(Cell* proto, Cell* spec, int type);
int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent);
int compare(Cell* value1, Cell* value2, int op);

void init();

}  // namespace kov::issue

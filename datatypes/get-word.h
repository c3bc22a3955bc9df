// get-word!: the word written with a leading colon (`:a`).
// The cell is the word's (datatypes/word.h); only mold differs, every other
// action is inherited from word!.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::get_word {

// Appends a global get-word! of the text (exact intern) to the block.
Cell* load_in(const char* text, const Cell* block);
// The global word of the text as a get-word!: a root cell at start-up, else
// a pushed copy.
Cell* load(const char* text);
// Pushes a copy of the cell typed get-word! (flags kept).
Cell* push(const Cell* c);
// Pushes word n of the context as a get-word!.
Cell* push_at(Node ctx, uint32_t n);
// The set step: argument 0 the word, argument 1 the value (no unset! check).
void set_from_arguments();
// Pushes the word's value, unset! included.
Cell* push_value(const Cell* word);

int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent);

void init();

}  // namespace kov::get_word

// refinement!: the word written with a leading slash (`/part`). The cell
// is the word's (datatypes/word.h); refinements made at start-up are
// unbound (context 0). Only mold differs from word!, and `index?` is
// unsupported.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kov::refinement {

// Appends a global refinement! of the text (exact intern) to the block.
Cell* load_in(const char* text, const Cell* block);
// An unbound refinement of the text, appended to the root block: valid for
// the whole run.
Cell* load(const char* text);
// Pushes a copy of the cell typed refinement! (flags kept).
Cell* push(const Cell* c);
// Pushes word n of the context as a refinement!, the cell's flags dropped.
Cell* push_at(Node ctx, uint32_t n);
// The set step: argument 0 the word, argument 1 the value (no unset! check).
void set_from_arguments();
// The value of argument 0's word into the result slot.
void get_to_result();

int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent);

void init();

}  // namespace kov::refinement

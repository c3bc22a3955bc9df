// The path family: path! (`a/b`), lit-path! (`'a/b`), set-path! (`a/b:`)
// and get-path! (`:a/b`).
//
// A path is a block written with slashes: a series cell exactly as block!
// (head index in word 1, the node of a cell series in word 2, word 3
// unused), and almost every action is the block's. What a path adds is how
// it is made and converted, and its text, with "/" between the elements.
// The four types differ only in the mark their mold puts before or after
// the path. lit-path!, set-path! and get-path! inherit path!'s row; none
// supports random, sort, trim, arithmetic or port actions.
//
// Molding and forming walk the elements under the cycle stack: a path that
// holds itself prints "..." for the inner occurrence.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::path {

// Writes an empty path! of that many cells (at least 1) into the cell.
Cell* make_at(Cell* c, int64_t capacity);
// Rewrites the cell's whole header to the type (flags dropped) and pushes
// a copy.
Cell* push(Cell* c, uint32_t type = TYPE_PATH);

Cell* make(Cell* proto, Cell* spec, int type);
Cell* to(Cell* proto, Cell* spec, int type);
int form(Cell* value, Cell* buffer, Cell* part_arg, int part);
int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent);

void init();

}  // namespace kov::path

namespace kov::lit_path {
Cell* push(Cell* c);
int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent);
void init();
}  // namespace kov::lit_path

namespace kov::set_path {
Cell* push(Cell* c);
int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent);
void init();
}  // namespace kov::set_path

namespace kov::get_path {
Cell* push(Cell* c);
int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent);
void init();
}  // namespace kov::get_path

// point2D! and point3D!: immediate coordinates in single-precision floats,
// (x, y) in words 1-2 and (x, y, z) in words 1-3.
//
// The two types are one family: every action is written once for n
// coordinates (2 or 3) in point2d.cpp, and point3d.cpp registers the 3D row.
// Arithmetic runs in doubles and stores single floats; pair! hands its
// results over to the 2D worker when they leave the integers.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::point2d {
Cell* make_at(Cell* c, float x, float y);
Cell* push(float x, float y);
// The arithmetic worker on arguments 0 (a point2D!) and 1; result in argument 0.
void math_op(int op);
int compare(Cell* value1, Cell* value2, int op);
}  // namespace kov::point2d

namespace kov::point3d {
Cell* make_at(Cell* c, float x, float y, float z);
void math_op(int op);
}  // namespace kov::point3d

namespace kov::point {

// Coordinate i (0-based) of a point cell.
float coordinate(const Cell* p, int i);
void set_coordinate(Cell* p, int i, float v);
int dimension(uint32_t type);  // 2 or 3

// The shared actions, for the row of either type.
Cell* make(Cell* proto, Cell* spec, int type);
// The arithmetic worker of either type on arguments 0 (the point) and 1.
void math_op(int op);
void random(Cell* value, bool seed, bool secure, bool only);
int form(Cell* value, Cell* buffer, Cell* part_arg, int part);
int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent);
Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* holder, Cell* word, int index,
                bool case_, bool get, bool last, bool notify);
int compare(Cell* value1, Cell* value2, int op);
void absolute();
void negate(Cell* value);
void round(Cell* value, Cell* scale, bool even, bool down, bool half_down, bool floor, bool ceiling,
           bool half_ceiling);
Cell* pick(Cell* value, int index, Cell* index_cell);
void reverse(Cell* value, Cell* part, Cell* skip);

// Registers either type with the family's action row and arithmetic hook.
void register_family_type(uint32_t type, const char* name);

}  // namespace kov::point

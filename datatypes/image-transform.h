// The drawing transform: an image placed by one to four points (at a point
// unscaled, stretched into a rectangle, onto a parallelogram or onto a
// convex quadrilateral, optionally cropped first) becomes a new axis-aligned
// image covering the quadrilateral's bounding box, sampled bilinearly by
// inverse mapping, plus where to put it and whether it was mirrored.
//
// A quadrilateral is four single-precision points walked p0 -> p1 -> p2 ->
// p3 -> p0: the image's top-left, top-right, bottom-right and bottom-left
// corners. With y growing downwards, corners listed clockwise on screen have
// their interior on the negative side of every edge (cross product), and a
// point on an edge is inside. Vectors of the mapping are doubles.
//
// Buffers are packed 32-bit pixel words (width × height, no gap between
// rows) from the system allocator; pixels outside the quadrilateral are 0.
// Every placement that cannot give a sound bitmap (a point that is not
// finite, a box outside the 32-bit integers or wider or higher than an
// image can be) answers none instead.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kov::image_geometry {

struct Point {
    float x, y;
};
struct Vector {
    double x, y;
};
using Quad = Point[4];

inline Vector vector(Point a, Point b) { return {double(b.x) - a.x, double(b.y) - a.y}; }
inline double cross(Vector u, Vector v) { return u.x * v.y - u.y * v.x; }
double length(Vector v);
Vector normalize(Vector v);

// p lies right of the edge a -> b: cross(p - a, b - a) > 0.
bool right_of(Point p, Point a, Point b);
bool inside_quad(const Quad& q, Point p);
// Every x (or y) of the four points becomes 2 × axis - itself.
void mirror_x(Quad& q, float axis);
void mirror_y(Quad& q, float axis);

// The source mapped onto the quadrilateral's bounding box: a new bitmap the
// caller frees (std::free), its top-left corner and size in the outs; null
// when the source or the box is empty or unsound.
uint32_t* map_quad(const uint32_t* src, int sw, int sh, const Quad& q, int* x, int* y, int* w, int* h);

// Copies the rectangle (cut at the source's right and bottom edges) into
// dst, rows packed at the cut width; false, copying nothing, when the
// origin lies outside the source.
bool crop(const uint32_t* src, int sw, int sh, int x, int y, int w, int h, uint32_t* dst);

}  // namespace kov::image_geometry

namespace kov::image {

// The placement of the source by the points first..last (consecutive cells,
// each a pair! or a point2D!; a null first counts as one point 0x0), after
// a crop when `crop` is given (the offset pair!, the size pair! in the next
// cell). The result cell becomes a new image! or none; the outs receive the
// integer top-left corner and size, a size negated in a dimension that was
// mirrored.
Cell* make_transformed(const Cell* source, Cell* result, const Cell* crop, const Cell* first, const Cell* last, int* x,
                       int* y, int* w, int* h);

}  // namespace kov::image

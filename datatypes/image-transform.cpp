/*
 * Turns a placement of one to four script points into a new image. make_transformed cuts the crop
 * rectangle, expands the points to a quadrilateral, mirrors one whose corners run backwards, then
 * has map_quad walk the bounding box and look up, for each destination pixel, where in the source
 * it falls. Signed cross products tell inside from outside, and their absolute values give the
 * distances that locate the sample. The mapped buffer is copied into a fresh image record and
 * freed. The position and size outs are written last, so they stay untouched when the answer is
 * none.
 */
#include "datatypes/image-transform.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "datatypes/image-backend.h"
#include "datatypes/image.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "runtime/error.h"
#include "runtime/ownership.h"

namespace kov::image_geometry {

double length(Vector v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// A zero-length vector gives 0/0, a NaN. map_quad lets that flow through its distances into u or
// v, where the range test rejects it.
Vector normalize(Vector v) {
    double n = length(v);
    return {v.x / n, v.y / n};
}

bool right_of(Point p, Point a, Point b) { return cross(vector(a, p), vector(a, b)) > 0; }

// The corners must run clockwise on screen. Listed the other way round, interior points lie right
// of the edges and are refused, which is why make_transformed mirrors a reversed quadrilateral
// before mapping it.
bool inside_quad(const Quad& q, Point p) {
    for (int k = 0; k < 4; k++)
        if (right_of(p, q[k], q[(k + 1) % 4])) return false;
    return true;
}

void mirror_x(Quad& q, float axis) {
    for (Point& p : q) p.x = 2 * axis - p.x;
}

void mirror_y(Quad& q, float axis) {
    for (Point& p : q) p.y = 2 * axis - p.y;
}

uint32_t* map_quad(const uint32_t* src, int sw, int sh, const Quad& q, int* ox, int* oy, int* ow, int* oh) {
    if (sw < 1 || sh < 1) return nullptr;
    float min_x = FLT_MAX, min_y = FLT_MAX, max_x = -FLT_MAX, max_y = -FLT_MAX;
    for (const Point& p : q) {
        // Tested before the min and max, because fmin and fmax pass over a NaN and would hide it
        // in the box.
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return nullptr;
        min_x = std::fmin(min_x, p.x), max_x = std::fmax(max_x, p.x);
        min_y = std::fmin(min_y, p.y), max_y = std::fmax(max_y, p.y);
    }
    // The box must convert to integers and make an image: checked in double
    // before any conversion.
    float span_x = max_x - min_x, span_y = max_y - min_y;
    // INT32_MAX has no exact float: compared in float it would round to 2147483648 and let that
    // value through. The negated span tests also refuse a span that overflowed to infinity.
    if (double(min_x) < INT32_MIN || double(max_x) > INT32_MAX || double(min_y) < INT32_MIN ||
        double(max_y) > INT32_MAX || !(span_x < 65536.0f) || !(span_y < 65536.0f))
        return nullptr;
    // The size comes from the span, not from the truncated corners: 10.6 to 13.4 gives x0 10 and w
    // 2. A span under one pixel truncates to 0 and answers null.
    int x0 = int(std::trunc(min_x)), y0 = int(std::trunc(min_y));
    int w = int(std::trunc(span_x)), h = int(std::trunc(span_y));
    if (w < 1 || h < 1) return nullptr;
    *ox = x0, *oy = y0, *ow = w, *oh = h;

    Vector e[4];
    for (int k = 0; k < 4; k++) e[k] = normalize(vector(q[k], q[(k + 1) % 4]));
    uint64_t count = uint64_t(w) * uint64_t(h);
    if (count * 4 > bitmap::byte_limit()) error::fire(err::internal::no_memory);
    // The zero fill matters: the loop below leaves a pixel at 0 simply by skipping it.
    auto* dst = static_cast<uint32_t*>(std::calloc(size_t(count), 4));
    if (!dst) error::fire(err::internal::no_memory);

    for (int j = 0; j < h; j++) {
        for (int i = 0; i < w; i++) {
            Point p{float(i + x0), float(j + y0)};
            if (!inside_quad(q, p)) continue;
            // The cross product with a unit edge vector is the distance from p to that edge's
            // line: d0 top, d1 right, d2 bottom, d3 left.
            double d0 = std::fabs(cross(vector(q[0], p), e[0]));
            double d1 = std::fabs(cross(vector(q[1], p), e[1]));
            double d2 = std::fabs(cross(vector(q[2], p), e[2]));
            double d3 = std::fabs(cross(vector(q[3], p), e[3]));
            if (d3 + d1 == 0 || d0 + d2 == 0) continue;
            // The share of the way from left to right, scaled to the source: 4 from the left edge
            // and 6 from the right with sw 200 gives u = 4 / 10 * 200 = 80.
            float u = float(d3 / (d3 + d1) * sw);
            float v = float(d0 / (d0 + d2) * sh);
            // A pixel on the right or bottom edge counts as inside but gives u == sw or v == sh,
            // so it is dropped here. Written negated so that a NaN fails too.
            if (!(u >= 0 && u < float(sw) && v >= 0 && v < float(sh))) continue;
            int iu = int(u), iv = int(v);
            if (iu >= sw || iv >= sh) continue;
            // In the last column or row the neighbour is the pixel itself, so nothing is read past
            // the source.
            int iu1 = iu + 1 < sw ? iu + 1 : iu;
            int iv1 = iv + 1 < sh ? iv + 1 : iv;
            float fu = std::fmax(u - float(iu), 0.0f), fv = std::fmax(v - float(iv), 0.0f);
            float gu = 1 - fu, gv = 1 - fv;
            // The weights add up to 1: u 2.25 and v 5.5 give w00 0.375, w10 0.125, w01 0.375 and
            // w11 0.125.
            float w00 = gu * gv, w10 = fu * gv, w01 = gu * fv, w11 = fu * fv;
            uint32_t s00 = src[size_t(iv) * sw + iu], s10 = src[size_t(iv) * sw + iu1];
            uint32_t s01 = src[size_t(iv1) * sw + iu], s11 = src[size_t(iv1) * sw + iu1];
            uint32_t out = 0;
            // Each byte of the word is blended on its own, so the channel order does not matter.
            // The sum is cut, not rounded: 100.5 becomes 100.
            for (int shift = 0; shift < 32; shift += 8) {
                float sum = float((s00 >> shift) & 255) * w00;
                sum += float((s10 >> shift) & 255) * w10;
                sum += float((s01 >> shift) & 255) * w01;
                sum += float((s11 >> shift) & 255) * w11;
                uint32_t b = sum <= 0 ? 0u : sum >= 255 ? 255u : uint32_t(sum);
                out |= b << shift;
            }
            dst[size_t(j) * w + i] = out;
        }
    }
    return dst;
}

bool crop(const uint32_t* src, int sw, int sh, int x, int y, int w, int h, uint32_t* dst) {
    if (x < 0 || y < 0 || x >= sw || y >= sh) return false;
    if (int64_t(x) + w > sw) w = sw - x;
    if (int64_t(y) + h > sh) h = sh - y;
    for (int row = 0; row < h; row++)
        std::memcpy(dst + size_t(row) * w, src + (size_t(y) + row) * sw + x, size_t(w) * 4);
    return true;
}

}  // namespace kov::image_geometry

namespace kov::image {

namespace geo = image_geometry;
namespace backend = image_backend;

namespace {

geo::Point point_of(const Cell* c) {
    if (cell::type(c) == TYPE_PAIR) return {float(pair::x(c)), float(pair::y(c))};
    if (cell::type(c) == TYPE_POINT2D) return {point::coordinate(c, 0), point::coordinate(c, 1)};
    error::fire(err::script::invalid_arg, c);
}

// Frees the mapped bitmap on every way out.
struct Freed {
    uint32_t* p;
    ~Freed() { std::free(p); }
};

}  // namespace

Cell* make_transformed(const Cell* source, Cell* result, const Cell* crop, const Cell* first, const Cell* last, int* ox,
                       int* oy, int* ow, int* oh) {
    int sw = width(source), sh = height(source);
    if (sw == 0 || sh == 0 || !source->data2) return cell::make(result, TYPE_NONE);
    geo::Point p0 = first ? point_of(first) : geo::Point{0, 0};
    int cx = 0, cy = 0, cw = sw, ch = sh;
    if (crop) {
        const Cell* size = crop + 1;
        if (cell::type(crop) != TYPE_PAIR || cell::type(size) != TYPE_PAIR) error::fire(err::script::invalid_arg, crop);
        // Widened: a negative offset adds to a size that may be at the
        // integers' edge.
        int64_t x = pair::x(crop), y = pair::y(crop), w = pair::x(size), h = pair::y(size);
        // The part hanging over the left or top edge comes off the size: offset -5 with size 20
        // leaves 15 from 0.
        if (x < 0) w += x, x = 0;
        if (y < 0) h += y, y = 0;
        if (x + w > sw) w = sw - x;
        if (y + h > sh) h = sh - y;
        if (w < 1 || h < 1) return cell::make(result, TYPE_NONE);
        cx = int(x), cy = int(y), cw = int(w), ch = int(h);
    }
    // Both ends count. A last before first gives 0 or less and ends in the none branch.
    int64_t points = first ? last - first + 1 : 1;
    geo::Quad q;
    q[0] = p0;
    if (points == 1) {
        float w = float(crop ? cw : sw), h = float(crop ? ch : sh);
        q[1] = {p0.x + w, p0.y}, q[2] = {p0.x + w, p0.y + h}, q[3] = {p0.x, p0.y + h};
    } else if (points == 2) {
        geo::Point b = point_of(first + 1);
        q[1] = {b.x, p0.y}, q[2] = b, q[3] = {p0.x, b.y};
    } else if (points == 3) {
        geo::Point a = point_of(first + 1), b = point_of(first + 2);
        q[1] = a, q[3] = b;
        // The corner opposite p0 is a + b - p0: (0,0), (10,2) and (3,8) give (13,10).
        q[2] = {float(double(p0.x) + (double(a.x) - p0.x) + (double(b.x) - p0.x)),
                float(double(p0.y) + (double(a.y) - p0.y) + (double(b.y) - p0.y))};
    } else if (points == 4) {
        // Four points arrive as top-left, top-right, bottom-left, bottom-right, while q runs round
        // the outline, hence the swapped indexes.
        q[1] = point_of(first + 1), q[3] = point_of(first + 2), q[2] = point_of(first + 3);
    } else {
        return cell::make(result, TYPE_NONE);
    }
    bool flip_x = false, flip_y = false;
    // Mirroring restores the clockwise order inside_quad needs. Points 100x0 and 40x30 span x 40
    // to 100; mirrored about 100 they span 100 to 160, and the outs say x 100, width -60.
    if (q[0].x > q[1].x) {
        geo::mirror_x(q, q[0].x);
        flip_x = true;
    }
    if (q[1].y > q[2].y) {
        geo::mirror_y(q, q[0].y);
        flip_y = true;
    }
    // The source's words, decoded first when needed; marked changed as every
    // writer's lock is, which costs one rebuild of its platform image.
    const uint32_t* bits = backend::lock(source->data2, true);
    int x = 0, y = 0, w = 0, h = 0;
    Freed mapped{nullptr};
    // map_quad expects rows packed at the width it is given, so the crop is copied out first. This
    // also keeps the bilinear neighbours inside the crop.
    if (crop) {
        std::vector<uint32_t> part(size_t(cw) * size_t(ch));
        geo::crop(bits, sw, sh, cx, cy, cw, ch, part.data());
        mapped.p = geo::map_quad(part.data(), cw, ch, q, &x, &y, &w, &h);
    } else {
        mapped.p = geo::map_quad(bits, sw, sh, q, &x, &y, &w, &h);
    }
    if (!mapped.p) return cell::make(result, TYPE_NONE);
    Cell made;
    init_image(&made, backend::make_from_planes(w, h, nullptr, nullptr, nullptr));
    uint32_t* out = backend::lock(made.data2, true);
    std::memcpy(out, mapped.p, size_t(w) * size_t(h) * 4);
    *result = made;
    ownership::check(result, ownership::Change::poke, result, -1, -1);
    *ox = x, *oy = y, *ow = flip_x ? -w : w, *oh = flip_y ? -h : h;
    return result;
}

}  // namespace kov::image

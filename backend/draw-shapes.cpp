// What the Draw figures put on the graphics context: the geometry of every
// shape, painting with the pen, fill or gradient, images, text and the
// paths of the shape sub-dialect.
//
// A figure with a coordinate or size that is not finite is skipped: cairo
// would drop the bad points one by one and draw a different figure.
#include <algorithm>
#include <cmath>

#include "backend/draw.h"
#include "backend/fonts.h"
#include "backend/text-box.h"
#include "datatypes/image-backend.h"
#include "datatypes/image-transform.h"
#include "datatypes/image.h"
#include "datatypes/integer.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/string.h"
#include "platform/appkit/text-units.h"
#include "runtime/collector.h"

namespace kov::draw {

namespace {

// Single precision, to match the float angles that arc and arc_segment compute with.
constexpr float kPi32 = 3.14159274f;

// The point lists handed to the context hold at most 1000 points, further
// points are dropped: painting a long self-crossing path costs far more
// than its length. `polygon` repeats its first point at the end, an open
// `spline` its two end points, and a shape counts its path's elements.
constexpr size_t kLinePoints = 1000;
constexpr size_t kPolygonPoints = 999;
constexpr size_t kOpenSplinePoints = 998;
constexpr size_t kClosedSplinePoints = 1000;
constexpr size_t kShapeElements = 1000;

bool finite(double v) { return std::isfinite(v); }
bool finite(cg::Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool all_finite(const std::vector<cg::Point>& ps) {
    return std::all_of(ps.begin(), ps.end(), [](cg::Point p) { return finite(p); });
}

// One buffer for the point lists handed to the context; it grows with the
// longest list and is kept.
std::vector<cg::Point>& buffer() {
    // closed_lines and spline share this list and each overwrites it at its start, so its contents
    // hold only until the next figure, and the points passed in must not lie in it.
    static std::vector<cg::Point> b;
    return b;
}

float f32(double v) { return float(v); }

// ---- Gradient geometry from a figure --------------------------------------

void geometry_from_box(GradientState& g, double l, double t, double r, double b) {
    // The radial centre lies half of the size plus one from the left and top, and the radius
    // reaches from there to the corner: for l = t = 0 and r = b = 99, dx and dy are 50, the centre
    // is (50, 50) and the radius about 70.7.
    if (g.kind == K_RADIAL) {
        double dx = (r - l + 1) / 2, dy = (b - t + 1) / 2;
        g.x1 = g.x2 = l + dx;
        g.y1 = g.y2 = t + dy;
        g.radius = std::sqrt(dx * dx + dy * dy);
    } else {
        // Other kinds run along the top edge from left to right, so b has no effect on them.
        g.x1 = l, g.y1 = t, g.x2 = r, g.y2 = t;
    }
    g.has_geometry = true;
}

// Unlike geometry_from_box this adds no extra unit, and the radius is half the longer side, not
// the way to a corner: a rect of 100 by 40 at the origin gives centre (50, 20) and radius 50. Here
// every kind but linear gets a centre and radius.
void geometry_from_rect(GradientState& g, const cg::Rect& r) {
    double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    if (g.kind == K_LINEAR) {
        g.x1 = x, g.y1 = y, g.x2 = x + w, g.y2 = y;
    } else {
        g.x1 = g.x2 = x + w / 2;
        g.y1 = g.y2 = y + h / 2;
        g.radius = std::max(w / 2, h / 2);
    }
    g.has_geometry = true;
}

// Triangles and polygons: radial from the area centroid, the others along
// the top of the path's bounding box.
void geometry_from_polygon(Context& dc, const cg::Point* p, size_t n) {
    GradientState& g = dc.pen.gradient;
    if (g.kind == K_RADIAL) {
        // Shoelace sums: c is the cross product of an edge's two ends, and half their total is the
        // signed area. For (0, 0), (6, 0), (0, 6) only the middle edge counts, with c = 36, so a =
        // 18 and cx = 216 / 108 = 2, likewise cy. Winding the other way flips both signs and gives
        // the same centroid.
        float a = 0, cx = 0, cy = 0;
        for (size_t i = 0; i < n; i++) {
            const cg::Point& q = p[i];
            const cg::Point& r = p[(i + 1) % n];
            float c = f32(q.x) * f32(r.y) - f32(r.x) * f32(q.y);
            a += c;
            cx += (f32(q.x) + f32(r.x)) * c;
            cy += (f32(q.y) + f32(r.y)) * c;
        }
        a /= 2;
        // Points on one line enclose no area, and dividing by it would give infinities or NaN.
        if (a != 0) {
            cx /= 6 * a;
            cy /= 6 * a;
        }
        // The distance to the farthest corner, so that the circle takes in every corner. In the
        // example above that is from (2, 2) to (6, 0), about 4.47.
        double radius = 0;
        for (size_t i = 0; i < n; i++) radius = std::max(radius, std::hypot(p[i].x - cx, p[i].y - cy));
        g.x1 = g.x2 = cx;
        g.y1 = g.y2 = cy;
        g.radius = radius;
        g.has_geometry = true;
    } else {
        // The path must already be on the context here, which is why closed_lines adds its lines
        // first. The top is passed as the bottom too, since a gradient that is not radial does not
        // use it.
        cg::Rect r = dc.cg->path_bounding_box();
        geometry_from_box(g, r.origin.x, r.origin.y, r.origin.x + r.size.width, r.origin.y);
    }
}

// Figures that set no geometry of their own: the geometry last set, or
// when none was set yet, the path's bounding box as a box gives it.
void geometry_if_none(Context& dc) {
    GradientState& g = dc.pen.gradient;
    // Geometry that is already there wins, so such a figure reuses what an earlier one left. When
    // none exists, the caller must have put its path on the context before this call.
    if (!g.set || !g.per_figure || g.has_geometry) return;
    cg::Rect r = dc.cg->path_bounding_box();
    geometry_from_box(g, r.origin.x, r.origin.y, r.origin.x + r.size.width, r.origin.y + r.size.height);
}

// Figures compute gradient geometry only when this holds; otherwise the coordinates already in the
// gradient state stay untouched.
bool per_figure(const Context& dc) { return dc.pen.gradient.set && dc.pen.gradient.per_figure; }

// The options extend the gradient past both ends, so the clip to the current path is what confines
// it to the figure. The save and restore pair lifts that clip and the radial matrix again.
void fill_gradient(Context& dc) {
    const GradientState& g = dc.pen.gradient;
    cg::Context& c = *dc.cg;
    const uint32_t options = cg::kDrawsBeforeStart | cg::kDrawsAfterEnd;
    c.save();
    c.clip();
    if (g.kind == K_LINEAR) {
        // Only the two end points go through the pen matrix, so the colour bands stay
        // perpendicular to the line between them even when the matrix skews.
        cg::Point s = dc.pen.pen_matrix.apply({g.x1, g.y1}), e = dc.pen.pen_matrix.apply({g.x2, g.y2});
        c.draw_linear_gradient(g.stops, s, e, options);
    } else {
        // A radial gradient needs the matrix on the context itself, as a circle may have to become
        // an ellipse. A matrix that is not finite is left out and the gradient is drawn
        // untransformed.
        if (dc.pen.pen_matrix.finite()) c.concat(dc.pen.pen_matrix);
        // The start circle has radius 0 at (x2, y2) and the end circle lies around (x1, y1). The
        // geometry helpers above set both centres equal, which makes the rings concentric.
        c.draw_radial_gradient(g.stops, {g.x2, g.y2}, 0, {g.x1, g.y1}, g.radius, options);
    }
    c.restore();
}

}  // namespace

// ---- Painting ----------------------------------------------------------------

void paint_path(Context& dc) {
    cg::Context& c = *dc.cg;
    // Every branch below uses up the current path, so a figure sets its gradient geometry before
    // it calls paint_path, and the next figure begins a new path.
    bool pen = dc.pen.pen_on, fill = dc.pen.fill_on;
    if (!dc.pen.gradient.set) {
        // Even-odd filling leaves areas enclosed twice empty, such as the middle of a five-pointed
        // star drawn in one stroke.
        if (pen && fill) c.draw_path(cg::DrawMode::eo_fill_stroke);
        else if (fill) c.eo_fill_path();
        else if (pen) c.stroke_path();
        else c.begin_path();
        return;
    }
    // A set gradient takes the place of the plain fill, and fill_on is not consulted. Clipping
    // consumes the path, so it is copied beforehand when the pen needs it, and stroking afterwards
    // puts the outline on top of the gradient.
    cg::Path copy;
    if (pen) copy = c.copy_path();
    fill_gradient(dc);
    if (pen) {
        c.begin_path();
        c.add_path(copy);
        c.stroke_path();
    }
}

// ---- Figures -----------------------------------------------------------------

void line(Context& dc, const std::vector<cg::Point>& points) {
    if (!all_finite(points)) return;
    size_t n = std::min(points.size(), kLinePoints);
    dc.cg->begin_path();
    dc.cg->add_lines(points.data(), n);
    dc.cg->stroke_path();
}

void box(Context& dc, cg::Point a, cg::Point b, const double* radius) {
    if (!finite(a) || !finite(b) || (radius && !finite(*radius))) return;
    // The two corners may come in any order: (90, 50) and (10, 20) give l = 10, r = 90, t = 20 and
    // bo = 50.
    float l = f32(std::min(a.x, b.x)), r = f32(std::max(a.x, b.x));
    float t = f32(std::min(a.y, b.y)), bo = f32(std::max(a.y, b.y));
    cg::Context& c = *dc.cg;
    c.begin_path();
    if (!radius) {
        c.add_rect({{l, t}, {r - l, bo - t}});
    } else {
        float rad = f32(*radius), m = std::min(r - l, bo - t);
        // Two corner arcs must fit along the shorter side: in a box of 100 by 40 a radius of 30
        // needs 60, so it becomes 20 and the short sides are fully round.
        if (2 * rad > m) rad = m / 2;
        float mx = l + (r - l) / 2, my = t + (bo - t) / 2;
        // Starting in the middle of the left edge gives the first arc a straight approach. Each
        // call rounds the corner it names first and aims at a point on the next side, and closing
        // the path brings the last side back to the start.
        c.move_to(l, my);
        c.add_arc_to_point(l, t, mx, t, rad);
        c.add_arc_to_point(r, t, r, my, rad);
        c.add_arc_to_point(r, bo, mx, bo, rad);
        c.add_arc_to_point(l, bo, l, my, rad);
        c.close_path();
    }
    if (per_figure(dc)) geometry_from_box(dc.pen.gradient, l, t, r, bo);
    paint_path(dc);
}

namespace {

void closed_lines(Context& dc, const cg::Point* p, size_t n) {
    std::vector<cg::Point>& b = buffer();
    b.assign(p, p + n);
    b.push_back(p[0]);
    dc.cg->begin_path();
    dc.cg->add_lines(b.data(), b.size());
    // The gradient gets the n points without the repeated one, since the centroid sum wraps from
    // the last point to the first by itself. This comes after add_lines, for the bounding box, and
    // before painting, which reads the result.
    if (per_figure(dc)) geometry_from_polygon(dc, p, n);
    dc.cg->close_path();
    paint_path(dc);
}

}  // namespace

void triangle(Context& dc, cg::Point a, cg::Point b, cg::Point c) {
    if (!finite(a) || !finite(b) || !finite(c)) return;
    cg::Point p[3] = {a, b, c};
    closed_lines(dc, p, 3);
}

void polygon(Context& dc, const std::vector<cg::Point>& points) {
    if (!all_finite(points)) return;
    closed_lines(dc, points.data(), std::min(points.size(), kPolygonPoints));
}

// A Catmull-Rom spline through the points, 25 straight segments a span,
// of the first points that fit the buffer.
void spline(Context& dc, const std::vector<cg::Point>& points, bool closed) {
    if (!all_finite(points)) return;
    std::vector<cg::Point>& b = buffer();
    b.clear();
    size_t kept = std::min(points.size(), closed ? kClosedSplinePoints : kOpenSplinePoints);
    size_t n = kept - 1;  // the points are p0 .. pn
    // Each span needs a neighbour on both sides, so an open spline doubles its ends: p0, p1, p2
    // become p0, p0, p1, p2, p2, and the two spans run from p0 to p1 and from p1 to p2.
    if (!closed) b.push_back(points[0]);
    b.insert(b.end(), points.begin(), points.begin() + std::ptrdiff_t(kept));
    if (!closed) b.push_back(points[n]);
    size_t m = b.size(), segments = closed ? n + 1 : n;
    cg::Context& c = *dc.cg;
    c.begin_path();
    // The first span runs from b[1] to b[2], so a closed spline starts at its second point. With
    // three points its spans are p1 to p2, p2 to p0 and p0 to p1, the modulo supplying the
    // neighbours across the seam.
    c.move_to(closed ? b[1 % m].x : points[0].x, closed ? b[1 % m].y : points[0].y);
    for (size_t i = 0; i < segments; i++) {
        const cg::Point &p0 = b[i % m], &p1 = b[(i + 1) % m], &p2 = b[(i + 2) % m], &p3 = b[(i + 3) % m];
        float t = 0;
        for (int k = 0; k < 25; k++) {
            t += 1.0f / 25.0f;
            double t2 = double(t) * t, t3 = t2 * t;
            auto at = [&](double a0, double a1, double a2, double a3) {
                // At t = 0 this gives a1 and at t = 1 it gives a2, so the curve passes through the
                // given points; a0 and a3 only shape the slope at the ends.
                return 0.5 * (2 * a1 + (a2 - a0) * t + (2 * a0 - 5 * a1 + 4 * a2 - a3) * t2 +
                              (3 * (a1 - a2) + a3 - a0) * t3);
            };
            c.line_to(f32(at(p0.x, p1.x, p2.x, p3.x)), f32(at(p0.y, p1.y, p2.y, p3.y)));
        }
    }
    if (per_figure(dc)) geometry_if_none(dc);
    paint_path(dc);
}

namespace {

void ellipse_in_rect(Context& dc, const cg::Rect& r) {
    if (!finite(r.origin) || !finite(r.size.width) || !finite(r.size.height)) return;
    dc.cg->begin_path();
    dc.cg->add_ellipse_in_rect(r);
    if (per_figure(dc)) geometry_from_rect(dc.pen.gradient, r);
    paint_path(dc);
}

// One cubic segment of the ellipse between the directions a1 and a2.
void arc_segment(cg::Context& c, cg::Point ctr, double rx, double ry, float a1, float a2, bool first, bool line) {
    // Turns a direction seen from the centre into the ellipse's own parameter, which differs
    // unless the radii are equal. With rx = 100, ry = 50 and 45 degrees it is about 63.4 degrees,
    // which gives the offset (44.7, 44.7), on the 45 degree ray.
    float t1 = std::atan2(f32(rx) * std::sin(a1), f32(ry) * std::cos(a1));
    float t2 = std::atan2(f32(rx) * std::sin(a2), f32(ry) * std::cos(a2));
    // atan2 jumps from 180 to -180 degrees, which would send a short segment the long way round.
    // From 170 to 190 degrees it returns 170 and -170; t1 then becomes -190, and the difference is
    // 20 again.
    if (std::fabs(t2 - t1) > kPi32) {
        if (t1 > t2) t1 -= 2 * kPi32;
        else t2 -= 2 * kPi32;
    }
    double h = (double(t2) - t1) / 2;
    // The usual handle length for a cubic arc, 4/3 of the tangent of a quarter of the angle: about
    // 0.5523 for a quarter turn. An angle of zero would divide by zero, and arc stops before it
    // passes one on.
    double k = 4.0 / 3.0 * (1 - std::cos(h)) / std::sin(h);
    double c1 = std::cos(t1), s1 = std::sin(t1), c2 = std::cos(t2), s2 = std::sin(t2);
    double sx = ctr.x + rx * c1, sy = ctr.y + ry * s1;
    // Later segments carry on from the current point. For a closed arc the first is joined to the
    // centre by a line, which gives the pie its first straight side.
    if (first) {
        if (line) c.line_to(sx, sy);
        else c.move_to(sx, sy);
    }
    c.curve_to(ctr.x + rx * (c1 - k * s1), ctr.y + ry * (s1 + k * c1), ctr.x + rx * (c2 + k * s2),
               ctr.y + ry * (s2 - k * c2), ctr.x + rx * c2, ctr.y + ry * s2);
}

}  // namespace

void circle(Context& dc, cg::Point centre, double rx, double ry) {
    float x = f32(rx), y = f32(ry);
    ellipse_in_rect(dc, {{centre.x - x, centre.y - y}, {2 * x, 2 * y}});
}

void ellipse(Context& dc, cg::Point origin, cg::Point size) { ellipse_in_rect(dc, {origin, {size.x, size.y}}); }

void arc(Context& dc, cg::Point ctr, cg::Point radii, double start, double sweep, bool closed) {
    if (!finite(ctr) || !finite(radii) || !finite(start) || !finite(sweep)) return;
    cg::Context& c = *dc.cg;
    float a = f32(start), s = f32(sweep);
    float deg = kPi32 / 180.0f;
    float a1 = a * deg, a2 = (a + s) * deg;
    double rx = radii.x, ry = radii.y;
    c.begin_path();
    if (closed) c.move_to(ctr.x, ctr.y);
    const float whole = 359.9989929199219f;
    // Start and end directions coincide after a full turn, so a sweep this large in either
    // direction is drawn as a complete ellipse instead of an arc between two angles.
    if (s >= whole || s <= -whole) {
        c.add_ellipse_in_rect({{ctr.x - rx, ctr.y - ry}, {2 * rx, 2 * ry}});
    } else if (rx == ry) {
        c.add_arc(ctr.x, ctr.y, rx, a1, a2, s < 0);
    } else {
        const float limit = float(M_PI / 2);
        // Multiplying by d makes the remaining sweep positive in either direction, so one
        // comparison serves both. A sweep of -200 degrees is drawn as -90, -90 and -20, with done
        // keeping the signed total.
        float d = s < 0 ? -1.0f : 1.0f, done = 0;
        // Four quarter turns are enough, because whole turns were handled above.
        for (int round = 0; round < 4; round++) {
            float from = a1 + done, seg = a2 - from;
            if (seg * d > limit) seg = d * limit;
            // Ends the loop once nothing but rounding is left, before arc_segment would get an
            // empty segment.
            if (seg * d <= 9.99999997e-07f) break;
            arc_segment(c, ctr, rx, ry, from, from + seg, round == 0, closed);
            done += seg;
        }
    }
    // Closing draws the line back to the centre, and only a closed arc is filled; an open one is
    // just stroked.
    if (closed) {
        c.close_path();
        if (per_figure(dc)) geometry_if_none(dc);
        paint_path(dc);
    } else {
        c.stroke_path();
    }
}

void curve(Context& dc, const cg::Point* p, int count) {
    for (int i = 0; i < count; i++)
        if (!finite(p[i])) return;
    cg::Point c1 = p[1], c2 = p[2], e = p[3];
    if (count == 3) {
        // Three points are a quadratic curve, raised to the same curve as a cubic by placing each
        // handle two thirds of the way from an end to the control point. For (0, 0), (30, 60),
        // (60, 0) the handles are (20, 40) and (40, 40).
        c1 = {f32((2 * p[1].x + p[0].x) / 3), f32((2 * p[1].y + p[0].y) / 3)};
        c2 = {f32((2 * p[1].x + p[2].x) / 3), f32((2 * p[1].y + p[2].y) / 3)};
        e = p[2];
    }
    cg::Context& c = *dc.cg;
    c.begin_path();
    c.move_to(p[0].x, p[0].y);
    c.curve_to(c1.x, c1.y, c2.x, c2.y, e.x, e.y);
    c.stroke_path();
}

// ---- Images ------------------------------------------------------------------

namespace {

// The image upright in the flipped context, mirrored by a negative size.
void cg_image(cg::Context& c, const bitmap::Image& img, int x, int y, int w, int h) {
    cg::Affine saved = c.ctm();
    // Moving to the far edge and flipping y sets the image upright. A negative width extends it to
    // the left of x, mirrored; a negative height extends it above y, and leaving out the flip
    // mirrors it vertically.
    c.translate(x, double(y) + h);
    c.scale(w < 0 ? -1 : 1, h < 0 ? 1 : -1);
    c.draw_image({{0, 0}, {std::fabs(double(w)), std::fabs(double(h))}}, img);
    c.set_ctm(saved);
}

// A point's coordinates as integers (point2D! coordinates truncated);
// false for one that does not fit.
bool int_point(const Cell* p, int* x, int* y) {
    if (cell::type(p) == TYPE_PAIR) {
        *x = pair::x(p);
        *y = pair::y(p);
        return true;
    }
    // Both values are converted before either is stored, so a failure leaves the outputs as they
    // were.
    int32_t a, b;
    if (!integer::truncate_double(point::coordinate(p, 0), &a) ||
        !integer::truncate_double(point::coordinate(p, 1), &b))
        return false;
    *x = a;
    *y = b;
    return true;
}

}  // namespace

void image(Context& dc, const Cell* img, const Cell* points, int count, const Cell* crop) {
    Node record = img->data2;
    if (!record || count >= 5) return;
    // Three or four points need a transformed copy, made by make_transformed, which also reports
    // where to draw it and how large. Fewer points are drawn straight from the source image below.
    if (count >= 3) {
        // The crop as two pairs, whichever point kind it was given in.
        Cell crop_pairs[2];
        if (crop) {
            int x, y, w, h;
            if (!int_point(crop, &x, &y) || !int_point(crop + 1, &w, &h)) return;
            pair::make_at(cell::make(&crop_pairs[0], TYPE_PAIR), x, y);
            pair::make_at(cell::make(&crop_pairs[1], TYPE_PAIR), w, h);
            crop = crop_pairs;
        }
        Cell made;
        cell::make(&made, TYPE_NONE);
        // Registers the result cell with the collector before the call that fills it.
        gc::Roots roots;
        roots.add(&made);
        int x, y, w, h;
        image::make_transformed(img, &made, crop, points, points + count - 1, &x, &y, &w, &h);
        if (cell::type(&made) != TYPE_IMAGE || !made.data2) return;
        if (bitmap::ImageRef p = image_backend::get_cgimage(made.data2)) cg_image(*dc.cg, *p, x, y, w, h);
        // The transformed image exists only for this drawing, so its handle is given back whether
        // or not a bitmap came out of it.
        image_backend::release(made.data2);
        return;
    }
    int iw = image_backend::width_of(record), ih = image_backend::height_of(record);
    int x = 0, y = 0;
    if (count >= 1 && !int_point(points, &x, &y)) return;
    int cx = 0, cy = 0, cw = iw, ch = ih;
    if (crop) {
        if (!int_point(crop, &cx, &cy) || !int_point(crop + 1, &cw, &ch)) return;
        // Trims the crop at the right and bottom edges: at cx = 80 with cw = 50 in an image 100
        // wide, 20 remain. The sum is taken in 64 bits because two large ints could overflow.
        if (int64_t(cx) + cw > iw) cw = iw - cx;
        if (int64_t(cy) + ch > ih) ch = ih - cy;
    }
    int64_t w = cw, h = ch;
    if (count == 2) {
        int x2, y2;
        if (!int_point(points + 1, &x2, &y2)) return;
        // The second point is the opposite corner, so from x = 100 to x2 = 40 the width is -60 and
        // cg_image mirrors. The 64-bit difference is checked against the int range below before it
        // is narrowed.
        w = int64_t(x2) - x;
        h = int64_t(y2) - y;
    }
    if (w < INT32_MIN || w > INT32_MAX || h < INT32_MIN || h > INT32_MAX) return;
    bitmap::ImageRef p = image_backend::get_cgimage(record);
    if (!p) return;
    if (crop) {
        p = cg::image_in_rect(p, {{double(cx), double(cy)}, {double(cw), double(ch)}});
        if (!p) return;
    }
    cg_image(*dc.cg, *p, x, y, int(w), int(h));
}

// ---- Text --------------------------------------------------------------------

// A string is drawn as one line with its top at the point; a face (a
// rich-text box) draws its laid-out text there in the text colour.
void text(Context& dc, cg::Point at, const Cell* value) {
    if (!finite(at)) return;
    cg::Context& c = *dc.cg;
    if (cell::type(value) == TYPE_OBJECT) {
        gui::draw_text_box(c, true, &dc.pen.text.rgba, at, value, dc.report);
    } else if (cell::type(value) == TYPE_STRING) {
        std::u16string units = appkit::utf16_of(string::to_utf8(value));
        // A copy, so that falling back to the default font does not alter the pen's text settings.
        text::Attributes a = dc.pen.text;
        if (!a.font) a.font = backend::default_font();
        text::Line l(units, a);
        double ascent = 0;
        double width = l.typographic_bounds(&ascent, nullptr, nullptr);
        cg::Affine saved = c.text_matrix();
        // The text matrix flips y to keep the glyphs upright and puts the baseline one ascent
        // below the point, which brings the top of the line to the point.
        c.set_text_matrix({1, 0, 0, -1, at.x, at.y + ascent});
        l.draw(c, {0, 0});
        c.set_text_matrix(saved);
        if (a.strike) {
            double thick = a.font->underline_thickness();
            double base = at.y + ascent;
            // The top byte is inverted before the conversion, so 0x00 there becomes 0xFF.
            c.set_fill_color(to_rgba((a.rgba & 0xFFFFFF) | uint32_t(255 - (a.rgba >> 24)) << 24));
            // Centres the bar half the x-height above the baseline: with an x-height of 8 and a
            // thickness of 2 it covers 5 to 3 units above it.
            c.fill_rect({{at.x, base - (a.font->x_height() + thick) / 2}, {width, thick}});
        }
    }
    // Drawing text may leave other colours on the context, so the pen and fill colours are set
    // again for the figures that follow. An unknown fill colour becomes fully transparent.
    c.set_stroke_color(to_rgba(dc.pen.pen_color));
    c.set_fill_color(dc.pen.fill_color_known ? to_rgba(dc.pen.fill_color) : cg::Rgba{0, 0, 0, 0});
}

// ---- The shape sub-dialect's paths -----------------------------------------

void shape_begin(Context& dc) {
    dc.shape_path = cg::Path();
    dc.shape_path.move_to({0, 0});
    dc.has_shape_path = true;
    dc.shape_point = {0, 0};
    dc.last_was_curve = false;
}

void shape_end(Context& dc) {
    cg::Context& c = *dc.cg;
    // The collected path becomes the context's current path first, because both the gradient's
    // bounding box and the painting work on that.
    c.begin_path();
    c.add_path(dc.shape_path);
    dc.shape_path = cg::Path();
    dc.has_shape_path = false;
    if (per_figure(dc)) geometry_if_none(dc);
    paint_path(dc);
}

namespace {

cg::Point plus(cg::Point a, cg::Point b) { return {f32(a.x + b.x), f32(a.y + b.y)}; }

// Whether the shape's path takes another element: past the limit the
// commands still move the current point, but add nothing.
bool room(const Context& dc) { return dc.shape_path.elements().size() < kShapeElements; }

}  // namespace

void shape_move(Context& dc, cg::Point p, bool relative) {
    if (relative) p = plus(dc.shape_point, p);
    dc.shape_point = p;
    if (room(dc)) dc.shape_path.move_to(p);
    dc.last_was_curve = false;
}

void shape_line(Context& dc, cg::Point p, bool relative) {
    if (relative) p = plus(dc.shape_point, p);
    dc.shape_point = p;
    if (room(dc)) dc.shape_path.line_to(p);
    dc.last_was_curve = false;
}

void shape_hv(Context& dc, double v, bool vertical, bool relative) {
    double& coordinate = vertical ? dc.shape_point.y : dc.shape_point.x;
    // The reference changes just one coordinate of the current point, so the line stays horizontal
    // or vertical.
    coordinate = f32(relative ? coordinate + f32(v) : v);
    if (room(dc)) dc.shape_path.line_to(dc.shape_point);
    dc.last_was_curve = false;
}

void shape_curve(Context& dc, int k, const cg::Point* group, bool relative) {
    cg::Point from = dc.shape_point;
    int n = k == K_CURVE ? 3 : k == K_QCURV ? 1 : 2;
    cg::Point q[3];
    // Relative points all count from the point where the curve starts, not from the one before
    // them in the group.
    for (int i = 0; i < n; i++) q[i] = relative ? plus(from, group[i]) : group[i];
    // The short forms continue smoothly by mirroring the last control point through the current
    // point: control (10, 20) and point (30, 30) give (50, 40). After anything that cleared
    // last_was_curve the current point itself is used.
    cg::Point reflected = dc.last_was_curve
                              ? cg::Point{f32(2 * from.x - dc.shape_control.x), f32(2 * from.y - dc.shape_control.y)}
                              : from;
    // The path the curve adds to: the shape's, or a scratch one past the limit.
    cg::Path spare;
    cg::Path& path = room(dc) ? dc.shape_path : spare;
    switch (k) {
    case K_CURVE:
        path.curve_to(q[0], q[1], q[2]);
        dc.shape_control = q[1];
        dc.shape_point = q[2];
        break;
    case K_CURV:
        path.curve_to(reflected, q[0], q[1]);
        dc.shape_control = q[0];
        dc.shape_point = q[1];
        break;
    case K_QCURVE:
        path.quad_to(q[0], q[1]);
        dc.shape_control = q[0];
        dc.shape_point = q[1];
        break;
    default:  // qcurv
        path.quad_to(reflected, q[0]);
        // The mirrored point is stored as the new control, so a run of qcurv commands keeps
        // mirroring from one to the next.
        dc.shape_control = reflected;
        dc.shape_point = q[0];
        break;
    }
    dc.last_was_curve = true;
}

// The elliptical arc of SVG path data, from the shape point to the end.
void shape_arc(Context& dc, cg::Point end, double rx, double ry, double degrees, bool sweep, bool large,
               bool relative) {
    cg::Point p0 = dc.shape_point, p1 = relative ? plus(p0, end) : end;
    // The current point moves before any of the early returns, so later relative commands start
    // from the right place even when no arc is added.
    dc.shape_point = p1;
    if (!room(dc)) return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (!finite(p1) || !finite(rx) || !finite(ry) || !finite(degrees)) return;
    // As SVG prescribes, an arc without a radius in one direction is a straight line.
    if (rx == 0 || ry == 0) return dc.shape_path.line_to(p1);
    double phi = f32(std::fmod(degrees * M_PI / 180.0, 2 * M_PI));
    double dx = (p0.x - p1.x) / 2, dy = (p0.y - p1.y) / 2;
    double cp = std::cos(phi), sp = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes, where the centre can be solved for
    // without the rotation.
    double x1 = cp * dx + sp * dy, y1 = cp * dy - sp * dx;
    double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    // Radii too small to span the chord are enlarged in proportion until they just do: a chord of
    // 100 with both radii 25 gives lambda = 4, so both become 50.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    // Two ellipses fit through both ends, one on each side of the chord; the two flags together
    // pick the centre.
    double sign = large == sweep ? -1 : 1;
    double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // Rounding can push num just below zero after the radii were enlarged, and den is zero when
    // both ends coincide. In either case the centre is taken at the middle of the chord.
    double coef = den > 0 && num / den >= 0 ? sign * std::sqrt(num / den) : 0;
    double cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
    double cx = cp * cx1 - sp * cy1 + (p0.x + p1.x) / 2, cy = sp * cx1 + cp * cy1 + (p0.y + p1.y) / 2;
    auto angle_of = [&](cg::Point p) {
        double tx = p.x - cx, ty = p.y - cy;
        double ux = (cp * tx + sp * ty) / rx, uy = (cp * ty - sp * tx) / ry;
        return std::atan2(uy, ux);
    };
    double t1 = angle_of(p0), delta = angle_of(p1) - t1;
    // The difference of two atan2 angles may point the wrong way round, so a full turn is added or
    // taken off to match the sweep: -90 degrees with sweep set becomes 270.
    if (sweep && delta < 0) delta += 2 * M_PI;
    if (!sweep && delta > 0) delta -= 2 * M_PI;
    // The order matters: the unit circle is stretched to the radii first, then rotated, then moved
    // to the centre.
    cg::Affine t = cg::concat(cg::concat(cg::Affine::scaling(rx, ry), cg::Affine::rotation(phi)),
                              cg::Affine::translation(cx, cy));
    if (!t.finite()) return dc.shape_path.line_to(p1);
    dc.shape_path.add_relative_arc({0, 0}, 1, t1, delta, &t);
}

void shape_close(Context& dc) {
    if (room(dc)) dc.shape_path.close();
}

}  // namespace kov::draw

/*
 * Draws paths, gradients, patterns and images onto bitmap surfaces through cairo. Affine and Path
 * are plain values that know nothing of cairo; a Context replays paths into its cairo context
 * under the current transform followed by a base one that maps to surface pixels. The Context
 * keeps its own record of the graphics state beside cairo's, so that both stacks must move
 * together and a failed cairo context can be rebuilt from the record. Colours and patterns live in
 * that record alone and reach cairo just before painting. While the combined transform cannot be
 * inverted, drawing calls do nothing.
 */
#include "platform/cg/cg.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "runtime/system-library.h"

namespace kov::cg {

namespace {

// The cairo functions reached through `ca()`; a call added below needs its name here too.
#define KOV_CG_FUNCTIONS(X)                                                                         \
    X(cairo_create) X(cairo_destroy) X(cairo_status) X(cairo_save) X(cairo_restore)                 \
    X(cairo_set_matrix) X(cairo_get_matrix) X(cairo_identity_matrix) X(cairo_set_line_width)        \
    X(cairo_set_line_join) X(cairo_set_line_cap) X(cairo_set_miter_limit) X(cairo_set_dash)         \
    X(cairo_set_antialias) X(cairo_set_source_rgba) X(cairo_set_source) X(cairo_set_fill_rule)      \
    X(cairo_new_path) X(cairo_new_sub_path) X(cairo_move_to) X(cairo_line_to) X(cairo_curve_to)     \
    X(cairo_rectangle) X(cairo_arc) X(cairo_arc_negative) X(cairo_close_path) X(cairo_has_current_point) \
    X(cairo_get_current_point) X(cairo_copy_path) X(cairo_append_path) X(cairo_path_destroy)        \
    X(cairo_path_extents) X(cairo_fill) X(cairo_fill_preserve) X(cairo_stroke) X(cairo_clip)        \
    X(cairo_paint) X(cairo_translate) X(cairo_scale) X(cairo_pattern_create_linear)                 \
    X(cairo_pattern_create_radial) X(cairo_pattern_add_color_stop_rgba) X(cairo_pattern_set_extend) \
    X(cairo_pattern_set_matrix) X(cairo_pattern_destroy) X(cairo_pattern_create_for_surface)        \
    X(cairo_image_surface_create) X(cairo_image_surface_get_data) X(cairo_image_surface_get_stride) \
    X(cairo_surface_status) X(cairo_surface_flush) X(cairo_surface_mark_dirty)                      \
    X(cairo_surface_destroy) X(cairo_set_source_surface) X(cairo_get_target) X(cairo_get_source)        \
    X(cairo_set_operator)
KOV_LIBRARY_TABLE(Api, KOV_CG_FUNCTIONS, system_library::kCairo, ca)

bool finite(double v) { return std::isfinite(v); }
bool finite(Point p) { return finite(p.x) && finite(p.y); }

// Points are row vectors here, x' = a·x + c·y + tx and y' = b·x + d·y + ty, so `b` goes to cairo's
// yx and `c` to its xy. Swapping the two would turn rotations the other way.
cairo_matrix_t to_cairo(const Affine& t) {
    cairo_matrix_t m;
    m.xx = t.a;
    m.yx = t.b;
    m.xy = t.c;
    m.yy = t.d;
    m.x0 = t.tx;
    m.y0 = t.ty;
    return m;
}

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;

}  // namespace

// ---- affine transforms ----------------------------------------------------

Affine Affine::rotation(double radians) {
    // Counter-clockwise where y points up: a quarter turn takes (1, 0) to (0, 1).
    double s = std::sin(radians), c = std::cos(radians);
    return {c, s, -s, c, 0, 0};
}
bool Affine::finite() const {
    return cg::finite(a) && cg::finite(b) && cg::finite(c) && cg::finite(d) && cg::finite(tx) && cg::finite(ty);
}
// The reciprocal is tested as well because a tiny determinant can be non-zero and still useless:
// for 1e-310, 1 / det overflows to infinity.
bool Affine::invertible() const {
    double det = a * d - b * c;
    return finite() && det != 0 && cg::finite(det) && cg::finite(1 / det);
}
// Applies `t1` first and `t2` to its result. A translation by (10, 0) followed by a scaling by 2
// takes x = 1 to 11 and then 22; here tx becomes 10 · 2 = 20, and 1 · 2 + 20 is the same 22.
Affine concat(const Affine& t1, const Affine& t2) {
    return {t1.a * t2.a + t1.b * t2.c,  t1.a * t2.b + t1.b * t2.d,
            t1.c * t2.a + t1.d * t2.c,  t1.c * t2.b + t1.d * t2.d,
            t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}
// Hands back `t` itself when it has no inverse, so a caller that needs a true inverse must test
// for that. For a scale of 2 with tx = 10 the result is a scale of 0.5 with tx = -5, which takes
// 30 back to 10.
Affine invert(const Affine& t) {
    if (!t.invertible()) return t;
    double det = t.a * t.d - t.b * t.c;
    Affine r{t.d / det, -t.b / det, -t.c / det, t.a / det, 0, 0};
    r.tx = -(r.a * t.tx + r.c * t.ty);
    r.ty = -(r.b * t.tx + r.d * t.ty);
    return r;
}
// The new step comes before `t`, in its local coordinates: moving by 10 under a scale of 2 shifts
// the outcome by 20. The two functions below follow the same order.
Affine translate(const Affine& t, double x, double y) { return concat(Affine::translation(x, y), t); }
Affine scale(const Affine& t, double x, double y) { return concat(Affine::scaling(x, y), t); }
Affine rotate(const Affine& t, double radians) { return concat(Affine::rotation(radians), t); }
bool operator==(const Affine& x, const Affine& y) {
    return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.tx == y.tx && x.ty == y.ty;
}

// ---- paths ----------------------------------------------------------------

bool Path::finite(std::initializer_list<Point> ps) const {
    // One bad point rejects the whole segment, so no half-valid element is stored.
    for (Point p : ps)
        if (!cg::finite(p)) return false;
    return true;
}

// Points are transformed before they are stored, so the elements, the current point and the start
// point share the outer space. The finite test comes after the transform because the
// multiplication itself may overflow.
void Path::move_to(Point p, const Affine* t) {
    if (t) p = t->apply(p);
    if (!finite({p})) return;
    elements_.push_back({MOVE, {p, {}, {}}});
    current_ = start_ = p;
    has_current_ = true;
}
void Path::line_to(Point p, const Affine* t) {
    if (t) p = t->apply(p);
    if (!finite({p})) return;
    // `p` is already transformed, so it is passed on without `t`; passing it would apply the
    // transform twice.
    if (!has_current_) return move_to(p);
    elements_.push_back({LINE, {p, {}, {}}});
    current_ = p;
}
void Path::quad_to(Point c, Point e, const Affine* t) {
    if (t) c = t->apply(c), e = t->apply(e);
    if (!finite({c, e})) return;
    // With no current point the curve begins at its own first control point, as curve_to does too.
    if (!has_current_) move_to(c);
    elements_.push_back({QUAD, {c, e, {}}});
    current_ = e;
}
void Path::curve_to(Point c1, Point c2, Point e, const Affine* t) {
    if (t) c1 = t->apply(c1), c2 = t->apply(c2), e = t->apply(e);
    if (!finite({c1, c2, e})) return;
    if (!has_current_) move_to(c1);
    elements_.push_back({CURVE, {c1, c2, e}});
    current_ = e;
}
// The current point goes back to the start of the subpath and stays valid, so a following line_to
// continues from there without a MOVE of its own.
void Path::close() {
    if (!has_current_) return;
    elements_.push_back({CLOSE, {}});
    current_ = start_;
}
// The four corners are transformed one by one, so a rotation gives a turned rectangle and not its
// upright bounds. Negative sizes are kept and merely reverse the direction.
void Path::add_rect(const Rect& r, const Affine* t) {
    Point o = r.origin;
    move_to(o, t);
    line_to({o.x + r.size.width, o.y}, t);
    line_to({o.x + r.size.width, o.y + r.size.height}, t);
    line_to({o.x, o.y + r.size.height}, t);
    close();
}
// Starts at the largest x and first heads towards larger y. For a rectangle at the origin of 200 ×
// 100 the radii are 100 and 50, the start is (200, 50) and the first handle about (200, 77.6).
void Path::add_ellipse_in_rect(const Rect& r, const Affine* t) {
    double rx = r.size.width / 2, ry = r.size.height / 2;
    Point c{r.origin.x + rx, r.origin.y + ry};
    // Four quarter curves; the circle's handle length 0.5523 of the radius.
    const double k = 0.5522847498307936;
    move_to({c.x + rx, c.y}, t);
    curve_to({c.x + rx, c.y + k * ry}, {c.x + k * rx, c.y + ry}, {c.x, c.y + ry}, t);
    curve_to({c.x - k * rx, c.y + ry}, {c.x - rx, c.y + k * ry}, {c.x - rx, c.y}, t);
    curve_to({c.x - rx, c.y - k * ry}, {c.x - k * rx, c.y - ry}, {c.x, c.y - ry}, t);
    curve_to({c.x + k * rx, c.y - ry}, {c.x + rx, c.y - k * ry}, {c.x + rx, c.y}, t);
    close();
}
void Path::add_relative_arc(Point centre, double radius, double start, double delta, const Affine* t) {
    if (!finite({centre}) || !cg::finite(radius) || !cg::finite(start) || !cg::finite(delta)) return;
    // Whole turns beyond one draw nothing new: a bounded number of pieces.
    if (delta > kTwoPi) delta = kTwoPi;
    if (delta < -kTwoPi) delta = -kTwoPi;
    // The arc's first point joins on with a line when a path is under way; otherwise it opens a
    // subpath.
    Point p0{centre.x + radius * std::cos(start), centre.y + radius * std::sin(start)};
    if (has_current_) line_to(p0, t);
    else move_to(p0, t);
    // One cubic per quarter turn at most: half a turn gives 2 pieces and a zero sweep still gives
    // 1. The small subtraction stops an exact quarter that rounds to just above 1 from being cut
    // in two.
    int pieces = std::max(1, int(std::ceil(std::fabs(delta) / kHalfPi - 1e-9)));
    double step = delta / pieces;
    // Handle length as a fraction of the radius; for a quarter turn it is 4/3 · tan(π/8) = 0.5523,
    // the ellipse's constant. A negative sweep makes it negative, which turns the handles round
    // with no separate case.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    double a = start;
    for (int i = 0; i < pieces; ++i) {
        double b = a + step;
        double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        // The handles lie along the tangents, (-sin, cos) at the piece's start and the reverse at
        // its end, so neighbouring pieces meet smoothly.
        curve_to({centre.x + radius * (ca - k * sa), centre.y + radius * (sa + k * ca)},
                 {centre.x + radius * (cb + k * sb), centre.y + radius * (sb - k * cb)},
                 {centre.x + radius * cb, centre.y + radius * sb}, t);
        a = b;
    }
}
// Replays through the public operations, so the transform, the finite test and the rule for a
// missing current point hold for the copied elements too.
void Path::add_path(const Path& other, const Affine* t) {
    for (const Element& e : other.elements_) {
        switch (e.op) {
            case MOVE: move_to(e.p[0], t); break;
            case LINE: line_to(e.p[0], t); break;
            case QUAD: quad_to(e.p[0], e.p[1], t); break;
            case CURVE: curve_to(e.p[0], e.p[1], e.p[2], t); break;
            case CLOSE: close(); break;
        }
    }
}
// Control points count as well as end points, so the box may exceed the curve: a quad from (0, 0)
// over (5, 10) to (10, 0) gives a height of 10, though the curve reaches just 5. With no points
// the result is an empty Rect.
Rect Path::bounding_box() const {
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    auto take = [&](Point p) {
        if (!any) x0 = x1 = p.x, y0 = y1 = p.y, any = true;
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    };
    for (const Element& e : elements_) {
        int n = e.op == CLOSE ? 0 : e.op == QUAD ? 2 : e.op == CURVE ? 3 : 1;
        for (int i = 0; i < n; ++i) take(e.p[i]);
    }
    return any ? Rect{{x0, y0}, {x1 - x0, y1 - y0}} : Rect{};
}

// ---- gradients -------------------------------------------------------------

Gradient make_gradient(const double* components, const double* locations, size_t count) {
    Gradient g;
    std::vector<std::pair<double, Rgba>> stops;
    for (size_t i = 0; i < count; ++i) {
        // Without locations the stops are spread evenly, 0, 0.5 and 1 for three; a lone stop sits
        // at 0, which avoids dividing by zero.
        double at = locations ? locations[i] : (count == 1 ? 0.0 : double(i) / double(count - 1));
        const double* c = components + 4 * i;
        // A stop with a bad number is dropped whole. The spacing still uses its index, so the
        // others do not move.
        if (!finite(at) || !finite(c[0]) || !finite(c[1]) || !finite(c[2]) || !finite(c[3])) continue;
        auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
        stops.push_back({clamp01(at), Rgba{clamp01(c[0]), clamp01(c[1]), clamp01(c[2]), clamp01(c[3])}});
    }
    // The sort must be stable: two stops at the same location make a hard edge, and their given
    // order says which colour lies on which side.
    std::stable_sort(stops.begin(), stops.end(), [](auto& x, auto& y) { return x.first < y.first; });
    for (auto& s : stops) g.locations.push_back(s.first), g.colors.push_back(s.second);
    return g;
}

// ---- contexts ---------------------------------------------------------------

std::unique_ptr<Context> Context::over(bitmap::Context* bitmap) {
    // The shared first half of the factories: it chooses the usual base but sends no state to
    // cairo. A caller settles base and region and then calls apply_state. The bitmap is borrowed
    // and has to outlive the context, as check() goes back to it.
    std::unique_ptr<Context> c(new Context());
    c->bitmap_ = bitmap;
    c->width_ = bitmap->width();
    c->height_ = bitmap->height();
    c->cr_ = ca().cairo_create(static_cast<cairo_surface_t*>(bitmap->surface()));
    // y up from the bottom left onto the surface's y down from the top left.
    c->base_ = Affine{1, 0, 0, -1, 0, double(c->height_)};
    return c;
}

std::unique_ptr<Context> Context::on(bitmap::Context* bitmap, bool flipped) {
    if (!bitmap) return nullptr;
    std::unique_ptr<Context> c = over(bitmap);
    // A second flip cancels the first, leaving y down from the top: at height 100, y = 10 becomes
    // 90 and then 10 again.
    if (flipped) c->base_ = cg::concat(Affine{1, 0, 0, -1, 0, double(c->height_)}, c->base_);
    c->apply_state();
    return c;
}

std::unique_ptr<Context> Context::on_region(bitmap::Context* bitmap, const Affine& base, const Rect& region) {
    if (!bitmap) return nullptr;
    std::unique_ptr<Context> c = over(bitmap);
    // A base without an inverse would make the whole context undrawable, so the usual y-up one
    // stays instead.
    if (base.invertible()) c->base_ = base;
    c->region_ = region;
    c->has_region_ = true;
    c->apply_state();
    return c;
}

std::unique_ptr<Context> Context::make(int width, int height, bool flipped) {
    auto b = bitmap::make_context(width, height);
    if (!b) return nullptr;
    auto c = on(b.get(), flipped);
    // The context takes over the bitmap it already points to; moving the owner does not move the
    // bitmap, so the pointer set in over() stays valid.
    c->own_ = std::move(b);
    return c;
}

// The destructor's body runs before the members go, so cairo lets go of the surface before an
// owned bitmap is freed.
Context::~Context() {
    if (cr_) ca().cairo_destroy(cr_);
}

// Sends the CTM followed by the base to cairo. A degenerate product is held back, because a matrix
// without an inverse would put the cairo context into its lasting error state.
void Context::apply_ctm() {
    if (state_.degenerate) return;
    cairo_matrix_t m = to_cairo(cg::concat(state_.ctm, base_));
    ca().cairo_set_matrix(cr_, &m);
}

void Context::apply_state() {
    const Api& a = ca();
    if (has_region_) {
        // The region is in surface pixels; it stays below every save.
        a.cairo_identity_matrix(cr_);
        // A region that is not finite or has a negative side becomes the empty rectangle, which
        // clips everything away rather than nothing.
        Rect r = region_;
        if (!finite(r.origin) || !finite(r.size.width) || !finite(r.size.height) || r.size.width < 0 ||
            r.size.height < 0)
            r = Rect{};
        a.cairo_new_path(cr_);
        a.cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
        a.cairo_clip(cr_);
    }
    // Has to follow the region's clip, which was set under the identity matrix.
    apply_ctm();
    a.cairo_set_line_width(cr_, state_.line_width);
    a.cairo_set_miter_limit(cr_, state_.miter);
    a.cairo_set_line_join(cr_, state_.join == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                               : state_.join == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                : CAIRO_LINE_JOIN_MITER);
    a.cairo_set_line_cap(cr_, state_.cap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                              : state_.cap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                              : CAIRO_LINE_CAP_BUTT);
    // An empty dash list makes cairo draw solid lines.
    a.cairo_set_dash(cr_, state_.dash.data(), int(state_.dash.size()), state_.dash_phase);
    a.cairo_set_antialias(cr_, state_.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

// Recovers from a cairo error. The fresh context has no saves, so `saved_` is emptied to match and
// later unmatched restores do nothing. The current state survives because it is kept here; the
// path and the clips set by clip() and eo_clip() are not recorded and start anew.
void Context::check() {
    if (ca().cairo_status(cr_) == CAIRO_STATUS_SUCCESS) return;
    // A cairo context in an error state ignores everything after: start a
    // fresh one on the same surface with our record of the state.
    ca().cairo_destroy(cr_);
    cr_ = ca().cairo_create(static_cast<cairo_surface_t*>(bitmap_->surface()));
    saved_.clear();
    apply_state();
}

// Both stacks grow together, and restore() takes one entry from each. The current path is not part
// of a save in cairo, so it carries on through save and restore.
void Context::save() {
    saved_.push_back(state_);
    ca().cairo_save(cr_);
}

void Context::restore() {
    // A cairo_restore without its save would be an error that lasts, so an extra call stops here.
    if (saved_.empty()) return;
    state_ = std::move(saved_.back());
    saved_.pop_back();
    ca().cairo_restore(cr_);
    apply_ctm();
    check();
}

void Context::set_line_width(double w) {
    if (!finite(w)) return;
    // A negative width counts as zero, while one that is not finite leaves the old width in place.
    state_.line_width = std::max(0.0, w);
    ca().cairo_set_line_width(cr_, state_.line_width);
}
double Context::line_width() const { return state_.line_width; }
void Context::set_line_join(LineJoin j) {
    state_.join = j;
    apply_state();
}
void Context::set_line_cap(LineCap c) {
    state_.cap = c;
    apply_state();
}
namespace {
constexpr double kMaxMiterLimit = 1e3;
}  // namespace

void Context::set_miter_limit(double m) {
    if (!finite(m)) return;
    // Cairo's stroker squares the limit in its join test: from about a
    // million up, miters are lost and curves are not stroked at all; and
    // it bounds every stroke by limit x width, so from about ten thousand
    // up every stroke costs twice its time. A join the cap turns into a
    // bevel is sharper than a tenth of a degree, whose miter would reach a
    // thousand line widths away.
    state_.miter = std::clamp(m, 1.0, kMaxMiterLimit);
    ca().cairo_set_miter_limit(cr_, state_.miter);
}
void Context::set_line_dash(double phase, const double* lengths, size_t count) {
    // Lengths are checked into a local list first, so the recorded dash is replaced in one step.
    // {3, 0} adds up to 3 and is kept; {0, 0}, an empty list or a sum that overflows falls back to
    // a solid line.
    std::vector<double> dash;
    double total = 0;
    bool ok = finite(phase);
    for (size_t i = 0; i < count && ok; ++i) {
        if (!finite(lengths[i]) || lengths[i] < 0) ok = false;
        else dash.push_back(lengths[i]), total += lengths[i];
    }
    // A dash cairo would refuse (a negative or all-zero length) draws solid.
    if (!ok || total <= 0 || !finite(total)) dash.clear(), phase = 0;
    state_.dash = std::move(dash);
    state_.dash_phase = phase;
    ca().cairo_set_dash(cr_, state_.dash.data(), int(state_.dash.size()), phase);
    // Runs at once so that a dash cairo still refused would not silence the drawing after it.
    check();
}
void Context::set_antialias(bool on) {
    state_.antialias = on;
    ca().cairo_set_antialias(cr_, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}
bool Context::antialias() const { return state_.antialias; }
// The pattern is dropped because set_source prefers it over the colour. Nothing goes to cairo yet:
// it has a single source, which fill and stroke take in turn.
void Context::set_fill_color(const Rgba& c) {
    state_.fill = c;
    state_.fill_pattern.reset();
}
void Context::set_stroke_color(const Rgba& c) {
    state_.stroke = c;
    state_.stroke_pattern.reset();
}
// The colour underneath is kept, so a null pattern brings it back.
void Context::set_fill_pattern(PatternRef p) { state_.fill_pattern = std::move(p); }
void Context::set_stroke_pattern(PatternRef p) { state_.stroke_pattern = std::move(p); }

// ---- CTM ----

void Context::set_ctm(const Affine& t) {
    state_.ctm = t;
    // The product with the base is what counts: a scale of (0, 1) has determinant 0 and switches
    // drawing off. The CTM is recorded all the same. Later steps multiplied onto a zero scale stay
    // without an inverse, so leaving that state takes restore() or a whole new matrix.
    state_.degenerate = !cg::concat(t, base_).invertible();
    apply_ctm();
}
void Context::translate(double x, double y) { set_ctm(cg::translate(state_.ctm, x, y)); }
void Context::scale(double x, double y) { set_ctm(cg::scale(state_.ctm, x, y)); }
void Context::rotate(double radians) { set_ctm(cg::rotate(state_.ctm, radians)); }
void Context::concat(const Affine& t) { set_ctm(cg::concat(t, state_.ctm)); }

// ---- path ----

bool Context::point_ok(double x, double y) const { return !state_.degenerate && finite(x) && finite(y); }

void Context::begin_path() { ca().cairo_new_path(cr_); }
// cairo transforms points as they are added, so later changes of the CTM leave the existing path
// where it is.
void Context::move_to(double x, double y) {
    if (point_ok(x, y)) ca().cairo_move_to(cr_, x, y);
}
void Context::line_to(double x, double y) {
    if (!point_ok(x, y)) return;
    // Without a current point the line becomes a move to its own end, matching Path::line_to.
    if (ca().cairo_has_current_point(cr_)) ca().cairo_line_to(cr_, x, y);
    else ca().cairo_move_to(cr_, x, y);
}
void Context::add_lines(const Point* points, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (i == 0) move_to(points[i].x, points[i].y);
        else line_to(points[i].x, points[i].y);
}
void Context::add_rect(const Rect& r) {
    // point_ok tests the size here as a second pair of numbers, not as a position.
    if (!point_ok(r.origin.x, r.origin.y) || !point_ok(r.size.width, r.size.height)) return;
    ca().cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
}
void Context::add_arc(double x, double y, double radius, double start, double end, bool clockwise) {
    if (!point_ok(x, y) || !finite(radius) || !finite(start) || !finite(end)) return;
    // Angles grow counter-clockwise in y-up space, as cairo's do in the
    // same user space; whole extra turns add nothing visible but time.
    if (std::fabs(end - start) > 4 * kTwoPi) end = start + std::fmod(end - start, kTwoPi);
    radius = std::fabs(radius);
    // cairo brings the end angle round to suit the direction: from 0 to π/2, the plain arc covers
    // a quarter while the clockwise one goes three quarters of the way round. Either is joined to
    // the current point by a line.
    if (clockwise) ca().cairo_arc_negative(cr_, x, y, radius, start, end);
    else ca().cairo_arc(cr_, x, y, radius, start, end);
}
// Rounds the corner p1 between the current point p0 and p2. With p0 = (0, 0), p1 = (10, 0), p2 =
// (10, 10) and radius 2, the tangent points are (8, 0) and (10, 2) and the centre is (8, 2), so a
// line to (8, 0) comes first and then the arc from -π/2 to 0.
void Context::add_arc_to_point(double x1, double y1, double x2, double y2, double radius) {
    if (!point_ok(x1, y1) || !point_ok(x2, y2) || !finite(radius)) return;
    if (!ca().cairo_has_current_point(cr_)) return move_to(x1, y1);
    double x0, y0;
    ca().cairo_get_current_point(cr_, &x0, &y0);
    // The circle of the radius touching both lines p0-p1 and p1-p2.
    double ux = x0 - x1, uy = y0 - y1, vx = x2 - x1, vy = y2 - y1;
    double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    double cross = ux * vy - uy * vx;
    // With no usable corner (a zero leg, the three points in line, no radius) the path just goes
    // to p1. The tolerance is multiplied by both leg lengths, so it judges the angle and not the
    // drawing's scale.
    if (radius <= 0 || lu == 0 || lv == 0 || std::fabs(cross) < 1e-12 * lu * lv) return line_to(x1, y1);
    ux /= lu, uy /= lu, vx /= lv, vy /= lv;
    // Rounding can push the product of two unit vectors slightly past 1, for which acos gives NaN.
    double cosang = std::clamp(ux * vx + uy * vy, -1.0, 1.0);
    double half = std::acos(cosang) / 2;
    // Distance from the corner to each tangent point: radius 2 at a right angle gives 2 / tan(45°)
    // = 2.
    double dist = radius / std::tan(half);
    Point t1{x1 + ux * dist, y1 + uy * dist}, t2{x1 + vx * dist, y1 + vy * dist};
    double bx = ux + vx, by = uy + vy, lb = std::hypot(bx, by);
    // The centre lies on the bisector of the two legs, this far from the corner; in the same
    // example 2 / sin(45°) is about 2.83.
    double cd = radius / std::sin(half);
    Point c{x1 + bx / lb * cd, y1 + by / lb * cd};
    double a0 = std::atan2(t1.y - c.y, t1.x - c.x), a1 = std::atan2(t2.y - c.y, t2.x - c.x);
    line_to(t1.x, t1.y);
    // The sign of the cross product tells which way the corner turns and so picks the short arc
    // over the one round the back.
    if (cross > 0) ca().cairo_arc_negative(cr_, c.x, c.y, radius, a0, a1);
    else ca().cairo_arc(cr_, c.x, c.y, radius, a0, a1);
    check();
}
void Context::curve_to(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    if (!point_ok(c1x, c1y) || !point_ok(c2x, c2y) || !point_ok(x, y)) return;
    if (!ca().cairo_has_current_point(cr_)) ca().cairo_move_to(cr_, c1x, c1y);
    ca().cairo_curve_to(cr_, c1x, c1y, c2x, c2y, x, y);
}
// cairo has no quadratic curves, so the cubic's handles are placed two thirds of the way from each
// end to the control point: (0, 0), (3, 3), (6, 0) gives handles (2, 2) and (4, 2). With no
// current point the curve starts at the control point.
void Context::quad_to(double cx, double cy, double x, double y) {
    if (!point_ok(cx, cy) || !point_ok(x, y)) return;
    double x0 = cx, y0 = cy;
    if (ca().cairo_has_current_point(cr_)) ca().cairo_get_current_point(cr_, &x0, &y0);
    else ca().cairo_move_to(cr_, cx, cy);
    ca().cairo_curve_to(cr_, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x + 2.0 / 3 * (cx - x),
                        y + 2.0 / 3 * (cy - y), x, y);
}
void Context::add_ellipse_in_rect(const Rect& r) {
    if (state_.degenerate) return;
    // Built without a transform, as the CTM is applied when the path is replayed below.
    Path p;
    p.add_ellipse_in_rect(r);
    add_path(p);
}
void Context::close_path() {
    if (ca().cairo_has_current_point(cr_)) ca().cairo_close_path(cr_);
}
void Context::add_path(const Path& path) {
    if (state_.degenerate) return;
    for (const Path::Element& e : path.elements()) {
        switch (e.op) {
            case Path::MOVE: move_to(e.p[0].x, e.p[0].y); break;
            case Path::LINE: line_to(e.p[0].x, e.p[0].y); break;
            case Path::QUAD: quad_to(e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y); break;
            case Path::CURVE: curve_to(e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y); break;
            case Path::CLOSE: close_path(); break;
        }
    }
}
// Reads cairo's path back in the user space now in effect. Quads return as cubics, and a copy that
// failed gives an empty Path.
Path Context::copy_path() const {
    Path out;
    if (state_.degenerate) return out;
    cairo_path_t* p = ca().cairo_copy_path(cr_);
    if (p->status == CAIRO_STATUS_SUCCESS) {
        // A record's length counts its header as well as its points, so a move takes 2 entries and
        // a curve 4; the points begin at d[1].
        for (int i = 0; i < p->num_data; i += p->data[i].header.length) {
            const cairo_path_data_t* d = &p->data[i];
            switch (d->header.type) {
                case CAIRO_PATH_MOVE_TO: out.move_to({d[1].point.x, d[1].point.y}); break;
                case CAIRO_PATH_LINE_TO: out.line_to({d[1].point.x, d[1].point.y}); break;
                case CAIRO_PATH_CURVE_TO:
                    out.curve_to({d[1].point.x, d[1].point.y}, {d[2].point.x, d[2].point.y},
                                 {d[3].point.x, d[3].point.y});
                    break;
                case CAIRO_PATH_CLOSE_PATH: out.close(); break;
            }
        }
    }
    ca().cairo_path_destroy(p);
    return out;
}
// The box takes in the handles of cairo's cubics. The quad (0, 0), (3, 3), (6, 0) therefore
// measures 2 high here, while Path::bounding_box on the same quad gives 3.
Rect Context::path_bounding_box() const { return copy_path().bounding_box(); }
bool Context::path_empty() const { return !ca().cairo_has_current_point(cr_); }

// ---- painting ----

void Context::set_source(const Rgba& c, const PatternRef& pattern) {
    const Api& a = ca();
    if (!pattern) return a.cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a);
    const Pattern& p = *pattern;
    // A cell larger than this would cost more than the fill it serves.
    auto side = [](double step) { return finite(step) && std::fabs(step) <= 4096 ? int(std::ceil(std::fabs(step))) : 0; };
    // Steps are rounded up to whole pixels, 7.2 to 8; a zero, non-finite or over-large step gives
    // 0 and with it no cell.
    int w = side(p.x_step), h = side(p.y_step);
    auto cell = (w > 0 && h > 0) ? Context::make(w, h) : nullptr;
    // A clear source lets the caller's fill or stroke go on as usual, using up the path but
    // painting nothing.
    if (!cell) return a.cairo_set_source_rgba(cr_, 0, 0, 0, 0);
    // Shifts the cell so that the lower left corner of the pattern's bounds falls on its origin.
    cell->translate(-p.bounds.origin.x, -p.bounds.origin.y);
    if (p.draw) p.draw(*cell);
    a.cairo_surface_flush(static_cast<cairo_surface_t*>(cell->bitmap()->surface()));
    cairo_pattern_t* pat = a.cairo_pattern_create_for_surface(static_cast<cairo_surface_t*>(cell->bitmap()->surface()));
    a.cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
    // Base user space -> pattern space -> the cell's pixels (y down).
    Affine cellmap{1, 0, 0, -1, -p.bounds.origin.x, double(h) + p.bounds.origin.y};
    // cairo's pattern matrix runs from user space to pattern pixels, hence the inverse. With
    // bounds at the origin and a cell 8 high, pattern y = 8 lands on row 0 and y = 0 on 8.
    Affine m = cg::concat(invert(p.matrix), cellmap);
    // cairo would refuse a matrix without an inverse, and invert() returns such a pattern matrix
    // unchanged, so it is caught here.
    if (!m.invertible()) m = Affine::identity();
    cairo_matrix_t cm = to_cairo(m);
    a.cairo_pattern_set_matrix(pat, &cm);
    // The pattern is locked to the user space in effect now: the base.
    cairo_matrix_t base = to_cairo(base_);
    a.cairo_set_matrix(cr_, &base);
    a.cairo_set_source(cr_, pat);
    // Changing the matrix does not disturb the waiting path, whose points are already in device
    // space.
    apply_ctm();
    // The cairo context holds a reference of its own by now.
    a.cairo_pattern_destroy(pat);
}

void Context::fill_path() { draw_path(DrawMode::fill); }
void Context::eo_fill_path() { draw_path(DrawMode::eo_fill); }
void Context::stroke_path() { draw_path(DrawMode::stroke); }

void Context::draw_path(DrawMode mode) {
    const Api& a = ca();
    // The path is used up as it would be by painting, so it does not leak into the next drawing.
    if (state_.degenerate) return a.cairo_new_path(cr_);
    bool eo = mode == DrawMode::eo_fill || mode == DrawMode::eo_fill_stroke;
    bool fill = mode != DrawMode::stroke, stroke = mode == DrawMode::stroke || mode == DrawMode::fill_stroke ||
                                                   mode == DrawMode::eo_fill_stroke;
    if (fill) {
        a.cairo_set_fill_rule(cr_, eo ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        set_source(state_.fill, state_.fill_pattern);
        // Filling normally empties the path, which the stroke after it still needs.
        if (stroke) a.cairo_fill_preserve(cr_);
        else a.cairo_fill(cr_);
    }
    if (stroke) {
        // Set after the fill, because it replaces the one source the two share.
        set_source(state_.stroke, state_.stroke_pattern);
        a.cairo_stroke(cr_);
    }
    // The fill rule is not in our record, so it is put back to winding by hand.
    a.cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    check();
}

// The framework's rectangle fills leave the current path alone: the path
// is set aside, the rectangle filled by `fill`, and the path put back.
template <typename Fill>
void Context::fill_rect_keeping_path(const Rect& r, Fill fill) {
    const Api& a = ca();
    if (state_.degenerate) return;
    // The copy is in user space and is added back under the same CTM, so `fill` has to leave the
    // matrix as it found it. It also has to use up the rectangle's path, or that would stay joined
    // to the one put back.
    cairo_path_t* kept = a.cairo_copy_path(cr_);
    a.cairo_new_path(cr_);
    add_rect(r);
    fill();
    // Appending a failed copy would pass its error on to the context.
    if (kept->status == CAIRO_STATUS_SUCCESS) a.cairo_append_path(cr_, kept);
    a.cairo_path_destroy(kept);
    check();
}

void Context::fill_rect(const Rect& r) {
    fill_rect_keeping_path(r, [&] {
        set_source(state_.fill, state_.fill_pattern);
        ca().cairo_fill(cr_);
    });
}

void Context::clear_rect(const Rect& r) {
    fill_rect_keeping_path(r, [&] {
        const Api& a = ca();
        // The save confines the clear operator to this one fill; later drawing blends as before.
        a.cairo_save(cr_);
        a.cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
        a.cairo_fill(cr_);
        a.cairo_restore(cr_);
    });
}

// cairo intersects the new clip with the old and empties the path, so a clip can shrink but not
// grow until restore(). In a degenerate state the path is dropped and the clip stays as it was.
void Context::clip() {
    if (state_.degenerate) return ca().cairo_new_path(cr_);
    ca().cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    ca().cairo_clip(cr_);
    check();
}
void Context::eo_clip() {
    if (state_.degenerate) return ca().cairo_new_path(cr_);
    ca().cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    ca().cairo_clip(cr_);
    ca().cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    check();
}

// The result is in surface pixels, y down: with an identity CTM on an unflipped context 100 high,
// (10, 20) becomes (10, 80).
Point Context::user_to_device(Point p) const { return cg::concat(state_.ctm, base_).apply(p); }

// Paints the gradient pattern over the clip, inside the polygon (user
// space) when one is given; the current path survives.
void Context::paint_gradient(void* pattern, const std::vector<Point>& keep) {
    const Api& a = ca();
    cairo_pattern_t* pat = static_cast<cairo_pattern_t*>(pattern);
    cairo_path_t* kept = a.cairo_copy_path(cr_);
    // The polygon's clip has to end with this painting, since cairo offers no way to widen one
    // again.
    a.cairo_save(cr_);
    if (!keep.empty()) {
        a.cairo_new_path(cr_);
        bool first = true;
        for (Point p : keep) {
            if (first) a.cairo_move_to(cr_, p.x, p.y), first = false;
            else a.cairo_line_to(cr_, p.x, p.y);
        }
        a.cairo_close_path(cr_);
        // Even-odd is needed for the radial case, where one polygon holds both a square and the
        // circle cut out of it.
        a.cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
        a.cairo_clip(cr_);
    }
    a.cairo_set_source(cr_, pat);
    a.cairo_paint(cr_);
    a.cairo_restore(cr_);
    // Without a polygon the original path is still in place here, and appending the copy to it
    // would double it.
    a.cairo_new_path(cr_);
    if (kept->status == CAIRO_STATUS_SUCCESS) a.cairo_append_path(cr_, kept);
    a.cairo_path_destroy(kept);
    check();
}

namespace {
void add_stops(const Api& a, cairo_pattern_t* pat, const Gradient& g) {
    for (size_t i = 0; i < g.colors.size(); ++i)
        a.cairo_pattern_add_color_stop_rgba(pat, g.locations[i], g.colors[i].r, g.colors[i].g, g.colors[i].b,
                                            g.colors[i].a);
}
}  // namespace

void Context::draw_linear_gradient(const Gradient& g, Point p0, Point p1, uint32_t options) {
    const Api& a = ca();
    if (state_.degenerate || g.colors.empty() || !finite(p0) || !finite(p1)) return;
    cairo_pattern_t* pat = a.cairo_pattern_create_linear(p0.x, p0.y, p1.x, p1.y);
    add_stops(a, pat, g);
    bool before = options & kDrawsBeforeStart, after = options & kDrawsAfterEnd;
    // cairo has one setting for both ends. Padding wanted on one side alone is therefore turned on
    // for both, and the other side is clipped away.
    a.cairo_pattern_set_extend(pat, before || after ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    std::vector<Point> keep;
    double dx = p1.x - p0.x, dy = p1.y - p0.y, len = std::hypot(dx, dy);
    if ((before != after) && len > 0) {
        // Padding on one side only: keep the half plane on the padded side
        // of the other end's line. Its size covers the whole surface.
        Affine to_user = invert(cg::concat(state_.ctm, base_));
        // Grows to the greatest distance, in user space, from either end of the axis to a corner
        // of the surface, so that the polygon covers the visible part under a scaled or rotated
        // CTM.
        double reach = 1;
        for (Point c : {Point{0, 0}, Point{double(width_), 0}, Point{0, double(height_)},
                        Point{double(width_), double(height_)}}) {
            Point u = to_user.apply(c);
            reach = std::max({reach, std::hypot(u.x - p0.x, u.y - p0.y), std::hypot(u.x - p1.x, u.y - p1.y)});
        }
        reach = reach * 2 + len;
        // `u` runs along the axis and `v` across it, both of length 1.
        double ux = dx / len, uy = dy / len, vx = -uy, vy = ux;
        // From `from`, the half plane in direction s·u.
        Point from = before ? p1 : p0;
        double s = before ? -1 : 1;
        // From (0, 0) to (10, 0) with padding after the end, `from` is (0, 0) and s is 1: the
        // polygon spans x from 0 to reach and y from -reach to reach, so the side before the start
        // is cut off.
        keep = {{from.x + vx * reach, from.y + vy * reach},
                {from.x + vx * reach + s * ux * reach, from.y + vy * reach + s * uy * reach},
                {from.x - vx * reach + s * ux * reach, from.y - vy * reach + s * uy * reach},
                {from.x - vx * reach, from.y - vy * reach}};
    }
    paint_gradient(pat, keep);
    a.cairo_pattern_destroy(pat);
}

void Context::draw_radial_gradient(const Gradient& g, Point c0, double r0, Point c1, double r1, uint32_t options) {
    const Api& a = ca();
    if (state_.degenerate || g.colors.empty() || !finite(c0) || !finite(c1) || !finite(r0) || !finite(r1)) return;
    r0 = std::fabs(r0), r1 = std::fabs(r1);
    cairo_pattern_t* pat = a.cairo_pattern_create_radial(c0.x, c0.y, r0, c1.x, c1.y, r1);
    add_stops(a, pat, g);
    bool before = options & kDrawsBeforeStart, after = options & kDrawsAfterEnd;
    a.cairo_pattern_set_extend(pat, before || after ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    std::vector<Point> keep;
    if (before != after) {
        // One side padded: inside the start circle is "before", outside the
        // end circle "after"; the other side is cut away by an even-odd
        // clip of a polygonal circle (and, for "after" cut, the circle alone).
        auto circle = [](Point c, double r) {
            // The 96-sided shape strays from the true circle by less than 0.06 % of the radius,
            // about half a unit at radius 1000.
            std::vector<Point> pts;
            for (int i = 0; i < 96; ++i)
                pts.push_back({c.x + r * std::cos(kTwoPi * i / 96), c.y + r * std::sin(kTwoPi * i / 96)});
            return pts;
        };
        // Padding before the start alone: the area inside the end circle is kept, which cuts off
        // the padding beyond it. In the opposite case a start radius of 0 leaves nothing to cut
        // out.
        if (!after) {
            keep = circle(c1, r1);
        } else if (r0 > 0) {
            // Everything but the start circle: a huge square around it, then
            // the circle, under the even-odd rule.
            Affine to_user = invert(cg::concat(state_.ctm, base_));
            double reach = r1 + r0 + 1;
            for (Point c : {Point{0, 0}, Point{double(width_), double(height_)}, Point{0, double(height_)},
                            Point{double(width_), 0}}) {
                Point u = to_user.apply(c);
                // Twice the sum of both offsets always exceeds either one, so the square takes in
                // the surface corners however the CTM turns them.
                reach = std::max(reach, 2 * (std::fabs(u.x - c0.x) + std::fabs(u.y - c0.y)));
            }
            // The square returns to its first corner before the ring starts, and the ring is
            // closed as well. The link between them is thus walked once each way and encloses no
            // area.
            keep = {{c0.x - reach, c0.y - reach}, {c0.x + reach, c0.y - reach}, {c0.x + reach, c0.y + reach},
                    {c0.x - reach, c0.y + reach}, {c0.x - reach, c0.y - reach}};
            auto ring = circle(c0, r0);
            keep.insert(keep.end(), ring.begin(), ring.end());
            keep.push_back(ring.front());
        }
    }
    paint_gradient(pat, keep);
    a.cairo_pattern_destroy(pat);
}

namespace {
// A cairo surface of the image's pixels, premultiplied; null when cairo
// refuses the size.
cairo_surface_t* surface_of(const Api& a, const bitmap::Image& image) {
    cairo_surface_t* s = a.cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    // cairo reports a refusal through an error surface, not a null pointer, and that surface is
    // released too.
    if (a.cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        a.cairo_surface_destroy(s);
        return nullptr;
    }
    a.cairo_surface_flush(s);
    uint8_t* data = a.cairo_image_surface_get_data(s);
    int stride = a.cairo_image_surface_get_stride(s);
    for (int y = 0; y < image.height; ++y) {
        // The stride is in bytes and may be more than four times the width, so rows are found
        // through it.
        uint32_t* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        const uint32_t* src = image.words.data() + size_t(y) * size_t(image.width);
        for (int x = 0; x < image.width; ++x) row[x] = bitmap::premultiply(src[x]);
    }
    // The pixels were written behind cairo's back; this makes it discard what it had cached of
    // them.
    a.cairo_surface_mark_dirty(s);
    return s;
}
}  // namespace

void Context::draw_image(const Rect& r, const bitmap::Image& image) {
    const Api& a = ca();
    // The word count has to match the sides, as surface_of copies by width and height without
    // further tests.
    if (state_.degenerate || image.width < 1 || image.height < 1 ||
        image.words.size() != size_t(image.width) * size_t(image.height))
        return;
    double sx = r.size.width / image.width, sy = r.size.height / image.height;
    // Image row 0 goes to the rectangle's top edge, its largest y. A 200 × 100 image in the
    // rectangle (10, 20, 100, 50) scales by 0.5: pixel (0, 0) lands on (10, 70) and the far corner
    // (200, 100) on (110, 20).
    Affine place = cg::concat(Affine{sx, 0, 0, -sy, r.origin.x, r.origin.y + r.size.height},
                              cg::concat(state_.ctm, base_));
    // Also stops a rectangle with a zero side or a number that is not finite.
    if (!place.invertible()) return;
    cairo_surface_t* s = surface_of(a, image);
    if (!s) return;
    // The image's rectangle filled with its pixels, padded at the edges so
    // scaling does not fade them; the current path survives.
    cairo_path_t* kept = a.cairo_copy_path(cr_);
    a.cairo_save(cr_);
    cairo_matrix_t m = to_cairo(place);
    a.cairo_set_matrix(cr_, &m);
    a.cairo_set_source_surface(cr_, s, 0, 0);
    // Acts on the source just made for this surface, so it has to come after
    // cairo_set_source_surface.
    a.cairo_pattern_set_extend(a.cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    // The save does not set the path aside, so the old one must be emptied or it would be filled
    // with the image too.
    a.cairo_new_path(cr_);
    a.cairo_rectangle(cr_, 0, 0, image.width, image.height);
    a.cairo_fill(cr_);
    a.cairo_restore(cr_);
    if (kept->status == CAIRO_STATUS_SUCCESS) a.cairo_append_path(cr_, kept);
    a.cairo_path_destroy(kept);
    a.cairo_surface_destroy(s);
    check();
}

void Context::draw_layer_at_point(const Layer& layer, Point p) {
    const Api& a = ca();
    if (state_.degenerate || !finite(p)) return;
    cairo_surface_t* s = static_cast<cairo_surface_t*>(layer.context().bitmap()->surface());
    // Drawing still pending on the layer has to reach its pixels before they serve as a source.
    a.cairo_surface_flush(s);
    double h = layer.context().height();
    // `p` is the layer's lower left corner: a layer 50 high placed at y = 20 has its top row at y
    // = 70.
    Affine place = cg::concat(Affine{1, 0, 0, -1, p.x, p.y + h}, cg::concat(state_.ctm, base_));
    a.cairo_save(cr_);
    cairo_matrix_t m = to_cairo(place);
    a.cairo_set_matrix(cr_, &m);
    a.cairo_set_source_surface(cr_, s, 0, 0);
    // Painting neither reads nor changes the current path, so no copy of it is needed here;
    // outside the layer's surface the source is clear.
    a.cairo_paint(cr_);
    a.cairo_restore(cr_);
    check();
}

std::unique_ptr<Layer> Layer::make(const Context&, Size size) {
    // Sides below 1 are refused before rounding, so 0.5 gives null and not a one-pixel layer;
    // 32767 is the longest side of a cairo image surface.
    if (!finite(size.width) || !finite(size.height) || size.width < 1 || size.height < 1 ||
        size.width > 32767 || size.height > 32767)
        return nullptr;
    auto c = Context::make(int(std::ceil(size.width)), int(std::ceil(size.height)));
    if (!c) return nullptr;
    std::unique_ptr<Layer> l(new Layer());
    l->context_ = std::move(c);
    // Keeps the size as asked for, while the pixels are rounded up: 10.2 wide is stored as 10.2
    // over a surface of 11.
    l->size_ = size;
    return l;
}

// Cuts out a copy by pixel coordinates, with row 0 as the image's first row.
bitmap::ImageRef image_in_rect(const bitmap::ImageRef& image, const Rect& r) {
    if (!image || !finite(r.origin) || !finite(r.size.width) || !finite(r.size.height)) return nullptr;
    // The edges are rounded outwards and then held to the image: x = 1.5 with width 2 spans 1.5 to
    // 3.5 and takes columns 1 to 3. A rectangle that misses the image gives null.
    double x0 = std::max(0.0, std::floor(r.origin.x)), y0 = std::max(0.0, std::floor(r.origin.y));
    double x1 = std::min(double(image->width), std::ceil(r.origin.x + r.size.width));
    double y1 = std::min(double(image->height), std::ceil(r.origin.y + r.size.height));
    if (x1 <= x0 || y1 <= y0) return nullptr;
    int w = int(x1 - x0), h = int(y1 - y0);
    std::vector<uint32_t> words(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        std::copy_n(image->words.data() + size_t(y0 + y) * size_t(image->width) + size_t(x0), w,
                    words.data() + size_t(y) * size_t(w));
    // The alpha flag is carried over as it stands, even if the part cut out happens to be opaque.
    return bitmap::make_image(w, h, image->has_alpha, std::move(words));
}

}  // namespace kov::cg

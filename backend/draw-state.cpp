// A drawing's state: start and end, line styles, colours, the text font,
// gradients, pattern pens, saved blocks, transformations and clipping.
#include <cmath>
#include <memory>

#include "backend/draw.h"
#include "backend/fonts.h"
#include "backend/utilities.h"
#include "datatypes/tuple.h"

namespace kov::draw {

namespace {

// Angles in degrees with the single-precision pi, as every command but skew.
constexpr float kPi32 = 3.14159274f;
// The angle is narrowed to a float before the product, so the rounding is that of single
// precision; skew goes through fold_angle instead.
double radians(double degrees) { return double(float(degrees) * kPi32 / 180.0f); }

// The largest side a pattern tile or cell may have: more counts as a layer
// that cannot be made.
constexpr double kMaxLayerSide = 16384;

bool finite(double v) { return std::isfinite(v); }
bool finite(cg::Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The context's transformation becomes `op` followed by it, when finite.
void concat_ctm(Context& dc, const cg::Affine& op) {
    cg::Affine next = cg::concat(op, dc.cg->ctm());
    if (next.finite()) dc.cg->set_ctm(next);
}

// Works like concat_ctm, but changes only the pen matrix kept in the state; a result that is not
// finite leaves the old matrix.
void concat_pen(Context& dc, const cg::Affine& op) {
    cg::Affine next = cg::concat(op, dc.pen.pen_matrix);
    if (next.finite()) dc.pen.pen_matrix = next;
}

// The operation about a centre: translate to it, the operation, back.
void about(Context& dc, const cg::Point* centre, const cg::Affine& op) {
    if (!centre) return concat_ctm(dc, op);
    // With a centre of (10, 20) that point goes to the origin, is left there by a rotation or
    // scaling, and comes back to (10, 20), so the centre stays fixed.
    cg::Affine t = cg::concat(cg::Affine::translation(-centre->x, -centre->y), op);
    concat_ctm(dc, cg::concat(t, cg::Affine::translation(centre->x, centre->y)));
}

// K_MITER and any value not named here give a miter join.
cg::LineJoin join_of(int k) {
    if (k == K_ROUND) return cg::LineJoin::round;
    if (k == K_BEVEL) return cg::LineJoin::bevel;
    return cg::LineJoin::miter;
}

cg::LineCap cap_of(int k) {
    if (k == K_ROUND) return cg::LineCap::round;
    if (k == K_SQUARE) return cg::LineCap::square;
    return cg::LineCap::butt;
}

// The top byte of a packed colour counts transparency, while text wants opacity: 0x40112233
// becomes 0xBF112233, since 255 - 64 is 191.
uint32_t text_rgba(uint32_t packed) { return (packed & 0xFFFFFF) | uint32_t(255 - (packed >> 24)) << 24; }

}  // namespace

// The first byte lands in the lowest bits, so 255.128.0 gives 0x000080FF. Three bytes must be
// present; without a fourth the top byte stays 0, which to_rgba and text_rgba take as opaque.
uint32_t tuple_to_color(const Cell* t) {
    const uint8_t* b = tuple::bytes(t);
    uint32_t c = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
    if (tuple::size(t) >= 4) c |= uint32_t(b[3]) << 24;
    return c;
}

// Each part is rounded through a float, and the top byte is inverted: 0x80 there gives an alpha of
// 127 / 255.
cg::Rgba to_rgba(uint32_t c) {
    auto part = [](uint32_t v) { return double(float(double(v) / 255.0)); };
    return {part(c & 0xFF), part(c >> 8 & 0xFF), part(c >> 16 & 0xFF), part(255 - (c >> 24))};
}

// ---- Start and end -------------------------------------------------------

void begin(Context& dc, cg::Context* cg, double target_height, bool on_image, bool no_save) {
    dc.cg = cg;
    if (!no_save) {
        // Flips y for an image: with a height of 100, y 10 lands at 90. Other targets are moved by
        // half a unit instead. With no_save both are skipped, so the caller must have set up the
        // transformation itself, as set_pattern_pen does.
        cg->save();
        if (on_image) {
            cg->translate(0, target_height);
            cg->scale(1, -1);
        } else {
            cg->translate(0.5, 0.5);
        }
    }
    dc.pen = PenState{};
    dc.pen.line_join = K_MITER;
    dc.pen.line_cap = K_FLAT;
    dc.pen.text.font = backend::default_font();
    dc.pen.text.rgba = 0xFF000000;
    // Must come after the flip or shift above, because set_matrix and reset_matrix go back to this
    // matrix and would lose them otherwise.
    dc.initial = cg->ctm();
    dc.has_shape_path = false;
    dc.shape_path = cg::Path();
    dc.shape_point = {};
    dc.last_was_curve = false;
    // A limit this large keeps sharp corners mitred instead of letting them fall back to bevels.
    cg->set_miter_limit(3.3999999521443642e+38);
    set_anti_alias(dc, true);
}

// Needs the same no_save as the matching begin, or the context's save and restore no longer pair
// up.
void end(Context& dc, bool no_save) {
    dc.pen.gradient = GradientState{};
    dc.shape_path = cg::Path();
    dc.has_shape_path = false;
    if (!no_save) {
        dc.cg->restore();
        // Comes after the restore, which could otherwise bring back an older setting.
        set_anti_alias(dc, true);
    }
}

// ---- Line styles -----------------------------------------------------------

void set_anti_alias(Context& dc, bool on) {
    dc.cg->set_antialias(on);
    dc.cg->set_font_smoothing(on);
}

void set_line_width(Context& dc, double width) {
    float w = float(width);
    // The negated test also catches NaN. Zero, negative and infinite widths become 1 too, and so
    // does a positive width so small that it turns into 0 as a float.
    if (!(w > 0) || !std::isfinite(w)) w = 1.0f;
    dc.cg->set_line_width(w);
}

void set_line_join(Context& dc, int k) {
    dc.pen.line_join = k;
    dc.cg->set_line_join(join_of(k));
}

void set_line_cap(Context& dc, int k) {
    dc.pen.line_cap = k;
    dc.cg->set_line_cap(cap_of(k));
}

void set_line_pattern(Context& dc, const double* lengths, size_t count) {
    dc.cg->set_line_dash(0, lengths, count);
}

// ---- Colours and the font --------------------------------------------------

void set_pen_color(Context& dc, uint32_t c, bool off) {
    dc.pen.pen_on = !off;
    // Switching off keeps the stored colour, so switching on again with the same one needs no call
    // to the context. The known flag must be false whenever the context holds something else, such
    // as a pattern.
    if (off || (dc.pen.pen_color_known && c == dc.pen.pen_color)) return;
    dc.pen.pen_color = c;
    dc.pen.pen_color_known = true;
    dc.cg->set_stroke_color(to_rgba(c));
    // Text follows the pen until set_font finds a colour of the font's own.
    if (!dc.pen.font_color) set_text_color(dc, c);
}

void set_fill_color(Context& dc, uint32_t c, bool off) {
    // Done before the early return, so a gradient ends even when the fill is switched off or the
    // colour is unchanged.
    drop_gradient(dc);
    dc.pen.fill_on = !off;
    if (off || (dc.pen.fill_color_known && c == dc.pen.fill_color)) return;
    dc.pen.fill_color = c;
    dc.pen.fill_color_known = true;
    dc.cg->set_fill_color(to_rgba(c));
}

void set_text_color(Context& dc, uint32_t c) {
    if (!dc.pen.text.font) dc.pen.text.font = backend::default_font();
    dc.pen.text.rgba = text_rgba(c);
}

void set_font(Context& dc, const Cell* font) {
    text::Attributes a = backend::font_attributes(font, nullptr, backend::kNoType);
    a.alignment = -1;
    // Replaces the text colour as well, so the colour has to be set after this line.
    dc.pen.text = a;
    const Cell* color = backend::field(font, "color");
    if (color && cell::type(color) == TYPE_TUPLE) {
        dc.pen.font_color = true;
        set_text_color(dc, tuple_to_color(color));
    } else {
        dc.pen.font_color = false;
        set_text_color(dc, dc.pen.pen_color);
    }
}

// ---- Gradients -------------------------------------------------------------

void drop_gradient(Context& dc) {
    GradientState& g = dc.pen.gradient;
    g.set = false;
    g.per_figure = false;
    g.stops = cg::Gradient{};
}

// Offsets given by a float! become the running offset and stay for the
// next colour; the others take the running offset, which then grows by
// the step. A first stop above 0 gets a leading stop of its colour at 0.
// The stop lists grow with the colours: no limit on their number.
void build_stops(Context& dc, const std::vector<Stop>& stops) {
    // Static, so the buffers keep their capacity between calls; two calls must not run at the same
    // time.
    static std::vector<double> components, locations;
    components.clear();
    locations.clear();
    size_t n = stops.size();
    // Three colours without offsets get a step of 0.5 and land at 0, 0.5 and 1. A single colour
    // has a step of 0, which avoids dividing by zero.
    float step = n > 1 ? 1.0f / float(n - 1) : 0.0f, running = 0;
    for (const Stop& s : stops) {
        float at;
        // For three colours where only the second has an offset, 0.3, the places are 0, 0.3 and
        // 0.3; the running offset is 0.8 after that.
        if (s.has_offset) {
            at = float(s.offset);
            running = at;
        } else {
            at = running;
            running += step;
        }
        cg::Rgba c = to_rgba(s.color);
        components.insert(components.end(), {c.r, c.g, c.b, c.a});
        locations.push_back(at);
    }
    // Four components go in front for the one location, so both lists stay in step.
    if (n > 0 && locations[0] > 0) {
        cg::Rgba c = to_rgba(stops[0].color);
        components.insert(components.begin(), {c.r, c.g, c.b, c.a});
        locations.insert(locations.begin(), 0.0);
    }
    GradientState& g = dc.pen.gradient;
    g.stops = cg::make_gradient(components.data(), locations.data(), locations.size());
    g.set = true;
}

// ---- Pattern pens ------------------------------------------------------------

namespace {

void pattern_off(Context& dc, bool fill) {
    if (fill) dc.pen.fill_on = false;
    else dc.pen.pen_on = false;
}

// Checks the upper bound only; callers make sure that the sides are positive.
bool layer_size_ok(double w, double h) {
    return finite(w) && finite(h) && w <= kMaxLayerSide && h <= kMaxLayerSide;
}

}  // namespace

// Draws the block into a layer, joins mirrored copies into a larger cell when the mode asks for
// it, and installs the result as a repeating pattern. Each early return switches the fill or the
// pen off and leaves the gradient alone.
void set_pattern_pen(Context& dc, cg::Point size, const cg::Point* start, const cg::Point* end, int mode,
                     const Cell* block, bool fill) {
    double w = size.x, h = size.y, sx = 0, sy = 0;
    if (start) sx = start->x, sy = start->y;
    if (!end) {
        w -= sx;
        h -= sy;
    } else {
        // The end is measured from the start and cut at the size: with a size of 100 and a start
        // of 20, an end of 50 gives a width of 50, but an end of 90 gives 80.
        w = sx + end->x > w ? w - sx : end->x;
        h = sy + end->y > h ? h - sy : end->y;
    }
    // At least 1, so that a layer can be made even for an empty tile. The block's commands then
    // still run, and the pattern is refused further down.
    double lw = std::max(w, 1.0), lh = std::max(h, 1.0);
    if (!finite(sx) || !finite(sy) || !layer_size_ok(lw, lh)) return pattern_off(dc, fill);
    std::unique_ptr<cg::Layer> layer = cg::Layer::make(*dc.cg, {lw, lh});
    if (!layer) return pattern_off(dc, fill);
    {
        cg::Context& lc = layer->context();
        lc.add_rect({{0, lh - h}, {w, h}});
        lc.clip();
        // Maps the start point to the layer's top left corner with y pointing down: with a height
        // of 50 and a start of (20, 10), the point (20, 10) lands at (0, 50) and (20, 60) at (0,
        // 0).
        lc.translate(-sx, lh + sy);
        lc.scale(1, -1);
        Context tile;
        tile.report = dc.report;
        // The transformation is already in place, hence no_save. The tile records it as its
        // initial matrix, so a matrix reset inside the block stays within the tile.
        begin(tile, &lc, lh, true, true);
        // Runs end even if parse_commands throws. Being declared after the tile, it is destroyed
        // first, while the tile still exists.
        struct End {
            Context& dc;
            ~End() { draw::end(dc, true); }
        } ending{tile};
        parse_commands(tile, block);
    }
    double cw = w, ch = h;
    if (mode == K_FLIP_X || mode == K_FLIP_XY) cw *= 2;
    if (mode == K_FLIP_Y || mode == K_FLIP_XY) ch *= 2;
    if (w > 0 && h > 0 && (cw > w || ch > h) && layer_size_ok(cw, ch)) {
        if (std::unique_ptr<cg::Layer> cell = cg::Layer::make(*dc.cg, {cw, ch})) {
            cg::Context& cc = cell->context();
            cc.draw_layer_at_point(*layer, {0, ch - lh});
            // The flips add up. For K_FLIP_XY the copies go to the top left, top right, bottom
            // right and bottom left, each mirrored against its neighbours.
            if (cw > w) {
                cc.translate(cw, 0);
                cc.scale(-1, 1);
                cc.draw_layer_at_point(*layer, {0, ch - lh});
            }
            if (ch > h) {
                cc.translate(0, ch);
                cc.scale(1, -1);
                cc.draw_layer_at_point(*layer, {0, ch - lh});
            }
            if (cw > w) {
                cc.translate(cw, 0);
                cc.scale(-1, 1);
                cc.draw_layer_at_point(*layer, {0, ch - lh});
            }
            layer = std::move(cell);
            // The cell is now the layer, so the bounds and the matrix below must count with its
            // height.
            lh = ch;
        }
    }
    // An empty tile ends here, as a pattern needs steps above 0.
    if (!(cw > 0 && ch > 0)) return pattern_off(dc, fill);
    auto shared = std::shared_ptr<cg::Layer>(std::move(layer));
    auto p = std::make_shared<cg::Pattern>();
    p->bounds = {{0, lh - ch}, {cw, ch}};
    // Keeps the unmirrored tile in the same place with or without a flip. For a height of 50 and a
    // start y of 10 the offset is -10 for a plain tile and 50 - 100 - 10 = -60 for a doubled one.
    p->matrix = {1, 0, 0, 1, sx, h - lh - sy};
    p->x_step = cw;
    p->y_step = ch;
    // The callback shares ownership, so the layer lives as long as the pattern can still draw it.
    p->draw = [shared](cg::Context& c) { c.draw_layer_at_point(*shared, {0, 0}); };
    if (fill) {
        dc.cg->set_fill_pattern(p);
        dc.pen.fill_on = true;
        // The context no longer holds the stored colour; without this, setting that same colour
        // again would be skipped and the pattern would stay.
        dc.pen.fill_color_known = false;
    } else {
        dc.cg->set_stroke_pattern(p);
        dc.pen.pen_on = true;
        dc.pen.pen_color_known = false;
    }
    drop_gradient(dc);
}

// ---- Saved blocks ------------------------------------------------------------

void push_state(Context& dc, PenState& saved) {
    // Context and pen state are saved side by side; each call needs one pop_state with the same
    // object, in nested order.
    dc.cg->save();
    saved = dc.pen;
}

// Anti-aliasing is no part of the saved state: it outlives the block.
void pop_state(Context& dc, PenState& saved) {
    // Read before the restore, which may change it.
    bool aa = dc.cg->antialias();
    dc.cg->restore();
    set_anti_alias(dc, aa);
    // The saved state is moved out, so it serves one pop only.
    dc.pen = std::move(saved);
}

// ---- Transformations -------------------------------------------------------

void rotate(Context& dc, bool pen, double degrees, const cg::Point* centre) {
    cg::Affine r = cg::Affine::rotation(radians(degrees));
    // A pen matrix takes no centre; it is ignored here and in scale.
    if (pen) return concat_pen(dc, r);
    about(dc, centre, r);
}

void scale(Context& dc, bool pen, double x, double y, const cg::Point* centre) {
    cg::Affine s = cg::Affine::scaling(float(x), float(y));
    if (pen) return concat_pen(dc, s);
    about(dc, centre, s);
}

void translate(Context& dc, bool pen, cg::Point by) {
    cg::Affine t = cg::Affine::translation(by.x, by.y);
    if (pen) return concat_pen(dc, t);
    concat_ctm(dc, t);
}

namespace {

// Into -90..90 degrees (modulo 360, into -180..180, then by 180), in
// radians.
double fold_angle(double degrees) {
    // 200 becomes -160 and then 20, and 135 becomes -45. The tangent repeats every 180 degrees, so
    // the shear stays the same.
    double a = std::fmod(degrees, 360.0);
    if (a > 180) a -= 360;
    if (a < -180) a += 360;
    if (a > 90) a -= 180;
    if (a < -90) a += 180;
    return a * M_PI / 180.0;
}

}  // namespace

void skew(Context& dc, bool pen, double x_degrees, const double* y_degrees, const cg::Point* centre) {
    if (!finite(x_degrees) || (y_degrees && !finite(*y_degrees))) return;
    double b = y_degrees && *y_degrees != 0 ? std::tan(fold_angle(*y_degrees)) : 0;
    cg::Affine shear{1, b, std::tan(fold_angle(x_degrees)), 1, 0, 0};
    if (pen) {
        // Here the shear follows the existing pen matrix, whereas concat_pen puts the new
        // operation first.
        cg::Affine next = cg::concat(dc.pen.pen_matrix, shear);
        if (next.finite()) dc.pen.pen_matrix = next;
        return;
    }
    about(dc, centre, shear);
}

void transform(Context& dc, bool pen, const cg::Point* centre, double degrees, double x, double y, cg::Point by) {
    const cg::Point* c = pen ? nullptr : centre;
    // Each call puts its operation in front of the earlier ones, so a point is rotated first, then
    // scaled, then moved: with no rotation, a scale of 2 and a move of 10, x 5 ends at 20.
    // Changing the order of the calls changes the result.
    translate(dc, pen, by);
    scale(dc, pen, x, y, c);
    rotate(dc, pen, degrees, c);
}

void set_matrix(Context& dc, const double m[6]) {
    cg::Affine t{float(m[0]), float(m[1]), float(m[2]), float(m[3]), float(m[4]), float(m[5])};
    // Replaces the current transformation instead of adding to it, but keeps the flip or shift
    // made by begin.
    cg::Affine next = cg::concat(t, dc.initial);
    if (next.finite()) dc.cg->set_ctm(next);
}

void reset_matrix(Context& dc) { dc.cg->set_ctm(dc.initial); }

void invert_matrix(Context& dc) {
    cg::Affine now = dc.cg->ctm();
    // A transformation without an inverse, such as one scaled by 0, stays as it is.
    if (now.invertible()) dc.cg->set_ctm(cg::invert(now));
}

// ---- Clipping --------------------------------------------------------------

void clip_rect(Context& dc, cg::Point a, cg::Point b) {
    if (!finite(a) || !finite(b)) return;
    // The corners may come in any order: (30, 40) and (10, 20) give a rectangle at (10, 20) with
    // sides of 20.
    double l = std::min(a.x, b.x), t = std::min(a.y, b.y);
    dc.cg->begin_path();
    dc.cg->add_rect({{l, t}, {std::max(a.x, b.x) - l, std::max(a.y, b.y) - t}});
    dc.cg->clip();
}

// Uses up the collected shape: it is closed, copied into the context's path and cleared, so the
// next shape starts empty.
void clip_shape(Context& dc) {
    dc.shape_path.close();
    dc.cg->begin_path();
    dc.cg->add_path(dc.shape_path);
    dc.shape_path = cg::Path();
    dc.has_shape_path = false;
    dc.cg->clip();
}

}  // namespace kov::draw

// The Draw dialect: a block of commands (`pen blue box 10x10 50x40 5`)
// walked value by value and turned into drawing on a graphics context of
// platform/cg.
//
// One drawing works on one `draw::Context`: the graphics context plus the
// pen, fill, text, gradient and shape-path state the commands share. It
// lives in the frame of the call that renders (`render_block`); nothing of
// it is a language value, and the walk allocates none.
//
// The walk holds raw `Cell*` into the commands block. Three things it does
// reach a safepoint (a set-word whose object has a change handler, printing
// an error in report mode, language code a caller runs around it), so every
// block it walks is pinned (`gc::Pin`) for the walk, and every walked block
// (shape blocks too) is on the cycle stack: a block met again while it is
// being drawn raises `draw-infinite`, and deep nesting stops at the stack's
// `too-deep`.
//
// Errors. Invalid input raises script `draw-invalid` with the commands
// block positioned at the faulty value. With `system/view/silent?` true the
// drawing just ends; in report mode (a face's paint) the error is printed
// and the drawing ends. Both end by the `Abort` exception, which
// `render_block` and `draw_face` drop.
//
// The architecture chapter: docs/architecture/events-and-drawing.md
#pragma once

#include <cstdint>
#include <vector>

#include "platform/cg/cg.h"
#include "platform/text/text.h"
#include "runtime/cell.h"

namespace kov::draw {

// Ends a drawing quietly (silent mode, or an error already reported).
struct Abort {};

// The current gradient. Geometry: linear start (x1, y1) and end (x2, y2);
// radial and diamond centre (x1, y1), focal point (x2, y2) and radius.
struct GradientState {
    bool set = false;
    int kind = 0;    // a keyword index: linear, radial or diamond
    int spread = 0;  // pad, repeat or reflect (parsed; every gradient pads)
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, radius = 0;
    bool per_figure = false;    // each closed figure sets the geometry
    bool has_geometry = false;  // some geometry was set in this drawing
    bool by_pen = false, by_fill = false;
    cg::Gradient stops;
};

// What `push` and the other saved blocks keep besides the graphics state.
struct PenState {
    uint32_t pen_color = 0;  // packed: red low, transparency high
    bool pen_color_known = true;
    uint32_t fill_color = 0;
    bool fill_color_known = false;
    int line_join = 0, line_cap = 0;
    bool pen_on = true, fill_on = false;
    bool font_color = false;
    text::Attributes text;
    cg::Affine pen_matrix;
    GradientState gradient;
};

struct Context {
    cg::Context* cg = nullptr;
    cg::Affine initial;  // the CTM once `begin` flipped or offset it
    PenState pen;
    bool report = false;
    // The shape sub-dialect's path and points.
    cg::Path shape_path;
    bool has_shape_path = false;
    cg::Point shape_point, shape_control;
    bool last_was_curve = false;
};

// Starts a drawing on the graphics context. Unless `no_save`, the state is
// saved and the context flipped (an image: origin top left, y down) or
// offset by half a unit (a view, already flipped).
void begin(Context& dc, cg::Context* cg, double target_height, bool on_image, bool no_save);
// Releases the drawing's state and, unless `no_save`, restores the
// context's; anti-aliasing is on afterwards.
void end(Context& dc, bool no_save);

// One whole drawing. Errors: raised, unless report mode (printed already)
// or silent mode.
void render_block(cg::Context* cg, double target_height, const Cell* commands, bool on_image, bool no_save,
                  bool report);
// The command loop over a block, on a started context.
void parse_commands(Context& dc, const Cell* commands);
// The commands drawn on a started context, ending as `render_block` does:
// errors raised, or in report mode printed and dropped.
void draw_commands(Context& dc, const Cell* commands);

// Lets face painting draw through the dialect: a face's `draw` block, and
// the record `draw-face` draws through during a `drawing` event.
void install_face_drawing();

// `draw-image`: the block drawn onto the image; on an error the image is
// unchanged and the error raised.
void do_draw(const Cell* image, const Cell* commands);

// ---- The operations the walk calls (draw-state.cpp, draw-shapes.cpp) ----

// Packed colour of a tuple's first bytes (a 3-byte tuple is opaque).
uint32_t tuple_to_color(const Cell* tuple);
cg::Rgba to_rgba(uint32_t packed);

void set_anti_alias(Context& dc, bool on);
void set_line_width(Context& dc, double width);
void set_line_join(Context& dc, int keyword);
void set_line_cap(Context& dc, int keyword);
void set_line_pattern(Context& dc, const double* lengths, size_t count);
void set_pen_color(Context& dc, uint32_t packed, bool off);
void set_fill_color(Context& dc, uint32_t packed, bool off);
void set_text_color(Context& dc, uint32_t packed);
void set_font(Context& dc, const Cell* font);
void drop_gradient(Context& dc);
// A gradient colour and the float! offset given after it, if any.
struct Stop {
    uint32_t color;
    bool has_offset;
    double offset;
};
void build_stops(Context& dc, const std::vector<Stop>& stops);
void set_pattern_pen(Context& dc, cg::Point size, const cg::Point* start, const cg::Point* end, int mode,
                     const Cell* block, bool fill);

void push_state(Context& dc, PenState& saved);
void pop_state(Context& dc, PenState& saved);

// Transformations: on the context (`pen` false) or the pen matrix. A
// result that is not finite is not applied.
void rotate(Context& dc, bool pen, double degrees, const cg::Point* centre);
void scale(Context& dc, bool pen, double x, double y, const cg::Point* centre);
void translate(Context& dc, bool pen, cg::Point by);
void skew(Context& dc, bool pen, double x_degrees, const double* y_degrees, const cg::Point* centre);
void transform(Context& dc, bool pen, const cg::Point* centre, double degrees, double x, double y, cg::Point by);
void set_matrix(Context& dc, const double m[6]);
void reset_matrix(Context& dc);
void invert_matrix(Context& dc);
void clip_rect(Context& dc, cg::Point a, cg::Point b);
void clip_shape(Context& dc);

// Figures. The point lists are copied into one growable buffer.
void paint_path(Context& dc);
void line(Context& dc, const std::vector<cg::Point>& points);
void box(Context& dc, cg::Point a, cg::Point b, const double* radius);
void triangle(Context& dc, cg::Point a, cg::Point b, cg::Point c);
void polygon(Context& dc, const std::vector<cg::Point>& points);
void spline(Context& dc, const std::vector<cg::Point>& points, bool closed);
void circle(Context& dc, cg::Point centre, double rx, double ry);
void ellipse(Context& dc, cg::Point origin, cg::Point size);
void arc(Context& dc, cg::Point centre, cg::Point radii, double start, double sweep, bool closed);
void curve(Context& dc, const cg::Point* p, int count);
// The image placed by `count` points (0: at 0x0), cropped when `crop`
// (offset, size) is given.
void image(Context& dc, const Cell* image, const Cell* points, int count, const Cell* crop);
void text(Context& dc, cg::Point at, const Cell* value);

// The shape sub-dialect's path operations.
void shape_begin(Context& dc);
void shape_end(Context& dc);
void shape_move(Context& dc, cg::Point p, bool relative);
void shape_line(Context& dc, cg::Point p, bool relative);
void shape_hv(Context& dc, double v, bool vertical, bool relative);
// A group of points: 3 curve, 2 curv, 2 qcurve, 1 qcurv.
void shape_curve(Context& dc, int keyword, const cg::Point* group, bool relative);
void shape_arc(Context& dc, cg::Point end, double rx, double ry, double degrees, bool sweep, bool large,
               bool relative);
void shape_close(Context& dc);

// Keyword indexes the operations compare (draw-dialect.cpp owns the table).
enum Keyword : int {
    K_NONE = 0,
    // commands
    K_PEN, K_FILL_PEN, K_LINE_WIDTH, K_LINE_JOIN, K_LINE_CAP, K_LINE_PATTERN, K_ANTI_ALIAS, K_FONT, K_LINE,
    K_BOX, K_TRIANGLE, K_POLYGON, K_CIRCLE, K_ELLIPSE, K_ARC, K_CURVE, K_SPLINE, K_IMAGE, K_TEXT, K_SHADOW,
    K_CLIP, K_SHAPE, K_ROTATE, K_SCALE, K_TRANSLATE, K_SKEW, K_TRANSFORM, K_PUSH, K_MATRIX, K_RESET_MATRIX,
    K_INVERT_MATRIX,
    // argument words
    K_OFF, K_CLOSED, K_BORDER, K_CROP, K_INSET, K_REPLACE, K_INTERSECT, K_UNION, K_XOR, K_EXCLUDE, K_LINEAR,
    K_RADIAL, K_DIAMOND, K_PATTERN, K_BITMAP, K_PAD, K_REPEAT, K_REFLECT, K_TILE, K_FLIP_X, K_FLIP_Y, K_FLIP_XY,
    K_CLAMP, K_MITER, K_MITER_BEVEL, K_ROUND, K_BEVEL, K_SQUARE, K_FLAT,
    // shape words
    K_MOVE, K_HLINE, K_VLINE, K_CURV, K_QCURVE, K_QCURV, K_CLOSE, K_SWEEP, K_LARGE,
    K_COUNT
};

}  // namespace kov::draw

// The graphics stand-in: the drawing calls of the backend (graphics state,
// transforms, paths, fills, strokes, clipping, gradients, layers, patterns,
// images), painted by cairo onto the bitmap layer's ARGB32 contexts.
//
// Coordinates. A context's user space is the framework's: origin at the
// bottom left, y up. The base matrix records how that space maps onto the
// cairo surface (y down): a flip by the surface height. A flipped view's
// context concatenates the flip once more at creation (`flipped`), so its
// user space is y down from the top left, as the framework's flipped views
// are. The CTM calls work on top of the base: `ctm()` answers the user
// transform alone and `set_ctm` replaces it, so "set the CTM to identity"
// always lands back on the context's own base.
//
// State. `save`/`restore` pair cairo's own save and restore (line width,
// join, cap, miter, dash, anti-aliasing, clip, matrix) with our record of
// what cairo keeps in one slot or not at all: separate fill and stroke
// sources, the text matrix, font smoothing, and whether the CTM is
// degenerate. A degenerate CTM (a scale by 0, a non-finite number) is never
// handed to cairo, which would fall into an error state; the context draws
// nothing and adds no path points while it lasts, as the framework would
// draw nothing visible.
//
// Bad input never reaches cairo as such: path points with NaN or infinite
// coordinates are dropped, dashes with a negative, non-finite or all-zero
// length draw solid, gradients keep only finite stops (sorted; one stop
// paints one colour). Should cairo still end in an error state, the cairo
// context is replaced by a fresh one with our state record applied again
// (the clip is lost), never reused.
//
// Painting goes through cairo only and writes premultiplied ARGB32.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/bitmap/bitmap.h"

typedef struct _cairo cairo_t;

namespace kov::cg {

struct Point {
    double x = 0, y = 0;
};
struct Size {
    double width = 0, height = 0;
};
struct Rect {
    Point origin;
    Size size;
};

// x' = a x + c y + tx, y' = b x + d y + ty.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    static Affine identity() { return {}; }
    static Affine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine scaling(double x, double y) { return {x, 0, 0, y, 0, 0}; }
    static Affine rotation(double radians);
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    bool finite() const;
    bool invertible() const;  // finite and a non-zero determinant
};
// t1 then t2 (the framework's concat order).
Affine concat(const Affine& t1, const Affine& t2);
// The inverse; the transform itself when it has none.
Affine invert(const Affine& t);
Affine translate(const Affine& t, double x, double y);  // translation first, then t
Affine scale(const Affine& t, double x, double y);
Affine rotate(const Affine& t, double radians);

bool operator==(const Affine& x, const Affine& y);

// A path kept as elements in the coordinates it was given (a mutable path
// object, or the copy of a context's path in user space).
class Path {
public:
    enum Op : uint8_t { MOVE, LINE, QUAD, CURVE, CLOSE };
    struct Element {
        Op op;
        Point p[3];
    };
    const std::vector<Element>& elements() const { return elements_; }
    bool empty() const { return elements_.empty(); }
    Point current() const { return current_; }

    // Each takes an optional transform applied to its points first.
    void move_to(Point p, const Affine* t = nullptr);
    void line_to(Point p, const Affine* t = nullptr);
    void quad_to(Point control, Point end, const Affine* t = nullptr);
    void curve_to(Point c1, Point c2, Point end, const Affine* t = nullptr);
    void close();
    void add_rect(const Rect& r, const Affine* t = nullptr);
    void add_ellipse_in_rect(const Rect& r, const Affine* t = nullptr);
    // An arc around the centre from the start angle through `delta` radians
    // (positive counter-clockwise in y-up space), joined by a line to the
    // current point when there is one.
    void add_relative_arc(Point centre, double radius, double start, double delta, const Affine* t = nullptr);
    void add_path(const Path& other, const Affine* t = nullptr);
    // The smallest rectangle holding every point, control points included;
    // a zero rectangle for an empty path.
    Rect bounding_box() const;

private:
    bool finite(std::initializer_list<Point> ps) const;
    std::vector<Element> elements_;
    Point current_{}, start_{};
    bool has_current_ = false;
};

// Colour components 0-1, straight alpha.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
};

// A gradient of colour stops at locations 0-1.
struct Gradient {
    std::vector<Rgba> colors;
    std::vector<double> locations;
};
// From components (four per stop) and locations (nullptr: spread evenly).
Gradient make_gradient(const double* components, const double* locations, size_t count);
enum GradientOptions : uint32_t { kDrawsBeforeStart = 1, kDrawsAfterEnd = 2 };

enum class LineJoin { miter, round, bevel };
enum class LineCap { butt, round, square };
enum class DrawMode { fill, eo_fill, stroke, fill_stroke, eo_fill_stroke };

class Context;

// A pattern cell: drawn once through the callback into its own context of
// the step size, then repeated every x-step, y-step under its matrix, in
// the context's base space (the CTM at painting time does not move it).
struct Pattern {
    Rect bounds;
    Affine matrix;
    double x_step = 0, y_step = 0;
    std::function<void(Context&)> draw;
};
using PatternRef = std::shared_ptr<const Pattern>;

// An offscreen context that another context draws at a point.
class Layer;

class Context {
public:
    // A context drawing into the bitmap context (not owned; it must outlive
    // this one). Null for a missing bitmap.
    static std::unique_ptr<Context> on(bitmap::Context* bitmap, bool flipped = false);
    // A context over a new transparent bitmap of its own; null when the
    // bitmap layer refuses the size (0 or too large).
    static std::unique_ptr<Context> make(int width, int height, bool flipped = false);
    // A context drawing into part of the bitmap context (not owned): `base`
    // maps its user space onto the surface's pixels (top-left origin, y
    // down) and everything it paints is clipped to `region`, a rectangle
    // of surface pixels that no restore or reset of the CTM lifts. A view's
    // context in a window's backing store is one. Null for a missing bitmap.
    static std::unique_ptr<Context> on_region(bitmap::Context* bitmap, const Affine& base, const Rect& region);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    bitmap::Context* bitmap() const { return bitmap_; }
    // The cairo context with the current CTM applied, for the text layer.
    cairo_t* cairo() const { return cr_; }
    // Whether the CTM is degenerate (nothing is drawn while it is).
    bool degenerate() const { return state_.degenerate; }

    // ---- state ----
    void save();
    void restore();  // nothing without a matching save
    void set_line_width(double w);
    void set_line_join(LineJoin j);
    void set_line_cap(LineCap c);
    void set_miter_limit(double m);
    void set_line_dash(double phase, const double* lengths, size_t count);
    void set_antialias(bool on);
    bool antialias() const;
    void set_font_smoothing(bool on) { state_.font_smoothing = on; }
    bool font_smoothing() const { return state_.font_smoothing; }
    void set_fill_color(const Rgba& c);
    void set_stroke_color(const Rgba& c);
    void set_fill_pattern(PatternRef p);
    void set_stroke_pattern(PatternRef p);
    void set_text_matrix(const Affine& t) { state_.text_matrix = t; }
    const Affine& text_matrix() const { return state_.text_matrix; }
    double line_width() const;

    // ---- the CTM, over the base ----
    void translate(double x, double y);
    void scale(double x, double y);
    void rotate(double radians);
    void concat(const Affine& t);
    Affine ctm() const { return state_.ctm; }
    void set_ctm(const Affine& t);
    const Affine& base() const { return base_; }

    // ---- the current path (in device space, as the framework keeps it) ----
    void begin_path();
    void move_to(double x, double y);
    void line_to(double x, double y);
    void add_lines(const Point* points, size_t count);
    void add_rect(const Rect& r);
    void add_arc(double x, double y, double radius, double start, double end, bool clockwise);
    void add_arc_to_point(double x1, double y1, double x2, double y2, double radius);
    void curve_to(double c1x, double c1y, double c2x, double c2y, double x, double y);
    void quad_to(double cx, double cy, double x, double y);
    void add_ellipse_in_rect(const Rect& r);
    void close_path();
    void add_path(const Path& path);
    // The current path in user space; an empty path when there is none.
    Path copy_path() const;
    Rect path_bounding_box() const;  // user space
    bool path_empty() const;

    // ---- painting (each consumes the current path) ----
    void fill_path();
    void eo_fill_path();
    void stroke_path();
    void draw_path(DrawMode mode);
    void fill_rect(const Rect& r);
    // Makes the rectangle transparent (inside the clip); the path is kept.
    void clear_rect(const Rect& r);
    void clip();
    void eo_clip();
    void draw_linear_gradient(const Gradient& g, Point start, Point end, uint32_t options);
    void draw_radial_gradient(const Gradient& g, Point start_centre, double start_radius, Point end_centre,
                              double end_radius, uint32_t options);
    // The image scaled into the rectangle, its top row at the rectangle's
    // top in y-up space (so it shows upside down in a flipped context, as
    // the framework draws).
    void draw_image(const Rect& r, const bitmap::Image& image);
    void draw_layer_at_point(const Layer& layer, Point p);

private:
    struct State {
        Affine ctm;
        bool degenerate = false;
        Rgba fill, stroke;
        PatternRef fill_pattern, stroke_pattern;
        Affine text_matrix;
        bool font_smoothing = true;
        // What cairo's own state holds too, for replacing a broken context.
        double line_width = 1, miter = 10, dash_phase = 0;
        LineJoin join = LineJoin::miter;
        LineCap cap = LineCap::butt;
        bool antialias = true;
        std::vector<double> dash;
    };
    Context() = default;
    // A context over the bitmap with the y-up base and no state applied yet.
    static std::unique_ptr<Context> over(bitmap::Context* bitmap);
    template <typename Fill>
    void fill_rect_keeping_path(const Rect& r, Fill fill);
    void apply_ctm();
    void apply_state();
    void check();  // replaces a cairo context in an error state
    void set_source(const Rgba& c, const PatternRef& p);
    bool point_ok(double x, double y) const;
    void paint_gradient(void* pattern, const std::vector<Point>& keep_polygon);
    Point user_to_device(Point p) const;

    std::unique_ptr<bitmap::Context> own_;
    bitmap::Context* bitmap_ = nullptr;
    cairo_t* cr_ = nullptr;
    int width_ = 0, height_ = 0;
    Affine base_;
    bool has_region_ = false;
    Rect region_;
    State state_;
    std::vector<State> saved_;
};

class Layer {
public:
    // A layer of the size for drawing into the context's kind of space;
    // null for a size below 1 or beyond what the bitmap layer allows.
    static std::unique_ptr<Layer> make(const Context& for_context, Size size);
    Context& context() { return *context_; }
    const Context& context() const { return *context_; }
    Size size() const { return size_; }

private:
    std::unique_ptr<Context> context_;
    Size size_;
};

// The part of an image inside the rectangle (pixels, top-left origin),
// clipped to the image; null when nothing is left.
bitmap::ImageRef image_in_rect(const bitmap::ImageRef& image, const Rect& r);

}  // namespace kov::cg

// The walk of Draw blocks and shape blocks: keywords, argument rules,
// nesting, set-words and errors. What each command draws is in
// draw-state.cpp and draw-shapes.cpp.
#include <cmath>
#include <functional>
#include <memory>
#include <string_view>

#include "backend/draw.h"
#include "backend/utilities.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/error.h"
#include "datatypes/image-backend.h"
#include "datatypes/image.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/symbol.h"
#include "datatypes/tuple.h"
#include "datatypes/word.h"
#include "runtime/collector.h"
#include "runtime/cycles.h"
#include "runtime/error-ids.h"
#include "runtime/error.h"
#include "runtime/ownership.h"
#include "runtime/stack.h"
#include "evaluator/system-fields.h"

namespace kov::draw {

namespace {

// ---- Keywords ---------------------------------------------------------------

constexpr const char* kSpellings[K_COUNT] = {
    "",
    "pen", "fill-pen", "line-width", "line-join", "line-cap", "line-pattern", "anti-alias", "font", "line",
    "box", "triangle", "polygon", "circle", "ellipse", "arc", "curve", "spline", "image", "text", "shadow",
    "clip", "shape", "rotate", "scale", "translate", "skew", "transform", "push", "matrix", "reset-matrix",
    "invert-matrix",
    "off", "closed", "border", "crop", "inset", "replace", "intersect", "union", "xor", "exclude", "linear",
    "radial", "diamond", "pattern", "bitmap", "pad", "repeat", "reflect", "tile", "flip-x", "flip-y", "flip-xy",
    "clamp", "miter", "miter-bevel", "round", "bevel", "square", "flat",
    "move", "hline", "vline", "curv", "qcurve", "qcurv", "close", "sweep", "large",
};

// Canonical symbol ids of the keywords, made once. The runtime may be
// brought up afresh in one process (tests, fuzzing); the spelling of the
// first and last ids tells whether the table still names the same symbols.
uint32_t g_symbols[K_COUNT];
// Says only that the table was filled at some time; make_keywords still checks that its ids name
// the same symbols.
bool g_symbols_made = false;

void make_keywords() {
    // The counts are compared first, so that no spelling is asked for an id beyond the current
    // symbol table. When both spellings still match, the call ends without touching the table.
    if (g_symbols_made && symbol::count() > g_symbols[K_PEN] && symbol::count() > g_symbols[K_LARGE] &&
        symbol::utf8_name(g_symbols[K_PEN]) == "pen" && symbol::utf8_name(g_symbols[K_LARGE]) == "large")
        return;
    for (int k = 1; k < K_COUNT; k++) g_symbols[k] = symbol::canonical(symbol::from_c_text(kSpellings[k]));
    g_symbols_made = true;
}

// The keyword of a word-type cell (any case), K_NONE for another word.
int keyword_of(const Cell* c) {
    // Both sides are canonical ids, which is what makes `Pen` and `pen` equal. The scan starts at
    // 1 because entry 0 is the empty spelling that stands for no keyword.
    uint32_t s = symbol::canonical(c->data2);
    for (int k = 1; k < K_COUNT; k++)
        if (g_symbols[k] == s) return k;
    return K_NONE;
}

// The bound is tested before the cell is read, so callers may pass the position just past the last
// value.
bool is_type(const Cell* c, const Cell* end, uint32_t type) { return c < end && cell::type(c) == type; }
bool is_word_of(const Cell* c, const Cell* end, int keyword) {
    return is_type(c, end, TYPE_WORD) && keyword_of(c) == keyword;
}

bool silent() {
    // A missing field, or one that is not a logic value, counts as not silent.
    const Cell* flag = system_fields::find({"view", "silent?"});
    return flag && cell::type(flag) == TYPE_LOGIC && logic::get(flag);
}

// A word's value, or nullptr when it has none a drawing may read: unbound,
// bound to a function that is not running, or (report mode) to any
// function's locals, whose values live on the call stack.
const Cell* fetch_word(const Context& dc, const Cell* w) {
    Node ctx = w->data1;
    if (!ctx || w->data3 == word::kUnresolved) return nullptr;
    if (context::kind(ctx) == context::KIND_FUNCTION) {
        // Outside report mode the locals of a running function can be read, so a function can draw
        // with its own words.
        if (dc.report || !context::has_values(ctx)) return nullptr;
    }
    return word::get_value(w);
}

// ---- The walker ------------------------------------------------------------

// One block being walked: its pinned cells, its position for errors.
class Walk {
public:
    Walk(Context& dc, const Cell* block) : dc_(dc), block_(*block), pin_(block->data2) {
        Cell b = *block;
        // The cell at index 0, not at the block's position: error positions and set-word values
        // are counted from the head.
        base_ = block::cell_at(&b, 0);
        p_ = block::head_cell(&b);
        // Fixed when the walk starts, so values appended to the block while it is being drawn are
        // not reached.
        end_ = block::tail_cell(&b);
        // A block may stand past its tail; it is then walked as empty.
        if (p_ > end_) p_ = end_;
    }

    void commands();
    void shape();

private:
    [[noreturn]] void invalid(const Cell* at);
    bool at_end() const { return p_ >= end_; }
    const Cell* cur() const { return p_; }

    // Argument readers: `take_*` consume a value of the kind or raise
    // `draw-invalid` at it; `maybe_*` consume it only when it fits.
    bool is_point(const Cell* c) const {
        return c < end_ && (cell::type(c) == TYPE_PAIR || cell::type(c) == TYPE_POINT2D);
    }
    bool is_number(const Cell* c) const {
        return c < end_ && (cell::type(c) == TYPE_INTEGER || cell::type(c) == TYPE_FLOAT);
    }
    // Scale factors also take a percent, while take_number refuses one.
    bool is_factor(const Cell* c) const { return is_number(c) || is_type(c, end_, TYPE_PERCENT); }
    static cg::Point point_of(const Cell* c);
    static double number_of(const Cell* c);
    cg::Point take_point();
    bool maybe_point(cg::Point* out);
    double take_number();
    bool maybe_number(double* out);
    double take_factor();
    // A colour: a 3- or 4-byte tuple, or a word whose value is one.
    const Cell* colour_at(const Cell* c) const;
    bool maybe_colour(uint32_t* out);
    uint32_t take_colour();
    // The returned cell belongs to the block or to the word's context, not to the caller.
    const Cell* take_fetched(uint32_t type);
    int take_word();  // a word!'s keyword (K_NONE for any other word)
    void points(std::vector<cg::Point>* out);
    bool maybe_stop(std::vector<Stop>& stops);

    void set_word(const Cell* set_word, Cell* block_cell);
    void nested(const Cell* block);
    void command(int keyword);
    void pen(bool fill);
    void gradient(int kind, bool fill);
    void positioned_gradient(int kind, bool fill, const Cell* at);
    void pattern(bool fill);
    void bitmap();
    void image_command();
    void shadow();
    void clip();
    void transformation(int keyword);
    void matrix();
    void saved_block(const Cell* block, const std::function<void()>& operation);
    void shape_command(int keyword, bool relative);

    Context& dc_;
    // Keeps the cell as it was given; invalid and set_word copy it and change only the position.
    Cell block_;
    gc::Pin pin_;
    Cell* base_;
    Cell* p_;
    Cell* end_;
};

// Shared by every walk: point lists are gathered here (one drawing at a
// time runs, on the main thread).
std::vector<cg::Point>& point_buffer() {
    // The storage is reused from one command to the next, and each call of `points` overwrites it,
    // so a command must be finished with its list before another one gathers points.
    static std::vector<cg::Point> b;
    return b;
}

// The command being drawn (a word), or none between commands: the `where`
// of the walk's errors. One drawing runs at a time, on the main thread.
Cell g_command = {TYPE_NONE, 0, 0, 0};

// The walk's errors name the command being drawn, or `draw` where a
// command should start. In report mode the error is printed where the drawing ends
// (`draw_commands`), once the walk has left the cycle stack: the block in
// the error then molds as its values, not as a block being walked.
[[noreturn]] void raise(ErrorId id, const Cell* at_block) {
    // In silent mode no error is built: Abort unwinds to draw_commands, which drops it, and the
    // drawing stops where it was.
    if (silent()) throw Abort{};
    Cell where = cell::type(&g_command) == TYPE_WORD ? g_command : word::named("draw");
    error::fire_where(&where, id, at_block);
}

void report_thrown(const Throw& t) {
    Cell err = t.value;
    // The error cell and its arguments are rooted because printing may run a collection.
    gc::Roots roots;
    roots.add(&err);
    // A thrown value that is already an error is printed as it is. Otherwise the message is made
    // from the error id and up to three arguments, with none standing in for those not given.
    if (cell::type(&err) == TYPE_ERROR) {
        error::print_value(&err);
        return;
    }
    Cell args[3];
    for (int i = 0; i < 3; i++) args[i] = i < t.arg_count ? t.args[i] : *none::value();
    for (Cell& a : args) roots.add(&a);
    error::print(t.error, &args[0], &args[1], &args[2]);
}

void note_command(const Cell* word) {
    g_command = *word;
    // Overwriting the header drops the flags and turns the lit-word of a relative shape command
    // into a plain word, the only type that `raise` accepts as a command name.
    g_command.header = TYPE_WORD;
}

void Walk::invalid(const Cell* at) {
    Cell pos = block_;
    // Counted from the head: in a walk that began at index 2, a bad value at index 4 is reported
    // at position 4. A missing argument at the end is reported at the tail.
    pos.data1 = uint32_t(at - base_);
    raise(err::script::draw_invalid, &pos);
}

cg::Point Walk::point_of(const Cell* c) {
    // Coordinates are rounded to single precision first, so 16777217 becomes 16777216.
    if (cell::type(c) == TYPE_PAIR) return {double(float(pair::x(c))), double(float(pair::y(c)))};
    return {double(point::coordinate(c, 0)), double(point::coordinate(c, 1))};
}

double Walk::number_of(const Cell* c) {
    if (cell::type(c) == TYPE_INTEGER) return double(integer::get(c));
    return cell::get_double(c);
}

cg::Point Walk::take_point() {
    // The position moves only after the check, so the error points at the value that did not fit.
    // The other readers follow the same order.
    if (!is_point(p_)) invalid(p_);
    return point_of(p_++);
}

bool Walk::maybe_point(cg::Point* out) {
    if (!is_point(p_)) return false;
    *out = point_of(p_++);
    return true;
}

double Walk::take_number() {
    if (!is_number(p_)) invalid(p_);
    return number_of(p_++);
}

bool Walk::maybe_number(double* out) {
    if (!is_number(p_)) return false;
    *out = number_of(p_++);
    return true;
}

double Walk::take_factor() {
    if (!is_factor(p_)) invalid(p_);
    return number_of(p_++);  // a percent holds its fraction as a float
}

const Cell* Walk::colour_at(const Cell* c) const {
    if (c >= end_) return nullptr;
    // A word without a readable tuple gives no colour, which is how a list of colours ends at a
    // keyword such as `pad` or at the next command.
    if (cell::type(c) == TYPE_WORD) c = fetch_word(dc_, c);
    if (!c || cell::type(c) != TYPE_TUPLE) return nullptr;
    // Tuples of other lengths are not taken as colours.
    uint32_t n = tuple::size(c);
    return n == 3 || n == 4 ? c : nullptr;
}

bool Walk::maybe_colour(uint32_t* out) {
    const Cell* c = colour_at(p_);
    if (!c) return false;
    *out = tuple_to_color(c);
    p_++;
    return true;
}

uint32_t Walk::take_colour() {
    uint32_t c;
    if (!maybe_colour(&c)) invalid(p_);
    return c;
}

const Cell* Walk::take_fetched(uint32_t type) {
    if (at_end()) invalid(p_);
    const Cell* v = p_;
    if (cell::type(v) == TYPE_WORD) v = fetch_word(dc_, v);
    // The error points at the word in the block, not at the value found through it.
    if (!v || cell::type(v) != type) invalid(p_);
    p_++;
    return v;
}

int Walk::take_word() {
    if (!is_type(p_, end_, TYPE_WORD)) invalid(p_);
    return keyword_of(p_++);
}

void Walk::points(std::vector<cg::Point>* out) {
    // An empty list is a valid outcome; each caller checks for the number of points it needs.
    out->clear();
    cg::Point q;
    while (maybe_point(&q)) out->push_back(q);
}

// `word: ...` gets the block positioned at the value after it, through the
// word's own context so that an object's change handler runs.
void Walk::set_word(const Cell* set_word, Cell* at) {
    // Refuses the function contexts that fetch_word refuses to read, and reports the set-word
    // itself.
    Node ctx = set_word->data1;
    if (!ctx || (context::kind(ctx) == context::KIND_FUNCTION && (dc_.report || !context::has_values(ctx))))
        invalid(set_word);
    Cell w = *set_word, value = block_;
    cell::set_type(&w, TYPE_WORD);
    value.data1 = uint32_t(at - base_);
    // A change handler can run code and so a collection; both cells must stay reachable until the
    // value is set.
    gc::Roots roots;
    roots.add(&w);
    roots.add(&value);
    word::set_value(&w, &value);
}

// Goes through parse_commands, so a block that contains itself is caught. No state is saved: a pen
// changed inside the block stays changed after it, unlike with `push`.
void Walk::nested(const Cell* block) {
    Cell b = *block;
    gc::Roots roots;
    roots.add(&b);
    parse_commands(dc_, &b);
}

// ---- The command loop ------------------------------------------------------

void Walk::commands() {
    while (!at_end()) {
        const Cell* v = p_;
        switch (cell::type(v)) {
        case TYPE_WORD: {
            int k = keyword_of(v);
            // The commands stand first in the keyword order, up to `invert-matrix`. Argument words
            // such as `off` or `closed` come later and cannot start a command, so a new command
            // has to be placed inside that range.
            if (k == K_NONE || k > K_INVERT_MATRIX) invalid(v);
            // Noted before the arguments are read, so that an error in them names this command.
            // After the command the cell goes back to none, and errors between commands name
            // `draw`.
            note_command(v);
            p_++;
            command(k);
            cell::make(&g_command, TYPE_NONE);
            break;
        }
        case TYPE_SET_WORD:
            p_++;
            // The position has already moved past the set-word, so the stored block starts at the
            // value that follows.
            set_word(v, p_);
            break;
        case TYPE_BLOCK:
            p_++;
            nested(v);
            break;
        default:
            invalid(v);
        }
    }
}

void Walk::command(int k) {
    std::vector<cg::Point>& pts = point_buffer();
    const Cell* at = p_;
    switch (k) {
    case K_PEN: pen(false); break;
    case K_FILL_PEN: pen(true); break;
    case K_LINE_WIDTH: set_line_width(dc_, take_number()); break;
    case K_LINE_JOIN: set_line_join(dc_, take_word()); break;
    case K_LINE_CAP: set_line_cap(dc_, take_word()); break;
    case K_LINE_PATTERN: {
        std::vector<double> dashes;
        while (is_type(p_, end_, TYPE_INTEGER)) dashes.push_back(double(float(integer::get(p_++))));
        set_line_pattern(dc_, dashes.data(), dashes.size());
        break;
    }
    // Any word other than `off` turns it on.
    case K_ANTI_ALIAS: set_anti_alias(dc_, take_word() != K_OFF); break;
    case K_FONT: set_font(dc_, take_fetched(TYPE_OBJECT)); break;
    case K_LINE:
        points(&pts);
        if (pts.size() < 2) invalid(pts.empty() ? p_ : p_ - 1);
        line(dc_, pts);
        break;
    case K_BOX: {
        // Declarators in one declaration are evaluated from left to right. Reading both points as
        // call arguments would leave their order open.
        cg::Point a = take_point(), b = take_point();
        double r;
        bool has_r = maybe_number(&r);
        // A missing radius is passed as null, so that a box without one differs from a box whose
        // radius is 0.
        box(dc_, a, b, has_r ? &r : nullptr);
        break;
    }
    case K_TRIANGLE: {
        cg::Point a = take_point(), b = take_point(), c = take_point();
        triangle(dc_, a, b, c);
        break;
    }
    case K_POLYGON:
        points(&pts);
        if (pts.size() < 3) invalid(p_);
        polygon(dc_, pts);
        break;
    case K_CIRCLE: {
        cg::Point c = take_point();
        // The second radius starts as the first, and maybe_number leaves it alone when no number
        // follows: `circle 50x50 20` draws with 20 and 20.
        double rx = take_number(), ry = rx;
        maybe_number(&ry);
        circle(dc_, c, rx, ry);
        break;
    }
    case K_ELLIPSE: {
        cg::Point o = take_point(), s = take_point();
        ellipse(dc_, o, s);
        break;
    }
    case K_ARC: {
        cg::Point c = take_point(), r = take_point();
        double a = take_number(), s = take_number();
        bool closed = is_word_of(p_, end_, K_CLOSED);
        if (closed) p_++;
        arc(dc_, c, r, a, s, closed);
        break;
    }
    case K_CURVE: {
        cg::Point q[4];
        for (int i = 0; i < 3; i++) q[i] = take_point();
        // The fourth point is optional, and the count tells `curve` whether it was given.
        int n = maybe_point(&q[3]) ? 4 : 3;
        curve(dc_, q, n);
        break;
    }
    case K_SPLINE: {
        points(&pts);
        bool closed = is_word_of(p_, end_, K_CLOSED);
        // The number of points is checked before `closed` is consumed, so the error is at the
        // first value after the points.
        if (pts.size() < 2) invalid(p_);
        if (closed) p_++;
        spline(dc_, pts, closed);
        break;
    }
    case K_IMAGE: image_command(); break;
    case K_TEXT: {
        cg::Point q = take_point();
        // A word is not looked up for its value, unlike the font and image arguments.
        if (!is_type(p_, end_, TYPE_STRING) && !is_type(p_, end_, TYPE_OBJECT)) invalid(p_);
        text(dc_, q, p_++);
        break;
    }
    case K_SHADOW: shadow(); break;
    case K_CLIP: clip(); break;
    case K_SHAPE: {
        if (!is_type(p_, end_, TYPE_BLOCK)) invalid(p_);
        Cell b = *p_++;
        gc::Roots roots;
        roots.add(&b);
        shape_begin(dc_);
        // The inner walk has its own position but shares the drawing context, so its path pieces
        // join the shape opened by shape_begin.
        Walk(dc_, &b).shape();
        shape_end(dc_);
        break;
    }
    case K_PUSH: {
        if (!is_type(p_, end_, TYPE_BLOCK)) invalid(p_);
        const Cell* b = p_++;
        // No operation goes with it: the block is drawn in a saved state that starts equal to the
        // current one.
        saved_block(b, [] {});
        break;
    }
    case K_ROTATE: case K_SCALE: case K_TRANSLATE: case K_SKEW: case K_TRANSFORM:
        transformation(k);
        break;
    case K_MATRIX: case K_RESET_MATRIX: case K_INVERT_MATRIX: {
        // The lit-words `'pen` and `'fill-pen` are accepted and passed over; the three matrix
        // commands act the same with or without them.
        if (is_type(p_, end_, TYPE_LIT_WORD)) {
            int t = keyword_of(p_);
            if (t == K_PEN || t == K_FILL_PEN) p_++;
        }
        if (k == K_MATRIX) matrix();
        else if (k == K_RESET_MATRIX) reset_matrix(dc_);
        else invert_matrix(dc_);
        break;
    }
    default: invalid(at);
    }
}

// A block drawn in a saved state: the state is restored however the block
// ends, and an error or abort goes on after that.
void Walk::saved_block(const Cell* block, const std::function<void()>& operation) {
    Cell b = *block;
    gc::Roots roots;
    roots.add(&b);
    PenState saved;
    // The state is pushed before the operation runs, so a transformation or clip set by the
    // operation ends together with the block.
    push_state(dc_, saved);
    // Restoring in a destructor covers the normal end as well as an error or Abort thrown by the
    // commands.
    struct Restore {
        Context& dc;
        PenState& saved;
        ~Restore() { pop_state(dc, saved); }
    } restore{dc_, saved};
    operation();
    parse_commands(dc_, &b);
}

void Walk::pen(bool fill) {
    const Cell* at = p_;
    if (is_type(p_, end_, TYPE_WORD)) {
        int k = keyword_of(p_);
        switch (k) {
        case K_OFF:
            p_++;
            if (fill) set_fill_color(dc_, 0, true);
            else set_pen_color(dc_, 0, true);
            return;
        case K_LINEAR: case K_RADIAL: case K_DIAMOND:
            p_++;
            // A point directly after the kind selects the form with an origin and integer
            // distances; colours there select the form whose points come after them.
            if (is_point(p_)) positioned_gradient(k, fill, at);
            else gradient(k, fill);
            return;
        case K_PATTERN: p_++; pattern(fill); return;
        case K_BITMAP: p_++; bitmap(); return;
        // Any other word may hold a colour, so it falls through to take_colour, which raises if it
        // does not.
        default: break;
        }
    }
    uint32_t c = take_colour();
    if (fill) set_fill_color(dc_, c, false);
    else set_pen_color(dc_, c, false);
}

// A colour and the float! offset after it, when one follows.
bool Walk::maybe_stop(std::vector<Stop>& stops) {
    uint32_t c;
    if (!maybe_colour(&c)) return false;
    stops.push_back({c, false, 0});
    // Only a float is taken as an offset: in `255.0.0 1` the 1 is left for whatever reads next.
    if (is_type(p_, end_, TYPE_FLOAT)) {
        stops.back().has_offset = true;
        stops.back().offset = cell::get_double(p_++);
    }
    return true;
}

void Walk::gradient(int kind, bool fill) {
    static std::vector<Stop> stops;
    // The list is static to reuse its storage, so it must be emptied on each call.
    stops.clear();
    // Two colours are required. The loop after it takes the rest, doing all its work in the
    // condition.
    for (int i = 0; i < 2; i++)
        if (!maybe_stop(stops)) invalid(p_);
    while (maybe_stop(stops)) {
    }
    GradientState& g = dc_.pen.gradient;
    cg::Point a, b, focal;
    double radius = 0;
    bool geometry = false, has_focal = false;
    if (kind == K_LINEAR) {
        // The points are optional, but once the first is there the rest of the required geometry
        // must follow, or the error is raised at the gap.
        if (maybe_point(&a)) {
            b = take_point();
            geometry = true;
        }
    } else if (kind == K_RADIAL) {
        if (maybe_point(&a)) {
            radius = take_number();
            has_focal = maybe_point(&focal);
            geometry = true;
        }
    } else {
        if (maybe_point(&a)) {
            b = take_point();
            maybe_point(&focal);
            geometry = true;
        }
    }
    int spread = K_PAD;
    if (is_type(p_, end_, TYPE_WORD)) {
        int s = keyword_of(p_);
        // Another word is most likely the next command, so it is left in place and the spread
        // stays `pad`.
        if (s == K_PAD || s == K_REPEAT || s == K_REFLECT) {
            spread = s;
            p_++;
        }
    }
    // The pen's gradient is changed only after all arguments have been read, so a bad argument
    // leaves the earlier gradient as it was.
    build_stops(dc_, stops);
    g.kind = kind;
    g.spread = spread;
    // Set when no points were given in the command.
    g.per_figure = !geometry;
    g.by_pen = !fill;
    g.by_fill = fill;
    if (geometry) {
        g.has_geometry = true;
        if (kind == K_LINEAR) {
            g.x1 = a.x, g.y1 = a.y, g.x2 = b.x, g.y2 = b.y;
        } else if (kind == K_RADIAL) {
            g.x1 = a.x, g.y1 = a.y, g.radius = radius;
            // Without a focal point the centre is used for it.
            cg::Point f = has_focal ? focal : a;
            g.x2 = f.x, g.y2 = f.y;
        } else {
            g.x1 = a.x, g.y1 = a.y;
        }
    }
}

void Walk::positioned_gradient(int kind, bool fill, const Cell* at) {
    static std::vector<Stop> stops;
    stops.clear();
    cg::Point o = take_point();
    if (!is_type(p_, end_, TYPE_INTEGER)) invalid(p_);
    double start = integer::get(p_++);
    if (!is_type(p_, end_, TYPE_INTEGER)) invalid(p_);
    double stop = integer::get(p_++);
    // Angle, x scale and y scale, all optional in that order. The starting values mean no rotation
    // and no scaling, so an x scale of 2 on its own gives 2 by 1.
    double nums[3] = {0, 1, 1};
    int n = 0;
    while (n < 3 && maybe_number(&nums[n])) n++;
    while (maybe_stop(stops)) {
    }
    // Points at the gradient's kind word, since the colours are missing as a whole and not at one
    // place.
    if (stops.size() < 2) invalid(at);
    GradientState& g = dc_.pen.gradient;
    // Reset first, so that the rotation and scaling of earlier gradients do not add up.
    dc_.pen.pen_matrix = cg::Affine::identity();
    build_stops(dc_, stops);
    g.kind = kind;
    g.spread = K_NONE;
    g.by_pen = !fill;
    g.by_fill = fill;
    g.has_geometry = true;
    if (kind == K_LINEAR) {
        // `linear 10x20 0 100` runs from x 10 to x 110 at y 20. The other kinds take 10x20 as the
        // centre and 100 - 0 as the radius.
        g.x1 = o.x + start, g.y1 = o.y, g.x2 = o.x + stop, g.y2 = o.y;
    } else {
        g.x1 = g.x2 = o.x, g.y1 = g.y2 = o.y;
        g.radius = stop - start;
    }
    const float pi = 3.14159274f;
    if (n >= 1 && nums[0] != 0) {
        cg::Affine r = cg::rotate(dc_.pen.pen_matrix, double(float(nums[0]) * pi / 180.0f));
        // A matrix that is not finite is dropped and the one before it kept; the scale below is
        // treated the same way.
        if (r.finite()) dc_.pen.pen_matrix = r;
    }
    if (n >= 2 && (nums[1] != 1 || nums[2] != 1)) {
        cg::Affine s = cg::scale(dc_.pen.pen_matrix, float(nums[1]), float(nums[2]));
        if (s.finite()) dc_.pen.pen_matrix = s;
    }
    g.per_figure = false;
}

int mode_word(int k) {
    // Answers the keyword itself or K_NONE, so callers can use the result as a test.
    return k == K_TILE || k == K_FLIP_X || k == K_FLIP_Y || k == K_FLIP_XY || k == K_CLAMP ? k : K_NONE;
}

void Walk::pattern(bool fill) {
    cg::Point size = take_point(), start, end;
    bool has_start = maybe_point(&start);
    // A second point is looked for only after a first, so a single point is the start and the end
    // is passed as null.
    bool has_end = has_start && maybe_point(&end);
    int mode = K_TILE;
    // Another word is not consumed; since a block must come next, it then raises at that word.
    if (is_type(p_, end_, TYPE_WORD) && mode_word(keyword_of(p_))) mode = keyword_of(p_++);
    if (!is_type(p_, end_, TYPE_BLOCK)) invalid(p_);
    Cell b = *p_++;
    gc::Roots roots;
    roots.add(&b);
    set_pattern_pen(dc_, size, has_start ? &start : nullptr, has_end ? &end : nullptr, mode, &b, fill);
}

// Parsed and checked; a bitmap pen has no effect here.
void Walk::bitmap() {
    if (!is_type(p_, end_, TYPE_WORD)) invalid(p_);
    const Cell* v = fetch_word(dc_, p_);
    if (!v || cell::type(v) != TYPE_IMAGE) invalid(p_);
    p_++;
    cg::Point q;
    // The second point is tried only when the first was there; both are read just to move past
    // them.
    if (maybe_point(&q)) maybe_point(&q);
    if (is_type(p_, end_, TYPE_WORD) && mode_word(keyword_of(p_))) p_++;
}

void Walk::image_command() {
    // Copied at once, because the fetched cell may belong to a word's context and not to the
    // pinned block.
    Cell img = *take_fetched(TYPE_IMAGE);
    // Stays a pointer into the walked block, which is pinned, so the points can be handed on
    // without a copy.
    const Cell* first = p_;
    while (is_point(p_)) p_++;
    int count = int(p_ - first);
    uint32_t key;
    maybe_colour(&key);  // a key colour has no effect here
    const Cell* crop = nullptr;
    if (is_word_of(p_, end_, K_BORDER)) {
        p_++;
    } else if (is_word_of(p_, end_, K_CROP)) {
        p_++;
        // Marks the first crop value; the two reads after it make sure that two points follow.
        crop = p_;
        take_point();
        take_point();
    }
    image(dc_, &img, count ? first : nullptr, count, crop);
}

// Checked and drawn as nothing: this platform has no shadows.
void Walk::shadow() {
    if (is_word_of(p_, end_, K_OFF)) {
        p_++;
        return;
    }
    take_point();
    if (is_type(p_, end_, TYPE_INTEGER)) {
        p_++;
        if (is_type(p_, end_, TYPE_INTEGER)) p_++;
    }
    if (is_type(p_, end_, TYPE_TUPLE)) {
        take_colour();
    } else if (is_type(p_, end_, TYPE_WORD) && keyword_of(p_) != K_INSET) {
        const Cell* v = fetch_word(dc_, p_);
        if (!v || cell::type(v) != TYPE_TUPLE) invalid(p_);
        take_colour();
    }
    if (is_word_of(p_, end_, K_INSET)) p_++;
}

void Walk::clip() {
    cg::Point a, b;
    bool rect = false;
    Cell shape_block;
    gc::Roots roots;
    // Rooted because the walk of the shape may run a collection while the copy is in use.
    roots.add(&shape_block);
    if (maybe_point(&a)) {
        b = take_point();
        rect = true;
    } else if (is_type(p_, end_, TYPE_BLOCK)) {
        shape_block = *p_++;
    } else {
        invalid(p_);
    }
    if (is_type(p_, end_, TYPE_WORD)) {
        int m = keyword_of(p_);
        // Words other than the five modes are left for the command loop.
        if (m == K_REPLACE || m == K_INTERSECT || m == K_UNION || m == K_XOR || m == K_EXCLUDE) p_++;
    }
    // Captures by reference, which works because the operation runs before this method returns,
    // either directly or inside saved_block.
    auto operation = [&] {
        if (rect) {
            clip_rect(dc_, a, b);
        } else {
            shape_begin(dc_);
            Walk(dc_, &shape_block).shape();
            clip_shape(dc_);
        }
    };
    // With a block after it, the clip holds for that block only; without one it stays in the
    // current state.
    if (is_type(p_, end_, TYPE_BLOCK)) {
        const Cell* blk = p_++;
        saved_block(blk, operation);
    } else {
        operation();
    }
}

void Walk::transformation(int k) {
    bool pen = false;
    if (is_type(p_, end_, TYPE_LIT_WORD)) {
        int t = keyword_of(p_);
        // Both lit-words select the pen's matrix through the same flag; any other lit-word is an
        // error.
        if (t == K_PEN || t == K_FILL_PEN) {
            pen = true;
            p_++;
        } else {
            invalid(p_);
        }
    }
    cg::Point centre, by;
    bool has_centre = false;
    // The arguments must be read before it is known whether a block follows, so the drawing call
    // is kept in a closure and run at the end.
    std::function<void()> operation;
    switch (k) {
    case K_ROTATE: {
        double angle = take_number();
        has_centre = maybe_point(&centre);
        // Captured by value because `angle` goes out of scope at the end of its case, before the
        // closure runs.
        operation = [=, this] { rotate(dc_, pen, angle, has_centre ? &centre : nullptr); };
        break;
    }
    case K_SCALE: {
        double x = take_factor(), y = take_factor();
        has_centre = maybe_point(&centre);
        operation = [=, this] { scale(dc_, pen, x, y, has_centre ? &centre : nullptr); };
        break;
    }
    case K_TRANSLATE:
        by = take_point();
        operation = [=, this] { translate(dc_, pen, by); };
        break;
    case K_SKEW: {
        double x = take_number(), y = 0;
        // Null tells `skew` that no second angle was given, which is not the same as an angle of
        // 0.
        bool has_y = maybe_number(&y);
        has_centre = maybe_point(&centre);
        operation = [=, this] { skew(dc_, pen, x, has_y ? &y : nullptr, has_centre ? &centre : nullptr); };
        break;
    }
    default: {  // transform
        // The centre comes first and is optional. It is told from the angle by type, as one is a
        // point and the other a number.
        has_centre = maybe_point(&centre);
        double angle = take_number(), x = take_factor(), y = take_factor();
        by = take_point();
        operation = [=, this] { transform(dc_, pen, has_centre ? &centre : nullptr, angle, x, y, by); };
        break;
    }
    }
    // `rotate 45 [box 0x0 9x9]` turns only the box; `rotate 45 box 0x0 9x9` also turns what is
    // drawn after it.
    if (is_type(p_, end_, TYPE_BLOCK)) {
        const Cell* blk = p_++;
        saved_block(blk, operation);
    } else {
        operation();
    }
}

void Walk::matrix() {
    // The value before the block, normally the command word, is where all errors of this command
    // point.
    const Cell* before = p_ - 1;
    if (!is_type(p_, end_, TYPE_BLOCK)) invalid(before);
    Cell b = *p_;
    const Cell* first = block::head_cell(&b);
    const Cell* last = block::tail_cell(&b);
    double m[6];
    int n = 0;
    for (const Cell* c = first; c < last; c++) {
        // The count is tested before the write, so a seventh value raises and never reaches the
        // six-element array.
        if (n == 6 || (cell::type(c) != TYPE_INTEGER && cell::type(c) != TYPE_FLOAT)) invalid(before);
        m[n++] = number_of(c);
    }
    if (n != 6) invalid(before);
    p_++;
    set_matrix(dc_, m);
}

// ---- The shape sub-dialect ---------------------------------------------------

void Walk::shape() {
    cycles::Guard guard;
    // A shape block that is already being walked contains itself and would never end. The guard
    // clears this walk's entry when an error leaves the loop.
    if (cycles::find(block_.data2)) {
        raise(err::script::draw_infinite, &block_);
    }
    cycles::push(block_.data2);
    while (!at_end()) {
        const Cell* v = p_;
        switch (cell::type(v)) {
        case TYPE_WORD:
        case TYPE_LIT_WORD: {
            int k = keyword_of(v);
            // Listed one by one because the shape commands are not in one run of the keyword
            // order: `line`, `arc` and `curve` are shared with the Draw commands.
            bool ok = k == K_MOVE || k == K_LINE || k == K_HLINE || k == K_VLINE || k == K_ARC || k == K_CURVE ||
                      k == K_CURV || k == K_QCURVE || k == K_QCURV || k == K_CLOSE;
            if (!ok) invalid(v);
            note_command(v);
            p_++;
            shape_command(k, cell::type(v) == TYPE_LIT_WORD);
            cell::make(&g_command, TYPE_NONE);
            break;
        }
        case TYPE_SET_WORD:
            p_++;
            set_word(v, p_);
            break;
        case TYPE_BLOCK: {
            Cell b = *v;
            gc::Roots roots;
            roots.add(&b);
            p_++;
            // No new shape is begun, so the pieces of a nested block continue the same path.
            Walk(dc_, &b).shape();
            break;
        }
        default:
            invalid(v);
        }
    }
    cycles::pop();
}

void Walk::shape_command(int k, bool rel) {
    switch (k) {
    case K_MOVE: shape_move(dc_, take_point(), rel); break;
    case K_LINE: {
        // The first point is required; each further one adds another segment.
        shape_line(dc_, take_point(), rel);
        cg::Point q;
        while (maybe_point(&q)) shape_line(dc_, q, rel);
        break;
    }
    case K_HLINE: shape_hv(dc_, take_number(), false, rel); break;
    case K_VLINE: shape_hv(dc_, take_number(), true, rel); break;
    case K_ARC: {
        cg::Point e = take_point();
        double rx = take_number(), ry = take_number(), angle = take_number();
        bool sweep = false, large = false;
        // The two flags may come in either order. Another word ends the loop unread and is taken
        // as the next shape command.
        for (int i = 0; i < 2 && is_type(p_, end_, TYPE_WORD); i++) {
            int w = keyword_of(p_);
            if (w == K_SWEEP) sweep = true;
            else if (w == K_LARGE) large = true;
            else break;
            p_++;
        }
        shape_arc(dc_, e, rx, ry, angle, sweep, large, rel);
        break;
    }
    case K_CLOSE: shape_close(dc_); break;
    default: {
        // Points used for each segment: `curve` takes three, `qcurv` one, `curv` and `qcurve` two.
        int group = k == K_CURVE ? 3 : k == K_QCURV ? 1 : 2;
        int least = k == K_CURVE ? 3 : k == K_QCURV ? 1 : 2;
        std::vector<cg::Point>& pts = point_buffer();
        points(&pts);
        if (int(pts.size()) < least) invalid(p_);
        // One command may hold several segments: `curve` with six points draws two, starting at
        // points 0 and 3.
        for (size_t i = 0; i + group <= pts.size(); i += group) shape_curve(dc_, k, &pts[i], rel);
        break;
    }
    }
}

}  // namespace

void parse_commands(Context& dc, const Cell* commands) {
    make_keywords();
    cycles::Guard guard;
    // Blocks are compared by their series, not by position, so meeting the same block at another
    // index also counts as a cycle.
    if (cycles::find(commands->data2)) raise(err::script::draw_infinite, commands);
    cycles::push(commands->data2);
    Walk(dc, commands).commands();
    cycles::pop();
}

void render_block(cg::Context* cg, double target_height, const Cell* commands, bool on_image, bool no_save,
                  bool report) {
    make_keywords();
    Context dc;
    dc.report = report;
    begin(dc, cg, target_height, on_image, no_save);
    // Declared after `begin`, so `end` runs only for a drawing that was begun, and also when an
    // error passes through.
    struct End {
        Context& dc;
        bool no_save;
        ~End() { end(dc, no_save); }
    } ending{dc, no_save};
    draw_commands(dc, commands);
}

void draw_commands(Context& dc, const Cell* commands) {
    if (cell::type(commands) != TYPE_BLOCK) return;
    // An earlier drawing stopped by an error leaves its command here, and a new one must not
    // report under that name.
    cell::make(&g_command, TYPE_NONE);
    Cell b = *commands;
    gc::Roots roots;
    roots.add(&b);
    if (!dc.report) {
        // Only the silent Abort stops here. Real errors go on to the caller, unlike in report
        // mode.
        try {
            parse_commands(dc, &b);
        } catch (const Abort&) {
        }
        return;
    }
    // Report mode (a paint): every error, the walk's own or one raised by
    // code it ran (`too-deep`, a change handler), is printed and dropped;
    // nothing else leaves a paint either. The walk stands its own try
    // frame, so the error unrolls no caller's frames.
    try {
        stack::Catching catching;
        parse_commands(dc, &b);
    } catch (const Abort&) {
    } catch (const Throw& t) {
        if (t.code == THROW_ERROR) report_thrown(t);
    }
}

void do_draw(const Cell* image_cell, const Cell* commands) {
    Node record = image_cell->data2;
    if (!record) return;
    int w = image::width(image_cell), h = image::height(image_cell);
    // An image without width or height has no pixels to draw on.
    if (w == 0 || h == 0) return;
    bitmap::ImageRef pixels = image_backend::get_cgimage(record);
    if (!pixels) return;
    std::unique_ptr<bitmap::Context> bc = image_backend::make_draw_context(pixels);
    if (!bc) return;
    std::unique_ptr<cg::Context> cg = cg::Context::on(bc.get());
    if (!cg) return;
    // Drawing can run change handlers and collections, so both values are copied and rooted for
    // the whole call.
    Cell img = *image_cell, cmds = *commands;
    gc::Roots roots;
    roots.add(&img);
    roots.add(&cmds);
    render_block(cg.get(), h, &cmds, true, false, false);
    // The drawing context was made over `bc`, so it has to be gone before `bc` is handed on.
    cg.reset();
    // Reached when the drawing ended normally or was aborted in silent mode; an error leaves the
    // function before it.
    image_backend::commit_draw_context(img.data2, std::move(bc));
}

}  // namespace kov::draw

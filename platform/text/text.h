// The text stand-in: fonts, the font manager, attributed text and its size,
// a text layout (what the framework splits into text storage, layout
// manager and text container) and single lines, over Pango, fontconfig and
// HarfBuzz through pangocairo.
//
// Units. Text is measured and drawn at 72 dpi, so one point is one pixel;
// hinted metrics are off and glyph positions are not rounded, so a text
// measures the same for layout and for drawing, on any surface. Sizes are
// absolute. A font size of 0 or below is the default size (12 points); a
// size above kMaxPointSize is measured and drawn at that size (Pango keeps
// sizes and positions in 32-bit fixed point, and glyph caches grow with
// the size).
//
// Positions count UTF-16 units, as every caller's ranges do; Pango counts
// bytes of UTF-8. `Utf16Text` holds both and converts: a position inside a
// surrogate pair counts as the pair's start, a position past the text is
// clamped to its end. A lone surrogate lays out as U+FFFD and NUL as a
// space, each keeping its one unit.
//
// Fonts are objects of the object runtime (class NSFont) with 32-bit ids;
// `system_font`, `FontManager::font` and `font_with_descriptor` answer a
// new reference (+1) the caller releases. A font caches its loaded Pango
// font; families are listed once per font map, so no fontconfig matching
// runs per measurement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cg/cg.h"
#include "platform/objc/runtime.h"

namespace kov::text {

constexpr double kDefaultPointSize = 12;
constexpr double kSystemPointSize = 13;
constexpr double kMaxPointSize = 1000;

// Symbolic traits (the font manager's numbering).
enum Trait : uint32_t { kItalic = 1, kBold = 2 };

// Weights 100-900 and weight traits -1.0..1.0, both ways, by one table.
double weight_trait_of(int64_t weight);
int weight_of_trait(double trait);

// What a font descriptor holds.
struct FontDescriptor {
    std::string family;
    double size = 0;
    uint32_t symbolic = 0;
    double weight_trait = 0;
    bool has_weight = false;
};

class Font : public objc::Object {
public:
    ~Font() override;
    // The family of the face really used ("DejaVu Sans"), its size in
    // points and the traits of that face.
    const std::string& family_name() const { return family_; }
    double point_size() const { return size_; }
    uint32_t traits() const { return traits_; }
    int weight() const { return weight_; }  // 100-900 of the face used
    double weight_trait() const { return weight_trait_of(weight_); }
    double ascender() const;
    double descender() const;  // negative
    double x_height() const;
    double underline_thickness() const;
    // The glyph of a character in this font (0 when it has none) and a
    // glyph's advance.
    uint32_t glyph_of(char32_t c) const;
    double advancement(uint32_t glyph) const;
    // The height of a line of this font alone (ascender - descender).
    double default_line_height() const { return ascender() - descender(); }
    FontDescriptor descriptor() const;
    // The Pango font description (PangoFontDescription*), owned.
    void* description() const { return desc_; }

private:
    friend Font* make_font(const std::string&, double, int, bool);
    void* desc_ = nullptr;  // PangoFontDescription*
    void* font_ = nullptr;  // PangoFont*, loaded at creation
    std::string family_;
    double size_ = 0;
    uint32_t traits_ = 0;
    int weight_ = 400;
};

// The font for the family (Pango's own resolution, any name), at the size,
// weight 100-900, italic or not; never null.
Font* make_font(const std::string& family, double size, int weight, bool italic);
// The installed families, sorted by name, listed once per process.
struct FontFamily {
    std::string name;
    bool monospace = false;
};
const std::vector<FontFamily>& font_families();

// fontconfig's match for "sans-serif"; size 0 or below gives 13 points.
Font* system_font(double size);
// The family `system_font` resolves to, asked of the font library alone
// (neither the layout library nor the graphics one is opened for it): what
// start-up needs to know of the system font.
std::string system_font_family();
// The font library's part of that answer, asked once for the process (""
// when the library cannot tell). Safe from any thread: the process's main
// thread asks it while the evaluator thread boots, so the configuration is
// read beside the boot instead of in its way; whichever thread comes first
// does the work and the other waits for it.
const std::string& match_system_font_family();
// The descriptor's family, traits and weight trait at the size (0 or
// below: the descriptor's size, then the default); null for a family the
// manager does not know.
Font* font_with_descriptor(const FontDescriptor& d, double size);

// The shared font manager. A family is known when the alias table maps it
// onto an installed family, or a font of that name (ignoring case) is
// installed, or it is one of fontconfig's generic names.
class FontManager {
public:
    static FontManager& shared();
    // Null for an unknown family. Bold (trait 2) or a manager weight of 9
    // and above takes a bold face; italic an oblique face, or a slant.
    Font* font(const std::string& family, uint32_t traits, int manager_weight, double size);
    // The installed family the name resolves to, "" when unknown.
    std::string resolve(const std::string& family);
    struct Request {
        std::string family;
        uint32_t traits;
        int weight;
        double size;
        bool answered;
    };
    std::vector<Request> requests;  // every request, for tests
    std::vector<FontDescriptor> descriptor_requests;  // font_with_descriptor's, for tests
};

// UTF-16 text with its UTF-8 for Pango and the conversion between the two.
class Utf16Text {
public:
    Utf16Text() { set(u""); }
    explicit Utf16Text(const std::u16string& units) { set(units); }
    void set(const std::u16string& units);
    const std::u16string& units() const { return units_; }
    const std::string& utf8() const { return utf8_; }
    int64_t length() const { return int64_t(units_.size()); }
    // Unit position (clamped to 0..length) -> byte offset, and back.
    int byte_of(int64_t unit) const;
    int64_t unit_of(int byte) const;

private:
    std::u16string units_;
    std::string utf8_;
    std::vector<int> byte_of_unit_;  // length + 1 entries
};

// Attributes of a run of text (the attribute dictionary's values).
struct Attributes {
    Font* font = nullptr;       // not retained: the caller keeps it alive
    uint32_t rgba = 0xFF000000; // red low, alpha high (255 opaque)
    bool underline = false, strike = false;
    int alignment = -1;         // -1 none, 0 left, 1 right, 2 centre
    bool has_background = false;
    uint32_t background = 0;
};

// An attributed string's size: the width of its widest line and the height
// of its lines (no wrapping). A run without a font uses the default font.
struct Size {
    double width = 0, height = 0;
};
Size size_of(const std::u16string& text, const Attributes& attributes);

// A text storage, its layout manager and text container in one: the text,
// runs of attributes, a wrap width, and the queries the text boxes make.
// Glyph indexes are character indexes (UTF-16 units): one glyph per unit,
// as the callers count. Geometry is y down from the container's top left;
// line-fragment padding is 0.
class Layout {
public:
    explicit Layout(const std::u16string& text = u"");
    ~Layout();
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    void set_text(const std::u16string& text);  // keeps the default attributes, drops runs
    void replace(int64_t location, int64_t length, const std::u16string& with);  // drops runs
    const Utf16Text& text() const { return text_; }
    void set_default(const Attributes& a);
    // Attributes of a range, over earlier ones where they overlap.
    void add_attributes(int64_t location, int64_t length, const Attributes& a);
    // 0 or below, or not finite: no wrapping.
    void set_wrap_width(double width);
    // Extra space after every line (the line-spacing delegate's answer).
    void set_line_spacing(double points);
    // Tab stops at every multiple of the interval; 0 or below: Pango's own.
    void set_tab_interval(double points);

    int line_count() const;
    Size used_size() const;
    // The rectangle of the line holding the character, its first and last
    // character (past the text: the last line).
    cg::Rect line_rect(int64_t index, int64_t* first = nullptr, int64_t* length = nullptr) const;
    // The caret position before the character (x, the line's top y).
    cg::Point location_of(int64_t index) const;
    // The strong and weak caret x before the character (they differ at a
    // change of direction).
    void caret_xs(int64_t index, double* strong, double* weak) const;
    // The leftmost x of the character's glyph and whether it runs right to
    // left (an odd bidirectional level).
    double glyph_left(int64_t index, bool* right_to_left) const;
    // Every line's rectangle (logical extents, y down; spacing not added)
    // and its first character.
    void lines(std::vector<cg::Rect>* rects, std::vector<int64_t>* starts) const;
    // The insertion points of the line holding the character: the x of
    // every caret position on it, from its start to its end, and the
    // character index of each.
    void insertion_points(int64_t index, std::vector<double>* xs, std::vector<int64_t>* indexes) const;
    // The character under the point (clamped into the text) and how far
    // across it the point lies (0..1).
    int64_t index_at(cg::Point p, double* fraction) const;
    // Draws backgrounds and glyphs with the container's top left at the
    // origin of a y-down (flipped) user space.
    void draw(cg::Context& ctx, cg::Point origin) const;

private:
    friend class Line;
    void apply() const;
    // Lines as laid out, kept until the next layout: queries find their
    // line by a binary search instead of walking Pango's list of lines.
    struct LineInfo {
        int start_byte, end_byte;
        cg::Rect rect;       // logical extents, y down, spacing not added
        void* line;          // PangoLayoutLine*, owned by the layout
        bool right_to_left;  // some run of the line has an odd level
    };
    const LineInfo& line_at_byte(int byte) const;
    const std::vector<LineInfo>& line_infos() const;
    mutable std::vector<LineInfo> lines_;
    Utf16Text text_;
    Attributes default_;
    struct Run {
        int64_t location, length;
        Attributes a;
    };
    std::vector<Run> runs_;
    double wrap_ = 0, spacing_ = 0, tab_interval_ = 0;
    void* layout_ = nullptr;  // PangoLayout*
    mutable bool dirty_ = true;
};

// A single line of attributed text (never wrapped).
class Line {
public:
    Line(const std::u16string& text, const Attributes& a);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    // The width; ascent, descent (positive, below the baseline) and leading.
    double typographic_bounds(double* ascent, double* descent, double* leading) const;
    // Draws with the baseline's start at the point, through the context's
    // text matrix: upright in y-up space, and upright in a flipped space
    // whose text matrix flips y.
    void draw(cg::Context& ctx, cg::Point at) const;

private:
    Layout layout_;
};

}  // namespace kov::text

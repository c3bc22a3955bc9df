// The text stand-in over Pango with the pinned DejaVu fonts: exact sizes,
// wrapping, caret positions and hit testing in UTF-16 units, the font
// manager's families and aliases, and hostile text and sizes.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/text.h"

// fontconfig keeps some of its own blocks (patterns and values it made
// while matching, seen in the tests that run the interpreter's fixture)
// without a pointer the leak checker can follow; they are the library's,
// made once per process, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace kov {
namespace {

using text::Font;
using text::FontManager;

class TextLayer : public ::testing::Test {
protected:
    void SetUp() override { objc::init(); }
    void TearDown() override { objc::shutdown(); }
    // The font manager's answer, released with the runtime.
    Font* font(const std::string& family, uint32_t traits = 0, double size = 12) {
        return FontManager::shared().font(family, traits, 5, size);
    }
};

TEST_F(TextLayer, TenXsMeasureTenAdvancesAtARecordedWidth) {
    // Native size 18 is what a font! of size 14 asks for (14 × 94 / 72).
    Font* f = font("Helvetica", 0, 18);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ("DejaVu Sans", f->family_name());
    text::Attributes a;
    a.font = f;
    text::Size s = text::size_of(u"XXXXXXXXXX", a);
    double one = f->advancement(f->glyph_of(U'X'));
    EXPECT_NEAR(10 * one, s.width, 1e-3);
    EXPECT_DOUBLE_EQ(123.310546875, s.width);  // recorded with the pinned fonts
    EXPECT_DOUBLE_EQ(20.953125, s.height);
    // The same text through a layout, and unchanged after drawing it.
    text::Layout layout(u"XXXXXXXXXX");
    layout.set_default(a);
    EXPECT_DOUBLE_EQ(s.width, layout.used_size().width);
    auto ctx = cg::Context::make(200, 40, true);
    layout.draw(*ctx, {0, 0});
    EXPECT_DOUBLE_EQ(s.width, layout.used_size().width);
    EXPECT_DOUBLE_EQ(s.width, text::size_of(u"XXXXXXXXXX", a).width);
}

// size_of measures a long text in runs of lines: the sizes are those of
// the text laid out whole, whatever the separators, the lengths of the
// lines and the directions of the scripts, and an end on a separator adds
// its empty line.
TEST_F(TextLayer, ALongTextMeasuresAsOneLayout) {
    text::Attributes a;
    a.font = font("Helvetica", 0, 15);
    const std::u16string pieces[] = {u"a", u"line of text", u"\n", u"\r", u"\r\n", u"\u2029", u"\u2028",
                                     u"\u05E9\u05DC\u05D5\u05DD", u"\t", u"", u"WWWWWWWWWWWWWWWWWWWW", u"\n\n"};
    uint32_t seed = 7;
    for (int round = 0; round < 8; ++round) {
        std::u16string t;
        for (int i = 0; i < 600; ++i) {
            seed = seed * 1103515245u + 12345u;
            t += pieces[(seed >> 16) % std::size(pieces)];
        }
        if (round % 2) t += u"\n";
        text::Layout whole(t);
        whole.set_default(a);
        text::Size s = text::size_of(t, a);
        EXPECT_DOUBLE_EQ(whole.used_size().width, s.width) << round;
        EXPECT_DOUBLE_EQ(whole.used_size().height, s.height) << round;
    }
    double line = text::size_of(u"x", a).height;
    std::u16string lines;
    for (int i = 0; i < 1000; ++i) lines += u"x\n";
    EXPECT_DOUBLE_EQ(1001 * line, text::size_of(lines, a).height);
}

TEST_F(TextLayer, WrapWidthGivesTheLineCount) {
    text::Attributes a;
    a.font = font("Sans", 0, 12);
    double pair = text::size_of(u"aa aa", a).width;
    text::Layout layout(u"aa aa aa aa aa aa");
    layout.set_default(a);
    EXPECT_EQ(1, layout.line_count());
    layout.set_wrap_width(pair + 1);
    EXPECT_EQ(3, layout.line_count());
    int64_t first = -1, length = -1;
    cg::Rect second = layout.line_rect(7, &first, &length);
    EXPECT_EQ(6, first);
    EXPECT_GT(second.origin.y, 0);
    layout.set_wrap_width(0);  // off again
    EXPECT_EQ(1, layout.line_count());
}

TEST_F(TextLayer, InsertionPointsRiseAndAPointMapsToAnIndexWithItsFraction) {
    text::Attributes a;
    a.font = font("Menlo", 0, 20);
    text::Layout layout(u"Hello, world");
    layout.set_default(a);
    std::vector<double> xs;
    std::vector<int64_t> at;
    layout.insertion_points(3, &xs, &at);
    ASSERT_EQ(13u, xs.size());
    for (size_t i = 1; i < xs.size(); ++i) EXPECT_LT(xs[i - 1], xs[i]) << i;
    EXPECT_EQ(12, at.back());
    double adv = a.font->advancement(a.font->glyph_of(U'H'));  // monospaced
    double f = -1;
    EXPECT_EQ(2, layout.index_at({adv * 2.25, 5}, &f));
    EXPECT_NEAR(0.25, f, 1e-3);
    EXPECT_EQ(0, layout.index_at({-50, -50}, &f));
    EXPECT_EQ(11, layout.index_at({1e9, 5}, &f));
}

TEST_F(TextLayer, PositionsCountUtf16UnitsAndAreClamped) {
    std::u16string s = u"a\U0001F600b";
    text::Utf16Text t(s);
    EXPECT_EQ(4, t.length());
    EXPECT_EQ(1, t.byte_of(1));
    EXPECT_EQ(1, t.byte_of(2));  // inside the pair: its start
    EXPECT_EQ(5, t.byte_of(3));
    EXPECT_EQ(6, t.byte_of(99));
    EXPECT_EQ(0, t.byte_of(-5));
    EXPECT_EQ(3, t.unit_of(5));
    EXPECT_EQ(1, t.unit_of(3));
    text::Layout layout(s);
    std::vector<double> xs;
    std::vector<int64_t> at;
    layout.insertion_points(0, &xs, &at);
    EXPECT_EQ((std::vector<int64_t>{0, 1, 3, 4}), at);
    EXPECT_EQ(layout.location_of(4).x, layout.location_of(400).x);
    // NUL and a lone surrogate keep their one unit each and lay out.
    std::u16string odd = u"a";
    odd.push_back(0);
    odd.push_back(0xD800);
    odd += u"b";
    text::Utf16Text o(odd);
    EXPECT_EQ(4, o.length());
    EXPECT_EQ(o.utf8(), std::string("a \xEF\xBF\xBD" "b"));
    text::Layout ol(odd);
    EXPECT_GT(ol.used_size().width, 0);
    EXPECT_LT(ol.location_of(2).x, ol.location_of(3).x);
}

TEST_F(TextLayer, UnknownFamiliesAnswerNilAndEveryAliasAFont) {
    struct Case {
        const char* family;
        const char* real;
    };
    const Case known[] = {{"SF Mono", "DejaVu Sans Mono"},     {"Menlo", "DejaVu Sans Mono"},
                          {"Monaco", "DejaVu Sans Mono"},      {"Courier", "DejaVu Sans Mono"},
                          {"courier new", "DejaVu Sans Mono"}, {"Consolas", "DejaVu Sans Mono"},
                          {"San Francisco", "DejaVu Sans"},    {"Helvetica", "DejaVu Sans"},
                          {"Helvetica Neue", "DejaVu Sans"},   {"Lucida Grande", "DejaVu Sans"},
                          {"Segoe UI", "DejaVu Sans"},         {"TAHOMA", "DejaVu Sans"},
                          {"Times", "DejaVu Serif"},           {"Times New Roman", "DejaVu Serif"},
                          {"Monospace", "DejaVu Sans Mono"},   {"Sans", "DejaVu Sans"},
                          {"Serif", "DejaVu Serif"},           {"dejavu serif", "DejaVu Serif"}};
    for (const Case& c : known) {
        Font* f = font(c.family);
        ASSERT_NE(nullptr, f) << c.family;
        EXPECT_EQ(c.real, f->family_name()) << c.family;
    }
    for (std::string unknown : {std::string("No Such Family"), std::string(), std::string("Sans\0Serif", 10)})
        EXPECT_EQ(nullptr, font(unknown)) << unknown;
    auto& log = FontManager::shared().requests;
    ASSERT_GE(log.size(), 3u);
    EXPECT_FALSE(log.back().answered);
}

TEST_F(TextLayer, FontsReportTheirFaceMetricsAndDescriptor) {
    Font* sys = text::system_font(0);
    EXPECT_EQ(13, sys->point_size());
    EXPECT_EQ("DejaVu Sans", sys->family_name());
    Font* plain = font("Helvetica", 0, 0);  // 0: the default size
    EXPECT_EQ(12, plain->point_size());
    EXPECT_EQ(0u, plain->traits());
    EXPECT_GT(plain->ascender(), 0);
    EXPECT_LT(plain->descender(), 0);
    EXPECT_GT(plain->x_height(), 0.45 * 12);
    EXPECT_LT(plain->x_height(), 0.6 * 12);
    EXPECT_GT(plain->underline_thickness(), 0);
    Font* bold = font("Helvetica", text::kBold, 12);
    EXPECT_EQ(uint32_t(text::kBold), bold->traits());
    EXPECT_EQ(700, bold->weight());
    Font* italic = font("Times", text::kItalic | text::kBold, 12);
    EXPECT_EQ(uint32_t(text::kBold | text::kItalic), italic->traits());
    text::FontDescriptor d = bold->descriptor();
    EXPECT_EQ("DejaVu Sans", d.family);
    EXPECT_DOUBLE_EQ(0.4, d.weight_trait);
    d.weight_trait = -0.4;  // 300: no bold face
    Font* light = text::font_with_descriptor(d, 20);
    ASSERT_NE(nullptr, light);
    EXPECT_EQ(20, light->point_size());
    EXPECT_EQ(0u, light->traits() & text::kBold);
    d.family = "Nope";
    EXPECT_EQ(nullptr, text::font_with_descriptor(d, 20));
    // A huge size is measured at the largest one.
    Font* huge = font("Sans", 0, 1e6);
    EXPECT_EQ(text::kMaxPointSize, huge->point_size());
    text::Attributes a;
    a.font = huge;
    EXPECT_GT(text::size_of(u"W", a).width, 100);
}

TEST_F(TextLayer, WeightsAndTraitsConvertByOneTable) {
    const std::pair<int64_t, double> to_trait[] = {{100, -0.8}, {149, -0.8}, {150, -0.6}, {300, -0.4}, {449, 0.0},
                                                   {450, 0.23}, {600, 0.3},  {700, 0.4},   {800, 0.56}, {999, 0.62}};
    for (auto [w, t] : to_trait) EXPECT_DOUBLE_EQ(t, text::weight_trait_of(w)) << w;
    const std::pair<double, int> to_weight[] = {{0.0, 400}, {0.62, 900}, {-1.0, 100}, {0.23, 500}, {1.0, 900}};
    for (auto [t, w] : to_weight) EXPECT_EQ(w, text::weight_of_trait(t)) << t;
}

TEST_F(TextLayer, LinesDrawUprightInYUpSpaceAndThroughAFlippingTextMatrix) {
    text::Attributes a;
    a.font = font("Sans", 0, 40);
    text::Line line(u"T", a);
    double ascent = 0, descent = 0, leading = -1;
    double width = line.typographic_bounds(&ascent, &descent, &leading);
    EXPECT_GT(width, 10);
    EXPECT_GT(ascent, descent);
    EXPECT_EQ(0, leading);
    // A "T": its bar is the ink nearest the top. Find the row of most ink.
    auto bar_row = [](cg::Context& c) {
        int best = -1, most = 0;
        for (int y = 0; y < c.height(); ++y) {
            int n = 0;
            for (int x = 0; x < c.width(); ++x) n += (c.bitmap()->words()[y * c.bitmap()->stride_words() + x] >> 24) > 128;
            if (n > most) most = n, best = y;
        }
        return best;
    };
    auto up = cg::Context::make(80, 80);
    line.draw(*up, {10, 20});  // baseline 20 above the bottom: surface row 60
    int r1 = bar_row(*up);
    EXPECT_LT(r1, 60);
    EXPECT_GT(r1, 60 - ascent);
    auto flipped = cg::Context::make(80, 80, true);
    flipped->set_text_matrix(cg::Affine::scaling(1, -1));
    line.draw(*flipped, {10, 60});  // baseline 60 below the top
    EXPECT_EQ(r1, bar_row(*flipped));
}

}  // namespace
}  // namespace kov

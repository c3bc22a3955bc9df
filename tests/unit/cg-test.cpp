// The graphics stand-in over cairo, checked by pixel probes away from
// edges: fills and strokes, the two fill rules, clipping, saved state, the
// CTM over the base, both gradient kinds with their padding, patterns,
// layers, images upright and flipped, dashes, anti-aliasing, and bad input
// that must neither crash nor leave the context unable to draw.
// A failing test writes its context as a PNG (under TMPDIR) for a look.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <string>

#include "platform/cg/cg.h"
#include "tests/unit/pixel-probe.h"

namespace kov {
namespace {

using cg::Affine;
using cg::Context;
using cg::Point;
using cg::Rect;
using cg::Rgba;

constexpr Rgba kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1};

Rect rect(double x, double y, double w, double h) { return Rect{{x, y}, {w, h}}; }

// Holds the one context a test is drawing into. The pixel helpers and TearDown read whichever
// context make() created last, so probes must come before the next make().
class CgTest : public ::testing::Test {
protected:
    std::unique_ptr<Context> ctx;

    // Assigning to ctx destroys the previous context, so a reference from an earlier call dangles
    // once this runs again. Loops therefore take a new reference on each turn.
    Context& make(int w = 100, int h = 100, bool flipped = false) {
        ctx = Context::make(w, h, flipped);
        EXPECT_NE(nullptr, ctx);
        return *ctx;
    }
    // The straight ARGB word at surface pixel x, y (top-left origin).
    uint32_t at(int x, int y) {
        // Rows are stride_words() apart, which need not equal the width, and the stored words are
        // premultiplied. Undoing that lets a probe be compared with a plain ARGB colour whatever
        // its alpha.
        const uint32_t* w = ctx->bitmap()->words();
        return bitmap::unpremultiply(w[y * ctx->bitmap()->stride_words() + x]);
    }
    // The same at a point of y-up user space in an unflipped context.
    uint32_t up(int x, int y) { return at(x, ctx->height() - 1 - y); }
    // The tolerance of 8 absorbs rounding and the half-pixel offset of a gradient probe: at x = 30
    // the pixel's centre is 30.5, so a 40-unit ramp is already 1/80 along and red has dropped by
    // about 3.
    static bool near(uint32_t got, uint32_t want) { return test::pixel_near(got, want, 8); }
    // Runs after each test and writes a picture just when an expectation failed and a context
    // exists. The file is named after the test, so a later failing run overwrites it, and a test
    // that loops over contexts leaves the last one made.
    void TearDown() override {
        if (!HasFailure() || !ctx) return;
        const char* dir = std::getenv("TMPDIR");
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string path = std::string(dir ? dir : "/tmp") + "/cg-" + info->name() + ".png";
        std::vector<uint8_t> bytes;
        if (bitmap::encode(*ctx->bitmap()->snapshot(), bitmap::FORMAT_PNG, &bytes)) {
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            std::printf("wrote %s\n", path.c_str());
        }
    }
};

// Takes the wanted colour first, while near() takes the probed one first, hence the swap. On
// failure the probed word is printed in hex, which evaluates the probe a second time; probes only
// read, so that changes nothing.
#define EXPECT_PIXEL(want, got) EXPECT_PRED2(near, got, want) << std::hex << got

TEST_F(CgTest, FillAndStrokeUseTheirOwnColours) {
    Context& c = make();
    c.set_fill_color(kRed);
    c.set_stroke_color(kBlue);
    c.set_line_width(6);
    // The rectangle spans x 20 to 80 and y 20 to 60, and a stroke 6 wide reaches 3 units to either
    // side of its edge. So x = 20 and y = 60 lie in the blue bands 17 to 23 and 57 to 63, and y =
    // 70 is clear of both.
    c.add_rect(rect(20, 20, 60, 40));
    c.draw_path(cg::DrawMode::fill_stroke);
    EXPECT_PIXEL(0xFFFF0000u, up(50, 40));   // inside
    EXPECT_PIXEL(0xFF0000FFu, up(20, 40));   // on the left edge's stroke
    EXPECT_PIXEL(0xFF0000FFu, up(50, 60));   // top edge (y up)
    EXPECT_PIXEL(0x00000000u, up(50, 70));   // above
    EXPECT_TRUE(c.path_empty());             // painting consumed the path
    // The fill colour is still red, so a stroke_path that also filled would show. The stroke
    // covers 3 units inwards and leaves x 3 to 7 and y 83 to 87 bare, where the probe falls.
    c.add_rect(rect(0, 80, 10, 10));
    c.stroke_path();
    EXPECT_PIXEL(0x00000000u, up(5, 85));    // a stroke leaves the inside alone
}

TEST_F(CgTest, EvenOddLeavesTheStarsCentreWhereNonZeroFillsIt) {
    for (bool eo : {false, true}) {
        SCOPED_TRACE(eo ? "even-odd" : "non-zero");
        Context& c = make();
        c.set_fill_color(kGreen);
        // A five-pointed star drawn as one self-crossing line.
        for (int i = 0; i < 5; ++i) {
            // Starts at 90 degrees, the top, and turns 144 degrees a step, so each line skips a
            // point and the five lines cross. They wind twice round the centre: not zero, so the
            // first rule fills it, but even, so the second leaves it empty.
            double a = 1.5707963 + i * 2 * 2 * 3.14159265 / 5;
            Point p{50 + 45 * std::cos(a), 50 + 45 * std::sin(a)};
            if (i == 0) c.move_to(p.x, p.y);
            else c.line_to(p.x, p.y);
        }
        c.close_path();
        if (eo) c.eo_fill_path();
        else c.fill_path();
        EXPECT_PIXEL(eo ? 0u : 0xFF00FF00u, up(50, 50));
        EXPECT_PIXEL(0xFF00FF00u, up(50, 88));  // the top point is filled either way
        EXPECT_PIXEL(0u, up(5, 5));
    }
}

TEST_F(CgTest, ClipLimitsLaterPaintingUntilRestored) {
    Context& c = make();
    c.save();
    c.add_rect(rect(10, 10, 30, 30));
    c.clip();
    c.set_fill_color(kRed);
    // Asks for the whole surface, so the empty pixel at 60, 60 is owed to the clip alone. The same
    // pixel is painted after restore() to show that the clip went with the saved state.
    c.fill_rect(rect(0, 0, 100, 100));
    EXPECT_PIXEL(0xFFFF0000u, up(25, 25));
    EXPECT_PIXEL(0u, up(60, 60));
    c.restore();
    c.set_fill_color(kBlue);
    c.fill_rect(rect(50, 50, 20, 20));
    EXPECT_PIXEL(0xFF0000FFu, up(60, 60));
}

TEST_F(CgTest, RestoreBringsBackEveryPartOfTheState) {
    Context& c = make();
    c.set_line_width(3);
    c.set_fill_color(kRed);
    c.translate(10, 0);
    c.set_text_matrix(Affine::scaling(2, 2));
    // From here each setting is given a value unlike the outer one, so a part that restore()
    // missed would show. Anti-aliasing and font smoothing were not set before, so the checks below
    // also rely on both being on in a new context.
    c.save();
    c.set_line_width(9);
    c.set_fill_color(kBlue);
    c.translate(40, 0);
    c.set_antialias(false);
    c.set_font_smoothing(false);
    c.set_text_matrix(Affine::identity());
    c.restore();
    EXPECT_EQ(3, c.line_width());
    EXPECT_EQ(Affine::translation(10, 0), c.ctm());
    EXPECT_TRUE(c.antialias());
    EXPECT_TRUE(c.font_smoothing());
    EXPECT_EQ(Affine::scaling(2, 2), c.text_matrix());
    // With only the outer translation of 10 the square covers x 10 to 30, so x = 20 is red and x =
    // 5 is empty. Had the inner translation stayed, it would cover 50 to 70.
    c.fill_rect(rect(0, 0, 20, 20));
    EXPECT_PIXEL(0xFFFF0000u, up(20, 10));  // red, moved by the outer translation only
    EXPECT_PIXEL(0u, up(5, 10));
    c.restore();  // unmatched: nothing happens
    EXPECT_EQ(Affine::translation(10, 0), c.ctm());
}

TEST_F(CgTest, TheCtmIsSetRelativeToTheBase) {
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped ? "flipped" : "unflipped");
        Context& c = make(100, 100, flipped);
        c.translate(30, 30);
        c.scale(2, 2);
        // The later call applies to points first: 1, 1 is scaled to 2, 2 and then moved to 32, 32.
        // The answer is the same in both orientations because ctm() leaves out the flip held in
        // the base.
        EXPECT_EQ(cg::concat(Affine::scaling(2, 2), Affine::translation(30, 30)), c.ctm());
        c.set_ctm(Affine::identity());
        c.set_fill_color(kRed);
        c.fill_rect(rect(0, 0, 10, 10));
        // Identity lands on the base: the bottom-left corner, or the
        // top-left one in a flipped context.
        EXPECT_PIXEL(0xFFFF0000u, at(5, flipped ? 5 : 94));
        EXPECT_PIXEL(0u, at(5, flipped ? 94 : 5));
    }
}

TEST_F(CgTest, GradientsPaintTheirEndColoursAndPadOnlyWhereAsked) {
    // Two stops of four components each, opaque red and opaque blue. No locations are passed, and
    // the probes show the stops landing at the two ends.
    const double comps[] = {1, 0, 0, 1, 0, 0, 1, 1};
    cg::Gradient g = cg::make_gradient(comps, nullptr, 2);
    struct Case {
        uint32_t options;
        uint32_t before, after;
    };
    const Case cases[] = {{0, 0, 0},
                          {cg::kDrawsBeforeStart, 0xFFFF0000, 0},
                          {cg::kDrawsAfterEnd, 0, 0xFF0000FF},
                          {cg::kDrawsBeforeStart | cg::kDrawsAfterEnd, 0xFFFF0000, 0xFF0000FF}};
    for (const Case& k : cases) {
        SCOPED_TRACE("options " + std::to_string(k.options));
        Context& c = make();
        c.draw_linear_gradient(g, {30, 50}, {70, 50}, k.options);
        // The probes sit just inside the ramp, which runs from x = 30 to 70: pixel 69 is still on
        // it, while 10 and 90 lie outside and take a colour only when the option for that side is
        // set.
        EXPECT_PIXEL(0xFFFF0000u, up(30, 50));   // start colour
        EXPECT_PIXEL(0xFF0000FFu, up(69, 50));   // end colour
        EXPECT_PIXEL(0xFF7F0080u, up(50, 50)) ;  // half-way
        EXPECT_PIXEL(k.before, up(10, 50));
        EXPECT_PIXEL(k.after, up(90, 50));
        // This destroys the linear context, so c must not be used below, and up() now reads the
        // radial one. Its ramp runs from 10 to 30 units out from the centre: x = 60 and 79 are
        // near its ends, 52 is within the inner circle and 90 beyond the outer one.
        Context& r = make();
        r.draw_radial_gradient(g, {50, 50}, 10, {50, 50}, 30, k.options);
        EXPECT_PIXEL(0xFFFF0000u, up(60, 50));
        EXPECT_PIXEL(0xFF0000FFu, up(79, 50));
        EXPECT_PIXEL(k.before, up(52, 50));      // inside the start circle
        EXPECT_PIXEL(k.after, up(90, 50));       // outside the end circle
    }
}

TEST_F(CgTest, PatternCellRepeatsInBaseSpace) {
    Context& c = make();
    auto p = std::make_shared<cg::Pattern>();
    // The cell is 10 by 10 with red in its lower-left 5 by 5 quarter, and it repeats every 10
    // units both ways. An offset of 2 from a cell's corner is therefore red and one of 7 is empty.
    p->bounds = rect(0, 0, 10, 10);
    p->x_step = p->y_step = 10;
    p->draw = [](Context& cell) {
        cell.set_fill_color(kRed);
        cell.fill_rect(rect(0, 0, 5, 5));
    };
    c.set_fill_pattern(p);
    c.translate(3, 3);  // the CTM does not move the pattern
    c.set_ctm(Affine::identity());
    c.translate(1, 0);
    // Starting at -1 cancels the translation by 1, so the fill covers the surface exactly from 0
    // to 100.
    c.fill_rect(rect(-1, 0, 100, 100));
    for (int cell = 0; cell < 4; ++cell) {
        SCOPED_TRACE(cell);
        EXPECT_PIXEL(0xFFFF0000u, up(10 * cell + 2, 10 * cell + 2));
        EXPECT_PIXEL(0u, up(10 * cell + 7, 10 * cell + 7));
        EXPECT_PIXEL(0xFFFF0000u, up(10 * cell + 2, 2));
    }
}

TEST_F(CgTest, LayerIsDrawnWithItsBottomLeftAtThePoint) {
    Context& c = make();
    // The layer is 20 by 10 and only its left half is painted. Drawn at 30, 40 it covers x 30 to
    // 50 and y 40 to 50, with green up to x = 40; the empty probes fall in its bare right half,
    // above it and to its left.
    auto layer = cg::Layer::make(c, {20, 10});
    ASSERT_NE(nullptr, layer);
    layer->context().set_fill_color(kGreen);
    layer->context().fill_rect(rect(0, 0, 10, 10));  // its left half
    c.draw_layer_at_point(*layer, {30, 40});
    EXPECT_PIXEL(0xFF00FF00u, up(35, 45));
    EXPECT_PIXEL(0u, up(45, 45));
    EXPECT_PIXEL(0u, up(35, 55));
    EXPECT_PIXEL(0u, up(25, 45));
    // A layer with no width yields null, so callers have to test the result.
    EXPECT_EQ(nullptr, cg::Layer::make(c, {0, 10}));
}

TEST_F(CgTest, ImagesAreUprightAndShowFlippedInAFlippedContext) {
    // Top row red, bottom row blue.
    auto image = bitmap::make_image(2, 2, false, {0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF});
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped ? "flipped" : "unflipped");
        Context& c = make(40, 40, flipped);
        // Each source pixel becomes a 20 by 20 block. Rows 4 and 35 are well away from the seam at
        // row 20, where smoothing could blend the two colours.
        c.draw_image(rect(0, 0, 40, 40), *image);
        EXPECT_PIXEL(flipped ? 0xFF0000FFu : 0xFFFF0000u, at(20, 4));   // the surface's top
        EXPECT_PIXEL(flipped ? 0xFFFF0000u : 0xFF0000FFu, at(20, 35));
    }
    // The rectangle runs past the image and is cut to what exists. Rows count from the top, so 1,
    // 1 is the single lower-right pixel, which is blue. A rectangle wholly outside, starting at x
    // = 3 of a width of 2, gives null.
    auto part = cg::image_in_rect(image, rect(1, 1, 5, 5));
    ASSERT_NE(nullptr, part);
    EXPECT_EQ(1, part->width);
    EXPECT_EQ(0xFF0000FFu, part->words[0]);
    EXPECT_EQ(nullptr, cg::image_in_rect(image, rect(3, 0, 1, 1)));
}

TEST_F(CgTest, DashesAlternateAndBadDashesDrawSolid) {
    struct Case {
        std::vector<double> dash;
        bool gap;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With 10 on and 10 off, x = 5 falls in the first dash and x = 15 in the first gap. A list
    // with a negative or NaN length, one of zeros only and an empty one must paint x = 15 as well.
    const Case cases[] = {{{10, 10}, true}, {{10, -10}, false}, {{0, 0}, false}, {{10, nan}, false}, {{}, false}};
    for (const Case& k : cases) {
        Context& c = make();
        c.set_stroke_color(kBlue);
        c.set_line_width(4);
        c.set_line_dash(0, k.dash.data(), k.dash.size());
        c.move_to(0, 50);
        c.line_to(100, 50);
        c.stroke_path();
        EXPECT_PIXEL(0xFF0000FFu, up(5, 50));
        EXPECT_PIXEL(k.gap ? 0u : 0xFF0000FFu, up(15, 50));
    }
}

TEST_F(CgTest, AntialiasingOffLeavesTwoColoursOnADiagonal) {
    for (bool aa : {true, false}) {
        Context& c = make(50, 50);
        c.set_antialias(aa);
        c.set_fill_color(kRed);
        c.move_to(0, 0);
        c.line_to(50, 0);
        c.line_to(0, 37);
        c.fill_path();
        // Counts the distinct stored words over the whole surface. Without anti-aliasing there are
        // just two, transparent and red; with it, pixels partly covered by the sloping edge add
        // further values.
        std::set<uint32_t> colours;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x) colours.insert(ctx->bitmap()->words()[y * ctx->bitmap()->stride_words() + x]);
        if (aa) EXPECT_GT(colours.size(), 2u);
        else EXPECT_EQ(2u, colours.size());
    }
}

TEST_F(CgTest, BadInputDrawsNothingOrWhatCairoAcceptsAndTheContextStaysUsable) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    Context& c = make();
    c.set_fill_color(kRed);
    c.move_to(nan, 0);
    c.line_to(inf, 5);
    c.curve_to(1, 2, nan, 4, 5, 6);
    // Path calls with NaN or infinite numbers, an end angle of 1e300 and a corner arc whose two
    // points coincide must all return. What they paint is not checked; the probe at 90, 90 lies
    // away from the arc round 50, 50.
    c.add_arc(50, 50, 10, 0, 1e300, false);
    c.add_arc(50, 50, inf, 0, 1, true);
    c.add_arc_to_point(1, 1, 1, 1, 5);
    c.add_rect(rect(0, 0, nan, 3));
    c.fill_path();
    c.set_line_width(nan);
    c.set_line_width(-4);
    c.set_miter_limit(inf);
    c.scale(0, 0);  // degenerate: nothing drawn until it is replaced
    EXPECT_TRUE(c.degenerate());
    c.fill_rect(rect(0, 0, 100, 100));
    // Replaces a matrix that collapses everything with one holding a NaN. Both fills would cover
    // 90, 90 if they painted, so the empty pixel there speaks for both.
    c.set_ctm(Affine{nan, 0, 0, 1, 0, 0});
    c.fill_rect(rect(0, 0, 100, 100));
    EXPECT_PIXEL(0u, up(90, 90));
    c.set_ctm(Affine::identity());
    // Gradients of one stop, of unsorted and of non-finite stops.
    const double comps[] = {0, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1};
    // The locations are put in ascending order on making: 1, 0, 0.5 is kept as 0, 0.5, 1.
    const double unsorted[] = {1, 0, 0.5};
    cg::Gradient one = cg::make_gradient(comps, nullptr, 1);
    cg::Gradient mixed = cg::make_gradient(comps, unsorted, 3);
    EXPECT_EQ((std::vector<double>{0, 0.5, 1}), mixed.locations);
    // Only the stop at 0 has a finite location, so just one colour is left of the three.
    const double bad[] = {nan, 0, inf};
    EXPECT_EQ(1u, cg::make_gradient(comps, bad, 3).colors.size());
    // These calls need only return: a line of no length, circles of no radius, a gradient without
    // stops and an image drawn with no width. The opaque blue fill afterwards covers whatever they
    // may have painted at its place.
    c.draw_linear_gradient(one, {0, 0}, {0, 0}, 3);
    c.draw_radial_gradient(mixed, {0, 0}, 0, {0, 0}, 0, 1);
    c.draw_linear_gradient(cg::Gradient{}, {0, 0}, {10, 0}, 3);
    c.draw_image(rect(0, 0, 0, 10), *bitmap::make_image(1, 1, false, {0xFFFFFFFF}));
    // Still drawing normally afterwards.
    c.set_fill_color(kBlue);
    c.fill_rect(rect(80, 80, 10, 10));
    EXPECT_PIXEL(0xFF0000FFu, up(85, 85));
    EXPECT_EQ(nullptr, Context::make(0, 10));
    EXPECT_EQ(nullptr, Context::on(nullptr));
}

TEST_F(CgTest, MutablePathsTakeArcsUnderATransformAndReportTheirBounds) {
    cg::Path p;
    Affine t = Affine::translation(100, 0);
    // Starts at angle 0 and sweeps a quarter turn, from 10, 0 to 0, 10. The transform moves that
    // to 110, 0 and 100, 10, so the box starts at 100, 0 and is 10 by 10.
    p.add_relative_arc({0, 0}, 10, 0, 3.14159265358979 / 2, &t);
    Rect b = p.bounding_box();
    EXPECT_NEAR(100, b.origin.x, 1e-9);
    EXPECT_NEAR(0, b.origin.y, 1e-9);
    EXPECT_NEAR(10, b.size.width, 1e-9);
    EXPECT_NEAR(10, b.size.height, 1e-9);
    Context& c = make();
    c.translate(10, 10);
    c.add_path(p);
    c.add_rect(rect(0, 0, 5, 5));
    // The box comes back in user space: it runs from the rectangle's left edge at 0 to the arc's
    // right end at 110. In surface terms, after the translation by 10, it would be 10 to 120.
    Rect user = c.path_bounding_box();
    EXPECT_NEAR(0, user.origin.x, 1e-6);
    EXPECT_NEAR(110, user.origin.x + user.size.width, 1e-6);
}

}  // namespace
}  // namespace kov

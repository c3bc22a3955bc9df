// The drawing transform: placements by one to four points, crops, mirrors,
// bilinear samples computed by hand, and placements that cannot give a
// sound bitmap.
#include "datatypes/image-transform.h"

#include <cmath>
#include <limits>
#include <memory>

#include "datatypes/image-backend.h"
#include "datatypes/image.h"
#include "datatypes/point.h"
#include "runtime/collector.h"
#include "tests/unit/runtime-fixture.h"

namespace kov {
namespace {

namespace ib = image_backend;
namespace geo = image_geometry;
using test::RuntimeTest;

Cell pair_cell(int x, int y) {
    Cell c;
    return *cell::make(&c, TYPE_PAIR, 0, uint32_t(x), uint32_t(y));
}

Cell point_cell(float x, float y) {
    Cell c;
    return *point2d::make_at(&c, x, y);
}

// An image of the words, held by the caller's roots.
void make_image(Cell* img, int w, int h, const std::vector<uint32_t>& words) {
    image::init_image(img, ib::make_from_planes(w, h, nullptr, nullptr, nullptr));
    uint32_t* bits = ib::lock(img->data2, true);
    for (size_t i = 0; i < words.size(); i++) bits[i] = words[i];
}

std::vector<uint32_t> words_of(const Cell* img) {
    const uint32_t* bits = ib::lock(img->data2, false);
    return std::vector<uint32_t>(bits, bits + image::pixel_count(img));
}

uint32_t grey(uint32_t v) { return 0xFF000000u | v << 16 | v << 8 | v; }

struct Placed {
    Cell result;
    int x = 0, y = 0, w = 0, h = 0;
};

class TransformTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        roots_ = std::make_unique<gc::Roots>();
        roots_->add(&source_);
        roots_->add(&placed_.result);
    }
    void TearDown() override {
        roots_.reset();
        RuntimeTest::TearDown();
    }
    Placed& place(std::vector<Cell> points, const Cell* crop = nullptr) {
        image::make_transformed(&source_, &placed_.result, crop, points.empty() ? nullptr : &points.front(),
                                points.empty() ? nullptr : &points.back(), &placed_.x, &placed_.y, &placed_.w,
                                &placed_.h);
        return placed_;
    }
    Cell source_;
    Placed placed_;
    std::unique_ptr<gc::Roots> roots_;
};

std::vector<uint32_t> counting(int n) {
    std::vector<uint32_t> v;
    for (int i = 0; i < n; i++) v.push_back(0xFF000000u | uint32_t(i + 1));
    return v;
}

// One point places the image unscaled; two stretch it into a rectangle,
// which is the same when the rectangle has the image's size.
TEST_F(TransformTest, OnePointOrItsRectanglePlacesThePixelsUnchanged) {
    make_image(&source_, 4, 3, counting(12));
    for (auto points : {std::vector<Cell>{pair_cell(10, 20)}, std::vector<Cell>{pair_cell(10, 20), pair_cell(14, 23)},
                        std::vector<Cell>{point_cell(10, 20), point_cell(14, 23)}}) {
        Placed& p = place(points);
        ASSERT_EQ(TYPE_IMAGE, cell::type(&p.result));
        EXPECT_EQ(10, p.x);
        EXPECT_EQ(20, p.y);
        EXPECT_EQ(4, p.w);
        EXPECT_EQ(3, p.h);
        EXPECT_EQ(counting(12), words_of(&p.result));
    }
    // No point at all is one point at 0x0.
    Placed& origin = place({});
    EXPECT_EQ(0, origin.x);
    EXPECT_EQ(4, origin.w);
}

// A 2 × 2 image stretched to 4 × 4: every byte is the bilinear sum,
// computed here by hand; the last column and row repeat their neighbour.
TEST_F(TransformTest, TwoTimesUpscaleAveragesByHand) {
    make_image(&source_, 2, 2, {grey(0), grey(200), grey(100), grey(40)});
    Placed& p = place({pair_cell(0, 0), pair_cell(4, 4)});
    ASSERT_EQ(TYPE_IMAGE, cell::type(&p.result));
    const uint32_t want[16] = {
        0,   100, 200, 200,  // v = 0
        50,  85,  120, 120,  // v = 0.5
        100, 70,  40,  40,   // v = 1 (the last row)
        100, 70,  40,  40,   // v = 1.5, the last row again
    };
    std::vector<uint32_t> got = words_of(&p.result);
    for (int i = 0; i < 16; i++) EXPECT_EQ(grey(want[i]), got[size_t(i)]) << i;
}

// Three points make a parallelogram (the fourth corner computed); four
// points list top-left, top-right, bottom-left, bottom-right. Pixels
// outside the quadrilateral stay 0.
TEST_F(TransformTest, ParallelogramAndQuadrilateral) {
    make_image(&source_, 4, 2, counting(8));
    Placed& para = place({pair_cell(0, 0), pair_cell(4, 0), pair_cell(2, 2)});
    ASSERT_EQ(TYPE_IMAGE, cell::type(&para.result));
    EXPECT_EQ(6, para.w);
    EXPECT_EQ(2, para.h);
    std::vector<uint32_t> got = words_of(&para.result);
    EXPECT_EQ(counting(8)[0], got[0]);  // the top-left corner
    EXPECT_EQ(0u, got[6]);              // column 0 of row 1 lies left of the slanted edge
    EXPECT_EQ(0u, got[5]);              // column 5 of row 0 lies right of the slanted right edge
    Placed& quad = place({pair_cell(0, 0), pair_cell(4, 0), pair_cell(0, 2), pair_cell(4, 2)});
    ASSERT_EQ(TYPE_IMAGE, cell::type(&quad.result));
    EXPECT_EQ(counting(8), words_of(&quad.result));
}

// A second point left of the first mirrors horizontally, above it
// vertically: the result holds the unmirrored pixels and the size comes
// back negated in that dimension.
TEST_F(TransformTest, MirroringNegatesTheSize) {
    make_image(&source_, 4, 3, counting(12));
    Placed& h = place({pair_cell(10, 0), pair_cell(6, 3)});
    EXPECT_EQ(10, h.x);
    EXPECT_EQ(-4, h.w);
    EXPECT_EQ(3, h.h);
    EXPECT_EQ(counting(12), words_of(&h.result));
    Placed& v = place({pair_cell(0, 10), pair_cell(4, 7)});
    EXPECT_EQ(10, v.y);
    EXPECT_EQ(4, v.w);
    EXPECT_EQ(-3, v.h);
    EXPECT_EQ(counting(12), words_of(&v.result));
}

// A crop is cut to the source: a negative offset shortens the size, a
// size past the edge stops there, nothing left gives none.
TEST_F(TransformTest, CropsAreCutToTheSource) {
    make_image(&source_, 4, 4, counting(16));
    struct Case {
        int x, y, w, h;
        std::vector<uint32_t> want;
    };
    const Case cases[] = {
        {1, 1, 2, 2, {6, 7, 10, 11}},
        {-1, -1, 2, 2, {1}},
        {3, 2, 5, 5, {12, 16}},
        {4, 0, 2, 2, {}},
        {-3, 0, 3, 1, {}},
    };
    for (const Case& c : cases) {
        Cell crop[2] = {pair_cell(c.x, c.y), pair_cell(c.w, c.h)};
        Placed& p = place({pair_cell(5, 5)}, crop);
        if (c.want.empty()) {
            EXPECT_EQ(TYPE_NONE, cell::type(&p.result)) << c.x << "x" << c.y;
            continue;
        }
        ASSERT_EQ(TYPE_IMAGE, cell::type(&p.result)) << c.x << "x" << c.y;
        std::vector<uint32_t> want;
        for (uint32_t v : c.want) want.push_back(0xFF000000u | v);
        EXPECT_EQ(want, words_of(&p.result)) << c.x << "x" << c.y;
    }
}

// Placements that cannot give a sound bitmap answer none: an empty source,
// five points, points that are not finite, boxes outside the integers or
// wider than an image, a box without area.
TEST_F(TransformTest, UnsoundPlacementsGiveNone) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    make_image(&source_, 2, 2, counting(4));
    const std::vector<Cell> cases[] = {
        {pair_cell(0, 0), pair_cell(1, 1), pair_cell(2, 2), pair_cell(3, 3), pair_cell(4, 4)},
        {point_cell(inf, 0), point_cell(4, 4)},
        {point_cell(0, 0), point_cell(nan, 4)},
        {point_cell(-3e38f, 0), point_cell(3e38f, 4)},
        {point_cell(3e9f, 0), point_cell(3e9f + 4096, 4)},
        {pair_cell(0, 0), pair_cell(70000, 2)},
        {pair_cell(0, 0), pair_cell(0, 5)},
    };
    for (const auto& points : cases) EXPECT_EQ(TYPE_NONE, cell::type(&place(points).result));
    image::init_image(&source_, ib::make_from_planes(0, 3, nullptr, nullptr, nullptr));
    EXPECT_EQ(TYPE_NONE, cell::type(&place({pair_cell(0, 0)}).result));
}

// The geometry's own rules: a point on an edge is inside, right of an edge
// outside; the crop refuses an origin outside the source.
TEST(ImageGeometry, EdgesCrossProductsAndCrop) {
    geo::Quad q = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    EXPECT_TRUE(geo::inside_quad(q, {0, 0}));
    EXPECT_TRUE(geo::inside_quad(q, {4, 2}));
    EXPECT_FALSE(geo::inside_quad(q, {4.5f, 2}));
    EXPECT_FALSE(geo::inside_quad(q, {2, -0.5f}));
    EXPECT_TRUE(geo::right_of({-1, 1}, {0, 4}, {0, 0}));
    EXPECT_FALSE(geo::right_of({1, 1}, {0, 4}, {0, 0}));
    EXPECT_DOUBLE_EQ(5.0, geo::length({3, 4}));
    geo::Vector n = geo::normalize({3, 4});
    EXPECT_DOUBLE_EQ(0.6, n.x);
    geo::mirror_x(q, 1);
    EXPECT_FLOAT_EQ(2, q[0].x);
    EXPECT_FLOAT_EQ(-2, q[1].x);
    const uint32_t src[4] = {1, 2, 3, 4};
    uint32_t dst[4] = {};
    EXPECT_FALSE(geo::crop(src, 2, 2, 2, 0, 1, 1, dst));
    EXPECT_FALSE(geo::crop(src, 2, 2, 0, -1, 1, 1, dst));
    EXPECT_TRUE(geo::crop(src, 2, 2, 1, 0, 5, 5, dst));
    EXPECT_EQ(2u, dst[0]);
    EXPECT_EQ(4u, dst[1]);
}

}  // namespace
}  // namespace kov

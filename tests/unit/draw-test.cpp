// The Draw walk on a graphics context that outlives the drawing: a view's
// paint (the half-unit offset, report mode) and the state a drawing leaves
// behind, also when it ends by an error.
#include <gtest/gtest.h>

#include "backend/draw.h"
#include "datatypes/block.h"
#include "runtime/collector.h"
#include "runtime/cycles.h"
#include "runtime/error-ids.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov::test {
namespace {

class DrawTest : public InterpreterTest {
protected:
    // A 20x20 context as a view's: flipped, y down from the top left.
    void SetUp() override {
        InterpreterTest::SetUp();
        ctx_ = cg::Context::make(20, 20, true);
        ASSERT_TRUE(ctx_);
    }
    void TearDown() override {
        ctx_.reset();
        InterpreterTest::TearDown();
    }
    // Renders the commands; answers whether an error left the call.
    bool render(const std::string& commands, bool report, bool on_image = false) {
        Cell* blk = load(commands);
        Cell b = *block::head_cell(blk);
        try {
            draw::render_block(ctx_.get(), 20, &b, on_image, false, report);
        } catch (const Throw&) {
            return true;
        }
        return false;
    }
    // The premultiplied word of a pixel, rows from the top.
    uint32_t pixel(int x, int y) {
        bitmap::Context* b = ctx_->bitmap();
        return b->words()[y * b->stride_words() + x];
    }
    std::unique_ptr<cg::Context> ctx_;
};

constexpr uint32_t kRed = 0xFFFF0000, kBlack = 0xFF000000, kClear = 0;

TEST_F(DrawTest, PaintStartsWithABlackPenOnAndNoFill) {
    EXPECT_FALSE(render("[box 2x2 8x8]", true));
    // The half-unit offset puts one-unit lines on pixel centres.
    EXPECT_EQ(pixel(2, 5), kBlack);
    EXPECT_EQ(pixel(8, 5), kBlack);
    EXPECT_EQ(pixel(5, 5), kClear);
    EXPECT_EQ(pixel(1, 5), kClear);
}

TEST_F(DrawTest, ReportModePrintsTheErrorAndKeepsWhatWasDrawn) {
    for (const char* commands : {"[fill-pen red pen off box 0x0 5x5 foo box 10x10 15x15]",
                                 "[fill-pen red pen off box 0x0 5x5 push [translate 1x1 [foo]]]"}) {
        printed().clear();
        EXPECT_FALSE(render(commands, true)) << commands;
        EXPECT_NE(output().find("DRAW - invalid input at:"), std::string::npos) << output();
        EXPECT_EQ(pixel(2, 2), kRed);
        EXPECT_EQ(pixel(12, 12), kClear);
    }
    printed().clear();
    Cell* blk = load("[fill-pen red]");
    Cell b = *block::head_cell(blk);
    block::append_copy(&b, &b);
    draw::render_block(ctx_.get(), 20, &b, false, false, true);
    EXPECT_NE(output().find("DRAW - infinite recursion at:"), std::string::npos) << output();
    EXPECT_EQ(cycles::depth(), 0u);
    // Nesting past the cycle stack is reported too.
    printed().clear();
    Cell deep;
    ASSERT_EQ(eval("d: [] loop 1100 [d: reduce [d]] d", &deep), STATUS_OK);
    gc::Roots roots;
    roots.add(&deep);
    draw::render_block(ctx_.get(), 20, &deep, false, false, true);
    EXPECT_NE(output().find("too deep"), std::string::npos) << output();
    EXPECT_EQ(cycles::depth(), 0u);
}

// A word of a function's locals names a value on the call stack: invalid
// input in report mode, and after the call in either mode.
TEST_F(DrawTest, WordsOfAFunctionAreInvalidInput) {
    Cell commands;
    ASSERT_EQ(eval("g: func [/local c][c: red bind [pen c] 'c] g", &commands), STATUS_OK);
    gc::Roots roots;
    roots.add(&commands);
    for (bool report : {true, false}) {
        printed().clear();
        bool raised = false;
        try {
            draw::render_block(ctx_.get(), 20, &commands, false, false, report);
        } catch (const Throw& t) {
            raised = t.error == err::script::draw_invalid;
        }
        EXPECT_EQ(raised, !report);
        EXPECT_EQ(output().find("DRAW - invalid input at:") != std::string::npos, report) << output();
    }
}

TEST_F(DrawTest, AnErrorInsideSavedBlocksLeavesTheContextAsItWas) {
    ctx_->set_line_width(3);
    cg::Affine before = ctx_->ctm();
    EXPECT_TRUE(render("[push [line-width 7 translate 5x5 scale 2 2 anti-alias off foo]]", false));
    EXPECT_EQ(ctx_->ctm(), before);
    EXPECT_EQ(ctx_->line_width(), 3);
    EXPECT_TRUE(ctx_->antialias());
    EXPECT_EQ(cycles::depth(), 0u);
    // The graphics state is back: a later drawing starts afresh.
    EXPECT_FALSE(render("[fill-pen red pen off box 0x0 5x5]", false));
    EXPECT_EQ(pixel(2, 2), kRed);
}

TEST_F(DrawTest, AntiAliasingIsOnAfterEveryDrawing) {
    EXPECT_FALSE(render("[anti-alias off line 0x0 19x7]", false));
    EXPECT_TRUE(ctx_->antialias());
    EXPECT_TRUE(ctx_->font_smoothing());
    EXPECT_TRUE(render("[anti-alias off foo]", false));
    EXPECT_TRUE(ctx_->antialias());
}

}  // namespace
}  // namespace kov::test

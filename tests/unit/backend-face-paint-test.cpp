// Face painting and the Draw dialect's table: a face without a draw block
// opens one drawing record per paint, which `draw-face` reaches only while
// the drawing event runs (the view's `kov-draw-ctx` is clear before and
// after); a face with a draw block has it rendered and gets no event.
#include <gtest/gtest.h>

#include "backend/face-paint.h"
#include "tests/unit/gui-fixture.h"

namespace kov::test {
namespace {

struct Calls {
    int renders = 0, begins = 0, ends = 0, draws = 0;
    void* drawn_through = nullptr;
    int record = 0;  // its address is the record handed out
};
Calls g_calls;

const gui::FaceDrawing kRecorder{
    [](cg::Context*, double, const Cell*) { g_calls.renders++; },
    [](cg::Context*, double) -> void* {
        g_calls.begins++;
        return &g_calls.record;
    },
    [](void*) { g_calls.ends++; },
    [](void* record, const Cell*) {
        g_calls.draws++;
        g_calls.drawn_through = record;
    },
};

class FacePaint : public GuiTest {
protected:
    void SetUp() override {
        g_calls = Calls{};
        start(
            "events: 0\n"
            "system/view/awake: func [event /with target] [\n"
            "    if event/type = 'drawing [events: events + 1  p/draw-face event/face [pen red]]\n"
            "    none\n"
            "]");
        // Over the Draw dialect's table that the backend's start-up set.
        gui::set_face_drawing(kRecorder);
    }
    void TearDown() override {
        gui::set_face_drawing(gui::FaceDrawing{});
        GuiTest::TearDown();
    }
    static void paint(objc::Object* view) {
        auto* v = dynamic_cast<appkit::View*>(view);
        ASSERT_NE(nullptr, v);
        appkit::cache_display(v, v->bounds);
    }
};

TEST_F(FacePaint, TheDrawingRecordLivesForTheDrawingEventOnly) {
    objc::Object* view = show("b", "type: 'base size: 10x10", "");
    paint(view);
    paint(view);
    EXPECT_EQ("2", run("events"));
    EXPECT_EQ(2, g_calls.begins);
    EXPECT_EQ(2, g_calls.ends);
    EXPECT_EQ(2, g_calls.draws);
    EXPECT_EQ(&g_calls.record, g_calls.drawn_through);
    EXPECT_EQ(0, objc::get_ivar(view, "kov-draw-ctx"));
    // Outside a paint there is no record: nothing is drawn, nothing raised.
    EXPECT_EQ("none", run("p/draw-face b [pen red box 0x0 5x5]"));
    EXPECT_EQ(2, g_calls.draws);
}

TEST_F(FacePaint, AFaceWithADrawBlockHasItRenderedAndGetsNoEvent) {
    objc::Object* view = show("b", "type: 'base size: 10x10 draw: [pen red]", "");
    paint(view);
    EXPECT_EQ(1, g_calls.renders);
    EXPECT_EQ(0, g_calls.begins);
    EXPECT_EQ("0", run("events"));
}

}  // namespace
}  // namespace kov::test

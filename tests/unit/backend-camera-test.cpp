// Camera faces: the device names in `data`, `selected` starting and
// stopping a device, stills in `image` and `to image!`, the preview on
// screen, with no device and with the test driver's fake devices.
#include <gtest/gtest.h>

#include <string>

#include "backend/associated-keys.h"
#include "backend/gui.h"
#include "platform/appkit/views.h"
#include "platform/avf/capture.h"
#include "platform/presenter/test-driver.h"
#include "tests/unit/gui-fixture.h"

namespace kov::test {
namespace {

// `change` sets a facet and applies it as show does: its changed bit,
// then update-view.
const char* const kSetup =
    "change: func [f word value] [\n"
    "  set in f word :value\n"
    "  f/state/2: f/state/2 or shift/left 1 (index? find words-of f word) - 1\n"
    "  p/update-view f\n"
    "]\n"
    "make-camera: func [spec] [show-in-window append [type: 'camera offset: 10x10 size: 80x60] spec]";

class CameraTest : public GuiTest {
protected:
    void SetUp() override { start(kSetup); }

    static avf::CaptureSession* session() {
        return dynamic_cast<avf::CaptureSession*>(
            objc::associated_object(native("cam"), backend::keys::kInputClient));
    }
    // The colour in the middle of the camera view as the window shows it.
    uint32_t shown_colour() {
        auto* w = dynamic_cast<appkit::Window*>(native("w"));
        if (!w) return 0;
        std::unique_ptr<appkit::Bitmap> shot = driver_->capture(w);
        return shot->pixel(10 + 40, int(w->title_bar_height()) + 10 + 30);
    }
};

// The dominant channel of a colour read back through a JPEG: 'r', 'g',
// 'b', or 'k' for black.
char channel(uint32_t rgba) {
    int r = rgba & 0xFF, g = (rgba >> 8) & 0xFF, b = (rgba >> 16) & 0xFF;
    if (r < 40 && g < 40 && b < 40) return 'k';
    if (r > 200 && g < 60 && b < 60) return 'r';
    if (b > 200 && r < 60 && g < 60) return 'b';
    return '?';
}

TEST_F(CameraTest, WithoutADeviceTheFaceStaysBlackAndItsDataAsItWas) {
    ASSERT_EQ(eval("cam: make-camera [data: [\"mine\"] ratio: 0.5]"), STATUS_OK);
    EXPECT_EQ(run("cam/data"), "[\"mine\"]");
    EXPECT_EQ(session(), nullptr);
    auto* view = dynamic_cast<appkit::View*>(native("cam"));
    ASSERT_TRUE(view && view->layer_object());
    EXPECT_EQ(view->layer_object()->background_rgba, 0xFF000000u);
    EXPECT_EQ(channel(shown_colour()), 'k');
    for (const char* selected : {"1", "0", "none"}) {
        ASSERT_EQ(eval(std::string("change cam 'selected ") + selected), STATUS_OK);
        EXPECT_EQ(run("reduce [cam/ratio cam/image cam/data]"), "[0.5 none [\"mine\"]]") << selected;
    }
    EXPECT_EQ(run("to image! cam"), "none");
}

TEST_F(CameraTest, AFakeDeviceStartsStopsAndDeliversItsStills) {
    driver_->add_camera("Front", 640, 480, 0xFF0000);
    driver_->add_camera("Back", 64, 32, 0x0000FF);
    ASSERT_EQ(eval("cam: make-camera [ratio: 0.0]"), STATUS_OK);
    EXPECT_EQ(run("cam/data"), "[\"Front\" \"Back\"]");
    ASSERT_TRUE(session());
    EXPECT_FALSE(session()->running);
    EXPECT_EQ(channel(shown_colour()), 'k');
    EXPECT_EQ(run("to image! cam"), "none") << "a stopped camera takes no picture";

    ASSERT_EQ(eval("change cam 'selected 1"), STATUS_OK);
    EXPECT_TRUE(session()->running);
    EXPECT_EQ(run("cam/ratio"), "1.3333333333333333");
    EXPECT_EQ(run("cam/image/size"), "640x480");
    EXPECT_EQ(run("cam/state/2"), "0") << "a still sets no changed bit";
    EXPECT_EQ(channel(shown_colour()), 'r');

    // Another device while running swaps the input; a new `image` is a
    // fresh still, and so is `to image!`.
    ASSERT_EQ(eval("change cam 'selected 2"), STATUS_OK);
    ASSERT_EQ(session()->inputs.size(), 1u);
    EXPECT_EQ(run("cam/ratio"), "2.0");
    EXPECT_EQ(channel(shown_colour()), 'b');
    ASSERT_EQ(eval("change cam 'image none"), STATUS_OK);
    EXPECT_EQ(run("cam/image/size"), "64x32");
    EXPECT_EQ(run("i: to image! cam  reduce [i/size same? i cam/image]"), "[64x32 true]");

    // Out of range or of another type: nothing changes.
    for (const char* selected : {"0", "3", "-1", "\"x\"", "1.5"}) {
        ASSERT_EQ(eval(std::string("change cam 'selected ") + selected), STATUS_OK);
        EXPECT_TRUE(session()->running) << selected;
        EXPECT_EQ(run("cam/ratio"), "2.0") << selected;
    }

    ASSERT_EQ(eval("change cam 'selected none"), STATUS_OK);
    EXPECT_FALSE(session()->running);
    EXPECT_EQ(channel(shown_colour()), 'k');
    EXPECT_EQ(run("reduce [to image! cam cam/image]"), "[none none]");
}

TEST_F(CameraTest, TheDataBlockKeepsItsEntriesAndRatioNeedsAFloat) {
    driver_->add_camera("Only", 30, 10, 0xFF0000);
    ASSERT_EQ(eval("cam: make-camera [data: [\"first\"] ratio: 1 selected: 1]"), STATUS_OK);
    EXPECT_EQ(run("cam/data"), "[\"first\" \"Only\"]");
    ASSERT_TRUE(session());
    EXPECT_TRUE(session()->running) << "a face made with `selected` starts at once";
    EXPECT_EQ(run("reduce [cam/ratio cam/image]"), "[1 none]") << "no float ratio: no first still";
}

TEST_F(CameraTest, DestroyingTheFaceStopsCapture) {
    driver_->add_camera("Front", 64, 48, 0xFF0000);
    ASSERT_EQ(eval("cam: make-camera [] change cam 'selected 1"), STATUS_OK);
    avf::CaptureSession* s = session();
    ASSERT_TRUE(s && s->running);
    objc::Retained keep(s);
    ASSERT_EQ(eval("p/destroy-view cam false"), STATUS_OK);
    EXPECT_FALSE(s->running);
    EXPECT_EQ(run("cam/state"), "none");
}

}  // namespace
}  // namespace kov::test

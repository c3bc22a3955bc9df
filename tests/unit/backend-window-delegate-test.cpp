// The window's delegate methods on the headless framework: the offset and
// size a window face gets from user moves and resizes, the events they
// send (close, move, resizing, resize with the window state in its flags),
// a full-screen round trip with the pass the delegate defers, facets a
// script changed during full screen, and the modal stack when a window
// closes.
#include <gtest/gtest.h>

#include <string>

#include "backend/associated-keys.h"
#include "backend/gui.h"
#include "backend/send-event.h"
#include "datatypes/word.h"
#include "platform/appkit/application.h"
#include "platform/appkit/run-loop.h"
#include "platform/appkit/views.h"
#include "platform/presenter/test-driver.h"
#include "tests/unit/gui-fixture.h"

namespace kov::test {
namespace {

namespace keys = backend::keys;
using appkit::Window;

// An awake that logs each event's type and flags.
const char* const kSetup =
    "log: copy []  ignored: []\n"
    "system/view/awake: func [event] [\n"
    "    if find ignored event/type [return none]\n"
    "    append log event/type\n"
    "    if event/type = 'move [append log event/offset]\n"
    "    if find [focus unfocus] event/type [append log event/face/text]\n"
    "    unless empty? event/flags [append/only log event/flags]\n"
    "    none\n"
    "]";

class WindowDelegateTest : public GuiTest {
protected:
    void SetUp() override { start(kSetup); }

    // A shown window face named `name`.
    static Window* show(const std::string& name, const std::string& spec) {
        EXPECT_EQ(eval(name + ": make test-face! [type: 'window " + spec + "]\n" + name +
                       "/state: reduce [system/view/platform/make-view " + name + " system/view/platform/make-null-handle 0 none false]"),
                  STATUS_OK);
        Cell w = word::named(name.c_str());
        return objc::resolve_as<Window>(gui::face_handle(word::get_value(&w)));
    }
    std::string take_log() {
        std::string s = run("log");
        EXPECT_EQ(eval("clear log"), STATUS_OK);
        return s;
    }
    // The deferred performs of a few passes of the loop.
    static void passes(int n) {
        for (int i = 0; i < n; i++) appkit::loop::run_due();
    }
};

TEST_F(WindowDelegateTest, MovesAndCloseButtonReportTheWindowAsTheLanguageCountsIt) {
    Window* w = show("w", "text: \"w\" offset: 10x10 size: 300x200 flags: 'resize");
    ASSERT_NE(w, nullptr);
    take_log();
    // A frame at (100, 500), 200 high, on the 900-point screen.
    w->set_frame(appkit::Rect{{100, 500}, {300, 200}}, true);
    EXPECT_EQ(run("reduce [w/offset type? w/offset]"), "[(100, 200) point2D!]");
    driver_->user_move(w, {40.7, 60.2});
    EXPECT_EQ(run("w/offset"), "(40, 60)");
    take_log();

    // The close button only reports; the window stays with its face.
    driver_->click_close_button(w);
    EXPECT_EQ(take_log(), "[close]");
    EXPECT_FALSE(w->closed);
    EXPECT_EQ(run("type? w/state"), "block!");
}

// The window that takes the keys hears `focus`, the one that leaves them
// `unfocus`: the console's window actors rely on both.
TEST_F(WindowDelegateTest, AWindowTakingOrLeavingTheKeysTellsItsFace) {
    Window* a = show("a", "text: \"a\" offset: 10x10 size: 100x100");
    EXPECT_EQ(take_log(), "[focus \"a\"]");
    Window* b = show("b", "text: \"b\" offset: 200x10 size: 100x100");
    EXPECT_EQ(take_log(), "[unfocus \"a\" focus \"b\"]");
    a->make_key();
    EXPECT_EQ(take_log(), "[unfocus \"b\" focus \"a\"]");
    a->make_key();  // already key: nothing
    EXPECT_EQ(take_log(), "[]");
    a->order_out();  // the keys go to the window left
    EXPECT_EQ(take_log(), "[unfocus \"a\" focus \"b\"]");
    EXPECT_TRUE(b->is_key());
}

TEST_F(WindowDelegateTest, LiveResizeAndZoomSendResizingThenOneResize) {
    Window* w = show("w", "text: \"w\" offset: 10x10 size: (300, 200) flags: 'resize");
    // The top edge stays, so the frame's origin moves too: moves left out.
    ASSERT_EQ(eval("ignored: [move]"), STATUS_OK);
    take_log();
    // A drag: `resizing` at every step, one `resize` at the release; the
    // face holds each new size when its actors hear of it.
    ASSERT_EQ(eval("sizes: copy []  system/view/awake: func [event] [\n"
                   "    if find ignored event/type [return none]\n"
                   "    append log event/type  append sizes w/size  none\n"
                   "]"),
              STATUS_OK);
    driver_->user_drag_resize(w, {{310, 210}, {320, 220}, {330, 230}});
    EXPECT_EQ(take_log(), "[resizing resizing resizing resize]");
    EXPECT_EQ(run("sizes"), "[(310, 210) (320, 220) (330, 230) (330, 230)]");
    EXPECT_EQ(run("reduce [w/size type? w/size]"), "[(330, 230) point2D!]");
    // A change that is no drag (the program's, or the desktop's at once)
    // sends both, once; a frame that keeps its size sends neither.
    ASSERT_EQ(eval("clear sizes"), STATUS_OK);
    w->set_content_size({340, 240});
    driver_->user_resize(w, {350, 250});
    w->set_content_size({350, 250});
    EXPECT_EQ(take_log(), "[resizing resize resizing resize]");
    EXPECT_EQ(run("sizes"), "[(340, 240) (340, 240) (350, 250) (350, 250)]");
    ASSERT_EQ(eval("w/size: (330, 230)  w/state/2: 4  p/update-view w"), STATUS_OK);
    EXPECT_EQ(take_log(), "[resizing resize]");
    ASSERT_EQ(eval(kSetup), STATUS_OK);
    ASSERT_EQ(eval("ignored: [move]"), STATUS_OK);

    // Maximising, then back: each change of the zoomed state gives one
    // resize, with the state in its flags.
    w->zoom();
    EXPECT_EQ(take_log(), "[resizing resize [maximized]]");
    EXPECT_EQ(objc::get_associated(w, keys::kWindowState), 1u);
    w->zoom();
    EXPECT_EQ(take_log(), "[resizing resize]");
    EXPECT_EQ(run("w/size"), "(330, 230)");

    // A window whose size was given as a pair keeps pairs.
    Window* p = show("p", "text: \"p\" offset: 10x10 size: 300x200 flags: 'resize");
    driver_->user_resize(p, {250.6, 150.2});
    EXPECT_EQ(run("p/size"), "250x150");

    // Miniaturising and back report the state too.
    take_log();
    w->miniaturize();
    passes(1);
    EXPECT_EQ(take_log(), "[resize [minimized]]");
    w->deminiaturize();
    passes(2);
    EXPECT_EQ(take_log(), "[resize]");
}

TEST_F(WindowDelegateTest, FullScreenRoundTripEndsOnTheDeferredPass) {
    Window* w = show("w", "text: \"w\" offset: 10x10 size: 300x200 flags: 'resize");
    take_log();
    w->toggle_full_screen();
    passes(2);  // will enter and the frame of the screen; did enter defers itself
    EXPECT_EQ(objc::get_associated(w, keys::kWindowState), 2u);
    EXPECT_EQ(objc::get_associated(w, keys::kFullScreenTransition), 1u);
    EXPECT_EQ(take_log(), "[move (0, 0) resizing]");
    EXPECT_EQ(run("reduce [w/offset w/size]"), "[(0, 0) 1440x878]");
    passes(1);
    EXPECT_EQ(objc::get_associated(w, keys::kFullScreenTransition), 0u);
    EXPECT_EQ(take_log(), "[resize [fullscreen]]");

    // A script's offset and size wait while the window is in full screen:
    // the callbacks leave those facets alone.
    ASSERT_EQ(eval("w/offset: 5x6  w/size: 70x80  w/state/2: 6"), STATUS_OK);
    w->set_frame(appkit::Rect{{1, 1}, {1439, 899}}, true);
    EXPECT_EQ(run("reduce [w/offset w/size]"), "[5x6 70x80]");
    take_log();

    ASSERT_EQ(eval("w/state/2: 0"), STATUS_OK);
    objc::set_associated(w, keys::kFullScreenRequest, 3, objc::kAssign);
    w->toggle_full_screen();
    passes(2);
    EXPECT_EQ(objc::get_associated(w, keys::kFullScreenRequest), 0u);
    EXPECT_EQ(objc::get_associated(w, keys::kWindowState), 0u);
    // Back to the frame before (its top is the title bar's, above the
    // content that the offset placed at first).
    EXPECT_EQ(take_log(), "[move (10, -12) resizing]");
    EXPECT_EQ(run("reduce [w/offset w/size]"), "[(10, -12) 300x200]");
    passes(1);
    EXPECT_EQ(take_log(), "[resize]");
    EXPECT_EQ(objc::get_associated(w, keys::kFullScreenTransition), 0u);
}

// A script's full-screen request starts once the window shows and no
// transition runs. A window made without `resize` is resizable only for
// the time in full screen; a restore leaves full screen again.
TEST_F(WindowDelegateTest, AScriptsFullScreenRequestStartsWhenTheWindowShows) {
    Window* w = show("w", "text: \"w\" offset: 10x10 size: 300x200");
    auto send = [](const char* type) {
        return run(std::string("send-event-os make event! [type: '") + type + " face: w] false");
    };
    passes(2);
    take_log();
    const uint64_t resizable = appkit::STYLE_RESIZABLE, full = appkit::STYLE_FULL_SCREEN;
    ASSERT_FALSE(w->style_mask & resizable);
    w->order_out();
    EXPECT_EQ(send("fullscreen"), "true");
    EXPECT_EQ(objc::get_associated(w, keys::kFullScreenRequest), 1u) << "a hidden window keeps the request";
    w->make_key_and_order_front();
    gui::apply_window_state(w);
    EXPECT_EQ(objc::get_associated(w, keys::kFullScreenRequest), 0u);
    EXPECT_EQ(objc::get_associated(w, keys::kResizableAdded), w->id);
    EXPECT_EQ(w->collection_behavior, 0x80);
    passes(1);
    // A request while the transition runs waits for its end.
    EXPECT_EQ(send("fullscreen"), "true");
    EXPECT_EQ(objc::get_associated(w, keys::kFullScreenRequest), 1u);
    passes(2);
    EXPECT_TRUE(w->style_mask & full);
    EXPECT_TRUE(w->style_mask & resizable);
    EXPECT_EQ(objc::get_associated(w, keys::kFullScreenRequest), 0u);
    // Hidden and shown again, the window left the keys and took them back.
    EXPECT_EQ(take_log(), "[unfocus \"w\" focus \"w\" move (0, 0) resizing resize [fullscreen]]");

    EXPECT_EQ(send("restore"), "true");
    passes(3);
    EXPECT_FALSE(w->style_mask & (full | resizable));
    EXPECT_EQ(objc::get_associated(w, keys::kFullScreenRequest), 0u);
    EXPECT_EQ(objc::get_associated(w, keys::kResizableAdded), 0u);
    EXPECT_EQ(w->collection_behavior, 0);
    EXPECT_EQ(run("reduce [w/offset w/size]"), "[(10, -12) 300x200]");
}

TEST_F(WindowDelegateTest, ClosingAModalWindowBringsTheOneBeforeItToTheFront) {
    Window* a = show("a", "text: \"a\" size: 100x100");
    Window* m = show("m", "text: \"m\" size: 50x50");
    Window* other = show("o", "text: \"o\" size: 50x50");
    m->make_key_and_order_front();
    gui::state().modal_stack = {a->id, m->id, other->id, 0};
    objc::retain(m);
    m->close();
    EXPECT_EQ(gui::state().modal_stack, (std::vector<uint32_t>{other->id, 0}));
    EXPECT_EQ(driver_->key_window(), a);
    objc::release(m);
    // A closing window recorded as the one before a modal window is cleared.
    objc::retain(other);
    other->close();
    objc::release(other);
    EXPECT_EQ(gui::state().modal_stack, (std::vector<uint32_t>{0, 0}));
    gui::state().modal_stack.clear();
}


// The window-state hooks belong to one start of the backend: a reset leaves
// none, so a window-state request after it calls nothing of the old one.
TEST(WindowStateHooksTest, ResetLeavesNoHook) {
    static int applied = 0;
    gui::set_window_state_hooks(gui::WindowStateHooks{[](objc::Object*) { applied++; }, nullptr});
    objc::Object window;
    gui::apply_window_state(&window);
    EXPECT_EQ(applied, 1);
    gui::reset();
    gui::apply_window_state(&window);
    EXPECT_EQ(applied, 1);
}

}  // namespace
}  // namespace kov::test

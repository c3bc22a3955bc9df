// The keyboard focus of a laid-out window on the test driver: the first
// field takes it when the window opens, Tab and Shift+Tab go round every
// control that takes the focus in layout order (hidden and disabled ones
// left out) without the Tab reaching the control it lands on, the focused
// control shows a ring, a click in a field puts the caret at the click
// while Tab into a field selects its text. Then the same loop in a window
// of the framework's own controls, with no faces at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/gui.h"
#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/event.h"
#include "platform/presenter/test-driver.h"
#include "tests/unit/gui-fixture.h"

namespace kov::test {
namespace {

using appkit::Point;
using appkit::Window;

constexpr const char* kForm =
    "seen: copy []\n"
    "win: layout [\n"
    "    f1: field \"one\"  f2: field \"two\" on-key [append seen event/key]\n"
    "    return  b: button \"Press\"  c: check \"Check\"  hid: button \"Hidden\"  off: check \"Off\"\n"
    "    return  a: area 100x40  t: text-list 80x40 data [\"x\" \"y\"]  d: drop-list data [\"p\" \"q\"]\n"
    "    return  q: button \"Quit\"\n"
    "]\n"
    "hid/visible?: false  off/enabled?: false\n"
    "view/no-wait win";

const char* const kNames[] = {"f1", "f2", "b", "c", "hid", "off", "a", "t", "d", "q"};

class KeyViewLoop : public GuiTest {
protected:
    void SetUp() override {
        start("");
        ASSERT_EQ(eval(kForm), STATUS_OK);
        win_ = driver_->key_window();
        ASSERT_TRUE(win_);
    }
    // The face whose view holds the keys (a scroll view's document stands
    // for its face), "window" when none does.
    std::string focused() {
        appkit::View* kv = win_->key_view();
        if (!kv) return "window";
        for (const char* name : kNames) {
            objc::Object* v = native(name);
            auto* sv = dynamic_cast<appkit::ScrollView*>(v);
            if (v == kv || (sv && sv->document == kv->id)) return name;
        }
        return "another view";
    }
    void tab(bool back = false) {
        driver_->key(win_, appkit::KC_TAB, "\t", back ? appkit::kShiftMask : 0);
        driver_->pump();
    }
    appkit::TextView* editor() { return objc::resolve_as<appkit::TextView>(win_->field_editor); }
    // A point of a face, in content coordinates: `dx` from its left edge
    // (from its right edge when negative), half way down.
    static Point at(const std::string& name, double dx) {
        double x = std::stod(run("to float! " + name + "/offset/x"));
        double w = std::stod(run("to float! " + name + "/size/x"));
        double y = std::stod(run("to float! " + name + "/offset/y + (" + name + "/size/y / 2)"));
        return Point{dx < 0 ? x + w + dx : x + dx, y};
    }
    Window* win_ = nullptr;
};

TEST_F(KeyViewLoop, TabGoesRoundTheControlsInLayoutOrderFromTheFirstField) {
    EXPECT_EQ(focused(), "f1");
    std::vector<std::string> forward{focused()};
    for (int i = 0; i < 8; i++) {
        tab();
        forward.push_back(focused());
    }
    EXPECT_EQ(forward, (std::vector<std::string>{"f1", "f2", "b", "c", "a", "t", "d", "q", "f1"}));
    std::vector<std::string> back;
    for (int i = 0; i < 3; i++) {
        tab(true);
        back.push_back(focused());
    }
    EXPECT_EQ(back, (std::vector<std::string>{"q", "d", "t"}));
    // No control saw the Tab as text: the area stays empty, f2's on-key
    // never heard it.
    EXPECT_EQ(run("reduce [a/text f2/text seen]"), "[none \"two\" []]");
}

TEST_F(KeyViewLoop, TabIntoAFieldSelectsItsTextAndAClickPutsTheCaretThere) {
    tab();
    ASSERT_EQ(focused(), "f2");
    ASSERT_TRUE(editor());
    EXPECT_EQ(editor()->selection, (objc::Range{0, 3}));
    // A click in f1, well past its text: the caret at its end, nothing
    // selected, so typing adds to the text.
    driver_->click(win_, at("f1", -6));
    driver_->pump();
    ASSERT_EQ(focused(), "f1");
    EXPECT_EQ(editor()->selection, (objc::Range{3, 0}));
    driver_->type(win_, "!");
    driver_->pump();
    EXPECT_EQ(run("f1/text"), "\"one!\"");
    // At the field's left edge: the caret before the text.
    driver_->click(win_, at("f1", 2));
    driver_->pump();
    EXPECT_EQ(editor()->selection, (objc::Range{0, 0}));
}

TEST_F(KeyViewLoop, AClickOnAButtonLeavesTheFocusInTheField) {
    tab();
    ASSERT_EQ(focused(), "f2");
    ASSERT_EQ(eval("pressed: 0  b/actors: object [on-click: func [f e] [pressed: pressed + 1]]"), STATUS_OK);
    driver_->click(win_, at("b", 20));
    driver_->pump();
    EXPECT_EQ(run("pressed"), "1");
    EXPECT_EQ(focused(), "f2");
}

TEST_F(KeyViewLoop, TheFocusedControlShowsARing) {
    // The ring's accent just inside the button's bounds, at the middle of
    // its top edge; not there before the button has the focus.
    auto ring_pixel = [&] {
        std::unique_ptr<appkit::Bitmap> shot = driver_->capture(win_);
        int bar = int(win_->frame.size.height - win_->content_rect().size.height);
        int x = std::stoi(run("to integer! b/offset/x + (b/size/x / 2)"));
        int y = std::stoi(run("to integer! b/offset/y")) + 1 + bar;
        return shot->pixel(x, y);
    };
    auto bluish = [](uint32_t rgba) {
        int r = int(rgba & 255), g = int(rgba >> 8 & 255), b = int(rgba >> 16 & 255);
        return b > 200 && r < 150 && g < 190;
    };
    EXPECT_FALSE(bluish(ring_pixel()));
    tab();
    tab();
    ASSERT_EQ(focused(), "b");
    EXPECT_TRUE(bluish(ring_pixel()));
    tab();
    EXPECT_FALSE(bluish(ring_pixel()));
}

// A window of the framework's controls alone (a panel's kind): the loop is
// the framework's own; Tab in a field and on a button both move on.
TEST(KeyViewLoopOfControls, TabMovesAlongTheControlsOfAWindowWithoutFaces) {
    appkit::init();
    {
        ASSERT_TRUE(appkit::Application::shared_with_class(nullptr));
        headless::TestDriver driver;
        Window* w = Window::make(objc::make_rect(100, 100, 300, 200), appkit::STYLE_TITLED);
        w->released_when_closed = false;
        appkit::View* content = w->content_view();
        auto add = [&](const char* cls, double y) -> appkit::View* {
            auto* c = objc::alloc_as<appkit::Control>(objc::get_class(cls));
            c->init_with_frame(objc::make_rect(10, y, 100, 22));
            content->add_subview(c);
            objc::release(c);
            return c;
        };
        appkit::View* first = add("NSTextField", 160);
        dynamic_cast<appkit::Control*>(first)->editable = true;
        appkit::View* button = add("NSButton", 120);
        appkit::View* second = add("NSTextField", 80);
        dynamic_cast<appkit::Control*>(second)->editable = true;
        add("NSTextField", 40);  // a label, not editable: no key view
        w->make_key_and_order_front();
        w->select_initial_key_view();
        EXPECT_EQ(w->key_view(), first);
        std::vector<appkit::View*> seen;
        for (int i = 0; i < 3; i++) {
            driver.key(w, appkit::KC_TAB, "\t");
            driver.pump();
            seen.push_back(w->key_view());
        }
        EXPECT_EQ(seen, (std::vector<appkit::View*>{button, second, first}));
        driver.key(w, appkit::KC_TAB, "\x19", appkit::kShiftMask);
        driver.pump();
        EXPECT_EQ(w->key_view(), second);
        w->close();
        objc::release(w);
    }
    appkit::shutdown();
}

}  // namespace
}  // namespace kov::test

// The keys of a focused control in a laid-out window on the test driver:
// Space presses a button, a check and a radio; the arrows move a slider, a
// text list's selection (showing the row) and a tab panel's tab; Space and
// the arrows open a drop-list's menu. Each runs the actors a click would.
// The same keys with Control held do nothing of it.
#include <gtest/gtest.h>

#include <string>

#include "backend/gui.h"
#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/event.h"
#include "platform/presenter/test-driver.h"
#include "tests/unit/gui-fixture.h"

namespace kov::test {
namespace {

constexpr const char* kForm =
    "seen: copy []\n"
    "note: func [f] [append seen rejoin [f/type \" \" mold either find [text-list drop-list] f/type [f/selected] [f/data]]]\n"
    "win: layout [\n"
    "    b: button \"Press\" [append seen \"click\"]  c: check \"Check\" [note face]  r: radio \"Radio\" [note face]\n"
    "    return  s: slider 100 50% [note face]\n"
    "    t: text-list 80x60 data [\"a\" \"b\" \"c\" \"d\" \"e\" \"f\" \"g\" \"h\"] [note face]\n"
    "    d: drop-list data [\"p\" \"q\" \"r\"] select 1 [note face]\n"
    "    return  tp: tab-panel 200x80 [\"One\" [text \"1\"] \"Two\" [text \"2\"]] on-change [append seen event/picked]\n"
    "]\n"
    "view/no-wait win";

class ControlKeys : public GuiTest {
protected:
    void SetUp() override {
        start("");
        ASSERT_EQ(eval(kForm), STATUS_OK);
        win_ = driver_->key_window();
        ASSERT_TRUE(win_);
    }
    // Gives the face's view the keys, then presses the key and answers
    // what the actors noted meanwhile.
    std::string keys(const char* face, const std::vector<std::pair<int, std::string>>& presses,
                     uint64_t flags = 0) {
        EXPECT_EQ(eval(std::string("clear seen  win/selected: ") + face), STATUS_OK);
        driver_->pump();
        for (const auto& [code, chars] : presses) {
            driver_->key(win_, code, chars, flags);
            driver_->pump();
        }
        return run("seen");
    }
    appkit::Window* win_ = nullptr;
};

const std::pair<int, std::string> kSpace{appkit::KC_SPACE, " "}, kLeft{appkit::KC_LEFT, "\xEF\x9C\x82"},
    kRight{appkit::KC_RIGHT, "\xEF\x9C\x83"}, kUp{appkit::KC_UP, "\xEF\x9C\x80"},
    kDown{appkit::KC_DOWN, "\xEF\x9C\x81"}, kHome{appkit::KC_HOME, "\xEF\x9C\xA9"},
    kEnd{appkit::KC_END, "\xEF\x9C\xAB"};

TEST_F(ControlKeys, SpacePressesButtonsChecksAndRadios) {
    EXPECT_EQ(keys("b", {kSpace}), "[\"click\"]");
    EXPECT_EQ(keys("c", {kSpace, kSpace, kSpace}), "[\"check true\" \"check false\" \"check true\"]");
    EXPECT_EQ(keys("r", {kSpace, kSpace}), "[\"radio true\"]") << "a radio already on gives no event";
    EXPECT_EQ(run("c/data"), "true");
    EXPECT_EQ(keys("b", {kSpace}, appkit::kControlMask), "[]");
}

TEST_F(ControlKeys, ArrowsMoveASliderByATwentiethAndHomeAndEndToItsEnds) {
    EXPECT_EQ(keys("s", {kRight, kLeft, kLeft, kHome, kLeft, kEnd}),
              "[\"slider 55%\" \"slider 50%\" \"slider 45%\" \"slider 0%\" \"slider 100%\"]");
    EXPECT_EQ(keys("s", {kUp}, appkit::kControlMask), "[]");
}

TEST_F(ControlKeys, ArrowsMoveATextListsSelectionAndShowTheRow) {
    EXPECT_EQ(keys("t", {kDown, kDown, kUp, kUp}), "[\"text-list 1\" \"text-list 2\" \"text-list 1\"]");
    auto* sv = dynamic_cast<appkit::ScrollView*>(native("t"));
    ASSERT_TRUE(sv);
    EXPECT_EQ(sv->scroll_origin.y, 0);
    EXPECT_EQ(keys("t", {kEnd}), "[\"text-list 8\"]");
    auto* table = objc::resolve_as<appkit::TableView>(sv->document);
    ASSERT_TRUE(table);
    // The last row's bottom at the bottom of what shows.
    EXPECT_DOUBLE_EQ(sv->scroll_origin.y + sv->content_area().size.height, 8 * table->row_height);
    EXPECT_EQ(keys("t", {kHome}), "[\"text-list 1\"]");
    EXPECT_EQ(sv->scroll_origin.y, 0);
}

TEST_F(ControlKeys, SpaceAndTheArrowsOfferADropListsMenu) {
    int menus = driver_->menus_shown();
    driver_->queue_menu_choice(3);
    EXPECT_EQ(keys("d", {kSpace}), "[\"drop-list 3\"]");
    driver_->queue_menu_choice(2);
    EXPECT_EQ(keys("d", {kDown}), "[\"drop-list 2\"]");
    EXPECT_EQ(driver_->menus_shown(), menus + 2);
    EXPECT_EQ(keys("d", {kSpace}, appkit::kControlMask), "[]");
    EXPECT_EQ(driver_->menus_shown(), menus + 2);
}

TEST_F(ControlKeys, LeftAndRightChooseTheTabBeside) {
    EXPECT_EQ(keys("tp", {kLeft, kRight, kRight, kLeft}), "[2 1]");
    EXPECT_EQ(run("tp/selected"), "1");
}

}  // namespace
}  // namespace kov::test

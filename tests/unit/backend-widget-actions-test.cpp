// Widgets operated through the test driver as a user would, with a logging
// `system/view/awake` that answers from a table by event type: button
// tracking and the click logic of buttons, checks and radios, pop-up
// choices, typing into a field, text-list rows, tab switches and sliders.
// Each case checks the events in order with the facets each actor saw,
// and the facets left afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "backend/gui.h"
#include "datatypes/word.h"
#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/presenter/test-driver.h"
#include "tests/unit/gui-fixture.h"

namespace kov::test {
namespace {

using appkit::Point;
using appkit::Window;

const char* const kSetup =
    "log: copy []  answers: copy []  fields: [type picked]  seen: [data selected text]\n"
    "system/view/awake: func [event /with target /local e f] [\n"
    "    e: copy []\n"
    "    foreach f fields [append/only e pick event f]\n"
    "    foreach f seen [append/only e get in event/face f]\n"
    "    append/only log e\n"
    "    select answers event/type\n"
    "]";

class WidgetActionsTest : public GuiTest {
protected:
    void SetUp() override {
        start(kSetup);
        win_ = show("w", "type: 'window text: \"w\" offset: 100x100 size: 300x300", "");
    }
    Window* window() const { return dynamic_cast<Window*>(win_); }
    objc::Object* win_ = nullptr;
};

TEST_F(WidgetActionsTest, UserOperationsSendTheirEventsWithTheFacetsInStep) {
    auto* button = show("bt", "type: 'button text: \"go\" offset: 10x10 size: 50x20", "w");
    auto* check = show("ck", "type: 'check offset: 10x40 size: 50x20 data: false", "w");
    auto* radio = show("rd", "type: 'radio offset: 10x70 size: 50x20 data: true", "w");
    auto* list = show("dl", "type: 'drop-list offset: 10x100 size: 80x20 data: [\"a\" \"b\" \"c\"]", "w");
    auto* field = show("fd", "type: 'field offset: 10x130 size: 80x20 text: \"\"", "w");
    auto* rows = show("tl", "type: 'text-list offset: 100x10 size: 80x80 data: [\"x\" \"y\" \"z\"]", "w");
    auto* tabs = show("tp", "type: 'tab-panel offset: 100x100 size: 80x80 selected: 1", "w");
    auto* slider = show("sl", "type: 'slider offset: 100x200 size: 100x20 data: 0%", "w");
    auto* calendar = show("cl", "type: 'calendar offset: 200x10 size: 90x90", "w");
    ASSERT_TRUE(calendar && button && check && radio && list && field && rows && tabs && slider);
    auto* tab_view = dynamic_cast<appkit::TabView*>(tabs);
    for (const char* label : {"one", "two"}) {
        auto* item = objc::alloc_as<appkit::TabViewItem>(objc::get_class("NSTabViewItem"));
        ASSERT_TRUE(item);
        item->label = label;
        tab_view->add_item(item);
        objc::release(item);
    }
    const Point kButton{20, 15}, kOut{250, 250}, kCheck{20, 45}, kRadio{20, 75}, kSlider{125, 205};
    struct Row {
        const char* what;
        const char* answers;
        std::function<void(headless::TestDriver&, Window*)> operate;
        const char* log;
        const char* after;  // an expression read after the operation
        const char* value;
    };
    const Row table[] = {
        {"button clicked", "[]", [&](auto& d, Window* w) { d.click(w, kButton); },
         "[[down 0 none none \"go\"] [up 0 none none \"go\"] [click 0 none none \"go\"]]", "bt/data",
         "none"},
        {"button dragged out and released", "[]",
         [&](auto& d, Window* w) {
             d.mouse_down(w, kButton);
             d.drag(w, kOut);
             d.mouse_up(w, kOut);
         },
         "[[down 0 none none \"go\"] [over 0 none none \"go\"] [up 0 none none \"go\"]]", "bt/data",
         "none"},
        {"check clicked twice", "[]",
         [&](auto& d, Window* w) {
             d.click(w, kCheck);
             d.click(w, kCheck);
         },
         "[[down 0 false none none] [up 0 false none none] [change 0 true none none] "
         "[down 0 true none none] [up 0 true none none] [change 0 false none none]]",
         "ck/data", "false"},
        {"radio that is on clicked", "[]", [&](auto& d, Window* w) { d.click(w, kRadio); },
         "[[down 0 true none none] [up 0 true none none]]", "rd/data", "true"},
        {"drop-list item 3 chosen", "[]",
         [&](auto& d, Window*) { d.choose_item(dynamic_cast<appkit::PopUpButton*>(list), 3); },
         "[[select 3 [\"a\" \"b\" \"c\"] none none] [change 3 [\"a\" \"b\" \"c\"] 3 \"c\"]]",
         "reduce [dl/selected dl/text]", "[3 \"c\"]"},
        {"drop-list select answered done", "[select done]",
         [&](auto& d, Window*) { d.choose_item(dynamic_cast<appkit::PopUpButton*>(list), 1); },
         "[[select 1 [\"a\" \"b\" \"c\"] 3 \"c\"]]", "reduce [dl/selected dl/text]", "[1 \"a\"]"},
        {"typing before any blocking loop", "[]",
         [&](auto& d, Window* w) {
             ASSERT_TRUE(w->make_first_responder(dynamic_cast<appkit::Responder*>(field)));
             d.type(w, "hi");
         },
         "[]", "fd/text", "\"hi\""},
        {"text-list row 2 chosen", "[]",
         [&](auto& d, Window*) { d.choose_row(dynamic_cast<appkit::TableView*>(
                                     objc::resolve(dynamic_cast<appkit::ScrollView*>(rows)->document)), 1); },
         "[[select 0 [\"x\" \"y\" \"z\"] 0 none] [change 0 [\"x\" \"y\" \"z\"] 2 none]]", "tl/selected",
         "2"},
        {"text-list select answered done", "[select done]",
         [&](auto& d, Window*) { d.choose_row(dynamic_cast<appkit::TableView*>(
                                     objc::resolve(dynamic_cast<appkit::ScrollView*>(rows)->document)), 2); },
         "[[select 0 [\"x\" \"y\" \"z\"] 2 none]]", "tl/selected", "3"},
        {"tab switch refused", "[change done]", [&](auto& d, Window*) { d.choose_tab(tab_view, 1); },
         "[[change 2 none 1 none]]", "tp/selected", "1"},
        {"tab switch taken", "[]", [&](auto& d, Window*) { d.choose_tab(tab_view, 1); },
         "[[change 2 none 1 none]]", "tp/selected", "2"},
        // The slider takes no mouse up of its own: that goes on to the window.
        {"slider clicked at a quarter", "[]", [&](auto& d, Window* w) { d.click(w, kSlider); },
         "[[down 0 0% none none] [change 0 25% none none] [up 0 25% none none] [up 0 none none \"w\"]]", "sl/data", "25%"},
        {"typing once a blocking loop started", "[]",
         [&](auto& d, Window* w) {
             gui::state().loop_started = true;
             d.type(w, "!");
         },
         "[[change 0 none none \"hi!\"]]", "fd/text", "\"hi!\""},
        // What the widget holds is kept whole: an unpaired surrogate, NUL and
        // an astral character.
        {"edited text with odd units", "[]",
         [&](auto&, Window*) {
             dynamic_cast<appkit::Control*>(field)->text = std::u16string(u"\xD800x") + u'\0' + u"y\U0001D11E";
             objc::send(field, objc::sel("textDidChange:"), static_cast<objc::Object*>(nullptr));
         },
         "[[change 0 none none \"\xED\xA0\x80x^@y\xF0\x9D\x84\x9E\"]]", "reduce [length? fd/text to integer! fd/text/1 to integer! fd/text/3 "
         "to integer! fd/text/5]", "[5 55296 0 119070]"},
        // 2024-02-29 is 8459 days after 2001-01-01; the time of day is dropped.
        {"calendar day chosen", "[]",
         [&](auto& d, Window*) { d.choose_date(dynamic_cast<appkit::DatePicker*>(calendar), 8459 * 86400.0 + 3600); },
         "[[change 0 29-Feb-2024 none none]]", "cl/data", "29-Feb-2024"},
    };
    ASSERT_EQ(eval("clear log"), STATUS_OK);
    for (const Row& r : table) {
        ASSERT_EQ(eval(std::string("answers: ") + r.answers), STATUS_OK);
        r.operate(*driver_, window());
        driver_->pump();
        EXPECT_EQ(take_log(), r.log) << r.what;
        EXPECT_EQ(run(r.after), r.value) << r.what;
    }
    gui::state().loop_started = false;
    EXPECT_EQ(tab_view->selected, 1);
}

}  // namespace
}  // namespace kov::test

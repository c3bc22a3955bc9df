// Widgets operated through the test driver as a user would, with a logging
// `system/view/awake` that answers from a table by event type: button
// tracking and the click logic of buttons, checks and radios, pop-up
// choices, typing into a field, text-list rows, tab switches and sliders.
// Each case checks the events in order with the facets each actor saw,
// and the facets left afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "backend/associated-keys.h"
#include "backend/gui.h"
#include "datatypes/word.h"
#include "runtime/collector.h"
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
    "    if event/type = 'drawing [return none]  ; every paint's, not watched here\n"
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
         "[[focus 0 none none \"\"] [key-down 72 none none \"\"] [key 104 none none \"\"] "
         "[key-down 73 none none \"h\"] [key 105 none none \"h\"]]", "fd/text", "\"hi\""},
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
         "[[key-down 49 none none \"hi\"] [key 33 none none \"hi\"] [change 0 none none \"hi!\"]]", "fd/text",
         "\"hi!\""},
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
        // Days outside what a picker offers are held at its first and last.
        {"calendar day before 1601", "[]",
         [&](auto& d, Window*) { d.choose_date(dynamic_cast<appkit::DatePicker*>(calendar), -200000 * 86400.0); },
         "[[change 0 1-Jan-1601 none none]]", "cl/data", "1-Jan-1601"},
        {"calendar day past 9999", "[]",
         [&](auto& d, Window*) { d.choose_date(dynamic_cast<appkit::DatePicker*>(calendar), 1e300); },
         "[[change 0 31-Dec-9999 none none]]", "cl/data", "31-Dec-9999"},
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

// A drop-list and a drop-down used through their menus, as a user clicks
// them: the menu offers every item once (a drop-list's title item is
// hidden), none greyed, the chosen one marked; the item picked reaches the
// actors and the facets; a click on a drop-down's text gives it the keys.
TEST_F(WidgetActionsTest, DropListsAndDropDownsAreChosenFromTheirMenus) {
    auto* list = dynamic_cast<appkit::PopUpButton*>(
        show("dl", "type: 'drop-list offset: 10x10 size: 100x24 data: [\"one\" \"two\" \"three\"] selected: 2", "w"));
    auto* combo = dynamic_cast<appkit::ComboBox*>(
        show("dd", "type: 'drop-down offset: 10x50 size: 100x24 data: [\"alpha\" \"beta\"]", "w"));
    ASSERT_TRUE(list && combo);
    gui::state().loop_started = true;
    auto offered = [&]() {
        std::string out;
        appkit::Menu* m = driver_->last_menu();
        for (appkit::MenuItem* item : m ? m->items : std::vector<appkit::MenuItem*>{}) {
            if (item->hidden) continue;
            out += (out.empty() ? "" : " ") + item->title;
            if (!item->enabled || (m->autoenables && !item->action)) out += "(grey)";
            if (item->state == appkit::STATE_ON) out += "(chosen)";
            if (m->highlighted == item->id) out += "(lit)";
        }
        return out;
    };
    struct Row {
        const char* what;
        Point at;
        int choice;
        const char* menu;
        const char* log;
        const char* after;
    };
    const Row table[] = {
        // The press and its release (which goes on to the window) come
        // around the choice.
        {"a drop-list's third item", {50, 22}, 3, "one two(chosen)(lit) three",
         "[[down 0 [\"one\" \"two\" \"three\"] 2 none] [select 3 [\"one\" \"two\" \"three\"] 2 none] "
         "[change 3 [\"one\" \"two\" \"three\"] 3 \"three\"] [up 0 [\"one\" \"two\" \"three\"] 3 \"three\"] "
         "[up 0 none none \"w\"]]",
         "[3 \"three\" none]"},
        {"the drop-list's menu dismissed", {50, 22}, -1, "one two three(chosen)(lit)",
         "[[down 0 [\"one\" \"two\" \"three\"] 3 \"three\"] [up 0 [\"one\" \"two\" \"three\"] 3 \"three\"] "
         "[up 0 none none \"w\"]]",
         "[3 \"three\" none]"},
        {"a drop-down's button", {100, 62}, 1, "alpha beta",
         "[[focus 0 [\"alpha\" \"beta\"] none none] [down 0 [\"alpha\" \"beta\"] none none] "
         "[select 2 [\"alpha\" \"beta\"] none none] [change 2 [\"alpha\" \"beta\"] 2 \"beta\"] "
         "[up 0 [\"alpha\" \"beta\"] 2 \"beta\"]]",
         "[3 \"three\" \"beta\"]"},
    };
    ASSERT_EQ(eval("clear log"), STATUS_OK);
    for (const Row& r : table) {
        driver_->queue_menu_choice(r.choice);
        driver_->click(window(), r.at);
        driver_->pump();
        EXPECT_EQ(offered(), r.menu) << r.what;
        EXPECT_EQ(take_log(), r.log) << r.what;
        EXPECT_EQ(run("reduce [dl/selected dl/text dd/text]"), r.after) << r.what;
    }
    EXPECT_EQ(list->string_value(), "three");
    // A click on the drop-down's text (past its end): no menu, the keys go
    // to it, at the click.
    int menus = driver_->menus_shown();
    driver_->click(window(), Point{80, 62});
    driver_->type(window(), "!");
    driver_->pump();
    EXPECT_EQ(driver_->menus_shown(), menus);
    auto* editor = objc::resolve_as<appkit::TextView>(window()->first_responder);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->editing_for, combo->id);
    EXPECT_EQ(run("last dd/text"), "#\"!\"");
    // A click at the text's left edge while it is edited puts the caret
    // before the text, as in a field.
    driver_->click(window(), Point{12, 62});
    driver_->type(window(), "<");
    driver_->pump();
    EXPECT_EQ(run("dd/text"), "\"<beta!\"");
    gui::state().loop_started = false;
}

// Focus, selection and editing callbacks of fields and text views, the
// face's timer, cursor rectangles and scroller actions. The log also
// records the event's key (a scroller's part).
TEST_F(WidgetActionsTest, FocusSelectionTimerCursorAndScrollerCallbacks) {
    ASSERT_EQ(eval("fields: [type picked key]  seen: [selected text]\n"
                   "deep: copy []  on-deep: func [owner word target action new index part] "
                   "[append deep reduce [word action]]"),
              STATUS_OK);
    auto* field = show("fd", "type: 'field offset: 10x10 size: 80x20 text: \"\" "
                             "on-deep-change*: :on-deep", "w");
    auto* other = show("f2", "type: 'field offset: 10x40 size: 80x20 text: \"\"", "w");
    auto* area = show("ar", "type: 'area offset: 10x70 size: 100x60 text: \"\"", "w");
    auto* base = show("sb", "type: 'base offset: 150x10 size: 100x100 flags: [scrollable]", "w");
    auto* button = show("bt", "type: 'button text: \"off\" offset: 150x150 size: 50x20", "w");
    ASSERT_TRUE(field && other && area && base && button);
    auto* text_view = objc::resolve_as<appkit::TextView>(dynamic_cast<appkit::ScrollView*>(area)->document);
    auto* scroll = dynamic_cast<appkit::ScrollView*>(base);
    ASSERT_TRUE(text_view && scroll);
    // The scroller's object: positions 1 to 100, a page of 10.
    ASSERT_EQ(eval("s: make object! [position: 50 page-size: 10 min-size: 1 max-size: 100 visible?: true "
                   "vertical?: true parent: sb]  p/update-scroller s 0"),
              STATUS_OK);
    appkit::Scroller* vertical = scroll->scroller(true);
    ASSERT_TRUE(vertical);
    const uint64_t kCommand = 0x100000;
    struct Row {
        const char* what;
        std::function<void(headless::TestDriver&, Window*)> operate;
        const char* log;
    };
    const Row table[] = {
        {"field takes the focus",
         [&](auto&, Window* w) { ASSERT_TRUE(w->make_first_responder(dynamic_cast<appkit::Responder*>(field))); },
         "[[focus 0 none none \"\"]]"},
        // Each key gives the field key-down and key while the text is as
        // before it. Typing moves the caret without asking; select-all is
        // the user's selection.
        {"typed, then all selected",
         [&](auto& d, Window* w) {
             d.type(w, "hello");
             d.key(w, 0, "a", kCommand);
         },
         "[[key-down 72 #\"H\" none \"\"] [key 104 #\"h\" none \"\"] [key-down 69 #\"E\" none \"h\"] "
         "[key 101 #\"e\" none \"h\"] [key-down 76 #\"L\" none \"he\"] [key 108 #\"l\" none \"he\"] "
         "[key-down 76 #\"L\" none \"hel\"] [key 108 #\"l\" none \"hel\"] [key-down 79 #\"O\" none \"hell\"] "
         "[key 111 #\"o\" none \"hell\"] [key-down 65 #\"A\" none \"hello\"] [key 97 #\"a\" none \"hello\"] "
         "[select 0 none 1x5 \"hello\"]]"},
        {"tab to the next field",
         [&](auto& d, Window* w) { d.key(w, 48, "\t"); },
         "[[key-down 9 #\"^-\" 1x5 \"hello\"] [key 9 #\"^-\" 1x5 \"hello\"] [unfocus 0 none 1x5 \"hello\"] "
         "[focus 0 none none \"\"]]"},
        {"the backend gives the focus back",
         [&](auto&, Window* w) {
             objc::set_associated(w, backend::keys::kBackendChanging, field->id, objc::kAssign);
             ASSERT_TRUE(w->make_first_responder(dynamic_cast<appkit::Responder*>(field)));
             objc::set_associated(w, backend::keys::kBackendChanging, 0, objc::kAssign);
         },
         "[[unfocus 0 none none \"\"]]"},
        {"area focused, typed into and left",
         [&](auto&, Window* w) {
             gui::state().loop_started = true;
             ASSERT_TRUE(w->make_first_responder(text_view));
             // Text committed as an input method does, without key events.
             for (const char* t : {"a", "b"})
                 objc::send(text_view, objc::sel("insertText:"), static_cast<objc::Object*>(appkit::String::make(t)));
             ASSERT_TRUE(w->make_first_responder(nullptr));
             gui::state().loop_started = false;
         },
         "[[unfocus 0 none 1x5 \"hello\"] [focus 0 none none \"\"] [change 0 none none \"a\"] "
         "[change 0 none none \"ab\"] [unfocus 0 none none \"ab\"]]"},
        {"the face's timer fires",
         [&](auto&, Window*) { objc::send(base, objc::sel("on-timer:"), static_cast<objc::Object*>(nullptr)); },
         "[[time 0 none none none]]"},
        // A page click reports its part only; the view itself stays.
        {"scroller page clicked",
         [&](auto& d, Window*) { d.click_scroller(vertical, appkit::PART_INCREMENT_PAGE); },
         "[[scroll 0 page-down none none]]"},
        {"knob dragged to the top", [&](auto& d, Window*) { d.drag_knob(vertical, 0.0); },
         "[[scroll 1 track none none]]"},
        // The knob's position is read from the scroller object wherever the
        // collector has moved it since.
        {"knob dragged after collections",
         [&](auto& d, Window*) {
             ASSERT_EQ(eval("loop 300 [append/dup copy [] \"x\" 50]"), STATUS_OK);
             for (int i = 0; i < 3; i++) gc::collect();
             d.drag_knob(vertical, 49.0 / 91.0);
         },
         "[[scroll 50 track none none]]"},
        // A disabled button takes no press, but the release still reaches
        // the view's mouse-up.
        {"disabled button clicked",
         [&](auto& d, Window* w) {
             objc::set_associated(button, backend::keys::kDisabled, button->id, objc::kAssign);
             d.click(w, Point{160, 155});
             d.pump();
             objc::set_associated(button, backend::keys::kDisabled, 0, objc::kAssign);
         },
         "[[up 0 none none \"off\"] [up 0 none none \"w\"]]"},
    };
    ASSERT_EQ(eval("clear log"), STATUS_OK);
    for (const Row& r : table) {
        r.operate(*driver_, window());
        driver_->pump();
        EXPECT_EQ(take_log(), r.log) << r.what;
    }
    EXPECT_EQ(scroll->scroll_origin.y, 0) << "the scroll view leaves scrolling to the language";
    // The user's selection is recorded on the field for its destruction.
    EXPECT_EQ(objc::get_associated(field, backend::keys::kSelectionChanged), field->id);

    // The text synced from the field belongs to the face: a script's edit
    // of it reaches the face's handler.
    ASSERT_EQ(eval("append fd/text \"!\""), STATUS_OK);
    EXPECT_EQ(run("deep"), "[text append text appended]");

    // The face's cursor covers the view; a scroll view's the area beside
    // its scrollers.
    appkit::Cursor* hand = appkit::Cursor::named("pointingHand");
    for (appkit::View* v : {static_cast<appkit::View*>(other), static_cast<appkit::View*>(scroll)}) {
        objc::set_associated(v, backend::keys::kCursor, hand->id, objc::kAssign);
        objc::send(v, objc::sel("resetCursorRects"));
        ASSERT_EQ(v->cursor_rects.size(), 1u);
        EXPECT_EQ(v->cursor_rects[0].cursor, hand->id);
        EXPECT_EQ(v->cursor_rects[0].rect.size.width, v == scroll ? 85 : 80);
        objc::set_associated(v, backend::keys::kCursor, 0, objc::kAssign);
    }
}

// Text-list rows: the string items of a block or of a map (its keys and
// values in order, removed entries skipped); other values are no rows.
TEST_F(WidgetActionsTest, TextListRowsComeFromTheStringsOfItsData) {
    auto* rows = show("tl", "type: 'text-list offset: 10x10 size: 80x80 data: [\"x\" 1 \"y\"]", "w");
    ASSERT_TRUE(rows);
    auto* table = objc::resolve_as<appkit::TableView>(dynamic_cast<appkit::ScrollView*>(rows)->document);
    ASSERT_TRUE(table);
    struct Case {
        const char* data;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"[\"x\" 1 \"y\"]", {"x", "y"}},
        {"m: make map! [\"k\" \"v\" 3 \"w\" #a 4]", {"k", "v", "w"}},
        {"remove/key m \"k\"  m", {"w"}},
        {"make hash! [%f.txt <t> 5]", {"f.txt", "t"}},
        {"42", {}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(eval(std::string("tl/data: ") + c.data), STATUS_OK) << c.data;
        table->reload_data();
        ASSERT_EQ(table->rows, int64_t(c.rows.size())) << c.data;
        for (size_t i = 0; i < c.rows.size(); i++) {
            auto* s = dynamic_cast<appkit::String*>(table->value_at(int64_t(i)));
            ASSERT_TRUE(s) << c.data;
            EXPECT_EQ(s->utf8, c.rows[i]) << c.data;
        }
        EXPECT_EQ(table->value_at(int64_t(c.rows.size())), nullptr) << c.data;
    }
    // With a font the rows carry its attributes.
    ASSERT_EQ(eval("tl/data: [\"x\"]  tl/font: make font! [size: 20 color: 255.0.0]"), STATUS_OK);
    table->reload_data();
    auto* row = dynamic_cast<appkit::AttributedString*>(table->value_at(0));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->utf8, "x");
    ASSERT_TRUE(row->attributes.font);
    EXPECT_EQ(row->attributes.rgba & 0xFFFFFF, 0xFFu);
}

}  // namespace
}  // namespace kov::test

// Change functions of data, selection, colour, flags, pane and rate on
// shown faces, the face timer on the virtual clock, and the in-place list
// updates that edit single items of a shown list.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "backend/associated-keys.h"
#include "backend/gui.h"
#include "datatypes/word.h"
#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/run-loop.h"
#include "platform/presenter/test-driver.h"
#include "tests/unit/gui-fixture.h"

namespace kov::test {
namespace {

namespace keys = backend::keys;
using objc::Object;

// `f` is the face under test in window `w` (the fixture's show-in-window);
// a test sets facets, then the bits their handler would set, and updates.
const char* const kSetup =
    "log: copy []\n"
    "system/view/awake: func [e] [append log e/type  none]";

// Each test builds a face in script, assigns facets, sets the changed bits by hand and calls
// update-view, then inspects the native objects behind the face. Setting the bits directly lets a
// test choose exactly which change functions run.
class ChangeFunctionsTest : public GuiTest {
protected:
    // The script runs before each test body, so every test starts with an empty event log.
    void SetUp() override { start(kSetup); }

    // Returns the menu's titles in order, including the title item that a drop-list keeps at index
    // 0. That is why expected lists for a drop-list start with an extra entry.
    static std::vector<std::string> titles(appkit::PopUpButton* p) {
        std::vector<std::string> out;
        for (auto* item : p->item_menu()->items) out.push_back(item->title);
        return out;
    }
    // Builds a line such as "f/state/2: 16  p/update-view f" and evaluates it. The bits replace
    // whatever was pending instead of being added to it, so a caller has to pass every change it
    // wants applied.
    Status update(const char* face, uint32_t bits) {
        std::string s = std::string(face) + "/state/2: " + std::to_string(bits) + "  p/update-view " + face;
        return eval(s.c_str());
    }
};

using Items = std::vector<std::string>;

// One change per case: the face, the facet assignment and its bits, then
// what the widget shows and, optionally, a facet's molded value after.
struct Case {
    const char* name;
    // The face's spec block, handed to show-in-window, which makes the face f inside the window w.
    const char* spec;
    // Script run once the face is shown. If it starts with "w/", the window is updated instead of
    // the face. It may be empty, for rows that check a face just as it was made.
    const char* change;
    // Changed bits for the final update; 0 where the row expects nothing more to change.
    uint32_t bits;
    // Receives the native objects of f and w as plain objects; each check casts them to the widget
    // class it expects.
    std::function<void(Object* view, Object* window)> check;
    // A script expression evaluated after the update, whose molded result must equal facet_value.
    // Null skips the check.
    const char* facet_after = nullptr;
    const char* facet_value = nullptr;
};

// Walks one table of independent cases, each with a window of its own. The helpers below build the
// checks that several rows share.
TEST_F(ChangeFunctionsTest, EachChangeReachesItsWidget) {
    using gui::FACE_OBJ_COLOR;
    using gui::FACE_OBJ_DATA;
    using gui::FACE_OBJ_ENABLED;
    using gui::FACE_OBJ_FLAGS;
    using gui::FACE_OBJ_SELECTED;
    // Returns a check instead of making one. The expected value is captured by copy, because the
    // check runs long after this call has ended.
    auto state = [](int64_t s) {
        return [s](Object* v, Object*) { EXPECT_EQ(dynamic_cast<appkit::Button*>(v)->state, s); };
    };
    // The selected index counts from 0 here and from 1 in the face: f/selected of 2 is index 1,
    // and -1 means that nothing is selected.
    auto combo = [](Items items, std::string text, int64_t selected) {
        return [=](Object* v, Object*) {
            auto* c = dynamic_cast<appkit::ComboBox*>(v);
            EXPECT_EQ(c->items, items);
            EXPECT_EQ(c->string_value(), text);
            EXPECT_EQ(c->selected, selected);
        };
    };
    // With the title item at index 0, the face's selected number and the menu index agree: 2 is
    // the third entry. Selecting also copies the item's text into the title, so "a" and "b" with 2
    // selected read "b", "a", "b".
    auto popup = [](Items items, std::string text, int64_t selected) {
        return [=](Object* v, Object*) {
            auto* p = dynamic_cast<appkit::PopUpButton*>(v);
            EXPECT_EQ(titles(p), items);
            EXPECT_EQ(p->string_value(), text);
            EXPECT_EQ(p->selected, selected);
        };
    };
    // An area's native view is a scroll view; the caret colour belongs to the text view that is
    // its document.
    auto caret = [](uint32_t rgba) {
        return [rgba](Object* v, Object*) {
            auto* sv = dynamic_cast<appkit::ScrollView*>(v);
            EXPECT_EQ(objc::resolve_as<appkit::TextView>(sv->document)->insertion_point_rgba, rgba);
        };
    };
    const char* drop_list = "[type: 'drop-list size: 80x20 data: [\"a\" \"b\"]]";
    // Rows that need an earlier change applied first write the state and call update-view inside
    // their own script, leaving the last assignment to the loop. Some numbers are derived: a
    // slider of 20x200 at 25% stands at 0.25 * 200 = 50, and a calendar counts seconds from
    // 2001-01-01, so 2001-01-03 is two days, 172800.
    const std::vector<Case> cases = {
        {"a tri-state check with none shows mixed", "[type: 'check size: 50x20 flags: [tri-state] data: true]",
         "f/data: none", bit(FACE_OBJ_DATA), state(appkit::STATE_MIXED)},
        {"a plain check with none shows off", "[type: 'check size: 50x20 data: true]", "f/data: none",
         bit(FACE_OBJ_DATA), state(appkit::STATE_OFF)},
        {"a toggle takes any other value as on", "[type: 'toggle size: 50x20]", "f/data: 7", bit(FACE_OBJ_DATA),
         state(appkit::STATE_ON)},
        {"a radio turned off", "[type: 'radio size: 50x20 data: true]", "f/data: false", bit(FACE_OBJ_DATA),
         state(appkit::STATE_OFF)},
        {"a progress bar at a percent", "[type: 'progress size: 100x10]", "f/data: 40%", bit(FACE_OBJ_DATA),
         [](Object* v, Object*) { EXPECT_DOUBLE_EQ(dynamic_cast<appkit::ProgressIndicator*>(v)->value, 40.0); }},
        {"a progress bar keeps its value for other types", "[type: 'progress size: 100x10 data: 20%]",
         "f/data: \"x\"", bit(FACE_OBJ_DATA),
         [](Object* v, Object*) { EXPECT_DOUBLE_EQ(dynamic_cast<appkit::ProgressIndicator*>(v)->value, 20.0); }},
        {"a slider at a percent of its longer side", "[type: 'slider size: 20x200]", "f/data: 25%",
         bit(FACE_OBJ_DATA),
         [](Object* v, Object*) { EXPECT_DOUBLE_EQ(dynamic_cast<appkit::Slider*>(v)->value, 50.0); }},
        {"a drop-down's new items keep its text", "[type: 'drop-down size: 80x20 text: \"t\" data: [\"a\"]]",
         "f/data: [\"x\" 5 \"y\"]", bit(FACE_OBJ_DATA), combo({"x", "y"}, "t", -1)},
        {"a drop-down given empty data loses its items and keeps its text",
         "[type: 'drop-down size: 80x20 text: \"t\" data: [\"a\"]]", "f/data: []", bit(FACE_OBJ_DATA),
         combo({}, "t", -1)},
        {"a drop-list's items follow their title item", drop_list, "f/data: [\"c\" #d \"e\"]", bit(FACE_OBJ_DATA),
         popup({"", "c", "e"}, "", -1)},
        {"a drop-list's selected 2 selects its third item and shows it", drop_list, "f/selected: 2",
         bit(FACE_OBJ_SELECTED), popup({"b", "a", "b"}, "b", 2)},
        // Made with `selected` none, it shows its title item.
        {"a drop-list's selected past its items changes nothing", drop_list, "f/selected: 3",
         bit(FACE_OBJ_SELECTED), popup({"", "a", "b"}, "", 0)},
        {"a drop-down's selected shows the item", "[type: 'drop-down size: 80x20 data: [\"a\" \"b\"]]",
         "f/selected: 2", bit(FACE_OBJ_SELECTED), combo({"a", "b"}, "b", 1)},
        {"a drop-down's selected 0 deselects and keeps the text",
         "[type: 'drop-down size: 80x20 data: [\"a\" \"b\"]]", "f/selected: 2  f/state/2: 1024  p/update-view f  f/selected: 0",
         bit(FACE_OBJ_SELECTED), combo({"a", "b"}, "b", -1)},
        {"a text list loads its rows", "[type: 'text-list size: 80x80 data: [\"a\"]]",
         "f/data: [\"a\" \"b\" 3 \"c\"]", bit(FACE_OBJ_DATA),
         [](Object* v, Object*) {
             auto* sv = dynamic_cast<appkit::ScrollView*>(v);
             // Only strings become rows: of "a", "b", 3 and "c" the number is left out, which
             // gives 3.
             EXPECT_EQ(objc::resolve_as<appkit::TableView>(sv->document)->rows, 3);
         }},
        {"a calendar shows its date", "[type: 'calendar size: 200x200]", "f/data: 2001-01-03", bit(FACE_OBJ_DATA),
         [](Object* v, Object*) { EXPECT_DOUBLE_EQ(dynamic_cast<appkit::DatePicker*>(v)->date, 2 * 86400.0); }},
        {"a calendar clamps the year", "[type: 'calendar size: 200x200]", "f/data: 1500-01-01", bit(FACE_OBJ_DATA),
         [](Object* v, Object*) {
             // 1601-01-01 is 146,097 days (400 years) before 2001-01-01.
             EXPECT_DOUBLE_EQ(dynamic_cast<appkit::DatePicker*>(v)->date, -146097 * 86400.0);
         }},
        {"an area on a dark colour gets a white caret", "[type: 'area size: 80x80]", "f/color: 50.200.200",
         bit(FACE_OBJ_COLOR), caret(0xFFFFFFFFu)},
        {"an area on a light colour gets a black caret", "[type: 'area size: 80x80 color: 0.0.0]",
         "f/color: 200.200.200", bit(FACE_OBJ_COLOR), caret(0xFF000000u)},
        {"an area without colour counts as white", "[type: 'area size: 80x80 color: 0.0.0]", "f/color: none",
         bit(FACE_OBJ_COLOR), caret(0xFF000000u)},
        {"a disabled area greys its text", "[type: 'area size: 80x80]", "f/enabled?: false", bit(FACE_OBJ_ENABLED),
         [](Object* v, Object*) {
             auto* tv = objc::resolve_as<appkit::TextView>(dynamic_cast<appkit::ScrollView*>(v)->document);
             EXPECT_FALSE(tv->editable);
             // Compared with the system's named colour, not a fixed number, so the check follows
             // whatever the platform defines.
             EXPECT_EQ(tv->text_rgba, appkit::Color::named("disabledControlText")->rgba());
         }},
        {"a window's selected face takes the focus", "[type: 'field size: 80x20]", "w/selected: f",
         bit(FACE_OBJ_SELECTED),
         [](Object* v, Object* w) {
             auto* win = dynamic_cast<appkit::Window*>(w);
             // In AppKit a focused text field is edited through a separate text view, the field
             // editor, which becomes the first responder. The field is therefore found through
             // editing_for and not by comparing responders.
             auto* editor = objc::resolve_as<appkit::TextView>(win->first_responder);
             ASSERT_NE(editor, nullptr);
             EXPECT_EQ(editor->editing_for, v->id);
         }},
        {"a window's selected none takes the focus from the controls", "[type: 'field size: 80x20]",
         "w/selected: f  w/state/2: 1024  p/update-view w  w/selected: none", bit(FACE_OBJ_SELECTED),
         [](Object*, Object* w) {
             objc::Id first = dynamic_cast<appkit::Window*>(w)->first_responder;
             // Without a focused control the window may be its own first responder or have none;
             // both count as focus taken away.
             EXPECT_TRUE(first == 0 || first == w->id) << first;
         }},
        {"a field takes its font and the font's colour", "[type: 'field size: 80x20 text: \"x\"]",
         "f/font: make font! [size: 20 color: 200.0.0]", bit(gui::FACE_OBJ_FONT),
         [](Object* v, Object*) {
             auto* field = dynamic_cast<appkit::TextField*>(v);
             EXPECT_NE(objc::resolve(field->font), nullptr);
             // Colours are packed with red in the lowest byte and alpha in the highest, so 200.0.0
             // becomes 0xFF0000C8, C8 being 200.
             EXPECT_EQ(field->text_rgba, 0xFF0000C8u);
             EXPECT_EQ(field->string_value(), "x");
         }},
        {"a window with a font still takes its title", "[type: 'base size: 10x10]",
         "w/font: make font! [size: 12]  w/text: \"T\"", bit(gui::FACE_OBJ_FONT) | bit(gui::FACE_OBJ_TEXT),
         [](Object*, Object* w) { EXPECT_EQ(dynamic_cast<appkit::Window*>(w)->title, "T"); }},
        {"a text list's rows take its font's line height", "[type: 'text-list size: 80x80 data: [\"a\"]]",
         "f/font: make font! [size: 30]", bit(gui::FACE_OBJ_FONT),
         [](Object* v, Object*) {
             auto* sv = dynamic_cast<appkit::ScrollView*>(v);
             // A line is taller than its font size, and by how much depends on the font, so only
             // the lower bound of 30 is checked.
             EXPECT_GT(objc::resolve_as<appkit::TableView>(sv->document)->row_height, 30.0);
         }},
        {"a button's options: a standard cursor and a control size with the rounded bezel",
         "[type: 'button size: 60x20]", "f/options: [cursor: hand class: small]", bit(gui::FACE_OBJ_OPTIONS),
         [](Object* v, Object*) {
             auto* b = dynamic_cast<appkit::Button*>(v);
             EXPECT_EQ(b->bezel_style, 1);
             EXPECT_EQ(b->control_size, 1);
             auto* cursor = objc::resolve_as<appkit::Cursor>(objc::get_associated(v, keys::kCursor));
             ASSERT_NE(cursor, nullptr);
             // The script's `hand` maps to the platform's own cursor name.
             EXPECT_EQ(cursor->name, "pointingHand");
         }},
        {"options of odd length or without set-words set nothing", "[type: 'button size: 60x20 options: [cursor: hand]]",
         "f/options: [cursor: hand class:]  f/state/2: 4096  p/update-view f  f/options: [cursor hand]",
         bit(gui::FACE_OBJ_OPTIONS),
         [](Object* v, Object*) {
             // The script applies two malformed blocks in turn, one of odd length and one with a
             // plain word as its key. Neither may set the bezel that `class: small` gives in the
             // row above, nor leave a cursor attached.
             EXPECT_EQ(dynamic_cast<appkit::Button*>(v)->bezel_style, 2);
             EXPECT_EQ(objc::get_associated(v, keys::kCursor), 0u);
         }},
        {"an image cursor has its hot spot in the middle; a base takes a layer",
         "[type: 'base size: 20x20]", "f/options: compose [cursor: (make image! 5x4) accelerated: (true)]",
         bit(gui::FACE_OBJ_OPTIONS),
         [](Object* v, Object*) {
             auto* cursor = objc::resolve_as<appkit::Cursor>(objc::get_associated(v, keys::kCursor));
             ASSERT_NE(cursor, nullptr);
             // Half the image size in whole points: 5 / 2 gives 2 and 4 / 2 gives 2.
             EXPECT_EQ(cursor->hot_spot.x, 2);
             EXPECT_EQ(cursor->hot_spot.y, 2);
             EXPECT_TRUE(dynamic_cast<appkit::View*>(v)->wants_layer);
         }},
        {"a button's image at its natural size", "[type: 'button size: 60x20]", "f/image: make image! 4x2",
         bit(gui::FACE_OBJ_IMAGE),
         [](Object* v, Object*) {
             // The image has to keep its own 4x2 size and not be stretched to the 60x20 button.
             auto* img = objc::resolve_as<appkit::Image>(dynamic_cast<appkit::Button*>(v)->image);
             ASSERT_NE(img, nullptr);
             EXPECT_EQ(img->size.width, 4);
             EXPECT_EQ(img->size.height, 2);
         }},
        {"a button's image removed", "[type: 'button size: 60x20 image: none]",
         "f/image: make image! 4x2  f/state/2: 16  p/update-view f  f/image: 3", bit(gui::FACE_OBJ_IMAGE),
         [](Object* v, Object*) { EXPECT_EQ(dynamic_cast<appkit::Button*>(v)->image, 0u); }},
        {"a calendar made without a date shows today and holds it", "[type: 'calendar size: 200x200 data: 3]", "",
         0, [](Object*, Object*) {}, "f/data = now/date", "true"},
        {"a drop-list made with a selection shows it", "[type: 'drop-list size: 80x20 data: [\"a\" \"b\"] selected: 2]",
         "", 0, popup({"b", "a", "b"}, "b", 2)},
        {"a password field shows its plain twin with the text and the focus",
         "[type: 'field size: 80x20 flags: [password] text: \"secret\"]", "f/flags: none", bit(FACE_OBJ_FLAGS),
         [](Object* v, Object* w) {
             // Dropping the password flag does not replace the native field. A second, plain field
             // is attached to it, and the two trade visibility, so native("f") is still the
             // password field, now hidden.
             auto* plain = objc::resolve_as<appkit::TextField>(objc::get_associated(v, keys::kPlainTwin));
             ASSERT_NE(plain, nullptr);
             EXPECT_TRUE(dynamic_cast<appkit::View*>(v)->hidden);
             EXPECT_FALSE(plain->hidden);
             EXPECT_EQ(plain->string_value(), "secret");
             auto* editor = objc::resolve_as<appkit::TextView>(dynamic_cast<appkit::Window*>(w)->first_responder);
             ASSERT_NE(editor, nullptr);
             EXPECT_EQ(editor->editing_for, plain->id);
             // The caret stands after the last character: "secret" has 6.
             EXPECT_EQ(editor->selection.location, 6);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case shows a new window and so rebinds f and w. Native objects have to be looked
        // up after this line, not kept from an earlier case.
        ASSERT_EQ(eval((std::string("show-in-window ") + c.spec).c_str()), STATUS_OK);
        std::string change = c.change;
        ASSERT_EQ(eval(change.c_str()), STATUS_OK);
        // A search limited to position 0 is a prefix test: "w/selected: f" updates the window,
        // "f/data: none" the face.
        const char* face = change.rfind("w/", 0) == 0 ? "w" : "f";
        // Runs with bits of 0 too, which shows that an update without changes leaves a newly made
        // face as it is.
        ASSERT_EQ(update(face, c.bits), STATUS_OK);
        c.check(native("f"), native("w"));
        // A finished update leaves no changed bit behind, or the next one would apply the same
        // change again.
        EXPECT_EQ(run((std::string(face) + "/state/2").c_str()), "0");
        // The mark must be off again once update-view has returned, whichever change function ran.
        EXPECT_EQ(objc::get_associated(native(face), keys::kBackendChanging), 0u);
        if (c.facet_after) {
            EXPECT_EQ(run(c.facet_after), c.facet_value);
        }
    }
}

// An area's font goes into its text storage: the whole text takes the
// font's attributes (font, colour, decorations), and so does text typed or
// set after; a new font replaces them over the whole text.
TEST_F(ChangeFunctionsTest, AnAreasFontCoversItsTextAndWhatIsTypedAfter) {
    ASSERT_EQ(eval("show-in-window [type: 'area size: 120x60 text: \"hello\" "
                   "font: make font! [size: 12 style: [bold underline] color: 200.0.0]]"),
              STATUS_OK);
    auto* sv = dynamic_cast<appkit::ScrollView*>(native("f"));
    ASSERT_NE(sv, nullptr);
    auto* tv = objc::resolve_as<appkit::TextView>(sv->document);
    ASSERT_NE(tv, nullptr);
    // A copy, not a reference, so that it still describes the first font after the font is
    // replaced further down.
    const appkit::TextAttributes first = tv->typing_attributes();
    EXPECT_NE(objc::resolve(first.font), nullptr);
    EXPECT_EQ(first.rgba, 0xFF0000C8u);
    EXPECT_TRUE(first.underline);
    EXPECT_FALSE(first.strike);
    // True only when a single run spans the whole text with equal attributes. Text inserted with
    // other attributes would split it: " world" typed after "hello" must give one run of 11, not
    // runs of 5 and 6.
    auto covered_by = [&](const appkit::TextAttributes& a) {
        const auto& runs = tv->attribute_runs();
        return runs.size() == 1 && runs[0].length == int64_t(tv->text.size()) && runs[0].attributes == a;
    };
    EXPECT_TRUE(covered_by(first));

    auto* w = dynamic_cast<appkit::Window*>(native("w"));
    // Typed keys go to the first responder, so the text view needs the focus before the driver
    // types.
    ASSERT_TRUE(w && w->make_first_responder(tv));
    // An empty selection at 5, the end of "hello", so the typing appends and replaces nothing.
    tv->set_selection(objc::Range{5, 0});
    driver_->type(w, " world");
    // Lets the pending events run; the face's text is read only after that.
    driver_->pump();
    EXPECT_EQ(run("f/text"), "\"hello world\"");
    EXPECT_TRUE(covered_by(first));

    ASSERT_EQ(eval("f/text: \"new text\""), STATUS_OK);
    ASSERT_EQ(update("f", bit(gui::FACE_OBJ_TEXT)), STATUS_OK);
    EXPECT_EQ(tv->text, u"new text");
    // Setting the text from the face replaces the whole content, and the new content must still
    // carry the font set earlier.
    EXPECT_TRUE(covered_by(first));

    ASSERT_EQ(eval("f/font: make font! [size: 20 style: 'strike]"), STATUS_OK);
    ASSERT_EQ(update("f", bit(gui::FACE_OBJ_FONT)), STATUS_OK);
    const appkit::TextAttributes second = tv->typing_attributes();
    // The new font states neither a colour nor an underline, so both fall back to black and off.
    // Nothing of the old font may be merged into the new one.
    EXPECT_NE(second.font, first.font);
    EXPECT_EQ(second.rgba, 0xFF000000u);
    EXPECT_FALSE(second.underline);
    EXPECT_TRUE(second.strike);
    EXPECT_TRUE(covered_by(second));
}

// A base whose options hold `caret` reports its place and size to the
// caret record; its position stays while text is being composed.
TEST_F(ChangeFunctionsTest, TheCaretFaceKeepsTheCaretRecord) {
    // A reference to the shared state, so the reads below see each update without fetching it
    // again.
    gui::State& st = gui::state();
    ASSERT_EQ(eval("show-in-window [type: 'base offset: 3x4 size: 1x10 options: [caret 1]]"), STATUS_OK);
    // Making the face already fills in the record; no update is needed for the first position.
    EXPECT_EQ(st.caret_x, 3);
    EXPECT_EQ(st.caret_y, 4);
    ASSERT_EQ(eval("f/offset: 7x8  f/size: 2x12"), STATUS_OK);
    // Both bits go into one update, so the record has to follow a move and a resize that arrive
    // together.
    ASSERT_EQ(update("f", bit(gui::FACE_OBJ_OFFSET) | bit(gui::FACE_OBJ_SIZE)), STATUS_OK);
    EXPECT_EQ((std::vector<double>{st.caret_x, st.caret_y, st.caret_width, st.caret_height}),
              (std::vector<double>{7, 8, 2, 12}));
    // Stands for text being composed. The move to 9x9 then must not reach the record, which keeps
    // the 7 of the move before.
    st.marked_text = true;
    ASSERT_EQ(eval("f/offset: 9x9"), STATUS_OK);
    ASSERT_EQ(update("f", bit(gui::FACE_OBJ_OFFSET)), STATUS_OK);
    EXPECT_EQ(st.caret_x, 7);
    // The state is shared, so the flag is cleared again before the next face moves; otherwise the
    // check on g would pass merely because the record is frozen.
    st.marked_text = false;
    // Another base moves without touching the record.
    ASSERT_EQ(eval("g: mk [type: 'base offset: 1x1 size: 5x5]  g/state: reduce [p/make-view g w/state/1 0 none false]  "
                   "g/offset: 50x50"),
              STATUS_OK);
    // This base has no `caret` among its options, so its move to 50x50 must leave the record at 7.
    ASSERT_EQ(update("g", bit(gui::FACE_OBJ_OFFSET)), STATUS_OK);
    EXPECT_EQ(st.caret_x, 7);
}

// A window's menu change keeps the menu bar and records the application's
// main menu as the one in use; a pop-up menu is no menu bar.
TEST_F(ChangeFunctionsTest, AMenuBarChangeRecordsTheMainMenu) {
    ASSERT_EQ(eval("show-in-window [type: 'base size: 10x10]"), STATUS_OK);
    auto* app = appkit::Application::shared();
    ASSERT_NE(app, nullptr);
    // The application keeps the menu's reference.
    objc::Id main_menu = appkit::Menu::make("main")->id;
    app->main_menu = main_menu;
    // Cleared first, so that a later value can only come from the menu change under test.
    gui::state().main_menu = 0;
    ASSERT_EQ(eval("w/menu: [popup \"Open\" open]"), STATUS_OK);
    ASSERT_EQ(update("w", bit(gui::FACE_OBJ_MENU)), STATUS_OK);
    // The leading `popup` makes this a context menu, so nothing is recorded. The next menu,
    // without it, is a menu bar.
    EXPECT_EQ(gui::state().main_menu, 0u);
    ASSERT_EQ(eval("w/menu: [\"File\" [\"Open\" open]]"), STATUS_OK);
    ASSERT_EQ(update("w", bit(gui::FACE_OBJ_MENU)), STATUS_OK);
    EXPECT_EQ(gui::state().main_menu, main_menu);
}

TEST_F(ChangeFunctionsTest, APaneChangeReordersAndDropsSubviews) {
    ASSERT_EQ(eval("a: mk [type: 'base size: 10x10]  b: mk [type: 'base size: 10x10]  "
                   "c: mk [type: 'base size: 10x10]  "
                   "w: realise mk [type: 'window size: 100x100 pane: reduce [a b c]] p/make-null-handle"),
              STATUS_OK);
    auto* content = dynamic_cast<appkit::Window*>(native("w"))->content_view();
    ASSERT_EQ(content->subviews.size(), 3u);
    // Goes from a, b, c to c, a in a single change, which covers both a removal and a new order.
    ASSERT_EQ(eval("w/pane: reduce [c a]"), STATUS_OK);
    ASSERT_EQ(update("w", bit(gui::FACE_OBJ_PANE)), STATUS_OK);
    ASSERT_EQ(content->subviews.size(), 2u);
    // The subviews follow the order of the pane block, so position 0 must hold the view of c.
    EXPECT_EQ(content->subviews[0], native("c"));
    EXPECT_EQ(content->subviews[1], native("a"));
}

// The face timer on the driver's clock: `wait` lets the loop run the due
// timers, each sending a `time` event.
TEST_F(ChangeFunctionsTest, RateFiresTimeEventsOnTheVirtualClock) {
    ASSERT_EQ(eval("show-in-window [type: 'base size: 10x10]"), STATUS_OK);
    // Counts the "time" entries logged since the log was last taken. Taking it also starts the
    // next count from zero.
    auto time_events = [&]() {
        std::string log = take_log();
        size_t n = 0;
        for (size_t at = log.find("time"); at != std::string::npos; at = log.find("time", at + 1)) n++;
        return n;
    };
    ASSERT_EQ(eval("f/rate: 10"), STATUS_OK);
    ASSERT_EQ(update("f", bit(gui::FACE_OBJ_RATE)), STATUS_OK);
    // Drops whatever the log gathered before the wait, so that only the timer's events are
    // counted.
    take_log();
    // A rate of 10 means ten events a second, at 0.1, 0.2 and so on up to 1.0. The extra 0.05
    // keeps the end of the wait away from a firing, where rounding could add or lose one.
    ASSERT_EQ(eval("wait 1.05"), STATUS_OK);
    EXPECT_EQ(time_events(), 10u);
    // A time value is the interval itself, not a frequency: every 2 seconds, so a wait of 5 sees
    // events at 2 and 4.
    ASSERT_EQ(eval("f/rate: 0:0:2"), STATUS_OK);
    ASSERT_EQ(update("f", bit(gui::FACE_OBJ_RATE)), STATUS_OK);
    ASSERT_EQ(eval("wait 5"), STATUS_OK);
    EXPECT_EQ(time_events(), 2u);
    // The new rate replaces the earlier timer; two would be left if it were only added.
    EXPECT_EQ(appkit::loop::timer_count(), 1u);

    // A bad rate raises, leaves no timer and keeps every changed bit.
    const std::pair<const char*, const char*> bad_rates[] = {
        {"0", "0"}, {"-1", "-1"}, {"0:0:0", "0:00:00"}, {"\"fast\"", "\"fast\""}};
    for (const auto& [bad, shown] : bad_rates) {
        SCOPED_TRACE(bad);
        // Two bits are pending although only the rate is bad, to show that the failed update
        // clears neither.
        uint32_t bits = bit(gui::FACE_OBJ_RATE) | bit(gui::FACE_OBJ_TEXT);
        ASSERT_EQ(eval((std::string("f/rate: ") + bad + "  f/state/2: " + std::to_string(bits)).c_str()), STATUS_OK);
        // The error carries the offending value, molded: 0:0:0 reads back as 0:00:00, hence the
        // second column of the table.
        EXPECT_EQ(run("e: try [p/update-view f]  reduce [e/id e/arg1]"), std::string("[invalid-facet-type ") + shown + "]");
        EXPECT_EQ(run("f/state/2"), std::to_string(bits));
        EXPECT_EQ(objc::get_associated(native("f"), keys::kFaceTimer), 0u);
        // On the first pass the 2 second timer from above is still running, so this also shows
        // that a bad rate stops the timer it was meant to replace.
        EXPECT_EQ(appkit::loop::timer_count(), 0u);
    }
    // A password field's timer is its own, not its plain twin's.
    ASSERT_EQ(eval("pw: mk [type: 'field size: 80x20 flags: [password] rate: 1]  "
                   "pw/state: reduce [p/make-view pw w/state/1 0 none false]"),
              STATUS_OK);
    EXPECT_EQ(appkit::loop::timer_count(), 1u);
    // The timer is attached to the password field's own native object.
    EXPECT_NE(objc::get_associated(native("pw"), keys::kFaceTimer), 0u);
    ASSERT_EQ(eval("pw/rate: none"), STATUS_OK);
    // Stops this timer too, so that the counts further down concern f alone.
    ASSERT_EQ(update("pw", bit(gui::FACE_OBJ_RATE)), STATUS_OK);
    // A face is not made with a bad rate.
    EXPECT_EQ(run("e: try [realise mk [type: 'base rate: -3] w/state/1]  reduce [e/id e/arg1]"),
              "[invalid-facet-type -3]");
    // None stops the timer.
    ASSERT_EQ(eval("f/rate: 5"), STATUS_OK);
    ASSERT_EQ(update("f", bit(gui::FACE_OBJ_RATE)), STATUS_OK);
    EXPECT_EQ(appkit::loop::timer_count(), 1u);
    ASSERT_EQ(eval("f/rate: none"), STATUS_OK);
    ASSERT_EQ(update("f", bit(gui::FACE_OBJ_RATE)), STATUS_OK);
    EXPECT_EQ(appkit::loop::timer_count(), 0u);
    take_log();
    // A full second at the earlier rate of 5 would have logged five events; none may arrive.
    ASSERT_EQ(eval("wait 1"), STATUS_OK);
    EXPECT_EQ(time_events(), 0u);
}

// In-place edits of a shown list's data through the view layer's own
// handlers: a drop-down or drop-list updates the items the edit touched.
TEST_F(ChangeFunctionsTest, InPlaceEditsOfListDataUpdateSingleItems) {
    // Uses the view layer's own window, not show-in-window and update. Editing the data block is
    // enough here, and no changed bit is set by hand.
    ASSERT_EQ(eval("lw: make face! [type: 'window size: 200x200 pane: reduce [\n"
                   "  dd: make face! [type: 'drop-down size: 80x20 text: \"t\" data: [\"a\" \"b\"]]\n"
                   "  dl: make face! [type: 'drop-list size: 80x20 data: [\"a\" \"b\"]]\n"
                   "  tl: make face! [type: 'text-list size: 80x80 data: [\"a\" \"b\" \"c\"]]]]\n"
                   "view/no-wait lw"),
              STATUS_OK);
    auto* c = dynamic_cast<appkit::ComboBox*>(native("dd"));
    auto* pl = dynamic_cast<appkit::PopUpButton*>(native("dl"));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(pl, nullptr);
    // One script edit and the lists it must leave. The edits build on one another, so rows cannot
    // be reordered or dropped without changing those after them.
    struct Edit {
        const char* code;
        Items combo;  // the drop-down's items after
        Items popup;  // the drop-list's menu after (title item first)
    };
    // The 5 is stored in the data but shown by neither list, so positions in the data and in the
    // widget can differ. Traced: after the insert the data is z, a, b, c, 5. Appending "!" to item
    // 3 changes the string b in place, removing at 2 takes out a, and removing the 5 changes no
    // visible item.
    const Edit edits[] = {
        {"append dd/data \"c\"  append dl/data \"c\"", {"a", "b", "c"}, {"", "a", "b", "c"}},
        {"append dd/data 5  append dl/data 5", {"a", "b", "c"}, {"", "a", "b", "c"}},
        {"insert dd/data \"z\"  insert dl/data \"z\"", {"z", "a", "b", "c"}, {"", "z", "a", "b", "c"}},
        {"append dd/data/3 \"!\"  append dl/data/3 \"!\"", {"z", "a", "b!", "c"}, {"", "z", "a", "b!", "c"}},
        {"remove at dd/data 2  remove at dl/data 2", {"z", "b!", "c"}, {"", "z", "b!", "c"}},
        {"remove find dd/data 5  remove find dl/data 5", {"z", "b!", "c"}, {"", "z", "b!", "c"}},
        {"poke dd/data 1 \"y\"  poke dl/data 1 \"y\"", {"y", "b!", "c"}, {"", "y", "b!", "c"}},
        {"clear dd/data  clear dl/data", {}, {""}},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.code);
        // Reset before each edit, so the check below sees a repaint caused by this edit and not by
        // an earlier one.
        c->needs_display = false;
        ASSERT_EQ(eval(e.code), STATUS_OK);
        EXPECT_EQ(c->items, e.combo);
        EXPECT_EQ(titles(pl), e.popup);
        // Every edit repaints the list, also one that adds no item.
        EXPECT_TRUE(c->needs_display);
    }
    // The drop-down started with the text "t". After this series of edits, ending in clear, it is
    // empty, whereas the table test above keeps the text when the whole data block is replaced by
    // an empty one.
    EXPECT_EQ(c->string_value(), "");

    // A text list takes removals at its next full update only.
    auto* table = objc::resolve_as<appkit::TableView>(dynamic_cast<appkit::ScrollView*>(native("tl"))->document);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows, 3);
    ASSERT_EQ(eval("remove tl/data"), STATUS_OK);
    // The data is down to two strings, but the table still reports its old count.
    EXPECT_EQ(table->rows, 3);
    ASSERT_EQ(eval("append tl/data [\"d\" \"e\"]"), STATUS_OK);
    // The append reloads the count from the data: b, c, d and e make 4. Adding two to the stale
    // count would have given 5.
    EXPECT_EQ(table->rows, 4);
    // Closes the window this test opened through the view layer.
    ASSERT_EQ(eval("unview/all"), STATUS_OK);
}

}  // namespace
}  // namespace kov::test

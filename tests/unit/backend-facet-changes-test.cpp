// Facet changes applied to shown faces: the changed bits in state/2 reach
// the native views in the fixed facet order and are cleared, except for a
// window's geometry during a full-screen transition.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "backend/associated-keys.h"
#include "backend/gui.h"
#include "datatypes/integer.h"
#include "datatypes/word.h"
#include "platform/appkit/controls.h"
#include "platform/presenter/test-driver.h"
#include "runtime/collector.h"
#include "runtime/slots.h"
#include "tests/unit/gui-fixture.h"

namespace kov::test {
namespace {

namespace keys = backend::keys;
using gui::FACE_OBJ_COLOR;
using gui::FACE_OBJ_ENABLED;
using gui::FACE_OBJ_FLAGS;
using gui::FACE_OBJ_OFFSET;
using gui::FACE_OBJ_SIZE;
using gui::FACE_OBJ_TEXT;
using gui::FACE_OBJ_TYPE;
using gui::FACE_OBJ_VISIBLE;
using objc::Object;

// A test shows a face in a window (the fixture's show-in-window), sets a
// facet and the bit its handler would set, then updates.
class FacetChangesTest : public GuiTest {
protected:
    void SetUp() override { start(""); }

    // Sets the face's changed bits and hands it to update-view.
    void update(const char* face, uint32_t bits) {
        // Assigning state/2 replaces whatever bits stood there instead of adding to them, so the
        // update sees exactly the mask passed in. For example, update("w", 8) evaluates
        // "w/state/2: 8  p/update-view w".
        std::string s = std::string(face) + "/state/2: " + std::to_string(bits) + "  p/update-view " + face;
        // An ASSERT in a void helper returns only from the helper, so after a failure here the
        // calling test still runs on to its own checks.
        ASSERT_EQ(eval(s.c_str()), STATUS_OK);
    }
};

TEST_F(FacetChangesTest, OffsetIsAppliedBeforeTextAndTheBitsEndAtZero) {
    ASSERT_EQ(eval("show-in-window [type: 'field offset: 1x1 size: 80x20 text: \"old\"]"), STATUS_OK);
    auto* field = dynamic_cast<appkit::TextField*>(native("f"));
    ASSERT_NE(field, nullptr);
    // Showing the field may already have sent calls to it; dropping them leaves only what the
    // update sends in the log.
    driver_->clear_calls();
    // The text is assigned before the offset on purpose. The frame is expected first below, so the
    // order has to come from the update and not from the order in which the script changed the
    // facets.
    ASSERT_EQ(eval("f/text: \"new\"  f/offset: 30x40"), STATUS_OK);
    update("f", bit(FACE_OBJ_TEXT) | bit(FACE_OBJ_OFFSET));
    std::vector<std::string> calls;
    // The log covers other targets too, so it is narrowed to this field. Comparing the whole list
    // then also catches a repeated or additional call, not just a wrong order.
    for (const auto& c : driver_->calls())
        if (c.target == field->id) calls.push_back(c.selector);
    EXPECT_EQ(calls, (std::vector<std::string>{"setFrame:", "setStringValue:"}));
    EXPECT_EQ(field->string_value(), "new");
    EXPECT_EQ(field->frame.origin.x, 30);
    EXPECT_EQ(field->frame.origin.y, 40);
    EXPECT_EQ(run("f/state/2"), "0");
    // The mark that keeps the widget from reporting the change is gone.
    EXPECT_EQ(objc::get_associated(field, keys::kBackendChanging), 0u);
}

// One facet change per case: the face (made by `show-in-window`, so `f` is
// the face and `w` its window), the facet assignment and the bits it sets,
// then what the native view shows.
struct Case {
    const char* name;
    const char* spec;
    // The first two characters decide which face is updated: "w/" selects the window, anything
    // else the face f. One case therefore has to keep all its assignments on the same face.
    const char* change;
    uint32_t bits;
    std::function<void(FacetChangesTest*, Object* view, Object* window)> check;
    // Null skips the facet check. When it is set, facet_value must be set too, because the loop
    // compares against it without testing it.
    const char* facet_after = nullptr;  // Kov expression and its molded value
    const char* facet_value = nullptr;
};

TEST_F(FacetChangesTest, EachFacetReachesItsWidget) {
    // The loop shows a new window for each case, so f and w name fresh faces every time and a case
    // starts from its own spec, not from what the previous one left.
    const std::vector<Case> cases = {
        {"a tall button gets the square bezel", "[type: 'button size: 60x20 text: \"b\"]", "f/size: 60x40",
         bit(FACE_OBJ_SIZE),
         [](FacetChangesTest*, Object* v, Object*) {
             auto* b = dynamic_cast<appkit::Button*>(v);
             EXPECT_EQ(b->bezel_style, 2);
             EXPECT_EQ(b->frame.size.height, 40);
             // The mark is the view's own id, so any nonzero value means the size came from a
             // pair. The next case checks that a point size brings it back to 0.
             EXPECT_EQ(objc::get_associated(b, keys::kSizeIsPair), b->id);
         }},
        {"a point size clears the pair mark", "[type: 'base size: 10x10]", "f/size: make point2D! [20.5 30]", bit(FACE_OBJ_SIZE),
         [](FacetChangesTest*, Object* v, Object*) {
             // The fraction has to survive: 20.5 must not be rounded on its way to the frame.
             EXPECT_EQ(dynamic_cast<appkit::View*>(v)->frame.size.width, 20.5);
             EXPECT_EQ(objc::get_associated(v, keys::kSizeIsPair), 0u);
         }},
        {"a window's colour drops its alpha", "[type: 'base size: 10x10]", "w/color: 10.20.30.40",
         bit(FACE_OBJ_COLOR),
         [](FacetChangesTest*, Object*, Object* w) {
             // Only the presence of a native background is checked here. The loss of the alpha
             // shows in the facet itself, whose fourth part goes from 40 to 0.
             EXPECT_NE(dynamic_cast<appkit::Window*>(w)->background, 0u);
         },
         "w/color", "10.20.30.0"},
        {"a dark colour gives a scrollable face dark scrollers",
         "[type: 'rich-text size: 100x100 flags: [scrollable] color: 250.250.250]", "f/color: 0.43.54",
         bit(FACE_OBJ_COLOR),
         [](FacetChangesTest*, Object* v, Object*) {
             // The scrollable flag makes the native view of the face a scroll view. The face
             // starts out light, so the dark setting must come from the change of colour.
             auto* sv = dynamic_cast<appkit::ScrollView*>(v);
             ASSERT_TRUE(sv);
             EXPECT_TRUE(sv->dark_scrollers);
         }},
        {"a light colour gives them back light ones",
         "[type: 'base size: 100x100 flags: [scrollable] color: 0.0.0]", "f/color: 240.240.240",
         bit(FACE_OBJ_COLOR),
         [](FacetChangesTest*, Object* v, Object*) {
             auto* sv = dynamic_cast<appkit::ScrollView*>(v);
             ASSERT_TRUE(sv);
             EXPECT_FALSE(sv->dark_scrollers);
         }},
        {"a window's title", "[type: 'base size: 10x10]", "w/text: \"Title\"", bit(FACE_OBJ_TEXT),
         [](FacetChangesTest*, Object*, Object* w) { EXPECT_EQ(dynamic_cast<appkit::Window*>(w)->title, "Title"); }},
        {"a window moves with its top left at the offset", "[type: 'base size: 10x10]", "w/offset: 70x80",
         bit(FACE_OBJ_OFFSET),
         [](FacetChangesTest*, Object*, Object* w) {
             auto* win = dynamic_cast<appkit::Window*>(w);
             EXPECT_EQ(win->frame.origin.x, 70);
             // The native y axis runs upwards from the bottom of the screen and origin is the
             // lower left corner, so the top edge is origin.y plus the height. With a screen 900
             // high, an offset of 80 puts the top edge at 820.
             EXPECT_EQ(win->frame.origin.y + win->frame.size.height, gui::state().screen_height - 80);
         }},
        {"a disabled field", "[type: 'field size: 50x20]", "f/enabled?: false", bit(FACE_OBJ_ENABLED),
         [](FacetChangesTest*, Object* v, Object*) {
             EXPECT_FALSE(dynamic_cast<appkit::Control*>(v)->enabled);
             // As with the size mark, the view's own id stands for "set" and 0 for "not set";
             // enabling the field again must remove it.
             EXPECT_EQ(objc::get_associated(v, keys::kDisabled), v->id);
         }},
        {"a field enabled again", "[type: 'field size: 50x20 enabled?: false]", "f/enabled?: true",
         bit(FACE_OBJ_ENABLED),
         [](FacetChangesTest*, Object* v, Object*) {
             EXPECT_TRUE(dynamic_cast<appkit::Control*>(v)->enabled);
             EXPECT_EQ(objc::get_associated(v, keys::kDisabled), 0u);
         }},
        {"a hidden base", "[type: 'base size: 10x10]", "f/visible?: false", bit(FACE_OBJ_VISIBLE),
         [](FacetChangesTest*, Object* v, Object*) { EXPECT_TRUE(dynamic_cast<appkit::View*>(v)->hidden); }},
        {"a hidden check keeps its place and takes no clicks", "[type: 'check size: 50x20]", "f/visible?: false",
         bit(FACE_OBJ_VISIBLE),
         [](FacetChangesTest*, Object* v, Object*) {
             auto* b = dynamic_cast<appkit::Button*>(v);
             // Unlike the base above, a check is not hidden natively. It is made transparent and
             // disabled while hidden stays false, so all three properties have to be checked
             // together.
             EXPECT_TRUE(b->transparent);
             EXPECT_FALSE(b->enabled);
             EXPECT_FALSE(b->hidden);
         }},
        {"a button's title", "[type: 'button size: 50x20 text: \"a\"]", "f/text: \"b\"", bit(FACE_OBJ_TEXT),
         [](FacetChangesTest*, Object* v, Object*) { EXPECT_EQ(dynamic_cast<appkit::Button*>(v)->title, "b"); }},
        {"an area's text view", "[type: 'area size: 50x50 text: \"a\"]", "f/text: none", bit(FACE_OBJ_TEXT),
         [](FacetChangesTest*, Object* v, Object*) {
             // An area's native view is the scroll view, and its text lives in the document view,
             // which is held as an id and has to be resolved. A text of none must arrive as an
             // empty string.
             auto* sv = dynamic_cast<appkit::ScrollView*>(v);
             EXPECT_EQ(objc::resolve_as<appkit::TextView>(sv->document)->string_value(), "");
         }},
        {"a text with no colour draws no background", "[type: 'text size: 50x20 color: 1.2.3]", "f/color: none",
         bit(FACE_OBJ_COLOR),
         [](FacetChangesTest*, Object* v, Object*) {
             EXPECT_FALSE(dynamic_cast<appkit::TextField*>(v)->draws_background);
         }},
        {"a plain field's flags change nothing native", "[type: 'field offset: 5x6 size: 50x20 text: \"x\"]",
         "f/flags: [password]", bit(FACE_OBJ_FLAGS),
         [](FacetChangesTest*, Object* v, Object*) {
             auto* field = dynamic_cast<appkit::TextField*>(v);
             EXPECT_FALSE(field->hidden);
             EXPECT_EQ(field->frame.origin.x, 5);
             EXPECT_EQ(field->string_value(), "x");
         }},
        {"values of other types leave the widget as it is", "[type: 'field offset: 5x6 size: 50x20 text: \"x\"]",
         "f/offset: 'here  f/size: \"big\"  f/text: 7  f/color: 3", 
         bit(FACE_OBJ_OFFSET) | bit(FACE_OBJ_SIZE) | bit(FACE_OBJ_TEXT) | bit(FACE_OBJ_COLOR) | bit(FACE_OBJ_TYPE),
         [](FacetChangesTest*, Object* v, Object*) {
             // The facets hold a word, a string and integers where other types are expected, and
             // the type bit is set with no change of type. Nothing native may move, yet the loop
             // still expects the bits to end at 0.
             auto* field = dynamic_cast<appkit::TextField*>(v);
             EXPECT_EQ(field->frame.origin.x, 5);
             EXPECT_EQ(field->frame.size.width, 50);
             EXPECT_EQ(field->string_value(), "x");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(eval((std::string("show-in-window ") + c.spec).c_str()), STATUS_OK);
        std::string change = c.change;
        ASSERT_EQ(eval(change.c_str()), STATUS_OK);
        // The window when its own facet changed, else the face.
        const char* face = change.rfind("w/", 0) == 0 ? "w" : "f";
        // The bits go in after the assignment has been evaluated, so the case's own mask replaces
        // anything the assignment may have left in state/2.
        update(face, c.bits);
        c.check(this, native("f"), native("w"));
        EXPECT_EQ(run((std::string(face) + "/state/2").c_str()), "0");
        if (c.facet_after) {
            EXPECT_EQ(run(c.facet_after), c.facet_value);
        }
    }
}

TEST_F(FacetChangesTest, AFullScreenWindowKeepsItsGeometryBitsForTheNextUpdate) {
    ASSERT_EQ(eval("show-in-window [type: 'base size: 10x10]"), STATUS_OK);
    auto* win = dynamic_cast<appkit::Window*>(native("w"));
    // This is a copy, so it keeps the old position even if the window's frame changes later.
    objc::Rect before = win->frame;
    // With this mark at 2 the window's geometry is held back; putting it back to 0 further down
    // releases it.
    objc::set_associated(win, keys::kWindowState, 2, objc::kAssign);
    ASSERT_EQ(eval("w/offset: 90x95  w/text: \"T\""), STATUS_OK);
    update("w", bit(FACE_OBJ_OFFSET) | bit(FACE_OBJ_TEXT));
    EXPECT_EQ(win->title, "T");
    EXPECT_EQ(win->frame.origin.x, before.origin.x);
    // The text bit is gone and only the offset bit is left, so the title was applied without
    // losing the pending move.
    EXPECT_EQ(run("w/state/2"), std::to_string(bit(FACE_OBJ_OFFSET)));
    // After the transition the kept bit moves the window.
    objc::set_associated(win, keys::kWindowState, 0, objc::kAssign);
    // The script is evaluated directly because the update helper would overwrite state/2, and the
    // point here is that the bit kept from the earlier call is enough.
    ASSERT_EQ(eval("p/update-view w"), STATUS_OK);
    EXPECT_EQ(win->frame.origin.x, 90);
    EXPECT_EQ(run("w/state/2"), "0");
}

// Where `selected` leaves a widget's selection: a field's editor range as
// (start, length), a list's row.
TEST_F(FacetChangesTest, SelectedSetsRangesAndRowsOnlyWhereTheyExist) {
    // For text, selected counts characters from 1 and includes both ends, while the native range
    // has a start counted from 0 and a length. So 3x5 covers characters 3, 4 and 5, giving
    // location 2 and length 3.
    struct Sel {
        const char* spec;
        const char* selected;
        int64_t location, length;  // a list's row in location
    };
    // Ends outside the text are clamped: 0x3 starts at 0, 2x99 on seven characters gives location
    // 1 and length 6, and 9x12 on "abc" leaves a caret at 3. An end before the start gives an
    // empty range, so 5x3 is a caret at 4. In a list, 0 clears the selection (row -1), and 99
    // leaves the row already selected, 1, as it was.
    const Sel cases[] = {
        {"[type: 'field size: 80x20 text: \"abcdefg\"]", "3x5", 2, 3},
        {"[type: 'field size: 80x20 text: \"abcdefg\"]", "5x3", 4, 0},
        {"[type: 'field size: 80x20 text: \"abcdefg\"]", "0x3", 0, 3},
        {"[type: 'field size: 80x20 text: \"abcdefg\"]", "2x99", 1, 6},
        {"[type: 'field size: 80x20 text: \"abcdefg\"]", "-5x-9", 0, 0},
        {"[type: 'field size: 80x20 text: \"abcdefg\"]", "none", 0, 0},
        {"[type: 'area size: 80x80 text: \"abcdefg\"]", "3x5", 2, 3},
        {"[type: 'area size: 80x80 text: \"abc\"]", "9x12", 3, 0},
        {"[type: 'text-list size: 80x80 data: [\"a\" \"b\" \"c\"] selected: 2]", "0", -1, 0},
        {"[type: 'text-list size: 80x80 data: [\"a\" \"b\" \"c\"] selected: 2]", "99", 1, 0},
        {"[type: 'text-list size: 80x80 data: [\"a\" \"b\" \"c\"] selected: 2]", "3", 2, 0},
    };
    for (const Sel& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + " " + c.selected);
        ASSERT_EQ(eval((std::string("show-in-window ") + c.spec).c_str()), STATUS_OK);
        Object* v = native("f");
        // Areas and lists are both wrapped in a scroll view, so the document's class tells them
        // apart. Only a list needs its rows prepared before the change.
        if (auto* sv = dynamic_cast<appkit::ScrollView*>(v); sv && dynamic_cast<appkit::TableView*>(objc::resolve(sv->document))) {
            auto* table = objc::resolve_as<appkit::TableView>(sv->document);
            // The rows of its data, which the data change loads, and the
            // row its selected 2 names.
            table->rows = 3;
            table->select_row(1);
        }
        ASSERT_EQ(eval((std::string("f/selected: ") + c.selected).c_str()), STATUS_OK);
        update("f", bit(gui::FACE_OBJ_SELECTED));
        EXPECT_EQ(objc::get_associated(v, keys::kBackendChanging), 0u);
        if (auto* field = dynamic_cast<appkit::TextField*>(v)) {
            // A field's selection is read from the window's field editor, not from the field. An
            // editor must exist after the update even for a selected of none.
            auto* w = dynamic_cast<appkit::Window*>(native("w"));
            auto* editor = dynamic_cast<appkit::TextView*>(w->field_editor_for(field, false));
            ASSERT_NE(editor, nullptr);
            // A window's field editor serves whichever field is being edited, so its range means
            // something only once it is known to belong to this field.
            EXPECT_EQ(editor->editing_for, field->id);
            EXPECT_EQ(editor->selection.location, c.location);
            EXPECT_EQ(editor->selection.length, c.length);
            continue;
        }
        auto* sv = dynamic_cast<appkit::ScrollView*>(v);
        ASSERT_NE(sv, nullptr);
        // Resolving an area's document as a table gives null, which sends it to the text view
        // branch.
        if (auto* table = objc::resolve_as<appkit::TableView>(sv->document)) {
            EXPECT_EQ(table->selected_row, c.location);
        } else {
            auto* tv = objc::resolve_as<appkit::TextView>(sv->document);
            EXPECT_EQ(tv->selection.location, c.location);
            EXPECT_EQ(tv->selection.length, c.length);
        }
    }
}

// A field's text set while the field is edited (a button that clears the
// field after taking its text) shows at once, and the next key edits the new
// text, not the one typed before.
TEST_F(FacetChangesTest, TextSetWhileAFieldIsEditedReachesItsFieldEditor) {
    ASSERT_EQ(eval("show-in-window [type: 'field size: 80x20 text: \"old\"]"), STATUS_OK);
    auto* field = dynamic_cast<appkit::TextField*>(native("f"));
    ASSERT_NE(field, nullptr);
    // On "old", 4x3 is an end before its start, so it leaves a caret at location 3, behind the
    // last letter. It also attaches the field editor that the rest of the test needs.
    ASSERT_EQ(eval("f/selected: 4x3"), STATUS_OK);
    update("f", bit(gui::FACE_OBJ_SELECTED));
    auto* w = dynamic_cast<appkit::Window*>(native("w"));
    auto* editor = dynamic_cast<appkit::TextView*>(w->field_editor_for(field, false));
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->editing_for, field->id);
    // A location of kNotFound means the current selection, as when a key is typed. The result
    // "oldX" shows both that the caret was at the end and that the field follows its editor.
    editor->replace(appkit::Range{objc::kNotFound, 0}, u"X");
    EXPECT_EQ(field->string_value(), "oldX");

    // The empty text checks that clearing works. The second pass starts from the "!" typed at the
    // end of the first, which must not survive either.
    for (const char* text : {"", "set by a button"}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(eval((std::string("f/text: copy \"") + text + "\"").c_str()), STATUS_OK);
        update("f", bit(FACE_OBJ_TEXT));
        EXPECT_EQ(field->string_value(), text);
        EXPECT_EQ(editor->text, field->text);
        // The caret goes behind the new text: 0 for the empty string, 15 for "set by a button".
        EXPECT_EQ(editor->selection.location, int64_t(editor->text.size()));
        // Undo steps recorded for the old text would refer to ranges that no longer fit the new
        // one.
        EXPECT_TRUE(editor->undo_stack.empty());
        editor->replace(appkit::Range{objc::kNotFound, 0}, u"!");
        EXPECT_EQ(field->string_value(), std::string(text) + "!");
    }
}

// The `scroller!` object a native scroller is linked to, read through its
// value slot.
const Cell* linked_object(appkit::Scroller* sc) {
    // The scroller holds a boxed slot number, not a pointer to the object's values, which the
    // collector may move. No link, or a number that is not above 0, gives null. Call this again
    // after a collection instead of keeping the returned pointer.
    auto* n = dynamic_cast<appkit::Number*>(objc::associated_object(sc, keys::kScrollerValues));
    return n && n->value > 0 ? slots::get(int(n->value)) : nullptr;
}

TEST_F(FacetChangesTest, AScrollerFollowsItsObjectWithinBounds) {
    ASSERT_EQ(eval("show-in-window [type: 'base size: 100x100 flags: [scrollable]]\n"
                   "s: make object! [position: 50 page-size: 10 min-size: 1 max-size: 100 visible?: true "
                   "vertical?: true parent: f]\n"
                   "p/update-scroller s 0"),
              STATUS_OK);
    auto* sv = dynamic_cast<appkit::ScrollView*>(native("f"));
    ASSERT_NE(sv, nullptr);
    appkit::Scroller* sc = sv->scroller(true);
    ASSERT_NE(sc, nullptr);
    // The expected numbers fit value = (position - min) / (max - min - page + 2), here 49 / (99 -
    // 10 + 2), and knob = page / (max - min), here 10 / 99.
    EXPECT_DOUBLE_EQ(sc->value, 49.0 / 91.0);
    EXPECT_DOUBLE_EQ(sc->knob_proportion, 10.0 / 99.0);
    EXPECT_TRUE(sc->enabled);
    int flashes = sv->flashes;

    struct Bound {
        const char* change;
        double value, knob;
    };
    // Results are clamped to 0 through 1. In the last row the value is (3.5 - 1.5) / (10 - 2 + 2)
    // = 0.2 and the knob is 2 / 10 = 0.2, so fractional facets are not truncated.
    const Bound bounds[] = {
        // One position: the knob fills the scroller, nothing divides by 0.
        {"s/min-size: 1 s/max-size: 1 s/page-size: 1 s/position: 5", 1.0, 1.0},
        {"s/min-size: 1 s/max-size: 1 s/page-size: 1 s/position: 1", 0.0, 1.0},
        // A page larger than the range: both are full.
        {"s/min-size: 0 s/max-size: 10 s/page-size: 50 s/position: 3", 1.0, 1.0},
        // Before the start and past the end.
        {"s/min-size: 10 s/max-size: 100 s/page-size: 10 s/position: -20", 0.0, 10.0 / 90.0},
        {"s/min-size: 1 s/max-size: 100 s/page-size: 10 s/position: 1000", 1.0, 10.0 / 99.0},
        {"s/min-size: 1.5 s/max-size: 11.5 s/page-size: 2.0 s/position: 3.5", 0.2, 0.2},
    };
    for (const Bound& b : bounds) {
        SCOPED_TRACE(b.change);
        // Four facets change but a single update follows, so that one call has to read all of them
        // from the object again.
        ASSERT_EQ(eval((std::string(b.change) + "  p/update-scroller s 0").c_str()), STATUS_OK);
        EXPECT_DOUBLE_EQ(sc->value, b.value);
        EXPECT_DOUBLE_EQ(sc->knob_proportion, b.knob);
    }
    EXPECT_GT(sv->flashes, flashes);

    // The link survives the collector moving the object's values, and an
    // update for the same object keeps it.
    ASSERT_EQ(eval("s/position: 42  p/update-scroller s 0  loop 200 [append/dup copy [] \"x\" 100]"), STATUS_OK);
    // The link object itself is remembered, so the comparison below fails if the update replaces
    // it with an equal one.
    Object* link = objc::associated_object(sc, keys::kScrollerValues);
    for (int i = 0; i < 3; i++) gc::collect();
    ASSERT_EQ(eval("p/update-scroller s 1"), STATUS_OK);
    EXPECT_EQ(objc::associated_object(sc, keys::kScrollerValues), link);
    const Cell* linked = linked_object(sc);
    ASSERT_NE(linked, nullptr);
    // 42 was stored before the collections, so reading it through the slot shows that the slot
    // still leads to the object's current values.
    EXPECT_EQ(integer::get(gui::facet(linked, gui::SCROLLER_OBJ_POSITION)), 42);

    // Another object takes the link over.
    ASSERT_EQ(eval("s2: make s [position: 7]  p/update-scroller s2 0"), STATUS_OK);
    // s2 is made from s and inherits its parent, so its update reaches the same native scroller;
    // position 7 tells the two objects apart.
    ASSERT_NE(linked_object(sc), nullptr);
    EXPECT_EQ(integer::get(gui::facet(linked_object(sc), gui::SCROLLER_OBJ_POSITION)), 7);

    // visible? shows and hides the scroller and touches nothing else.
    ASSERT_EQ(eval("s/visible?: false  p/update-scroller s 4"), STATUS_OK);
    EXPECT_FALSE(sv->has_scroller(true));
    ASSERT_EQ(eval("s/visible?: true  p/update-scroller s 4"), STATUS_OK);
    EXPECT_TRUE(sv->has_scroller(true));
    // A parent without a native scroll view is left alone.
    EXPECT_EQ(eval("s/parent: none  p/update-scroller s 0  s/parent: mk [type: 'base]  p/update-scroller s 0"),
              STATUS_OK);
}

}  // namespace
}  // namespace kov::test

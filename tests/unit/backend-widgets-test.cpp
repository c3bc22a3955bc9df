// Native widgets and windows made from faces on the headless framework, read
// back through the test driver: classes and configuration per face type,
// the password twin, window styles and geometry, the modal stack, focus on
// showing, the facet-number check and what releasing the views leaves.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/associated-keys.h"
#include "backend/gui.h"
#include "datatypes/block.h"
#include "datatypes/event.h"
#include "datatypes/handle.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/presenter/test-driver.h"
#include "runtime/error-ids.h"
#include "runtime/slots.h"
#include "tests/unit/gui-fixture.h"

namespace kov::test {
namespace {

namespace keys = backend::keys;
using objc::Object;


// Each test builds faces by evaluating source text, turns them into native objects with
// gui::make_view, and reads those back by casting to the framework's own types. The fixture
// numbers its faces in the order they are made, and some tests name them again in script as face-1
// or face-2, so adding a face() call ahead of others in such a test shifts the names it relies on.
// Results are checked from both sides: on the native object's fields, and through run, which
// evaluates script and compares the text of its result.
class WidgetsTest : public GuiTest {
protected:
    void SetUp() override {
        start("");
    }

    // A face made from the prototype with the spec, held by a global word
    // so the collector keeps it.
    Cell face(const std::string& spec) {
        // The counter is raised before use, so the first face of a test is face-1. gtest builds a
        // new fixture for each test, so the numbering starts over every time.
        std::string name = "face-" + std::to_string(++faces_);
        // EXPECT and not ASSERT, because gtest's fatal assertions only compile in functions
        // returning void. The spec is added to the message since the generated name alone says
        // little.
        EXPECT_EQ(eval(name + ": make test-face! [" + spec + "]"), STATUS_OK) << spec;
        Cell w = word::named(name.c_str());
        // Returns a copy of the word's cell. Callers pass the address of their own copy to the gui
        // functions, while the global word goes on holding the face itself.
        return *word::get_value(&w);
    }

    // make_view gives an id, and the id is resolved to a pointer here. A parent of 0 makes a view
    // that belongs to no other view, which the test may later have to release itself.
    static Object* view(Cell f, objc::Id parent = 0) { return objc::resolve(gui::make_view(&f, parent)); }

    int faces_ = 0;
};

// A null object or one without a class yields "nil", so a comparison fails with readable text
// instead of dereferencing null.
std::string class_name(const Object* o) { return o && o->isa ? o->isa->name : std::string("nil"); }

// The kov-data ivar is read as a symbol number, and 0 counts as no data. Both sides go through
// symbol::canonical, so two spellings that share a canonical symbol compare equal.
bool data_is(const Object* o, const char* word) {
    auto data = uint32_t(objc::get_ivar(o, "kov-data"));
    return data && symbol::canonical(data) == symbol::canonical(symbol::from_c_text(word));
}

// Driven by a table: each row gives a face spec, the native class expected for it, and a check of
// the configuration. The loop at the end does the common part for every row, including the way
// back from the native object to its face, before calling the row's own check.
TEST_F(WidgetsTest, EveryBuiltInTypeGetsItsClassConfigurationAndFaceLink) {
    struct Row {
        const char* spec;
        const char* cls;
        // Receives the resolved native object. An ASSERT inside one of these lambdas returns from
        // the lambda only, so the loop still goes on to the next row.
        std::function<void(Object*)> check;
    };
    const Row rows[] = {
        {"type: 'window text: \"Main\"", "KovWindow",
         [](Object* o) {
             auto* w = dynamic_cast<appkit::Window*>(o);
             EXPECT_EQ(w->title, "Main");
             EXPECT_EQ(class_name(w->content_view()), "KovView");
             // The content view carries a face link of its own, besides the one on the window that
             // the loop checks.
             EXPECT_TRUE(gui::view_has_face(w->content_view()));
             EXPECT_TRUE(w->visible);
             EXPECT_EQ(w->delegate, w->id);
         }},
        {"type: 'base", "KovBase", [](Object* o) { EXPECT_TRUE(data_is(o, "base")); }},
        {"type: 'panel", "KovBase", [](Object* o) { EXPECT_TRUE(data_is(o, "base")); }},
        {"type: 'rich-text", "KovBase",
         [](Object* o) { EXPECT_EQ(objc::get_associated(o, keys::kInputClient), o->id); }},
        {"type: 'button text: \"OK\"", "KovButton",
         [](Object* o) {
             auto* b = dynamic_cast<appkit::Button*>(o);
             EXPECT_EQ(b->button_type, appkit::BUTTON_MOMENTARY_PUSH_IN);
             EXPECT_EQ(b->title, "OK");
         }},
        {"type: 'toggle data: true", "KovButton",
         [](Object* o) {
             auto* b = dynamic_cast<appkit::Button*>(o);
             EXPECT_EQ(b->button_type, appkit::BUTTON_PUSH_ON_OFF);
             // Data of true becomes the native on state.
             EXPECT_EQ(b->state, appkit::STATE_ON);
         }},
        {"type: 'check flags: 'tri-state", "KovButton",
         [](Object* o) {
             auto* b = dynamic_cast<appkit::Button*>(o);
             EXPECT_EQ(b->button_type, appkit::BUTTON_SWITCH);
             EXPECT_TRUE(b->allows_mixed);
         }},
        {"type: 'radio", "KovButton",
         [](Object* o) { EXPECT_EQ(dynamic_cast<appkit::Button*>(o)->button_type, appkit::BUTTON_RADIO); }},
        {"type: 'field text: \"abc\" options: [hint \"name\"]", "KovTextField",
         [](Object* o) {
             auto* f = dynamic_cast<appkit::TextField*>(o);
             EXPECT_EQ(f->string_value(), "abc");
             EXPECT_FALSE(f->wraps);
             EXPECT_TRUE(f->scrollable);
             EXPECT_TRUE(f->bordered);
             EXPECT_EQ(f->placeholder, "name");
         }},
        {"type: 'text text: \"label\"", "KovTextField",
         [](Object* o) {
             // The same native class as 'field; what makes it a label is the configuration: not
             // editable, no border, no background.
             auto* f = dynamic_cast<appkit::TextField*>(o);
             EXPECT_FALSE(f->editable);
             EXPECT_FALSE(f->bordered);
             EXPECT_FALSE(f->draws_background);
             EXPECT_EQ(f->string_value(), "label");
         }},
        {"type: 'area text: \"long\" size: 100x50", "KovScrollView",
         [](Object* o) {
             auto* s = dynamic_cast<appkit::ScrollView*>(o);
             // The object made for the face is the scroll view, and the text view is its document.
             // Text and a further face link are therefore looked up on the inner view, the border
             // and scroller on the outer one.
             auto* t = objc::resolve_as<appkit::TextView>(s->document);
             ASSERT_NE(t, nullptr);
             EXPECT_EQ(class_name(t), "KovTextView");
             EXPECT_EQ(t->string_value(), "long");
             EXPECT_TRUE(gui::view_has_face(t));
             EXPECT_EQ(s->border_type, 2);
             EXPECT_TRUE(s->has_scroller(true));
         }},
        {"type: 'text-list size: 100x50 flags: 'no-border", "KovScrollView",
         [](Object* o) {
             auto* s = dynamic_cast<appkit::ScrollView*>(o);
             auto* t = objc::resolve_as<appkit::TableView>(s->document);
             ASSERT_NE(t, nullptr);
             EXPECT_EQ(class_name(t), "KovTableView");
             ASSERT_EQ(t->columns.size(), 1u);
             EXPECT_EQ(t->columns[0]->identifier, "KovCol1");
             // Five less than the face's width of 100.
             EXPECT_EQ(t->columns[0]->width, 95);
             EXPECT_EQ(t->data_source, t->id);
             // The 'no-border flag acts on the outer scroll view: its border type is 0 here,
             // against 2 for the 'area row, which has no such flag.
             EXPECT_EQ(s->border_type, 0);
         }},
        {"type: 'drop-down data: [\"a\" 1 \"b\"]", "KovComboBox",
         [](Object* o) {
             auto* c = dynamic_cast<appkit::ComboBox*>(o);
             // Only the strings of the data become items: the integer 1 between "a" and "b" is
             // skipped and leaves no gap.
             EXPECT_EQ(c->items, (std::vector<std::string>{"a", "b"}));
             EXPECT_EQ(c->delegate, c->id);
         }},
        {"type: 'drop-list data: []", "KovPopUpButton",
         [](Object* o) {
             auto* p = dynamic_cast<appkit::PopUpButton*>(o);
             EXPECT_TRUE(p->pulls_down);
             ASSERT_NE(p->item_menu(), nullptr);
             ASSERT_EQ(p->item_menu()->items.size(), 1u);  // the empty title item only
             EXPECT_EQ(p->item_menu()->items[0]->title, "");
         }},
        {"type: 'slider size: 200x20 data: 25%", "KovSlider",
         [](Object* o) {
             auto* s = dynamic_cast<appkit::Slider*>(o);
             // The slider's range follows the face's size: 200 wide gives a maximum of 200, so
             // data of 25% lands on 200 * 0.25 = 50.
             EXPECT_EQ(s->max, 200);
             EXPECT_DOUBLE_EQ(s->value, 50);
             EXPECT_EQ(s->target, s->id);
         }},
        {"type: 'progress size: 20x100 data: 0.5", "KovProgress",
         [](Object* o) {
             auto* p = dynamic_cast<appkit::ProgressIndicator*>(o);
             // The face is taller than it is wide, 20x100, and the bar is turned by -90 degrees to
             // run along its height.
             EXPECT_EQ(p->bounds_rotation, -90.0);
             EXPECT_FALSE(p->indeterminate);
             // The fraction 0.5 is not stored raw; the native value reads 50.
             EXPECT_DOUBLE_EQ(p->value, 50);
         }},
        {"type: 'group-box", "KovBox",
         [](Object* o) {
             auto* b = dynamic_cast<appkit::Box*>(o);
             EXPECT_EQ(b->title, "");
             EXPECT_EQ(class_name(objc::resolve(b->content)), "NSViewFlip");
         }},
        {"type: 'tab-panel", "KovTabView",
         [](Object* o) { EXPECT_EQ(dynamic_cast<appkit::TabView*>(o)->delegate, o->id); }},
        {"type: 'camera", "KovCamera", [](Object*) {}},
        {"type: 'calendar", "KovCalendar",
         [](Object* o) {
             auto* d = dynamic_cast<appkit::DatePicker*>(o);
             EXPECT_EQ(d->elements, 0xE0);
             EXPECT_EQ(d->style, 1);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.spec);
        Cell f = face(r.spec);
        Object* o = view(f);
        // Fatal, because the lines below and the row's check dereference the object.
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(class_name(o), r.cls);
        Cell back;
        ASSERT_TRUE(gui::get_face_obj(o, &back));
        // Compares the cells' data1 and not the faces' contents, so an equal copy of the face
        // would not do.
        EXPECT_EQ(back.data1, f.data1);
        r.check(o);
    }
}

// Making the view rewrites a pair offset in the face as a point, while a size given as a pair is
// remembered by an association on the native object.
TEST_F(WidgetsTest, OffsetBecomesAPointAndSizeKindIsRecorded) {
    Cell f = face("type: 'field offset: 10x20 size: 80x23");
    Object* o = view(f);
    EXPECT_EQ(run("face-1/offset"), "(10, 20)");
    // The association holds the object's own id as a mark that the size was a pair. For the point
    // size further down it reads 0, meaning nothing was recorded.
    EXPECT_EQ(objc::get_associated(o, keys::kSizeIsPair), o->id);
    auto* v = dynamic_cast<appkit::View*>(o);
    EXPECT_EQ(v->frame, objc::make_rect(10, 20, 80, 23));
    Object* p = view(face("type: 'base size: (3.5, 4)"));
    EXPECT_EQ(objc::get_associated(p, keys::kSizeIsPair), 0u);
    // The fraction survives: a point size is not rounded to whole units.
    EXPECT_EQ(dynamic_cast<appkit::View*>(p)->frame.size.width, 3.5);
}

TEST_F(WidgetsTest, PasswordFieldHasAHiddenPlainTwinAndKeepsItsFlags) {
    Cell f = face("type: 'field flags: [password no-border] text: \"secret\"");
    Object* o = view(f);
    EXPECT_EQ(class_name(o), "KovSecureField");
    // The twin is reached only through this association on the secure field; it is a separate
    // native object with its own lifetime, as the release test shows.
    auto* twin = objc::resolve_as<appkit::TextField>(objc::get_associated(o, keys::kPlainTwin));
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(class_name(twin), "KovTextField");
    EXPECT_TRUE(twin->hidden);
    EXPECT_TRUE(twin->bordered);  // made without the face's flags
    // The face's no-border flag does reach the secure field, in contrast to the twin.
    EXPECT_FALSE(dynamic_cast<appkit::TextField*>(o)->bordered);
    EXPECT_EQ(run("face-1/flags"), "[password no-border]");
    EXPECT_EQ(run("same? face-1/flags face-1/flags"), "true");
}

// The face is given no selection. After the view is made the facet reads 0 and the native table
// has row -1, so both sides have their own number for nothing selected.
TEST_F(WidgetsTest, TextListSelectionNoneBecomesZero) {
    Cell f = face("type: 'text-list data: [\"a\" \"b\"]");
    Object* o = view(f);
    auto* t = objc::resolve_as<appkit::TableView>(dynamic_cast<appkit::ScrollView*>(o)->document);
    EXPECT_EQ(run("face-1/selected"), "0");
    EXPECT_EQ(t->selected_row, -1);
}

// The flags work on separate outputs. Starting from 1|2|4, 'resize adds 8, 'no-title takes away 1
// and 'no-min takes away 4, while 'no-max and 'no-buttons leave the mask alone and hide buttons
// instead. 'no-border overrides the rest: combined with four other flags it still gives mask 0 and
// no hidden buttons.
TEST_F(WidgetsTest, WindowStyleMasksButtonsAndLevel) {
    struct Row {
        const char* flags;
        uint64_t mask;
        // A bit set of buttons kept out of sight although the style mask still includes them: 4
        // for 'no-max, 7 for 'no-buttons.
        uint32_t hidden;
        int64_t level;
    };
    const Row rows[] = {
        {"none", 1 | 2 | 4, 0, 0},
        {"'resize", 1 | 2 | 4 | 8, 0, 0},
        {"'no-title", 2 | 4, 0, 0},
        {"'no-min", 1 | 2, 0, 0},
        {"'no-max", 1 | 2 | 4, 4, 0},
        {"'no-buttons", 1 | 2 | 4, 7, 0},
        {"[no-border resize no-title no-max no-buttons]", 0, 0, 0},
        {"[no-title no-min resize]", 2 | 8, 0, 0},
        {"'popup", 1 | 2 | 4, 0, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.flags);
        auto* w = dynamic_cast<appkit::Window*>(view(face(std::string("type: 'window text: \"T\" flags: ") + r.flags)));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->style_mask, r.mask);
        EXPECT_EQ(w->hidden_buttons, r.hidden);
        EXPECT_EQ(w->level, r.level);
        // Bit 1 of the mask is the title bar. Without it the window's title stays empty even
        // though the face has the text "T".
        EXPECT_EQ(w->title, (r.mask & 1) ? "T" : "");
    }
}

TEST_F(WidgetsTest, WindowContentIsFlippedToTheScreensBottomLeft) {
    auto* w = dynamic_cast<appkit::Window*>(view(face("type: 'window offset: 0x0 size: 300x200")));
    // Script offsets count down from the top of the screen, native ones up from the bottom. On the
    // 900 point high start-up screen, offset 0 and height 200 give 900 - 0 - 200 = 700.
    EXPECT_EQ(w->content_rect(), objc::make_rect(0, 700, 300, 200));
    auto* hidden = dynamic_cast<appkit::Window*>(view(face("type: 'window size: 10x10 visible?: false")));
    EXPECT_FALSE(hidden->visible);
    // The window made with visible?: false counts as open too, so the count follows creation and
    // not visibility.
    EXPECT_EQ(gui::state().open_windows, 2);
}

TEST_F(WidgetsTest, ModalWindowsPushPairsOnTheModalStack) {
    auto* main = dynamic_cast<appkit::Window*>(view(face("type: 'window size: 100x100")));
    auto* app = appkit::Application::shared();
    // Set by hand before the modal window is made, because the pair pushed for it starts with the
    // application's main window.
    app->main_window = main->id;
    Object* modal = view(face("type: 'window size: 50x50 flags: 'modal"));
    // One modal window adds two entries: the main window at that moment, then the modal window
    // itself.
    EXPECT_EQ(gui::state().modal_stack, (std::vector<uint32_t>{main->id, modal->id}));
    view(face("type: 'window size: 50x50"));
    // A window without the modal flag leaves the stack as it was.
    EXPECT_EQ(gui::state().modal_stack.size(), 2u);
}

TEST_F(WidgetsTest, ShowWindowFocusesSelectedWithTheBackendMarkCleared) {
    Cell win = face("type: 'window size: 200x100");
    Object* w = view(win);
    Cell field = face("type: 'field size: 50x20");
    // The parent passed is the window, yet the field ends up under the window's content view, as
    // the last check of this test confirms.
    Object* f = view(field, w->id);
    // The field's state as show leaves it, and the window's selection.
    ASSERT_EQ(eval("face-2/state: reduce [system/words/none 0 none false]"), STATUS_OK);
    // facet returns a pointer to the face's state cell, whose data1 is the block's current
    // position. The handle is written over the first cell there, which links face-2 to its native
    // field; show_window has to find the field through face-2 when it follows the selection.
    Cell* st = gui::facet(&field, gui::FACE_OBJ_STATE);
    handle::make_at(block::cell_at(st, st->data1), f->id, gui::kViewHandle);
    ASSERT_EQ(eval("face-1/selected: face-2"), STATUS_OK);
    gui::show_window(w->id);
    auto* window = dynamic_cast<appkit::Window*>(w);
    // A text field takes the focus through the window's field editor.
    auto* editor = objc::resolve_as<appkit::TextView>(window->first_responder);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->editing_for, f->id);
    // The mark must be gone once show_window returns, even though setting the focus happened
    // inside it.
    EXPECT_EQ(objc::get_associated(w, keys::kBackendChanging), 0u);
    EXPECT_EQ(dynamic_cast<appkit::View*>(f)->superview, window->content_view()->id);
}

// A word the backend has no view for and a type that is not a word at all both raise face_type.
// The live object count is compared over the whole loop, so an object created before the raise and
// left behind would show.
TEST_F(WidgetsTest, UnknownTypesRaiseFaceTypeBeforeAllocating) {
    size_t before = objc::live_count();
    for (const char* spec : {"type: 'scroller", "type: 'screen", "type: 'bogus", "type: 3"}) {
        SCOPED_TRACE(spec);
        Cell f = face(spec);
        // raised runs the call and hands back what it threw, so that the error id can be compared.
        Throw t = raised([&] { gui::make_view(&f, 0); });
        EXPECT_EQ(t.error, err::script::face_type);
    }
    EXPECT_EQ(objc::live_count(), before);
}

// A handle of another class holding a live object's id (a font's, a
// screen's, put in the state by a program) is never taken for the view: the
// native paths find none, the language's paths raise with that handle.
TEST_F(WidgetsTest, OnlyAViewHandleNamesTheFacesView) {
    Object* v = view(face("type: 'base size: 10x10"));
    ASSERT_NE(v, nullptr);
    // No view is made for this face. Its state block is supplied directly, so the handle written
    // in the loop is the only thing that could link it to a native object.
    Cell f = face("type: 'base state: reduce [0 0 0 false]");
    for (uint32_t klass : {gui::kViewHandle, gui::kScreenHandle, uint32_t(4), handle::CLASS_NULL}) {
        SCOPED_TRACE(klass);
        Cell* st = gui::facet(&f, gui::FACE_OBJ_STATE);
        // The id is the same live object in every round; only the handle's class changes. A lookup
        // that merely checked whether the id resolves would accept all four.
        handle::make_at(block::cell_at(st, st->data1), v->id, klass);
        if (klass == gui::kViewHandle) {
            EXPECT_EQ(gui::face_handle(&f), v->id);
            EXPECT_EQ(gui::checked_face_handle(&f), v->id);
            continue;
        }
        // The unchecked lookup reports no view as 0, and the checked one raises invalid_arg for
        // the same state.
        EXPECT_EQ(gui::face_handle(&f), 0u);
        Throw t = raised([&] { gui::checked_face_handle(&f); });
        EXPECT_EQ(t.error, err::script::invalid_arg);
    }
}

// Facets of the wrong type, sizes that are negative, zero or huge, and incomplete options must
// still give an object, with its dimensions brought into range.
TEST_F(WidgetsTest, OddFacetsNeverCrashOrReachTheFramework) {
    for (const char* spec : {
             "type: 'base options: 3 menu: \"x\" text: 5 size: none offset: none",
             "type: 'window size: -10x-5", "type: 'window size: 0x0",
             "type: 'base size: (1e9, 1e9)", "type: 'text-list size: 2x2 selected: 'x",
             "type: 'base options: [caret]", "type: 'drop-list data: 5 text: 7",
             "type: 'slider data: \"x\" size: 10x300",
         }) {
        SCOPED_TRACE(spec);
        Object* o = view(face(spec));
        ASSERT_NE(o, nullptr);
        // The cast decides which limits apply, and a failed cast skips that check. A width of 1e9
        // must come out no larger than 100000, and no width may be negative.
        if (auto* v = dynamic_cast<appkit::View*>(o)) {
            EXPECT_LE(v->frame.size.width, 100000);
            EXPECT_GE(v->frame.size.width, 0);
        }
        if (auto* w = dynamic_cast<appkit::Window*>(o)) {
            // The spec of -10x-5 must not reach the window as a negative height.
            EXPECT_GE(w->frame.size.height, 0);
        }
    }
}

TEST_F(WidgetsTest, ReleasedViewsLeaveNoObjectsAndFreeEverySlot) {
    size_t before = objc::live_count();
    std::vector<int> slots_used;
    // Ids are kept instead of pointers, and each one is resolved again just before its release.
    std::vector<objc::Id> made;
    for (const char* spec : {"type: 'base", "type: 'field flags: 'password", "type: 'area", "type: 'text-list",
                             "type: 'base flags: 'scrollable", "type: 'drop-list data: [\"a\"]",
                             "type: 'group-box", "type: 'button"}) {
        Object* o = view(face(spec));
        made.push_back(o->id);
    }
    for (objc::Id id : made) {
        Object* o = objc::resolve(id);
        // Every view made without a parent is the backend's to release,
        // and so is a password field's twin.
        if (auto* twin = objc::resolve(objc::get_associated(o, keys::kPlainTwin))) {
            // The slot number is read before the release, since the ivar goes away with the
            // object. The twin has a slot of its own, which must be freed as well.
            slots_used.push_back(int(objc::get_ivar(twin, "kov-face")));
            objc::release(twin);
        }
        slots_used.push_back(int(objc::get_ivar(o, "kov-face")));
        objc::release(o);
    }
    // Equality with the count from the start also covers inner objects, such as the text view
    // inside an area's scroll view: releasing the outer object has to take them along. On failure
    // the message names the classes still alive.
    EXPECT_EQ(objc::live_count(), before) << testing::PrintToString(objc::live_class_names());
    // A freed slot holds an integer cell in place of the face, so any other type means the slot
    // still keeps something.
    for (int s : slots_used) EXPECT_EQ(cell::type(slots::get(s)), TYPE_INTEGER) << s;
}

// facet_mismatch returns an empty string when the prototypes agree with the facet numbers,
// otherwise the prototype's word and a position, such as face!/1.
TEST_F(WidgetsTest, FacetNumbersAreHeldToThePrototypes) {
    ASSERT_EQ(eval("face!: make test-face! []"), STATUS_OK);
    EXPECT_EQ(gui::facet_mismatch(), "");
    ASSERT_EQ(eval("face!: make object! [type: none size: none offset: none]"), STATUS_OK);
    EXPECT_EQ(gui::facet_mismatch(), "face!/1");
    // face! is put back in order first, so that the mismatch reported is the one in font!.
    ASSERT_EQ(eval("face!: make test-face! [] font!: make object! [name: none]"), STATUS_OK);
    EXPECT_EQ(gui::facet_mismatch(), "font!/1");
}

TEST_F(WidgetsTest, ScreensAreReadAfreshAndMayBeNone) {
    driver_->set_screens({{objc::make_rect(0, 0, 1440, 900), 1.0}, {objc::make_rect(100, 900, 800, 600), 2.0}});
    Cell out;
    gui::fetch_all_screens(&out);
    root::append(&out);
    std::string molded = mold(out);
    // The second lies above the first: its top-left is 600 points up.
    EXPECT_NE(molded.find("[0x0 1440x900 1.0"), std::string::npos) << molded;
    // The second screen spans 900 to 900 + 600 = 1500 in native coordinates, so measured down from
    // the first screen's top at 900 its own top is at 900 - 1500 = -600.
    EXPECT_NE(molded.find("[100x-600 800x600 1.0"), std::string::npos) << molded;
    driver_->set_screens({});
    gui::fetch_all_screens(&out);
    // With no display the list is an empty block, not none.
    EXPECT_EQ(mold(out), "[]");
    gui::get_screen_size(&out);
    EXPECT_EQ(mold(out), "1440x900");  // read once, at start-up
}

TEST_F(WidgetsTest, RefreshScreensFollowsTheDisplaysTheDriverGives) {
    // Facet assignments would show the faces; showing comes later.
    ASSERT_EQ(eval("system/view/auto-sync?: false  p: system/view/platform"), STATUS_OK);
    // The second display stands to the right with its bottom edge level with the first. Its top is
    // then 900 - 600 = 300 points below the first one's, hence the offset 1440x300 expected below.
    driver_->set_screens({{objc::make_rect(0, 0, 1440, 900), 1.0}, {objc::make_rect(1440, 0, 800, 600), 1.0}});
    ASSERT_EQ(eval("p/refresh-screens"), STATUS_OK);
    EXPECT_EQ(run("reduce [length? system/view/screens  system/view/screens/2/offset  system/view/screens/2/size]"),
              "[2 1440x300 800x600]");
    // Puts w0 on the first screen, and w1 and w2 on the second, whose pane is then moved on by
    // one. That leaves w1 before the pane's position and w2 after it, so that both ways of moving
    // a window are exercised.
    ASSERT_EQ(eval("s1: system/view/screens/1  s2: system/view/screens/2\n"
                   "w0: make face! [type: 'window parent: s1]  append s1/pane w0\n"
                   "w1: make face! [type: 'window parent: s2]  w2: make face! [type: 'window parent: s2]\n"
                   "append s2/pane reduce [w1 w2]  s2/pane: next s2/pane"),
              STATUS_OK);
    // Taking the second display away must rehome its windows: w1 goes in before w0 and moves the
    // position to 2, then w2 goes to the end, giving w1 w0 w2.
    driver_->set_screens({{objc::make_rect(0, 0, 1440, 900), 1.0}});
    ASSERT_EQ(eval("p/refresh-screens"), STATUS_OK);
    EXPECT_EQ(run("length? system/view/screens"), "1");
    // The remaining screen keeps its face object, so references a program holds to it stay good.
    EXPECT_EQ(run("same? s1 system/view/screens/1"), "true");
    // w1 lay before the vanished screen's pane position: it goes in at the
    // first screen's position, which moves past it; w2 is appended.
    EXPECT_EQ(run("reduce [index? s1/pane  (head s1/pane) = reduce [w1 w0 w2]]"), "[2 true]");
    // Moved windows get the first screen as their parent. The old pane is checked from its head,
    // because w1 lay before its position and would be missed otherwise.
    EXPECT_EQ(run("reduce [same? w1/parent s1  same? w2/parent s1  empty? head s2/pane]"), "[true true true]");
    // No display at all: the screen faces go, nothing moves.
    driver_->set_screens({});
    ASSERT_EQ(eval("p/refresh-screens"), STATUS_OK);
    // The three windows stay in the old face's pane, yet all-windows-closed? answers true, since
    // no screen face is left in the list.
    EXPECT_EQ(run("reduce [system/view/screens  get-current-screen  length? head s1/pane  p/all-windows-closed?]"),
              "[[] none 3 true]");
}

// An event stores the id of the receiving object and not its face, so e/face is looked up at each
// read and its answer can change during the event's life.
TEST_F(WidgetsTest, BackendEventsFindTheFaceOfTheirObjectWhileItLives) {
    Cell f = face("type: 'button");
    Object* o = view(f);
    ASSERT_NE(o, nullptr);
    // A backend event as the backend fills its global one: the type, the
    // receiving object's id, no flags.
    Cell e;
    cell::make(&e, TYPE_EVENT, event::EVT_CLICK, o->id, 0);
    // Binds the event to the global word e, so that script can read e/face.
    word::set_value(word::load("e"), &e);
    EXPECT_EQ(run("same? e/face face-1"), "true");
    objc::release(o);  // made without a parent: the backend's to release
    // The event still carries the old id, but the object behind it is gone, so the lookup gives
    // none even though face-1 itself still exists.
    EXPECT_EQ(run("e/face"), "none");
}

}  // namespace
}  // namespace kov::test

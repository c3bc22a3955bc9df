// The controls' painters: what each control class shows of the state it
// keeps (button bezels, highlights and toggles, check and radio marks with
// the mixed state, fields with their text, placeholder, bullets, selection
// and caret, text views and tables scrolling in their scroll views, pop-ups,
// combo boxes, sliders, progress bars, boxes, tab views, date pickers and
// scrollers), that a subclass drawing for itself replaces the painter, and
// that a window laid out with every built-in face type shows something in
// each face's area. Pixels are probes with a tolerance; a failing test
// writes the window's capture as a PNG (under TMPDIR).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/classes.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/event.h"
#include "platform/appkit/painters.h"
#include "platform/appkit/text-units.h"
#include "platform/presenter/test-driver.h"
#include "platform/text/text.h"
#include "tests/unit/gui-fixture.h"
#include "tests/unit/pixel-probe.h"

namespace kov::appkit {
namespace {

// The look's colours, as Bitmap::pixel answers them (red in the low byte).
constexpr uint32_t kPaper = 0xFFFFFFFFu, kPressed = 0xFFCCCCCCu, kAccent = 0xFFE0732Eu;
// With red in the low byte these read backwards from the usual order: 0xFFFADBC7 is alpha FF, blue
// FA, green DB and red C7, a light blue.
constexpr uint32_t kAccentLight = 0xFFFADBC7u, kTrack = 0xFFDBDBDBu, kSelection = 0xFFFFD6A3u;
constexpr uint32_t kKnob = 0xFFA3A3A3u, kEdge = 0xFFA8A8A8u, kDimPaper = 0xFFF5F5F5u;

// The tolerance of 10 absorbs small differences in blending. Colours that must be told apart have
// to lie further from each other than that.
bool near(uint32_t got, uint32_t want) { return test::pixel_near(got, want, 10); }
// Takes the wanted colour first. The got expression is written out twice, and the second one runs
// when the check fails, to print the pixel in hex, so it should have no side effects.
#define EXPECT_PIXEL(want, got) EXPECT_PRED2(near, got, want) << std::hex << (got)

// Pixels of a bitmap's rectangle passing a test.
int count(const Bitmap& b, int x0, int y0, int x1, int y1, const std::function<bool(uint32_t)>& which) {
    // The rectangle is half open and is clipped to the bitmap, so callers may pass one that
    // reaches past an edge and get the count of the part inside.
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(b.height(), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(b.width(), x1); ++x) n += which(b.pixel(x, y));
    return n;
}
// Ink is mostly opaque and dark in all three channels. The alpha test keeps out untouched pixels,
// whose 0 would otherwise pass as black, and the accent fails because its green of 0x73 is above
// the limit of 90.
bool inky(uint32_t p) { return (p >> 24) > 128 && (p & 255) < 90 && (p >> 8 & 255) < 90 && (p >> 16 & 255) < 90; }
// Matches greys between black text and paper. The edge colour, 168 in each channel, passes as
// well, so callers inset their rectangle to leave a control's border out.
bool faint_ink(uint32_t p) { return (p >> 24) > 128 && (p & 255) > 110 && (p & 255) < 200 && ((p >> 8) & 255) < 200; }
bool same(const Bitmap& a, const Bitmap& b) {
    // The sizes are compared first, as the loop reads both bitmaps with one set of coordinates.
    // The comparison is exact, without the tolerance the colour probes have.
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}
// The mean column of the ink in a rectangle, -1 without ink.
double ink_middle(const Bitmap& b, int x0, int y0, int x1, int y1) {
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (inky(b.pixel(x, y))) sum += x, n++;
    return n ? sum / n : -1;
}
// The rightmost column holding ink, -1 without ink.
int ink_right(const Bitmap& b, int x0, int y0, int x1, int y1) {
    // Walks the columns from the right and stops at the first with ink, so for a field being
    // edited it finds the caret when that stands after the text.
    for (int x = x1 - 1; x >= x0; --x)
        for (int y = y0; y < y1; ++y)
            if (inky(b.pixel(x, y))) return x;
    return -1;
}

// A table's data source: `rows` rows of "row N", counting what it is asked.
int g_rows = 0, g_asked = 0;
Value rows_count(Object*, Sel, const Value*) { return Value::of(int64_t(g_rows)); }
Value rows_value(Object*, Sel, const Value* args) {
    // Counts requests for values, not for the number of rows, so a test can tell how many rows a
    // drawing pass asked for.
    g_asked++;
    // The object and selector come as separate parameters, so args holds the table, the column and
    // the row, and args[2] is the row number.
    return Value::of(static_cast<Object*>(String::make("row " + std::to_string(args[2].integer()))));
}
int g_actions = 0;
Value note_action(Object*, Sel, const Value*) {
    g_actions++;
    return Value();
}
Value fill_red(Object*, Sel, const Value*) {
    GraphicsContext* gc = current_context();
    gc->cg_context()->set_fill_color(cg::Rgba{1, 0, 0, 1});
    // The rectangle is far larger than the 100x24 button this is used on, so the whole button
    // turns red whatever its bounds start at.
    gc->cg_context()->fill_rect(cg::Rect{{0, 0}, {1000, 1000}});
    return Value();
}

// Sets up the toolkit, a test driver and one key window for each test and takes them down again. A
// test adds controls with add or scrolled, then looks at them in one of two ways: shot draws a
// single view into a bitmap of its own, while pass runs the window's drawing and at reads the
// result from the backing store.
class Painters : public ::testing::Test {
protected:
    void SetUp() override {
        // The counters are globals, because the methods registered below are plain functions, so
        // each test has to start them from 0.
        g_rows = g_asked = g_actions = 0;
        init();
        app = Application::shared_with_class(nullptr);
        // TestRows serves as both the data source of tables and the target of actions. Its methods
        // are added before the class is registered, and its instance is made after that.
        objc::Class* src = objc::allocate_class_pair(objc::get_class("NSObject"), "TestRows");
        objc::add_method(src, sels().number_of_rows, rows_count, "l@:@");
        objc::add_method(src, sels().object_value_for_column_row, rows_value, "@@:@@l");
        objc::add_method(src, objc::sel("act:"), note_action, "v@:@");
        objc::register_class_pair(src);
        rows_source = objc::alloc(objc::get_class("TestRows"));
        driver = std::make_unique<headless::TestDriver>();
        w = Window::make(objc::make_rect(100, 100, 320, 240), STYLE_TITLED | STYLE_CLOSABLE);
        // A mid grey of about 128 per channel is neither ink nor close to the look's colours, so a
        // probe that misses its control does not pass by accident.
        w->set_background(Color::device(0.5, 0.5, 0.5, 1));
        w->make_key_and_order_front();
    }
    void TearDown() override {
        // The picture has to be taken before anything is released, as it needs both the driver and
        // the window, which are gone after the reset and the shutdown below.
        if (HasFailure()) {
            const char* dir = std::getenv("TMPDIR");
            auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            driver->capture_png(w, std::string(dir ? dir : "/tmp") + "/painters-" + info->name() + ".png");
        }
        objc::release(rows_source);
        driver.reset();
        shutdown();
    }

    // A control of the class placed from the content's top left, its
    // window's reference.
    template <typename T>
    T* add(objc::Class* cls, double x, double y, double width, double height, View* into = nullptr) {
        auto* v = objc::alloc_as<T>(cls);
        View* parent = into ? into : w->content_view();
        // Callers count y down from the parent's top while the parent counts it up from the
        // bottom. In a parent 240 high, y 10 and height 24 give an origin of 240 - 10 - 24 = 206.
        v->init_with_frame(objc::make_rect(x, parent->bounds.size.height - y - height, width, height));
        parent->add_subview(v);
        // From here the superview's reference keeps the view alive, so a pointer returned by add
        // must not be used after remove_from_superview.
        objc::release(v);
        return v;
    }
    // The view drawn alone, its top left at the bitmap's corner.
    static std::unique_ptr<Bitmap> shot(View* v) { return cache_display(v, v->bounds); }
    // One turn of the event loop that does not wait for an event. Tests call it after a change,
    // since at() reads the backing store and shows only what has been drawn there.
    void pass() { app->next_event(kAnyEventMask, loop::kNoWait, true); }
    // A pixel of the window's backing store at a content point.
    uint32_t at(int x, int y) { return w->backing->pixel(x, y + int(w->title_bar_height())); }
    // A content point of a view's own top-left point.
    Point point_of(View* v, Point from_top_left) {
        // Works for views that count y down and for those that count it up, then turns the
        // window's upward y into a row from the top. For a view 26 high placed at y 10 in a
        // content 240 high, the point 13 down has window y 217 and answers 23.
        const Rect& b = v->bounds;
        Point p = v->flipped() ? Point{b.origin.x + from_top_left.x, b.origin.y + from_top_left.y}
                               : Point{b.origin.x + from_top_left.x, b.max_y() - from_top_left.y};
        Point base = v->convert_to_window(p);
        return Point{base.x, w->content_rect().size.height - base.y};
    }

    // Puts a document view into a new scroll view with a vertical scroller, both at the same size.
    // The caller hands over its reference to the document: it is released here once the scroll
    // view has it.
    ScrollView* scrolled(View* doc, double x, double y, double width, double height) {
        auto* sv = add<ScrollView>(classes().scroll_view, x, y, width, height);
        sv->set_has_scroller(true, true);
        doc->init_with_frame(objc::make_rect(0, 0, width, height));
        sv->set_document_view(doc);
        objc::release(doc);
        return sv;
    }

    Application* app = nullptr;
    std::unique_ptr<headless::TestDriver> driver;
    Window* w = nullptr;
    // The fixture owns this reference and gives it back in TearDown; controls are handed its id as
    // their data source or target.
    Object* rows_source = nullptr;
};

TEST_F(Painters, ButtonsShowTheirBezelHighlightToggleAndMarks) {
    struct Case {
        const char* what;
        int64_t type;
        std::function<void(Button*)> set;
        Point probe;  // from the button's top left; it is 100x24
        uint32_t colour;
    };
    const Case cases[] = {
        {"a push button's bezel", BUTTON_MOMENTARY_PUSH_IN, [](Button*) {}, {6, 6}, kPaper},
        {"pressed", BUTTON_MOMENTARY_PUSH_IN, [](Button* b) { b->highlighted = true; }, {6, 6}, kPressed},
        {"a toggle that is on", BUTTON_PUSH_ON_OFF, [](Button* b) { b->state = STATE_ON; }, {6, 6}, kAccentLight},
        {"a toggle that is off", BUTTON_PUSH_ON_OFF, [](Button*) {}, {6, 6}, kPaper},
        {"disabled", BUTTON_MOMENTARY_PUSH_IN, [](Button* b) { b->enabled = false; }, {6, 6}, kDimPaper},
        {"outside the bezel's margins", BUTTON_MOMENTARY_PUSH_IN, [](Button*) {}, {1, 1}, 0},
        {"a rounded bezel's wider margins", BUTTON_MOMENTARY_PUSH_IN, [](Button* b) { b->bezel_style = 1; },
         {4, 12}, 0},
        {"a check box, off", BUTTON_SWITCH, [](Button*) {}, {5, 8}, kPaper},
        {"a check box, on", BUTTON_SWITCH, [](Button* b) { b->state = STATE_ON; }, {5, 8}, kAccent},
        {"a check box, mixed", BUTTON_SWITCH, [](Button* b) { b->state = STATE_MIXED; }, {5, 8}, kAccent},
        {"the mixed dash", BUTTON_SWITCH, [](Button* b) { b->state = STATE_MIXED; }, {9, 12}, kPaper},
        {"a check box held down", BUTTON_SWITCH, [](Button* b) { b->highlighted = true; }, {5, 8}, kPressed},
        {"a radio button, off", BUTTON_RADIO, [](Button*) {}, {4, 12}, kPaper},
        {"a radio button, on: its ring", BUTTON_RADIO, [](Button* b) { b->state = STATE_ON; }, {4, 12}, kAccent},
        {"a radio button, on: its dot", BUTTON_RADIO, [](Button* b) { b->state = STATE_ON; }, {9, 12}, kPaper},
        {"a transparent button", BUTTON_MOMENTARY_PUSH_IN, [](Button* b) { b->transparent = true; }, {50, 12}, 0},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh button, so a highlight or state set by one cannot show in the
        // next.
        auto* b = add<Button>(classes().button, 10, 10, 100, 24);
        b->button_type = c.type;
        b->title = "Go";
        c.set(b);
        // The button is drawn alone on an empty bitmap, so a place the painter leaves untouched
        // reads 0 and not the window's grey. The cases expecting 0 rely on that.
        auto picture = shot(b);
        EXPECT_PIXEL(c.colour, picture->pixel(int(c.probe.x), int(c.probe.y))) << c.what;
        b->remove_from_superview();
    }
}

TEST_F(Painters, TitlesSitWhereTheirAlignmentPutsThem) {
    struct Case {
        const char* what;
        int64_t type, alignment;
        double low, high;  // where the middle of the ink lies across the 160 points
    };
    const Case cases[] = {
        {"a push button's title is centred", BUTTON_MOMENTARY_PUSH_IN, 2, 74, 86},
        {"pushed to the left", BUTTON_MOMENTARY_PUSH_IN, 0, 8, 30},
        {"pushed to the right", BUTTON_MOMENTARY_PUSH_IN, 1, 130, 152},
        {"a check box's title follows its mark", BUTTON_SWITCH, 2, 20, 45},
    };
    for (const Case& c : cases) {
        auto* b = add<Button>(classes().button, 10, 10, 160, 24);
        b->button_type = c.type;
        b->title = "Title";
        b->alignment = c.alignment;
        auto picture = shot(b);
        // Columns below 17 are left out so that a check box's mark does not pull the mean to the
        // left. A title that is not drawn gives -1, which fails the lower bound of each case.
        double middle = ink_middle(*picture, 17, 0, 160, 24);
        EXPECT_GE(middle, c.low) << c.what;
        EXPECT_LE(middle, c.high) << c.what;
        b->remove_from_superview();
    }
}

TEST_F(Painters, AHighlightSetWithoutAMarkIsDrawnAtTheNextPass) {
    auto* b = add<Button>(classes().button, 10, 10, 100, 24);
    pass();
    // The button sits at 10, 10, so this is its own point 6, 6, the bezel probe used for single
    // buttons above.
    EXPECT_PIXEL(kPaper, at(16, 16));
    // A tracking loop sets the highlight alone, as the backend's does.
    b->highlighted = true;
    pass();
    EXPECT_PIXEL(kPressed, at(16, 16));
    b->highlighted = false;
    pass();
    EXPECT_PIXEL(kPaper, at(16, 16));
}

TEST_F(Painters, ASubclassDrawingForItselfReplacesThePainter) {
    objc::Class* own = objc::allocate_class_pair(classes().button, "RedButton");
    // The method goes in before the class is registered. PlainButton below adds none, so it shows
    // that being a subclass alone does not switch the painter off.
    objc::add_method(own, sels().draw_rect, fill_red, "v@:{_NSRect=ffff}");
    objc::register_class_pair(own);
    objc::Class* plain = objc::allocate_class_pair(classes().button, "PlainButton");
    objc::register_class_pair(plain);
    auto* red = add<Button>(own, 10, 10, 100, 24);
    auto* inherited = add<Button>(plain, 10, 50, 100, 24);
    // With red in the low byte 0xFF0000FF is opaque red, not blue.
    EXPECT_PIXEL(0xFF0000FFu, shot(red)->pixel(6, 6));
    EXPECT_PIXEL(kPaper, shot(inherited)->pixel(6, 6));
}

TEST_F(Painters, FieldsShowTextPlaceholderOrBullets) {
    // Draws a field and takes it out again, so the pictures compared below differ only by the
    // text, the placeholder and the class. The bitmap outlives the field.
    auto field = [&](const char* text, const char* placeholder, bool secure) {
        auto* f = add<TextField>(secure ? classes().secure_text_field : classes().text_field, 10, 10, 120, 22);
        f->editable = f->selectable = true;
        f->set_string_value(text);
        f->placeholder = placeholder;
        auto picture = shot(f);
        f->remove_from_superview();
        return picture;
    };
    auto text = field("hello", "", false);
    EXPECT_PIXEL(kPaper, text->pixel(100, 11));
    EXPECT_PIXEL(kEdge, text->pixel(0, 11));
    EXPECT_GT(count(*text, 3, 0, 60, 22, inky), 10);
    // The placeholder shows in faint ink while there is no text.
    auto hint = field("", "type here", false);
    EXPECT_EQ(0, count(*hint, 0, 0, 120, 22, inky));
    // Starts 3 columns and 2 rows in, since the grey of the field's edge would itself count as
    // faint ink.
    EXPECT_GT(count(*hint, 3, 2, 100, 20, faint_ink), 10);
    // A secure field shows as many bullets, whatever the characters.
    EXPECT_TRUE(same(*field("abc", "", true), *field("xyz", "", true)));
    EXPECT_FALSE(same(*field("abc", "", true), *field("abcd", "", true)));
    // The control for the two checks above: plain fields with these texts do differ, so the equal
    // pictures of the secure ones come from the bullets and not from text that was never drawn.
    EXPECT_FALSE(same(*field("abc", "", false), *field("xyz", "", false)));
    // A label has no edge and no ground.
    auto* label = add<TextField>(classes().text_field, 10, 40, 120, 22);
    label->bordered = false;
    label->draws_background = false;
    label->set_string_value("label");
    auto picture = shot(label);
    EXPECT_PIXEL(0u, picture->pixel(0, 11));
    EXPECT_PIXEL(0u, picture->pixel(110, 11));
    EXPECT_GT(count(*picture, 0, 0, 60, 22, inky), 10);
    // A narrow label's letter reaching into its text margin is cut at the
    // frame only, not inside the margin, wrapping or not.
    for (bool wraps : {true, false}) {
        auto* narrow = add<TextField>(classes().text_field, 10, 70, 14, 24);
        narrow->bordered = false;
        narrow->draws_background = false;
        narrow->wraps = wraps;
        narrow->set_string_value("G");
        // The label is 14 wide, so a result above 10 means ink in one of its last three columns,
        // 11 to 13, where a cut inside the margin would have removed it.
        EXPECT_GT(ink_right(*shot(narrow), 0, 0, 14, 24), 10) << wraps;
    }
}

TEST_F(Painters, AFieldBeingEditedShowsItsEditorsSelectionAndCaret) {
    auto* f = add<TextField>(classes().text_field, 10, 10, 120, 22);
    f->editable = f->selectable = true;
    f->set_string_value("abc");
    // Becoming first responder is what starts the editing; from here the text on show is that of
    // the window's editor, not the field's stored string.
    ASSERT_TRUE(w->make_first_responder(f));
    pass();
    // Editing starts with all the text selected, the edge in the accent.
    auto picture = shot(f);
    EXPECT_GT(count(*picture, 3, 2, 60, 20, [](uint32_t p) { return near(p, kSelection); }), 20);
    EXPECT_PIXEL(kAccent, picture->pixel(0, 11));
    // Typed over, the text is the editor's and the caret stands after it.
    driver->type(w, "wide");
    driver->pump();
    picture = shot(f);
    // The typed text replaced the selection, so no selection colour may be left. The search stops
    // short of the field's edges at both sides.
    EXPECT_EQ(0, count(*picture, 3, 2, 117, 20, [](uint32_t p) { return near(p, kSelection); }));
    text::Attributes a;
    a.font = font_of(f);
    double width = text::size_of(u"wide", a).width;
    // The text starts 3 points in, so the caret, the rightmost ink, is expected at 3 plus the
    // measured width of the word, give or take 2 columns for rounding.
    EXPECT_NEAR(3 + width, ink_right(*picture, 3, 2, 117, 20), 2.0);
    // A text longer than the field scrolls: the caret stays inside.
    driver->type(w, " and wider, past the end of the field");
    driver->pump();
    picture = shot(f);
    int caret = ink_right(*picture, 3, 2, 117, 20);
    EXPECT_GT(caret, 100);
    EXPECT_LT(caret, 118);
    // Editing over, the field shows its text from the start again.
    w->make_first_responder(nullptr);
    // Giving up the focus must hand the whole edited text back to the field, including the part
    // that was scrolled out of sight.
    EXPECT_EQ("wide and wider, past the end of the field", f->string_value());
    pass();
    // Column 0 and row 11 of the field, which was in the accent while it was edited and must be
    // back to the plain edge colour.
    EXPECT_PIXEL(kEdge, at(10, 21));
}

TEST_F(Painters, ATextViewScrollsToItsCaretInItsScrollView) {
    auto* tv = objc::alloc_as<TextView>(classes().text_view);
    tv->editable = tv->selectable = true;
    ScrollView* sv = scrolled(tv, 10, 10, 200, 80);
    std::string text;
    for (int i = 1; i <= 20; ++i) text += "line " + std::to_string(i) + "\n";
    tv->set_string(text);
    // Marks the view by hand, so that the pass below lays out and draws the new text.
    tv->needs_display = true;
    pass();
    // Laid out, the document grows to its text and the scroller shows how
    // much of it is in sight.
    EXPECT_GT(tv->frame.size.height, 200);
    Scroller* bar = sv->scroller(true);
    EXPECT_GT(bar->knob_proportion, 0);
    // With twenty lines in a view 80 high less than half the text is in sight. The knob therefore
    // shows in the top 20 rows of the bar and has no pixel from row 40 down.
    EXPECT_LT(bar->knob_proportion, 0.5);
    EXPECT_GT(count(*shot(bar), 0, 0, 15, 20, [](uint32_t p) { return near(p, kKnob); }), 10);
    EXPECT_EQ(0, count(*shot(bar), 0, 40, 15, 80, [](uint32_t p) { return near(p, kKnob); }));
    // The capture includes the title bar, while at() takes content rows, so a view placed at
    // content row 10 is looked for from row 32 here.
    EXPECT_GT(count(*w->capture(), 15, 32, 100, 110, inky), 20);
    // Typing at the end brings the caret into sight.
    ASSERT_TRUE(w->make_first_responder(tv));
    // An empty range at the end of the text is a caret there. Setting it does not have to scroll;
    // the typing that follows does.
    tv->set_selection(Range{int64_t(tv->text.size()), 0});
    driver->type(w, "end");
    driver->pump();
    EXPECT_GT(sv->scroll_origin.y, 100);
    EXPECT_GT(bar->value, 0.9);
    EXPECT_GT(count(*shot(bar), 0, 60, 15, 80, [](uint32_t p) { return near(p, kKnob); }), 10);
    // A selection shows on its background.
    tv->set_selection(Range{int64_t(tv->text.size()) - 3, 3});
    pass();
    EXPECT_GT(count(*w->capture(), 15, 32, 200, 112, [](uint32_t p) { return near(p, kSelection); }), 20);
}

TEST_F(Painters, ATableShowsItsRowsAndSelectionAndAsksOnlyForRowsInSight) {
    auto* t = objc::alloc_as<TableView>(classes().table_view);
    ScrollView* sv = scrolled(t, 10, 10, 200, 100);
    TableColumn* column = TableColumn::make("c", 185);
    t->add_column(column);
    objc::release(column);
    t->data_source = rows_source->id;
    g_rows = 100;
    // Has to follow the data source and the row count, since the table takes its number of rows
    // from them here.
    t->reload_data();
    t->select_row(1);
    pass();
    // A row is 17 high, so 100 rows make a document of 1700 although the scroll view shows 100 of
    // them.
    EXPECT_DOUBLE_EQ(100 * 17, t->frame.size.height);
    // A height of 100 shows parts of at most seven rows of 17. The bound of 8 leaves a little
    // room, but fails if the table asks for its hundred rows.
    EXPECT_LE(g_asked, 8);
    // Row 0's text, row 1 selected, both in sight at the top.
    EXPECT_GT(count(*w->capture(), 12, 32, 80, 32 + 17, inky), 10);
    // Goes down from the view's top at 10 past row 0 and half way into row 1. Column 150 lies to
    // the right of the short text, so the probe meets the row's background.
    EXPECT_PIXEL(kSelection, at(150, 10 + 17 + 8));
    EXPECT_PIXEL(kPaper, at(150, 10 + 8));
    // Scrolled down, the rows there are asked for and drawn.
    g_asked = 0;
    sv->scroll_to(Point{0, 17 * 50});
    pass();
    EXPECT_GT(g_asked, 0);
    EXPECT_LE(g_asked, 8);
    // Row 50 now stands where row 0 was. It is not selected, so its background is paper again.
    EXPECT_PIXEL(kPaper, at(150, 10 + 8));
}

TEST_F(Painters, PopUpsShowTheirChoiceAndAClickChoosesThroughTheMenu) {
    auto* p = add<PopUpButton>(classes().popup_button, 10, 10, 140, 26);
    for (const char* t : {"One", "Two", "Three"}) {
        MenuItem* item = MenuItem::make(t, nullptr, "");
        p->item_menu()->add_item(item);
        // The menu keeps the item, so the reference from make is given back at once.
        objc::release(item);
    }
    p->target = rows_source->id;
    p->action = objc::sel("act:");
    p->select_item(1);
    auto two = shot(p);
    p->select_item(2);
    // Compares the pictures for two choices, so the check does not depend on how the titles are
    // drawn, just on their being different.
    EXPECT_FALSE(same(*two, *shot(p)));
    EXPECT_PIXEL(kPaper, two->pixel(4, 13));
    // A pull-down shows its first item, whichever is chosen.
    p->pulls_down = true;
    auto pulled = shot(p);
    p->select_item(1);
    // Items 2 and 1 were chosen for these two pictures, yet both must show the first title.
    EXPECT_TRUE(same(*pulled, *shot(p)));
    p->pulls_down = false;
    struct Case {
        const char* what;
        bool pulls_down;
        int choice;
        int64_t selected;
        int actions;
    };
    const Case cases[] = {
        {"an item picked", false, 2, 2, 1},
        {"the menu dismissed", false, -1, 0, 0},
        {"a pull-down's title item", true, 0, 0, 0},
        {"a pull-down's item", true, 1, 1, 1},
    };
    for (const Case& c : cases) {
        p->pulls_down = c.pulls_down;
        // Each case starts from item 0 with no actions counted, so a dismissed menu has to leave 0
        // in both. The title item of a pull-down also leaves both at 0, because choosing it is no
        // choice.
        p->select_item(0);
        g_actions = 0;
        // The choice is queued before the click, as the click opens the menu and the driver needs
        // its answer ready. -1 stands for dismissing it.
        driver->queue_menu_choice(c.choice);
        int menus = driver->menus_shown();
        // The middle of the 140x26 button, turned into a content point of the window.
        driver->click(w, point_of(p, Point{70, 13}));
        driver->pump();
        EXPECT_EQ(menus + 1, driver->menus_shown()) << c.what;
        EXPECT_EQ(p->item_menu(), driver->last_menu()) << c.what;
        EXPECT_EQ(c.selected, p->selected) << c.what;
        EXPECT_EQ(c.actions, g_actions) << c.what;
    }
}

TEST_F(Painters, AComboBoxsButtonChoosesAnItemIntoItsText) {
    auto* cb = add<ComboBox>(classes().combo_box, 10, 10, 140, 26);
    cb->editable = cb->selectable = true;
    cb->items = {"alpha", "beta"};
    auto empty = shot(cb);
    EXPECT_PIXEL(kPaper, empty->pixel(20, 13));
    EXPECT_EQ(0, count(*empty, 4, 4, 110, 22, inky));
    // A click on the text focuses the box and shows no menu.
    int menus = driver->menus_shown();
    driver->click(w, point_of(cb, Point{20, 13}));
    driver->pump();
    EXPECT_EQ(menus, driver->menus_shown());
    auto* editor = objc::resolve_as<TextView>(w->first_responder);
    // The editor must belong to this box; the checks on its text further down would otherwise look
    // at some other view.
    ASSERT_TRUE(editor && editor->editing_for == cb->id);
    // One on its button picks from the items, into the text being edited.
    driver->queue_menu_choice(1);
    // The box is 140 wide: 130 lies on the button at its right end, where the click above at 20
    // fell on the text.
    driver->click(w, point_of(cb, Point{130, 13}));
    driver->pump();
    EXPECT_EQ(menus + 1, driver->menus_shown());
    EXPECT_EQ(1, cb->selected);
    EXPECT_EQ("beta", cb->string_value());
    // The choice has to reach the running editor as well as the box. An editor left with its old
    // text would write that back when the editing ends, which the last check of this test would
    // show.
    EXPECT_EQ(u"beta", editor->text);
    EXPECT_GT(count(*shot(cb), 4, 4, 110, 22, inky), 10);
    w->make_first_responder(nullptr);
    EXPECT_EQ("beta", cb->string_value());
}

TEST_F(Painters, SlidersProgressBarsAndScrollersShowWhereTheyStand) {
    struct Case {
        const char* what;
        // Makes and places the control when its case runs, so one control at a time is in the
        // window; the loop takes it out again.
        std::function<View*()> make;
        Point probe;
        uint32_t colour;
    };
    const Case cases[] = {
        {"a slider at its minimum: the track at the right",
         [&] { auto* s = add<Slider>(classes().slider, 10, 10, 150, 22); s->set_double_value(0); return s; },
         {140, 11}, kTrack},
        {"a slider at its maximum: the knob at the right",
         [&] { auto* s = add<Slider>(classes().slider, 10, 10, 150, 22); s->set_double_value(1); return s; },
         {140, 11}, kPaper},
        {"a slider's filled part",
         [&] { auto* s = add<Slider>(classes().slider, 10, 10, 150, 22); s->set_double_value(0.5); return s; },
         {30, 11}, kAccent},
        {"half a progress bar: done",
         [&] { auto* p = add<ProgressIndicator>(classes().progress, 10, 10, 200, 20); p->value = 50; return p; },
         {50, 10}, kAccent},
        {"half a progress bar: to do",
         [&] { auto* p = add<ProgressIndicator>(classes().progress, 10, 10, 200, 20); p->value = 50; return p; },
         {150, 10}, kTrack},
        {"a turned bar fills from the bottom",
         [&] {
             auto* p = add<ProgressIndicator>(classes().progress, 10, 10, 20, 200);
             // The turn makes a bar of 20x200 fill upwards. A value of 25 covers the lowest 50
             // rows, 150 to 199, so the probe at row 190 is filled and the one at row 60, in the
             // next case, is not.
             p->bounds_rotation = -90;
             p->value = 25;
             return p;
         },
         {10, 190}, kAccent},
        {"a turned bar's top to do",
         [&] {
             auto* p = add<ProgressIndicator>(classes().progress, 10, 10, 20, 200);
             p->bounds_rotation = -90;
             p->value = 25;
             return p;
         },
         {10, 60}, kTrack},
        {"an indeterminate bar",
         [&] { auto* p = add<ProgressIndicator>(classes().progress, 10, 10, 200, 20); p->indeterminate = true; return p; },
         {150, 10}, kAccentLight},
        {"a scroller's knob at the top",
         [&] {
             auto* s = add<Scroller>(classes().scroller, 10, 10, 15, 200);
             s->vertical = true;
             // A quarter of the 200 rows gives a knob of about 50, so at value 0 it covers row 10
             // and at value 1, in the next case, row 190.
             s->knob_proportion = 0.25;
             return s;
         },
         {7, 10}, kKnob},
        {"a scroller's knob at the bottom",
         [&] {
             auto* s = add<Scroller>(classes().scroller, 10, 10, 15, 200);
             s->vertical = true;
             s->knob_proportion = 0.25;
             s->value = 1;
             return s;
         },
         {7, 190}, kKnob},
        {"a document of a thousand pages: a knob of twenty points, at the bottom",
         [&] {
             auto* s = add<Scroller>(classes().scroller, 10, 10, 15, 200);
             s->vertical = true;
             // In proportion the knob would be 0.2 points high, so it is held at twenty. At value
             // 1 it covers about rows 180 to 200: the probe at 186 meets it and the one at 176, in
             // the next case, meets the track.
             s->knob_proportion = 0.001;
             s->value = 1;
             return s;
         },
         {7, 186}, kKnob},
        {"a document of a thousand pages: the track above the knob",
         [&] {
             auto* s = add<Scroller>(classes().scroller, 10, 10, 15, 200);
             s->vertical = true;
             s->knob_proportion = 0.001;
             s->value = 1;
             return s;
         },
         {7, 176}, 0xFFF2F2F2u},
        {"nothing to scroll: no knob",
         [&] {
             auto* s = add<Scroller>(classes().scroller, 10, 10, 15, 200);
             s->vertical = true;
             // The whole document is in sight, so the place where a knob at value 0 would begin
             // shows the bare track.
             s->knob_proportion = 1;
             return s;
         },
         {7, 10}, 0xFFF2F2F2u},
        {"a horizontal scroller's knob",
         [&] {
             auto* s = add<Scroller>(classes().scroller, 10, 10, 200, 15);
             // Half of 200 columns is a knob of about 100, which at value 1 covers the right half
             // with the probe at column 150. The vertical flag is left unset here.
             s->knob_proportion = 0.5;
             s->value = 1;
             return s;
         },
         {150, 7}, kKnob},
    };
    for (const Case& c : cases) {
        View* v = c.make();
        EXPECT_PIXEL(c.colour, shot(v)->pixel(int(c.probe.x), int(c.probe.y))) << c.what;
        v->remove_from_superview();
    }
}

TEST_F(Painters, BoxesTabsAndDatePickersShowTheirTitlesLabelsAndDates) {
    auto* box = add<Box>(classes().box, 10, 10, 150, 80);
    box->title = "Options";
    auto picture = shot(box);
    EXPECT_GT(count(*picture, 8, 0, 80, 14, inky), 10);
    // The edge is drawn 3 points inside the frame on both sides: column 3 on the left and 146,
    // which is 149 - 3, on the right.
    EXPECT_PIXEL(kEdge, picture->pixel(3, 40));
    EXPECT_PIXEL(kEdge, picture->pixel(146, 40));
    box->remove_from_superview();

    auto* tabs = add<TabView>(classes().tab_view, 10, 10, 200, 120);
    for (const char* label : {"One", "Two"}) {
        auto* item = objc::alloc_as<TabViewItem>(classes().tab_view_item);
        item->label = label;
        tabs->add_item(item);
        objc::release(item);
    }
    pass();
    // The chosen tab stands out on paper, the other on the track colour.
    auto left = [&] { return at(10 + 100 - 20, 10 + 2); };
    // The tab view runs from column 10 to 210, so its two tabs meet near 110. Column 130 lies in
    // the second tab and the 90 of the line above in the first.
    auto right = [&] { return at(10 + 100 + 20, 10 + 2); };
    EXPECT_PIXEL(kPaper, left());
    EXPECT_PIXEL(kTrack, right());
    // A click on a tab chooses it.
    driver->click(w, Point{10 + 100 + 20, 10 + 9});
    driver->pump();
    pass();
    EXPECT_EQ(1, tabs->selected);
    EXPECT_PIXEL(kTrack, left());
    EXPECT_PIXEL(kPaper, right());
    tabs->remove_from_superview();

    auto* picker = add<DatePicker>(classes().date_picker, 10, 10, 140, 24);
    picker->date = 0;
    auto day = shot(picker);
    EXPECT_GT(count(*day, 4, 2, 136, 22, inky), 10);
    picker->date = 86400;
    // The date counts seconds, so 86400 is one day later and the picture has to change.
    EXPECT_FALSE(same(*day, *shot(picker)));
}

// The rows and columns of a rectangle that hold ink, as a span.
struct InkSpan {
    // Both stay at -1 when no ink is found, which size() turns into 0. A span from 4 to 9 has size
    // 6, as both ends count.
    int first = -1, last = -1;
    int size() const { return first < 0 ? 0 : last - first + 1; }
};
InkSpan ink_rows(const Bitmap& b, int x0, int y0, int x1, int y1) {
    InkSpan s;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (inky(b.pixel(x, y))) {
                // The first inked row sets the start and each later one moves the end, so gaps
                // between strokes, as under the dot of an i, belong to the span. One inked pixel
                // settles a row, hence the break.
                if (s.first < 0) s.first = y;
                s.last = y;
                break;
            }
    return s;
}
// The same walk as ink_rows with the axes exchanged. The positions are columns of the bitmap
// itself, not counted from x0.
InkSpan ink_columns(const Bitmap& b, int x0, int y0, int x1, int y1) {
    InkSpan s;
    for (int x = x0; x < x1; ++x)
        for (int y = y0; y < y1; ++y)
            if (inky(b.pixel(x, y))) {
                if (s.first < 0) s.first = x;
                s.last = x;
                break;
            }
    return s;
}

// A tab view lays the chosen page out below its row of tabs, inside its
// edge, so a page whose first control sits at its top covers no tab; the
// labels are in the system font at its normal size, as a button's title,
// and whole.
TEST_F(Painters, ATabViewsPagesLieBelowItsTabsWhichStayClickableAndReadable) {
    auto* tabs = add<TabView>(classes().tab_view, 10, 10, 260, 140);
    std::vector<View*> pages;
    for (const char* label : {"General", "Second"}) {
        auto* item = objc::alloc_as<TabViewItem>(classes().tab_view_item);
        item->label = label;
        // A page as big as the tab view, a field along its top.
        auto* page = objc::alloc_as<View>(classes().view);
        page->init_with_frame(objc::make_rect(0, 0, 260, 140));
        auto* f = objc::alloc_as<TextField>(classes().text_field);
        // The page counts y up, so an origin of 140 - 24 puts the field along its top, the place
        // that would cover the tabs if the page kept its own frame.
        f->init_with_frame(objc::make_rect(0, 140 - 24, 240, 24));
        f->editable = true;
        page->add_subview(f);
        objc::release(f);
        // The test keeps a reference of its own besides the item's, since it still looks at the
        // first page after the tab view has taken it out. It gives both pages back at the end.
        item->view = objc::retain(page)->id;
        pages.push_back(page);
        tabs->add_item(item);
        objc::release(item);
    }
    Rect content = tabs->content_rect();
    // The page came with a frame as large as the tab view; being shown must have moved and shrunk
    // it to the content rectangle.
    EXPECT_EQ(pages[0]->frame, content);
    EXPECT_EQ(pages[0]->superview, tabs->id);
    // Below the tabs (the tab view counts y up), inside the edge.
    EXPECT_GE(140 - content.max_y(), 20);
    EXPECT_GE(content.origin.x, 7);
    EXPECT_GE(content.origin.y, 10);
    pass();
    auto picture = shot(tabs);
    // The labels: whole, at a button's title height.
    auto* button = add<Button>(classes().button, 10, 170, 120, 28);
    // A button with the same word gives the size to compare with, so the test needs no font
    // measurements of its own.
    button->title = "General";
    auto title = shot(button);
    InkSpan label_rows = ink_rows(*picture, 0, 0, 130, 19 + 6);
    InkSpan title_rows = ink_rows(*title, 0, 0, 120, 28);
    // One row of slack either way, because the label and the title may fall differently on the
    // pixel grid.
    EXPECT_GE(label_rows.size(), title_rows.size() - 1);
    EXPECT_LE(label_rows.size(), title_rows.size() + 1);
    EXPECT_NEAR(ink_columns(*picture, 0, 0, 130, label_rows.last + 1).size(),
                ink_columns(*title, 0, 0, 120, 28).size(), 2);
    // The second tab's label, clicked where the first page's field would
    // cover it if the page lay at the tab view's top.
    InkSpan second = ink_columns(*picture, 130, 0, 260, label_rows.last + 1);
    ASSERT_GT(second.size(), 0);
    // The spans hold positions in the tab view's own picture, counted from its top left, so their
    // middles can go straight into point_of.
    driver->click(w, point_of(tabs, Point{(second.first + second.last) / 2.0, (label_rows.first + label_rows.last) / 2.0}));
    driver->pump();
    EXPECT_EQ(tabs->selected, 1);
    EXPECT_EQ(pages[1]->frame, content);
    // Only the chosen page is in the tab view; the other is taken out, not hidden behind it.
    EXPECT_EQ(pages[0]->superview, 0u);
    // The page follows the tab view's size.
    tabs->set_frame_size(Size{300, 180});
    EXPECT_EQ(pages[1]->frame.size, tabs->content_rect().size);
    objc::release(pages[0]);
    objc::release(pages[1]);
}

TEST_F(Painters, StateThatIsNoNumberOrOutOfRangeDrawsSafely) {
    const double nan = std::nan(""), inf = INFINITY;
    struct Case {
        const char* what;
        std::function<View*()> make;
        bool inked;  // whether any text shows
    };
    // These cases write the state into the fields directly and not through a setter such as
    // set_double_value, so the painter itself has to cope with the value.
    const Case cases[] = {
        {"a slider at no number", [&] { auto* s = add<Slider>(classes().slider, 10, 10, 150, 22); s->value = nan; return s; }, false},
        {"a progress bar past its end", [&] { auto* p = add<ProgressIndicator>(classes().progress, 10, 10, 150, 20); p->value = inf; return p; }, false},
        {"a scroller at no number",
         [&] {
             auto* s = add<Scroller>(classes().scroller, 10, 10, 15, 100);
             s->vertical = true;
             s->knob_proportion = 0.5;
             s->value = nan;
             return s;
         },
         false},
        {"a date out of any calendar", [&] { auto* d = add<DatePicker>(classes().date_picker, 10, 10, 140, 24); d->date = 1e300; return d; }, false},
        {"a button of no size", [&] { auto* b = add<Button>(classes().button, 10, 10, 0, 0); b->title = "x"; return b; }, false},
        {"a field narrower than its edge", [&] { auto* f = add<TextField>(classes().text_field, 10, 10, 1, 1); f->set_string_value("text"); return f; }, false},
        {"a table with rows of no height",
         [&] {
             auto* t = add<TableView>(classes().table_view, 10, 10, 100, 50);
             t->data_source = rows_source->id;
             g_rows = 3;
             t->reload_data();
             // Set after the reload, so the rows are already counted when their height becomes 0.
             // The text of the rows is still expected to show.
             t->row_height = 0;
             return t;
         },
         true},
    };
    for (const Case& c : cases) {
        View* v = c.make();
        auto picture = shot(v);
        // Uses the picture's own size, since some of these views are tiny or empty. The false
        // cases also pass when nothing is drawn at all: what they ask for is no text and an end to
        // the drawing.
        EXPECT_EQ(c.inked, count(*picture, 0, 0, picture->width(), picture->height(), inky) > 0) << c.what;
        v->remove_from_superview();
    }
}

TEST_F(Painters, DisabledControlsShowTheirTextFaint) {
    auto* b = add<Button>(classes().button, 10, 10, 100, 24);
    b->title = "Off";
    EXPECT_GT(count(*shot(b), 0, 0, 100, 24, inky), 10);
    b->enabled = false;
    EXPECT_EQ(0, count(*shot(b), 0, 0, 100, 24, inky));
    // The rectangle leaves out the button's rim, so what is counted comes from the title and not
    // from a grey border.
    EXPECT_GT(count(*shot(b), 8, 4, 92, 19, faint_ink), 10);
}

// Every built-in face type laid out in one window: each face's area shows
// something other than the window's ground.
class FaceTypesPainted : public test::GuiTest {
protected:
    void SetUp() override { start(""); }
};

TEST_F(FaceTypesPainted, EveryFaceTypeShowsSomethingInItsArea) {
    ASSERT_EQ(test::InterpreterTest::eval(
                  "win: view/no-wait layout [\n"
                  "    button \"OK\" toggle \"Toggle\" check \"Check\" radio \"Radio\" return\n"
                  "    field \"field\" text \"label\" area \"area\" return\n"
                  "    text-list data [\"one\" \"two\"] drop-down \"down\" data [\"a\" \"b\"]\n"
                  "    drop-list data [\"x\" \"y\"] return\n"
                  "    slider 50% progress 30% base \"base\" panel [text \"in\"] return\n"
                  "    group-box \"Group\" [text \"in\"] tab-panel [\"One\" [text \"page\"]] calendar\n"
                  "    rich-text \"rich\" camera\n"
                  "]\n"),
              STATUS_OK);
    auto* window = dynamic_cast<Window*>(native("win"));
    ASSERT_NE(nullptr, window);
    std::unique_ptr<Bitmap> picture = driver_->capture(window);
    // A point just inside the content's top left corner, where no face lies, gives the ground that
    // each face's pixels are compared with.
    uint32_t ground = picture->pixel(2, int(window->title_bar_height()) + 2);
    // Gathers one block for each face directly in the window: its type, then x, y, width and
    // height as whole numbers. These are read back below as items 1 to 5.
    ASSERT_EQ(test::InterpreterTest::eval("faces: collect [foreach f win/pane [keep/only reduce [f/type "
                                          "to integer! f/offset/x to integer! f/offset/y "
                                          "to integer! f/size/x to integer! f/size/y]]]"),
              STATUS_OK);
    std::string faces = test::InterpreterTest::run("faces");
    int n = std::stoi(test::InterpreterTest::run("length? faces"));
    // The layout names 19 faces at its top level. The texts inside the panel, the group box and
    // the tab panel are not in the window's own pane and do not count.
    EXPECT_EQ(19, n) << faces;
    // Counts from 1, as the paths that pick from the blocks do.
    for (int i = 1; i <= n; ++i) {
        std::string type = test::InterpreterTest::run("faces/" + std::to_string(i) + "/1");
        auto field = [&](int k) {
            return std::stoi(test::InterpreterTest::run("faces/" + std::to_string(i) + "/" + std::to_string(k)));
        };
        // Face offsets are counted from the content's top, while the capture begins with the title
        // bar, so its height is added to y.
        int x = field(2), y = field(3) + int(window->title_bar_height()), width = field(4), height = field(5);
        int drawn = count(*picture, x, y, x + width, y + height, [&](uint32_t p) { return !near(p, ground); });
        // Asks for more than 20 pixels, so that a stray dot or a neighbour's edge does not pass
        // for a face that was drawn.
        EXPECT_GT(drawn, 20) << type;
    }
}

}  // namespace
}  // namespace kov::appkit

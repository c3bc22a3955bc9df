// The GUI console on the test driver: native wheel turns scrolling the
// terminal, the caret's blinking on the virtual clock and across focus
// changes, resizing, the extent of a paint and the pixels of printed text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "backend/events.h"
#include "backend/gui.h"
#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "runtime/hooks.h"
#include "datatypes/block.h"
#include "datatypes/event.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/native-table.h"
#include "evaluator/os-services.h"
#include "evaluator/routines.h"
#include "runtime/error.h"
#include "platform/presenter/keys.h"
#include "tests/unit/gui-console-fixture.h"

namespace kov::test {
namespace {

// A point inside the console face, clear of its scroller.
constexpr appkit::Point kInConsole{100, 100};

// A notch (a step of 1) scrolls three visual lines; what a smooth device
// gives between steps scrolls at least one.
TEST_F(GuiConsoleTest, WheelTurnsScrollWholeVisualLines) {
    ASSERT_EQ(eval("loop 100 [print {line}]"), STATUS_OK);
    driver_->pump();
    struct Case {
        double delta;
        int towards_end;  // visual lines the view moves towards the end
    };
    for (const Case& c : {Case{1.0, -3}, Case{-1.0, 3}, Case{0.3, -1}, Case{-0.3, 1}, Case{2.7, -8}, Case{0.0, 0},
                          Case{-2.7, 8}}) {
        // From the middle of the buffer, so that both ways can move.
        ASSERT_EQ(eval("t/reset-top  t/scroll-lines 40"), STATUS_OK);
        int before = integer_of("gui-console-ctx/scroller/position");
        driver_->wheel(window(), kInConsole, 0, c.delta);
        driver_->pump();
        EXPECT_EQ(integer_of("gui-console-ctx/scroller/position") - before, c.towards_end) << c.delta;
    }
}

// Page Up and Page Down move a page from where the view is (the wheel may
// have moved it), not from the end of the buffer; the input stays.
TEST_F(GuiConsoleTest, PageKeysScrollAPageFromWhereTheViewIs) {
    appkit::Window* w = window();
    ASSERT_EQ(eval("loop 100 [print {line}]"), STATUS_OK);
    int end = 0, page = 0;
    auto position = [] { return integer_of("gui-console-ctx/scroller/position"); };
    ask_with({
        [&] { driver_->type(w, "1 + 1"); },
        [&] {
            end = position();
            page = integer_of("t/page-cnt");
            driver_->wheel(w, kInConsole, 0, 1.0);
        },
        [&] {
            EXPECT_EQ(position(), end - 3);
            driver_->key(w, appkit::KC_PAGE_UP, "\xEF\x9C\xAC");
        },
        [&] {
            EXPECT_EQ(position(), end - 3 - page);
            driver_->key(w, appkit::KC_PAGE_DOWN, "\xEF\x9C\xAD");
        },
        [&] {
            EXPECT_EQ(position(), end - 3);
            EXPECT_EQ(in_step("t/line"), "\"1 + 1\"");
            driver_->key(w, appkit::KC_RETURN, "\r");
        },
    });
    EXPECT_EQ(run("answer"), "\"1 + 1\"");
}

TEST_F(GuiConsoleTest, ZoomingOutAtTheSmallestSizeChangesNoMeasure) {
    ASSERT_EQ(eval("t/zoom make font! [name: gui-console-ctx/font/name size: 6]"), STATUS_OK);
    std::string measures = "reduce [t/box/font/size t/line-h t/char-width t/box/line-spacing system/console/size]";
    std::string before = run(measures);
    ASSERT_EQ(eval("e: make event! [type: 'wheel picked: -1]  t/zoom e"), STATUS_OK);
    EXPECT_EQ(run(measures), before);
    ASSERT_EQ(eval("e: make event! [type: 'wheel picked: 1]  t/zoom e"), STATUS_OK);
    EXPECT_EQ(run("t/box/font/size"), "7");
}

TEST_F(GuiConsoleTest, TheCaretBlinksOnTheClockStaysSteadyWhileTypingAndFollowsTheFocus) {
    std::string steady = run("gui-console-ctx/caret-clr");
    appkit::Window* w = window();
    ask_with({
        [&] {
            EXPECT_EQ(in_step("reduce [gui-console-ctx/caret/enabled? gui-console-ctx/caret/rate]"), "[true 0:00:00.5]");
            EXPECT_EQ(in_step("gui-console-ctx/caret/color"), steady);
            driver_->advance(0.5);
        },
        [&] {
            EXPECT_EQ(in_step("gui-console-ctx/caret/color"), "255.255.255.254");
            driver_->advance(0.5);
        },
        [&] {
            EXPECT_EQ(in_step("gui-console-ctx/caret/color"), steady);
            driver_->advance(0.5);
        },
        [&] {
            // Typing while it is hidden shows it and stops the blinking.
            EXPECT_EQ(in_step("gui-console-ctx/caret/color"), "255.255.255.254");
            driver_->type(w, "x");
        },
        [&] {
            EXPECT_EQ(in_step("reduce [gui-console-ctx/caret/rate gui-console-ctx/caret/color]"),
                      "[none " + steady + "]");
            driver_->advance(0.1);
        },
        [&] {
            // The console's next tick gives the blinking back.
            EXPECT_EQ(in_step("gui-console-ctx/caret/rate"), "0:00:00.5");
            driver_->advance(0.5);
        },
        [&] {
            EXPECT_EQ(in_step("gui-console-ctx/caret/color"), "255.255.255.254");
            gui::make_event(w, 0, event::EVT_UNFOCUS);
        },
        [&] {
            EXPECT_EQ(in_step("reduce [gui-console-ctx/focused? gui-console-ctx/caret/enabled? gui-console-ctx/caret/rate]"),
                      "[false false none]");
            gui::make_event(w, 0, event::EVT_FOCUS);
        },
        [&] {
            // Focus back: never left in the near-invisible colour.
            EXPECT_EQ(in_step("reduce [gui-console-ctx/focused? gui-console-ctx/caret/enabled? gui-console-ctx/caret/rate]"),
                      "[true true 0:00:00.5]");
            EXPECT_EQ(in_step("gui-console-ctx/caret/color"), steady);
            driver_->key(w, appkit::KC_RETURN, "\r");
        },
    });
    EXPECT_EQ(run("answer"), "\"x\"");
    EXPECT_EQ(run("gui-console-ctx/caret/enabled?"), "false");
}

TEST_F(GuiConsoleTest, AResizeRecomputesThePageAndTheConsoleSize) {
    driver_->user_resize(window(), {800, 600});
    driver_->pump();
    EXPECT_EQ(run("gui-console-ctx/console/size"), "800x600");
    int line_h = integer_of("t/line-h");
    ASSERT_GT(line_h, 0);
    EXPECT_EQ(integer_of("t/page-cnt"), 600 / line_h);
    EXPECT_EQ(integer_of("gui-console-ctx/scroller/page-size"), 600 / line_h);
    EXPECT_EQ(run("system/console/size"), run("as-pair to-integer (800 - 23) / t/char-width to-integer 600 / t/line-h"));
}

TEST_F(GuiConsoleTest, PaintingStopsAtTheFirstLineBelowTheBottomEdge) {
    ASSERT_EQ(eval("loop 100 [print {line}]  t/scroll-lines 1000"), STATUS_OK);
    ASSERT_EQ(eval("system/view/platform/redraw gui-console-ctx/console"), STATUS_OK);
    driver_->pump();
    int line_h = integer_of("t/line-h"), height = integer_of("gui-console-ctx/console/size/y");
    int last_top = integer_of("t/line-y");
    EXPECT_EQ(integer_of("t/top"), 1);
    // The last line painted begins on the console and ends past its edge.
    EXPECT_LE(last_top, height);
    EXPECT_GT(last_top + line_h, height);
    EXPECT_EQ(integer_of("t/screen-cnt-saved"), (last_top + line_h) / line_h);
}

TEST_F(GuiConsoleTest, PrintedTextShowsInTheFirstTextRowOverTheBackground) {
    ASSERT_EQ(eval("print {XXXX}"), STATUS_OK);
    driver_->pump();
    std::unique_ptr<appkit::Bitmap> shot = driver_->capture(window());
    ASSERT_TRUE(shot);
    const int bar = int(appkit::kTitleBarHeight);
    const int line_h = integer_of("t/line-h");
    const double char_w = std::stod(run("t/char-width"));
    auto dark = [&](uint32_t p) { return (p & 0xFF) < 128 && ((p >> 8) & 0xFF) < 128 && ((p >> 16) & 0xFF) < 128; };
    auto near_background = [&](uint32_t p) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((p >> shift) & 0xFF) - 252) > 6) return false;
        return true;
    };
    int inked = 0;
    for (int y = bar; y < bar + line_h; y++)
        for (int x = 3; x < 3 + int(4 * char_w); x++) inked += dark(shot->pixel(x, y));
    EXPECT_GT(inked, 20);
    // Beyond the text, on that row and below it: the background.
    for (appkit::Point p : {appkit::Point{3 + 6 * char_w, bar + line_h / 2.0}, appkit::Point{300, bar + 3.0 * line_h},
                            appkit::Point{10, bar + 10.0 * line_h}})
        EXPECT_TRUE(near_background(shot->pixel(int(p.x), int(p.y)))) << p.x << "," << p.y;
    EXPECT_TRUE(driver_->capture_png(window(), home_ + "/console.png"));
    if (std::getenv("KOV_KEEP_PNG")) driver_->capture_png(window(), std::getenv("KOV_KEEP_PNG"));
}

// The window's menu bar comes and goes with F12, and the choice is the one
// the configuration keeps.
TEST_F(GuiConsoleTest, F12RemovesAndRestoresTheMenuBarAndTheFileKeepsIt) {
    const std::string f12 = "\xEF\x9C\x8F";  // the function key's private-use character
    appkit::Window* w = window();
    // The main menu's items after the application's own: the window's
    // menu bar as this desktop shows it, in the session.
    auto bar_items = [] {
        auto* main = objc::resolve_as<appkit::Menu>(appkit::Application::shared()->main_menu);
        return main ? main->items.size() - 1 : 0;
    };
    ask_with({
        [&] {
            EXPECT_EQ(in_step("same? gui-console-ctx/win/menu gui-console-ctx/win-menu"), "true");
            EXPECT_EQ(bar_items(), 3u);
            driver_->key(w, 111, f12);
        },
        [&] {
            EXPECT_EQ(bar_items(), 0u);
            EXPECT_EQ(in_step("reduce [gui-console-ctx/win/menu gui-console-ctx/cfg/menu-bar?]"), "[none false]");
            // Loading turns the facet changes' sync off, as launch wants it.
            in_step("gui-console-ctx/save-cfg  gui-console-ctx/load-cfg  system/view/auto-sync?: true");
            EXPECT_EQ(in_step("reduce [gui-console-ctx/win/menu gui-console-ctx/cfg/menu-bar?]"), "[none false]");
            driver_->key(w, 111, f12);
        },
        [&] {
            EXPECT_EQ(in_step("same? gui-console-ctx/win/menu gui-console-ctx/win-menu"), "true");
            EXPECT_EQ(bar_items(), 3u);
            EXPECT_EQ(in_step("gui-console-ctx/cfg/menu-bar?"), "true");
            driver_->key(w, appkit::KC_RETURN, "\r");
        },
    });
}

// Both ways out save the configuration and end the program with status 0.
TEST_F(GuiConsoleTest, FileQuitAndTheCloseButtonSaveAndExit) {
    std::string file = home_ + "/.kov/.Kov-Console/console-cfg.kov";
    auto* app = appkit::Application::shared();
    ASSERT_TRUE(app);
    auto* main = objc::resolve_as<appkit::Menu>(app->main_menu);
    ASSERT_TRUE(main);
    ASSERT_EQ(main->items.size(), 4u);  // the application's menu, then File, Options and Help
    auto* file_menu = objc::resolve_as<appkit::Menu>(main->items[1]->submenu);
    ASSERT_TRUE(file_menu);
    EXPECT_EQ(file_menu->items[2]->title, "Quit");
    EXPECT_EXIT(
        {
            file_menu->perform_item(2);
            driver_->pump();
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove(file);
    EXPECT_EXIT(
        {
            driver_->click_close_button(window());
            driver_->pump();
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::exists(file));
}

// Alt+A alone selects all; Alt+O alone opens the settings dialog, whose OK
// refuses what is no colour or no positive count, and takes what is.
TEST_F(GuiConsoleTest, AltOOpensTheSettingsWhoseOkRefusesBadFields) {
    appkit::Window* w = window();
    const char* find_dialog =
        "dlg: last head system/view/screens/1/pane  ok: none  fields: copy []  dark: none\n"
        "foreach-face dlg [case [face/text = {OK} [ok: face] face/type = 'field [append fields face]\n"
        "  face/text = {Dark Mode} [dark: face]]]";
    ask_with({
        [&] { driver_->type(w, "xy"); },
        [&] { driver_->key(w, 0, "a", appkit::kOptionMask); },
        [&] {
            // Alt+A selects all and types nothing.
            EXPECT_EQ(in_step("reduce [copy t/line length? t/selects]"), "[\"xy\" 4]");
            driver_->key(w, 31, "o", appkit::kOptionMask | appkit::kShiftMask);
        },
        [&] {
            EXPECT_EQ(in_step("length? head system/view/screens/1/pane"), "1");
            driver_->key(w, 31, "o", appkit::kOptionMask);
        },
        [&] {
            // Inside the dialog's own loop.
            in_step(find_dialog);
            EXPECT_EQ(in_step("reduce [dlg/text length? fields dark/enabled?]"), "[\"Settings\" 3 false]");
            // The mouse mode's check shows one ampersand, as this desktop's
            // controls show their titles as they stand.
            EXPECT_EQ(in_step("mm: none  foreach-face dlg [if face/type = 'check [if find face/text {Mouse} [mm: face]]]"
                              "  mm/text"),
                      "\"Mouse Copy&Paste\"");
            EXPECT_EQ(in_step("collect [foreach f fields [keep f/data]]"), "[252.252.252 0.0.0 10000]");
            in_step("fields/1/data: \"blue\"  fields/3/data: -5  ok/actors/on-click ok none");
            EXPECT_EQ(in_step("collect [foreach f fields [keep f/data]]"), "[252.252.252 0.0.0 10000]");
            EXPECT_EQ(in_step("same? dlg last head system/view/screens/1/pane"), "true");
            in_step("fields/1/data: 10.20.30  fields/3/data: 50  ok/actors/on-click ok none");
        },
        [&] {
            EXPECT_EQ(in_step("reduce [gui-console-ctx/cfg/background gui-console-ctx/cfg/buffer-lines "
                          "t/max-lines gui-console-ctx/console/color length? head system/view/screens/1/pane]"),
                      "[10.20.30 50 50 10.20.30 1]");
            driver_->key(w, appkit::KC_RETURN, "\r");
        },
    });
}

// The runtime's own messages come through the text hook one after the
// other through the string it reuses, each whole.
TEST_F(GuiConsoleTest, RuntimeMessagesArriveInOrderThroughTheReusedBuffer) {
    hooks::output_text("first message\n");
    hooks::output_text("second, \xC3\xA9 and a bad \xFF byte\n");
    const char16_t units[] = u"wide \u4E16";
    hooks::call_output(units, 6, 2);
    hooks::call_output("", 0, 1);
    EXPECT_EQ(run("copy t/lines"), "[\"first message\" \"second, \u00E9 and a bad \uFFFD byte\" \"wide \u4E16\"]");
}

// Output made while the input waits (by an actor or a timer: here by a
// step of the loop) goes below the input line; the next key brings the
// input line, typed text and all, below the output.
TEST_F(GuiConsoleTest, OutputWhileTheInputWaitsMovesTheInputBelowItAtTheNextKey) {
    appkit::Window* w = window();
    ask_with({
        [&] { driver_->type(w, "ab"); },
        [&] { in_step("print {tick}"); },
        [&] {
            EXPECT_EQ(in_step("copy t/lines"), "[\">> ab\" \"tick\"]");
            driver_->type(w, "c");
        },
        [&] {
            EXPECT_EQ(in_step("reduce [copy t/lines t/line-pos t/pos]"), "[[\">> ab\" \"tick\" \">> abc\"] 3 3]");
            driver_->key(w, appkit::KC_RETURN, "\r");
        },
    });
    EXPECT_EQ(run("answer"), "\"abc\"");
}

// The caret shows only while an input waits and its line is in sight: a
// wheel turn that takes the input line out of the view hides it (it does
// not stay drawn, blinking, where the line was), one that brings it back
// shows it again; the window's focus while no input waits shows none.
TEST_F(GuiConsoleTest, TheCaretHidesWhenTheInputLineScrollsAwayAndWhileNoInputWaits) {
    ASSERT_EQ(eval("loop 100 [print {line}]"), STATUS_OK);
    driver_->pump();
    appkit::Window* w = window();
    auto caret_hidden = [] {
        Cell caret = value_of("gui-console-ctx/caret");
        auto* v = objc::resolve_as<appkit::View>(gui::face_handle(&caret));
        return !v || v->hidden;
    };
    gui::make_event(w, 0, event::EVT_FOCUS);
    EXPECT_EQ(run("gui-console-ctx/caret/enabled?"), "false");
    EXPECT_TRUE(caret_hidden());
    ask_with({
        [&] { driver_->type(w, "x"); },
        [&] {
            EXPECT_FALSE(caret_hidden());
            driver_->wheel(w, kInConsole, 0, 5);
        },
        [&] {
            EXPECT_EQ(in_step("gui-console-ctx/caret/enabled?"), "false");
            EXPECT_TRUE(caret_hidden());
            driver_->wheel(w, kInConsole, 0, -5);
        },
        [&] {
            EXPECT_FALSE(caret_hidden());
            driver_->key(w, appkit::KC_RETURN, "\r");
        },
    });
}

// The console's scroller shows where the view stands in the buffer: a
// knob as long as the page is of the whole, at the end after printing,
// higher after a scroll towards the start.
TEST_F(GuiConsoleTest, TheScrollerKnobShowsThePageInTheBuffer) {
    ASSERT_EQ(eval("loop 100 [print {line}]"), STATUS_OK);
    driver_->pump();
    Cell console = value_of("gui-console-ctx/console");
    auto* sv = objc::resolve_as<appkit::ScrollView>(gui::face_handle(&console));
    ASSERT_TRUE(sv);
    appkit::Scroller* sc = sv->scroller(true);
    ASSERT_TRUE(sc);
    EXPECT_GT(sc->knob_proportion, 0.05);
    EXPECT_LT(sc->knob_proportion, 0.5);
    // At the end of the scroller's range the last line stands alone at the
    // top; a view that shows the last page stands short of it.
    EXPECT_GT(sc->value, 0.7);
    double at_end = sc->value;
    // The knob shows: its grey, darker than the track, down the middle.
    std::unique_ptr<appkit::Bitmap> shot = driver_->capture(window());
    int bar = int(window()->frame.size.height - window()->content_rect().size.height);
    appkit::Rect f = sc->frame;
    int x = int(sv->frame.origin.x + f.origin.x + f.size.width / 2);
    int knob_rows = 0;
    for (int y = bar; y < shot->height(); ++y)
        if ((shot->pixel(x, y) & 255) < 200) knob_rows++;
    EXPECT_GT(knob_rows, 20);
    driver_->wheel(window(), kInConsole, 0, 30);
    driver_->pump();
    EXPECT_LT(sc->value, at_end - 0.1);
}

// The knob dragged with the mouse takes the view along: to the top of the
// track shows the first line, back down the end again.
TEST_F(GuiConsoleTest, TheScrollerKnobDraggedScrollsTheView) {
    ASSERT_EQ(eval("loop 100 [print {line}]"), STATUS_OK);
    driver_->pump();
    Cell console = value_of("gui-console-ctx/console");
    auto* sv = objc::resolve_as<appkit::ScrollView>(gui::face_handle(&console));
    ASSERT_TRUE(sv);
    appkit::Scroller* sc = sv->scroller(true);
    ASSERT_TRUE(sc);
    ASSERT_GT(integer_of("gui-console-ctx/scroller/position"), 50);
    // A point of the scroller, in the content's top-left coordinates, at
    // `along` points from the scroller's top.
    double content_h = window()->content_rect().size.height;
    auto at = [&](double along) {
        double y = sc->flipped() ? along : sc->bounds.size.height - along;
        appkit::Point p = sc->convert_to_window(appkit::Point{sc->bounds.size.width / 2, y});
        return appkit::Point{p.x, content_h - p.y};
    };
    double knob_middle = sc->knob_start() + sc->knob_length() / 2;
    driver_->mouse_down(window(), at(knob_middle));
    driver_->pump();
    EXPECT_EQ(sc->hit_part, appkit::PART_KNOB);
    for (double along = knob_middle; along > -40; along -= 40) driver_->drag(window(), at(along));
    driver_->mouse_up(window(), at(-40));
    driver_->pump();
    EXPECT_EQ(integer_of("gui-console-ctx/scroller/position"), 1);
    EXPECT_EQ(integer_of("gui-console-ctx/terminal/top"), 1);
    EXPECT_EQ(sc->value, 0);
    // Down to the bottom: the last line at the top again.
    knob_middle = sc->knob_start() + sc->knob_length() / 2;
    driver_->mouse_down(window(), at(knob_middle));
    driver_->drag(window(), at(sc->bounds.size.height + 40));
    driver_->mouse_up(window(), at(sc->bounds.size.height + 40));
    driver_->pump();
    EXPECT_GT(integer_of("gui-console-ctx/terminal/top"), 90);
}

// Help > Keyboard Shortcuts prints the list while the input waits: the
// half-typed input is not run, it shows at once below the list with its
// prompt, to be finished there.
TEST_F(GuiConsoleTest, TheShortcutListLeavesTheHalfTypedInputWaiting) {
    appkit::Window* w = window();
    auto* main = objc::resolve_as<appkit::Menu>(appkit::Application::shared()->main_menu);
    ASSERT_TRUE(main && main->items.size() == 4u);
    auto* help = objc::resolve_as<appkit::Menu>(main->items[3]->submenu);
    ASSERT_TRUE(help && help->items[0]->title == "Keyboard Shortcuts");
    ask_with({
        [&] { driver_->type(w, "1 + "); },
        [&] { help->perform_item(0); },
        [&] {
            EXPECT_EQ(in_step("to logic! find form t/lines {Toggle menu bar}"), "true");
            EXPECT_EQ(in_step("last t/lines"), "\">> 1 + \"");
            EXPECT_EQ(in_step("t/line-pos = length? t/lines"), "true");
            driver_->type(w, "2");
        },
        [&] {
            EXPECT_EQ(in_step("last t/lines"), "\">> 1 + 2\"");
            driver_->key(w, appkit::KC_RETURN, "\r");
        },
    });
    EXPECT_EQ(run("answer"), "\"1 + 2\"");
}

// A script's window closed while the input waits, by its close button or
// by unview: the half-typed input is not run, it waits to be finished.
TEST_F(GuiConsoleTest, AWindowClosedWhileTheInputWaitsLeavesItWaiting) {
    appkit::Window* w = window();
    ASSERT_EQ(eval("other: view/no-wait [title {Other} button {x}]  more: view/no-wait [title {More}]"), STATUS_OK);
    Cell other = value_of("other");
    auto* other_window = objc::resolve_as<appkit::Window>(gui::face_handle(&other));
    ASSERT_TRUE(other_window);
    ask_with({
        [&] { driver_->type(w, "1 + "); },
        [&] { driver_->click_close_button(other_window); },
        [&] { in_step("unview/only more"); },
        [&] {
            EXPECT_EQ(in_step("length? head system/view/screens/1/pane"), "1");
            driver_->type(w, "2");
        },
        [&] {
            EXPECT_EQ(in_step("last t/lines"), "\">> 1 + 2\"");
            driver_->key(w, appkit::KC_RETURN, "\r");
        },
    });
    EXPECT_EQ(run("answer"), "\"1 + 2\"");
}

// The about box: its build line, links that underline under the pointer
// and browse when pressed, and a Close that gives the keys back to the
// console.
// The desktop's opener, stood in for: what `browse` is handed goes to the
// global block `browsed`.
void record_browse(const Cell* target) {
    Cell name = word::named("browsed"), t = *target;
    Cell browsed = *word::get_value(&name);
    if (cell::type(&browsed) == TYPE_BLOCK) block::append_copy(&browsed, &t);
}

TEST_F(GuiConsoleTest, TheAboutBoxShowsTheBuildAndItsLinksAndGivesTheFocusBack) {
    appkit::Window* w = window();
    os_services::Services& services = os_services::services();
    auto opener = services.browse;
    services.browse = record_browse;
    ASSERT_EQ(eval("browsed: copy []  gui-console-ctx/about-links: [\"https://example.org/kov\" \"\"]"), STATUS_OK);
    const char* find_box =
        "box: last head system/view/screens/1/pane  links: copy []  close: none  ver: none\n"
        "foreach-face box [case [face/text = {Close} [close: face]  find [\"https://example.org/kov\" \"\"] face/text "
        "[append links face]  all [string? face/text find/match face/text {Build}] [ver: face]]]";
    ask_with({
        [&] { in_step("gui-console-ctx/display-about"); },
        [&] {
            // Inside the box's own loop.
            in_step(find_box);
            EXPECT_EQ(in_step("reduce [box/text length? links]"), "[\"About\" 2]");
            if (const char* png = std::getenv("KOV_KEEP_PNG")) {
                Cell box = value_of("box");
                driver_->capture_png(objc::resolve_as<appkit::Window>(gui::face_handle(&box)), png);
            }
            EXPECT_EQ(in_step("ver/text"),
                      in_step("form reduce [{Build} system/version #\"-\" any [all [system/build/git "
                              "system/build/git/date] system/build/date]]"));
            in_step("l: links/1  l/actors/on-over l make event! [type: 'over]");
            EXPECT_EQ(in_step("l/font/style"), "underline");
            in_step("l/actors/on-over l make event! [type: 'over flags: [away]]");
            EXPECT_EQ(in_step("l/font/style"), "none");
            in_step("l/actors/on-down l none  l: links/2  l/actors/on-down l none");
            EXPECT_EQ(in_step("browsed"), "[https://example.org/kov]");
            in_step("close/actors/on-click close none");
        },
        [&] {
            EXPECT_EQ(in_step("length? head system/view/screens/1/pane"), "1");
            EXPECT_EQ(in_step("same? gui-console-ctx/win/selected gui-console-ctx/console"), "true");
            Cell console = value_of("gui-console-ctx/console");
            EXPECT_EQ(w->first_responder, gui::working_view_of(gui::face_handle(&console))->id);
            driver_->key(w, appkit::KC_RETURN, "\r");
        },
    });
    services.browse = opener;
}

// What the system's clipboard answers besides text (none, a logic, an
// image, a block of files on systems that have them; a read that raises),
// stood in for by the routine's slot: the stand-in answers the global
// `clip`, and raises when that is the word `raise`.
Status clipboard_stand_in(bool, const int32_t*) {
    Cell name = word::named("clip");
    Cell v = *word::get_value(&name);
    if (cell::type(&v) == TYPE_WORD && v.data2 == symbol::from_c_text("raise")) {
        error::fire(err::access::cannot_open, &name);
    }
    *stack::result_slot() = v;
    return STATUS_OK;
}

TEST_F(GuiConsoleTest, PastingWhatIsNoTextPastesNothingAndFilesAsTheirSource) {
    routines::Row& row = routines::detail::g_rows[routines::SLOT_READ_CLIPBOARD];
    NativeEntry reader = row.entry;
    row.entry = clipboard_stand_in;
    ASSERT_EQ(eval("input-line: func [text [string!] /local s] [\n"
                   "    t/add-line s: copy {>> }  t/line: tail s  t/line-pos: length? t/lines  t/ask?: true\n"
                   "    t/set-flag false  append t/line text  t/pos: 1  t/clear-stack  clear t/selects\n"
                   "]\n"
                   "pasted: does [reduce [t/paste copy t/line t/pos copy t/undo-stack]]"),
              STATUS_OK);
    const std::pair<const char*, const char*> cases[] = {
        {"none", "[false \"ab\" 1 []]"},
        {"false", "[false \"ab\" 1 []]"},
        {"{}", "[false \"ab\" 1 []]"},
        {"make image! 2x2", "[false \"ab\" 1 []]"},
        {"[%a.txt %dir/b.kov]", "[false \"a[%a.txt %dir/b.kov]b\" 20 [1 19]]"},
        {"'raise", "[false \"ab\" 1 []]"},
        {"{XY}", "[false \"aXYb\" 3 [1 2]]"},
    };
    for (const auto& [clip, expected] : cases) {
        ASSERT_EQ(eval(std::string("clip: ") + clip + "  input-line {ab}"), STATUS_OK) << clip;
        EXPECT_EQ(run("pasted"), expected) << clip;
    }
    row.entry = reader;
}

}  // namespace
}  // namespace kov::test

// Native dialogs: the open and save panels behind request-file and
// request-dir with their filter pop-up, the font panel and the colour
// panel, answered by the test driver's queue (an empty queue cancels).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "backend/gui.h"
#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/panels.h"
#include "platform/presenter/test-driver.h"
#include "tests/unit/gui-fixture.h"

namespace kov::test {
namespace {

using appkit::PanelAnswer;
using appkit::SavePanel;
using appkit::SharedPanel;
using appkit::Window;

// An accepted file panel. `filter` is the zero-based index of the pop-up item to pick first, so 1
// picks the second pair; -1 leaves the pop-up alone. A default-made `PanelAnswer` stands for a
// cancel in the tables below.
PanelAnswer paths(std::vector<std::string> p, int filter = -1) {
    PanelAnswer a;
    a.ok = true;
    a.paths = std::move(p);
    a.filter = filter;
    return a;
}

// An accepted font choice with its size in native points, not in the font's own unit. In `traits`,
// 1 is italic and 2 is bold, so 3 is both and 0 is plain.
PanelAnswer font(const std::string& family, double size, uint32_t traits) {
    PanelAnswer a;
    a.ok = true;
    a.font_name = family;
    a.font_size = size;
    a.font_traits = traits;
    return a;
}

// An accepted colour with red in the lowest byte and opacity in the highest: 0xFF1E140A is
// 10.20.30, fully opaque.
PanelAnswer colour(uint32_t rgba) {
    PanelAnswer a;
    a.ok = true;
    a.color = rgba;
    return a;
}

class DialogsTest : public GuiTest {
protected:
    // `probe` turns a raised error into a block of its id and first argument, so that a test can
    // compare it as text; code that raises nothing gives its own value. `set/any` lets that value
    // be of any type, even unset.
    void SetUp() override { start("null-handle: p/make-null-handle\n"
              "probe: func [code] [either error? set/any 'e try code [reduce [e/id e/arg1]] [:e]]"); }

    // A shown window face `w`, key and main.
    Window* main_window() {
        // The face keeps the word `w`. The cast gives null when no window came back, and callers
        // that need the window assert on it.
        auto* w = dynamic_cast<Window*>(show("w", "type: 'window size: 200x100", ""));
        if (w) w->make_key_and_order_front();
        return w;
    }
    // Null when the panel shown last was the font or colour panel.
    SavePanel* last_file_panel() { return dynamic_cast<SavePanel*>(driver_->last_panel()); }
};

// The last two arguments of a call are save and multiple. A multiple request answers a block even
// for one path, but with save also set the answer is a single file. Folders end in exactly one
// slash: `/tmp/d` gains one and `/tmp/d/` keeps its own.
TEST_F(DialogsTest, FilePanelsAnswerPathsAsFilesOrNone) {
    struct Case {
        const char* call;
        PanelAnswer answer;
        const char* result;
    };
    const Case cases[] = {
        {"p/request-file none none none false false", paths({"/tmp/a.kov"}), "%/tmp/a.kov"},
        {"p/request-file none none none false true", paths({"/tmp/a.kov"}), "[%/tmp/a.kov]"},
        {"p/request-file none none none false true", paths({"/tmp/a.kov", "/tmp/b c"}), "[%/tmp/a.kov %\"/tmp/b c\"]"},
        {"p/request-file none none none true true", paths({"/tmp/a.kov"}), "%/tmp/a.kov"},
        {"p/request-file none none none false false", PanelAnswer{}, "none"},
        {"p/request-dir none none none false false", paths({"/tmp/d"}), "%/tmp/d/"},
        {"p/request-dir none none none false false", paths({"/tmp/d/"}), "%/tmp/d/"},
        {"p/request-dir none none none false true", paths({"/tmp/d", "/tmp/e"}), "[%/tmp/d/ %/tmp/e/]"},
        {"p/request-dir none none none true true", paths({"/tmp/d"}), "%/tmp/d/"},
        {"p/request-dir none none none false true", PanelAnswer{}, "none"},
    };
    // Without a main window the panel runs by itself; with one, as a sheet
    // while the modal pump dispatches events.
    for (bool sheet : {false, true}) {
        // The round without a window has to come first: the window made for the sheet round stays
        // open until the test ends.
        Window* w = sheet ? main_window() : nullptr;
        for (const Case& c : cases) {
            // The answer must be waiting before the call, which returns only once the dialog is
            // over. Each call uses up its own answer, so the queue is empty again for the cancel
            // after the table.
            driver_->queue_panel_answer(c.answer);
            EXPECT_EQ(run(c.call), c.result) << c.call << (sheet ? " as a sheet" : "");
        }
        // Nothing queued is a cancel.
        EXPECT_EQ(run("p/request-file none none none false false"), "none");
        if (w) {
            EXPECT_TRUE(w->is_key()) << "the main window is key again after the sheet";
        }
    }
}

TEST_F(DialogsTest, FilePanelsTakeTitleNameAndFolderFromTheCall) {
    // For a save panel the path is split: the last part fills the name field and the rest becomes
    // the folder, without its slash.
    run("p/request-file \"Save it\" %/tmp/doc.txt none true false");
    SavePanel* panel = last_file_panel();
    ASSERT_TRUE(panel);
    EXPECT_FALSE(objc::is_kind_of(panel, objc::get_class("NSOpenPanel")));
    EXPECT_EQ(panel->title, "Save it");
    EXPECT_EQ(panel->name_field, "doc.txt");
    EXPECT_EQ(panel->directory, "/tmp");
    EXPECT_TRUE(panel->can_create_directories);

    // An existing file opens its folder in an open panel only when it does
    // not exist; a name given as a string is not used.
    run("p/request-file none %/tmp none false true");
    panel = last_file_panel();
    EXPECT_TRUE(objc::is_kind_of(panel, objc::get_class("NSOpenPanel")));
    EXPECT_EQ(panel->directory, "/tmp");
    EXPECT_TRUE(panel->allows_multiple);
    run("p/request-file none \"/tmp/doc.txt\" none false false");
    EXPECT_EQ(last_file_panel()->directory, "");

    // `~` stands for the HOME variable and the trailing slash stays: with HOME set to /home/u the
    // panel opens at /home/u/.
    run("p/request-dir none %~/ none false false");
    panel = last_file_panel();
    const char* home = std::getenv("HOME");
    EXPECT_EQ(panel->directory, std::string(home ? home : "~") + (home ? "/" : "/"));
    EXPECT_TRUE(panel->can_choose_directories);
    EXPECT_FALSE(panel->can_choose_files);
    EXPECT_TRUE(panel->treats_packages_as_directories);
}

// A filter is a flat block of title and pattern pairs. Patterns are split at semicolons and cut
// down to bare extensions, so `*.kov;*.kovs` allows kov and kovs, while `*` or `*.*` lifts the
// limit. An empty title shows its pattern instead, and a last title without a pattern is dropped.
TEST_F(DialogsTest, TheFilterPopUpListsItsPairsAndAppliesThePatternPicked) {
    struct Case {
        const char* filter;
        int pick;  // the item the user picks, -1 none
        const char* titles;
        const char* types;  // allowed types after the pick, "*" for any
    };
    const Case cases[] = {
        {"[\"Kov\" \"*.kov;*.kovs\" \"All\" \"*\"]", -1, "Kov|All|", "kov kovs "},
        {"[\"Kov\" \"*.kov;*.kovs\" \"All\" \"*\"]", 1, "Kov|All|", "*"},
        {"[\"\" \"*.txt\"]", -1, "*.txt|", "txt "},
        {"[\"A\" \".a\" \"B\"]", -1, "A|", "a "},
        {"[\"Any\" \"*.*;*.x\"]", -1, "Any|", "*"},
    };
    for (const Case& c : cases) {
        // With -1 the first pair applies, as no item is picked.
        driver_->queue_panel_answer(paths({"/tmp/f.a"}, c.pick));
        EXPECT_EQ(run(std::string("p/request-file none none ") + c.filter + " false false"), "%/tmp/f.a") << c.filter;
        SavePanel* panel = last_file_panel();
        ASSERT_TRUE(panel);
        // The panel holds its accessory by id, so resolving it also proves that the pop-up is
        // still alive after the dialog has ended.
        auto* popup = objc::resolve_as<appkit::PopUpButton>(panel->accessory);
        ASSERT_TRUE(popup) << c.filter;
        EXPECT_FALSE(popup->pulls_down);
        std::string titles, types;
        for (const appkit::MenuItem* i : popup->item_menu()->items) titles += i->title + "|";
        for (const std::string& t : panel->allowed_types) types += t + " ";
        EXPECT_EQ(titles, c.titles) << c.filter;
        // `any_type` overrides the list of extensions, so the list is not compared when it is set.
        EXPECT_EQ(panel->any_type ? "*" : types, c.types) << c.filter;
        EXPECT_TRUE(panel->allows_other_types);
        // The columns are validated again by a pick, not by the first pair being applied at the
        // start.
        EXPECT_EQ(panel->validate_columns, c.pick >= 0 ? 1 : 0) << c.filter;
    }
    // No filter, or an empty one: no pop-up.
    run("p/request-file none none [] false false");
    EXPECT_EQ(last_file_panel()->accessory, 0u);
}

TEST_F(DialogsTest, AFilterWithANonStringRaisesBeforeAnyPanelOpens) {
    // The count must not move over the three calls. In the last one the bad value sits after a
    // complete pair, so the whole filter has to be checked before a panel opens.
    int shown = driver_->panels_shown();
    EXPECT_EQ(run("probe [p/request-file none none [\"Kov\" 5] false false]"), "[invalid-arg 5]");
    EXPECT_EQ(run("probe [p/request-file none none [%x \"*\"] false false]"), "[invalid-arg %x]");
    EXPECT_EQ(run("probe [p/request-dir none none [\"A\" \"*\" none] false false]"), "[invalid-arg none]");
    EXPECT_EQ(driver_->panels_shown(), shown);
}

TEST_F(DialogsTest, TheFontPanelFillsTheFontFromTheChoice) {
    struct Case {
        PanelAnswer answer;
        const char* result;
    };
    // A size n has the native size n * 94 / 72, cut to a whole number: 8 gives 10, and 11 gives
    // 14, which also answers 14.7. No size gives 12, as 9 gives 11 and 10 gives 13; the larger,
    // 10, is expected. Bold is reported in the style, so the weight stays none.
    const Case cases[] = {
        // The panel's sizes are native: the font's size is the one whose
        // native size is the chosen one (94 native points per 72).
        {font("DejaVu Sans", 14.7, 3), "[\"DejaVu Sans\" 11 [bold italic] none]"},
        {font("DejaVu Sans", 10, 2), "[\"DejaVu Sans\" 8 bold none]"},
        {font("DejaVu Serif", 9, 1), "[\"DejaVu Serif\" 7 italic none]"},
        {font("DejaVu Sans Mono", 12, 0), "[\"DejaVu Sans Mono\" 10 none none]"},
        {PanelAnswer{}, "none"},
    };
    for (const Case& c : cases) {
        driver_->queue_panel_answer(c.answer);
        EXPECT_EQ(run("either f: p/request-font make font! [] none false [reduce [f/name f/size f/style f/weight]] "
                      "[none]"),
                  c.result);
    }
    // A font chosen as it was offered comes back at the size it had, for
    // every size: choosing OK changes nothing.
    for (int size = 1; size <= 100; ++size) {
        std::string given = "make font! [name: \"DejaVu Sans\" size: " + std::to_string(size) + "]";
        // Integer division on purpose, matching the native size: 20 gives 1880 / 72 = 26. As the
        // factor is above 1, no two sizes share a native size, and the way back is unambiguous.
        driver_->queue_panel_answer(font("DejaVu Sans", size * 94 / 72, 0));
        EXPECT_EQ(run("f: p/request-font make font! [] " + given + " false  f/size"), std::to_string(size));
    }
    // The font given is preselected; the panel is centred on the screen
    // without a window.
    run("p/request-font make font! [] make font! [name: \"DejaVu Serif\" size: 20] false");
    // The request above had no queued answer and was cancelled, so the font found on the panel is
    // the one preselected from the call.
    auto* panel = dynamic_cast<SharedPanel*>(driver_->last_panel());
    ASSERT_TRUE(panel);
    auto* preselected = objc::resolve_as<text::Font>(panel->font);
    ASSERT_TRUE(preselected);
    EXPECT_EQ(preselected->family_name(), "DejaVu Serif");
    appkit::Screen* screen = appkit::main_screen();
    EXPECT_EQ(panel->frame.origin.x, (screen->frame.size.width - panel->frame.size.width) / 2);
    EXPECT_EQ(panel->delegate, 0u) << "the delegate is taken away after the dialog";
}

TEST_F(DialogsTest, TheColourPanelAnswersAChangedColourWithItsTransparency) {
    struct Case {
        const char* initial;
        PanelAnswer answer;
        const char* result;
    };
    const Case cases[] = {
        {"10.20.30", PanelAnswer{}, "none"},
        {"10.20.30", colour(0xFF1E140A), "none"},
        {"10.20.30.40", colour(0xD71E140A), "none"},
        {"10.20.30", colour(0x801E140A), "10.20.30.127"},
        {"10.20.30", colour(0xFF0000FF), "255.0.0.0"},
        {"0.0.0.255", colour(0x00000000), "none"},
        {"0.0.0.255", colour(0xFF000000), "0.0.0.0"},
    };
    for (const Case& c : cases) {
        driver_->queue_panel_answer(c.answer);
        EXPECT_EQ(run(std::string("p/request-color ") + c.initial + " []"), c.result) << c.initial;
    }
    auto* panel = dynamic_cast<SharedPanel*>(driver_->last_panel());
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->shows_alpha);
    // The panel is shared between dialogs, so a target or delegate left on it would still be
    // attached when the next one opens.
    EXPECT_EQ(panel->target, 0u);
    EXPECT_EQ(panel->delegate, 0u);
}

TEST_F(DialogsTest, SharedPanelsOpenOverTheKeyWindowAndGiveItBack) {
    Window* w = main_window();
    ASSERT_TRUE(w);
    driver_->queue_panel_answer(colour(0xFF0000FF));
    EXPECT_EQ(run("p/request-color 1.2.3 []"), "255.0.0.0");
    auto* panel = dynamic_cast<SharedPanel*>(driver_->last_panel());
    ASSERT_TRUE(panel);
    // Centred on the window in both directions, unlike the font panel above, which had no window
    // and used the screen.
    EXPECT_EQ(panel->frame.origin.x, w->frame.origin.x + (w->frame.size.width - panel->frame.size.width) / 2);
    EXPECT_EQ(panel->frame.origin.y, w->frame.origin.y + (w->frame.size.height - panel->frame.size.height) / 2);
    EXPECT_TRUE(w->is_key());
    EXPECT_TRUE(w->is_main());
    EXPECT_TRUE(panel->closed);
}

TEST_F(DialogsTest, ThePanelDelegateAndTheWindowsShareNoHook) {
    // The panel delegate's windowWillClose: ends the modal run; a window's
    // own windowWillClose: still keeps the modal stack.
    auto* app = appkit::Application::shared();
    ASSERT_TRUE(app);
    objc::Object* delegate = objc::alloc(objc::get_class("KovPanelDelegate"));
    // Cleared first, so that a true value afterwards can only come from the message sent here.
    app->modal_stopped = false;
    objc::send(delegate, objc::sel("windowWillClose:"), static_cast<objc::Object*>(nullptr));
    EXPECT_TRUE(app->modal_stopped);
    objc::release(delegate);

    Window* first = main_window();
    ASSERT_TRUE(first);
    auto* modal = dynamic_cast<Window*>(show("m", "type: 'window size: 50x50 flags: [modal]", ""));
    ASSERT_TRUE(modal);
    // The stack must hold the modal window before the close; otherwise finding it empty afterwards
    // would prove nothing.
    ASSERT_FALSE(gui::state().modal_stack.empty());
    modal->close();
    EXPECT_TRUE(gui::state().modal_stack.empty());
}

}  // namespace
}  // namespace kov::test

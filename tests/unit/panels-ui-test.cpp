// The panels as windows of the framework's own controls (`run_panel`):
// each run is driven by the test driver's clicks and keys, one step per
// wait of the panel's modal loop, in a folder made for the test. Open,
// save and folder panels (the listing, choosing by double click, by OK and
// by a typed path, going into folders and out by "..", cancelling by
// button, Escape and close button), the filter pop-up the backend builds
// from a filter block, the font panel (families, fixed-width only, size,
// bold and italic), the colour panel's cancel, and what a run leaves behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/classes.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/event.h"
#include "platform/appkit/panels.h"
#include "platform/appkit/text-units.h"
#include "platform/presenter/test-driver.h"
#include "platform/text/text.h"
#include "tests/unit/gui-fixture.h"

namespace kov::appkit {
namespace {

namespace fs = std::filesystem;

using Step = std::function<void(headless::TestDriver&, Window*)>;

// The panel's controls, found in its window.
template <typename T>
T* find_view(View* v, const std::function<bool(T*)>& which) {
    // The search goes depth first and tries a view before its subviews, so the first match in
    // window order wins. Callers name T themselves, as it cannot be deduced from a lambda passed
    // for a std::function. Null goes in and comes out, which lets a helper pass on a view it did
    // not find.
    if (!v) return nullptr;
    if (auto* t = dynamic_cast<T*>(v); t && which(t)) return t;
    for (View* s : v->subviews)
        if (T* t = find_view<T>(s, which)) return t;
    return nullptr;
}
// The title must match exactly. Check boxes are found here too, since pressed is also used for
// "Hidden files" and "Fixed width only".
Button* button(Window* w, const std::string& title) {
    return find_view<Button>(w->content_view(), [&](Button* b) { return b->title == title; });
}
// The first editable field is the path in a file panel and the size in a font panel, so field_text
// and typed input serve both kinds.
TextField* path_field(Window* w) {
    return find_view<TextField>(w->content_view(), [](TextField* f) { return f->editable; });
}
// The panel's lists, in the order they stand in the window: a file
// panel's folders and files, a font panel's families, styles and sizes.
void collect_tables(View* v, std::vector<TableView*>* out) {
    // A table is added before its subviews are walked, which keeps the window's order. rows
    // depends on that order when it takes index 0 for folders or families and index 1 for files.
    if (!v) return;
    if (auto* t = dynamic_cast<TableView*>(v)) out->push_back(t);
    for (View* s : v->subviews) collect_tables(s, out);
}
std::vector<TableView*> tables(Window* w) {
    std::vector<TableView*> out;
    collect_tables(w->content_view(), &out);
    return out;
}
std::vector<std::string> rows_of(TableView* t) {
    std::vector<std::string> out;
    // The loop condition tests the pointer as well, so a null table gives an empty list. rows uses
    // this when the window has no table.
    for (int64_t r = 0; t && r < t->rows; ++r) out.push_back(text_of(t->value_at(r)));
    return out;
}
// What a file panel lists (its folders, then its files) or a font panel's
// families.
std::vector<std::string> rows(Window* w) {
    std::vector<TableView*> t = tables(w);
    std::vector<std::string> out = rows_of(t.empty() ? nullptr : t[0]);
    // The open panels made here are SavePanel objects as well, so both kinds of file panel get
    // their second list added. In a font panel the second list holds styles and would not belong
    // among the families.
    if (dynamic_cast<SavePanel*>(w) && t.size() > 1)
        for (const std::string& r : rows_of(t[1])) out.push_back(r);
    return out;
}
// What the path field shows, its field editor's text while it is edited.
std::string field_text(Window* w) {
    TextField* f = path_field(w);
    auto* fe = objc::resolve_as<TextView>(w->field_editor);
    // A window has one field editor, and editing_for tells which field it is working for. Its text
    // counts only if that is the path field; otherwise the field's own string is what shows.
    if (fe && f && fe->editing_for == f->id) return utf8_of(fe->text);
    return f ? f->string_value() : "";
}

// A point of a view (from its top left) in its window's content, as the
// driver takes them.
Point in_window(View* v, Point from_top_left) {
    // Heights are turned over twice. In an unflipped view 100 high with its origin at 0, a point
    // 30 from the top has y 70. In the window, y runs up from the bottom, so a base y of 300 in
    // content 400 high is given to the driver as 100 from the top.
    const Rect& b = v->bounds;
    Point p = v->flipped() ? Point{b.origin.x + from_top_left.x, b.origin.y + from_top_left.y}
                           : Point{b.origin.x + from_top_left.x, b.max_y() - from_top_left.y};
    Point base = v->convert_to_window(p);
    return Point{base.x, v->window_object()->content_rect().size.height - base.y};
}
Point centre(View* v) { return in_window(v, Point{v->bounds.size.width / 2, v->bounds.size.height / 2}); }

void click(headless::TestDriver& d, View* v) {
    // ASSERT_NE leaves only this helper. A control that was not found fails the test without a
    // crash, and the remaining steps still run.
    ASSERT_NE(nullptr, v);
    d.click(v->window_object(), centre(v));
}
// The first list holding the row, and the row.
TableView* list_with(Window* w, const std::string& name, int* row) {
    // The lists are searched in window order and the text must match whole, so "Bold" does not
    // find "Bold Italic". row is written only when a match is found; the caller starts it at -1
    // and checks it.
    for (TableView* t : tables(w)) {
        std::vector<std::string> r = rows_of(t);
        for (size_t i = 0; i < r.size(); ++i)
            if (r[i] == name) {
                *row = int(i);
                return t;
            }
    }
    return nullptr;
}
void click_row(headless::TestDriver& d, Window* w, const std::string& name, int clicks = 1, uint64_t flags = 0) {
    int row = -1;
    TableView* t = list_with(w, name, &row);
    ASSERT_TRUE(t && row >= 0) << name;
    // The point is the middle of the row's height: row 2 with rows 20 high gives y 50. The half
    // row keeps the click off the border between two rows.
    Point p = in_window(t, Point{20, (row + 0.5) * t->row_height});
    if (clicks == 1) return d.click(w, p, flags);
    // A double click is two full presses, the second carrying the click count 2, as the window
    // system sends it. The modifier flags are used for single clicks only.
    d.mouse_down(w, p);
    d.mouse_up(w, p);
    d.mouse_down(w, p, 0, 2);
    d.mouse_up(w, p, 0, 2);
}
Step row_clicked(const std::string& name) { return [name](auto& d, Window* w) { click_row(d, w, name); }; }
Step row_opened(const std::string& name) { return [name](auto& d, Window* w) { click_row(d, w, name, 2); }; }
Step pressed(const std::string& title) { return [title](auto& d, Window* w) { click(d, button(w, title)); }; }
// Typing replaces what the field held when the panel opened: "9" typed into a font panel opened at
// 12 answers 9, not 129. The Return that follows makes the panel act on the text.
Step typed(const std::string& text) {
    return [text](auto& d, Window* w) {
        d.type(w, text);
        d.key(w, KC_RETURN, "\r");
    };
}
Step escape() {
    return [](auto& d, Window* w) { d.key(w, KC_ESCAPE, "\x1b"); };
}

class PanelsUi : public ::testing::Test {
protected:
    // The runtime is started before the application object and the driver, which both need it.
    // TearDown goes the other way: the driver is destroyed while the runtime still stands, then
    // the runtime is shut down.
    void SetUp() override {
        init();
        app = Application::shared_with_class(nullptr);
        driver = std::make_unique<headless::TestDriver>();
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kov-panels-XXXXXX";
        // mkdtemp writes the name it chose over the X characters in place, so it needs the
        // string's own buffer, and dir can be taken only after it has succeeded.
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        dir = pattern;
        for (const char* f : {"a.kov", "b.txt", "notes.kov", ".hidden.kov", "sub/inner.kov", "sub/deeper/x.txt"}) {
            // Creating the parent of each file makes sub and sub/deeper on the way; for files at
            // the top the folder exists already and nothing happens. Many cases below spell out
            // the listing this tree gives, so a new entry here changes their expected rows.
            fs::create_directories(fs::path(dir + "/" + f).parent_path());
            std::ofstream(dir + "/" + f) << "x";
        }
    }
    void TearDown() override {
        driver.reset();
        shutdown();
        // With an error code remove_all reports failure instead of throwing, so a folder that
        // cannot be removed does not turn into an exception during tear-down.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    SavePanel* file_panel(PanelKind kind, bool folders = false) {
        auto* p = objc::alloc_as<SavePanel>(kind == PanelKind::SAVE ? classes().save_panel : classes().open_panel);
        // Closing the window must not give up the reference held by the test, which goes on using
        // the panel after the run and releases it itself at the end.
        p->released_when_closed = false;
        p->directory = dir;
        if (folders) {
            p->can_choose_files = false;
            p->can_choose_directories = true;
        }
        return p;
    }
    // The panel run with the steps as the user's input, one per wait; a
    // run whose steps are spent ends as cancelled. The steps left when the
    // panel answered are counted in `left`, and dropped.
    PanelAnswer run(PanelKind kind, Window* panel, const std::vector<Step>& steps) {
        // The steps are queued first because run_panel does not return until the panel has
        // answered. Every step is copied into its closure and asks for the key window when it
        // runs, so it acts on whatever window has the keys at that moment.
        for (const Step& s : steps) driver->when_idle([this, s] { s(*driver, driver->key_window()); });
        PanelAnswer a = run_panel(kind, panel);
        // Dropping what is left also matters for lifetimes: many steps hold references to locals
        // of the test, which must not be called during a later run.
        left = driver->drop_idle_steps();
        return a;
    }
    size_t left = 0;
    // A step that only looks.
    Step look(std::function<void(Window*)> f) {
        return [f](auto&, Window* w) { f(w); };
    }

    Application* app = nullptr;
    std::unique_ptr<headless::TestDriver> driver;
    std::string dir;
};

TEST_F(PanelsUi, AFilePanelListsDotDotThenFoldersThenTheFilesItTakes) {
    struct Case {
        const char* what;
        bool folders;
        std::vector<std::string> types;  // empty: any type
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"any type", false, {}, {"..", "sub/", "a.kov", "b.txt", "notes.kov"}},
        {"kov only", false, {"kov"}, {"..", "sub/", "a.kov", "notes.kov"}},
        {"types ignore case", false, {"TXT"}, {"..", "sub/", "b.txt"}},
        {"folders only", true, {}, {"..", "sub/"}},
    };
    for (const Case& c : cases) {
        SavePanel* p = file_panel(PanelKind::OPEN, c.folders);
        // The list is set only when a case names types; a panel left without one takes any file.
        // The pointer leads into the cases array, which outlives the run.
        if (!c.types.empty()) p->set_allowed_file_types(&c.types);
        std::vector<std::string> listed;
        std::string field;
        run(PanelKind::OPEN, p, {look([&](Window* w) {
                listed = rows(w);
                field = field_text(w);
            })});
        EXPECT_EQ(c.listed, listed) << c.what;
        // The field shows the folder with a slash at its end. Normalising matters when TMPDIR
        // itself ends in a slash: "/tmp//kov" would be shown as "/tmp/kov".
        EXPECT_EQ(fs::path(dir).lexically_normal().string() + "/", field) << c.what;
        objc::release(p);
    }
}

TEST_F(PanelsUi, AnOpenPanelAnswersTheFileChosenOrCancel) {
    const std::string a = dir + "/a.kov", inner = dir + "/sub/inner.kov";
    struct Case {
        const char* what;
        std::vector<Step> steps;
        bool ok;
        std::string path;
        size_t left = 0;  // steps the panel did not wait for
    };
    const Case cases[] = {
        {"a double click on a file", {row_opened("a.kov")}, true, a},
        {"a row, then Open", {row_clicked("a.kov"), pressed("Open")}, true, a},
        {"a typed name and Return", {typed("notes.kov")}, true, dir + "/notes.kov"},
        {"a typed path and Return", {typed(inner)}, true, inner},
        {"into a folder and a file there", {row_opened("sub/"), row_opened("inner.kov")}, true, inner},
        {"in, out by .., and a file", {row_opened("sub/"), row_opened(".."), row_opened("b.txt")}, true, dir + "/b.txt"},
        {"a folder's row, then Open goes in", {row_clicked("sub/"), pressed("Open"), row_opened("inner.kov")}, true, inner},
        {"Cancel", {row_clicked("a.kov"), pressed("Cancel")}, false, ""},
        // A panel still open after it would take the file.
        {"Escape in the path field", {escape(), row_opened("a.kov")}, false, "", 1},
        // The files' list has the keys after a click: Escape and Return
        // still reach the panel.
        {"a row, then Escape", {row_clicked("a.kov"), escape(), row_opened("b.txt")}, false, "", 1},
        {"a row, then Return", {row_clicked("a.kov"), [](auto& d, Window* w) { d.key(w, KC_RETURN, "\r"); }}, true, a},
        {"the close button", {[](auto& d, Window* w) { d.click_close_button(w); }}, false, ""},
        {"no input at all", {}, false, ""},
    };
    for (const Case& c : cases) {
        SavePanel* p = file_panel(PanelKind::OPEN);
        PanelAnswer got = run(PanelKind::OPEN, p, c.steps);
        EXPECT_EQ(c.ok, got.ok) << c.what;
        // A cancelled panel must answer an empty list, not a list with an empty path, so the
        // expected value is built from the case's ok flag.
        EXPECT_EQ(c.ok ? std::vector<std::string>{fs::path(c.path).lexically_normal().string()}
                       : std::vector<std::string>{},
                  got.paths)
            << c.what;
        // The count tells when the panel closed. If Escape had not ended it, the next step would
        // have been used up and the count would be 0 instead of 1.
        EXPECT_EQ(c.left, left) << c.what;
        objc::release(p);
    }
}

// The key is sent without characters, so the panel has to act on the key code alone.
Step pressed_key(int code) {
    return [code](auto& d, Window* w) { d.key(w, code, ""); };
}

// The keys start in the path field, where Up and Down move the list the
// panel chooses from and leave the keys there (Return takes the row's
// path); in a list clicked, Up, Down, Home and End move its row.
TEST_F(PanelsUi, TheArrowKeysMoveTheRowChosenInAFilePanelsList) {
    // The files stand as a.kov, b.txt, notes.kov. From the field, Down with no row chosen takes
    // the first and Up takes the last. Three times Down and once Up goes a.kov, b.txt, notes.kov,
    // b.txt. Moves past either end leave the row where it is, so Up then Down still answers
    // notes.kov.
    const Step down = pressed_key(KC_DOWN), up = pressed_key(KC_UP), ret = pressed_key(KC_RETURN);
    struct Case {
        const char* what;
        bool folders;  // a folder panel
        std::vector<Step> steps;
        std::string path;
    };
    const Case cases[] = {
        {"the field: Down to the first file", false, {down, ret}, dir + "/a.kov"},
        {"the field: Down, Down, Down, Up", false, {down, down, down, up, ret}, dir + "/b.txt"},
        {"the field: Up to the last file", false, {up, ret}, dir + "/notes.kov"},
        {"the field: Down past the last stays", false, {up, down, ret}, dir + "/notes.kov"},
        {"the field of a folder panel", true, {down, down, pressed("Choose")}, dir + "/sub"},
        {"a row, Down", false, {row_clicked("a.kov"), down, ret}, dir + "/b.txt"},
        {"a row, Up twice", false, {row_clicked("notes.kov"), up, up, ret}, dir + "/a.kov"},
        {"Up at the first row stays", false, {row_clicked("a.kov"), up, ret}, dir + "/a.kov"},
        {"End, then Home", false, {row_clicked("b.txt"), pressed_key(KC_END), pressed_key(KC_HOME), ret}, dir + "/a.kov"},
        {"End", false, {row_clicked("a.kov"), pressed_key(KC_END), ret}, dir + "/notes.kov"},
        {"a folder's row, Down", true, {row_clicked(".."), down, pressed("Choose")}, dir + "/sub"},
    };
    for (const Case& c : cases) {
        SavePanel* p = file_panel(PanelKind::OPEN, c.folders);
        PanelAnswer got = run(PanelKind::OPEN, p, c.steps);
        EXPECT_TRUE(got.ok) << c.what;
        EXPECT_EQ(std::vector<std::string>{c.path}, got.paths) << c.what;
        objc::release(p);
    }
}

TEST_F(PanelsUi, ANameThatIsNoFileBeepsAndThePanelStaysOpen) {
    SavePanel* p = file_panel(PanelKind::OPEN);
    // Only the difference is checked, so beeps counted before the run do not matter.
    int beeps = driver->beeps();
    std::vector<std::string> still;
    // The look step runs after the refused name and can read rows only from a panel that is still
    // open. The double click then shows that the panel still works and can answer.
    PanelAnswer got = run(PanelKind::OPEN, p, {typed("missing.kov"), look([&](Window* w) { still = rows(w); }),
                                               row_opened("a.kov")});
    EXPECT_EQ(beeps + 1, driver->beeps());
    EXPECT_FALSE(still.empty());
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(std::vector<std::string>{dir + "/a.kov"}, got.paths);
    objc::release(p);
}

TEST_F(PanelsUi, ASavePanelAnswersThePathOfItsNameInTheFolderShown) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::string path;
    };
    const Case cases[] = {
        {"the given name, Save", {pressed("Save")}, dir + "/new.kov"},
        {"a typed name", {typed("other.txt")}, dir + "/other.txt"},
        {"into a folder keeps the name", {row_opened("sub/"), pressed("Save")}, dir + "/sub/new.kov"},
        {"an existing file's row", {row_clicked("b.txt"), pressed("Save")}, dir + "/b.txt"},
    };
    for (const Case& c : cases) {
        SavePanel* p = file_panel(PanelKind::SAVE);
        // The name is given apart from the folder, and the field shows the two joined. Going into
        // sub changes the folder part and keeps new.kov, while a click on a file's row replaces
        // the name.
        p->name_field = "new.kov";
        std::string field;
        // The look goes in front of the case's own steps, so it records what the field showed
        // before any input.
        std::vector<Step> steps{look([&](Window* w) { field = field_text(w); })};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        PanelAnswer got = run(PanelKind::SAVE, p, steps);
        EXPECT_EQ(dir + "/new.kov", field) << c.what;
        EXPECT_TRUE(got.ok) << c.what;
        EXPECT_EQ(std::vector<std::string>{c.path}, got.paths) << c.what;
        objc::release(p);
    }
}

TEST_F(PanelsUi, AFolderPanelChoosesFoldersAndGoesIntoThemByDoubleClick) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::string path;
    };
    const Case cases[] = {
        {"the folder shown", {pressed("Choose")}, dir},
        {"a folder's row", {row_clicked("sub/"), pressed("Choose")}, dir + "/sub"},
        {"a folder inside", {row_opened("sub/"), row_clicked("deeper/"), pressed("Choose")}, dir + "/sub/deeper"},
        {"the folder above", {row_clicked(".."), pressed("Choose")}, fs::path(dir).parent_path().string()},
    };
    for (const Case& c : cases) {
        SavePanel* p = file_panel(PanelKind::OPEN, true);
        // The rows show folders with a slash at the end, but the answer comes without it: "sub/"
        // is answered as the path ending in /sub. With no row chosen the answer is the folder
        // shown, and the ".." row stands for its parent.
        PanelAnswer got = run(PanelKind::OPEN, p, c.steps);
        EXPECT_TRUE(got.ok) << c.what;
        EXPECT_EQ(std::vector<std::string>{c.path}, got.paths) << c.what;
        objc::release(p);
    }
}

// A folder panel shows its folders over the whole width: no empty files'
// list beside them, no "Files" label.
TEST_F(PanelsUi, AFolderPanelShowsOnlyItsFoldersList) {
    SavePanel* p = file_panel(PanelKind::OPEN, true);
    std::vector<double> shown_widths;
    bool files_label = false;
    run(PanelKind::OPEN, p, {look([&](Window* w) {
            for (View* v : w->content_view()->subviews) {
                // Hidden views are passed over, so the panel may keep its files' list as long as
                // it is not shown. Each visible direct child that contains a table adds its width,
                // and exactly one may do so.
                if (v->hidden) continue;
                if (auto* f = dynamic_cast<TextField*>(v); f && f->string_value() == "Files") files_label = true;
                std::vector<TableView*> inside;
                collect_tables(v, &inside);
                if (!inside.empty()) shown_widths.push_back(v->frame.size.width);
            }
        })});
    EXPECT_FALSE(files_label);
    ASSERT_EQ(shown_widths.size(), 1u);
    EXPECT_GT(shown_widths[0], 500);
    objc::release(p);
}

TEST_F(PanelsUi, UpHomeAndTheHiddenFilesCheckChangeWhatAFilePanelLists) {
    const char* home = std::getenv("HOME");
    // The value is copied because the pointer from getenv need not stay valid once setenv changes
    // the variable. An unset HOME is told apart from an empty one by the pointer, which is still
    // tested below.
    std::string saved = home ? home : "";
    setenv("HOME", (dir + "/sub").c_str(), 1);
    SavePanel* p = file_panel(PanelKind::OPEN);
    std::vector<std::vector<std::string>> listed;
    std::vector<std::string> fields;
    auto note = look([&](Window* w) {
        listed.push_back(rows(w));
        fields.push_back(field_text(w));
    });
    std::string top = fs::path(dir).lexically_normal().string();
    // The five notes see the plain folder, the same with hidden files, sub after Home, the first
    // folder again after Up, and then hidden files off. The fourth listing equals the second,
    // which shows that the check box keeps its state while the folder changes.
    PanelAnswer got = run(PanelKind::OPEN, p, {note, pressed("Hidden files"), note, pressed("Home"), note, pressed("Up"),
                                               note, pressed("Hidden files"), note, pressed("Cancel")});
    // HOME belongs to the whole process, so it is put back before the checks. An ASSERT that
    // failed first would leave the test and keep the changed value for the tests after it.
    if (home) setenv("HOME", saved.c_str(), 1);
    else unsetenv("HOME");
    EXPECT_FALSE(got.ok);
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed[0], (std::vector<std::string>{"..", "sub/", "a.kov", "b.txt", "notes.kov"}));
    EXPECT_EQ(listed[1], (std::vector<std::string>{"..", "sub/", ".hidden.kov", "a.kov", "b.txt", "notes.kov"}));
    EXPECT_EQ(listed[2], (std::vector<std::string>{"..", "deeper/", "inner.kov"}));
    EXPECT_EQ(fields[2], top + "/sub/");
    EXPECT_EQ(listed[3], listed[1]);
    EXPECT_EQ(fields[3], top + "/");
    EXPECT_EQ(listed[4], listed[0]);
    objc::release(p);
}

TEST_F(PanelsUi, APanelThatTakesSeveralAnswersEveryRowChosen) {
    // A second folder is needed for the case that picks two. The answer lists other before sub,
    // the order in which the rows stand.
    fs::create_directories(dir + "/other");
    // Control adds a row to those chosen or takes it away again, so two such clicks on b.txt leave
    // a.kov alone. Shift takes the rows between as well: a.kov to notes.kov brings in b.txt. In a
    // panel that allows one row, a Control click moves the choice.
    const uint64_t kAdd = kControlMask, kExtend = kShiftMask;
    auto with = [](const std::string& name, uint64_t flags) {
        return Step([name, flags](auto& d, Window* w) { click_row(d, w, name, 1, flags); });
    };
    struct Case {
        const char* what;
        bool many, folders;
        std::vector<Step> steps;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"rows added", true, false, {row_clicked("a.kov"), with("notes.kov", kAdd), pressed("Open")}, {"a.kov", "notes.kov"}},
        {"a run of rows", true, false, {row_clicked("a.kov"), with("notes.kov", kExtend), pressed("Open")},
         {"a.kov", "b.txt", "notes.kov"}},
        {"a row added and taken away again", true, false,
         {row_clicked("a.kov"), with("b.txt", kAdd), with("b.txt", kAdd), pressed("Open")}, {"a.kov"}},
        {"one row only where one is asked for", false, false, {row_clicked("a.kov"), with("notes.kov", kAdd), pressed("Open")},
         {"notes.kov"}},
        {"folders", true, true, {row_clicked("other/"), with("sub/", kAdd), pressed("Choose")}, {"other", "sub"}},
    };
    for (const Case& c : cases) {
        SavePanel* p = file_panel(PanelKind::OPEN, c.folders);
        p->allows_multiple = c.many;
        PanelAnswer got = run(PanelKind::OPEN, p, c.steps);
        std::vector<std::string> want;
        for (const std::string& name : c.paths) want.push_back(dir + "/" + name);
        EXPECT_TRUE(got.ok) << c.what;
        EXPECT_EQ(got.paths, want) << c.what;
        objc::release(p);
    }
}

TEST_F(PanelsUi, TheFontPanelsFixedWidthCheckAndPreviewFollowTheChoice) {
    SharedPanel* panel = SharedPanel::font_panel();
    text::Font* start = text::make_font("DejaVu Sans", 12, 400, false);
    panel->set_panel_font(start);
    // The panel goes on using the font after this release, so the test gives up only its own
    // reference.
    objc::release(start);
    panel->monospaced_only = false;
    std::vector<std::string> all, fixed;
    std::string shown_family;
    double shown_size = 0;
    uint32_t shown_traits = 0;
    // The preview is recognised by its looks: a text field with a border that cannot be edited.
    // Another such field placed before it in the window would be found instead.
    auto preview = [](Window* w) {
        return find_view<TextField>(w->content_view(), [](TextField* f) { return !f->editable && f->bordered; });
    };
    PanelAnswer got = run(PanelKind::FONT, panel,
                          {look([&](Window* w) { all = rows(w); }), pressed("Fixed width only"),
                           look([&](Window* w) { fixed = rows(w); }), row_clicked("DejaVu Sans Mono"),
                           row_clicked("Bold"), row_clicked("16"), look([&](Window* w) {
                               auto* f = preview(w) ? objc::resolve_as<text::Font>(preview(w)->font) : nullptr;
                               // Without a preview or a font the variables keep their starting
                               // values, and the expectations after the run fail instead of a null
                               // pointer being read inside the modal loop.
                               if (!f) return;
                               shown_family = f->family_name();
                               shown_size = f->point_size();
                               // A font may carry other traits than these two, so the mask leaves
                               // just the ones the panel's styles choose.
                               shown_traits = f->traits() & (text::kBold | text::kItalic);
                           }),
                           pressed("OK")});
    EXPECT_NE(std::find(all.begin(), all.end(), "DejaVu Serif"), all.end());
    ASSERT_FALSE(fixed.empty());
    for (const std::string& f : fixed) EXPECT_NE(f.find("Mono"), std::string::npos) << f;
    EXPECT_EQ(shown_family, "DejaVu Sans Mono");
    EXPECT_DOUBLE_EQ(shown_size, 16);
    EXPECT_EQ(shown_traits, text::kBold);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.font_name, "DejaVu Sans Mono");
    EXPECT_DOUBLE_EQ(got.font_size, 16);
    EXPECT_EQ(got.font_traits, text::kBold);
}

TEST_F(PanelsUi, APanelRunLeavesItsWindowAndAccessoryAsTheyWere) {
    SavePanel* p = file_panel(PanelKind::OPEN);
    auto* pop = objc::alloc_as<PopUpButton>(classes().popup_button);
    pop->init_with_frame(objc::make_rect(0, 0, 150, 26));
    // The pop-up gets a target and an action before it is handed over, so that the checks after
    // the run can tell whether the panel gave both back unchanged.
    pop->target = p->id;
    pop->action = objc::sel("filter-filetype:");
    p->set_accessory(pop);
    bool shown_in_panel = false, key = false;
    run(PanelKind::OPEN, p, {look([&](Window* w) {
            shown_in_panel = pop->window == w->id;
            key = w == p && p->is_key();
        })});
    EXPECT_TRUE(shown_in_panel);
    EXPECT_TRUE(key);
    // An id of 0 means no superview: the accessory has been taken out of the panel and can be used
    // again.
    EXPECT_EQ(0u, pop->superview);
    EXPECT_EQ(p->id, pop->target);
    EXPECT_EQ(objc::sel("filter-filetype:"), pop->action);
    EXPECT_FALSE(p->visible);
    // The test releases the panel below. An id left in the application's list or as its main
    // window would then refer to an object that is gone.
    EXPECT_EQ(app->windows.end(), std::find(app->windows.begin(), app->windows.end(), p->id));
    EXPECT_NE(p->id, app->main_window);
    objc::release(pop);
    objc::release(p);
}

TEST_F(PanelsUi, TheFontPanelAnswersAFamilySizeAndTraits) {
    SharedPanel* panel = SharedPanel::font_panel();
    text::Font* start = text::make_font("DejaVu Sans", 12, 400, false);
    panel->set_panel_font(start);
    objc::release(start);
    Step size_18 = [](auto& d, Window* w) {
        // A click on the family list took the focus: back in the size
        // field (the click puts the caret there), all of it replaced.
        click(d, path_field(w));
        // Command-A selects the old size, so the typed 18 takes its place instead of being put in
        // at the caret.
        d.key(w, KC_A, "a", kCommandMask);
        d.type(w, "18");
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        bool ok;
        std::string family;
        double size;
        uint32_t traits;
    };
    const Case cases[] = {
        {"OK keeps the font given", {pressed("OK")}, true, "DejaVu Sans", 12, 0},
        {"another family, size and both traits",
         {row_clicked("DejaVu Serif"), size_18, row_clicked("Bold Italic"), pressed("OK")},
         true, "DejaVu Serif", 18, text::kBold | text::kItalic},
        {"a double click on a family", {row_opened("DejaVu Sans Mono")}, true, "DejaVu Sans Mono", 12, 0},
        {"Return in the size field", {typed("9")}, true, "DejaVu Sans", 9, 0},
        {"a size from the list, a style", {row_clicked("14"), row_clicked("Italic"), pressed("OK")}, true, "DejaVu Sans", 14,
         text::kItalic},
        {"Cancel", {row_clicked("Bold"), pressed("Cancel")}, false, "", 0, 0},
    };
    // One shared panel serves the whole table, and the start font is set once before it. The cases
    // therefore also check that an answer does not become the next start: after DejaVu Serif at
    // 18, the following case still expects size 12, and a later one DejaVu Sans.
    for (const Case& c : cases) {
        std::vector<std::string> families;
        std::vector<Step> steps{look([&](Window* w) { families = rows(w); })};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        PanelAnswer got = run(PanelKind::FONT, panel, steps);
        EXPECT_NE(families.end(), std::find(families.begin(), families.end(), "DejaVu Serif")) << c.what;
        EXPECT_EQ(c.ok, got.ok) << c.what;
        // A cancelled run is compared by ok alone; the font fields of its answer are not looked
        // at.
        if (!c.ok) continue;
        EXPECT_EQ(c.family, got.font_name) << c.what;
        EXPECT_DOUBLE_EQ(c.size, got.font_size) << c.what;
        EXPECT_EQ(c.traits, got.font_traits) << c.what;
    }
}

// A panel given its own sizes (the language's: 94 points per 72) opens on
// the start font's size in them, selected in the list, and answers the
// point size of the size picked.
TEST_F(PanelsUi, TheFontPanelShowsAndTakesTheSizesItIsGiven) {
    SharedPanel* panel = SharedPanel::font_panel();
    text::Font* start = text::make_font("DejaVu Sans", 14, 700, false);
    panel->set_panel_font(start);
    objc::release(start);
    // For the start font, 14 * 72 / 94 is 10.72, rounded up to the 11 expected below. The small
    // subtraction keeps a whole result whole: 47 points give 36, and a rounding error just above
    // that would otherwise become 37.
    panel->shown_size = [](double point) { return std::ceil(point * 72 / 94 - 1e-9); };
    // Rounding down here pairs with rounding up above: 11 gives 14.36, so 14, which shows as 11
    // again. The 18 picked in this test gives 23.5 and is answered as 23.
    panel->point_size_of = [](double shown) { return std::floor(shown * 94 / 72); };
    std::string opened, picked;
    std::vector<std::string> selected;
    PanelAnswer got = run(PanelKind::FONT, panel,
                          {look([&](Window* w) {
                               opened = field_text(w);
                               // Every list with a chosen row adds that row's text, in window
                               // order: family, style, size. The weight 700 of the start font is
                               // what selects Bold.
                               for (TableView* t : tables(w))
                                   if (t->selected_row >= 0) selected.push_back(rows_of(t)[size_t(t->selected_row)]);
                           }),
                           row_clicked("18"), look([&](Window* w) { picked = field_text(w); }), pressed("OK")});
    // The font panel is a shared object, so its two conversions are taken off again to keep them
    // from a later user of the panel.
    panel->shown_size = nullptr;
    panel->point_size_of = nullptr;
    EXPECT_EQ(opened, "11");
    EXPECT_EQ(selected, (std::vector<std::string>{"DejaVu Sans", "Bold", "11"}));
    EXPECT_EQ(picked, "18");
    EXPECT_TRUE(got.ok);
    EXPECT_DOUBLE_EQ(got.font_size, 23);
    EXPECT_EQ(got.font_traits, text::kBold);
}

TEST_F(PanelsUi, TheFontPanelListsOnlyFixedWidthFamiliesWhenAsked) {
    SharedPanel* panel = SharedPanel::font_panel();
    panel->monospaced_only = true;
    // A font given that is not fixed-width is not what OK answers: the
    // first family listed is.
    text::Font* start = text::make_font("DejaVu Sans", 12, 400, false);
    panel->set_panel_font(start);
    objc::release(start);
    std::vector<std::string> families;
    PanelAnswer got = run(PanelKind::FONT, panel, {look([&](Window* w) { families = rows(w); }), pressed("OK")});
    ASSERT_FALSE(families.empty());
    // The check goes by name: the fixed-width families it allows for have "Mono" in theirs. One
    // installed without it would fail here though the panel listed it correctly.
    for (const std::string& f : families) EXPECT_NE(std::string::npos, f.find("Mono")) << f;
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.font_name, families.front());
}

TEST_F(PanelsUi, ASizeThatIsNoNumberBeepsAndTheFontPanelStaysOpen) {
    SharedPanel* panel = SharedPanel::font_panel();
    int beeps = driver->beeps();
    // The Cancel step is reached only if Return on "big" left the panel open. The beep count then
    // separates a refused size from a plain cancel.
    PanelAnswer got = run(PanelKind::FONT, panel, {typed("big"), pressed("Cancel")});
    EXPECT_EQ(beeps + 1, driver->beeps());
    EXPECT_FALSE(got.ok);
}

TEST_F(PanelsUi, TheColourPanelAnswersCancelWithoutAWindow) {
    int shown = 0;
    PanelAnswer got = run(PanelKind::COLOR, SharedPanel::color_panel(), {look([&](Window*) { shown++; })});
    EXPECT_FALSE(got.ok);
    // The step was never needed: nothing waited for input.
    EXPECT_EQ(0, shown);
}

// A driver that answers every panel with its window, as an on-screen
// presenter does.
class PanelWindows : public headless::TestDriver {
public:
    // The real modal loop runs here, so the steps queued on this driver reach the panel's window
    // as they do in the tests above.
    PanelAnswer panel_shown(PanelKind kind, Window* panel) override { return run_panel(kind, panel); }
    // The id is noted first, then the call goes on to the base class, so that the driver still
    // does its own work for the window.
    void window_shown(Window* w) override {
        shown.push_back(w->id);
        TestDriver::window_shown(w);
    }
    std::vector<Id> shown;
};

// The filter pop-up the backend builds from `request-file/filter`'s block
// sits under the list; a choice in it lists what the new pattern lets
// through.
class PanelsThroughTheBackend : public test::GuiTest {
protected:
    void SetUp() override {
        start("");
        // The old driver is destroyed before the new one is built. A plain assignment would
        // construct the new one first, and two drivers would exist for a moment.
        driver_.reset();
        driver_ = std::make_unique<PanelWindows>();
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kov-filter-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        dir = pattern;
        for (const char* f : {"a.kov", "b.txt"}) std::ofstream(dir + "/" + f) << "x";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
        GuiTest::TearDown();
    }
    std::string dir;
};

TEST_F(PanelsThroughTheBackend, TheFilterPopUpChoosesWhatTheListShows) {
    std::vector<std::string> first, second;
    int items = 0;
    bool announced = false;
    // Both steps must be queued before the script runs, since request-file does not return until
    // the panel has answered.
    driver_->when_idle([&] {
        Window* w = driver_->key_window();
        // The cast to a reference throws if the driver is of another class, so a wrong set-up is
        // noticed here and does not pass as an empty list.
        auto& shown = dynamic_cast<PanelWindows&>(*driver_).shown;
        announced = std::find(shown.begin(), shown.end(), w->id) != shown.end();
        first = rows(w);
        auto* pop = find_view<PopUpButton>(w->content_view(), [](PopUpButton*) { return true; });
        ASSERT_NE(nullptr, pop);
        items = int(pop->item_menu()->items.size());
        // The choice is queued before the click because the menu opened by the click takes it.
        // Index 1 counts from 0 and means the second entry, "All".
        driver_->queue_menu_choice(1);
        click(*driver_, pop);
    });
    driver_->when_idle([&] {
        Window* w = driver_->key_window();
        second = rows(w);
        // The double click on b.txt is possible only after the filter has changed, and it ends the
        // panel, which lets the script return its answer.
        click_row(*driver_, w, "b.txt", 2);
    });
    // The filter block holds pairs of label and pattern, so its four strings make two menu
    // entries. The first pair applies when the panel opens, which hides b.txt from the first
    // listing.
    std::string got = test::InterpreterTest::run("request-file/file/filter %" + dir + "/ [\"Kov\" \"*.kov\" \"All\" \"*\"]");
    // The presenter is told the panel shows, as of any window.
    EXPECT_TRUE(announced);
    EXPECT_EQ(2, items);
    EXPECT_EQ((std::vector<std::string>{"..", "a.kov"}), first);
    EXPECT_EQ((std::vector<std::string>{"..", "a.kov", "b.txt"}), second);
    EXPECT_EQ("%" + dir + "/b.txt", got);
}

}  // namespace
}  // namespace kov::appkit

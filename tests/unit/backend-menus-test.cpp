// Menus and tab panels: the application menu, menu bars and context menus
// built from `menu` blocks, the `menu` events of chosen items (also after
// the window has gone), quitting from the application menu, and the tabs
// of a tab panel.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "backend/destruction.h"
#include "backend/gui.h"
#include "backend/menus.h"
#include "datatypes/word.h"
#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/run-loop.h"
#include "platform/presenter/test-driver.h"
#include "runtime/ownership.h"
#include "tests/unit/gui-fixture.h"

namespace kov::test {
namespace {

using appkit::Menu;
using appkit::MenuItem;
using appkit::Point;
using appkit::Window;

const char* const kSetup =
    "log: copy []\n"
    "system/view/awake: func [event /with target] [\n"
    "    if event/type = 'drawing [return none]  ; every paint's, not watched here\n"
    "    if all [find [focus unfocus] event/type event/face/type = 'window] [return none]  ; nor a window's keys\n"
    "    append/only log reduce [event/type event/picked event/face/type]\n"
    "    none\n"
    "]";

// Menu items as text: titles, "-" for a separator, a submenu in brackets.
std::string shape(const std::vector<MenuItem*>& items, int depth = 0) {
    std::string out;
    for (const MenuItem* i : items) {
        if (!out.empty()) out += " ";
        out += i->separator ? "-" : "\"" + i->title + "\"";
        if (auto* sub = objc::resolve_as<Menu>(i->submenu); sub && depth < 8)
            out += " [" + shape(sub->items, depth + 1) + "]";
    }
    return out;
}

const Cell* global_value(const char* name) {
    Cell w = word::named(name);
    return word::get_value(&w);
}

Menu* main_menu() {
    auto* app = appkit::Application::shared();
    return app ? objc::resolve_as<Menu>(app->main_menu) : nullptr;
}

class MenusTest : public GuiTest {
protected:
    void SetUp() override { start(kSetup); }
};

TEST_F(MenusTest, TheApplicationMenuHoldsOnlyQuitsKey) {
    Menu* main = main_menu();
    ASSERT_TRUE(main);
    ASSERT_FALSE(main->items.empty());
    auto* apple = objc::resolve_as<Menu>(main->items[0]->submenu);
    ASSERT_TRUE(apple);
    const std::string name = gui::app_name();
    EXPECT_EQ(name.find('/'), std::string::npos);
    // No About box, preferences, services or hidden applications on this
    // desktop: the one item is Quit's key, which takes Control.
    EXPECT_EQ(shape(apple->items), "\"Quit " + name + "\"");
    const MenuItem* quit = apple->items[0];
    EXPECT_EQ(quit->action, objc::sel("terminate:"));
    EXPECT_EQ(quit->key_equivalent, "q");
    EXPECT_EQ(quit->key_modifiers, appkit::kControlMask);
    // Quitting asks the delegate, which lets the application end.
    EXPECT_EXIT(apple->perform_item(0), ::testing::ExitedWithCode(0), "");
}

// The menu keys take Control on this desktop: Control+Q quits, after every
// window heard its close request (its `close` ends the process here with
// status 3, before the quit's own end); Command+Q is no menu key.
TEST_F(MenusTest, ControlQQuitsOnceTheWindowsHeardTheirClose) {
    ASSERT_EQ(eval("system/view/awake: func [event /with target] [if event/type = 'close [quit-return 3] none]\n"
                   "view/no-wait layout [title \"w\" button \"b\"]"),
              STATUS_OK);
    appkit::Window* w = driver_->key_window();
    ASSERT_TRUE(w);
    constexpr int kKeyQ = 0x0C;
    driver_->key(w, kKeyQ, "q", appkit::kCommandMask);
    driver_->pump();
    EXPECT_FALSE(w->closed);
    EXPECT_EXIT(
        {
            driver_->key(w, kKeyQ, "q", appkit::kControlMask);
            driver_->pump();
        },
        ::testing::ExitedWithCode(3), "");
}

TEST_F(MenusTest, MenuBlocksBecomeMenusWhoseItemsReportTheirWords) {
    Menu* main = main_menu();
    ASSERT_TRUE(main);
    size_t app_items = main->items.size();
    // A popup menu is no menu bar; the first window with one fills the
    // application's, and a later one leaves it.
    auto* popup = dynamic_cast<Window*>(show("pw", "type: 'window size: 100x100 menu: [popup \"P\" p]", ""));
    ASSERT_TRUE(popup);
    EXPECT_EQ(main->items.size(), app_items);
    auto* w = dynamic_cast<Window*>(show(
        "w", "type: 'window size: 300x300 menu: [\"File\" [\"Open\" open] --- \"Quit\" quit 3 1.5 x \"Last\"]",
        ""));
    ASSERT_TRUE(w);
    show("w2", "type: 'window size: 100x100 menu: [\"Other\" other]", "");
    ASSERT_EQ(main->items.size(), app_items + 4);
    std::vector<MenuItem*> bar(main->items.begin() + long(app_items), main->items.end());
    EXPECT_EQ(shape(bar), "\"File\" [\"Open\"] - \"Quit\" \"Last\"");

    // A context menu; a block inside itself gives a plain item.
    ASSERT_EQ(eval("m: copy [\"Cut\" cut \"Self\"]  append/only m m\n"
                   "b: make test-face! [type: 'base offset: 10x10 size: 50x50 color: 200.200.200 menu: m]\n"
                   "b/state: reduce [p/make-view b w/state/1 0 none false]"),
              STATUS_OK);
    auto* base = dynamic_cast<appkit::View*>(objc::resolve(gui::face_handle(global_value("b"))));
    ASSERT_TRUE(base);
    auto* context = objc::resolve_as<Menu>(base->menu);
    ASSERT_TRUE(context);
    EXPECT_EQ(shape(context->items), "\"Cut\" \"Self\"");
    // Which view of a face takes its context menu: a scrollable base's
    // document view, a text list's table; a base whose options block is
    // odd gets none.
    struct Holder {
        const char* spec;
        bool document;  // the scroll view's document holds the menu
        bool has_menu;
    };
    const Holder holders[] = {
        {"type: 'panel flags: [scrollable]", true, true},
        {"type: 'text-list data: [\"r\"]", true, true},
        {"type: 'rich-text", false, true},
        {"type: 'base options: [caret]", false, false},
        {"type: 'button", false, false},
    };
    appkit::View* table = nullptr;
    for (const Holder& h : holders) {
        ASSERT_EQ(eval(std::string("c: make test-face! [offset: 200x200 size: 40x40 menu: [\"Cut\" cut] ") + h.spec +
                       "]\nc/state: reduce [p/make-view c w/state/1 0 none false]"),
                  STATUS_OK)
            << h.spec;
        auto* v = dynamic_cast<appkit::View*>(objc::resolve(gui::face_handle(global_value("c"))));
        ASSERT_TRUE(v) << h.spec;
        if (h.document) v = objc::resolve_as<appkit::View>(dynamic_cast<appkit::ScrollView*>(v)->document);
        ASSERT_TRUE(v) << h.spec;
        EXPECT_EQ(v->menu != 0, h.has_menu) << h.spec;
        if (std::string(h.spec).find("text-list") != std::string::npos) table = v;
    }
    ASSERT_TRUE(table && objc::resolve_as<Menu>(table->menu));

    struct Choice {
        const char* what;
        std::function<void()> choose;
        const char* log;
    };
    const Choice choices[] = {
        {"item with a word", [&] { main->perform_item(app_items + 2); },
         "[[menu quit window]]"},
        {"trailing string", [&] { main->perform_item(app_items + 3); }, "[[menu none window]]"},
        {"submenu item", [&] { objc::resolve_as<Menu>(bar[0]->submenu)->perform_item(0); }, "[[menu open window]]"},
        {"context menu item",
         [&] {
             driver_->queue_menu_choice(0);
             driver_->right_click(w, Point{20, 20});
         },
         "[[alt-down 0 base] [menu cut base] [alt-up 0 base] [alt-up 0 window]]"},
        {"item inside itself", [&] { context->perform_item(1); }, "[[menu none base]]"},
        {"text-list context item", [&] { objc::resolve_as<Menu>(table->menu)->perform_item(0); },
         "[[menu cut text-list]]"},
    };
    for (const Choice& c : choices) {
        c.choose();
        driver_->pump();
        EXPECT_EQ(take_log(), c.log) << c.what;
    }

    // Once the window has gone its menu-bar items stay, inert.
    ASSERT_EQ(eval("p/destroy-view w false"), STATUS_OK);
    gui::free_pending_faces();
    ASSERT_EQ(main->items.size(), app_items + 4);
    EXPECT_FALSE(main->perform_item(app_items + 2));
    driver_->pump();
    EXPECT_EQ(take_log(), "[]");
}

TEST_F(MenusTest, ATabPanelHasATabPerLabelWithThePaneFacesInOrder) {
    ASSERT_EQ(eval("w: make test-face! [type: 'window size: 300x300]\n"
                   "w/state: reduce [p/make-view w null-handle 0 none false]\n"
                   "pages: collect [loop 2 [keep make test-face! [type: 'panel size: 50x50]]]\n"
                   "foreach pg pages [pg/state: reduce [p/make-view pg w/state/1 0 none false]]"),
              STATUS_OK);
    struct Case {
        const char* spec;
        std::vector<std::string> labels;
        int views;  // tabs with a view, from the first
        const char* selected_after;
        int64_t shown;  // the selected tab's index
    };
    const Case cases[] = {
        {"data: [\"a\" \"b\" \"c\"] pane: pages selected: none", {"a", "b", "c"}, 2, "1", 0},
        {"data: [\"a\" 7 \"b\" \"c\"] pane: pages selected: 2", {"a", "b", "c"}, 2, "2", 1},
        {"data: [\"a\" \"b\" \"c\"] pane: pages selected: 5", {"a", "b", "c"}, 2, "5", 0},
        {"data: [\"x\"] pane: none selected: 1", {"x"}, 0, "1", 0},
        {"data: 42 pane: pages selected: 1", {}, 0, "1", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        ASSERT_EQ(eval(std::string("t: make test-face! [type: 'tab-panel size: 100x100 ") + c.spec +
                       "]\nt/state: reduce [p/make-view t w/state/1 0 none false]"),
                  STATUS_OK);
        auto* tabs = dynamic_cast<appkit::TabView*>(objc::resolve(gui::face_handle(global_value("t"))));
        ASSERT_TRUE(tabs);
        ASSERT_EQ(tabs->items.size(), c.labels.size());
        for (size_t i = 0; i < c.labels.size(); i++) {
            EXPECT_EQ(tabs->items[i]->label, c.labels[i]);
            EXPECT_EQ(tabs->items[i]->view != 0, int(i) < c.views) << i;
        }
        EXPECT_EQ(run("t/selected"), c.selected_after);
        EXPECT_EQ(tabs->selected, c.shown);
        // Choosing a number past the tabs changes nothing.
        ASSERT_EQ(eval("t/selected: 9"), STATUS_OK);
        gui::select_tab(tabs, gui::facet(global_value("t"), gui::FACE_OBJ_SELECTED));
        EXPECT_EQ(tabs->selected, c.shown);
    }
    EXPECT_EQ(take_log(), "[]") << "the backend's own tab choices send no event";
}


// A shown face's context menu follows its `menu` facet through the view
// layer's handlers: a new block gives a new menu, an edit of the block in
// place rebuilds it, and none takes it away (as the console does when mouse
// copy-and-paste mode goes on).
TEST_F(MenusTest, AShownFacesContextMenuFollowsItsMenuFacet) {
    ASSERT_EQ(eval("cw: make face! [type: 'window size: 300x300 pane: reduce [\n"
                   "  cb: make face! [type: 'base size: 50x50 menu: [\"Copy\" copy]]\n"
                   "  cl: make face! [type: 'text-list offset: 60x0 size: 50x50 data: [\"r\"]]\n"
                   "  co: make face! [type: 'base offset: 120x0 size: 50x50 options: [caret]]]]\n"
                   "view/no-wait cw"),
              STATUS_OK);
    auto* base = dynamic_cast<appkit::View*>(native("cb"));
    auto* list = dynamic_cast<appkit::ScrollView*>(native("cl"));
    auto* odd = dynamic_cast<appkit::View*>(native("co"));
    ASSERT_TRUE(base && list && odd);
    auto* table = objc::resolve_as<appkit::View>(list->document);
    ASSERT_TRUE(table);
    auto items = [](appkit::View* v) {
        Menu* m = objc::resolve_as<Menu>(v->menu);
        return m ? shape(m->items) : std::string("no menu");
    };
    struct Step {
        const char* code;
        const char* base;
        const char* table;
    };
    const Step steps[] = {
        {"cb/menu: [\"Paste\" paste --- \"All\" all]  cl/menu: [\"Open\" open]", "\"Paste\" - \"All\"",
         "\"Open\""},
        {"append cb/menu [\"More\" [\"One\" one]]", "\"Paste\" - \"All\" \"More\" [\"One\"]", "\"Open\""},
        {"cb/menu: none  cl/menu: 3", "no menu", "no menu"},
        {"cb/menu: [\"Copy\" copy]", "\"Copy\"", "no menu"},
        // A base whose options block is odd never takes a context menu.
        {"co/menu: [\"Copy\" copy]", "\"Copy\"", "no menu"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.code);
        ASSERT_EQ(eval(s.code), STATUS_OK);
        EXPECT_EQ(items(base), s.base);
        EXPECT_EQ(items(table), s.table);
        EXPECT_EQ(items(odd), "no menu");
    }
    // The new menu's items report to the face.
    objc::resolve_as<Menu>(base->menu)->perform_item(0);
    driver_->pump();
    EXPECT_EQ(take_log(), "[[menu copy base]]");
    ASSERT_EQ(eval("unview/all"), STATUS_OK);
}

// A shown tab panel through the view layer's own handlers: label edits in
// place wait until `data` is assigned whole, and the tabs the backend makes
// or selects send no `change`; the user's choice still does.
TEST_F(MenusTest, AShownTabPanelTakesItsLabelsWhenDataIsAssignedWhole) {
    ASSERT_EQ(eval("tw: make face! [type: 'window size: 300x300 pane: reduce [\n"
                   "  tp: make face! [type: 'tab-panel size: 200x200 data: [\"a\" \"b\" \"c\"] pane: reduce [\n"
                   "    make face! [type: 'panel size: 50x50]  make face! [type: 'panel size: 50x50]]]]]\n"
                   "view/no-wait tw"),
              STATUS_OK);
    auto* tabs = dynamic_cast<appkit::TabView*>(native("tp"));
    ASSERT_NE(tabs, nullptr);
    auto labels = [&] {
        std::vector<std::string> out;
        for (auto* item : tabs->items) out.push_back(item->label);
        return out;
    };
    using Labels = std::vector<std::string>;
    EXPECT_EQ(labels(), (Labels{"a", "b", "c"}));
    EXPECT_EQ(tabs->items[2]->view, 0u);
    EXPECT_EQ(tabs->selected, 0);
    EXPECT_EQ(run("tp/selected"), "1");

    struct Step {
        const char* code;
        Labels labels;
        int64_t shown;
        const char* selected;
    };
    const Step steps[] = {
        {"tp/selected: 2", {"a", "b", "c"}, 1, "2"},
        {"tp/selected: 5", {"a", "b", "c"}, 1, "5"},
        {"tp/selected: 3", {"a", "b", "c"}, 2, "3"},
        {"tp/data: [\"x\" \"y\"]", {"x", "y"}, 0, "3"},
        {"tp/selected: none  tp/data: [\"p\" \"q\"]", {"p", "q"}, 0, "1"},
        {"tp/selected: 2", {"p", "q"}, 1, "2"},
        // Edits in place change no tab.
        {"append tp/data \"r\"  append tp/data/1 \"!\"", {"p", "q"}, 1, "2"},
        {"tp/data: tp/data", {"p!", "q", "r"}, 1, "2"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.code);
        ASSERT_EQ(eval(s.code), STATUS_OK);
        EXPECT_EQ(labels(), s.labels);
        EXPECT_EQ(tabs->selected, s.shown);
        EXPECT_EQ(run("tp/selected"), s.selected);
    }
    EXPECT_EQ(take_log(), "[]") << "the backend's own tab choices send no event";

    // A label taken out of `data` is no longer the face's: editing it
    // afterwards reaches no handler of the face.
    ASSERT_EQ(eval("kept: tp/data/2  gone: take/last tp/data"), STATUS_OK);
    auto owned = [&](const char* name) { return ownership::owner_of(global_value(name)->data2) != nullptr; };
    EXPECT_TRUE(owned("kept"));
    EXPECT_FALSE(owned("gone"));

    driver_->choose_tab(tabs, 0);
    EXPECT_EQ(tabs->selected, 0);
    EXPECT_EQ(run("tp/selected"), "1");
    EXPECT_EQ(take_log(), "[[change 1 tab-panel]]");
    ASSERT_EQ(eval("unview/all"), STATUS_OK);
}

}  // namespace
}  // namespace kov::test

// The end of native views on the headless framework: face trees freed
// depth first, deep and odd trees, windows deferred to the event loop's
// pass (one wake-up event, the quit message of a window running a loop),
// the view left on screen by a freed face, fonts released with their last
// user, timers, what a destroy leaves behind, redraw and captures.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backend/associated-keys.h"
#include "backend/destruction.h"
#include "backend/event-loop.h"
#include "backend/fonts.h"
#include "backend/gui.h"
#include "backend/utilities.h"
#include "datatypes/block.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "platform/appkit/application.h"
#include "platform/appkit/run-loop.h"
#include "platform/presenter/test-driver.h"
#include "runtime/collector.h"
#include "runtime/slots.h"
#include "runtime/unicode.h"
#include "tests/unit/gui-fixture.h"

namespace kov::test {
namespace {

namespace keys = backend::keys;
using appkit::View;
using appkit::Window;
using objc::Object;

// Faces made from the shared prototype (the fixture's `mk`); `nil` is the
// null parent handle.
const char* const kSetup = "nil: p/make-null-handle";

class DestructionTest : public GuiTest {
protected:
    void SetUp() override {
        start(kSetup);
    }

    // The application-defined events waiting in the queue, by data1.
    static std::vector<int64_t> wake_ups() {
        std::vector<int64_t> out;
        for (appkit::Event* e : appkit::Application::shared()->queue)
            if (e->type == appkit::APPLICATION_DEFINED) out.push_back(e->data1);
        return out;
    }

};

// Which face's view went, in order: the dealloc of the face classes is
// wrapped to note the face's text first.
std::vector<std::string>* g_freed = nullptr;
std::map<const objc::Class*, objc::Imp> g_dealloc;

objc::Value noting_dealloc(Object* self, objc::Sel cmd, const objc::Value* args) {
    Cell face;
    if (g_freed && gui::get_face_obj(self, &face)) {
        const Cell* text = gui::facet(&face, gui::FACE_OBJ_TEXT);
        if (text && cell::type(text) == TYPE_STRING) g_freed->push_back(unicode::utf8_string(text));
    }
    return g_dealloc.at(self->isa)(self, cmd, args);
}

TEST_F(DestructionTest, APanelFreesItsTreeDepthFirstAndEveryStateBecomesNone) {
    std::vector<std::string> freed;
    g_freed = &freed;
    g_dealloc.clear();
    for (const char* name : {"KovBase", "KovButton", "KovTextField"}) {
        objc::Class* cls = objc::get_class(name);
        g_dealloc[cls] = objc::replace_method(cls, objc::sel("dealloc"), noting_dealloc, "v@:");
    }
    ASSERT_EQ(eval("a: mk [type: 'button text: \"a\"]  b: mk [type: 'field text: \"b\"]\n"
                   "q: mk [type: 'panel text: \"q\" pane: reduce [b]]\n"
                   "c: mk [type: 'text text: \"c\" rate: 10]\n"
                   "pn: mk [type: 'panel text: \"pn\" size: 50x50 pane: reduce [a q c]]\n"
                   "w: realise mk [type: 'window size: 100x80 pane: reduce [pn]] nil"),
              STATUS_OK);
    // The text's rate started its face timer; the pointer is over the field.
    Object* text = native("c");
    auto* timer = objc::resolve_as<appkit::Timer>(objc::get_associated(text, keys::kFaceTimer));
    ASSERT_NE(timer, nullptr);
    EXPECT_DOUBLE_EQ(timer->interval, 0.1);
    objc::retain(timer);  // the loop lets it go once invalid
    gui::state().view_under_mouse = native("b")->id;
    // The user chose a range in the field.
    ASSERT_EQ(eval("b/selected: 1x2"), STATUS_OK);
    objc::set_associated(native("b"), keys::kSelectionChanged, native("b")->id, objc::kAssign);
    auto* content = dynamic_cast<Window*>(native("w"))->content_view();

    ASSERT_EQ(eval("p/destroy-view pn false"), STATUS_OK);
    g_freed = nullptr;
    EXPECT_EQ(freed, (std::vector<std::string>{"a", "b", "q", "c", "pn"}));
    EXPECT_EQ(run("collect [foreach f reduce [pn a q b c] [keep type? f/state]]"),
              "[none! none! none! none! none!]");
    EXPECT_EQ(run("reduce [type? w/state  a/text  pn/size  b/selected]"), "[block! \"a\" 50x50 none]");
    EXPECT_FALSE(timer->valid);
    objc::release(timer);
    EXPECT_EQ(gui::state().view_under_mouse, 0u);
    EXPECT_TRUE(content->subviews.empty());
}

TEST_F(DestructionTest, DeepOddAndSharedTreesAreFreedOnce) {
    // A chain of 1,000 nested panels, made without recursion. What is
    // tested is the destruction: the checking build's collection at every
    // safepoint is held off while the chain is built.
    gc::set_enabled(false);
    ASSERT_EQ(eval("chain: c: mk [type: 'panel size: 10x10]  c/state: reduce [p/make-view c nil 0 none false]\n"
                   "loop 999 [n: mk [type: 'panel size: 10x10 parent: c]  c/pane: reduce [n]\n"
                   "  n/state: reduce [p/make-view n c/state/1 0 none false]  c: n]"),
              STATUS_OK);
    gc::set_enabled(true);
    size_t live = objc::live_count();
    ASSERT_EQ(eval("p/destroy-view chain false"), STATUS_OK);
    EXPECT_EQ(run("reduce [chain/state c/state]"), "[none none]");
    EXPECT_LT(objc::live_count() + 999, live);

    struct Row {
        const char* tree;  // makes `root` (shown) and `x`
    };
    const Row rows[] = {
        {"x: mk [type: 'base]  root: realise mk [type: 'panel pane: reduce [x x]] nil"},
        {"x: mk [type: 'base]  inner: mk [type: 'panel pane: reduce [x]]\n"
         "root: realise mk [type: 'panel pane: reduce [inner x inner]] nil"},
        {"root: mk [type: 'panel]  root/pane: reduce [root]  x: root\n"
         "root/state: reduce [p/make-view root nil 0 none false]"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tree);
        ASSERT_EQ(eval(r.tree), STATUS_OK);
        ASSERT_EQ(eval("p/destroy-view root false"), STATUS_OK);
        EXPECT_EQ(run("reduce [root/state x/state]"), "[none none]");
    }
}

TEST_F(DestructionTest, WindowsWaitForTheLoopsPassAndPostOneWakeUp) {
    ASSERT_EQ(eval("b: mk [type: 'button]\n"
                   "w1: realise mk [type: 'window size: 50x50 pane: reduce [b]] nil\n"
                   "w2: realise mk [type: 'window size: 50x50] nil\n"
                   "w3: realise mk [type: 'window size: 50x50] nil  w3/state/4: true"),
              STATUS_OK);
    auto& s = gui::state();
    ASSERT_EQ(s.open_windows, 3);
    objc::Id ids[] = {native("w1")->id, native("w2")->id, native("w3")->id};
    ASSERT_EQ(eval("foreach w reduce [w1 w2 w3 w1] [p/destroy-view w false]"), STATUS_OK);
    EXPECT_EQ(wake_ups(), (std::vector<int64_t>{0}));
    EXPECT_TRUE(s.closing);
    EXPECT_EQ(s.close_queue, (std::vector<objc::Id>{ids[0], ids[1], ids[2]}));
    // Until the pass, the windows stay on screen with their faces' states.
    EXPECT_TRUE(objc::resolve_as<Window>(ids[0])->visible);
    EXPECT_EQ(run("reduce [type? w1/state  type? b/state]"), "[block! block!]");

    gui::free_pending_faces();
    for (objc::Id id : ids) EXPECT_EQ(objc::resolve(id), nullptr);
    EXPECT_EQ(run("reduce [w1/state w2/state w3/state b/state]"), "[none none none none]");
    EXPECT_EQ(s.open_windows, 0);
    EXPECT_FALSE(s.closing);
    EXPECT_TRUE(s.close_queue.empty());
    // The window that ran a loop ended it.
    EXPECT_EQ(wake_ups(), (std::vector<int64_t>{0, gui::kQuitMessage}));
}

TEST_F(DestructionTest, AFreedViewLeavesItsWindowWhileAnotherWindowWaitsToClose) {
    ASSERT_EQ(eval("b: mk [type: 'button]  c: mk [type: 'button]\n"
                   "w1: realise mk [type: 'window size: 50x50 pane: reduce [b]] nil\n"
                   "w2: realise mk [type: 'window size: 50x50 pane: reduce [c]] nil"),
              STATUS_OK);
    auto* b = dynamic_cast<View*>(native("b"));
    auto* c = dynamic_cast<View*>(native("c"));
    objc::retain(b);
    objc::retain(c);
    ASSERT_EQ(eval("p/destroy-view w2 false  p/destroy-view b false  p/destroy-view c false"), STATUS_OK);
    // b's window is not waiting: b is gone from it, not left as a ghost.
    EXPECT_EQ(b->superview, 0u);
    // c's window closes at the pass and takes c with it.
    EXPECT_NE(c->superview, 0u);
    EXPECT_EQ(run("reduce [b/state c/state type? w2/state]"), "[none none block!]");
    gui::free_pending_faces();
    objc::release(b);
    objc::release(c);
}

TEST_F(DestructionTest, AFontKeepsItsNativeFontWhileAnotherFaceUsesIt) {
    ASSERT_EQ(eval("own: make font! [size: 12]  shared: make font! [size: 14]\n"
                   "f1: mk [type: 'text font: own]  f2: mk [type: 'text font: shared]  f3: mk [type: 'text font: shared]\n"
                   "pn: realise mk [type: 'panel pane: reduce [f1 f2 f3]] nil"),
              STATUS_OK);
    const char* const links[][2] = {{"f1", "own"}, {"f2", "shared"}, {"f3", "shared"}};
    for (const auto& link : links) {
        Cell face = value_of(link[0]), font = value_of(link[1]);
        backend::font_link_face(&face, &font);
        ASSERT_NE(backend::make_font(&face, &font), nullptr);
    }
    EXPECT_EQ(run("reduce [type? own/state  type? shared/state  length? head shared/parent]"),
              "[block! block! 2]");
    ASSERT_EQ(eval("p/destroy-view f1 false  p/destroy-view f2 false"), STATUS_OK);
    EXPECT_EQ(run("reduce [own/state  type? shared/state  same? f3 first head shared/parent  tail? shared/parent]"),
              "[none block! true true]");
}

TEST_F(DestructionTest, DestroyingAWindowTreeLeavesNoObjectAndNoValueSlot) {
    size_t before = objc::live_count();
    ASSERT_EQ(eval("t: mk [type: 'field]  l: mk [type: 'text-list data: [\"a\"]]\n"
                   "g: mk [type: 'panel flags: 'scrollable pane: reduce [t l]]\n"
                   "w: realise mk [type: 'window size: 80x60 pane: reduce [g mk [type: 'area]]] nil\n"
                   "o: realise mk [type: 'button] nil"),
              STATUS_OK);
    std::vector<int> slots_used;
    for (const char* word : {"t", "l", "g", "w", "o"}) slots_used.push_back(int(objc::get_ivar(native(word), "kov-face")));
    // The wake-up event is autoreleased into the pool the loop drains.
    Object* pool = objc::push_pool();
    ASSERT_EQ(eval("p/destroy-view w false  p/destroy-view o false"), STATUS_OK);
    gui::free_pending_faces();
    while (appkit::Application::shared()->next_event(appkit::kAnyEventMask, appkit::loop::kNoWait, true)) {
    }
    objc::drain_pool(pool);
    EXPECT_EQ(objc::live_count(), before) << testing::PrintToString(objc::live_class_names());
    for (int s : slots_used) EXPECT_EQ(cell::type(slots::get(s)), TYPE_INTEGER) << s;
}

TEST_F(DestructionTest, RedrawMarksOnlyShownFacesAndCapturesFollowTheView) {
    ASSERT_EQ(eval("lone: mk [type: 'base size: 10x10]\n"
                   "v: realise mk [type: 'base size: 30x20] nil\n"
                   "w: realise mk [type: 'window size: 100x80] nil\n"
                   "bare: realise mk [type: 'window size: 60x40 flags: 'no-title] nil"),
              STATUS_OK);
    EXPECT_EQ(run("reduce [p/redraw lone  to image! lone]"), "[none none]");
    auto* v = dynamic_cast<View*>(native("v"));
    v->needs_display = false;
    ASSERT_EQ(eval("p/redraw v"), STATUS_OK);
    EXPECT_TRUE(v->needs_display);

    auto* w = dynamic_cast<Window*>(native("w"));
    w->set_background(appkit::Color::device(0, 0, 1, 1));
    EXPECT_EQ(run("i: to image! w  i/size"), "100x102");
    // The title bar strip, then the content over the window's background.
    EXPECT_EQ(run("i/(100 * 30 + 50)"), "0.0.255.0");
    EXPECT_NE(run("i/50"), "0.0.255.0");
    EXPECT_EQ(run("i: to image! bare  i/size"), "60x40");
    EXPECT_EQ(run("i: to image! v  i/size"), "30x20");
    EXPECT_EQ(run("i: to image! system/view/screens/1  i/size"), "1440x900");
    ASSERT_EQ(eval("p/destroy-view v false"), STATUS_OK);
    EXPECT_EQ(run("to image! v"), "none");
}

}  // namespace
}  // namespace kov::test

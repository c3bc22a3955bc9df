// The headless framework through the test driver: the run loop and its
// clock, window frame math, event routing to runtime-made views, the field
// editor, menus, panels, captures, and the wait nothing can end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/panels.h"
#include "platform/appkit/run-loop.h"
#include "platform/presenter/test-driver.h"

namespace kov::appkit {
namespace {

// The recording methods below append here. SetUp empties it, and tests empty it again midway so
// that a check sees just the step before it.
std::vector<std::string> g_trace;

// Prefixes the selector with the receiver's letter, as in "B mouseDown:". The letter comes from
// the "name" ivar: 1 is A, 2 is B, and another value gives "?", so an event that lands on the
// unnamed content view cannot pass for one of theirs.
void note(Object* self, Sel cmd) {
    std::string who = objc::get_ivar(self, "name") == 1 ? "A" : objc::get_ivar(self, "name") == 2 ? "B" : "?";
    g_trace.push_back(who + " " + cmd->name);
}

// Reads the receiver's "name" ivar through note, so it belongs on classes that declare one. Use
// record_plain for the others.
Value record(Object* self, Sel cmd, const Value*) {
    note(self, cmd);
    return Value();
}
Value yes(Object*, Sel, const Value*) { return Value::of(true); }
// Records the question before answering it, so a refused close leaves a trace as well. The "name"
// ivar serves here as a switch, not as a letter.
Value record_should_close(Object* self, Sel cmd, const Value*) {
    g_trace.push_back(cmd->name);
    return Value::of(objc::get_ivar(self, "name") != 9);  // 9: refuses
}
// Leaves the receiver out of the trace and never reads "name", so it also fits classes made
// without that ivar, such as TestField and ClosingDelegate.
Value record_plain(Object*, Sel cmd, const Value*) {
    g_trace.push_back(cmd->name);
    return Value();
}

// A window that the delegate below closes when it hears its window leave
// the keys: a delegate may run any code there.
Window* g_closed_on_resign = nullptr;
// The global is cleared before close() because closing makes that window leave the keys too, which
// calls this method again. The second call then finds null and just records; otherwise it would
// close the same window again from inside its own close.
Value close_on_resign(Object*, Sel cmd, const Value*) {
    g_trace.push_back(cmd->name);
    if (Window* w = g_closed_on_resign) {
        g_closed_on_resign = nullptr;
        w->close();
    }
    return Value();
}

// Builds the framework and two runtime classes anew for each test: TestView records the events
// routed to it, TestDelegate the window and text notifications. Tests make their objects from
// these classes by name and compare g_trace with the expected order of calls.
class AppkitTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_trace.clear();
        // The framework must be up before the class lookups below, which need NSView and NSObject
        // to derive from.
        init();
        app = Application::shared_with_class(nullptr);
        // A runtime-made view class that records its events.
        objc::Class* tv = objc::allocate_class_pair(objc::get_class("NSView"), "TestView");
        // Ivars go in between allocating and registering the class, since they settle the size of
        // its instances. Methods may still be added later, as the run loop test does with
        // TestDelegate.
        objc::add_ivar(tv, "name", "i");
        const Selectors& s = sels();
        for (Sel m : {s.mouse_down, s.mouse_up, s.key_down, s.key_up})
            objc::add_method(tv, m, record, "v@:@");
        objc::add_method(tv, objc::sel("menu-picked:"), record, "v@:@");
        // Flipped, the view counts y from its top edge, so the points the tests click are measured
        // from the top left of the content.
        objc::add_method(tv, s.is_flipped, yes, "B@:");
        // Without this a click would not make the view first responder, and the key events that
        // follow would not reach it.
        objc::add_method(tv, s.accepts_first_responder, yes, "B@:");
        objc::register_class_pair(tv);
        objc::Class* wd = objc::allocate_class_pair(objc::get_class("NSObject"), "TestDelegate");
        objc::add_ivar(wd, "name", "i");
        objc::add_method(wd, s.window_should_close, record_should_close, "B@:@");
        for (Sel m : {s.window_will_close, s.text_did_change, s.text_did_end_editing, s.window_did_miniaturize,
                      s.window_did_resize, s.window_did_move})
            objc::add_method(wd, m, record_plain, "v@:@");
        objc::register_class_pair(wd);
    }
    void TearDown() override { shutdown(); }

    // A titled, closable window of 300x200 with views A (left half) and B
    // (right half) in a flipped content view.
    Window* window_with_two_views() {
        // The rectangle is that of the content. The title bar comes on top of it, so the frame is
        // 222 high.
        Window* w = Window::make(objc::make_rect(100, 100, 300, 200), STYLE_TITLED | STYLE_CLOSABLE);
        View* content = objc::alloc_as<View>(objc::get_class("TestView"));
        content->init_with_frame(objc::make_rect(0, 0, 300, 200));
        w->set_content_view(content);
        // The window keeps its own reference to the content view, so the one from alloc is given
        // up here and the pointer stays usable below. The subviews in the loop are handled the
        // same way.
        objc::release(content);
        for (int i = 1; i <= 2; ++i) {
            View* v = objc::alloc_as<View>(objc::get_class("TestView"));
            // A covers x 0 to 150 and B x 150 to 300, both over the full height: a click at 200,50
            // hits B and one at 20,100 hits A.
            v->init_with_frame(objc::make_rect(i == 1 ? 0 : 150, 0, 150, 200));
            objc::set_ivar(v, "name", i);
            content->add_subview(v);
            objc::release(v);
        }
        w->make_key_and_order_front();
        return w;
    }
    // Looks at the direct subviews of the content view and no deeper. The callers use the answer
    // without a null check, so the name must be 1 or 2 in a window from window_with_two_views.
    View* view_named(Window* w, int name) {
        for (View* v : w->content_view()->subviews)
            if (objc::get_ivar(v, "name") == name) return v;
        return nullptr;
    }

    Application* app = nullptr;
};

// Time moves here by driver.advance and by waits, not by the wall clock, so the fire dates can be
// checked exactly. The steps build on each other: the clock reading left by one is the start of
// the next.
TEST_F(AppkitTest, RunLoopWaitsTimersAndDeferredPerformsOnTheVirtualClock) {
    headless::TestDriver driver;
    // A nil date returns at once, with the clock where it was.
    EXPECT_EQ(app->next_event(kAnyEventMask, loop::kNoWait, true), nullptr);
    EXPECT_EQ(loop::now(), 0.0);
    // Timers fire in due order, only inside waits, on the virtual clock.
    objc::Class* rec = objc::get_class("TestDelegate");
    Object* target = objc::alloc(rec);
    objc::add_method(rec, objc::sel("late:"), record_plain, "v@:@");
    objc::add_method(rec, objc::sel("early:"), record_plain, "v@:@");
    objc::add_method(rec, objc::sel("deferred:"), record_plain, "v@:@");
    // The later timer is scheduled first, so the expected order shows sorting by due time and not
    // by order of scheduling.
    loop::schedule(2.0, target, objc::sel("late:"), nullptr, false);
    loop::schedule(1.0, target, objc::sel("early:"), nullptr, false);
    // Moves the clock to 5, past both due times, yet runs nothing. The timers fire inside
    // next_event, even when it is told not to wait.
    driver.advance(5);
    EXPECT_TRUE(g_trace.empty());
    app->next_event(kAnyEventMask, loop::kNoWait, true);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"early:", "late:"}));
    // A deferred perform runs at the next pass, not at once.
    g_trace.clear();
    // A delay of 0 still goes through the loop: the method runs in the next pass and not inside
    // this send.
    objc::send(target, objc::sel("performSelector:withObject:afterDelay:"), objc::sel("deferred:"), nullptr, 0.0);
    EXPECT_TRUE(g_trace.empty());
    app->next_event(kAnyEventMask, loop::kNoWait, true);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"deferred:"}));
    // distantFuture waits: the clock moves to the repeating timer, which
    // fell behind by several intervals and fires once.
    g_trace.clear();
    // Scheduled with the clock at 5, so it is first due at 6.
    Timer* rep = loop::schedule(1.0, target, objc::sel("early:"), nullptr, true);
    driver.advance(10.5);
    app->next_event(kAnyEventMask, loop::kNoWait, true);
    EXPECT_EQ(g_trace.size(), 1u);
    // The clock stands at 5 + 10.5 = 15.5 and the next date is one interval after that, 16.5. The
    // missed dates 6, 7, 8 and so on are neither made up for nor used as a grid, which would have
    // given 16.
    EXPECT_DOUBLE_EQ(rep->fire_date, 16.5);
    Event* posted = Event::make(APPLICATION_DEFINED);
    loop::defer(target, objc::sel("deferred:"), nullptr);
    app->post_event(posted, false);
    // An endless wait ends as soon as an event is there, and hands back the very object that was
    // posted.
    EXPECT_EQ(app->next_event(kAnyEventMask, loop::kDistantFuture, true), posted);
    // The repeating timer has to go first, or the next wait would always have something due to
    // wait for.
    loop::invalidate(rep);
    // With nothing due and nothing posted, a wait for ever under the driver
    // ends empty-handed instead of blocking.
    EXPECT_EQ(app->next_event(kAnyEventMask, loop::kDistantFuture, true), nullptr);
    objc::release(target);
}

TEST_F(AppkitTest, PostEventAtStartJumpsTheQueue) {
    headless::TestDriver driver;
    std::vector<Event*> e;
    for (int i = 0; i < 3; ++i) {
        e.push_back(Event::make(APPLICATION_DEFINED));
        e.back()->data1 = i;
    }
    app->post_event(e[0], false);
    app->post_event(e[1], false);
    // The flag puts this event at the head of the queue. The two posted before it keep their own
    // order, which gives 2, 0, 1.
    app->post_event(e[2], true);
    std::vector<int64_t> order;
    while (Event* got = app->next_event(kAnyEventMask, loop::kNoWait, true)) order.push_back(got->data1);
    EXPECT_EQ(order, (std::vector<int64_t>{2, 0, 1}));
}

// Rectangles are turned between a top-left and a bottom-left origin using the height of the main
// screen: the new y is the screen height less the old y less the rectangle's height.
TEST_F(AppkitTest, WindowFrameMathFlipsWithTheMainScreen) {
    Rect platform = flip_rect(objc::make_rect(0, 0, 300, 200));
    // 900 - 0 - 200 = 700, with the main screen 900 high that is in place after init.
    EXPECT_EQ(platform.origin.y, 700);
    Window* w = Window::make(platform, STYLE_TITLED);
    // The title bar adds 22 to the height and leaves the origin alone, because y grows upwards
    // here and the bar sits above the content. content_rect takes the same 22 off again.
    EXPECT_EQ(w->frame, objc::make_rect(0, 700, 300, 222));
    EXPECT_EQ(w->content_rect(), objc::make_rect(0, 700, 300, 200));
    Window* bare = Window::make(platform, STYLE_BORDERLESS);
    EXPECT_EQ(bare->frame.size.height, 200);
    set_screens({{objc::make_rect(0, 0, 800, 600), 2.0}});
    // With the new main screen of 600 the result is 600 - 20 - 50 = 530, so the flip reads the
    // current screen and not the one the framework started with.
    EXPECT_EQ(flip_rect(objc::make_rect(10, 20, 100, 50)).origin.y, 530);
    EXPECT_EQ(main_screen()->number, 1);
    w->close();
    bare->close();
}

// The driver's calls only queue events; pump delivers them. The click settles the first responder,
// and the keys then go there rather than to the view under a point.
TEST_F(AppkitTest, ClicksAndKeysReachTheHitViewAndTheFirstResponder) {
    headless::TestDriver driver;
    Window* w = window_with_two_views();
    driver.click(w, Point{200, 50});
    driver.pump();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"B mouseDown:", "B mouseUp:"}));
    EXPECT_EQ(w->first_responder_object(), view_named(w, 2));
    g_trace.clear();
    driver.key(w, 0, "a");
    driver.pump();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"B keyDown:", "B keyUp:"}));
    // Hit testing picks the deepest visible view holding the point.
    EXPECT_EQ(w->hit_view(Point{20, 100}), view_named(w, 1));
    // A hidden view is passed over, so the same point now falls through to the content view behind
    // it.
    view_named(w, 1)->set_hidden(true);
    EXPECT_EQ(w->hit_view(Point{20, 100}), w->content_view());
    // An event for a closed window is dropped.
    g_trace.clear();
    // Queued while the window is open and delivered after it is closed, so the drop has to happen
    // at delivery.
    driver.click(w, Point{200, 50});
    w->close();
    driver.pump();
    EXPECT_TRUE(g_trace.empty());
}

TEST_F(AppkitTest, RightClickShowsTheViewMenuAndThePickedItemReachesItsTarget) {
    headless::TestDriver driver;
    Window* w = window_with_two_views();
    Menu* m = Menu::make("context");
    MenuItem* first = MenuItem::make("First", objc::sel("menu-picked:"), "");
    MenuItem* second = MenuItem::make("Second", objc::sel("menu-picked:"), "");
    // The menu hangs on B but the item aims at A, and both views implement the action. The trace
    // can therefore tell the item's target from the view that was clicked.
    second->target = view_named(w, 1)->id;
    m->add_item(first);
    m->add_item(MenuItem::separator_item());
    m->add_item(second);
    objc::release(first);
    objc::release(second);
    view_named(w, 2)->set_menu(m);
    objc::release(m);
    // The answer is queued before the click because the menu is shown and answered inside pump.
    // One queued choice serves one menu, so the second right click below finds none.
    driver.queue_menu_choice(2);
    driver.right_click(w, Point{200, 10});
    driver.pump();
    EXPECT_EQ(driver.last_menu(), m);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"A menu-picked:"}));
    // Nothing queued: the menu is dismissed and nothing is sent.
    g_trace.clear();
    driver.right_click(w, Point{200, 10});
    driver.pump();
    // The dismissed menu counts as shown too.
    EXPECT_EQ(driver.menus_shown(), 2);
    EXPECT_TRUE(g_trace.empty());
}

// The field's class records its own notifications. The trace holds no "A mouseDown:" although the
// field lies inside A, because the click goes to the deeper view.
TEST_F(AppkitTest, TypingIntoAFieldEditsItThroughTheFieldEditor) {
    headless::TestDriver driver;
    Window* w = window_with_two_views();
    objc::Class* fc = objc::allocate_class_pair(objc::get_class("NSTextField"), "TestField");
    objc::add_method(fc, sels().text_did_change, record_plain, "v@:@");
    objc::add_method(fc, sels().text_did_end_editing, record_plain, "v@:@");
    objc::register_class_pair(fc);
    auto* field = objc::alloc_as<TextField>(fc);
    field->init_with_frame(objc::make_rect(10, 10, 100, 22));
    field->editable = true;
    field->set_string_value("x");
    view_named(w, 1)->add_subview(field);
    objc::release(field);
    driver.click(w, Point{20, 15});
    driver.type(w, "hé");
    // Takes back the "é" as one character, although it is two bytes in UTF-8.
    driver.key(w, KC_DELETE, "\x7f");
    driver.type(w, "y");
    driver.pump();
    EXPECT_EQ(field->string_value(), "xhy");  // the click put the caret after "x"
    // One notification for each edit: "h", "é", the delete and "y".
    EXPECT_EQ(g_trace, (std::vector<std::string>{"textDidChange:", "textDidChange:", "textDidChange:",
                                                 "textDidChange:"}));
    // Command+A then Command+C copy, Command+V pastes, Command+Z undoes.
    driver.key(w, KC_A, "a", kCommandMask);
    driver.key(w, KC_C, "c", kCommandMask);
    // Drops the selection and leaves the caret at its end. Without this step the paste would
    // replace the selected "xhy" with itself and the text would not grow.
    driver.key(w, KC_RIGHT, "");
    driver.key(w, KC_V, "v", kCommandMask);
    driver.pump();
    EXPECT_EQ(field->string_value(), "xhyxhy");
    // The whole paste is undone in one step, not letter by letter.
    driver.key(w, KC_Z, "z", kCommandMask);
    driver.pump();
    EXPECT_EQ(field->string_value(), "xhy");
    g_trace.clear();
    driver.key(w, KC_RETURN, "\r");
    driver.pump();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"textDidEndEditing:"}));
    EXPECT_EQ(field->string_value(), "xhy");
}

// A text view's storage keeps runs of attributes over its whole text: set
// and typed text takes the typing attributes, attributes set over a range
// split and merge runs, and the text view holds the fonts its runs name.
TEST_F(AppkitTest, ATextViewsStorageKeepsRunsOfAttributesOverItsText) {
    auto* tv = objc::alloc_as<TextView>(objc::get_class("NSTextView"));
    // Plain objects stand in for fonts: the test needs just their ids and their reference counts.
    Object* a_font = objc::alloc(objc::get_class("NSObject"));
    Object* b_font = objc::alloc(objc::get_class("NSObject"));
    const TextAttributes a{a_font->id, 0xFF0000FFu, true, false, -1};
    const TextAttributes b{b_font->id, 0xFF000000u, false, true, 2};
    // Writes the runs as lengths with a letter for the attributes, so "6a 5b" is six characters
    // with a followed by five with b. A "?" would be a run that matches neither.
    auto runs = [&] {
        std::string out;
        for (const AttributeRun& r : tv->attribute_runs())
            out += (out.empty() ? "" : " ") + std::to_string(r.length) +
                   (r.attributes == a ? "a" : r.attributes == b ? "b" : "?");
        return out;
    };
    tv->set_typing_attributes(a);
    tv->set_string("hello world");
    EXPECT_EQ(runs(), "11a");
    // Characters 6 to 10 are "world", so the single run of 11 splits into 6 and 5.
    tv->set_attributes(Range{6, 5}, b);
    EXPECT_EQ(runs(), "6a 5b");
    // One reference is the test's own and one is the text view's. This font is named by a run and
    // by the typing attributes as well, yet it is held once.
    EXPECT_EQ(a_font->refs, 2);
    EXPECT_EQ(b_font->refs, 2);
    // The space at 5 becomes two characters with the typing attributes a. They join the run before
    // them, 5 + 2 = 7, and "world" keeps its own.
    tv->replace(Range{5, 1}, u"__");
    EXPECT_EQ(runs(), "7a 5b");
    tv->set_typing_attributes(b);
    // The inserted character takes b from the typing attributes, not a from its neighbour, and so
    // starts a run of its own: 1b 7a 5b.
    tv->replace(Range{0, 0}, u">");
    // Deletes the last of now 13 characters, which shortens the final run from 5 to 4.
    tv->replace(Range{12, 1}, u"");
    EXPECT_EQ(runs(), "1b 7a 4b");
    // The range is cut to the text, 0 to 12. The three runs then have equal attributes and merge
    // into one.
    tv->set_attributes(Range{-3, 100}, b);
    EXPECT_EQ(runs(), "12b");
    EXPECT_EQ(a_font->refs, 1) << "no run names the first font any more";
    // Text changed past the storage comes back in the typing attributes.
    tv->set_string_value("xy");
    EXPECT_EQ(runs(), "2b");
    // Empty text has no run at all, not a run of length 0.
    tv->set_string("");
    EXPECT_EQ(runs(), "");
    objc::release(tv);
    // Letting the text view go also gives up the font it held, so just the test's reference is
    // left.
    EXPECT_EQ(b_font->refs, 1);
    objc::release(a_font);
    objc::release(b_font);
}

TEST_F(AppkitTest, TheCloseButtonAsksTheDelegateFirst) {
    headless::TestDriver driver;
    Window* w = window_with_two_views();
    Object* d = objc::alloc(objc::get_class("TestDelegate"));
    w->delegate = d->id;
    // Closing gives up a reference to the window, so the test takes one of its own to be able to
    // read w->closed afterwards.
    objc::retain(w);
    driver.click_close_button(w);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"windowShouldClose:", "windowWillClose:"}));
    EXPECT_TRUE(w->closed);
    EXPECT_TRUE(app->windows.empty());
    objc::release(w);
    objc::release(d);
}

// The window taking the keys is closed (and let go) by the delegate of the
// one leaving them: it is not told it has them, and nothing reads it after.
TEST_F(AppkitTest, AWindowClosedWhileTakingTheKeysIsNotToldItHasThem) {
    objc::Class* closer = objc::allocate_class_pair(objc::get_class("NSObject"), "ClosingDelegate");
    objc::add_method(closer, sels().window_did_resign_key, close_on_resign, "v@:@");
    objc::add_method(closer, sels().window_did_become_key, record_plain, "v@:@");
    objc::register_class_pair(closer);
    Window* leaving = window_with_two_views();
    Window* taking = window_with_two_views();
    // The second window took the keys when it was made. They are handed back before the delegates
    // are set, so this change leaves nothing in the trace.
    leaving->make_key();
    Object* d = objc::alloc(closer);
    leaving->delegate = d->id;
    taking->delegate = d->id;
    taking->released_when_closed = true;
    // The window is gone after make_key below and its pointer must not be used then. The id can
    // still be looked up, and gives null.
    Id taking_id = taking->id;
    g_closed_on_resign = taking;
    g_trace.clear();
    taking->make_key();
    // The first leaves the keys, the second leaves them as it closes, and
    // they go back to the first.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"windowDidResignKey:", "windowDidResignKey:", "windowDidBecomeKey:"}));
    EXPECT_EQ(objc::resolve(taking_id), nullptr);
    EXPECT_EQ(app->key_window, leaving->id);
    objc::release(d);
}

TEST_F(AppkitTest, PanelsAnswerFromTheQueueThenCancel) {
    headless::TestDriver driver;
    PanelAnswer ok;
    ok.ok = true;
    ok.paths = {"/tmp/a.txt"};
    // A queued answer serves one run of a panel. The second run_modal finds the queue empty,
    // answers 0 for cancel and also clears the paths left by the first.
    driver.queue_panel_answer(ok);
    auto* panel = objc::alloc_as<SavePanel>(objc::get_class("NSOpenPanel"));
    EXPECT_EQ(panel->run_modal(), 1);
    EXPECT_EQ(panel->chosen, std::vector<std::string>{"/tmp/a.txt"});
    EXPECT_EQ(panel->run_modal(), 0);
    EXPECT_TRUE(panel->chosen.empty());
    objc::release(panel);
}

// The picture counts y from the top and includes the frame: rows 0 to 21 are the title bar and the
// 200 rows of content follow. The views draw nothing of their own, so the window's background
// shows through them.
TEST_F(AppkitTest, ACaptureHoldsTheTitleBarAndTheContent) {
    headless::TestDriver driver;
    Window* w = window_with_two_views();
    w->set_background(Color::device(1, 0, 0, 1));
    auto shot = driver.capture(w);
    EXPECT_EQ(shot->width(), 300);
    EXPECT_EQ(shot->height(), 222);
    EXPECT_EQ(shot->pixel(150, 150), 0xFF0000FFu);  // the background in the content
    EXPECT_NE(shot->pixel(150, 5), 0xFF0000FFu);    // the title bar
}

// No TestDriver exists here, which is what makes an endless wait close the windows instead of just
// returning null.
TEST_F(AppkitTest, AWaitNothingCanEndClosesTheWindows) {
    Window* w = window_with_two_views();
    Window* stubborn = window_with_two_views();
    Object* refuses = objc::alloc(objc::get_class("TestDelegate"));
    // 9 makes record_should_close refuse, so this window outlives the first wait and the other
    // one, which has no delegate, does not.
    objc::set_ivar(refuses, "name", 9);
    stubborn->delegate = refuses->id;
    // The windows are deleted by the waits, so the checks go by id and never touch the old
    // pointers.
    Id wid = w->id, sid = stubborn->id;
    EXPECT_EQ(app->next_event(kAnyEventMask, loop::kDistantFuture, true), nullptr);
    EXPECT_EQ(objc::resolve(wid), nullptr);
    EXPECT_NE(objc::resolve(sid), nullptr);  // refused once
    EXPECT_EQ(app->next_event(kAnyEventMask, loop::kDistantFuture, true), nullptr);
    EXPECT_EQ(objc::resolve(sid), nullptr);  // closed without asking
    objc::release(refuses);
}

TEST_F(AppkitTest, AWindowWithViewsAndATimerLeavesNothingBehind) {
    // Taken before the driver and the window exist, so the list holds the framework's own lasting
    // objects. The inner block ends the driver's life before the lists are compared.
    std::vector<std::string> framework_objects = objc::live_class_names();
    {
        headless::TestDriver driver;
        Window* w = window_with_two_views();
        // The timer borrows the mouseDown: selector because TestView already implements it, and
        // repeats so that it is still alive when it is invalidated.
        Timer* t = loop::schedule(0.5, view_named(w, 1), sels().mouse_down, nullptr, true);
        driver.advance(1);
        driver.click(w, Point{10, 10});
        driver.pump();
        loop::invalidate(t);
        w->close();
        driver.pump();
    }
    EXPECT_EQ(objc::live_class_names(), framework_objects);
}

// Shutdown deletes what is still alive in the order the objects were made:
// here each view goes before the view, window, menu or array holding it, and
// a holder must neither reach nor release what went before it (the
// sanitizer build catches either).
TEST_F(AppkitTest, ShutdownDeletesObjectsHeldByOthersWithoutReachingThem) {
    View* child = objc::alloc_as<View>(objc::get_class("NSView"));
    child->init_with_frame(objc::make_rect(0, 0, 10, 10));
    View* grandchild = objc::alloc_as<View>(objc::get_class("NSView"));
    grandchild->init_with_frame(objc::make_rect(0, 0, 5, 5));
    child->add_subview(grandchild);
    objc::release(grandchild);
    View* parent = objc::alloc_as<View>(objc::get_class("NSView"));
    parent->init_with_frame(objc::make_rect(0, 0, 20, 20));
    parent->add_subview(child);
    // With the alloc reference given up, the child is held by its parent alone. The parent and the
    // window below are likewise left to their holders or to shutdown.
    objc::release(child);
    Window* w = Window::make(objc::make_rect(0, 0, 50, 50), STYLE_TITLED);
    w->set_content_view(parent);
    objc::release(parent);
    Array* held = Array::make();
    objc::retain(held);
    held->add(w);
    Menu* menu = Menu::make("m");
    menu->add_item(MenuItem::make("a", nullptr, ""));
    held->add(menu);
    objc::release(menu);
    EXPECT_GT(objc::live_count(), 0u);
    shutdown();
    // Shutdown goes by what is alive and not by the counts: the array is retained and never
    // released here, and it is gone all the same.
    EXPECT_EQ(objc::live_count(), 0u);
    init();  // for TearDown
}

TEST_F(AppkitTest, GestaltAnswersTheKernelRelease) {
    struct Case {
        const char* release;
        const char* selector;
        bool known;
        int32_t answer;
    };
    // sysv packs the numbers as major * 256 + minor * 16 + patch, which leaves minor and patch
    // four bits each. Uncapped, 5.15.148 would give 1280 + 240 + 148 = 1668, the same as 6.8.4;
    // capped it gives 1535.
    const Case cases[] = {
        {"6.1.0-18-amd64", "sys1", true, 6},
        {"6.1.0-18-amd64", "sys2", true, 1},
        {"6.1.0-18-amd64", "sys3", true, 0},
        {"6.1.0-18-amd64", "sysv", true, 6 * 256 + 1 * 16 + 0},
        {"5.15.148", "sysv", true, 5 * 256 + 15 * 16 + 15},   // minor and patch capped at 15
        {"4.19.14", "sysv", true, 4 * 256 + 15 * 16 + 14},
        {"5.4", "sys3", true, 0},                             // missing numbers count 0
        {"odd", "sysv", true, 0},
        {"99999999999.2.3", "sys1", true, 999999},            // capped, not overflowed
        {"6.1.0", "sys4", false, -7},                         // unknown selectors leave the value
        {"6.1.0", "SYS1", false, -7},
        {"6.1.0", "vers", false, -7},
    };
    for (const Case& c : cases) {
        // Starts at a value that no release produces, so an unknown selector that wrote to the
        // answer would be noticed.
        int32_t answer = -7;
        EXPECT_EQ(gestalt_of_release(c.release, c.selector, &answer), c.known) << c.release << " " << c.selector;
        EXPECT_EQ(answer, c.answer) << c.release << " " << c.selector;
    }
    // The running kernel: sysv packs sys1-sys3.
    int32_t v = 0, s1 = -1, s2 = -1, s3 = -1;
    ASSERT_TRUE(gestalt("sys1", &s1) && gestalt("sys2", &s2) && gestalt("sys3", &s3) && gestalt("sysv", &v));
    EXPECT_GT(s1, 0);
    EXPECT_EQ(v, s1 * 256 + std::min(s2, 15) * 16 + std::min(s3, 15));
}

// Changes the environment of the whole process, so the three variables are saved first and put
// back at the end for the tests that run later.
TEST_F(AppkitTest, HeadlessUnlessAnOnScreenPresenterHasADisplay) {
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    };
    std::vector<Saved> saved;
    for (const char* name : {"KOV_HEADLESS", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        // Whether the variable was set is kept apart from its text, because an empty variable and
        // a missing one must be restored differently.
        saved.push_back({name, v ? v : "", v != nullptr});
    }
    auto put = [](const char* name, const char* value) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    };
    Presenter onscreen;
    struct Case {
        bool registered;
        const char* forced;
        const char* display;
        const char* wayland;
        bool headless;
    };
    const Case cases[] = {
        {false, nullptr, ":0", nullptr, true},  // no on-screen presenter: always headless
        {true, nullptr, ":0", nullptr, false},
        {true, nullptr, nullptr, "wl-0", false},
        {true, "1", ":0", nullptr, true},       // forced
        {true, "0", ":0", nullptr, false},
        {true, "yes", ":0", nullptr, false},    // only 1 forces
        {true, nullptr, nullptr, nullptr, true},
        {true, nullptr, "", "", true},           // empty names name no display
    };
    // Each round sets or removes all three variables and the presenter, so no case depends on the
    // one before it.
    for (const Case& c : cases) {
        set_onscreen_presenter(c.registered ? &onscreen : nullptr);
        put("KOV_HEADLESS", c.forced);
        put("DISPLAY", c.display);
        put("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(headless(), c.headless) << c.registered << " " << (c.forced ? c.forced : "-") << " "
                                          << (c.display ? c.display : "-");
    }
    // The presenter is a local object and must be unregistered before this function returns, or
    // the framework would keep a pointer to a dead one.
    set_onscreen_presenter(nullptr);
    for (const Saved& s : saved) put(s.name, s.set ? s.value.c_str() : nullptr);
}

TEST_F(AppkitTest, EventsForStaleOrForeignWindowNumbersAreDropped) {
    headless::TestDriver driver;
    Window* first = window_with_two_views();
    Id old_number = first->id;
    first->close();  // released: its number goes stale
    // Made after the first is gone: if ids were handed out again at once, the old number would now
    // name this window, and the next checks would fail.
    Window* second = window_with_two_views();
    EXPECT_EQ(objc::resolve(old_number), nullptr);
    EXPECT_EQ(app->window_with_number(old_number), nullptr);
    EXPECT_EQ(app->window_with_number(second->id), second);
    // Numbers that are no window: stale, a view's, none, out of range.
    const int64_t numbers[] = {int64_t(old_number), int64_t(view_named(second, 1)->id), 0, -1,
                               int64_t(UINT32_MAX) + 5, int64_t(UINT32_MAX)};
    // UINT32_MAX + 5 would become 4 if it were cut to 32 bits, and so could pass for a real id;
    // the lookup has to compare the full number. The view's id does name a live object, but not a
    // window.
    for (int64_t n : numbers) {
        EXPECT_EQ(app->window_with_number(n), nullptr) << n;
        for (int type : {LEFT_MOUSE_DOWN, LEFT_MOUSE_UP, KEY_DOWN, SCROLL_WHEEL}) {
            Event* e = Event::make(type);
            e->window_number = n;
            // This point lies in A, so a mouse event that reached the live window by mistake would
            // show in the trace.
            e->location = Point{20, 20};
            app->post_event(e, false);
        }
    }
    driver.pump();
    EXPECT_TRUE(g_trace.empty());
    // The live window still takes its events.
    driver.click(second, Point{20, 20});
    driver.pump();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"A mouseDown:", "A mouseUp:"}));
}

// args holds what follows the receiver and the selector, so args[0] is the sender. The entry joins
// direction and part, as in "_doScroller: v2"; a sender that is no scroller gives " h-1".
Value record_scroller(Object*, Sel cmd, const Value* args) {
    auto* sc = dynamic_cast<Scroller*>(args[0].object());
    g_trace.push_back(std::string(cmd->name) + (sc && sc->vertical ? " v" : " h") +
                      std::to_string(sc ? sc->hit_part : -1));
    return Value();
}
Value rows_three(Object*, Sel, const Value*) { return Value::of(int64_t(3)); }
// Names the column and the row it was asked for, as in "Other:1", or "-" when no column was
// passed. It answers for any row, so a null from the table comes from the table's own check.
Value cell_text(Object*, Sel, const Value* args) {
    auto* column = dynamic_cast<TableColumn*>(args[1].object());
    return Value::of(static_cast<Object*>(
        String::make((column ? column->identifier : std::string("-")) + ":" + std::to_string(args[2].integer()))));
}

TEST_F(AppkitTest, ScrollersReportTheirPartToTheScrollView) {
    std::vector<std::string> framework_objects = objc::live_class_names();
    {
        headless::TestDriver driver;
        objc::Class* sv = objc::allocate_class_pair(objc::get_class("NSScrollView"), "TestScrollView");
        objc::add_method(sv, objc::sel("_doScroller:"), record_scroller, "v@:@");
        objc::register_class_pair(sv);
        Window* w = window_with_two_views();
        auto* scroll = objc::alloc_as<ScrollView>(sv);
        scroll->init_with_frame(objc::make_rect(0, 0, 150, 100));
        View* doc = objc::alloc_as<View>(objc::get_class("NSView"));
        doc->init_with_frame(objc::make_rect(0, 0, 400, 400));
        scroll->set_document_view(doc);
        objc::release(doc);
        // The scroll view goes into B, which starts at x 150, so window points have 150 more in x
        // than points inside it.
        view_named(w, 2)->add_subview(scroll);
        objc::release(scroll);
        scroll->set_has_scroller(true, true);
        scroll->set_has_scroller(false, true);
        scroll->set_has_scroller(true, true);  // again: the same scroller
        Scroller* v = scroll->scroller(true);
        Scroller* h = scroll->scroller(false);
        ASSERT_NE(v, nullptr);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(v->frame, objc::make_rect(135, 0, 15, 100));
        EXPECT_EQ(h->frame, objc::make_rect(0, 0, 150, 15));
        // The document view and two scrollers: turning the vertical one on a second time added
        // nothing.
        EXPECT_EQ(scroll->subviews.size(), 3u);
        // The knob fills half the scroller; clicks above, on and below it.
        // Window content points: the scroll view sits at 150,0 (top left)
        // in a flipped parent, so its bottom edge is at y 100.
        v->knob_proportion = 0.5;
        struct Click {
            double value;
            Point at;
            const char* seen;
        };
        // The knob is 0.5 * 100 = 50 high. At value 0 it covers y 0 to 50, so 20 is on it (part 2)
        // and 60 below it (part 3). At value 1 it covers 50 to 100, so 20 is above it (part 1) and
        // 70 on it. x 290 lies in the scroller's strip from 285 to 300.
        const Click clicks[] = {
            {0.0, {290, 20}, "_doScroller: v2"},
            {0.0, {290, 60}, "_doScroller: v3"},
            {1.0, {290, 20}, "_doScroller: v1"},
            {1.0, {290, 70}, "_doScroller: v2"},
        };
        for (const Click& c : clicks) {
            g_trace.clear();
            v->value = c.value;
            driver.click(w, c.at);
            driver.pump();
            EXPECT_EQ(g_trace, (std::vector<std::string>{c.seen})) << c.value << " " << c.at.y;
        }
        h->knob_proportion = 0.2;
        h->value = 0.5;
        g_trace.clear();
        // The knob is 0.2 * 150 = 30 wide and at value 0.5 covers x 60 to 90. The click is at x 5
        // inside the scroll view, before the knob, which is part 1, and y 92 lies in the bottom
        // strip from 85 to 100.
        driver.click(w, Point{155, 92});
        driver.pump();
        EXPECT_EQ(g_trace, (std::vector<std::string>{"_doScroller: h1"}));
        // Turned off, a scroller goes; a plain scroll view ignores the action.
        scroll->set_has_scroller(false, false);
        EXPECT_FALSE(scroll->has_scroller(false));
        EXPECT_EQ(scroll->subviews.size(), 2u);
        auto* plain = objc::alloc_as<ScrollView>(objc::get_class("NSScrollView"));
        plain->init_with_frame(objc::make_rect(0, 0, 50, 50));
        plain->set_has_scroller(true, true);
        plain->scroller(true)->send_action();
        objc::release(plain);

        // Table columns reach the data source; the first is the default.
        objc::Class* ds = objc::allocate_class_pair(objc::get_class("NSObject"), "TestTableSource");
        objc::add_method(ds, sels().number_of_rows, rows_three, "l@:@");
        objc::add_method(ds, sels().object_value_for_column_row, cell_text, "@20@0:4@8@12l16");
        objc::register_class_pair(ds);
        Object* source = objc::alloc(ds);
        auto* table = objc::alloc_as<TableView>(objc::get_class("NSTableView"));
        table->init_with_frame(objc::make_rect(0, 0, 100, 100));
        table->data_source = source->id;
        table->reload_data();
        // The strings made by cell_text go to this pool. It is drained before the live objects are
        // compared at the end, where they would otherwise still count.
        Object* pool = objc::push_pool();
        // No column has been added yet, so the data source is asked with none and answers "-".
        EXPECT_EQ(text_of(table->value_at(0)), "-:0");
        TableColumn* first = TableColumn::make("KovCol1", 95);
        TableColumn* second = TableColumn::make("Other", 20);
        table->add_column(first);
        table->add_column(second);
        objc::release(first);
        objc::release(second);
        EXPECT_EQ(text_of(table->value_at(2)), "KovCol1:2");
        EXPECT_EQ(text_of(table->value_at(1, second)), "Other:1");
        // The source reports three rows, 0 to 2, so row 3 is out of range and gives null.
        EXPECT_EQ(table->value_at(3), nullptr);
        objc::drain_pool(pool);
        objc::release(table);
        objc::release(source);
        w->close();
        driver.pump();
    }
    EXPECT_EQ(objc::live_class_names(), framework_objects);
}

}  // namespace
}  // namespace kov::appkit

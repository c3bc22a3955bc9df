// The headless framework through the test driver: the run loop and its
// clock, window frame math, event routing to runtime-made views, the field
// editor, menus, panels, captures, and the wait nothing can end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/run-loop.h"
#include "platform/presenter/test-driver.h"

namespace kov::appkit {
namespace {

std::vector<std::string> g_trace;

void note(Object* self, Sel cmd) {
    std::string who = objc::get_ivar(self, "name") == 1 ? "A" : objc::get_ivar(self, "name") == 2 ? "B" : "?";
    g_trace.push_back(who + " " + cmd->name);
}

Value record(Object* self, Sel cmd, const Value*) {
    note(self, cmd);
    return Value();
}
Value yes(Object*, Sel, const Value*) { return Value::of(true); }
Value record_should_close(Object* self, Sel cmd, const Value*) {
    g_trace.push_back(cmd->name);
    return Value::of(objc::get_ivar(self, "name") != 9);  // 9: refuses
}
Value record_plain(Object*, Sel cmd, const Value*) {
    g_trace.push_back(cmd->name);
    return Value();
}

class AppkitTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_trace.clear();
        init();
        app = Application::shared_with_class(nullptr);
        // A runtime-made view class that records its events.
        objc::Class* tv = objc::allocate_class_pair(objc::get_class("NSView"), "TestView");
        objc::add_ivar(tv, "name", "i");
        const Selectors& s = sels();
        for (Sel m : {s.mouse_down, s.mouse_up, s.key_down, s.key_up})
            objc::add_method(tv, m, record, "v@:@");
        objc::add_method(tv, objc::sel("menu-picked:"), record, "v@:@");
        objc::add_method(tv, s.is_flipped, yes, "B@:");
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
        Window* w = Window::make(objc::make_rect(100, 100, 300, 200), STYLE_TITLED | STYLE_CLOSABLE);
        View* content = objc::alloc_as<View>(objc::get_class("TestView"));
        content->init_with_frame(objc::make_rect(0, 0, 300, 200));
        w->set_content_view(content);
        objc::release(content);
        for (int i = 1; i <= 2; ++i) {
            View* v = objc::alloc_as<View>(objc::get_class("TestView"));
            v->init_with_frame(objc::make_rect(i == 1 ? 0 : 150, 0, 150, 200));
            objc::set_ivar(v, "name", i);
            content->add_subview(v);
            objc::release(v);
        }
        w->make_key_and_order_front();
        return w;
    }
    View* view_named(Window* w, int name) {
        for (View* v : w->content_view()->subviews)
            if (objc::get_ivar(v, "name") == name) return v;
        return nullptr;
    }

    Application* app = nullptr;
};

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
    loop::schedule(2.0, target, objc::sel("late:"), nullptr, false);
    loop::schedule(1.0, target, objc::sel("early:"), nullptr, false);
    driver.advance(5);
    EXPECT_TRUE(g_trace.empty());
    app->next_event(kAnyEventMask, loop::kNoWait, true);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"early:", "late:"}));
    // A deferred perform runs at the next pass, not at once.
    g_trace.clear();
    objc::send(target, objc::sel("performSelector:withObject:afterDelay:"), objc::sel("deferred:"), nullptr, 0.0);
    EXPECT_TRUE(g_trace.empty());
    app->next_event(kAnyEventMask, loop::kNoWait, true);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"deferred:"}));
    // distantFuture waits: the clock moves to the repeating timer, which
    // fell behind by several intervals and fires once.
    g_trace.clear();
    Timer* rep = loop::schedule(1.0, target, objc::sel("early:"), nullptr, true);
    driver.advance(10.5);
    app->next_event(kAnyEventMask, loop::kNoWait, true);
    EXPECT_EQ(g_trace.size(), 1u);
    EXPECT_DOUBLE_EQ(rep->fire_date, 16.5);
    Event* posted = Event::make(APPLICATION_DEFINED);
    loop::defer(target, objc::sel("deferred:"), nullptr);
    app->post_event(posted, false);
    EXPECT_EQ(app->next_event(kAnyEventMask, loop::kDistantFuture, true), posted);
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
    app->post_event(e[2], true);
    std::vector<int64_t> order;
    while (Event* got = app->next_event(kAnyEventMask, loop::kNoWait, true)) order.push_back(got->data1);
    EXPECT_EQ(order, (std::vector<int64_t>{2, 0, 1}));
}

TEST_F(AppkitTest, WindowFrameMathFlipsWithTheMainScreen) {
    Rect platform = flip_rect(objc::make_rect(0, 0, 300, 200));
    EXPECT_EQ(platform.origin.y, 700);
    Window* w = Window::make(platform, STYLE_TITLED);
    EXPECT_EQ(w->frame, objc::make_rect(0, 700, 300, 222));
    EXPECT_EQ(w->content_rect(), objc::make_rect(0, 700, 300, 200));
    Window* bare = Window::make(platform, STYLE_BORDERLESS);
    EXPECT_EQ(bare->frame.size.height, 200);
    set_screens({{objc::make_rect(0, 0, 800, 600), 2.0}});
    EXPECT_EQ(flip_rect(objc::make_rect(10, 20, 100, 50)).origin.y, 530);
    EXPECT_EQ(main_screen()->number, 1);
    w->close();
    bare->close();
}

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
    view_named(w, 1)->set_hidden(true);
    EXPECT_EQ(w->hit_view(Point{20, 100}), w->content_view());
    // An event for a closed window is dropped.
    g_trace.clear();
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
    second->target = view_named(w, 1)->id;
    m->add_item(first);
    m->add_item(MenuItem::separator_item());
    m->add_item(second);
    objc::release(first);
    objc::release(second);
    view_named(w, 2)->set_menu(m);
    objc::release(m);
    driver.queue_menu_choice(2);
    driver.right_click(w, Point{200, 10});
    driver.pump();
    EXPECT_EQ(driver.last_menu(), m);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"A menu-picked:"}));
    // Nothing queued: the menu is dismissed and nothing is sent.
    g_trace.clear();
    driver.right_click(w, Point{200, 10});
    driver.pump();
    EXPECT_EQ(driver.menus_shown(), 2);
    EXPECT_TRUE(g_trace.empty());
}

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
    driver.key(w, KC_DELETE, "\x7f");
    driver.type(w, "y");
    driver.pump();
    EXPECT_EQ(field->string_value(), "hy");  // the first click selected "x"; typing replaced it
    EXPECT_EQ(g_trace, (std::vector<std::string>{"textDidChange:", "textDidChange:", "textDidChange:",
                                                 "textDidChange:"}));
    // Command+A then Command+C copy, Command+V pastes, Command+Z undoes.
    driver.key(w, KC_A, "a", kCommandMask);
    driver.key(w, KC_C, "c", kCommandMask);
    driver.key(w, KC_RIGHT, "");
    driver.key(w, KC_V, "v", kCommandMask);
    driver.pump();
    EXPECT_EQ(field->string_value(), "hyhy");
    driver.key(w, KC_Z, "z", kCommandMask);
    driver.pump();
    EXPECT_EQ(field->string_value(), "hy");
    g_trace.clear();
    driver.key(w, KC_RETURN, "\r");
    driver.pump();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"textDidEndEditing:"}));
    EXPECT_EQ(field->string_value(), "hy");
}

TEST_F(AppkitTest, TheCloseButtonAsksTheDelegateFirst) {
    headless::TestDriver driver;
    Window* w = window_with_two_views();
    Object* d = objc::alloc(objc::get_class("TestDelegate"));
    w->delegate = d->id;
    objc::retain(w);
    driver.click_close_button(w);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"windowShouldClose:", "windowWillClose:"}));
    EXPECT_TRUE(w->closed);
    EXPECT_TRUE(app->windows.empty());
    objc::release(w);
    objc::release(d);
}

TEST_F(AppkitTest, PanelsAnswerFromTheQueueThenCancel) {
    headless::TestDriver driver;
    PanelAnswer ok;
    ok.ok = true;
    ok.paths = {"/tmp/a.txt"};
    driver.queue_panel_answer(ok);
    auto* panel = objc::alloc_as<SavePanel>(objc::get_class("NSOpenPanel"));
    EXPECT_EQ(panel->run_modal(), 1);
    EXPECT_EQ(panel->chosen, std::vector<std::string>{"/tmp/a.txt"});
    EXPECT_EQ(panel->run_modal(), 0);
    EXPECT_TRUE(panel->chosen.empty());
    objc::release(panel);
}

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

TEST_F(AppkitTest, AWaitNothingCanEndClosesTheWindows) {
    Window* w = window_with_two_views();
    Window* stubborn = window_with_two_views();
    Object* refuses = objc::alloc(objc::get_class("TestDelegate"));
    objc::set_ivar(refuses, "name", 9);
    stubborn->delegate = refuses->id;
    Id wid = w->id, sid = stubborn->id;
    EXPECT_EQ(app->next_event(kAnyEventMask, loop::kDistantFuture, true), nullptr);
    EXPECT_EQ(objc::resolve(wid), nullptr);
    EXPECT_NE(objc::resolve(sid), nullptr);  // refused once
    EXPECT_EQ(app->next_event(kAnyEventMask, loop::kDistantFuture, true), nullptr);
    EXPECT_EQ(objc::resolve(sid), nullptr);  // closed without asking
    objc::release(refuses);
}

TEST_F(AppkitTest, AWindowWithViewsAndATimerLeavesNothingBehind) {
    std::vector<std::string> framework_objects = objc::live_class_names();
    {
        headless::TestDriver driver;
        Window* w = window_with_two_views();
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

}  // namespace
}  // namespace kov::appkit

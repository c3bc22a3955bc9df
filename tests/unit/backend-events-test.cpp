// Native input injected through the test driver, translated into event
// values and handed to `system/view/awake`, which the tests replace with a
// function that logs chosen fields of each event, may run a hook and
// answers from a table by event type. Covers keys, mouse buttons, drags,
// pointer tracking and the wheel; the event loop (no-wait passes, the quit
// messages, modal refusal, the end on the last window, nested loops,
// errors in actors); events sent from a script; and `wait`'s event pass.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/event-loop.h"
#include "backend/gui.h"
#include "datatypes/none.h"
#include "datatypes/word.h"
#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/presenter/test-driver.h"
#include "runtime/stack.h"
#include "tests/unit/gui-fixture.h"

namespace kov::test {
namespace {

using appkit::Point;
using appkit::Window;

constexpr uint64_t kShift = appkit::kShiftMask;

class EventsTest : public GuiTest {
protected:
    void SetUp() override {
        start(kLoggingAwake);
        make_window();
    }
    // A window with two base faces side by side: a at 10x10, b at 100x10,
    // both 50x50, coloured so that they take clicks all over.
    void make_window() {
        win_ = show("w", "type: 'window text: \"w\" offset: 100x100 size: 200x200", "");
        a_ = show("a", "type: 'base text: \"a\" offset: 10x10 size: 50x50 color: 200.200.200", "w");
        b_ = show("b", "type: 'base text: \"b\" offset: 100x10 size: 50x50 color: 200.200.200", "w");
    }


    Window* window() const { return dynamic_cast<Window*>(win_); }
    std::string loop(bool no_wait) {
        return run(std::string("system/view/platform/do-event-loop ") + (no_wait ? "true" : "false"));
    }
    static size_t queued() { return appkit::Application::shared()->queue.size(); }

    objc::Object* win_ = nullptr;
    objc::Object* a_ = nullptr;
    objc::Object* b_ = nullptr;
};

constexpr Point kInA{20, 20}, kInA2{30, 30}, kInB{110, 20}, kInB2{120, 30};

TEST_F(EventsTest, KeysBecomeKeyDownKeyAndKeyUpWithTheirValues) {
    ASSERT_TRUE(window()->make_first_responder(dynamic_cast<appkit::Responder*>(a_)));
    ASSERT_EQ(eval("fields: [type key shift?]"), STATUS_OK);
    struct Row {
        const char* what;
        std::function<void(headless::TestDriver&, Window*)> inject;
        const char* answers;
        const char* log;
    };
    const Row rows[] = {
        {"A", [](auto& d, Window* w) { d.key(w, 0x00, "a"); }, "[]",
         "[[key-down #\"A\" false] [key #\"a\" false] [key-up #\"A\" false]]"},
        {"Shift A", [](auto& d, Window* w) { d.key(w, 0x00, "A", kShift); }, "[]",
         "[[key-down #\"A\" true] [key #\"A\" true] [key-up #\"A\" true]]"},
        {"Left", [](auto& d, Window* w) { d.key(w, appkit::KC_LEFT, ""); }, "[]",
         "[[key-down left false] [key left false] [key-up left false]]"},
        {"Return", [](auto& d, Window* w) { d.key(w, appkit::KC_RETURN, "\r"); }, "[]",
         "[[key-down #\"^M\" false] [key #\"^M\" false] [key-up #\"^M\" false]]"},
        {"Caps Lock", [](auto& d, Window* w) { d.flags_changed(w, 0x39, 0x10000); }, "[]",
         "[[key-up #\"^T\" false]]"},
        {"Shift pressed", [](auto& d, Window* w) { d.flags_changed(w, 0x38, kShift); }, "[]",
         "[[key-down left-shift true]]"},
        {"native code 0x80", [](auto& d, Window* w) { d.key_down(w, 0x80, "x"); }, "[]",
         "[[key-down #\"^@\" false] [key none false]]"},
        {"key-down answered done", [](auto& d, Window* w) { d.key(w, 0x00, "a"); }, "[key-down done]",
         "[[key-down #\"A\" false] [key-up #\"A\" false]]"},
        {"key-down answered stop", [](auto& d, Window* w) { d.key_down(w, 0x00, "a"); }, "[key-down stop]",
         "[[key-down #\"A\" false]]"},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(eval(std::string("answers: ") + r.answers), STATUS_OK);
        r.inject(*driver_, window());
        driver_->pump();
        EXPECT_EQ(take_log(), r.log) << r.what;
    }
}

TEST_F(EventsTest, MouseButtonsDragsMovesAndTheWheel) {
    ASSERT_EQ(eval("b/options: [] a/flags: [all-over]"), STATUS_OK);
    struct Row {
        const char* what;
        const char* fields;
        std::function<void(headless::TestDriver&, Window*)> inject;
        const char* log;
    };
    // Each step is pumped before the next is injected: the pressed
    // buttons are read when an event is handled.
    const Row rows[] = {
        // Entering a face gives `over`; a moved pointer gives more only on
        // an all-over face; leaving gives `over` with away? to the face left.
        {"moves", "[type face away?]",
         [](auto& d, Window* w) {
             for (Point p : {kInA, kInA2, kInB, kInB2}) {
                 d.move(w, p);
                 d.pump();
             }
         },
         "[[over \"a\" false] [over \"a\" false] [over \"a\" false] [over \"a\" true] [over \"b\" false]]"},
        // The pointer rests on b now: a drag there gives `over` with down?
        // as b has options; a, which has none, sees only the crossing.
        {"drags", "[type face down? away?]",
         [](auto& d, Window* w) {
             for (Point p : {kInB2, kInA, kInA2}) {
                 d.drag(w, p);
                 d.pump();
             }
             d.mouse_up(w, kInA2);
         },
         "[[over \"b\" true false] [over \"b\" true true] [over \"a\" true false] [up \"a\" false false]]"},
        {"double click", "[type face]",
         [](auto& d, Window* w) {
             d.mouse_down(w, kInA, 0, 1);
             d.mouse_up(w, kInA, 0, 1);
             d.mouse_down(w, kInA, 0, 2);
             d.mouse_up(w, kInA, 0, 2);
         },
         "[[down \"a\"] [up \"a\"] [dbl-click \"a\"]]"},
        // A base view hands right clicks on (its context menu, none here,
        // passes them along the responder chain): the window's view gets
        // them too.
        {"right and middle buttons", "[type face]",
         [](auto& d, Window* w) {
             d.right_click(w, kInB);
             d.mouse_down(w, kInB, 2);
             d.mouse_up(w, kInB, 2);
         },
         "[[alt-down \"b\"] [alt-down \"w\"] [alt-up \"b\"] [alt-up \"w\"] [mid-down \"b\"] [mid-up \"b\"]]"},
        {"wheel", "[type picked]",
         [](auto& d, Window* w) {
             d.wheel(w, kInA, 0, 3);
             d.wheel(w, kInA, 0, 3, true);
         },
         "[[wheel 3.0] [wheel 0.3]]"},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(eval(std::string("fields: ") + r.fields), STATUS_OK);
        r.inject(*driver_, window());
        driver_->pump();
        EXPECT_EQ(take_log(), r.log) << r.what;
    }
}

TEST_F(EventsTest, InputForNoWindowOrAWindowClosedMeanwhileIsDropped) {
    ASSERT_EQ(eval("fields: [type face away?]"), STATUS_OK);
    driver_->move(window(), kInA);
    driver_->pump();
    take_log();
    // The pointer away from every window: a move without a window finds
    // none and leaves the hovered face alone.
    driver_->set_pointer(Point{5000, 5000});
    driver_->move(nullptr, Point{0, 0});
    driver_->pump();
    EXPECT_EQ(take_log(), "[]");

    std::unique_ptr<Window, void (*)(Window*)> other(Window::make(objc::make_rect(400, 400, 100, 100), 0),
                                                     [](Window* w) { objc::release(w); });
    other->released_when_closed = false;
    other->make_key_and_order_front();
    // A move queued for a window that closes before it is handled leaves
    // the face under the pointer hovered.
    driver_->move(other.get(), Point{10, 10});
    other->close();
    driver_->pump();
    EXPECT_EQ(take_log(), "[]");

    driver_->click(window(), kInA);
    window()->close();
    driver_->pump();
    EXPECT_EQ(take_log(), "[]");
}

// Closes the window of the test's face `w` at once, as a user's close would
// free it.
Status close_w(bool, const int32_t*) {
    Cell w = word::named("w");
    if (auto* win = objc::resolve_as<Window>(gui::face_handle(word::get_value(&w)))) win->close();
    stack::set_result(none::value());
    return STATUS_OK;
}

TEST_F(EventsTest, AnActorMayCloseItsOwnWindowMidEvent) {
    native("close-w", 110, close_w);
    ASSERT_EQ(eval("fields: [type face]\n"
                   "hook: func [event] [if find [down key-down over] event/type [close-w]]"),
              STATUS_OK);
    window()->close();  // each row has a window of its own
    struct Row {
        const char* what;
        std::function<void(headless::TestDriver&, Window*)> inject;
        const char* log;
    };
    const Row rows[] = {
        {"mouse down", [](auto& d, Window* w) { d.click(w, kInA); }, "[[down \"a\"]]"},
        // The view lives on until the event is done: its `key` follows.
        {"key down", [](auto& d, Window* w) { d.key(w, 0x00, "a"); }, "[[key-down \"a\"] [key \"a\"]]"},
        // The second move is queued for the window the first one closed.
        {"pointer entering", [](auto& d, Window* w) { d.move(w, kInA); d.move(w, kInB); }, "[[over \"a\"]]"},
    };
    for (const Row& r : rows) {
        make_window();
        ASSERT_TRUE(window()->make_first_responder(dynamic_cast<appkit::Responder*>(a_)));
        r.inject(*driver_, window());
        EXPECT_EQ(loop(false), "true") << r.what;
        EXPECT_EQ(take_log(), r.log) << r.what;
        EXPECT_EQ(gui::face_handle(word::get_value(word::load("w"))), 0u) << r.what;
    }
}

TEST_F(EventsTest, NoWaitPassesTakeOneEventAndBlockingLoopsKeepQueuedInput) {
    ASSERT_EQ(eval("fields: [picked]"), STATUS_OK);
    EXPECT_EQ(loop(true), "false");
    for (int i = 1; i <= 3; i++) driver_->wheel(window(), kInA, 0, i);
    EXPECT_EQ(loop(true), "true");
    EXPECT_EQ(take_log(), "[[1.0]]");
    EXPECT_EQ(queued(), 2u);
    driver_->pump();
    take_log();

    // A quit message posted while no loop ran is dropped by the next
    // blocking loop, and every other queued event is dispatched in order.
    driver_->post_app_event(gui::kQuitMessage);
    std::string want = "[";
    for (int i = 1; i <= 11; i++) {
        driver_->wheel(window(), kInA, 0, i);
        want += std::string(i > 1 ? " " : "") + "[" + std::to_string(i) + ".0]";
    }
    want += "]";
    EXPECT_EQ(loop(false), "true");
    EXPECT_EQ(take_log(), want);
}

TEST_F(EventsTest, ModalWindowRefusesInputToOtherFaceWindows) {
    objc::Object* modal = show("m", "type: 'window text: \"m\" offset: 400x100 size: 100x100", "");
    std::unique_ptr<Window, void (*)(Window*)> plain(Window::make(objc::make_rect(400, 400, 100, 100), 0),
                                                     [](Window* w) { objc::release(w); });
    plain->make_key_and_order_front();
    gui::state().modal_stack = {0, objc::id_of(modal)};
    int beeps = driver_->beeps();

    driver_->click(window(), kInA);
    driver_->wheel(window(), kInA, 0, 1);
    driver_->pump();
    EXPECT_EQ(take_log(), "[]");
    EXPECT_EQ(driver_->beeps(), beeps + 1);

    driver_->click(plain.get(), Point{10, 10});
    driver_->pump();
    EXPECT_EQ(driver_->beeps(), beeps + 1);
    EXPECT_EQ(driver_->key_window(), plain.get());

    driver_->click(dynamic_cast<Window*>(modal), Point{10, 10});
    driver_->pump();
    EXPECT_EQ(take_log(), "[[down \"m\"] [up \"m\"]]");
    gui::state().modal_stack.clear();
}

TEST_F(EventsTest, TheLastWindowGoneEndsTheLoopAndTheNextLoopStartsAgain) {
    ASSERT_EQ(eval("fields: [picked]"), STATUS_OK);
    auto* app = appkit::Application::shared();
    // The close queue holds the last window: the pass that handles the
    // next event frees it and ends the loop with a quit message, before
    // the input that comes while the loop waits.
    gui::state().closing = true;
    gui::state().open_windows = 0;
    driver_->wheel(window(), kInA, 0, 1);
    driver_->when_idle([this] { driver_->wheel(window(), kInA, 0, 2); });
    EXPECT_EQ(loop(false), "true");
    EXPECT_EQ(take_log(), "[[1.0]]");
    EXPECT_FALSE(gui::state().loop_started);
    EXPECT_EQ(queued(), 0u);

    app->active = false;
    EXPECT_EQ(loop(false), "true");
    EXPECT_EQ(take_log(), "[[2.0]]");
    EXPECT_TRUE(app->active);
    EXPECT_TRUE(gui::state().loop_started);
}

TEST_F(EventsTest, StopEventsEndsOnlyTheInnermostLoop) {
    ASSERT_EQ(eval("fields: [picked]\n"
                   "hook: func [event] [switch event/picked [\n"
                   "    1.0 [system/view/platform/do-event-loop false  append log 'inner-end]\n"
                   "    2.0 [system/view/platform/exit-event-loop]\n"
                   "]]"),
              STATUS_OK);
    driver_->wheel(window(), kInA, 0, 1);
    driver_->wheel(window(), kInA, 0, 2);
    driver_->when_idle([this] { driver_->wheel(window(), kInA, 0, 3); });
    EXPECT_EQ(loop(false), "true");
    EXPECT_EQ(take_log(), "[[1.0] [2.0] inner-end [3.0]]");
}

TEST_F(EventsTest, WhatAnActorRaisesEndsItsEventOnly) {
    ASSERT_EQ(eval("fields: [picked]"), STATUS_OK);
    for (const char* body : {"1 / 0", "throw 1", "throw/name 1 'x", "break", "continue", "exit", "return 1",
                             "do make error! \"x\""}) {
        ASSERT_EQ(eval(std::string("hook: func [event] [if event/picked = 1.0 [") + body + "]]"), STATUS_OK);
        driver_->wheel(window(), kInA, 0, 1);
        driver_->wheel(window(), kInA, 0, 2);
        Cell* top = stack::g_args.top;
        uint32_t depth = stack::frame_depth();
        EXPECT_EQ(loop(false), "true") << body;
        EXPECT_EQ(take_log(), "[[1.0] [2.0]]") << body;
        EXPECT_EQ(stack::g_args.top, top) << body;
        EXPECT_EQ(stack::frame_depth(), depth) << body;
    }
}

TEST_F(EventsTest, ScriptSentEventsReachAwakeWithTheirFields) {
    ASSERT_EQ(eval("fields: [type face offset key picked]"), STATUS_OK);
    show("fld", "type: 'field text: \"x\" offset: 10x100 size: 80x23", "w");
    struct Row {
        const char* send;
        const char* answer;
        const char* log;
    };
    const Row rows[] = {
        {"[type: 'down face: a offset: 10x20]", "true", "[[down \"a\" (10, 20) none 0]]"},
        {"[type: 'over face: b offset: (1.5, 2) flags: [away]]", "true", "[[over \"b\" (1.5, 2) none 0]]"},
        {"[type: 'wheel face: a picked: 7]", "true", "[[wheel \"a\" (0, 0) wheel 7.0]]"},
        {"[type: 'key-down face: a key: #\"q\"]", "true", "[[key-down \"a\" none #\"q\" 113]]"},
        {"[type: 'key face: fld key: #\"y\"]", "true", "[[key \"x\" none #\"y\" 121]]"},
        {"[type: 'click face: a]", "false", "[]"},
        {"[type: 'down offset: 1x1]", "false", "[]"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(run(std::string("send-event-os make event! ") + r.send + " false"), r.answer) << r.send;
        EXPECT_EQ(take_log(), r.log) << r.send;
    }
    EXPECT_EQ(run("fld/text"), "\"xy\"");
    ASSERT_EQ(eval("fields: [away? down?] send-event-os make event! [type: 'over face: b flags: [away down]] false"),
              STATUS_OK);
    EXPECT_EQ(take_log(), "[[true true]]");
}

TEST_F(EventsTest, WaitSleepsOnTheLoopClockThenRunsOnePass) {
    ASSERT_EQ(eval("fields: [picked]"), STATUS_OK);
    driver_->wheel(window(), kInA, 0, 1);
    driver_->wheel(window(), kInA, 0, 2);
    double before = driver_->now();
    EXPECT_EQ(run("wait 5"), "none");
    EXPECT_EQ(driver_->now(), before + 5);
    EXPECT_EQ(take_log(), "[[1.0]]");
    EXPECT_EQ(run("wait 0"), "none");
    EXPECT_EQ(take_log(), "[[2.0]]");
}

}  // namespace
}  // namespace kov::test

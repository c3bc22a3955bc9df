// Event values the backend fills (fields computed from the type code, the
// flags word and the native object) and the synthetic events a script
// sends to a window.
#include <gtest/gtest.h>

#include <string>

#include "backend/associated-keys.h"
#include "backend/classes.h"
#include "datatypes/block.h"
#include "datatypes/event.h"
#include "datatypes/handle.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/appkit/views.h"
#include "platform/objc/runtime.h"
#include "runtime/slots.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov::test {
namespace {

class EventTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        appkit::init();
        backend::register_classes();
        event::set_special_key_mode(false);
    }
    void TearDown() override {
        event::set_special_key_mode(false);
        appkit::shutdown();
        backend::clear_face_types();
        InterpreterTest::TearDown();
    }

    // The global word `e` holds the cell as it is.
    static void plant(const Cell& evt) {
        ASSERT_EQ(eval("e: none"), STATUS_OK);
        *word::get_value(word::load("e")) = evt;
    }
    static Cell backend_event(uint32_t code, uint32_t id, uint32_t bits, uint32_t extra = 0) {
        Cell c;
        cell::make(&c, TYPE_EVENT | extra, code, id, bits);
        return c;
    }
};

// A runtime started again in the same process has a new root block: the
// backend's event value and its flags block are made in it each time.
TEST_F(EventTest, TheBackendEventValueLivesInTheRunningRuntime) {
    for (int start = 0; start < 2; start++) {
        if (start) {
            TearDown();
            SetUp();
        }
        Cell* g = event::global();
        ASSERT_NE(g, nullptr);
        plant(*g);
        EXPECT_EQ(mold(value_of("e")), "event");
        EXPECT_EQ(mold(value_of("e/flags")), "[]");
    }
}

TEST_F(EventTest, BackendFieldsFollowTheTypeCodeAndTheFlagsWord) {
    struct Case {
        uint32_t code, bits;
        bool special;
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        // Scroller parts: bit 3 horizontal, low 3 bits the part, the position above bit 4.
        {event::EVT_SCROLL, 8 + 3, false, "reduce [e/key e/orientation e/picked]", "[page-right horizontal 0]"},
        {event::EVT_SCROLL, 1 | (5 << 4), false, "reduce [e/key e/orientation e/picked]", "[page-up vertical 5]"},
        {event::EVT_SCROLL, 7, false, "e/key", "end"},
        // Key codes: characters, or in the special-key mode the table's words.
        {event::EVT_KEY, 'a' | event::FLAG_SHIFT, false, "reduce [e/key e/shift? e/flags]", "[#\"a\" true [shift]]"},
        {event::EVT_KEY_DOWN, 0x25, true, "e/key", "left"},
        {event::EVT_KEY_UP, 0x7B, true, "e/key", "F12"},
        {event::EVT_KEY, 0x41, true, "e/key", "none"},
        {event::EVT_KEY_DOWN, 0x41, true, "e/key", "#\"A\""},
        // The window-state bits of a resize event.
        {event::EVT_RESIZE, event::FLAG_MAXIMIZED, false, "e/flags", "[maximized]"},
        {event::EVT_DOWN, event::FLAG_MAXIMIZED, false, "e/flags", "[]"},
        // Button bits in their fixed order, and their tests.
        {event::EVT_OVER, event::FLAG_COMMAND | event::FLAG_AWAY | event::FLAG_AUX_DOWN | event::FLAG_CONTROL, false,
         "reduce [e/flags e/away? e/aux-down? e/down? e/ctrl?]", "[[away aux-down control command] true true false true]"},
        // picked: the sign-extended item index; the wheel's delta.
        {event::EVT_SELECT, 0xFFFF, false, "e/picked", "-1"},
        {event::EVT_CHANGE, 3, false, "e/picked", "3"},
        {event::EVT_WHEEL, 0, false, "reduce [e/key e/picked]", "[wheel 0.0]"},
        {event::EVT_ZOOM, 4, false, "e/picked", "none"},
        // Offsets: mouse events without an attached event, and the others.
        {event::EVT_DOWN, 0, false, "e/offset", "(0, 0)"},
        {event::EVT_FOCUS, 0, false, "e/offset", "none"},
        {event::EVT_CLOSE, 0, false, "reduce [e/type e/window e/face e/orientation]", "[close none none none]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        event::set_special_key_mode(c.special);
        plant(backend_event(c.code, 0, c.bits));
        EXPECT_EQ(run(c.path), c.expected);
    }
}

TEST_F(EventTest, AMenuEventPicksItsSymbolAndHasNoFlags) {
    uint32_t sym = symbol::from_c_text("save-as");
    word::load("save-as");
    plant(backend_event(event::EVT_MENU, 0, sym, event::kMenuFlag));
    EXPECT_EQ(run("reduce [e/type e/picked e/flags e/shift?]"), "[menu save-as [] false]");
    plant(backend_event(event::EVT_MENU, 0, 0xFFFFFFFF, event::kMenuFlag));
    EXPECT_EQ(run("e/picked"), "none");
    // Without the menu bit the word holds no symbol.
    plant(backend_event(event::EVT_MENU, 0, sym));
    EXPECT_EQ(run("e/picked"), "none");
}

// The face comes from the native object's face slot and the offset from the
// event attached to it; once the object is gone both read as nothing.
TEST_F(EventTest, FaceAndOffsetAreReadFromTheNativeObject) {
    ASSERT_EQ(eval("f: make face! [type: 'base]"), STATUS_OK);
    Cell face = value_of("f");
    auto* view = objc::alloc_as<appkit::View>(objc::get_class("KovBase"));
    ASSERT_NE(view, nullptr);
    view->init_with_frame(objc::make_rect(0, 0, 50, 50));
    objc::set_ivar(view, "kov-face", slots::store(&face));
    appkit::Event* record = appkit::Event::create(0);
    record->subtype = int(event::kSyntheticTag);
    record->location = {12.5, 7};
    record->data1 = 3;
    objc::set_associated(view, backend::keys::kCurrentEvent, objc::id_of(record), objc::kAssign);

    objc::Id id = objc::id_of(view);
    plant(backend_event(event::EVT_DOWN, id, 0));
    EXPECT_EQ(run("reduce [same? e/face f e/offset]"), "[true (12.5, 7)]");
    plant(backend_event(event::EVT_WHEEL, id, 0));
    EXPECT_EQ(run("e/picked"), "3.0");

    objc::release(view);
    objc::release(record);
    plant(backend_event(event::EVT_DOWN, id, 0));
    EXPECT_EQ(run("reduce [e/face e/offset]"), "[none (0, 0)]");
}

// A window-state event reaches a shown window unless the face's flags
// forbid it; the other events a script sends are refused or wait for the
// event translation.
TEST_F(EventTest, WindowStateEventsObeyTheFaceFlags) {
    appkit::Window* window = appkit::Window::make(
        objc::make_rect(100, 100, 300, 200),
        appkit::STYLE_TITLED | appkit::STYLE_CLOSABLE | appkit::STYLE_MINIATURIZABLE | appkit::STYLE_RESIZABLE);
    // Shown faces would call show after each change: the bits only pile up.
    ASSERT_EQ(eval("system/view/auto-sync?: false"), STATUS_OK);
    ASSERT_EQ(eval("w: make face! [type: 'window flags: [no-min]] w/state: reduce [none 0 none false]"), STATUS_OK);
    Cell state = value_of("w/state");
    handle::make_at(block::cell_at(&state, 0), objc::id_of(window), handle::CLASS_WINDOW);
    auto send = [](const char* type) {
        return run(std::string("send-event-os make event! [type: '") + type + " face: w] false");
    };

    EXPECT_EQ(send("minimize"), "false");
    EXPECT_FALSE(window->miniaturized);
    ASSERT_EQ(eval("w/flags: none"), STATUS_OK);
    EXPECT_EQ(send("minimize"), "true");
    EXPECT_TRUE(window->miniaturized);

    EXPECT_EQ(send("maximize"), "false");  // not resizable by its flags
    ASSERT_EQ(eval("w/flags: [resize]"), STATUS_OK);
    EXPECT_EQ(send("maximize"), "true");
    EXPECT_TRUE(window->zoomed);
    EXPECT_EQ(send("maximize"), "true");  // already zoomed: stays so
    EXPECT_TRUE(window->zoomed);
    ASSERT_EQ(eval("w/flags: [resize no-max]"), STATUS_OK);
    EXPECT_EQ(send("maximize"), "false");

    EXPECT_EQ(send("restore"), "true");
    EXPECT_FALSE(window->miniaturized);
    EXPECT_FALSE(window->zoomed);
    EXPECT_TRUE(window->visible);

    // The window is visible: the request starts at once.
    EXPECT_EQ(send("fullscreen"), "true");
    EXPECT_EQ(objc::get_associated(window, backend::keys::kFullScreenRequest), 0u);
    EXPECT_EQ(window->collection_behavior, 0x80);

    // Refusals: a click, a type no native event exists for, a face of another type.
    EXPECT_EQ(send("click"), "false");
    EXPECT_EQ(send("close"), "false");
    ASSERT_EQ(eval("w/type: 'base"), STATUS_OK);
    EXPECT_EQ(send("minimize"), "false");
    // Mouse and key events are made whatever the face's type.
    EXPECT_EQ(run("send-event-os make event! [type: 'down face: w] false"), "true");

    // A face whose native object has gone is not shown.
    ASSERT_EQ(eval("w/type: 'window"), STATUS_OK);
    objc::Object* gone = objc::alloc(objc::get_class("NSObject"));
    handle::make_at(block::cell_at(&state, 0), objc::id_of(gone), handle::CLASS_WINDOW);
    objc::release(gone);
    EXPECT_EQ(send("minimize"), "false");
    window->close();
}

}  // namespace
}  // namespace kov::test

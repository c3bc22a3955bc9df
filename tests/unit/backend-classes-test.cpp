// The classes the backend makes at run time, and the backend utilities on
// plain objects and blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "backend/classes.h"
#include "backend/utilities.h"
#include "datatypes/symbol.h"
#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov::test {
namespace {

using objc::Object;
using objc::Sel;

class BackendTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        appkit::init();
        backend::register_classes();
    }
    void TearDown() override {
        appkit::shutdown();
        backend::clear_face_types();
        InterpreterTest::TearDown();
    }
    Cell value_of(const std::string& text) {
        Cell v;
        cell::make(&v, TYPE_UNSET);
        EXPECT_EQ(eval(text, &v), STATUS_OK) << text;
        return v;
    }
};

TEST_F(BackendTest, TheTwentyFiveClassesWithTheirSuperclassesKindsAndProtocols) {
    struct Row {
        const char* name;
        const char* super;
        int kind;
    };
    const Row rows[] = {
        {"KovApplication", "NSApplication", 0}, {"KovAppDelegate", "NSObject", 0},
        {"KovPanelDelegate", "NSObject", 0},    {"NSViewFlip", "NSView", 0},
        {"KovView", "NSView", 3},               {"KovBase", "NSView", 3},
        {"KovWindow", "NSWindow", 1},           {"KovButton", "NSButton", 1},
        {"KovSlider", "NSSlider", 1},           {"KovTextField", "NSTextField", 1},
        {"KovSecureField", "NSSecureTextField", 1}, {"KovTextView", "NSTextView", 1},
        {"KovComboBox", "NSComboBox", 1},       {"KovPopUpButton", "NSPopUpButton", 1},
        {"KovTableView", "NSTableView", 1},     {"KovCamera", "NSView", 1},
        {"KovCalendar", "NSDatePicker", 1},     {"KovTabView", "NSTabView", 1},
        {"KovOpenPanel", "NSOpenPanel", 2},     {"KovSavePanel", "NSSavePanel", 2},
        {"KovScrollBase", "NSScrollView", 1},   {"KovScrollView", "NSScrollView", 1},
        {"KovBox", "NSBox", 1},                 {"KovProgress", "NSProgressIndicator", 1},
        {"KovLayoutManager", "NSLayoutManager", 0},
    };
    const objc::Protocol* input = objc::get_protocol("NSTextInputClient");
    const objc::Protocol* app_delegate = objc::get_protocol("NSApplicationDelegate");
    for (const Row& r : rows) {
        objc::Class* c = objc::get_class(r.name);
        ASSERT_NE(c, nullptr) << r.name;
        EXPECT_EQ(c->superclass, objc::get_class(r.super)) << r.name;
        std::vector<std::string> ivars;
        for (const objc::Ivar& v : c->ivars) ivars.push_back(v.name + " " + v.types);
        std::vector<std::string> want;
        if (r.kind & 2) want = {"kov-data i", "kov-draw-ctx i"};
        if (r.kind & 1) want.push_back("kov-face i");
        EXPECT_EQ(ivars, want) << r.name;
        if (r.kind & 1) {
            // The common methods come first, in their order.
            ASSERT_GE(c->methods.size(), 3u);
            EXPECT_EQ(c->methods[0].selector->name, "dealloc");
            EXPECT_EQ(c->methods[0].types, "v@:");
            EXPECT_EQ(c->methods[1].selector->name, "on-timer:");
        }
        bool conforms = objc::conforms_to(c, input) || objc::conforms_to(c, app_delegate);
        EXPECT_EQ(conforms, std::string(r.name) == "KovBase" || std::string(r.name) == "KovAppDelegate") << r.name;
    }
    // A few encodings as given, forms without a return type included.
    auto types = [](const char* cls, const char* sel) {
        const objc::Method* m = objc::lookup(objc::get_class(cls), objc::sel(sel));
        return m ? m->types : std::string("(none)");
    };
    EXPECT_EQ(types("KovBase", "scrollWheel:"), "@:@");
    EXPECT_EQ(types("KovWindow", "convertPoint:fromView:"), "{_NSPoint=ff}20@0:4{_NSPoint=ff}8@16");
    EXPECT_EQ(types("KovTableView", "tableView:objectValueForTableColumn:row:"), "@20@0:4@8@12l16");
    EXPECT_EQ(types("KovCalendar", "calendar-change"), "v@");
    EXPECT_EQ(types("KovBase", "rightMouseDown:"), "v@:@");
}

TEST_F(BackendTest, FirstResponderTerminationAndFaceTypes) {
    auto* base = objc::alloc_as<appkit::View>(objc::get_class("KovBase"));
    auto* plain = objc::alloc_as<appkit::View>(objc::get_class("KovView"));
    Sel accepts = appkit::sels().accepts_first_responder;
    EXPECT_FALSE(objc::send(base, accepts).truth());
    objc::set_ivar(base, "kov-data", symbol::from_c_text("caret"));
    EXPECT_FALSE(objc::send(base, accepts).truth());
    objc::set_ivar(base, "kov-data", symbol::from_c_text("BASE"));
    EXPECT_TRUE(objc::send(base, accepts).truth());
    objc::set_ivar(plain, "kov-data", symbol::from_c_text("base"));
    EXPECT_FALSE(objc::send(plain, accepts).truth());
    EXPECT_TRUE(objc::send(plain, appkit::sels().is_flipped).truth());
    Object* delegate = objc::alloc(objc::get_class("KovAppDelegate"));
    EXPECT_EQ(objc::send(delegate, objc::sel("applicationShouldTerminate:"), nullptr).integer(), 1);
    EXPECT_FALSE(objc::send(delegate, objc::sel("applicationShouldTerminateAfterLastWindowClosed:"), nullptr).truth());
    EXPECT_EQ(backend::find_face_type(symbol::from_c_text("no-such-face")), nullptr);
    objc::release(base);
    objc::release(plain);
    objc::release(delegate);
}

TEST_F(BackendTest, MsgSuperWithSkipsNSViewItself) {
    auto* base = objc::alloc_as<appkit::View>(objc::get_class("KovBase"));
    auto* button = objc::alloc_as<appkit::Button>(objc::get_class("KovButton"));
    button->button_type = appkit::BUTTON_SWITCH;
    // KovBase's superclass is NSView: the event is not passed on (a beep
    // would tell a key reached the end of the chain).
    int beeps = appkit::beep_count();
    backend::msg_super_with(base, appkit::sels().key_down, nullptr);
    EXPECT_EQ(appkit::beep_count(), beeps);
    // KovButton's superclass NSButton takes the click: the state moves on.
    backend::msg_super_with(button, appkit::sels().mouse_down, nullptr);
    EXPECT_EQ(button->state, appkit::STATE_ON);
    EXPECT_FALSE(backend::msg_super(base, appkit::sels().is_flipped));  // NSView's answer, not KovBase's
    objc::release(base);
    objc::release(button);
}

TEST_F(BackendTest, FlagsColoursFontsAndUtf16Counts) {
    Cell v = value_of("[resize no-max]");
    EXPECT_EQ(backend::get_flags(&v), 0x14000000u);
    v = value_of("'modal");
    EXPECT_EQ(backend::get_flags(&v), 0x02000000u);
    v = value_of("[]");
    EXPECT_EQ(backend::get_flags(&v), 0u);
    v = value_of("42");
    EXPECT_EQ(backend::get_flags(&v), 0u);
    for (const char* bad : {"[over]", "[resize 3]", "[draggable]"}) {
        Cell b = value_of(bad);
        Throw t = raised([&] { backend::get_flags(&b); });
        EXPECT_EQ(t.error.index, err::script::invalid_arg.index) << bad;
    }
    Object* pool = objc::push_pool();
    v = value_of("255.0.0");
    appkit::Color* red = backend::tuple_to_color(&v);
    EXPECT_EQ(red->red, 1.0);
    EXPECT_EQ(red->alpha, 1.0);
    v = value_of("0.0.255.128");
    appkit::Color* blue = backend::tuple_to_color(&v);
    EXPECT_EQ(blue->blue, 1.0);
    EXPECT_DOUBLE_EQ(blue->alpha, 127.0 / 255.0);
    v = value_of("\"red\"");
    EXPECT_EQ(backend::tuple_to_color(&v), nullptr);
    objc::drain_pool(pool);

    Cell font = value_of("f: make object! [weight: 5 state: none]");
    gc::Roots roots;
    roots.add(&font);
    for (int64_t w : {400, 700, 0, -3}) {
        backend::font_set_weight(&font, w);
        EXPECT_EQ(backend::font_weight(&font, 77), 5) << w;
    }
    backend::font_set_weight(&font, 1200);
    EXPECT_EQ(backend::font_weight(&font, 77), 999);
    EXPECT_EQ(run("f/weight"), "1200");
    // A font's own state block starts with the font; a copy's starts with
    // the original and counts as no native font.
    Cell copy = value_of("f/state: next reduce [f 1] g: make f [] g");
    roots.add(&copy);
    EXPECT_TRUE(backend::font_has_state(&font));
    EXPECT_FALSE(backend::font_has_state(&copy));
    EXPECT_EQ(run("g/state"), "none");

    Cell wide = value_of("append copy \"a\" to char! 128512");
    roots.add(&wide);
    Cell tail = value_of("next append copy \"a\" to char! 128512");
    EXPECT_EQ(backend::adjust_utf16_count(&tail, 0, 1, 1), 2);
    EXPECT_EQ(backend::adjust_utf16_count(&wide, 0, 2, 1), 3);
    EXPECT_EQ(backend::adjust_utf16_count(&wide, 0, 3, -1), 2);
    Cell narrow = value_of("\"abc\"");
    EXPECT_EQ(backend::adjust_utf16_count(&narrow, 0, 3, 1), 3);
}

}  // namespace
}  // namespace kov::test

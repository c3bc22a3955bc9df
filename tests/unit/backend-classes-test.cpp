// The classes the backend makes at run time, and the backend utilities on
// plain objects and blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "backend/classes.h"
#include "backend/utilities.h"
#include "datatypes/integer.h"
#include "datatypes/point.h"
#include "datatypes/symbol.h"
#include "runtime/stack.h"
#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov::test {
namespace {

using objc::Object;
using objc::Sel;

// Fixture for the tests below: it brings up the interpreter, then the AppKit layer, then the
// run-time classes, and takes them down the other way round. A test that restarts AppKit itself
// must leave it running, because TearDown shuts it down once more.
class BackendTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        appkit::init();
        // Comes after appkit::init because the new classes derive from AppKit ones such as NSView
        // and NSWindow, which must be found by then.
        backend::register_classes();
    }
    void TearDown() override {
        appkit::shutdown();
        // Empties the face type table between tests, so a type added by one test cannot be found
        // by the next.
        backend::clear_face_types();
        InterpreterTest::TearDown();
    }
};

TEST_F(BackendTest, TheTwentyFiveClassesWithTheirSuperclassesKindsAndProtocols) {
    struct Row {
        const char* name;
        const char* super;
        // A bit mask. Bit 1 stands for the kov-face variable together with the common methods, bit
        // 2 for the pair kov-data and kov-draw-ctx. So 3 means all three variables and 0 means
        // none of them.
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
        // Compares class pointers, not names, so the superclass has to be the very class
        // registered under that name.
        EXPECT_EQ(c->superclass, objc::get_class(r.super)) << r.name;
        std::vector<std::string> ivars;
        for (const objc::Ivar& v : c->ivars) ivars.push_back(v.name + " " + v.types);
        std::vector<std::string> want;
        // The order matters, since the whole vector is compared: for kind 3 the data and drawing
        // variables come before kov-face. An extra variable on a class fails the test just as a
        // missing one does.
        if (r.kind & 2) want = {"kov-data i", "kov-draw-ctx i"};
        if (r.kind & 1) want.push_back("kov-face i");
        EXPECT_EQ(ivars, want) << r.name;
        if (r.kind & 1) {
            // The common methods come first, in their order.
            ASSERT_GE(c->methods.size(), 3u);
            // The size assertion above stops the test before a short method list would be indexed
            // out of range.
            EXPECT_EQ(c->methods[0].selector->name, "dealloc");
            EXPECT_EQ(c->methods[0].types, "v@:");
            EXPECT_EQ(c->methods[1].selector->name, "on-timer:");
        }
        bool conforms = objc::conforms_to(c, input) || objc::conforms_to(c, app_delegate);
        // Conformance to either protocol counts, so this proves that exactly two of the listed
        // classes conform to one of them, not which class has which.
        EXPECT_EQ(conforms, std::string(r.name) == "KovBase" || std::string(r.name) == "KovAppDelegate") << r.name;
    }
    // A few encodings as given, forms without a return type included.
    auto types = [](const char* cls, const char* sel) {
        const objc::Method* m = objc::lookup(objc::get_class(cls), objc::sel(sel));
        // A missing method gives the text "(none)", so the comparison fails with a readable
        // message instead of dereferencing null.
        return m ? m->types : std::string("(none)");
    };
    EXPECT_EQ(types("KovBase", "scrollWheel:"), "@:@");
    // The digits are argument frame offsets with 4-byte pointers: self at 0, the selector at 4,
    // the point of two floats at 8, the view at 16, which makes 20 bytes in all. The encoding must
    // match character for character.
    EXPECT_EQ(types("KovWindow", "convertPoint:fromView:"), "{_NSPoint=ff}20@0:4{_NSPoint=ff}8@16");
    EXPECT_EQ(types("KovTableView", "tableView:objectValueForTableColumn:row:"), "@20@0:4@8@12l16");
    EXPECT_EQ(types("KovCalendar", "calendar-change"), "v@");
    EXPECT_EQ(types("KovBase", "rightMouseDown:"), "v@:@");
}

TEST_F(BackendTest, FirstResponderTerminationAndFaceTypes) {
    auto* base = objc::alloc_as<appkit::View>(objc::get_class("KovBase"));
    auto* plain = objc::alloc_as<appkit::View>(objc::get_class("KovView"));
    Sel accepts = appkit::sels().accepts_first_responder;
    // Asked before kov-data has been set: a fresh view declines first responder.
    EXPECT_FALSE(objc::send(base, accepts).truth());
    objc::set_ivar(base, "kov-data", symbol::from_c_text("caret"));
    EXPECT_FALSE(objc::send(base, accepts).truth());
    // The upper-case spelling is accepted too, so the test for the base type does not depend on
    // letter case.
    objc::set_ivar(base, "kov-data", symbol::from_c_text("BASE"));
    EXPECT_TRUE(objc::send(base, accepts).truth());
    // The same data on a KovView changes nothing: both the class and the symbol have to be right.
    objc::set_ivar(plain, "kov-data", symbol::from_c_text("base"));
    EXPECT_FALSE(objc::send(plain, accepts).truth());
    EXPECT_TRUE(objc::send(plain, appkit::sels().is_flipped).truth());
    Object* delegate = objc::alloc(objc::get_class("KovAppDelegate"));
    // 1 is AppKit's NSTerminateNow, so a quit request is granted at once, while closing the last
    // window does not end the application.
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
    // A switch button changes its state when clicked, which gives the test something to observe
    // after the superclass has handled the event.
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
    // Flags of several words are combined in one mask: two words here give the two bits 0x10000000
    // and 0x04000000.
    EXPECT_EQ(backend::get_flags(&v), 0x14000000u);
    v = value_of("'modal");
    // A single word works without a block around it. An empty block or a value of another type, as
    // in the next two cases, gives 0 instead of an error.
    EXPECT_EQ(backend::get_flags(&v), 0x02000000u);
    v = value_of("[]");
    EXPECT_EQ(backend::get_flags(&v), 0u);
    v = value_of("42");
    EXPECT_EQ(backend::get_flags(&v), 0u);
    // Inside a block the rules are strict: a word that is no accepted flag, or an item that is no
    // word, raises invalid_arg even when a valid flag comes before it.
    for (const char* bad : {"[over]", "[resize 3]", "[draggable]"}) {
        Cell b = value_of(bad);
        Throw t = raised([&] { backend::get_flags(&b); });
        EXPECT_EQ(t.error.index, err::script::invalid_arg.index) << bad;
    }
    // The colours made below are not released one by one, so a pool is opened around them and
    // drained once the last one has been read.
    Object* pool = objc::push_pool();
    v = value_of("255.0.0");
    appkit::Color* red = backend::tuple_to_color(&v);
    EXPECT_EQ(red->red, 1.0);
    // A tuple of three parts has no transparency given and comes out fully opaque.
    EXPECT_EQ(red->alpha, 1.0);
    v = value_of("0.0.255.128");
    appkit::Color* blue = backend::tuple_to_color(&v);
    EXPECT_EQ(blue->blue, 1.0);
    // The fourth part is transparency, the reverse of alpha: 128 gives (255 - 128) / 255 = 127 /
    // 255.
    EXPECT_DOUBLE_EQ(blue->alpha, 127.0 / 255.0);
    v = value_of("\"red\"");
    EXPECT_EQ(backend::tuple_to_color(&v), nullptr);
    objc::drain_pool(pool);

    Cell font = value_of("f: make object! [weight: 5 state: none]");
    gc::Roots roots;
    // The cell is used across many later evaluations, any of which may collect, so it is
    // registered as a root.
    roots.add(&font);
    // None of these weights replaces the 5 already in the field. Only 1200 below is seen to be
    // stored, and where the limit lies between 700 and 1200 is not pinned down here.
    for (int64_t w : {400, 700, 0, -3}) {
        backend::font_set_weight(&font, w);
        EXPECT_EQ(backend::font_weight(&font, 77), 5) << w;
    }
    backend::font_set_weight(&font, 1200);
    // The cap applies on reading: the getter answers 999 while the field itself keeps 1200. The 77
    // is the fallback for a font without a usable weight and is not needed here.
    EXPECT_EQ(backend::font_weight(&font, 77), 999);
    EXPECT_EQ(run("f/weight"), "1200");
    // A font's own state block starts with the font; a copy's starts with
    // the original and counts as no native font.
    Cell copy = value_of("f/state: next reduce [f 1] g: make f [] g");
    roots.add(&copy);
    EXPECT_TRUE(backend::font_has_state(&font));
    EXPECT_FALSE(backend::font_has_state(&copy));
    // The copy ends up without a state block, so it cannot go on using the native font that
    // belongs to f.
    EXPECT_EQ(run("g/state"), "none");

    // Character 128512 is U+1F600, which lies beyond the 16-bit range and takes two UTF-16 units,
    // so character and unit counts differ.
    Cell wide = value_of("append copy \"a\" to char! 128512");
    roots.add(&wide);
    Cell tail = value_of("next append copy \"a\" to char! 128512");
    // With 1 as the last argument characters become units, counted from the series position: the
    // one character left here is the emoji, so 1 becomes 2.
    EXPECT_EQ(backend::adjust_utf16_count(&tail, 0, 1, 1), 2);
    EXPECT_EQ(backend::adjust_utf16_count(&wide, 0, 2, 1), 3);
    // With -1 the conversion runs backwards: three units are one for the letter and two for the
    // emoji, hence 2 characters.
    EXPECT_EQ(backend::adjust_utf16_count(&wide, 0, 3, -1), 2);
    Cell narrow = value_of("\"abc\"");
    EXPECT_EQ(backend::adjust_utf16_count(&narrow, 0, 3, 1), 3);
}

// A face-like object of `count` fields: `type` first, then f2, f3...;
// `named` replaces the spellings of fields 26-28 when given.
std::string face_source(const std::string& type, int count, const std::string& state, bool named_26_28) {
    std::string src = "make object! [type: '" + type + " state: " + state;
    // The type and state fields are the first two, so starting at 3 gives an object of exactly
    // `count` fields.
    for (int i = 3; i <= count; ++i) {
        // The count also cuts off the named fields: with 27 the object has tabs and line-spacing
        // but no handles.
        if (named_26_28 && i == 26) src += " tabs: none";
        else if (named_26_28 && i == 27) src += " line-spacing: none";
        else if (named_26_28 && i == 28) src += " handles: 'layout";
        else src += " f" + std::to_string(i) + ": none";
    }
    return src + "]";
}

// The hook reports through these two globals: how often it ran and which bits it found. The test
// resets them before each case.
int g_updates = 0;
int64_t g_bits_seen = 0;
void update_view(Cell* face) {
    g_updates++;
    Cell* st = backend::get_text_box_state(face);  // not a rich-text face: null
    EXPECT_EQ(st, nullptr);
    // Language code runs here as in the real update: collections may move
    // the face's state. The update clears the bits it applied.
    Cell v;
    // Reads the bits through the word g and not through the face cell, so the test must have bound
    // g to the same object beforehand.
    EXPECT_EQ(InterpreterTest::eval("g/state/2", &v), STATUS_OK);
    g_bits_seen = integer::get(&v);
    // Allocates a few blocks, clears the bits as an update would, and drops the whole state when
    // the test has set kill-state.
    EXPECT_EQ(InterpreterTest::eval("loop 3 [copy [1 2 3]] g/state/2: 0 if kill-state [g/state: none]"), STATUS_OK);
}

TEST_F(BackendTest, ChangedBitsAndGeometryAppliedAhead) {
    struct BitCase {
        const char* state;
        int bit;
        bool set;
    };
    // The bits are the second item of the state block, counted from its current position: `next [x
    // none 4]` therefore yields 4, which is bit 2. The value 6 has bits 1 and 2 set, and -1 has
    // all 64. A bit number outside 0 to 63, a missing item, a non-integer or a state of none all
    // read as not set.
    const BitCase bits[] = {
        {"[none 6 none false]", 1, true}, {"[none 6 none false]", 2, true}, {"[none 6 none false]", 0, false},
        {"[none 6 none false]", 64, false}, {"[none 6 none false]", -1, false}, {"[none -1 none false]", 63, true},
        {"next [x none 4]", 2, true}, {"[none]", 0, false}, {"none", 0, false}, {"[none \"6\"]", 1, false},
    };
    for (const BitCase& c : bits) {
        Cell face = value_of(std::string("make object! [state: ") + c.state + "]");
        EXPECT_EQ(backend::changed_bit(&face, c.bit), c.set) << c.state << " " << c.bit;
    }
    // Only the offset and size bits go to the update; the others stay.
    backend::set_update_view_hook(update_view);
    struct GeometryCase {
        int64_t before;
        bool kill;
        int updates;
        int64_t seen;
        const char* after;
    };
    // The geometry bits are 0x2 and 0x4. In the first row the hook sees only 0x2 and zeroes the
    // item, yet 0x8 and 0x80000 must be there afterwards: 8 + 524288 = 524296. In the last row
    // 0x10 is lost, because no state is left to put it back into.
    const GeometryCase geometry[] = {
        {0x2 | 0x8 | 0x80000, false, 1, 0x2, "524296"},
        {0x6, false, 1, 0x6, "0"},
        {0x8, false, 0, 0, "8"},  // no geometry pending: nothing runs
        {0x4 | 0x10, true, 1, 0x4, "none"},  // the update destroyed the state
    };
    for (const GeometryCase& c : geometry) {
        g_updates = 0;
        g_bits_seen = 0;
        ASSERT_EQ(eval("kill-state: " + std::string(c.kill ? "true" : "false") + " g: make object! [state: reduce [none " +
                       std::to_string(c.before) + " none false]]"),
                  STATUS_OK);
        Cell face = value_of("g");
        backend::apply_geometry_now(&face);
        EXPECT_EQ(g_updates, c.updates) << c.before;
        EXPECT_EQ(g_bits_seen, c.seen) << c.before;
        // When the update dropped the state there is no second item to read, so the state field
        // itself is checked.
        EXPECT_EQ(run(c.kill ? "g/state" : "g/state/2"), c.after) << c.before;
    }
    // Removes the hook so that it does not run in later tests, and sets up the case without one.
    backend::set_update_view_hook(nullptr);
    ASSERT_EQ(eval("g: make object! [state: [none 6 none false]]"), STATUS_OK);
    Cell face = value_of("g");
    backend::apply_geometry_now(&face);  // no hook yet: the bits stay
    EXPECT_EQ(run("g/state/2"), "6");
}

TEST_F(BackendTest, EnabledChainWalksUpToTheTreeEdge) {
    struct Case {
        const char* setup;
        bool enabled;
    };
    // Each row changes a fresh chain in which leaf has parent mid and mid has parent top. In the
    // last row the parents form a ring, and the disabled mid must still be found before the walk
    // ends.
    const Case cases[] = {
        {"", true},
        {"mid/enabled?: false", false},
        {"mid/enabled?: none", false},
        {"top/enabled?: 0", true},  // only none and false disable
        {"leaf/enabled?: false", false},
        {"top/parent: make object! [x: 1]", true},  // an object outside the tree
        {"top/parent: leaf", true},  // a cycle ends the walk
        {"top/parent: leaf mid/enabled?: false", false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(eval(std::string("top: make object! [enabled?: true parent: none] "
                                   "mid: make object! [enabled?: true parent: top] "
                                   "leaf: make object! [enabled?: true parent: mid] ") +
                       c.setup),
                  STATUS_OK)
            << c.setup;
        Cell leaf = value_of("leaf");
        EXPECT_EQ(backend::enabled_chain(&leaf), c.enabled) << c.setup;
    }
    Cell number = value_of("42");
    // A value that is no object has no chain to walk and counts as enabled.
    EXPECT_TRUE(backend::enabled_chain(&number));
}

TEST_F(BackendTest, PointsTextAndFloats) {
    Cell p = value_of("3x-4");
    // The conversion rewrites the cell in place and returns the same pointer. The integer further
    // down shows that other types are left as they were.
    EXPECT_EQ(backend::pair_to_point(&p), &p);
    ASSERT_EQ(cell::type(&p), TYPE_POINT2D);
    EXPECT_EQ(point::coordinate(&p, 0), 3.0f);
    EXPECT_EQ(point::coordinate(&p, 1), -4.0f);
    Cell n = value_of("7");
    backend::pair_to_point(&n);
    EXPECT_EQ(cell::type(&n), TYPE_INTEGER);

    Object* pool = objc::push_pool();
    // The text starts at the series position, so the h skipped by `next` must not appear in the
    // native string.
    Cell text = value_of("next \"h\u00e9llo \U0001F600\"");
    appkit::String* ns = backend::to_ns_string(&text);
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(ns->utf8, "\u00e9llo \U0001F600");
    // The length is in UTF-16 units, not in the bytes of utf8: five for the accented letter, "llo"
    // and the space, plus two for the emoji.
    EXPECT_EQ(ns->length(), 7);  // the emoji is two UTF-16 units
    appkit::String* cf = backend::to_cf_string(&text);
    EXPECT_EQ(cf->refs, 1);  // the caller's, not the pool's
    objc::drain_pool(pool);
    EXPECT_EQ(cf->utf8, "\u00e9llo \U0001F600");  // still the caller's after the pool went
    Cell back;
    cell::make(&back, TYPE_NONE);
    // Given a destination cell, the function fills it and returns it. With a null destination, as
    // further down, it takes a cell from the argument stack.
    EXPECT_EQ(backend::to_kov_string(cf, &back), &back);
    EXPECT_EQ(mold(back), "\"\u00e9llo \U0001F600\"");
    objc::release(cf);
    Cell url = value_of("http://a.b/c");
    appkit::String* url_text = backend::to_cf_string(&url);
    EXPECT_EQ(url_text->utf8, "http://a.b/c");
    objc::release(url_text);
    for (const char* wrong : {"42", "[a]", "none"}) {
        Cell v = value_of(wrong);
        EXPECT_EQ(backend::to_ns_string(&v), nullptr) << wrong;
        EXPECT_EQ(backend::to_cf_string(&v), nullptr) << wrong;
    }
    Cell* top = stack::g_args.top;
    Cell* pushed = backend::to_kov_string(nullptr, nullptr);  // nil: an empty string on the stack
    EXPECT_EQ(pushed, top);
    EXPECT_EQ(mold(*pushed), "\"\"");
    // Takes the pushed cell off again so the stack is level for whatever runs next.
    stack::g_args.top = top;

    const float* six = backend::float6(1, -2, 3, 4, 5, 16777217);
    // 16777217 is 2^24 + 1, which a 32-bit float cannot hold, so it becomes 16777216.
    EXPECT_EQ(std::vector<float>(six, six + 6), (std::vector<float>{1, -2, 3, 4, 5, 16777216.0f}));
    // Whoever needs the values past the next call must copy them: the pointer from the first call
    // now shows the new numbers.
    EXPECT_EQ(backend::float6(0, 0, 0, 0, 0, 9), six);  // one array, overwritten
    EXPECT_EQ(six[5], 9.0f);

    // The selector cache, filled again after the runtime restarted.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            // Selectors and class pointers cached in the first round belong to the runtime that
            // ends here, so init_selectors has to be called again after the restart.
            appkit::shutdown();
            appkit::init();
        }
        backend::init_selectors();
        const backend::SelectorCache& c = backend::selectors();
        EXPECT_EQ(c.on_timer, objc::sel("on-timer:"));
        EXPECT_EQ(c.add_attribute_value_range, objc::sel("addAttribute:value:range:"));
        EXPECT_EQ(c.length->name, "length");
        EXPECT_EQ(c.ns_array, objc::get_class("NSArray"));
        // The comparison above would also pass if both sides were null, so the class is checked to
        // exist.
        EXPECT_NE(c.ns_array, nullptr);
    }
}

TEST_F(BackendTest, TextBoxStateOfRichTextFaces) {
    struct Case {
        std::string face;
        const char* found;  // the cell's mold, nullptr for none found
        const char* state_after;
    };
    // The place of the text box state depends on the face's shape. With handles as field 28 that
    // field is used and the state block stays as it is. Otherwise it is the fifth item of the
    // state block, which is padded with none up to that length, so `[h 0]` gains three items.
    // Fewer than 16 fields, another type or a state of none finds nothing and changes nothing.
    const Case cases[] = {
        {face_source("base", 20, "[h 0 none false]", false), nullptr, "[h 0 none false]"},
        {face_source("rich-text", 15, "[h 0 none false]", false), nullptr, "[h 0 none false]"},
        {face_source("rich-text", 16, "[h 0 none false]", false), "none", "[h 0 none false none]"},
        {face_source("rich-text", 16, "[h 0 none false layout]", false), "layout", "[h 0 none false layout]"},
        {face_source("rich-text", 16, "[h 0]", false), "none", "[h 0 none none none]"},
        {face_source("rich-text", 16, "none", false), nullptr, "none"},
        {face_source("rich-text", 28, "[h 0 none false]", true), "layout", "[h 0 none false]"},
        {face_source("rich-text", 27, "[h 0 none false]", true), "none", "[h 0 none false none]"},
        {face_source("rich-text", 28, "[h 0 none false]", false), "none", "[h 0 none false none]"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(eval("t: " + c.face), STATUS_OK) << c.face;
        Cell face = value_of("t");
        Cell* st = backend::get_text_box_state(&face);
        if (c.found) {
            ASSERT_NE(st, nullptr) << c.face;
            EXPECT_EQ(mold(*st), c.found) << c.face;
        } else {
            EXPECT_EQ(st, nullptr) << c.face;
        }
        // Checked for failures as well: a lookup that finds nothing must not have lengthened the
        // state block.
        EXPECT_EQ(run("t/state"), c.state_after) << c.face;
    }
    ASSERT_EQ(eval("t: " + face_source("rich-text", 16, "[h 0]", false)), STATUS_OK);
    Cell face = value_of("t");
    backend::get_text_box_state(&face);
    backend::get_text_box_state(&face);  // grows once only
    EXPECT_EQ(run("length? t/state"), "5");
}

TEST_F(BackendTest, FontStateAndTheFacesOfAFont) {
    ASSERT_EQ(eval("f: make object! [name: \"Sans\" state: none parent: none weight: none] "
                   "a: make object! [font: f] b: make object! [font: f] c: make object! [font: f]"),
              STATUS_OK);
    Cell font = value_of("f");
    EXPECT_EQ(backend::font_get_state(&font), nullptr);
    // Puts a new block in the state field, with the font itself as first item and the field
    // positioned just after it. That is why data1 is 1 and why `tail?` holds: the 3 passed here
    // adds no items.
    Cell* st = backend::font_make_state(&font, 3);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->data1, 1u);
    EXPECT_EQ(backend::font_get_state(&font), st);
    // The owner at the head is what tells a font's own state from one carried over by copying, so
    // it must be the same object and not an equal one.
    EXPECT_EQ(run("same? f pick head f/state 1"), "true");
    EXPECT_EQ(run("tail? f/state"), "true");
    backend::font_clear_state(&font);
    EXPECT_EQ(run("f/state"), "none");
    EXPECT_FALSE(backend::font_has_state(&font));
    // An object without the fields is left alone, and so is the none value
    // a missing field reads as.
    Cell plain = value_of("plain: make object! [x: 1]");
    EXPECT_EQ(backend::font_make_state(&plain, 2), nullptr);
    backend::font_clear_state(&plain);
    backend::font_set_weight(&plain, 1200);
    EXPECT_EQ(backend::font_get_state(&plain), nullptr);
    // Without a weight field the fallback comes back. The writers above must not have written into
    // a none value shared by missing fields, which the molded block after this confirms.
    EXPECT_EQ(backend::font_weight(&plain, 77), 77);
    EXPECT_EQ(run("reduce [none plain/x]"), "[none 1]");

    // The faces of a font: listed once each, the list read from its head.
    struct Step {
        const char* face;
        const char* before;  // run first
        const char* list;    // the faces' fonts' names, from the head
    };
    // The steps build on each other, as f/parent carries over from row to row. Linking a twice
    // lists it once, and b is added behind it. When a, the first face, no longer uses this font,
    // the list is started anew with c alone, dropping b as well. A parent that is no block, or an
    // empty one, also gives a new list.
    const Step steps[] = {
        {"a", "", "[a]"},
        {"a", "", "[a]"},
        {"b", "", "[a b]"},
        {"c", "a/font: make f [name: \"Mono\"]", "[c]"},  // the first face left: a new list
        {"a", "f/parent: 'broken", "[a]"},
        {"b", "f/parent: copy []", "[b]"},
    };
    for (const Step& s : steps) {
        ASSERT_EQ(eval(s.before), STATUS_OK) << s.before;
        Cell face = value_of(s.face);
        backend::font_link_face(&face, &font);
        // The field is left at the tail of the list, so code that wants the faces has to go back
        // to the head first.
        EXPECT_EQ(run("tail? f/parent"), "true") << s.face;
        // Turns each listed face into a short word by identity, since the faces are alike in
        // content and equality could not tell them apart.
        EXPECT_EQ(run("out: copy [] foreach x head f/parent [append out case [same? x a ['a] same? x b ['b] "
                      "same? x c ['c] true ['other]]] out"),
                  s.list)
            << s.face << " " << s.before;
    }
}

}  // namespace
}  // namespace kov::test

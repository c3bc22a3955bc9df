// The input side of self-drawn views and text controls, driven through the
// test driver: clicks through transparent parts of base faces, input
// method composition and committed text in rich-text faces, and the
// editing shortcuts of fields and areas.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "backend/gui.h"
#include "backend/text-input.h"
#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/presenter/test-driver.h"
#include "tests/unit/gui-fixture.h"

namespace kov::test {
namespace {

using appkit::Point;
using appkit::Window;
using objc::Value;

constexpr uint64_t kCommand = appkit::kCommandMask, kControl = appkit::kControlMask, kShift = appkit::kShiftMask;

class TextInput : public GuiTest {
protected:
    void SetUp() override {
        start(kLoggingAwake);
        win_ = show("w", "type: 'window text: \"w\" offset: 100x100 size: 200x200", "");
    }
    Window* window() const { return dynamic_cast<Window*>(win_); }
    void focus(objc::Object* view) {
        ASSERT_TRUE(window()->make_first_responder(dynamic_cast<appkit::Responder*>(view)));
        take_log();
    }
    // The faces' texts of the events a click at the point gave.
    std::string clicked(Point p) {
        driver_->click(window(), p);
        driver_->pump();
        return take_log();
    }
    objc::Object* win_ = nullptr;
};

TEST_F(TextInput, ClicksPassThroughTransparentPixelsOfBaseFaces) {
    // Under each face tested, an opaque face that takes what passes.
    show("under", "type: 'base text: \"under\" offset: 0x0 size: 200x200 color: 255.0.0", "w");
    // A 2x1 image: its left pixel fully transparent, its right one opaque,
    // shown at 50x50, so each pixel covers half the face.
    ASSERT_EQ(eval("img: make image! 2x1  poke img 1 0.0.0.255  poke img 2 0.0.255.0"), STATUS_OK);
    show("pic", "type: 'base text: \"pic\" offset: 10x10 size: 50x50 image: img", "w");
    show("bare", "type: 'base text: \"bare\" offset: 100x10 size: 50x50 draw: [pen off fill-pen blue "
                 "box 0x0 25x50]", "w");
    show("glass", "type: 'base text: \"glass\" offset: 10x100 size: 50x50 color: 0.0.255.255", "w");
    show("solid", "type: 'base text: \"solid\" offset: 100x100 size: 50x50 color: 0.0.255.254", "w");
    struct Row {
        Point at;
        const char* log;
    };
    const Row rows[] = {
        {{20, 30}, "[[down \"under\"] [up \"under\"]]"},   // the image's transparent pixel
        {{50, 30}, "[[down \"pic\"] [up \"pic\"]]"},       // its opaque one
        {{110, 30}, "[[down \"bare\"] [up \"bare\"]]"},     // drawn by the draw block
        {{140, 30}, "[[down \"under\"] [up \"under\"]]"},   // nothing drawn there
        {{20, 120}, "[[down \"under\"] [up \"under\"]]"},   // a fully transparent colour
        {{110, 120}, "[[down \"solid\"] [up \"solid\"]]"},  // nearly so is a colour
    };
    for (const Row& r : rows) EXPECT_EQ(r.log, clicked(r.at)) << r.at.x << "x" << r.at.y;
}

TEST_F(TextInput, AFaceSizeGivingNoScaleKeepsTheClick) {
    show("under", "type: 'base text: \"under\" offset: 0x0 size: 200x200 color: 255.0.0", "w");
    ASSERT_EQ(eval("img: make image! 2x1  poke img 1 0.0.0.255"), STATUS_OK);
    show("pic", "type: 'base text: \"pic\" offset: 10x10 size: 50x50 image: img", "w");
    // The facet changes, the view stays 50x50: no handler runs in the tests.
    for (const char* size : {"0x50", "50x0", "-50x50", "(0.0, 50.0)", "(1e-300, 50.0)", "(1.#INF, 50.0)",
                             "(1.#NaN, 1.#NaN)", "none"}) {
        ASSERT_EQ(eval(std::string("pic/size: ") + size), STATUS_OK) << size;
        EXPECT_EQ("[[down \"pic\"] [up \"pic\"]]", clicked({20, 30})) << size;
    }
}

TEST_F(TextInput, CompositionGivesImeEventsAndCommittedTextKeyEvents) {
    objc::Object* rt = show("rt", "type: 'rich-text text: \"rt\" offset: 10x10 size: 100x50", "w");
    focus(rt);
    ASSERT_EQ(eval("fields: [type picked]"), STATUS_OK);
    driver_->compose(window(), "k", {1, 0});
    EXPECT_TRUE(driver_->has_marked_text(window()));
    driver_->compose(window(), "\xE3\x81\x8B", {1, 0});  // か
    EXPECT_EQ("[[ime \"k\"] [ime \"\xE3\x81\x8B\"]]", take_log());
    Value marked = objc::send(rt, objc::sel("markedRange"));
    EXPECT_EQ(1, marked.g.location);
    EXPECT_EQ(1, marked.g.length);

    // Committed: one key event per UTF-16 unit, a pair for 😀.
    ASSERT_EQ(eval("fields: [type key]"), STATUS_OK);
    driver_->commit_composition(window(), "\xE3\x81\x8B\xF0\x9F\x98\x80");
    EXPECT_FALSE(driver_->has_marked_text(window()));
    EXPECT_EQ("[[key #\"\xE3\x81\x8B\"] [key #\"\xED\xA0\xBD\"] [key #\"\xED\xB8\x80\"]]", take_log());

    // An emptied composition ends it; a long one is taken whole.
    driver_->compose(window(), std::string(100000, 'x'), {0, 0});
    EXPECT_TRUE(driver_->has_marked_text(window()));
    driver_->compose(window(), "", {0, 0});
    EXPECT_FALSE(driver_->has_marked_text(window()));
    EXPECT_EQ("2", run("length? log"));
}

TEST_F(TextInput, LettersInARichTextFaceGiveOnlyKeyAndOtherKeysKeyDownToo) {
    objc::Object* rt = show("rt", "type: 'rich-text text: \"rt\" offset: 10x10 size: 100x50", "w");
    focus(rt);
    ASSERT_EQ(eval("fields: [type key]"), STATUS_OK);
    struct Row {
        int code;
        const char* characters;
        const char* log;
        uint64_t flags = 0;
    };
    const Row rows[] = {
        {0x00, "a", "[[key #\"a\"] [key-up #\"A\"]]"},
        {appkit::KC_LEFT, "", "[[key-down left] [key left] [key-up left]]"},
        {appkit::KC_RETURN, "\r", "[[key-down #\"^M\"] [key #\"^M\"] [key-up #\"^M\"]]"},
        {appkit::KC_DELETE, "\x7F", "[[key-down #\"^H\"] [key #\"^H\"] [key-up #\"^H\"]]"},
        // A Control chord types no text: it reaches the actors as a command.
        {appkit::KC_C, "\x03", "[[key-down #\"C\"] [key #\"^C\"] [key-up #\"C\"]]", kControl},
    };
    for (const Row& r : rows) {
        driver_->key(window(), r.code, r.characters, r.flags);
        driver_->pump();
        EXPECT_EQ(r.log, take_log()) << r.code;
    }
}

TEST_F(TextInput, TheInputMethodWindowGoesUnderTheCaret) {
    objc::Object* rt = show("rt", "type: 'rich-text text: \"rt\" offset: 10x10 size: 100x50", "w");
    gui::State& s = gui::state();
    s.caret_x = 5, s.caret_y = 3, s.caret_width = 1, s.caret_height = 12;
    Value r = objc::send(rt, objc::sel("firstRectForCharacterRange:actualRange:"), appkit::Range{0, 0},
                         appkit::Range{0, 0});
    ASSERT_EQ(Value::RECT, r.kind);
    // The caret's bottom left is 15 across and 25 down the content, whose
    // bottom is the window's; the screen's y grows upward.
    const appkit::Rect& frame = window()->frame;
    EXPECT_DOUBLE_EQ(15, r.r.origin.x - frame.origin.x);
    EXPECT_DOUBLE_EQ(200 - 25, r.r.origin.y - frame.origin.y);
    EXPECT_DOUBLE_EQ(1, r.r.size.width);
    EXPECT_DOUBLE_EQ(12, r.r.size.height);
}

TEST_F(TextInput, EditingShortcutsFollowTheKeyCodeWithCommandOrControl) {
    objc::Object* field = show("fd", "type: 'field offset: 10x10 size: 100x20 text: \"\"", "w");
    focus(field);
    driver_->type(window(), "ab");
    driver_->pump();
    struct Row {
        const char* what;
        int code;
        const char* characters;
        uint64_t flags;
        const char* text;
    };
    const Row rows[] = {
        {"Command+Z undoes", appkit::KC_Z, "z", kCommand, "\"a\""},
        {"Shift+Command+Z redoes", appkit::KC_Z, "Z", kCommand | kShift, "\"ab\""},
        {"Control+Z undoes", appkit::KC_Z, "\x1A", kControl, "\"a\""},
        {"Shift+Control+Z redoes", appkit::KC_Z, "\x1A", kControl | kShift, "\"ab\""},
        // Another layout's letter on the key of code 6 still undoes; the
        // letter z on another key does not.
        {"code 6 typing y", appkit::KC_Z, "y", kCommand, "\"a\""},
        {"z on code 16", 16, "z", kCommand, "\"a\""},
        {"Control+A then Control+X cuts all", appkit::KC_A, "\x01", kControl, "\"a\""},
        {"", appkit::KC_X, "\x18", kControl, "\"\""},
        {"Control+V pastes it back", appkit::KC_V, "\x16", kControl, "\"a\""},
    };
    for (const Row& r : rows) {
        driver_->key(window(), r.code, r.characters, r.flags);
        driver_->pump();
        EXPECT_EQ(r.text, run("fd/text")) << r.what;
    }
}

TEST_F(TextInput, AnAreaUndoesWithControlZ) {
    objc::Object* area = show("ar", "type: 'area offset: 10x10 size: 100x60 text: \"\"", "w");
    auto* text_view = objc::resolve_as<appkit::TextView>(dynamic_cast<appkit::ScrollView*>(area)->document);
    ASSERT_TRUE(text_view);
    focus(text_view);
    driver_->type(window(), "ab");
    driver_->key(window(), appkit::KC_Z, "\x1A", kControl);
    driver_->pump();
    EXPECT_EQ(u"a", text_view->text);
}

}  // namespace
}  // namespace kov::test

// Where real key presses go: to the text control a field editor edits
// (the window records the control when it hands out its field editor), and
// to the window itself when none of its views has the focus. First the
// event sequences the backend makes, then the actors of laid-out windows
// that rely on them (a field's `enter`, an alert-like window's keys).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "backend/associated-keys.h"
#include "backend/gui.h"
#include "platform/appkit/application.h"
#include "platform/appkit/controls.h"
#include "platform/presenter/test-driver.h"
#include "tests/unit/gui-fixture.h"

namespace kov::test {
namespace {

using appkit::Window;

constexpr int kKeyB = 0x0B;  // the B key's native code

// Each event as its type, the face's `extra` (its name here) and its key.
constexpr const char* kKeyLog =
    "log: copy []  answers: copy []\n"
    "system/view/awake: func [event /with target] [\n"
    "    if event/type = 'drawing [return none]\n"
    "    append/only log reduce [event/type event/face/extra event/key]\n"
    "    select answers event/type\n"
    "]";

class KeyRouting : public GuiTest {
protected:
    void SetUp() override {
        start(kKeyLog);
        win_ = show("w", "type: 'window extra: 'w offset: 100x100 size: 200x200", "");
        field_ = show("fd", "type: 'field extra: 'fd offset: 10x10 size: 80x20 text: \"\"", "w");
        base_ = show("bs", "type: 'base extra: 'bs offset: 10x50 size: 50x50 color: 1.2.3", "w");
        ASSERT_TRUE(win_ && field_ && base_);
    }
    Window* window() const { return dynamic_cast<Window*>(win_); }
    void focus(objc::Object* view) {
        ASSERT_TRUE(window()->make_first_responder(dynamic_cast<appkit::Responder*>(view)));
        take_log();
    }
    objc::Object* win_ = nullptr;
    objc::Object* field_ = nullptr;
    objc::Object* base_ = nullptr;
};

TEST_F(KeyRouting, AFieldBeingEditedGetsTheKeysItsFieldEditorTakes) {
    focus(field_);
    // The window's own field editor edits the field, which it recorded.
    auto* editor = dynamic_cast<appkit::TextView*>(window()->first_responder_object());
    ASSERT_TRUE(editor && editor->is_field_editor);
    EXPECT_EQ(editor->id, window()->field_editor);
    EXPECT_EQ(objc::get_associated(window(), backend::keys::kEditedControl), field_->id);

    struct Row {
        const char* what;
        const char* answers;
        std::function<void(headless::TestDriver&, Window*)> press;
        const char* log;
        const char* text;  // the face's text afterwards
    };
    // The key up of a key the editor takes goes nowhere; once Return has
    // ended the editing it reaches the window, the focus now.
    const Row rows[] = {
        {"a letter", "[]", [](auto& d, Window* w) { d.key(w, appkit::KC_A, "a"); },
         "[[key-down fd #\"A\"] [key fd #\"a\"]]", "\"a\""},
        {"a shifted letter", "[]", [](auto& d, Window* w) { d.key(w, appkit::KC_A, "A", appkit::kShiftMask); },
         "[[key-down fd #\"A\"] [key fd #\"A\"]]", "\"aA\""},
        {"Left", "[]", [](auto& d, Window* w) { d.key(w, appkit::KC_LEFT, ""); },
         "[[key-down fd left] [key fd left] [select fd none]]", "\"aA\""},
        {"Escape", "[]", [](auto& d, Window* w) { d.key(w, appkit::KC_ESCAPE, "\x1b"); },
         "[[key-down fd #\"^[\"] [key fd #\"^[\"]]", "\"aA\""},
        // The key still reaches the field whatever its actors answer.
        {"key-down answered done", "[key-down done]", [](auto& d, Window* w) { d.key(w, kKeyB, "b"); },
         "[[key-down fd #\"B\"]]", "\"abA\""},
        {"Return", "[]", [](auto& d, Window* w) { d.key(w, appkit::KC_RETURN, "\r"); },
         "[[key-down fd #\"^M\"] [key fd #\"^M\"] [unfocus fd none] [key-up w #\"^M\"]]", "\"abA\""},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(eval(std::string("answers: ") + r.answers), STATUS_OK);
        r.press(*driver_, window());
        driver_->pump();
        EXPECT_EQ(take_log(), r.log) << r.what;
        EXPECT_EQ(run("fd/text"), r.text) << r.what;
    }
}

TEST_F(KeyRouting, AWindowWhoseViewsHaveNoFocusTakesItsKeysItself) {
    struct Row {
        const char* what;
        std::function<void()> unfocus;
    };
    const Row rows[] = {
        {"nothing focused yet", [] {}},
        {"the focus given to the window",
         [this] {
             focus(base_);
             focus(nullptr);
         }},
        {"the window's `selected` set to none",
         [this] {
             focus(base_);
             ASSERT_EQ(eval("w/selected: none  w/state/2: 1024  p/update-view w"), STATUS_OK);
         }},
        {"the focused view taken out",
         [this] {
             focus(base_);
             dynamic_cast<appkit::View*>(base_)->remove_from_superview();
         }},
        {"editing ended by Return",
         [this] {
             focus(field_);
             driver_->key(window(), appkit::KC_RETURN, "\r");
             driver_->pump();
         }},
    };
    for (const Row& r : rows) {
        r.unfocus();
        take_log();
        EXPECT_EQ(window()->first_responder_object(), window()) << r.what;
        driver_->key(window(), appkit::KC_RETURN, "\r");
        driver_->key(window(), appkit::KC_A, "a");
        driver_->pump();
        EXPECT_EQ(take_log(),
                  "[[key-down w #\"^M\"] [key w #\"^M\"] [key-up w #\"^M\"] "
                  "[key-down w #\"A\"] [key w #\"a\"] [key-up w #\"A\"]]")
            << r.what;
    }
}

// The language layer on top: VID windows shown with `view/no-wait`, their
// actors appending what they see to `seen`.
class KeyActors : public GuiTest {
protected:
    void SetUp() override { start("seen: copy []"); }
};

TEST_F(KeyActors, FieldsAndUnfocusedWindowsHearRealKeyPresses) {
    struct Row {
        const char* what;
        const char* layout;
        std::function<void(headless::TestDriver&, Window*)> press;
        const char* seen;
    };
    const Row rows[] = {
        {"Return in a field is its enter",
         "[fd: field focus on-enter [append seen reduce ['enter face/text]]]",
         [](auto& d, Window* w) {
             d.type(w, "hi");
             d.key(w, appkit::KC_RETURN, "\r");
         },
         "[enter \"hi\"]"},
        {"the window's actors hear a field's enter and keys",
         "[on-enter [append seen 'enter] on-key-down [append seen event/key] fd: field focus]",
         [](auto& d, Window* w) {
             d.key(w, appkit::KC_ESCAPE, "\x1b");
             d.key(w, appkit::KC_RETURN, "\r");
         },
         "[#\"^[\" #\"^M\" enter]"},
        {"typed keys reach a field's on-key", "[fd: field focus on-key [append seen event/key]]",
         [](auto& d, Window* w) { d.type(w, "ab"); }, "[#\"a\" #\"b\"]"},
        // A label takes no focus: the window's own actors hear the keys.
        {"a window with nothing focused",
         "[on-key-down [append seen reduce ['down event/key]] on-key [append seen reduce ['key event/key]] "
         "on-key-up [append seen reduce ['up event/key]] text \"OK\" focus]",
         [](auto& d, Window* w) { d.key(w, appkit::KC_RETURN, "\r"); },
         "[down #\"^M\" key #\"^M\" up #\"^M\"]"},
        // A focused button takes Return as its click; its key-down still
        // reaches the window's actors.
        {"Return on a focused button",
         "[on-key-down [append seen reduce ['down event/key]] button \"OK\" focus [append seen 'click]]",
         [](auto& d, Window* w) { d.key(w, appkit::KC_RETURN, "\r"); }, "[down #\"^M\" click]"},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(eval(std::string("clear seen  view/no-wait ") + r.layout), STATUS_OK) << r.what;
        Window* w = driver_->key_window();
        ASSERT_TRUE(w) << r.what;
        r.press(*driver_, w);
        driver_->pump();
        EXPECT_EQ(run("seen"), r.seen) << r.what;
        ASSERT_EQ(eval("unview/all"), STATUS_OK);
    }
}

// A face appended to a shown window's pane (a console adding a ticker)
// leaves the focused face focused: the views that stay are reordered in
// place, never taken out and put back.
TEST_F(KeyActors, AFaceAddedToTheWindowLeavesTheFocusedFaceItsKeys) {
    ASSERT_EQ(eval("view/no-wait win: layout [b: base 20x20 focus on-key [append seen event/key]]"), STATUS_OK);
    Window* w = driver_->key_window();
    ASSERT_TRUE(w);
    driver_->type(w, "a");
    driver_->pump();
    ASSERT_EQ(eval("append win/pane make face! [type: 'base size: 1x1 parent: win]"), STATUS_OK);
    driver_->type(w, "b");
    driver_->pump();
    EXPECT_EQ(run("seen"), "[#\"a\" #\"b\"]");
}

}  // namespace
}  // namespace kov::test

// The GUI console's mouse and input method on the test driver: clicks that
// move the caret or not, drag selections made either way, the automatic
// scroll of a drag held beyond the console on the virtual clock, the
// context menu's select-all and copy, compositions inside the input, and
// clipboard bytes that are a NUL or no UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "io/clipboard.h"
#include "platform/appkit/event.h"
#include "platform/presenter/keys.h"
#include "tests/unit/gui-console-fixture.h"

namespace kov::test {
namespace {

class GuiConsoleMouseTest : public GuiConsoleTest {
protected:
    void SetUp() override {
        GuiConsoleTest::SetUp();
        line_h_ = integer_of("t/line-h");
        char_w_ = std::stod(run("t/char-width"));
        ASSERT_GT(line_h_, 0);
        ASSERT_GT(char_w_, 0.0);
    }
    // The middle of line `line` (1 from the top of the view) at the
    // boundary after `chars` characters of its text, a fifth of a character
    // to the right of it so the nearest caret index is that boundary.
    appkit::Point at(int line, int chars) const {
        return {3 + (chars + 0.2) * char_w_, (line - 1) * line_h_ + line_h_ / 2.0};
    }
    int line_h_ = 0;
    double char_w_ = 0;
};

TEST_F(GuiConsoleMouseTest, AClickSelectsNothingAndMovesTheCaretOnlyOnTheInputLine) {
    appkit::Window* w = window();
    ASSERT_EQ(eval("print {out 1}  print {out 2}"), STATUS_OK);
    const std::string state = "reduce [t/pos copy t/selects]";
    ask_with({
        [&] { driver_->type(w, "abcdef"); },
        [&] {
            // ">> abc|def": index 7 of the whole line is input offset 3.
            driver_->click(w, at(3, 6));
        },
        [&] {
            EXPECT_EQ(in_step(state), "[3 []]");
            EXPECT_EQ(in_step("gui-console-ctx/caret/enabled?"), "true");
            driver_->click(w, at(3, 1));
        },
        [&] {
            EXPECT_EQ(in_step(state), "[0 []]") << "a click on the prompt: the start of the input";
            driver_->click(w, at(3, 5));
        },
        [&] {
            EXPECT_EQ(in_step(state), "[2 []]");
            driver_->click(w, at(1, 3));
        },
        [&] {
            EXPECT_EQ(in_step(state), "[2 []]") << "a click on an output line leaves the caret";
            // Below every line: the band of no line, nothing moves.
            driver_->click(w, at(10, 1));
        },
        [&] {
            EXPECT_EQ(in_step(state), "[2 []]");
            driver_->key(w, appkit::KC_RETURN, "\r");
        },
    });
    EXPECT_EQ(run("answer"), "\"abcdef\"");
}

// Scrolled up, the last line painted is an output line: a click there is
// no click on the input.
TEST_F(GuiConsoleMouseTest, AClickOnTheLastLinePaintedOfAViewScrolledUpLeavesTheCaret) {
    appkit::Window* w = window();
    ASSERT_EQ(eval("loop 100 [print {line}]"), STATUS_OK);
    ask_with({
        [&] { driver_->type(w, "abcdef"); },
        [&] { in_step("t/scroll-lines 5  system/view/platform/redraw gui-console-ctx/console"); },
        [&] {
            EXPECT_EQ(in_step("t/line-pos > (t/top + t/page-cnt)"), "true");
            int last = std::stoi(in_step("t/line-y"));
            driver_->click(w, {3 + 1.2 * char_w_, last + line_h_ / 2.0});
        },
        [&] {
            EXPECT_EQ(in_step("reduce [t/pos copy t/selects]"), "[6 []]");
            driver_->key(w, appkit::KC_RETURN, "\r");
        },
    });
    EXPECT_EQ(run("answer"), "\"abcdef\"");
}

// The styles of lines 1 to 6 and the selection, for a drag between two
// points made in the order given.
TEST_F(GuiConsoleMouseTest, ADragSelectsTheSameCharactersMadeEitherWay) {
    appkit::Window* w = window();
    ASSERT_EQ(eval("loop 5 [print {0123456789}]"), STATUS_OK);
    const std::string styles =
        "collect [repeat n 6 [s: copy [] t/mark-selects s n keep/only either empty? s [none][s/1]]]";
    std::string forward_styles, backward_styles, forward, backward;
    ask_with({
        [&] { driver_->mouse_down(w, at(2, 4)); },
        [&] {
            EXPECT_EQ(in_step("new-line/all copy t/selects false"), "[2 5]") << "the anchor alone while the mouse has not moved";
            driver_->drag(w, at(3, 8));
            driver_->drag(w, at(4, 6));
        },
        [&] { driver_->mouse_up(w, at(4, 6)); },
        [&] {
            forward = in_step("new-line/all copy t/selects false");
            forward_styles = in_step(styles);
            driver_->mouse_down(w, at(4, 6));
        },
        [&] {
            driver_->drag(w, at(2, 4));
            driver_->mouse_up(w, at(2, 4));
        },
        [&] {
            backward = in_step("new-line/all copy t/selects false");
            backward_styles = in_step(styles);
            EXPECT_EQ(in_step("t/copy-selection  read-clipboard"), "\"456789^/0123456789^/012345\"");
            driver_->key(w, appkit::KC_RETURN, "\r");
        },
    });
    EXPECT_EQ(forward, "[2 5 4 7]");
    EXPECT_EQ(backward, "[4 7 2 5]");
    // The end of line 2 from index 5, line 3 whole, line 4 up to index 7.
    EXPECT_EQ(forward_styles, "[none 5x6 1x10 1x6 none none]");
    EXPECT_EQ(backward_styles, forward_styles);
}

// Beyond 10 pixels over the top the view moves a line at once and a line
// at each tick of the console's timer (a tenth of a second); back on the
// console it stops; beyond 10 pixels under the bottom it moves the other
// way.
TEST_F(GuiConsoleMouseTest, ADragBeyondTheEdgesScrollsAtOnceAndAtEveryTick) {
    appkit::Window* w = window();
    ASSERT_EQ(eval("loop 100 [print {line}]"), STATUS_OK);
    driver_->pump();
    const int height = integer_of("gui-console-ctx/console/size/y");
    int p0 = 0, released = 0;
    auto position = [&] { return std::stoi(in_step("gui-console-ctx/scroller/position")); };
    ask_with({
        [&] {
            p0 = position();
            driver_->mouse_down(w, at(5, 2));
        },
        [&] { driver_->drag(w, {100, -10}); },
        [&] {
            EXPECT_EQ(position(), p0) << "10 pixels above: no scroll";
            EXPECT_EQ(in_step("t/scrolling"), "0");
            driver_->drag(w, {100, -11});
        },
        [&] {
            EXPECT_EQ(position(), p0 - 1);
            EXPECT_EQ(in_step("t/scrolling"), "1");
            driver_->advance(0.1);
        },
        [&] {
            EXPECT_EQ(position(), p0 - 2);
            driver_->advance(0.1);
        },
        [&] {
            EXPECT_EQ(position(), p0 - 3);
            EXPECT_EQ(in_step("first t/selects"), std::to_string(p0 + 4)) << "the anchor stays on its line";
            driver_->drag(w, at(5, 2));
        },
        [&] {
            EXPECT_EQ(in_step("t/scrolling"), "0");
            driver_->advance(0.1);
        },
        [&] {
            EXPECT_EQ(position(), p0 - 3) << "back on the console: no more scrolling";
            driver_->drag(w, {100, double(height + 11)});
        },
        [&] {
            // Leaving the window reports the pointer once more, and every
            // report beyond the edge scrolls a line.
            EXPECT_GT(position(), p0 - 3);
            EXPECT_EQ(in_step("t/scrolling"), "-1");
            released = position();
            driver_->mouse_up(w, {100, double(height + 11)});
        },
        [&] { driver_->advance(0.1); },
        [&] {
            EXPECT_EQ(position(), released) << "released: the timer scrolls no more";
            driver_->key(w, appkit::KC_RETURN, "\r");
        },
    });
}

// A drag released with the pointer outside the console: the timer goes back
// to showing output.
TEST_F(GuiConsoleMouseTest, OutputShowsWithinATickAfterADragEndedOutside) {
    appkit::Window* w = window();
    ASSERT_EQ(eval("loop 100 [print {line}]"), STATUS_OK);
    driver_->pump();
    ask_with({
        [&] { driver_->mouse_down(w, at(5, 2)); },
        [&] { driver_->drag(w, {100, -50}); },
        [&] { driver_->mouse_up(w, {100, -50}); },
        [&] {
            EXPECT_EQ(in_step("t/mouse-up?"), "true");
            in_step("painted: 0  paint: :t/paint  t/paint: func [/dry][unless dry [painted: painted + 1]"
                    "  either dry [paint/dry][paint]]");
            in_step("print {late}");
            EXPECT_EQ(in_step("t/redraw-cnt"), "1");
            driver_->advance(0.1);
        },
        [&] {
            EXPECT_EQ(in_step("t/redraw-cnt"), "0");
            EXPECT_EQ(in_step("painted > 0"), "true");
            in_step("t/paint: :paint");
            driver_->key(w, appkit::KC_RETURN, "\r");
        },
    });
}

// The context menu's items, in order: Copy, Paste, a separator, Select All.
TEST_F(GuiConsoleMouseTest, TheContextMenuSelectsTheWholeBufferAndCopiesIt) {
    appkit::Window* w = window();
    ASSERT_EQ(eval("print {one}  print {two}"), STATUS_OK);
    ask_with({
        [&] { driver_->type(w, "abcde"); },
        [&] {
            driver_->queue_menu_choice(3);
            driver_->right_click(w, at(1, 1));
        },
        [&] {
            // Three lines, the last ">> abcde" of 8 characters.
            EXPECT_EQ(in_step("new-line/all copy t/selects false"), "[1 1 3 9]");
            driver_->queue_menu_choice(0);
            driver_->right_click(w, at(1, 1));
        },
        [&] {
            EXPECT_EQ(in_step("read-clipboard"), "\"one^/two^/>> abcde\"");
            driver_->key(w, appkit::KC_RETURN, "\r");
        },
    });
}

// A composition shows inside the input at the caret and is replaced whole
// by the next one; the committed text arrives as keys, which first remove
// the composition.
TEST_F(GuiConsoleMouseTest, ACompositionShowsInTheInputUntilItsTextIsCommitted) {
    appkit::Window* w = window();
    const std::string state = "reduce [copy t/line t/pos t/ime-open? copy t/undo-stack]";
    ask_with({
        [&] { driver_->type(w, "xy"); },
        [&] { driver_->key(w, appkit::KC_LEFT, headless::function_key_characters(appkit::KC_LEFT)); },
        [&] {
            driver_->compose(w, "abc", {3, 0});
            EXPECT_EQ(in_step(state), "[\"xabcy\" 4 true [1 1 0 1]]");
            driver_->compose(w, "de", {2, 0});
            EXPECT_EQ(in_step(state), "[\"xdey\" 3 true [1 1 0 1]]");
            // A click keeps the caret inside the composition.
            driver_->click(w, at(1, 3));
        },
        [&] {
            EXPECT_EQ(in_step("t/pos"), "3");
            driver_->commit_composition(w, "de");
        },
        [&] {
            EXPECT_EQ(in_step(state), "[\"xdey\" 3 false [2 1 1 1 1 1 0 1]]");
            driver_->key(w, appkit::KC_RETURN, "\r");
        },
    });
    EXPECT_EQ(run("answer"), "\"xdey\"");
}

// Bytes from the system's clipboard: a NUL pastes as itself, bytes that
// are no UTF-8 as U+FFFD, and neither prints an error.
TEST_F(GuiConsoleMouseTest, ClipboardBytesPasteAsTheirCharacters) {
    appkit::Window* w = window();
    const std::string state = "reduce [copy t/line t/pos copy t/undo-stack]";
    ask_with({
        [&] { driver_->type(w, "ab"); },
        [&] {
            ASSERT_TRUE(clipboard::write_text(std::string("x\0y", 3)));
            driver_->key(w, appkit::KC_V, "\x16", appkit::kControlMask);
        },
        [&] {
            EXPECT_EQ(in_step(state), "[\"abx^@y\" 5 [2 3 1 1 0 1]]");
            ASSERT_TRUE(clipboard::write_text("c\xFF" "d\xC3"));
            driver_->key(w, appkit::KC_V, "\x16", appkit::kControlMask);
        },
        [&] {
            // Bytes that are no UTF-8 paste as U+FFFD each.
            EXPECT_EQ(in_step(state), "[\"abx^@yc\uFFFDd\uFFFD\" 9 [5 4 2 3 1 1 0 1]]");
            EXPECT_EQ(in_step("last t/lines"), "\">> abx^@yc\uFFFDd\uFFFD\"") << "no error was printed";
            driver_->key(w, appkit::KC_RETURN, "\r");
        },
    });
}

}  // namespace
}  // namespace kov::test

// The on-screen presenter without a display: the display library's events
// as the framework's input (key codes, modifiers, key and text pairing,
// the wheel, motion), where windows lie, and the presenter itself over a
// fake desktop that stands in for the library (a window manager that
// places windows its own way, painting, the end of the display).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "backend/events.h"
#include "io/clipboard.h"
#include "platform/appkit/application.h"
#include "platform/appkit/classes.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/event.h"
#include "platform/appkit/panels.h"
#include "platform/appkit/run-loop.h"
#include "platform/presenter-sdl/geometry.h"
#include "platform/presenter-sdl/keymap.h"
#include "platform/presenter-sdl/menu-drawing.h"
#include "platform/presenter-sdl/presenter.h"
#include "platform/presenter-sdl/sdl-library.h"
#include "platform/presenter-sdl/translate.h"

namespace kov::presenter_sdl {
namespace {

using appkit::kCommandMask;
using appkit::kControlMask;
using appkit::kOptionMask;
using appkit::kShiftMask;

// ---- events as the library gives them ----

SDL_Event key(uint32_t type, SDL_Scancode sc, SDL_Keycode sym, uint16_t mod = 0, uint32_t window = 1) {
    // Zeroing the whole union matters: fields not set below then read as zero and cannot carry
    // stray bytes into the translator.
    SDL_Event e{};
    e.type = type;
    e.key.windowID = window;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    // The state is derived from the event type, so the two cannot contradict each other in a test.
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

SDL_Event text(const char* utf8, uint32_t window = 1) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window;
    // Copies at most one byte less than the field holds, and the zeroed event supplies the
    // terminator. SDL's field is 32 bytes, so 31 bytes of text fit and longer text is cut.
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

// The state is the mask of held buttons: 0 is a plain move and SDL_BUTTON_LMASK a drag with the
// left button. Window ids default to 1 in all these makers, so a test names a window only where it
// matters.
SDL_Event motion(int x, int y, uint32_t state = 0, uint32_t window = 1) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.state = state;
    return e;
}

SDL_Event button(uint32_t type, uint8_t which, int x, int y, uint8_t clicks = 1, uint32_t window = 1) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = window;
    e.button.button = which;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event window_event(uint32_t window, uint8_t what, int d1 = 0, int d2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window;
    e.window.event = what;
    e.window.data1 = d1;
    e.window.data2 = d2;
    return e;
}

// Feeds the events to the translator one batch after another, as passes of the event loop would.
// Each call answers how many events it used, and these counts are the batches the tests compare. A
// call that uses none ends the loop, so a translator that is stuck shows up as missing output and
// not as a hang.
std::vector<Input> translate_all(Translator& t, const std::vector<SDL_Event>& events, std::vector<size_t>* batches) {
    std::vector<Input> out;
    size_t at = 0;
    while (at < events.size()) {
        size_t used = t.translate(events.data() + at, events.size() - at, false, &out);
        if (used == 0) break;
        if (batches) batches->push_back(used);
        at += used;
    }
    return out;
}

// ---- key codes and modifiers ----

TEST(PresenterKeys, ScancodesGiveTheUsLayoutsNativeCodesAndTheirKeyValues) {
    struct Case {
        SDL_Scancode scancode;
        int native;
        uint32_t key_value;  // the backend's table entry for the code
    };
    const Case cases[] = {
        {SDL_SCANCODE_A, 0x00, 0x41},         {SDL_SCANCODE_S, 0x01, 0x53},      {SDL_SCANCODE_Z, 0x06, 0x5A},
        {SDL_SCANCODE_C, 0x08, 0x43},         {SDL_SCANCODE_V, 0x09, 0x56},      {SDL_SCANCODE_Q, 0x0C, 0x51},
        {SDL_SCANCODE_1, 0x12, 0x31},         {SDL_SCANCODE_0, 0x1D, 0x30},      {SDL_SCANCODE_RETURN, 0x24, 0x0D},
        {SDL_SCANCODE_TAB, 0x30, 0x09},       {SDL_SCANCODE_SPACE, 0x31, 0x20},  {SDL_SCANCODE_BACKSPACE, 0x33, 0x08},
        {SDL_SCANCODE_ESCAPE, 0x35, 0x1B},    {SDL_SCANCODE_LGUI, 0x37, 0x5B},   {SDL_SCANCODE_LSHIFT, 0x38, 0xA0},
        {SDL_SCANCODE_CAPSLOCK, 0x39, 0x14},  {SDL_SCANCODE_LALT, 0x3A, 0xA4},   {SDL_SCANCODE_LCTRL, 0x3B, 0xA2},
        {SDL_SCANCODE_RCTRL, 0x3E, 0xA3},     {SDL_SCANCODE_KP_ENTER, 0x4C, 0x0D}, {SDL_SCANCODE_KP_5, 0x57, 0x65},
        {SDL_SCANCODE_F1, 0x7A, 0x70},        {SDL_SCANCODE_F5, 0x60, 0x74},     {SDL_SCANCODE_F12, 0x6F, 0x7B},
        {SDL_SCANCODE_INSERT, 0x72, 0x2D},    {SDL_SCANCODE_HOME, 0x73, 0x24},   {SDL_SCANCODE_PAGEUP, 0x74, 0x21},
        {SDL_SCANCODE_DELETE, 0x75, 0x2E},    {SDL_SCANCODE_END, 0x77, 0x23},    {SDL_SCANCODE_PAGEDOWN, 0x79, 0x22},
        {SDL_SCANCODE_LEFT, 0x7B, 0x25},      {SDL_SCANCODE_RIGHT, 0x7C, 0x27},  {SDL_SCANCODE_DOWN, 0x7D, 0x28},
        {SDL_SCANCODE_UP, 0x7E, 0x26},        {SDL_SCANCODE_GRAVE, 0x32, 0xC0},  {SDL_SCANCODE_SLASH, 0x2C, 0xBF},
    };
    // Checks the two steps apart: the scancode gives a native code and the native code a key
    // value. For the A key this is 0x00 and then 0x41, so a native code of zero is a real key and
    // cannot stand for an unknown one.
    for (const Case& c : cases) {
        EXPECT_EQ(native_key_code(c.scancode), c.native) << c.scancode;
        EXPECT_EQ(gui::key_value(c.native), c.key_value) << c.scancode;
    }
}

TEST(PresenterKeys, KeysWithoutANativeCodeGiveKeyValueZero) {
    // Besides two keys without a native code, the list has values at and beyond both ends of the
    // scancode range. A lookup that indexed a table with them unchecked would read outside it.
    for (int scancode : {int(SDL_SCANCODE_APPLICATION), int(SDL_SCANCODE_AC_BACK), 0, -1, int(SDL_NUM_SCANCODES), 99999}) {
        EXPECT_EQ(native_key_code(scancode), kUnknownKeyCode) << scancode;
        EXPECT_EQ(gui::key_value(native_key_code(scancode)), 0u) << scancode;
    }
}

TEST(PresenterKeys, ModifiersMapOntoTheFrameworksFlags) {
    struct Case {
        uint16_t mod;
        uint64_t flags;
    };
    // Left and right keys give the same flag, locks such as Num Lock give none, and several held
    // keys add their flags together.
    const Case cases[] = {
        {KMOD_NONE, 0},
        {KMOD_LCTRL, kControlMask},
        {KMOD_RCTRL, kControlMask},
        {KMOD_LSHIFT, kShiftMask},
        {KMOD_RSHIFT, kShiftMask},
        {KMOD_LALT, kOptionMask},
        {KMOD_RALT, kOptionMask},
        {KMOD_LGUI, kCommandMask},
        {KMOD_RGUI, kCommandMask},
        {KMOD_NUM, 0},
        {uint16_t(KMOD_LCTRL | KMOD_LSHIFT | KMOD_LGUI), kControlMask | kShiftMask | kCommandMask},
    };
    for (const Case& c : cases) EXPECT_EQ(modifier_flags(c.mod), c.flags) << c.mod;
}

// ---- key downs and their text ----

struct KeyCase {
    const char* name;
    // One press or release, with its text if any; the test expects exactly one input from the
    // whole list.
    std::vector<SDL_Event> events;
    int type;
    int key_code;
    std::string characters;
    uint64_t flags;
};

// Text that follows a press becomes its characters. Control overrides that: C gives "\x03" with or
// without text. Command keeps the letter, and makes it itself when no text comes, with Shift
// raising it to "Z". The right Alt key loses its flag when it typed "@", while the left one keeps
// it with "a". Arrows and function keys carry a character of their own though no text follows
// them.
TEST(PresenterKeys, AKeyDownTakesTheTextThatFollowsItOrTheFrameworksCharacters) {
    const KeyCase cases[] = {
        {"a", {key(SDL_KEYDOWN, SDL_SCANCODE_A, 'a'), text("a")}, appkit::KEY_DOWN, 0x00, "a", 0},
        {"Shift+A", {key(SDL_KEYDOWN, SDL_SCANCODE_A, 'a', KMOD_LSHIFT), text("A")}, appkit::KEY_DOWN, 0x00, "A",
         kShiftMask},
        {"Control+C", {key(SDL_KEYDOWN, SDL_SCANCODE_C, 'c', KMOD_LCTRL)}, appkit::KEY_DOWN, 0x08, "\x03", kControlMask},
        {"Control+C with text", {key(SDL_KEYDOWN, SDL_SCANCODE_C, 'c', KMOD_LCTRL), text("c")}, appkit::KEY_DOWN, 0x08,
         "\x03", kControlMask},
        {"Command+C", {key(SDL_KEYDOWN, SDL_SCANCODE_C, 'c', KMOD_LGUI), text("c")}, appkit::KEY_DOWN, 0x08, "c",
         kCommandMask},
        {"Command+C without text", {key(SDL_KEYDOWN, SDL_SCANCODE_C, 'c', KMOD_LGUI)}, appkit::KEY_DOWN, 0x08, "c",
         kCommandMask},
        {"Shift+Command+Z", {key(SDL_KEYDOWN, SDL_SCANCODE_Z, 'z', KMOD_LGUI | KMOD_LSHIFT)}, appkit::KEY_DOWN, 0x06,
         "Z", kCommandMask | kShiftMask},
        {"Alt+A", {key(SDL_KEYDOWN, SDL_SCANCODE_A, 'a', KMOD_LALT), text("a")}, appkit::KEY_DOWN, 0x00, "a",
         kOptionMask},
        {"AltGr+Q types @", {key(SDL_KEYDOWN, SDL_SCANCODE_Q, 'q', KMOD_RALT), text("@")}, appkit::KEY_DOWN, 0x0C, "@", 0},
        {"Return", {key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN)}, appkit::KEY_DOWN, 0x24, "\r", 0},
        {"Backspace", {key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)}, appkit::KEY_DOWN, 0x33, "\x7f", 0},
        {"Escape", {key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)}, appkit::KEY_DOWN, 0x35, "\x1b", 0},
        {"Left", {key(SDL_KEYDOWN, SDL_SCANCODE_LEFT, SDLK_LEFT)}, appkit::KEY_DOWN, 0x7B, "\xEF\x9C\x82", 0},
        {"F1", {key(SDL_KEYDOWN, SDL_SCANCODE_F1, SDLK_F1)}, appkit::KEY_DOWN, 0x7A, "\xEF\x9C\x84", 0},
        {"F12", {key(SDL_KEYDOWN, SDL_SCANCODE_F12, SDLK_F12)}, appkit::KEY_DOWN, 0x6F, "\xEF\x9C\x8F", 0},
        {"a dead key types nothing", {key(SDL_KEYDOWN, SDL_SCANCODE_APOSTROPHE, 0xB4)}, appkit::KEY_DOWN, 0x27, "", 0},
        {"a key without a code", {key(SDL_KEYDOWN, SDL_SCANCODE_APPLICATION, SDLK_APPLICATION)}, appkit::KEY_DOWN,
         kUnknownKeyCode, "", 0},
        {"Shift alone", {key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT)}, appkit::FLAGS_CHANGED, 0x38,
         "", kShiftMask},
        {"Shift released", {key(SDL_KEYUP, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT)}, appkit::FLAGS_CHANGED, 0x38, "", 0},
    };
    for (const KeyCase& c : cases) {
        Translator t;
        std::vector<size_t> batches;
        std::vector<Input> out = translate_all(t, c.events, &batches);
        ASSERT_EQ(out.size(), 1u) << c.name;
        // One batch covering all events shows that the text was taken together with its press.
        // Left over, it would come out as a second input and type the letter twice.
        EXPECT_EQ(batches, std::vector<size_t>{c.events.size()}) << c.name;
        EXPECT_EQ(out[0].kind, Input::POST) << c.name;
        EXPECT_EQ(out[0].type, c.type) << c.name;
        EXPECT_EQ(out[0].key_code, c.key_code) << c.name;
        EXPECT_EQ(out[0].characters, c.characters) << c.name;
        EXPECT_EQ(out[0].flags, c.flags) << c.name;
    }
}

TEST(PresenterKeys, TextWithoutAKeyDownIsOneCommitAndNothingIsDoubled) {
    Translator t;
    // A compose sequence: the dead key's press, its release, then the
    // composed letter's text alone; a long commit comes in pieces.
    std::vector<SDL_Event> events = {key(SDL_KEYDOWN, SDL_SCANCODE_APOSTROPHE, 0xB4),
                                     key(SDL_KEYUP, SDL_SCANCODE_APOSTROPHE, 0xB4), text("\xC3\xA9"),
                                     text("0123456789012345678901234567890"), text("tail"),
                                     key(SDL_KEYDOWN, SDL_SCANCODE_B, 'b'), text("b")};
    std::vector<size_t> batches;
    std::vector<Input> out = translate_all(t, events, &batches);
    // Seven events give four inputs: the dead key's press and release, one commit joined from the
    // three texts, and the press of B with its own text.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].type, appkit::KEY_DOWN);
    EXPECT_EQ(out[0].characters, "");
    EXPECT_EQ(out[1].type, appkit::KEY_UP);
    EXPECT_EQ(out[2].kind, Input::COMMIT_TEXT);
    // The literal is in two parts because a hex escape takes in every hex digit after it; written
    // as one, the digits of the text would become part of the escape.
    EXPECT_EQ(out[2].text, "\xC3\xA9" "0123456789012345678901234567890tail");
    EXPECT_EQ(out[3].type, appkit::KEY_DOWN);
    EXPECT_EQ(out[3].characters, "b");
    // A press ends its batch; the commit waits for the keys queued before
    // it; keys may follow it.
    EXPECT_EQ(batches, (std::vector<size_t>{1, 1, 5}));
}

// Return ending an input posts the end of its loop behind what the queue
// holds: the keys typed after it must not be in the queue yet.
TEST(PresenterKeys, AKeyPressEndsItsBatchSoTypeAheadWaitsForTheNextInput) {
    Translator t;
    std::vector<SDL_Event> events = {key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, '\r'), key(SDL_KEYUP, SDL_SCANCODE_RETURN, '\r'),
                                     key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, 0), key(SDL_KEYDOWN, SDL_SCANCODE_W, 'w'),
                                     text("W"), key(SDL_KEYDOWN, SDL_SCANCODE_R, 'r'), text("r")};
    std::vector<size_t> batches;
    std::vector<Input> out = translate_all(t, events, &batches);
    // The five inputs are Return's press and release, the flag change of Shift, then W and R,
    // which is why the letters are at 3 and 4.
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[3].characters, "W");
    EXPECT_EQ(out[4].characters, "r");
    // A modifier's press is a flag change and ends nothing.
    EXPECT_EQ(batches, (std::vector<size_t>{1, 4, 2}));
}

TEST(PresenterKeys, AReleaseCarriesThePressesCharacters) {
    Translator t;
    // Shift is already up when A is released and a release has no text of its own, so the "A" can
    // only come from what was remembered at the press.
    std::vector<Input> out = translate_all(
        t, {key(SDL_KEYDOWN, SDL_SCANCODE_A, 'a', KMOD_LSHIFT), text("A"), key(SDL_KEYUP, SDL_SCANCODE_A, 'a')}, nullptr);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].type, appkit::KEY_UP);
    EXPECT_EQ(out[1].characters, "A");
    EXPECT_EQ(out[1].ignoring, "a");
}

TEST(PresenterKeys, AKeyDownAtTheEndOfWhatWasSeenWaitsForItsText) {
    Translator t;
    std::vector<SDL_Event> events = {key(SDL_KEYDOWN, SDL_SCANCODE_A, 'a'), text("a"), key(SDL_KEYDOWN, SDL_SCANCODE_B, 'b')};
    std::vector<Input> out;
    // The third argument says that more events may still come. The last press could yet get text,
    // so it is left alone and the call uses 2 of 3 events.
    EXPECT_EQ(t.translate(events.data(), events.size(), true, &out), 2u);
    ASSERT_EQ(out.size(), 1u);
    // Alone, and with nothing more to come, it has no text.
    EXPECT_EQ(t.translate(events.data() + 2, 1, true, &out), 1u);
    EXPECT_EQ(out[1].characters, "");
}

TEST(PresenterKeys, CompositionsOfAnyLengthAreMarkedText) {
    Translator t;
    std::string long_text(4000, 'x');
    SDL_Event ext{};
    ext.type = SDL_TEXTEDITING_EXT;
    ext.editExt.windowID = 1;
    // The extended event holds a pointer and not a copy, and the buffer belongs to long_text,
    // which therefore has to outlive the translation.
    ext.editExt.text = long_text.data();
    ext.editExt.start = 3;
    ext.editExt.length = 0;
    SDL_Event short_edit{};
    short_edit.type = SDL_TEXTEDITING;
    short_edit.edit.windowID = 1;
    std::strcpy(short_edit.edit.text, "ka");
    short_edit.edit.start = 2;
    std::vector<Input> out = translate_all(t, {short_edit, ext}, nullptr);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].kind, Input::MARK_TEXT);
    EXPECT_EQ(out[0].text, "ka");
    EXPECT_EQ(out[0].selection_start, 2);
    EXPECT_EQ(out[1].text, long_text);
    EXPECT_EQ(out[1].selection_start, 3);
}

// ---- the pointer and the wheel ----

TEST(PresenterPointer, WheelTurnsAreStepsOrPreciseAmounts) {
    struct Case {
        int x, y;
        float precise_x, precise_y;
        uint32_t direction;
        double dx, dy;
        bool precise;
    };
    // Amounts that are whole on both axes are steps; a fraction on either makes the turn precise
    // and multiplies both by ten, so (0.5, 1.5) gives (-5, 15). The horizontal sign is reversed,
    // and a flipped direction reverses both: -0.125 flipped gives 1.25.
    const Case cases[] = {
        {0, 1, 0, 1, SDL_MOUSEWHEEL_NORMAL, 0, 1, false},            // one notch away from the user: up
        {0, -3, 0, -3, SDL_MOUSEWHEEL_NORMAL, 0, -3, false},
        {1, 0, 1, 0, SDL_MOUSEWHEEL_NORMAL, -1, 0, false},           // right shows what lies to the right
        {0, 1, 0, 1, SDL_MOUSEWHEEL_FLIPPED, 0, -1, false},          // natural scrolling reported flipped
        {0, 0, 0, 0.25f, SDL_MOUSEWHEEL_NORMAL, 0, 2.5, true},       // a trackpad: points, ten to a step
        {0, 1, 0.5f, 1.5f, SDL_MOUSEWHEEL_NORMAL, -5, 15, true},
        {0, 2, 0, 2, SDL_MOUSEWHEEL_NORMAL, 0, 2, false},            // whole amounts are steps
        {0, 0, 0, -0.125f, SDL_MOUSEWHEEL_FLIPPED, 0, 1.25, true},
    };
    for (const Case& c : cases) {
        SDL_MouseWheelEvent w{};
        w.x = c.x;
        w.y = c.y;
        w.preciseX = c.precise_x;
        w.preciseY = c.precise_y;
        w.direction = c.direction;
        WheelDelta d = wheel_delta(w);
        EXPECT_DOUBLE_EQ(d.dx, c.dx) << c.precise_y;
        EXPECT_DOUBLE_EQ(d.dy, c.dy) << c.precise_y;
        EXPECT_EQ(d.precise, c.precise) << c.precise_y;
    }
}

TEST(PresenterPointer, ButtonsAreNumberedAsTheFrameworkNumbersThem) {
    struct Case {
        uint8_t button;
        int type_down, number;
    };
    // SDL numbers the buttons left 1, middle 2, right 3, while the framework counts left 0, right
    // 1, middle 2. Right and middle therefore change places, which simply subtracting one would
    // get wrong.
    const Case cases[] = {{SDL_BUTTON_LEFT, appkit::LEFT_MOUSE_DOWN, 0},
                          {SDL_BUTTON_RIGHT, appkit::RIGHT_MOUSE_DOWN, 1},
                          {SDL_BUTTON_MIDDLE, appkit::OTHER_MOUSE_DOWN, 2},
                          {SDL_BUTTON_X1, appkit::OTHER_MOUSE_DOWN, 3}};
    for (const Case& c : cases) {
        Translator t;
        std::vector<Input> out =
            translate_all(t, {button(SDL_MOUSEBUTTONDOWN, c.button, 5, 6, 2), button(SDL_MOUSEBUTTONUP, c.button, 5, 6, 2)},
                          nullptr);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].type, c.type_down);
        // The framework's constant for a release follows directly after the one for its press, for
        // all three kinds of button.
        EXPECT_EQ(out[1].type, c.type_down + 1);
        EXPECT_EQ(out[0].button, c.number);
        EXPECT_EQ(out[0].clicks, 2);
        EXPECT_NE(out[0].buttons, 0);  // held while the press is handled
        EXPECT_EQ(out[1].buttons, 0);
    }
}

TEST(PresenterPointer, MotionStormsOfOneWindowAreOneMoveABatch) {
    Translator t;
    std::vector<SDL_Event> events;
    // Ten thousand plain moves fold into one, which has the place of the last: 9999 leaves 399
    // both for 640 and for 480.
    for (int i = 0; i < 10000; ++i) events.push_back(motion(i % 640, i % 480));
    events.push_back(motion(7, 8, SDL_BUTTON_LMASK));  // the button held: a drag, not merged
    events.push_back(motion(9, 9, SDL_BUTTON_LMASK));
    events.push_back(motion(1, 2, 0, 2));              // another window
    std::vector<size_t> batches;
    std::vector<Input> out = translate_all(t, events, &batches);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].type, appkit::MOUSE_MOVED);
    EXPECT_EQ(out[0].x, 9999 % 640);
    EXPECT_EQ(out[0].y, 9999 % 480);
    EXPECT_EQ(out[1].type, appkit::LEFT_MOUSE_DRAGGED);
    // The two drags fold into the later one, at 9, but not into the moves before them, since the
    // held button makes them another kind of event.
    EXPECT_EQ(out[1].x, 9);
    EXPECT_EQ(out[1].buttons, 1);
    EXPECT_EQ(out[2].window, 2u);
    EXPECT_EQ(batches, std::vector<size_t>{events.size()});
}

TEST(PresenterPointer, AButtonChangeIsABatchOfItsOwnAndWindowChangesWaitForQueuedInput) {
    Translator t;
    // The first move is sent before the press so that it is not reordered, the press stands alone,
    // and the drag after it goes out before the window changes. Those three and the last motion
    // then share a batch, giving 1, 1, 1, 4.
    std::vector<SDL_Event> events = {motion(1, 1), button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 1), motion(2, 2, 1),
                                     window_event(1, SDL_WINDOWEVENT_MOVED, 10, 10),
                                     window_event(1, SDL_WINDOWEVENT_SIZE_CHANGED, 20, 20),
                                     window_event(1, SDL_WINDOWEVENT_EXPOSED), motion(3, 3, 1)};
    std::vector<size_t> batches;
    std::vector<Input> out = translate_all(t, events, &batches);
    EXPECT_EQ(out.size(), 7u);
    EXPECT_EQ(batches, (std::vector<size_t>{1, 1, 1, 4}));
}

// ---- where windows lie ----

TEST(PresenterGeometry, FramesAndClientAreasConvertBothWays) {
    struct Case {
        objc::Rect frame;
        // The three numbers are the main screen's height, the title bar's height and the menu
        // strip's height.
        Placement placement;
        ClientRect client;
    };
    // Frames count from the bottom left with y upwards, client areas from the top left with y
    // downwards. The first case: the frame's top is at 500 + 222 = 722, which is 178 below the top
    // of 900, and the title bar's 22 put the content at 200. A strip of 22 moves the client area
    // back up to 178 and makes it 222 high.
    const Case cases[] = {
        // A titled 300x200 content with its bottom at 500 on a 900 high screen.
        {objc::make_rect(100, 500, 300, 222), {900, 22, 0}, {100, 200, 300, 200}},
        // The same with a menu strip: the library's window starts above it.
        {objc::make_rect(100, 500, 300, 222), {900, 22, 22}, {100, 178, 300, 222}},
        {objc::make_rect(0, 0, 1440, 900), {900, 0, 0}, {0, 0, 1440, 900}},
        // A second screen above the main one: negative y on the desktop.
        {objc::make_rect(10, 1000, 200, 100), {900, 0, 0}, {10, -200, 200, 100}},
    };
    for (const Case& c : cases) {
        ClientRect got = client_for_frame(c.frame, c.placement);
        EXPECT_EQ(got, c.client) << c.frame.origin.x << "," << c.frame.origin.y;
        // The way back has to give the identical frame, or a window would creep each time its
        // position is passed between the two sides.
        EXPECT_EQ(frame_for_client(c.client, c.placement), c.frame);
    }
}

TEST(PresenterGeometry, ClientPointsAreBasePointsBelowTheStrip) {
    Placement p{900, 22, 22};
    objc::Point b;
    EXPECT_FALSE(base_point(10, 21, 200, p, &b));  // on the strip
    ASSERT_TRUE(base_point(10, 22, 200, p, &b));
    // The strip is taken off first and the rest is turned over in the content's height: 200 - (22
    // - 22) = 200 at the top row, 200 - (221 - 22) = 1 at the last.
    EXPECT_EQ(b, (objc::Point{10, 200}));
    ASSERT_TRUE(base_point(10, 221, 200, p, &b));
    EXPECT_EQ(b, (objc::Point{10, 1}));
}

// ---- the presenter over a fake desktop ----

// The library's side: windows a window manager places, a queue of events,
// what was uploaded and presented.
struct FakeDesktop {
    // One window as the desktop sees it. Destroying it sets a flag and leaves the entry in the
    // list, so ids stay equal to the index plus one and a test can look at a window after it is
    // gone.
    struct Win {
        uint32_t id = 0;
        int x = 0, y = 0, w = 0, h = 0;
        std::string title;
        uint32_t flags = 0;
        bool destroyed = false;
        uint32_t transient_for = 0;  // SDL_SetWindowModalFor's parent
    };
    // Making a window may move the entries, so a reference into this list holds only until the
    // next window is made.
    std::vector<Win> windows;
    std::deque<SDL_Event> queue;
    // The rectangles given to the texture updates, in order; an update of the whole texture is
    // stored with -1 in all four fields.
    std::vector<SDL_Rect> uploads;
    int presents = 0;
    // Calls made after the quit event was handed out. The display is gone by then, so this has to
    // stay at zero.
    int calls_after_loss = 0;
    bool lost = false;
    // The window manager: the largest client area it grants, and where it
    // puts a new window whatever was asked (x < 0: where asked).
    int max_w = INT_MAX, max_h = INT_MAX;
    int place_x = -1, place_y = -1;
    std::string clipboard;
    // Where the pointer is on the desktop: the last mouse event handed out
    // placed it, as a display server knows it.
    int mouse_x = 0, mouse_y = 0;
    int focus_given = 0;   // SDL_SetWindowInputFocus calls
    uint32_t buttons = 0;  // the buttons held on the desktop (a window manager's drag holds one)

    // Handles are window ids cast to pointers. A null handle becomes 0 - 1, which wraps round to
    // the largest index and fails the range check, so it finds nothing.
    Win* find(SDL_Window* w) {
        size_t i = size_t(reinterpret_cast<uintptr_t>(w)) - 1;
        return i < windows.size() ? &windows[i] : nullptr;
    }
    void push(const SDL_Event& e) { queue.push_back(e); }
};

// The library's functions are plain pointers and cannot carry state, so the fake ones reach their
// desktop through this pointer. It is valid from SetUp to TearDown.
FakeDesktop* g_desk = nullptr;
// Only their addresses are used, as non-null handles that nothing in the fake table looks into.
int g_renderer, g_texture, g_cursor;

// Called at the start of the fake functions that must not run once the display has ended.
// Functions that leave it out, such as the one for window flags, are not covered by that check; a
// new entry that should be covered has to call it.
void count() {
    if (g_desk->lost) g_desk->calls_after_loss++;
}

// Builds the table that takes the library's place. Each entry is a lambda without captures, since
// only those convert to a function pointer. Most answer success with fixed values; the ones for
// windows, events, uploads and the clipboard change the desktop so that tests can look at it.
Table fake_table() {
    Table t;
    t.SDL_InitSubSystem = [](Uint32) { return 0; };
    t.SDL_QuitSubSystem = [](Uint32) {};
    t.SDL_GetError = []() { return ""; };
    t.SDL_SetHint = [](const char*, const char*) { return SDL_TRUE; };
    t.SDL_GetCurrentVideoDriver = []() { return "wayland"; };
    t.SDL_GetNumVideoDisplays = []() { return 1; };
    t.SDL_GetDisplayBounds = [](int, SDL_Rect* r) {
        *r = SDL_Rect{0, 0, 1440, 900};
        return 0;
    };
    t.SDL_GetDisplayUsableBounds = [](int, SDL_Rect* r) {
        *r = SDL_Rect{0, 30, 1440, 870};
        return 0;
    };
    t.SDL_GetDisplayDPI = [](int, float* d, float* h, float* v) {
        *d = *h = *v = 96;
        return 0;
    };
    t.SDL_CreateWindow = [](const char* title, int x, int y, int w, int h, Uint32 flags) {
        count();
        FakeDesktop::Win win;
        win.id = uint32_t(g_desk->windows.size() + 1);
        // A placement of zero or more overrides what was asked, as a tiling window manager does; a
        // negative one leaves the request alone. The size is only ever cut down to the largest
        // granted.
        win.x = g_desk->place_x >= 0 ? g_desk->place_x : x;
        win.y = g_desk->place_y >= 0 ? g_desk->place_y : y;
        win.w = std::min(w, g_desk->max_w);
        win.h = std::min(h, g_desk->max_h);
        win.title = title;
        win.flags = flags;
        g_desk->windows.push_back(win);
        // The window manager tells where the window went.
        auto tell = [&](uint8_t what, int d1, int d2) {
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.windowID = win.id;
            e.window.event = what;
            e.window.data1 = d1;
            e.window.data2 = d2;
            g_desk->push(e);
        };
        // The events are queued only where the result differs from the request. They are the
        // presenter's notice that it did not get what it wanted, and it meets them at a later
        // pass, after the call has returned.
        if (win.x != x || win.y != y) tell(SDL_WINDOWEVENT_MOVED, win.x, win.y);
        if (win.w != w || win.h != h) tell(SDL_WINDOWEVENT_SIZE_CHANGED, win.w, win.h);
        return reinterpret_cast<SDL_Window*>(uintptr_t(win.id));
    };
    t.SDL_DestroyWindow = [](SDL_Window* w) {
        count();
        if (auto* win = g_desk->find(w)) win->destroyed = true;
    };
    t.SDL_ShowWindow = [](SDL_Window*) { count(); };
    t.SDL_RaiseWindow = [](SDL_Window*) { count(); };
    t.SDL_SetWindowTitle = [](SDL_Window* w, const char* title) {
        count();
        if (auto* win = g_desk->find(w)) win->title = title;
    };
    t.SDL_SetWindowPosition = [](SDL_Window* w, int x, int y) {
        count();
        if (auto* win = g_desk->find(w)) win->x = x, win->y = y;
    };
    t.SDL_GetWindowPosition = [](SDL_Window* w, int* x, int* y) {
        if (auto* win = g_desk->find(w)) *x = win->x, *y = win->y;
    };
    t.SDL_SetWindowSize = [](SDL_Window* w, int width, int height) {
        count();
        // Resizing is clamped like creation but queues no event, so a test that wants the
        // desktop's answer to a resize pushes it itself.
        if (auto* win = g_desk->find(w)) win->w = std::min(width, g_desk->max_w), win->h = std::min(height, g_desk->max_h);
    };
    t.SDL_GetWindowSize = [](SDL_Window* w, int* width, int* height) {
        if (auto* win = g_desk->find(w)) *width = win->w, *height = win->h;
    };
    t.SDL_SetWindowMinimumSize = [](SDL_Window*, int, int) { count(); };
    t.SDL_MinimizeWindow = [](SDL_Window*) { count(); };
    t.SDL_MaximizeWindow = [](SDL_Window*) { count(); };
    t.SDL_RestoreWindow = [](SDL_Window*) { count(); };
    t.SDL_SetWindowFullscreen = [](SDL_Window*, Uint32) { return 0; };
    t.SDL_GetWindowFlags = [](SDL_Window* w) {
        auto* win = g_desk->find(w);
        // The flags stay as given at creation; minimising or maximising does not change them here.
        return win ? win->flags : 0u;
    };
    t.SDL_GetWindowID = [](SDL_Window* w) { return uint32_t(reinterpret_cast<uintptr_t>(w)); };
    t.SDL_GetWindowDisplayIndex = [](SDL_Window*) { return 0; };
    t.SDL_SetWindowAlwaysOnTop = [](SDL_Window*, SDL_bool) {};
    t.SDL_SetWindowModalFor = [](SDL_Window* w, SDL_Window* parent) {
        count();
        auto* win = g_desk->find(w);
        auto* p = g_desk->find(parent);
        if (win && p) win->transient_for = p->id;
        return 0;
    };
    t.SDL_SetWindowInputFocus = [](SDL_Window*) {
        count();
        g_desk->focus_given++;
        return 0;
    };
    t.SDL_CreateRenderer = [](SDL_Window*, int, Uint32) { return reinterpret_cast<SDL_Renderer*>(&g_renderer); };
    t.SDL_DestroyRenderer = [](SDL_Renderer*) { count(); };
    t.SDL_CreateSoftwareRenderer = [](SDL_Surface*) { return reinterpret_cast<SDL_Renderer*>(&g_renderer); };
    t.SDL_GetRendererInfo = [](SDL_Renderer*, SDL_RendererInfo* info) {
        *info = SDL_RendererInfo{};
        info->max_texture_width = info->max_texture_height = 16384;
        return 0;
    };
    // All renderers share one handle, so the size can only be that of the window made last.
    t.SDL_GetRendererOutputSize = [](SDL_Renderer*, int* w, int* h) {
        *w = g_desk->windows.empty() ? 0 : g_desk->windows.back().w;
        *h = g_desk->windows.empty() ? 0 : g_desk->windows.back().h;
        return 0;
    };
    t.SDL_CreateTexture = [](SDL_Renderer*, Uint32, int, int, int) { return reinterpret_cast<SDL_Texture*>(&g_texture); };
    t.SDL_DestroyTexture = [](SDL_Texture*) {};
    t.SDL_UpdateTexture = [](SDL_Texture*, const SDL_Rect* r, const void*, int) {
        count();
        g_desk->uploads.push_back(r ? *r : SDL_Rect{-1, -1, -1, -1});
        return 0;
    };
    t.SDL_SetRenderDrawColor = [](SDL_Renderer*, Uint8, Uint8, Uint8, Uint8) { return 0; };
    t.SDL_RenderClear = [](SDL_Renderer*) { return 0; };
    t.SDL_RenderCopy = [](SDL_Renderer*, SDL_Texture*, const SDL_Rect*, const SDL_Rect*) { return 0; };
    t.SDL_RenderPresent = [](SDL_Renderer*) {
        count();
        g_desk->presents++;
    };
    t.SDL_PumpEvents = []() { count(); };
    // Serves adding, peeking and taking through one function, as SDL does. The type range is
    // ignored, so every queued event matches. With a null array it only counts, up to n.
    t.SDL_PeepEvents = [](SDL_Event* events, int n, SDL_eventaction action, Uint32, Uint32) {
        count();
        if (action == SDL_ADDEVENT) {
            for (int i = 0; i < n; ++i) g_desk->push(events[i]);
            return n;
        }
        int k = std::min(n, int(g_desk->queue.size()));
        for (int i = 0; i < k; ++i) {
            if (events) events[i] = g_desk->queue[size_t(i)];
        }
        // Only taking removes events; a peek leaves the queue as it was. Taking a quit event marks
        // the display as lost, and calls are counted against the presenter from then on.
        if (action == SDL_GETEVENT) {
            // Once the end of the display is handed out, nothing may reach it.
            for (int i = 0; i < k; ++i)
                if (g_desk->queue[size_t(i)].type == SDL_QUIT) g_desk->lost = true;
            g_desk->queue.erase(g_desk->queue.begin(), g_desk->queue.begin() + k);
        }
        return k;
    };
    t.SDL_WaitEventTimeout = [](SDL_Event* e, int) {
        count();
        // The timeout is ignored and nothing really waits. With no place for an event an empty
        // queue answers 0; with one, an Escape is made up, which ends a menu's loop with no
        // choice.
        if (g_desk->queue.empty()) {
            if (!e) return 0;
            // A wait for a menu's choice with nothing queued: the user
            // gives up (Escape), so a test never waits for ever.
            g_desk->push(key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
        }
        if (e) {
            *e = g_desk->queue.front();
            g_desk->queue.pop_front();
            // Only mouse events yield a window id here; the rest give 0 and leave the pointer
            // where it is. The place on the desktop is the window's corner plus the event's
            // offset. Events taken through SDL_PeepEvents do not move the pointer.
            uint32_t id = e->type == SDL_MOUSEMOTION ? e->motion.windowID
                          : e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP ? e->button.windowID : 0;
            if (id && id <= g_desk->windows.size()) {
                const FakeDesktop::Win& win = g_desk->windows[id - 1];
                g_desk->mouse_x = win.x + (e->type == SDL_MOUSEMOTION ? e->motion.x : e->button.x);
                g_desk->mouse_y = win.y + (e->type == SDL_MOUSEMOTION ? e->motion.y : e->button.y);
            }
        }
        return 1;
    };
    t.SDL_PushEvent = [](SDL_Event* e) {
        g_desk->push(*e);
        return 1;
    };
    t.SDL_StartTextInput = []() {};
    t.SDL_SetTextInputRect = [](const SDL_Rect*) { count(); };
    t.SDL_GetGlobalMouseState = [](int* x, int* y) {
        *x = g_desk->mouse_x;
        *y = g_desk->mouse_y;
        return g_desk->buttons;
    };
    t.SDL_CreateSystemCursor = [](SDL_SystemCursor) { return reinterpret_cast<SDL_Cursor*>(&g_cursor); };
    t.SDL_CreateColorCursor = [](SDL_Surface*, int, int) { return reinterpret_cast<SDL_Cursor*>(&g_cursor); };
    t.SDL_SetCursor = [](SDL_Cursor*) { count(); };
    t.SDL_FreeCursor = [](SDL_Cursor*) {};
    // Both surface makers answer null, as SDL does on failure, so the code under test gets no
    // surface to draw on from them.
    t.SDL_CreateRGBSurfaceWithFormatFrom = [](void*, int, int, int, int, Uint32) -> SDL_Surface* { return nullptr; };
    t.SDL_CreateRGBSurfaceWithFormat = [](Uint32, int, int, int, Uint32) -> SDL_Surface* { return nullptr; };
    t.SDL_FreeSurface = [](SDL_Surface*) {};
    // The caller gets its own copy and gives it back through SDL_free, which is std::free in this
    // table; strdup's memory matches that.
    t.SDL_GetClipboardText = []() { return strdup(g_desk->clipboard.c_str()); };
    t.SDL_SetClipboardText = [](const char* s) {
        g_desk->clipboard = s;
        return 0;
    };
    t.SDL_free = [](void* p) { std::free(p); };
    t.SDL_GetWindowWMInfo = [](SDL_Window*, SDL_SysWMinfo*) { return SDL_FALSE; };
    return t;
}

// The selectors sent to the test's delegates and text view, in order. Tests clear it before the
// step they watch.
std::vector<std::string> g_heard;

objc::Value heard(objc::Object*, objc::Sel cmd, const objc::Value*) {
    g_heard.push_back(cmd->name);
    return objc::Value();
}
objc::Value agrees_to_close(objc::Object*, objc::Sel cmd, const objc::Value*) {
    g_heard.push_back(cmd->name);
    return objc::Value::of(true);
}
objc::Value refuses_to_close(objc::Object*, objc::Sel cmd, const objc::Value*) {
    g_heard.push_back(cmd->name);
    return objc::Value::of(false);
}
// Also records the text that came as the first argument, so one list shows both the order and the
// content of what a text view was sent.
objc::Value takes_text(objc::Object*, objc::Sel cmd, const objc::Value* args) {
    g_heard.push_back(std::string(cmd->name) + " " + appkit::text_of(args[0].object()));
    return objc::Value();
}
objc::Value answers_yes(objc::Object*, objc::Sel, const objc::Value*) { return objc::Value::of(true); }

// Runs the presenter over the fake desktop with a fresh framework for each test. The window helper
// makes framework windows and lets the presenter create their counterparts, tests push SDL events
// onto the desktop's queue, and pump lets the presenter work them off. The results are then read
// on both sides: from the framework's windows and event queue, and from the desktop's records.
class PresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_heard.clear();
        g_desk = &desk;
        table = fake_table();
        // Has to come before the display is opened, which would otherwise go to whatever library
        // table is in use.
        use_table(&table);
        appkit::init();
        app = appkit::Application::shared_with_class(nullptr);
        objc::Class* d = objc::allocate_class_pair(objc::get_class("NSObject"), "PresenterTestDelegate");
        const appkit::Selectors& s = appkit::sels();
        for (objc::Sel m : {s.window_did_move, s.window_did_resize, s.window_will_close, s.window_did_become_key,
                            s.window_did_resign_key, s.window_did_end_live_resize})
            objc::add_method(d, m, heard, "v@:@");
        objc::add_method(d, s.window_should_close, agrees_to_close, "B@:@");
        objc::register_class_pair(d);
        // Inherits the recording methods and replaces only the answer to closing, so a refusal is
        // recorded like an agreement.
        objc::Class* r = objc::allocate_class_pair(objc::get_class("PresenterTestDelegate"), "PresenterTestRefuser");
        objc::add_method(r, s.window_should_close, refuses_to_close, "B@:@");
        objc::register_class_pair(r);
        objc::Class* v = objc::allocate_class_pair(objc::get_class("NSView"), "PresenterTestTextView");
        objc::add_method(v, s.insert_text_replacement, takes_text, "v@:@{_NSRange=ii}");
        objc::add_method(v, objc::sel("setMarkedText:selectedRange:replacementRange:"), takes_text, "v@:@");
        // Without this the view would not become first responder and the committed and marked text
        // would not get to it.
        objc::add_method(v, s.accepts_first_responder, answers_yes, "B@:");
        objc::register_class_pair(v);
        ASSERT_TRUE(presenter.open_display());
        appkit::set_presenter(&presenter);
        presenter.attach();
    }
    void TearDown() override {
        // The presenter goes first, while the windows it knows still exist. The test's own objects
        // are released before the framework shuts down, and the desktop pointer is cleared last
        // because the fake functions use it.
        presenter.detach();
        appkit::set_presenter(nullptr);
        for (objc::Object* o : owned) objc::release(o);
        appkit::shutdown();
        use_table(nullptr);
        g_desk = nullptr;
    }

    // A window whose content's top left is at `top_left` on the screen.
    appkit::Window* window(objc::Point top_left, objc::Size size, const char* delegate = "PresenterTestDelegate") {
        // Tests give places from the screen's top left, while the framework counts from the bottom
        // left; the rectangle is turned over here.
        objc::Rect content = appkit::flip_rect(objc::Rect{top_left, size});
        auto* w = appkit::Window::make(content, appkit::STYLE_TITLED | appkit::STYLE_CLOSABLE | appkit::STYLE_RESIZABLE);
        // Closing must not release the window, because tests read it afterwards and TearDown
        // releases it from the owned list.
        w->released_when_closed = false;
        objc::Object* d = objc::alloc(objc::get_class(delegate));
        owned.push_back(d);
        owned.push_back(w);
        w->delegate = d->id;
        w->make_key_and_order_front();
        pump();  // the library's window comes at the next pass
        return w;
    }
    // Top-left of the content on the screen, as the language layer counts.
    objc::Point content_top_left(appkit::Window* w) {
        objc::Rect c = w->content_rect();
        // The top edge is the origin plus the height, measured down from the screen's 900 points.
        return objc::Point{c.origin.x, 900 - (c.origin.y + c.size.height)};
    }
    void pump() {
        // Runs passes until one reports no input. The limit of 100 keeps a presenter that reports
        // input for ever from hanging the test.
        for (int i = 0; i < 100 && presenter.collect_input(); ++i) {
        }
    }

    FakeDesktop desk;
    Table table;
    SdlPresenter presenter;
    appkit::Application* app = nullptr;
    std::vector<objc::Object*> owned;
};

TEST_F(PresenterTest, ScreensComeFromTheDisplays) {
    const std::vector<appkit::Screen*>& screens = appkit::screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0]->frame, objc::make_rect(0, 0, 1440, 900));
    // The visible frame is 30 points shorter but still starts at y 0, because the framework counts
    // from the bottom and the panel is at the top.
    EXPECT_EQ(screens[0]->visible_frame, objc::make_rect(0, 0, 1440, 870));  // a panel's 30 points at the top
    EXPECT_EQ(screens[0]->resolution, (objc::Size{96, 96}));
    EXPECT_EQ(screens[0]->number, 1);
}

TEST_F(PresenterTest, AWindowManagerThatPlacesWindowsItsOwnWayGivesTheFrameworkTheRealFrame) {
    struct Case {
        int place_x, place_y;   // where the window manager puts new windows (-1: where asked)
        int max_w, max_h;       // the largest client area it grants
        objc::Point asked;      // content top left
        objc::Size size;
        objc::Point got;
        objc::Size got_size;
        bool moved;
    };
    const Case cases[] = {
        {-1, -1, INT_MAX, INT_MAX, {200, 200}, {640, 480}, {200, 200}, {640, 480}, false},
        {30, 60, INT_MAX, INT_MAX, {200, 200}, {640, 480}, {30, 60}, {640, 480}, true},  // a tiling manager's corner
        // It refuses the size: the top stays, so the frame's bottom-left origin moves.
        {-1, -1, 500, 400, {10, 20}, {640, 480}, {10, 20}, {500, 400}, true},
    };
    // In the last case the content's top stays at 20 while its height drops from 480 to 400. Its
    // bottom, counted from below, goes from 900 - 500 = 400 to 900 - 420 = 480, so the framework
    // reports a move although the user sees none.
    for (const Case& c : cases) {
        desk.place_x = c.place_x;
        desk.place_y = c.place_y;
        desk.max_w = c.max_w;
        desk.max_h = c.max_h;
        g_heard.clear();
        appkit::Window* w = window(c.asked, c.size);
        ASSERT_NE(presenter.library_window(w), nullptr);
        pump();
        EXPECT_EQ(content_top_left(w), c.got) << c.place_x;
        EXPECT_EQ(w->content_rect().size, c.got_size) << c.place_x;
        bool moved = std::find(g_heard.begin(), g_heard.end(), "windowDidMove:") != g_heard.end();
        EXPECT_EQ(moved, c.moved) << c.place_x;
        w->close();
    }
}

TEST_F(PresenterTest, TheProgramsFrameChangesReachTheWindowAndTheDesktopsAnswerComesBack) {
    appkit::Window* w = window({100, 100}, {400, 300});
    pump();
    // Stays valid because this test makes no further window.
    const FakeDesktop::Win& win = desk.windows.back();
    EXPECT_EQ(win.x, 100);
    EXPECT_EQ(win.y, 100);
    // The program moves and grows it.
    w->set_frame_top_left(objc::Point{150, 900 - 50});
    w->set_content_size(objc::Size{500, 350});
    pump();
    EXPECT_EQ(win.x, 150);
    EXPECT_EQ(win.w, 500);
    EXPECT_EQ(win.h, 350);
    // The user drags it; then the desktop shrinks it.
    desk.push(window_event(win.id, SDL_WINDOWEVENT_MOVED, 300, 400));
    desk.push(window_event(win.id, SDL_WINDOWEVENT_SIZE_CHANGED, 320, 240));
    g_heard.clear();
    pump();
    // A move and a size change from the same pass must both arrive: the size change keeps the top
    // left that the move has just set, though it changes the frame's bottom-left origin.
    EXPECT_EQ(content_top_left(w), (objc::Point{300, 400}));
    EXPECT_EQ(w->content_rect().size, (objc::Size{320, 240}));
    EXPECT_NE(std::find(g_heard.begin(), g_heard.end(), "windowDidMove:"), g_heard.end());
    EXPECT_NE(std::find(g_heard.begin(), g_heard.end(), "windowDidResize:"), g_heard.end());
    // What the framework took is not sent back.
    size_t uploads = desk.uploads.size();
    int before_x = win.x;
    pump();
    // The frame taken from the desktop must not be sent back to it as a request. If it were, the
    // two sides could keep correcting each other.
    EXPECT_EQ(win.x, before_x);
    (void)uploads;
    // A size the framework cannot take (0x0) is kept at its smallest.
    desk.push(window_event(win.id, SDL_WINDOWEVENT_SIZE_CHANGED, 0, 0));
    pump();
    EXPECT_EQ(w->content_rect().size, (objc::Size{1, 1}));
}

// The window manager's drag of an edge holds the button: each new size is
// a step of a live resize, which ends at the pass that finds the button
// released. A size change with no button held (the keyboard, a tiling
// manager) is a resize of its own; a move drag is no resize at all.
TEST_F(PresenterTest, AResizeTheWindowManagerDragsEndsWhenTheButtonIsReleased) {
    appkit::Window* w = window({100, 100}, {400, 300});
    const FakeDesktop::Win& win = desk.windows.back();
    auto heard_count = [](const char* what) { return std::count(g_heard.begin(), g_heard.end(), what); };
    g_heard.clear();
    desk.buttons = 1;
    desk.push(window_event(win.id, SDL_WINDOWEVENT_SIZE_CHANGED, 420, 310));
    pump();
    desk.push(window_event(win.id, SDL_WINDOWEVENT_SIZE_CHANGED, 440, 320));
    // A move in the middle of the drag, as when the left or top edge is pulled, must neither count
    // as a resize nor end the live one.
    desk.push(window_event(win.id, SDL_WINDOWEVENT_MOVED, 120, 100));
    pump();
    EXPECT_EQ(heard_count("windowDidResize:"), 2);
    EXPECT_EQ(heard_count("windowDidEndLiveResize:"), 0);
    EXPECT_TRUE(w->in_live_resize());
    desk.buttons = 0;
    // Nothing is queued for this pass. The end of the resize is found by asking for the buttons,
    // since a window manager's drag sends the program no release event.
    pump();
    EXPECT_EQ(heard_count("windowDidEndLiveResize:"), 1);
    EXPECT_FALSE(w->in_live_resize());
    EXPECT_EQ(w->content_rect().size, (objc::Size{440, 320}));

    g_heard.clear();
    desk.push(window_event(win.id, SDL_WINDOWEVENT_SIZE_CHANGED, 450, 330));
    pump();
    EXPECT_EQ(heard_count("windowDidResize:"), 1);
    // With no button held the size change is complete in itself, so its end is reported along with
    // it.
    EXPECT_EQ(heard_count("windowDidEndLiveResize:"), 1);
    g_heard.clear();
    desk.buttons = 1;
    desk.push(window_event(win.id, SDL_WINDOWEVENT_MOVED, 200, 150));
    pump();
    desk.buttons = 0;
    pump();
    EXPECT_EQ(g_heard, (std::vector<std::string>{"windowDidMove:"}));
}

TEST_F(PresenterTest, OnlyTheAreaADisplayPassDrewIsUploaded) {
    appkit::Window* w = window({0, 0}, {300, 200});
    auto* v = objc::alloc_as<appkit::View>(appkit::classes().view);
    v->init_with_frame(objc::make_rect(10, 20, 30, 40));  // bottom-left origin inside the content
    w->content_view()->add_subview(v);
    // Gives up the test's own hold; the content view keeps the subview alive for the steps below.
    objc::release(v);
    w->display_pass();
    ASSERT_FALSE(desk.uploads.empty());
    // The first pass sends the whole content, below the framework's own title bar rows.
    EXPECT_EQ(desk.uploads.back().w, 300);
    EXPECT_EQ(desk.uploads.back().h, 200);
    // Leaves only the next pass in the list, where one dirty view must give exactly one upload.
    desk.uploads.clear();
    v->set_needs_display(true);
    w->display_pass();
    ASSERT_EQ(desk.uploads.size(), 1u);
    const SDL_Rect& r = desk.uploads[0];
    EXPECT_EQ(r.x, 10);
    // The view's y of 20 counts from the bottom, so its top row is 200 - 20 - 40 = 140 from the
    // top of the content.
    EXPECT_EQ(r.y, 200 - 20 - 40);  // top-left in the content
    EXPECT_EQ(r.w, 30);
    EXPECT_EQ(r.h, 40);
    // A minimised window presents nothing and keeps what it missed.
    int presents = desk.presents;
    w->miniaturize();
    pump();
    v->set_needs_display(true);
    w->display_pass();
    EXPECT_EQ(desk.presents, presents);
}

TEST_F(PresenterTest, KeysReachTheQueueAndTextWithoutAKeyTheInputContext) {
    appkit::Window* w = window({0, 0}, {300, 200});
    auto* v = objc::alloc_as<appkit::View>(objc::get_class("PresenterTestTextView"));
    v->init_with_frame(objc::make_rect(0, 0, 300, 200));
    w->content_view()->add_subview(v);
    objc::release(v);
    ASSERT_TRUE(w->make_first_responder(v));
    uint32_t id = desk.windows.back().id;
    g_heard.clear();
    // Keys of no window of the library go to the key window.
    desk.push(key(SDL_KEYDOWN, SDL_SCANCODE_C, 'c', KMOD_LCTRL, 0));
    // Comes straight after the Control+C press but names another window, and must come out as a
    // commit and not be taken as the text of that press.
    desk.push(text("\xC3\xA9", id));
    SDL_Event compose{};
    compose.type = SDL_TEXTEDITING;
    compose.edit.windowID = id;
    std::strcpy(compose.edit.text, "ni");
    desk.push(compose);
    pump();
    // Only the press goes through the application's queue; the commit and the composition were
    // sent directly to the view and are in the heard list instead.
    ASSERT_EQ(app->queue.size(), 1u);
    appkit::Event* e = app->queue.front();
    EXPECT_EQ(e->type, appkit::KEY_DOWN);
    EXPECT_EQ(e->window_number, int64_t(w->id));
    EXPECT_EQ(e->key_code, 0x08);
    EXPECT_EQ(e->characters, "\x03");
    EXPECT_EQ(g_heard, (std::vector<std::string>{"insertText:replacementRange: \xC3\xA9",
                                                 "setMarkedText:selectedRange:replacementRange: ni"}));
}

TEST_F(PresenterTest, PointerEventsArePlacedInTheWindowAndStormsStayBounded) {
    appkit::Window* w = window({0, 0}, {300, 200});
    uint32_t id = desk.windows.back().id;
    // Far more moves than the queue should ever hold. The presenter takes them in several passes
    // and folds each pass's moves, so the queue stays at 256 or less while the last place is kept.
    for (int i = 0; i < 10000; ++i) desk.push(motion(i % 300, i % 200, 0, id));
    int passes = 0;
    size_t most = 0;
    while (presenter.collect_input()) {
        passes++;
        most = std::max(most, app->queue.size());
        ASSERT_LT(passes, 1000);
    }
    EXPECT_LE(most, 256u);
    ASSERT_FALSE(app->queue.empty());
    appkit::Event* last = app->queue.back();
    EXPECT_EQ(last->type, appkit::MOUSE_MOVED);
    // The last event is at (99, 199) from the window's top left. That is y 200 - 199 = 1 in the
    // window and 900 - 199 = 701 on the screen.
    EXPECT_EQ(last->location, (objc::Point{9999 % 300, 200 - 9999 % 200}));
    EXPECT_EQ(presenter.pointer_location(), (objc::Point{9999 % 300, 900 - 9999 % 200}));
    (void)w;
}

TEST_F(PresenterTest, TheEndOfTheDisplayAsksEveryWindowToCloseAndThenClosesThem) {
    appkit::Window* a = window({0, 0}, {300, 200});
    appkit::Window* b = window({400, 0}, {300, 200}, "PresenterTestRefuser");
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    desk.push(quit);
    g_heard.clear();
    // One pass and not a pump, because the state between asking and closing is what the next lines
    // look at.
    presenter.collect_input();
    EXPECT_TRUE(desk.lost);
    EXPECT_EQ(std::count(g_heard.begin(), g_heard.end(), "windowShouldClose:"), 2);
    EXPECT_TRUE(a->closed);
    // The refusal holds for this pass only. The display is gone, so the next pass closes the
    // window all the same.
    EXPECT_FALSE(b->closed);
    EXPECT_FALSE(presenter.has_input());
    presenter.collect_input();
    EXPECT_TRUE(b->closed);
    // Closing both windows must work without a single counted library call, though the library's
    // windows still belonged to them.
    EXPECT_EQ(desk.calls_after_loss, 0);
    // Drawing and menus no longer reach the library either.
    EXPECT_EQ(presenter.menu_shown(nullptr, objc::Point{0, 0}), -1);
    EXPECT_EQ(desk.calls_after_loss, 0);
}

// While the program computes: the input is held for the next pass in
// order (motion folded), the uncovered window shown again, Ctrl+C taken as
// the interrupt key, a close request told once and taken when asked.
TEST_F(PresenterTest, WhileTheProgramComputesInputIsHeldAndOnlyCtrlCAndClosesAreTold) {
    appkit::Window* w = window({0, 0}, {300, 200});
    uint32_t id = desk.windows.back().id;
    pump();
    // Queues a key, fifty moves, the interrupt key, an exposure and one more key, so that a single
    // call has to sort out each kind.
    desk.push(key(SDL_KEYDOWN, SDL_SCANCODE_A, 'a', 0, id));
    for (int i = 0; i < 50; ++i) desk.push(motion(i, i, 0, id));
    desk.push(key(SDL_KEYDOWN, SDL_SCANCODE_C, 'c', KMOD_LCTRL, id));
    desk.push(window_event(id, SDL_WINDOWEVENT_EXPOSED));
    desk.push(key(SDL_KEYDOWN, SDL_SCANCODE_B, 'b', 0, id));
    int presents = desk.presents;
    appkit::BusyInput asked;
    presenter.keep_alive(false, &asked);
    EXPECT_TRUE(asked.interrupt);
    EXPECT_TRUE(asked.close.empty());
    EXPECT_TRUE(desk.queue.empty());
    EXPECT_TRUE(app->queue.empty());
    // The exposed event leads to exactly one present: the picture already uploaded is shown again
    // without the program drawing.
    EXPECT_EQ(desk.presents, presents + 1);

    desk.push(window_event(id, SDL_WINDOWEVENT_CLOSE));
    appkit::BusyInput again;
    // With false a close request is reported once and stays pending, which is why the next call
    // finds nothing new. With true it is reported again and taken.
    presenter.keep_alive(false, &again);
    EXPECT_FALSE(again.interrupt);
    EXPECT_EQ(again.close, (std::vector<objc::Id>{w->id}));
    appkit::BusyInput once;
    presenter.keep_alive(false, &once);
    EXPECT_TRUE(once.close.empty());
    appkit::BusyInput taken;
    presenter.keep_alive(true, &taken);
    EXPECT_EQ(taken.close, (std::vector<objc::Id>{w->id}));

    // The next pass: what was held, in order, and what came after it.
    desk.push(key(SDL_KEYDOWN, SDL_SCANCODE_D, 'd', 0, id));
    g_heard.clear();
    pump();
    std::vector<std::string> got;  // keys by their native codes: A 0x00, B 0x0B, D 0x02
    for (appkit::Event* e : app->queue)
        got.push_back(e->type == appkit::KEY_DOWN       ? std::to_string(e->key_code)
                      : e->type == appkit::MOUSE_MOVED ? "move"
                                                       : "?");
    // A is 0, the fifty moves became one, B is 0x0B = 11, and D came after the busy time. C is
    // missing because it was used up as the interrupt.
    EXPECT_EQ(got, (std::vector<std::string>{"0", "move", "11", "2"}));
    // The close was taken by the last busy call, so the normal pass must not ask the window a
    // second time.
    EXPECT_EQ(std::count(g_heard.begin(), g_heard.end(), "windowShouldClose:"), 0);
    EXPECT_FALSE(w->closed);
}

// A pop-up's menu: "one", "two", "three", none with an action (a pop-up's
// items are its own choices), "two" the chosen one.
appkit::Menu* list_menu(std::vector<objc::Object*>& owned) {
    appkit::Menu* m = appkit::Menu::make("");
    owned.push_back(m);
    // The items have no action, and a menu that enables its items by their actions would offer
    // none of them.
    m->autoenables = false;
    for (const char* title : {"one", "two", "three"}) {
        appkit::MenuItem* item = appkit::MenuItem::make(title, nullptr, "");
        m->add_item(item);
        objc::release(item);
    }
    m->items[1]->state = appkit::STATE_ON;
    m->highlighted = m->items[1]->id;
    return m;
}

// The row's middle, from the top of its menu's panel (4 points of margin,
// rows of 20).
int row_y(int row) { return 4 + 20 * row + 10; }

TEST_F(PresenterTest, APopUpMenuIsATransientMenuWindowThatReachesPastItsWindow) {
    window({100, 100}, {200, 48});
    uint32_t parent = desk.windows.back().id;
    appkit::Menu* m = list_menu(owned);
    size_t before = desk.windows.size();
    // Under the window's bottom left corner, in the framework's screen
    // coordinates; nothing queued: the fake desktop's user gives up.
    EXPECT_EQ(presenter.menu_shown(m, objc::Point{100, 900 - 148}), -1);
    ASSERT_EQ(desk.windows.size(), before + 1);
    const FakeDesktop::Win& pop = desk.windows.back();
    EXPECT_TRUE(pop.flags & SDL_WINDOW_POPUP_MENU);
    EXPECT_TRUE(pop.flags & SDL_WINDOW_BORDERLESS);
    EXPECT_TRUE(pop.flags & SDL_WINDOW_SKIP_TASKBAR);
    EXPECT_EQ(pop.transient_for, parent);
    EXPECT_EQ(pop.x, 100);
    EXPECT_EQ(pop.y, 148);
    // All three rows show, below the window's 48 points.
    EXPECT_GE(pop.h, 3 * 20);
    // The window's record outlives the window, so its flags and place can be checked after the
    // menu has closed.
    EXPECT_TRUE(pop.destroyed);
}

TEST_F(PresenterTest, APopUpMenuIsChosenFromByMouseAndByKeys) {
    window({100, 100}, {200, 48});
    uint32_t parent = desk.windows.back().id;
    appkit::Menu* m = list_menu(owned);
    struct Case {
        const char* what;
        // A function and not a list, because the events need the id of a window that does not
        // exist until the menu opens.
        std::vector<SDL_Event> (*input)(uint32_t pop, uint32_t parent);
        int picked;
    };
    const Case cases[] = {
        {"a click on an item",
         [](uint32_t pop, uint32_t) {
             return std::vector<SDL_Event>{motion(30, row_y(0), 0, pop), button(SDL_MOUSEBUTTONDOWN, 1, 30, row_y(0), 1, pop),
                                           button(SDL_MOUSEBUTTONUP, 1, 30, row_y(0), 1, pop)};
         },
         0},
        {"the press that opened it dragged past the window and released on an item",
         [](uint32_t, uint32_t parent) {
             // The parent still receives the events of a drag that began in it. Its 48 points are
             // added because the panel starts at its bottom: 48 + 54 = 102 in the parent is 54 in
             // the panel, the middle of row 2.
             return std::vector<SDL_Event>{motion(30, 48 + row_y(2), SDL_BUTTON_LMASK, parent),
                                           button(SDL_MOUSEBUTTONUP, 1, 30, 48 + row_y(2), 1, parent)};
         },
         2},
        {"the release of the press that opened it, at once, chooses nothing",
         [](uint32_t pop, uint32_t) { return std::vector<SDL_Event>{button(SDL_MOUSEBUTTONUP, 1, 30, row_y(2), 1, pop)}; },
         -1},
        {"a click elsewhere closes it",
         [](uint32_t, uint32_t parent) {
             // At y 10 the press is inside the parent and above the panel, which starts at 48.
             return std::vector<SDL_Event>{button(SDL_MOUSEBUTTONDOWN, 1, 150, 10, 1, parent)};
         },
         -1},
        {"Down from the chosen item, Return",
         [](uint32_t, uint32_t) {
             return std::vector<SDL_Event>{key(SDL_KEYDOWN, SDL_SCANCODE_DOWN, SDLK_DOWN),
                                           key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN)};
         },
         2},
        {"Up, Up wraps round to the last, Space",
         [](uint32_t, uint32_t) {
             // Starts from the chosen row 1: the first Up goes to 0 and the second wraps round to
             // 2.
             return std::vector<SDL_Event>{key(SDL_KEYDOWN, SDL_SCANCODE_UP, SDLK_UP), key(SDL_KEYDOWN, SDL_SCANCODE_UP, SDLK_UP),
                                           key(SDL_KEYDOWN, SDL_SCANCODE_SPACE, SDLK_SPACE)};
         },
         2},
        {"typing the start of a label",
         [](uint32_t, uint32_t) {
             return std::vector<SDL_Event>{text("o"), key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN)};
         },
         0},
        {"a first letter typed again goes on to the next label with it",
         [](uint32_t, uint32_t) {
             // The highlight starts on "two", which the first t fits already; the second goes on
             // to "three", row 2.
             return std::vector<SDL_Event>{text("t"), text("t"), key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN)};
         },
         2},
        {"letters no label starts with change nothing",
         [](uint32_t, uint32_t) {
             return std::vector<SDL_Event>{text("x"), key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN)};
         },
         1},
        {"Escape", [](uint32_t, uint32_t) { return std::vector<SDL_Event>{key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)}; },
         -1},
    };
    for (const Case& c : cases) {
        uint32_t pop = uint32_t(desk.windows.size() + 1);  // the next window the desktop makes
        // Everything is queued before the menu opens, since showing it runs its own event loop and
        // returns only with an answer.
        for (const SDL_Event& e : c.input(pop, parent)) desk.push(e);
        EXPECT_EQ(presenter.menu_shown(m, objc::Point{100, 900 - 148}), c.picked) << c.what;
        // An event left over would mean the menu closed too early, or on another event than the
        // one meant.
        EXPECT_TRUE(desk.queue.empty()) << c.what;
        desk.queue.clear();
    }
}

TEST_F(PresenterTest, AMenuShowsHiddenItemsNotAndOffersOnlyWhatItsKindAllows) {
    appkit::Menu* m = list_menu(owned);
    // A pull-down's title item keeps its index but takes no room.
    m->items[0]->hidden = true;
    MenuPanel p = layout_menu(m, 10, 10, Bounds{0, 0, 1440, 900});
    ASSERT_EQ(p.rows.size(), 3u);
    EXPECT_FALSE(choosable(p, 0));
    EXPECT_EQ(p.rows[1].y, 4);
    // The panel starts at y 10, so the middle of the first visible place is 10 + 14 = 24, and it
    // belongs to row 1 because the hidden row 0 takes no height.
    EXPECT_EQ(row_at(p, 20, 10 + row_y(0)), 1);
    EXPECT_TRUE(p.rows[1].checked);
    EXPECT_EQ(initial_row(p, m), 1);
    // Two visible rows of 20 between margins of 4 make 48.
    EXPECT_EQ(p.h, 4 + 2 * 20 + 4);
    // An enabling menu (a context menu's) offers only items with an action
    // someone answers: here the application answers terminate: but has
    // no about panel.
    m->autoenables = true;
    m->items[0]->hidden = false;
    m->items[0]->action = objc::sel("terminate:");
    m->items[0]->target = app->id;
    m->items[2]->action = objc::sel("orderFrontStandardAboutPanel:");
    m->items[2]->target = app->id;
    p = layout_menu(m, 10, 10, Bounds{0, 0, 1440, 900});
    EXPECT_TRUE(choosable(p, 0));
    EXPECT_FALSE(choosable(p, 1));
    EXPECT_FALSE(choosable(p, 2));
    // The highlighted item has no action and cannot be chosen, so no row is highlighted at first.
    EXPECT_EQ(initial_row(p, m), -1);
    m->items[0]->hidden = true;
    // A panel that would leave the bounds moves back into them.
    m->autoenables = false;
    p = layout_menu(m, 1430, 890, Bounds{0, 30, 1440, 870});
    // The usable area ends at 0 + 1440 and 30 + 870 = 900, so a panel asked for at (1430, 890) is
    // pushed left and up until it touches both edges.
    EXPECT_EQ(p.x + p.w, 1440);
    EXPECT_EQ(p.y + p.h, 900);
    p = layout_menu(m, -50, 0, Bounds{0, 30, 1440, 870});
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 30);
}

// A panel on the desktop is a window of the framework's controls, shown as
// any other and answered by the user's input: here the name of a file
// typed into its path field and Return.
TEST_F(PresenterTest, APanelIsAWindowOnTheDesktopAnsweredByTheUsersInput) {
    window({100, 100}, {300, 200});
    uint32_t parent = desk.windows.back().id;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kov-presenter-panel-XXXXXX";
    // mkdtemp writes the real name over the X characters in place, so dir holds the path of the
    // new directory from here on.
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    // Makes the empty file whose name is typed into the panel below.
    std::fclose(std::fopen((dir + "/a.kov").c_str(), "w"));
    struct Case {
        const char* what;
        bool typed;
        bool ok;
    };
    for (const Case& c : {Case{"a name typed, Return", true, true}, Case{"Escape", false, false}}) {
        auto* p = objc::alloc_as<appkit::SavePanel>(appkit::classes().open_panel);
        // The panel is handed to the presenter and closed there, but it is this test that releases
        // it at the end of each round.
        p->released_when_closed = false;
        p->directory = dir;
        size_t before = desk.windows.size();
        uint32_t pop = uint32_t(before + 1);  // the panel's window, the next the desktop makes
        int focus_given = desk.focus_given;
        if (c.typed) {
            // A late focus event of the window the panel opened over: the
            // keys stay with the panel, and the desktop is told so.
            desk.push(window_event(parent, SDL_WINDOWEVENT_FOCUS_GAINED));
            // Window 0 stands for no window, so the text and Return go to the key window, which
            // must be the panel although its parent reported the focus last.
            desk.push(text("a.kov", 0));
            desk.push(key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, 0, 0));
            desk.push(key(SDL_KEYUP, SDL_SCANCODE_RETURN, SDLK_RETURN, 0, 0));
        }
        // Also what ends a run that failed to answer.
        desk.push(key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, pop));
        desk.push(key(SDL_KEYUP, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, pop));
        appkit::PanelAnswer a = presenter.panel_shown(appkit::PanelKind::OPEN, p);
        EXPECT_EQ(a.ok, c.ok) << c.what;
        if (c.typed) {
            EXPECT_GT(desk.focus_given, focus_given) << c.what;
        }
        EXPECT_EQ(a.paths, c.ok ? std::vector<std::string>{dir + "/a.kov"} : std::vector<std::string>{}) << c.what;
        ASSERT_GT(desk.windows.size(), before) << c.what;
        EXPECT_EQ(desk.windows[before].title, "Open") << c.what;
        // The library's window is taken away by a pass after the panel has closed, not by the
        // answer itself.
        pump();
        EXPECT_TRUE(desk.windows[before].destroyed) << c.what;
        // Leftovers such as the unused Escape would answer the next round's panel. The events in
        // the application's queue are owned by it and must be released before the list is cleared.
        desk.queue.clear();
        for (appkit::Event* e : app->queue) objc::release(e);
        app->queue.clear();
        objc::release(p);
    }
    std::remove((dir + "/a.kov").c_str());
    // Succeeds only on an empty directory, so the file is removed before it.
    rmdir(dir.c_str());
}

TEST_F(PresenterTest, ClipboardTextIsTheDesktops) {
    EXPECT_TRUE(clipboard::write_text("kov"));
    EXPECT_EQ(desk.clipboard, "kov");
    // Ten mebibytes have to come back whole, so a reader with a fixed limit on the length would
    // fail here.
    desk.clipboard = std::string(10 * 1024 * 1024, 'k');
    std::string back;
    ASSERT_TRUE(clipboard::read_text(&back));
    EXPECT_EQ(back.size(), desk.clipboard.size());
}

}  // namespace
}  // namespace kov::presenter_sdl

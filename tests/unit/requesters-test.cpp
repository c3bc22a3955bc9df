// The requesters on the test driver: the file, folder and font requesters
// answered from the panel queue, the colour picker's window driven with
// clicks, keys and typing (its canvas drawn and picked from, its sliders,
// fields, recent colours and resizing), and alert.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "backend/gui.h"
#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/appkit/panels.h"
#include "platform/presenter/test-driver.h"
#include "tests/unit/gui-fixture.h"

namespace kov::test {
namespace {

using appkit::PanelAnswer;
using appkit::Point;
using appkit::Window;

PanelAnswer paths(std::vector<std::string> p) {
    PanelAnswer a;
    a.ok = true;
    a.paths = std::move(p);
    return a;
}

// `dialog` is the newest window, set by every step. The picker's faces
// come in this order: canvas, slider panel, name entry, hex entry, Cancel,
// OK; the slider panel's: the preview, then the label, bar and number of
// each channel. `five` and `a-string` hold values no entry takes as a
// colour.
constexpr const char* kSetup =
    "dialog: none\n"
    "name-entry: does [pick dialog/pane 3]  hex-entry: does [pick dialog/pane 4]\n"
    "hex-text: does [get in hex-entry 'text]\n"
    "texts: does [reduce [get in name-entry 'text hex-text]]\n"
    "number: func [ch] [get in pick dialog/pane/2/pane 3 * ch + 1 'text]\n"
    "press-return: func [face] [send-event [type: 'key key: #\"^M\" face: face]]\n"
    "five: 1.2.3.4.5  a-string: \"red\"\n"
    // A pixel of the window's picture in content coordinates, and whether
    // two colours are within 8 of each other in every component.
    "shot: bar-h: none\n"
    "snap: does [shot: to image! dialog  bar-h: shot/size/y - dialog/size/y]\n"
    "pixel: func [x y] [pick shot as-pair x + 1 bar-h + y + 1]\n"
    "near?: func [a b] [all [8 >= absolute a/1 - b/1  8 >= absolute a/2 - b/2  8 >= absolute a/3 - b/3]]\n"
    // The knob's white ring, 7 points left and right of its centre (a
    // point either way, as the ring is drawn smoothly).
    "whitish?: func [x y] [to logic! any [near? pixel x - 1 y white near? pixel x y white near? pixel x + 1 y white]]\n"
    "ring?: func [x y] [to logic! all [whitish? x - 7 y whitish? x + 7 y]]";

// Where the picker's parts lie in its window (content coordinates): the
// canvas at the window's top left, its plane at 10x10 (308x228 at the
// first size), two palette rows of 14-point columns from y 250, the recent
// strip from 66x286; the slider panel from 330x0.
constexpr Point kNameEntry{20, 325};
constexpr Point kCancel{446, 327};
constexpr Point kOk{540, 327};
Point plane(double saturation, double value) { return {10 + 308 * saturation, 10 + 228 * (1 - value)}; }
Point swatch(int i) { return {16.0 + 14 * ((i - 1) % 22), i > 22 ? 270.0 : 256.0}; }
Point recent(int i) { return {72.0 + 14 * (i - 1), 292}; }
Point bar(int channel, double level) { return {356 + 10 + 156 * level, 72 + 30 * (channel - 1) + 12.0}; }
constexpr Point kOriginal{350, 40};

class RequestersTest : public GuiTest {
protected:
    // The picker lays out and redraws a window of some forty faces at every
    // step: the checking build collects at every 128th safepoint here, not
    // at every one (set after the runtime's start, which sets its own).
    void SetUp() override {
        start(kSetup);
        spacing_ = gc::set_stress_interval(128);
    }
    void TearDown() override {
        GuiTest::TearDown();
        gc::set_stress_interval(spacing_);
    }
    uint32_t spacing_ = 1;

    Window* top() { return driver_->key_window(); }
    static std::string windows() { return run("length? system/view/screens/1/pane"); }
    // What a step reads runs inside the requester's loop: an error there
    // is kept as a value instead of unwinding the loop.
    static std::string in_step(const std::string& code) {
        return run("try [dialog: last system/view/screens/1/pane " + code + "]");
    }
    // Runs `call` while the steps run one per wait of its window's loop;
    // the last step should close the window (an unanswered one closes as
    // cancelled when nothing is left to come).
    std::string answer(const std::string& call, std::initializer_list<std::function<void()>> steps) {
        for (const auto& s : steps) driver_->when_idle(s);
        printed().clear();
        std::string result = run(call);
        // An actor's error is printed, not raised.
        EXPECT_EQ(output(), "") << call;
        return result;
    }
    // Input, each followed by the events it gives.
    void click(Point p) {
        driver_->click(top(), p);
        driver_->pump();
    }
    void key(int code, const char* characters) {
        driver_->key(top(), code, characters);
        driver_->pump();
    }
    // Replaces a field's text as a user does: a click in it, all selected,
    // then the text typed key by key (or Delete for none).
    void retype(Point field, const std::string& text) {
        click(field);
        driver_->key(top(), appkit::KC_A, "a", appkit::kCommandMask);
        if (text.empty()) driver_->key(top(), appkit::KC_DELETE, "\x7f");
        driver_->type(top(), text);
        driver_->pump();
    }
    // A pick accepted with OK; answers the colour.
    std::string pick_with_ok(const std::string& initial) {
        return answer("request-color/color " + initial, {[&] { click(kOk); }});
    }
};

// ---- file, folder and font ----

TEST_F(RequestersTest, FileFolderAndFontRequestersAnswerThePanelsChoiceOrNone) {
    struct Case {
        const char* call;
        PanelAnswer answer;
        const char* result;
    };
    const Case cases[] = {
        {"request-file", paths({"/tmp/a.kov"}), "%/tmp/a.kov"},
        {"request-file/multi", paths({"/tmp/a.kov"}), "[%/tmp/a.kov]"},
        {"request-file/multi", paths({"/tmp/a.kov", "/tmp/b.kov"}), "[%/tmp/a.kov %/tmp/b.kov]"},
        {"request-file/save/multi", paths({"/tmp/a.kov"}), "%/tmp/a.kov"},
        {"request-file/filter [\"Kov\" \"*.kov\" \"odd\"]", paths({"/tmp/a.kov"}), "%/tmp/a.kov"},
        {"request-file", PanelAnswer{}, "none"},
        {"request-dir", paths({"/tmp/d"}), "%/tmp/d/"},
        {"request-dir/multi", paths({"/tmp/d", "/tmp/e/"}), "[%/tmp/d/ %/tmp/e/]"},
        {"request-dir/keep/multi", paths({"/tmp/d"}), "%/tmp/d/"},
        {"request-dir", PanelAnswer{}, "none"},
    };
    for (const Case& c : cases) {
        driver_->queue_panel_answer(c.answer);
        EXPECT_EQ(run(c.call), c.result) << c.call;
    }
    // The queue empty: every requester cancels.
    for (const char* call : {"request-file", "request-dir", "request-font", "request-color/native"}) {
        EXPECT_EQ(run(call), "none") << call;
    }

    PanelAnswer font;
    font.ok = true;
    font.font_name = "DejaVu Serif";
    font.font_size = 15;  // native: 12 × 94 / 72
    font.font_traits = 2;
    driver_->queue_panel_answer(font);
    EXPECT_EQ(run("given: make font! [name: \"DejaVu Sans\" size: 9]  f: request-font/font/mono given  "
                  "reduce [f/name f/size f/style same? f given given/name]"),
              "[\"DejaVu Serif\" 12 bold false \"DejaVu Sans\"]")
        << "a new font object; the one given is only preselected";
}

TEST_F(RequestersTest, TheFileRequestersPassTitleNameAndFilterToThePanel) {
    run("request-file/save/title/file \"Save it\" %/tmp/doc.txt");
    auto* panel = dynamic_cast<appkit::SavePanel*>(driver_->last_panel());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->title, "Save it");
    EXPECT_EQ(panel->name_field, "doc.txt");
    EXPECT_EQ(panel->directory, "/tmp");

    run("request-dir/title/dir \"Where\" %/tmp/");
    panel = dynamic_cast<appkit::SavePanel*>(driver_->last_panel());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->title, "Where");
    EXPECT_EQ(panel->directory, "/tmp/");
    EXPECT_TRUE(panel->can_choose_directories);

    // An odd last name is dropped; a name that is no string is refused
    // before any panel opens.
    run("request-file/filter [\"Kov\" \"*.kov\" \"Odd\"]");
    panel = dynamic_cast<appkit::SavePanel*>(driver_->last_panel());
    ASSERT_TRUE(panel);
    auto* popup = objc::resolve_as<appkit::PopUpButton>(panel->accessory);
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->item_menu()->items.size(), 1u);
    int shown = driver_->panels_shown();
    EXPECT_EQ(run("e: try [request-file/filter [\"Kov\" 5]]  reduce [e/id e/arg1]"), "[invalid-arg 5]");
    EXPECT_EQ(driver_->panels_shown(), shown);
}

// ---- the colour picker: answers and the recent colours ----

TEST_F(RequestersTest, ThePickerAnswersByItsKeysButtonsAndCloseButton) {
    struct Case {
        const char* name;
        std::function<void()> act;
        const char* result;
    };
    const Case cases[] = {
        {"Return", [this] { key(appkit::KC_RETURN, "\r"); }, "10.20.30"},
        {"Escape", [this] { key(appkit::KC_ESCAPE, "\x1b"); }, "none"},
        {"OK", [this] { click(kOk); }, "10.20.30"},
        {"Cancel", [this] { click(kCancel); }, "none"},
        {"the close button", [this] { driver_->click_close_button(top()); }, "none"},
    };
    for (const Case& c : cases) {
        std::string before, after;
        EXPECT_EQ(answer("request-color/color 10.20.30",
                         {[&] {
                             before = windows();
                             c.act();
                             after = windows();
                         }}),
                  c.result)
            << c.name;
        EXPECT_EQ(before + " " + after, "1 0") << c.name << ": the picker closes at once";
    }
    // Without /color the picker starts from white.
    EXPECT_EQ(answer("request-color", {[&] { key(appkit::KC_RETURN, "\r"); }}), "255.255.255");
}

TEST_F(RequestersTest, TheRecentColoursKeepTheEighteenNewestPicksNewestFirst) {
    // The strip's colours, read by clicking each slot in turn: a slot
    // without a colour picks nothing.
    auto strip = [&] {
        std::string slots;
        answer("request-color/color 1.1.1", {[&] {
                   for (int i = 1; i <= 18; i++) {
                       click(recent(i));
                       slots += in_step("hex-text") + " ";
                   }
                   key(appkit::KC_ESCAPE, "\x1b");
               }});
        return slots;
    };
    auto expected = [](std::vector<int> reds) {
        std::string s;
        for (int r : reds) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "\"#%02X0000\" ", r);
            s += hex;
        }
        return s;
    };
    // The list itself, read without the picker's window.
    const std::string kept = "get in context? first body-of :request-color 'recent";
    EXPECT_EQ(run(kept), "[]") << "empty at first";

    // Seventeen picks are seeded straight into the list, newest first, as
    // the picker leaves them; the eighteenth and nineteenth go through the
    // picker, so the oldest has to drop to keep eighteen.
    std::string seeded = "[";
    for (int r = 26; r >= 10; r--) seeded += std::to_string(r) + ".0.0" + (r > 10 ? " " : "]");
    run("append clear " + kept + " " + seeded);
    for (int r = 27; r <= 28; r++) EXPECT_EQ(pick_with_ok(std::to_string(r) + ".0.0"), std::to_string(r) + ".0.0");
    std::string newest_kept = "[";
    std::vector<int> newest;
    for (int r = 28; r >= 11; r--) {
        newest.push_back(r);
        newest_kept += std::to_string(r) + ".0.0" + (r > 11 ? " " : "]");
    }
    EXPECT_EQ(run(kept), newest_kept) << "19 picks keep the 18 latest";

    // A pick already there moves to the front, once; a cancelled one
    // changes nothing.
    EXPECT_EQ(pick_with_ok("20.0.0"), "20.0.0");
    EXPECT_EQ(answer("request-color/color 99.0.0", {[&] { key(appkit::KC_ESCAPE, "\x1b"); }}), "none");
    std::vector<int> moved{20};
    for (int r : newest)
        if (r != 20) moved.push_back(r);
    // The strip shows the list, newest first.
    EXPECT_EQ(strip(), expected(moved));
    EXPECT_EQ(run("length? " + kept), "18") << "nothing kept beyond";
}

// ---- the colour picker: the canvas ----

TEST_F(RequestersTest, TheCanvasPicksFromThePlaneThePaletteAndTheRecentStrip) {
    struct Case {
        const char* name;
        std::function<void()> act;
        const char* result;
    };
    // The recent strip first, while it holds one colour.
    const Case cases[] = {
        {"the recent strip's first", [this] { click(recent(1)); }, "1.2.3"},
        {"an empty recent slot", [this] { click(recent(2)); }, "255.0.0"},
        // From red: saturation and value from the point's place in the plane.
        {"the plane's middle", [this] { click(plane(0.5, 0.75)); }, "191.96.96"},
        {"the plane's top edge", [this] { click(plane(0.25, 1)); }, "255.191.191"},
        {"the plane's left edge", [this] { click(plane(0, 0.5)); }, "128.128.128"},
        // A drag goes on outside the plane, held at its edge.
        {"a drag out of the plane",
         [this] {
             driver_->mouse_down(top(), plane(0.5, 0.5));
             driver_->drag(top(), {200, 400});
             driver_->mouse_up(top(), {200, 400});
             driver_->pump();
         },
         "0.0.0"},
        {"swatch 10, orange", [this] { click(swatch(10)); }, "orange"},
        {"swatch 23, black", [this] { click(swatch(23)); }, "black"},
        {"swatch 44, coffee", [this] { click(swatch(44)); }, "coffee"},
    };
    ASSERT_EQ(pick_with_ok("1.2.3"), "1.2.3");
    for (const Case& c : cases) {
        EXPECT_EQ(answer("request-color/color 255.0.0",
                         {[&] {
                             c.act();
                             key(appkit::KC_RETURN, "\r");
                         }}),
                  run(c.result))
            << c.name;
    }
}

TEST_F(RequestersTest, TheCanvasDrawsTheHsvPlaneTheSwatchesAndTheKnob) {
    struct Pixel {
        const char* where;
        Point p;
        std::string colour;
    };
    // The plane of a pure blue: white to blue across, darkening downwards.
    auto blue_plane = [](double saturation, double value) {
        int grey = int(255 * value * (1 - saturation) + 0.5), blue = int(255 * value + 0.5);
        return std::to_string(grey) + "." + std::to_string(grey) + "." + std::to_string(blue);
    };
    std::vector<Pixel> pixels;
    for (double sat : {0.05, 0.5, 0.95})
        for (double val : {0.05, 0.5, 0.95})
            pixels.push_back({"the plane", plane(sat, val), blue_plane(sat, val)});
    pixels.push_back({"swatch 10", swatch(10), "orange"});
    pixels.push_back({"swatch 23", swatch(23), "black"});
    pixels.push_back({"swatch 40", swatch(40), "maroon"});
    answer("request-color/color 0.0.255", {[&] {
               in_step("snap");
               for (const Pixel& px : pixels) {
                   std::string at = std::to_string(int(px.p.x)) + " " + std::to_string(int(px.p.y));
                   EXPECT_EQ(in_step("near? pixel " + at + " " + px.colour), "true")
                       << px.where << " at " << at << ": " << in_step("pixel " + at) << ", not " << px.colour;
               }
               EXPECT_EQ(in_step("ring? 318 10"), "true") << "the knob at full saturation and value";
               // A pick moves the knob.
               click(plane(0.5, 0.5));
               in_step("snap");
               EXPECT_EQ(in_step("ring? 164 124"), "true") << "the knob in the middle";
               EXPECT_EQ(in_step("ring? 318 10"), "false") << "and gone from the corner";
               key(appkit::KC_ESCAPE, "\x1b");
           }});
}

// ---- the colour picker: sliders, fields and the preview ----

TEST_F(RequestersTest, SlidersNumbersAndThePreviewSetTheColour) {
    struct Case {
        const char* name;
        std::function<void()> act;
        const char* result;
    };
    const Case cases[] = {
        {"V bar at half", [this] { click(bar(3, 0.5)); }, "128.0.0"},
        {"G bar at full", [this] { click(bar(5, 1)); }, "255.255.0"},
        {"A bar dragged past its end",
         [this] {
             driver_->mouse_down(top(), bar(7, 0.5));
             driver_->drag(top(), bar(7, 1.3));
             driver_->mouse_up(top(), bar(7, 1.3));
             driver_->pump();
         },
         "255.0.0.255"},
        {"H typed as 180", [this] { retype({558, 84}, "180"); }, "0.255.255"},
        {"B typed as 255", [this] { retype({558, 234}, "255"); }, "255.0.255"},
        {"S typed as a non-number", [this] { retype({558, 114}, "x"); }, "255.0.0"},
        {"the preview's left half after a change",
         [this] {
             click(bar(3, 0.5));
             click(kOriginal);
         },
         "255.0.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(answer("request-color/color 255.0.0",
                         {[&] {
                             c.act();
                             click(kOk);
                         }}),
                  c.result)
            << c.name;
    }
    // The fields follow every change but the one being typed in.
    answer("request-color/color 255.0.0", {[&] {
               EXPECT_EQ(in_step("collect [repeat ch 7 [keep number ch]]"), "[\"0\" \"100\" \"100\" \"255\" \"0\" \"0\" \"0\"]");
               EXPECT_EQ(in_step("texts"), "[\"red\" \"#FF0000\"]");
               click(bar(1, 0.5));
               EXPECT_EQ(in_step("collect [repeat ch 7 [keep number ch]]"), "[\"180\" \"100\" \"100\" \"0\" \"255\" \"255\" \"0\"]");
               EXPECT_EQ(in_step("texts"), "[\"cyan\" \"#00FFFF\"]");
               key(appkit::KC_ESCAPE, "\x1b");
           }});
}

TEST_F(RequestersTest, AcceptedAtOnceThePickerAnswersItsInitialColourAlphaKept) {
    struct Case {
        const char* initial;
        const char* result;
        const char* texts;  // the name and hex entries
        const char* h_and_a;
    };
    const Case cases[] = {
        {"10.20.30", "10.20.30", "[\"10.20.30\" \"#0A141E\"]", "[\"210\" \"0\"]"},
        {"255.0.128", "255.0.128", "[\"255.0.128\" \"#FF0080\"]", "[\"330\" \"0\"]"},
        {"200.40.90.128", "200.40.90.128", "[\"200.40.90.128\" \"#C8285A80\"]", "[\"341\" \"128\"]"},
        {"255.0.0.128", "255.0.0.128", "[\"255.0.0.128\" \"#FF000080\"]", "[\"0\" \"128\"]"},
        {"10.20.30.0", "10.20.30", "[\"10.20.30\" \"#0A141E\"]", "[\"210\" \"0\"]"},
        {"0.0.0.255", "0.0.0.255", "[\"0.0.0.255\" \"#000000FF\"]", "[\"0\" \"255\"]"},
        {"128.128.128", "128.128.128", "[\"gray\" \"#808080\"]", "[\"0\" \"0\"]"},
        {"0.0.0", "0.0.0", "[\"black\" \"#000000\"]", "[\"0\" \"0\"]"},
    };
    for (const Case& c : cases) {
        std::string texts, h_and_a;
        EXPECT_EQ(answer(std::string("request-color/color ") + c.initial,
                         {[&] {
                             texts = in_step("texts");
                             h_and_a = in_step("reduce [number 1 number 7]");
                             key(appkit::KC_RETURN, "\r");
                         }}),
                  c.result)
            << c.initial;
        EXPECT_EQ(texts, c.texts) << c.initial;
        EXPECT_EQ(h_and_a, c.h_and_a) << c.initial;
    }
}

TEST_F(RequestersTest, TextTypedInAnEntryThenReturnAcceptsItsColourOrKeepsTheColour) {
    struct Case {
        const char* typed;
        const char* result;
    };
    const Case cases[] = {
        {"#FF8000", "255.128.0"}, {"FF8000", "255.128.0"}, {"orange", "orange"}, {"#0F0", "0.255.0"},
        {"1.2.3.4", "1.2.3.4"},   {"#GGG", "10.20.30"},    {"[1 2", "10.20.30"}, {"nosuchword", "10.20.30"},
        {"a-string", "10.20.30"}, {"five", "10.20.30"},    {"", "10.20.30"},
    };
    for (const Case& c : cases) {
        std::string shown, typed;
        EXPECT_EQ(answer("request-color/color 10.20.30",
                         {[&] {
                             retype(kNameEntry, c.typed);
                             shown = in_step("hex-text");
                             typed = in_step("get in name-entry 'text");
                             key(appkit::KC_RETURN, "\r");
                         }}),
                  run(c.result))
            << c.typed;
        EXPECT_EQ(typed, std::string("\"") + c.typed + "\"") << "the text typed stays as typed";
        if (std::string(c.result) == "10.20.30") {
            EXPECT_EQ(shown, "\"#0A141E\"") << c.typed;
        }
    }
    // A text the entry was given whole (never typed) is applied by Return.
    EXPECT_EQ(answer("request-color/color 10.20.30",
                     {[&] {
                         in_step("set in name-entry 'text \"#FF8000\"");
                         in_step("press-return name-entry");
                     }}),
              "255.128.0");
    EXPECT_EQ(answer("request-color/color 10.20.30",
                     {[&] {
                         in_step("set in hex-entry 'text \"1.2.3.4.5\"");
                         in_step("press-return hex-entry");
                     }}),
              "10.20.30");
}

// ---- the colour picker: resizing ----

TEST_F(RequestersTest, ThePickerGrowsItsCanvasAndSpringsBackWhenShrunk) {
    std::string grown, shrunk, back;
    answer("request-color",
           {[&] {
                ASSERT_EQ(in_step("faces: dialog/pane  dialog/size"), "590x350");
                driver_->user_resize(top(), {690, 400});
                driver_->pump();
                grown = in_step("reduce [dialog/size faces/1/size faces/2/offset faces/3/offset faces/6/offset]");
                driver_->user_resize(top(), {400, 300});
                driver_->pump();
                shrunk = in_step("dialog/size");
            },
            // The canvas timer's first tick has put the size back.
            [&] {
                back = in_step("reduce [dialog/size faces/1/size faces/1/rate]");
                key(appkit::KC_ESCAPE, "\x1b");
            }});
    EXPECT_EQ(grown, "[690x400 428x350 430x0 10x364 598x363]");
    EXPECT_EQ(shrunk, "400x300");
    EXPECT_EQ(back, "[590x350 328x300 none]");
}

// ---- alert ----

TEST_F(RequestersTest, AlertShowsItsMessageAndClosesOnReturnEscapeSpaceOrOk) {
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"Return", [this] { key(appkit::KC_RETURN, "\r"); }},
        {"Escape", [this] { key(appkit::KC_ESCAPE, "\x1b"); }},
        {"Space", [this] { key(49, " "); }},
        {"OK", [this] { click({110, 60}); }},
    };
    for (const Case& c : cases) {
        std::string shown, after_a, after;
        EXPECT_EQ(answer("alert [1 + 2 \"apples\" 'ok]",
                         {[&] {
                             shown = in_step("reduce [dialog/text dialog/flags dialog/pane/1/text dialog/pane/1/size]");
                             // Another key leaves it open.
                             key(appkit::KC_A, "a");
                             after_a = windows();
                             c.act();
                             after = windows();
                         }}),
                  "unset")
            << c.name;
        EXPECT_EQ(shown, "[\"Message\" modal \"3 apples ok\" 200x23]") << c.name;
        EXPECT_EQ(after_a + " " + after, "1 0") << c.name << ": the alert closes at once";
    }
}

TEST_F(RequestersTest, AnAlertClosesItsOwnWindowEvenWhenAnotherIsNewer) {
    for (const char* way : {"Space", "OK"}) {
        std::string left;
        EXPECT_EQ(answer("alert \"Top\"",
                         {[&] {
                             Window* alert_window = top();
                             in_step("alert-window: dialog  newer: view/no-wait [title \"Newer\"]");
                             if (std::string(way) == "OK") {
                                 driver_->click(alert_window, {110, 60});
                                 driver_->pump();
                             } else {
                                 driver_->key(alert_window, 49, " ");
                                 driver_->pump();
                             }
                             left = in_step("collect [foreach w system/view/screens/1/pane [keep w/text]]");
                         }}),
                  "unset")
            << way;
        EXPECT_EQ(left, "[\"Newer\"]") << way;
        run("unview/all");
    }
}

}  // namespace
}  // namespace kov::test

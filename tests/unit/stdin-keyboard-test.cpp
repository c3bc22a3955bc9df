// The stdin keyboard: bytes from a pipe become key events on the queue, as a
// keyboard gives them; end of input asks the key window to close.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/appkit/run-loop.h"
#include "platform/presenter/stdin-keyboard.h"

namespace kov::appkit {
namespace {

std::vector<std::string> g_trace;

std::string describe(Event* e) {
    std::string s = std::to_string(e->key_code) + " " + e->characters;
    if (e->modifier_flags & kShiftMask) s += " shift";
    if (e->modifier_flags & kOptionMask) s += " option";
    if (e->modifier_flags & kControlMask) s += " control/" + e->characters_ignoring_modifiers;
    return s;
}

Value record_key(Object*, Sel cmd, const Value* args) {
    auto* e = dynamic_cast<Event*>(args[0].object());
    g_trace.push_back(cmd == sels().key_down ? describe(e) : "up");
    return Value();
}
Value yes(Object*, Sel, const Value*) { return Value::of(true); }
Value record_should_close(Object*, Sel cmd, const Value*) {
    g_trace.push_back(cmd->name);
    return Value::of(true);
}

class StdinKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_trace.clear();
        init();
        app = Application::shared_with_class(nullptr);
        ASSERT_EQ(::pipe(fds), 0);
    }
    void TearDown() override {
        if (fds[0] >= 0) ::close(fds[0]);
        if (fds[1] >= 0) ::close(fds[1]);
        shutdown();
    }
    void write_and_close(const std::string& bytes) {
        ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ::close(fds[1]);
        fds[1] = -1;
    }
    // A key window whose content view takes the keys and whose delegate
    // records the close request.
    Window* key_window() {
        objc::Class* vc = objc::allocate_class_pair(objc::get_class("NSView"), "KeyView");
        objc::add_method(vc, sels().key_down, record_key, "v@:@");
        objc::add_method(vc, sels().key_up, record_key, "v@:@");
        objc::add_method(vc, sels().accepts_first_responder, yes, "B@:");
        objc::register_class_pair(vc);
        objc::Class* dc = objc::allocate_class_pair(objc::get_class("NSObject"), "CloseDelegate");
        objc::add_method(dc, sels().window_should_close, record_should_close, "B@:@");
        objc::register_class_pair(dc);
        Window* w = Window::make(objc::make_rect(0, 0, 200, 100), STYLE_TITLED | STYLE_CLOSABLE);
        View* v = objc::alloc_as<View>(vc);
        v->init_with_frame(objc::make_rect(0, 0, 200, 100));
        w->set_content_view(v);
        objc::release(v);
        delegate = objc::alloc(dc);
        w->delegate = delegate->id;
        w->make_key_and_order_front();
        w->make_first_responder(v);
        return w;
    }
    // The key-down events the queue holds, described.
    std::vector<std::string> queued_keys() {
        std::vector<std::string> out;
        while (Event* e = app->next_event(kAnyEventMask, loop::kNoWait, true))
            if (e->type == KEY_DOWN) out.push_back(describe(e));
        return out;
    }

    Application* app = nullptr;
    Object* delegate = nullptr;
    int fds[2] = {-1, -1};
};

TEST_F(StdinKeyboardTest, PipedBytesBecomeKeysThenACloseRequest) {
    key_window();
    headless::StdinKeyboard keyboard(fds[0]);
    write_and_close("ab\r\x1b[A\x03");
    while (Event* e = app->next_event(kAnyEventMask, loop::kDistantFuture, true))
        objc::send(app, sels().send_event, static_cast<Object*>(e));
    EXPECT_EQ(g_trace, (std::vector<std::string>{"0 a", "up", "11 b", "up", "36 \r", "up", "126 \uF700", "up",
                                                 "8 \x03 control/c", "up", "windowShouldClose:"}));
    EXPECT_TRUE(keyboard.at_end());
    EXPECT_TRUE(app->windows.empty());
    EXPECT_EQ(loop::source_count(), 0u);
    objc::release(delegate);
}

TEST_F(StdinKeyboardTest, TranslationOfKeysSequencesAndBadBytes) {
    struct Case {
        std::vector<std::pair<std::string, bool>> feeds;  // bytes, more may follow
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        // Plain keys, Shift where the layout needs it, control bytes.
        {{{"sA \t\n\x08\x7f", false}}, {"1 s", "0 A shift", "49  ", "48 \t", "36 \r", "51 \x7f", "51 \x7f"}},
        {{{"\x1a\x01", false}}, {"6 \x1a control/z", "0 \x01 control/a"}},
        {{{std::string("\x00\x1c\x1f", 3) + "x", false}}, {"7 x"}},
        // Escape: alone, before a key that starts no sequence, cut at the end.
        {{{"\x1b", false}}, {"53 \x1b"}},
        {{{"\x1bx", false}}, {"53 \x1b", "7 x"}},
        {{{"\x1b", true}, {"", false}}, {"53 \x1b"}},
        // The arrow and editing keys, with a modifier parameter.
        {{{"\x1b[B\x1b[C\x1b[D\x1bOA\x1b[H\x1bOF", false}},
         {"125 \uF701", "124 \uF703", "123 \uF702", "126 \uF700", "115 \uF729", "119 \uF72B"}},
        {{{"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~", false}},
         {"115 \uF729", "114 \uF727", "117 \uF728", "119 \uF72B", "116 \uF72C", "121 \uF72D"}},
        {{{"\x1b[1;5C\x1b[1;2A\x1b[3;3~", false}}, {"124 \uF703 control/\uF703", "126 \uF700 shift",
                                                    "117 \uF728 option"}},
        // A sequence cut between two reads completes on the second.
        {{{"\x1b[", true}, {"B", false}}, {"125 \uF701"}},
        {{{"\x1b", true}, {"[6~", false}}, {"121 \uF72D"}},
        // Unknown sequences go whole.
        {{{"\x1b[200~x\x1b[?25hy\x1b[15~\x1bOPz\x1b[1;5Q", false}}, {"7 x", "16 y", "6 z"}},
        {{{"\x1b[12", false}}, {}},
        {{{"\x1b[" + std::string(40, '1'), true}, {"1;2~q", false}}, {"12 q"}},
        // UTF-8: characters with key code 0; bad bytes dropped one by one.
        {{{"\xc3\xa9\xf0\x9f\x98\x80", false}}, {"0 \u00e9", "0 \U0001F600"}},
        {{{"\xff" "a" "\xc3" "b" "\xe2\x82" "c" "\xc0\xaf" "\xed\xa0\x80" "\xf4\x90\x80\x80" "d", false}},
         {"0 a", "11 b", "8 c", "2 d"}},
        {{{"\xc3", true}, {"\xa9", false}}, {"0 \u00e9"}},
        {{{"\xe2\x82", false}}, {}},
    };
    for (const Case& c : cases) {
        headless::StdinKeyboard keyboard(fds[0]);
        std::string shown;
        for (const auto& [bytes, more] : c.feeds) {
            keyboard.feed(bytes, more);
            shown += bytes;
        }
        EXPECT_EQ(queued_keys(), c.keys) << shown;
    }
}

TEST_F(StdinKeyboardTest, ALongPasteArrivesOverSeveralPassesWithBoundedBuffering) {
    key_window();
    headless::StdinKeyboard keyboard(fds[0]);
    const size_t total = 3 * headless::StdinKeyboard::kReadChunk + 100;
    // A UTF-8 character cut by the first chunk's end, then an arrow key.
    std::string paste(headless::StdinKeyboard::kReadChunk - 1, 'x');
    paste += "\xc3\xa9\x1b[A";
    paste += std::string(total - headless::StdinKeyboard::kReadChunk - 1, 'x');
    write_and_close(paste);
    size_t most_queued = 0, keys = 0, passes = 0;
    while (Event* e = app->next_event(kAnyEventMask, loop::kDistantFuture, true)) {
        if (app->queue.empty()) passes++;
        most_queued = std::max(most_queued, app->queue.size() + 1);
        if (e->type == KEY_DOWN) keys++;
        objc::send(app, sels().send_event, static_cast<Object*>(e));
    }
    EXPECT_EQ(keys, total);
    EXPECT_LE(most_queued, 2 * headless::StdinKeyboard::kReadChunk);
    EXPECT_GE(passes, 4u);
    std::vector<std::string> around_the_cut(g_trace.begin() + 2 * (headless::StdinKeyboard::kReadChunk - 2),
                                            g_trace.begin() + 2 * (headless::StdinKeyboard::kReadChunk + 1) + 1);
    EXPECT_EQ(around_the_cut, (std::vector<std::string>{"7 x", "up", "0 \u00e9", "up", "126 \uF700", "up", "7 x"}));
    EXPECT_EQ(g_trace.back(), "windowShouldClose:");
    objc::release(delegate);
}

// Fed a line per wait, only a wait for ever hears the keyboard, and each
// such wait gets one line: up to its Return or lone Escape, the rest held
// for the next wait; a last line without a line feed gets its Return, and
// the close request comes at the wait after it.
TEST_F(StdinKeyboardTest, FedALinePerWaitEachBlockingWaitGetsOneLine) {
    Window* w = key_window();
    headless::StdinKeyboard keyboard(fds[0], headless::StdinKeyboard::Feeding::LINE_PER_WAIT);
    write_and_close("ab\rcd\x1bq\nxy");
    // A wait with a limit takes nothing.
    loop::wait(loop::now() + 0.01);
    EXPECT_TRUE(queued_keys().empty());
    std::vector<std::vector<std::string>> lines;
    for (int i = 0; i < 4; i++) {
        loop::wait(loop::kDistantFuture);
        lines.push_back(queued_keys());
    }
    EXPECT_EQ(lines, (std::vector<std::vector<std::string>>{{"0 a", "11 b", "36 \r"},
                                                          {"8 c", "2 d", "53 \x1b"},
                                                          {"12 q", "36 \r"},
                                                          {"7 x", "16 y"}}));
    EXPECT_TRUE(g_trace.empty());
    loop::wait(loop::kDistantFuture);
    EXPECT_EQ(queued_keys(), std::vector<std::string>{"36 \r"});
    EXPECT_FALSE(keyboard.at_end());
    loop::wait(loop::kDistantFuture);
    EXPECT_TRUE(keyboard.at_end());
    EXPECT_EQ(g_trace, std::vector<std::string>{"windowShouldClose:"});
    (void)w;
    objc::release(delegate);
}

// A line longer than a read comes over several waits of the one loop, a
// read's keys at a time; as in a terminal's line mode it keeps at most
// kMaxLine bytes of text, the rest dropped up to its end, and the next
// line comes whole.
TEST_F(StdinKeyboardTest, FedALinePerWaitALongLineIsCutToTheLineLength) {
    key_window();
    headless::StdinKeyboard keyboard(fds[0], headless::StdinKeyboard::Feeding::LINE_PER_WAIT);
    const size_t total = 5 * headless::StdinKeyboard::kReadChunk + 7;
    std::string line(total - 4, 'x');
    line += "\xC3\xA9\xC3\xA9";  // two characters of two bytes at its end
    line += "\nz\n";
    // The pipe's buffer holds it all; the writer closes at once.
    write_and_close(line);
    size_t keys = 0, most = 0;
    bool returned = false;
    while (!returned) {
        loop::wait(loop::kDistantFuture);
        std::vector<std::string> got = queued_keys();
        most = std::max(most, got.size());
        keys += got.size();
        returned = !got.empty() && got.back() == "36 \r";
    }
    EXPECT_EQ(keys, headless::StdinKeyboard::kMaxLine + 1);
    EXPECT_LE(most, headless::StdinKeyboard::kReadChunk + 1);
    loop::wait(loop::kDistantFuture);
    EXPECT_EQ(queued_keys(), (std::vector<std::string>{"6 z", "36 \r"}));
    objc::release(delegate);
}

}  // namespace
}  // namespace kov::appkit

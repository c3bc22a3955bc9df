// The GUI console booted in a fresh runtime, headless, under the test
// driver: the console's launch runs up to its hand-over (the engine's own
// launch is replaced by one that returns), so a test finds the window made,
// configured and visible, the print hooks registered and nothing printed.
// HOME is a fresh folder, so the configuration starts from the defaults.
//
// The console's timers never let a wait be for ever, so the driver runs a
// queued step at every wait of the event loop and ends the loop once the
// steps are done; the clock moves only when a step advances it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "backend/fonts.h"
#include "backend/gui.h"
#include "boot/console-mode.h"
#include "platform/presenter/test-driver.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov::test {

class GuiConsoleTest : public InterpreterTest {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kov-gui-console-XXXXXX";
        home_ = mkdtemp(pattern);
        const char* home = std::getenv("HOME");
        had_home_ = home != nullptr;
        if (home) saved_home_ = home;
        setenv("HOME", home_.c_str(), 1);
        console_mode::set(console_mode::Mode::GUI);
        InterpreterTest::SetUp();
        driver_ = std::make_unique<headless::TestDriver>();
        driver_->step_at_every_wait(true);
        // The text libraries start (with a thread of their own) before the
        // launch, not at its first paint: a death test forking right after
        // the launch would find that thread still running, and its child
        // would report what the thread holds as leaked.
        ASSERT_TRUE(backend::default_font());
        ASSERT_EQ(eval("system/console/launch: func [][]  gui-console-ctx/launch  t: gui-console-ctx/terminal"),
                  STATUS_OK);
        driver_->pump();
    }
    void TearDown() override {
        driver_.reset();
        InterpreterTest::TearDown();
        console_mode::set(console_mode::Mode::TERMINAL);
        if (had_home_) setenv("HOME", saved_home_.c_str(), 1);
        else unsetenv("HOME");
        std::filesystem::remove_all(home_);
    }

    // The console window, as the driver addresses it.
    static appkit::Window* window() {
        Cell win = value_of("gui-console-ctx/win");
        return objc::resolve_as<appkit::Window>(gui::face_handle(&win));
    }
    static int integer_of(const std::string& text) {
        Cell v = value_of(text);
        return cell::type(&v) == TYPE_INTEGER ? int32_t(v.data2) : -1;
    }
    // What a step reads runs inside the event loop: an error there is kept
    // as a value (and fails the comparison) instead of unwinding the loop.
    static std::string in_step(const std::string& code) { return run("try [" + code + "]"); }
    // Runs the steps while `ask` waits for a line; the last step ends it.
    void ask_with(std::initializer_list<std::function<void()>> steps) {
        for (const auto& s : steps) driver_->when_idle(s);
        EXPECT_EQ(eval("answer: ask {>> }"), STATUS_OK);
    }

    std::unique_ptr<headless::TestDriver> driver_;
    std::string home_, saved_home_;
    bool had_home_ = false;
};

}  // namespace kov::test

// What the console benchmarks share: a console mode chosen before the
// runtime boots, with a fresh HOME (so no saved configuration is read) for
// the object's life, and code run from text.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "bench/started-runtime.h"
#include "boot/console-mode.h"
#include "evaluator/interpreter.h"
#include "runtime/stack.h"

namespace kov::bench {

struct ConsoleMode {
    explicit ConsoleMode(console_mode::Mode mode) {
        char pattern[] = "/tmp/kov-console-bench-XXXXXX";
        home_ = mkdtemp(pattern);
        if (const char* home = std::getenv("HOME")) saved_home_ = home;
        setenv("HOME", home_.c_str(), 1);
        console_mode::set(mode);
    }
    ~ConsoleMode() {
        console_mode::set(console_mode::Mode::TERMINAL);
        if (saved_home_) setenv("HOME", saved_home_->c_str(), 1);
        else unsetenv("HOME");
        std::filesystem::remove_all(home_);
    }
    ConsoleMode(const ConsoleMode&) = delete;
    ConsoleMode& operator=(const ConsoleMode&) = delete;

private:
    std::string home_;
    std::optional<std::string> saved_home_;
};

// Runs the text; answers whether it ran without an error.
inline bool eval(const std::string& text) {
    Cell* top = stack::g_args.top;
    Status s = interpreter::eval_block(StartedRuntime::load(text), false);
    stack::g_args.top = top;
    return s == STATUS_OK;
}

}  // namespace kov::bench

// A fresh runtime with the backend started and a headless test driver
// attached, for tests that make native views and inject input.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "backend/gui.h"
#include "platform/presenter/test-driver.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov::test {

class GuiTest : public InterpreterTest {
protected:
    // Starts the runtime, the backend and the driver, then evaluates the
    // test's own set-up text (its face prototype and helpers).
    void start(const char* setup) {
        InterpreterTest::SetUp();
        gui::init();
        driver_ = std::make_unique<headless::TestDriver>();
        ASSERT_EQ(eval(setup), STATUS_OK);
    }
    void TearDown() override {
        driver_.reset();
        InterpreterTest::TearDown();
    }

    std::unique_ptr<headless::TestDriver> driver_;
};

}  // namespace kov::test

// A fresh runtime for each test: brought up in SetUp, torn down in TearDown,
// so every test starts from the same frames and tables. The collector is
// enabled as after start-up, so in the stress build every safepoint a test
// reaches collects: a test holds its values in root scopes as runtime code
// does.
#pragma once

#include <gtest/gtest.h>

#include "boot/runtime-init.h"
#include "datatypes/word.h"
#include "runtime/cell.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/memory.h"

namespace kov::test {

class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        boot::init_runtime();
        gc::set_enabled(true);
    }
    void TearDown() override { boot::shutdown_runtime(); }
};

// Runs the body and answers the error it raised; fails when nothing was raised.
template <typename Body>
Throw raised(Body body) {
    try {
        body();
    } catch (const Throw& t) {
        return t;
    }
    ADD_FAILURE() << "expected a language error";
    return Throw{};
}

// The global word of the spelling, as loading it makes it, of the kind.
inline Cell word_named(const char* spelling, uint32_t type = TYPE_WORD) {
    Cell w = *word::load(spelling);
    cell::set_type(&w, type);
    return w;
}

inline Cell block_value(Node node) {
    Cell c;
    cell::make(&c, TYPE_BLOCK, 0, node);
    return c;
}

}  // namespace kov::test

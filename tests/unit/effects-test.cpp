// The effect classes of the natives, actions and routines: every one that
// runs code or reads the stacks says so, and every one classed as only
// reading or allocating runs no language code on any argument given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <algorithm>
#include <cstdlib>

#include "datatypes/context.h"
#include "datatypes/function.h"
#include "evaluator/interpreter-internal.h"
#include "evaluator/native-table.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov::test {
namespace {

class EffectsTest : public InterpreterTest {
protected:
    static Effect effect_of(const std::string& word) {
        Cell v = value_of(":" + word);
        return interpreter::native_effect(&v);
    }

    // The leading arguments an entry reads: a native's or action's shape
    // begins with their count, a routine's row holds it.
    static uint32_t leading(const Cell& callee) {
        if (cell::type(&callee) == TYPE_ROUTINE) {
            const routines::Row* row = routines::row(uint32_t(routine::code_index(&callee)));
            return row ? row->args : 0;
        }
        const char* shape =
            cell::type(&callee) == TYPE_NATIVE ? natives::shape(callee.data1) : dispatcher::shape(callee.data1);
        return uint32_t(std::atoi(shape));
    }
};

TEST_F(EffectsTest, EntriesThatRunCodeOrReadTheStacksSaySo) {
    // Each evaluates a block or calls a function it is given, sets words a
    // handler may watch, changes a series in place, reaches a port's actor
    // or reads the frames below its own.
    const char* running[] = {
        "if", "unless", "either", "any", "all", "switch", "case", "do", "reduce", "compose", "construct",
        "apply", "parse", "foreach", "forall", "remove-each", "while", "until", "loop", "repeat", "forever",
        "try", "catch", "print", "prin", "wait", "transcode", "recycle", "set", "unset", "get", "bind",
        "new-line", "uppercase", "lowercase", "func", "function", "does", "has", "extend",
        // actions: a port's actor, an object's handler, a series changed in place
        "make", "random", "append", "insert", "change", "clear", "remove", "take", "poke", "put", "sort",
        "reverse", "swap", "move", "trim", "pick", "select", "find", "copy", "length?", "at", "next", "head",
        "tail?", "read", "write", "open", "close", "query",
    };
    for (const char* w : running) EXPECT_EQ(effect_of(w), Effect::runs_code) << w;
    const char* observing[] = {"break", "continue", "exit", "return", "throw", "stack-size?", "pick-stack",
                               "frame-index?", "collect-calls"};
    for (const char* w : observing) EXPECT_EQ(effect_of(w), Effect::observes) << w;
    // What is not in the tables runs code.
    EXPECT_EQ(natives::effect(0), Effect::runs_code);
    EXPECT_EQ(natives::effect(natives::kTableSize), Effect::runs_code);
    EXPECT_EQ(dispatcher::effect(8), Effect::runs_code);  // set-path has no entry
    EXPECT_EQ(routines::effect(0), Effect::runs_code);
}

TEST_F(EffectsTest, EntriesThatOnlyReadOrAllocateRunNoCode) {
    // Arguments that would run code if anything reached into them: an
    // object with change handlers, a block and a text it owns, a function,
    // a block of code, and a number for the entries that check types.
    const std::string arguments =
        "hook: does [ran: true] "
        "watched: make object! [items: [1 2 3] text: \"abc\" n: 1 "
        "on-change*: func [w o n] [ran: true] on-deep-change*: func [o w t a p] [ran: true]] ran: false";
    const char* candidates[] = {"watched", "watched/items", "watched/text", ":hook", "[ran: true]", "1"};
    const uint32_t kCandidates = sizeof(candidates) / sizeof(candidates[0]);
    Node global = context::global();
    std::vector<std::string> checked;
    for (uint32_t i = 0; i < context::word_count(global); i++) {
        Cell callee = *context::value_at(global, i);
        uint32_t t = cell::type(&callee);
        if (t != TYPE_NATIVE && t != TYPE_ACTION && t != TYPE_ROUTINE) continue;
        Effect e = interpreter::native_effect(&callee);
        if (e != Effect::reads && e != Effect::allocates) continue;
        std::string name = mold(*context::word_at(global, i));
        uint32_t n = leading(callee);
        ASSERT_LE(n, 4u) << name;
        uint32_t combinations = 1;
        for (uint32_t k = 0; k < n; k++) combinations *= kCandidates;
        ASSERT_EQ(eval(arguments), STATUS_OK);
        std::string calls;
        for (uint32_t c = 0; c < combinations; c++) {
            calls += "try [" + name;
            for (uint32_t k = 0, rest = c; k < n; k++, rest /= kCandidates) calls += std::string(" ") + candidates[rest % kCandidates];
            calls += "] ";
        }
        ASSERT_EQ(eval(calls), STATUS_OK) << name;
        EXPECT_EQ(run("ran"), "false") << name;
        EXPECT_EQ(run("reduce [watched/items watched/text watched/n]"), "[[1 2 3] \"abc\" 1]") << name;
        checked.push_back(name);
    }
    // The classes cover the entries the lists call most: comparisons, type
    // tests, conversions, math.
    for (const char* w : {"equal?", "lesser?", "not", "type?", "integer?", "block?", "to", "form", "add", "max"}) {
        EXPECT_NE(std::find(checked.begin(), checked.end(), w), checked.end()) << w;
    }
}

}  // namespace
}  // namespace kov::test

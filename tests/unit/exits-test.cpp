// try and catch as catch points, seen from C++: whichever way the code
// inside them ends, the stacks and the contexts of the functions it left
// are back where the native found them.
#include "datatypes/context.h"
#include "datatypes/word.h"
#include "evaluator/stack.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov {
namespace {

using test::InterpreterTest;

TEST_F(InterpreterTest, TryAndCatchLeaveTheStacksAndContextsWhereTheyFoundThem) {
    ASSERT_EQ(eval("thrower: make function! [[a] [throw a]]"
                   "failing: make function! [[a] [a / 0]]"
                   "walled: make function! [[a] [try/all [return a]]]"),
              STATUS_OK);
    Node thrower = word::get_value(word::load("thrower"))->data1;
    Node failing = word::get_value(word::load("failing"))->data1;
    Node walled = word::get_value(word::load("walled"))->data1;
    const struct {
        const char* code;
        const char* value;
    } cases[] = {
        {"try [failing 1]", "make error!"},
        {"try/all [break]", "make error!"},
        {"walled 5", "make error!"},
        {"catch [thrower 1]", "1"},
        {"catch [catch/name [thrower 2] 'a]", "2"},
        {"catch/name [catch/name [throw/name 3 'b] 'a] 'b", "3"},
        {"try [thrower 4]", "make error!"},
        {"try [catch [failing 1]]", "make error!"},
        {"catch [try [thrower 6]]", "6"},
    };
    for (const auto& c : cases) {
        Cell* base = stack::arguments();
        uint32_t depth = stack::frame_depth();
        Cell value;
        cell::make(&value, TYPE_UNSET);
        ASSERT_EQ(eval(c.code, &value), STATUS_OK) << c.code;
        EXPECT_EQ(mold(value).rfind(c.value, 0), 0u) << c.code << " gave " << mold(value);
        EXPECT_EQ(stack::frame_depth(), depth) << c.code;
        EXPECT_EQ(stack::arguments(), base) << c.code;
        for (Node ctx : {thrower, failing, walled}) {
            EXPECT_EQ(context::stack_position(ctx), 0u) << c.code << ": a left function's words still read the stack";
        }
    }
}

}  // namespace
}  // namespace kov

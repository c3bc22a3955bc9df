// The loop, error and exit natives seen from C++: try and catch as catch
// points (whichever way the code inside them ends, the stacks and the
// contexts of the functions it left are back where the native found them),
// and the argument checks the natives make for runtime callers.
#include "datatypes/context.h"
#include "datatypes/word.h"
#include "evaluator/natives.h"
#include "runtime/stack.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov {
namespace {

using test::InterpreterTest;
using test::raised;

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

// Runtime callers (check set) get `expect-arg` naming the native and the
// argument, counted as the spec counts its words and refinements.
TEST_F(InterpreterTest, CheckedCallsRefuseArgumentsOfTheWrongType) {
    const struct {
        const char* native;
        NativeEntry entry;
        const char* args;  // loaded, one cell per argument
        int32_t refinement;
        const char* argument;
    } cases[] = {
        {"while", natives::while_, "1 []", -1, "cond"},
        {"until", natives::until, "1", -1, "body"},
        {"loop", natives::loop, "\"x\" []", -1, "count"},
        {"loop", natives::loop, "1 2", -1, "body"},
        {"repeat", natives::repeat, "i \"x\" []", -1, "value"},
        {"forever", natives::forever, "none", -1, "body"},
        {"foreach", natives::foreach, "1 [1] []", -1, "'word"},
        {"foreach", natives::foreach, "i 5 []", -1, "series"},
        {"forall", natives::forall, "i 5", -1, "body"},
        {"remove-each", natives::remove_each, "i #(none!) []", -1, "data"},
        {"try", natives::try_, "5", -1, "block"},
        {"catch", natives::catch_, "[] 5", 1, "word"},
        {"throw", natives::throw_, "1 5", 1, "word"},
    };
    for (const auto& c : cases) {
        Cell* args = load(c.args);
        Cell name = *word::load(c.native);
        stack::mark_word(&name, stack::FRAME_NATIVE);
        for (int32_t i = 0; i < block::cell_count(args); i++) stack::push(block::cell_at(args, uint32_t(i)));
        int32_t refinements[2] = {c.refinement, -1};
        Throw t = raised([&] { (void)c.entry(true, refinements); });
        EXPECT_EQ(t.error, err::script::expect_arg) << c.native << " " << c.args;
        EXPECT_EQ(mold(t.args[0]), c.native);
        EXPECT_EQ(mold(t.args[2]), c.argument) << c.native << " " << c.args;
        stack::reset_all();
    }
}

}  // namespace
}  // namespace kov

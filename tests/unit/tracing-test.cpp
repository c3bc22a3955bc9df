// Trace runs seen from C++: the event mask a callback asks for, the frame
// pair it receives, and the state every way out of a run leaves behind.
#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/pair.h"
#include "datatypes/word.h"
#include "runtime/stack.h"
#include "evaluator/tracing.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov {
namespace {

using test::InterpreterTest;

// The words in the block that opens the callback's body are OR-ed into a mask. In the second case,
// `bogus`, `5` and `"end"` name no event and add nothing. An empty opening block gives 0, which is
// not the same as having none: `[]` and `[1 [call]]` do not start with a block, so they get the
// default mask.
TEST_F(InterpreterTest, TraceMaskIsTheEventWordsOfTheBodysFirstBlock) {
    const struct {
        const char* body;
        uint32_t mask;
    } cases[] = {
        {"[[call return] 1]", tracing::EV_CALL | tracing::EV_RETURN},
        {"[[Init bogus 5 \"end\" expr]]", tracing::EV_INIT | tracing::EV_EXPR},
        {"[[]]", 0},
        {"[1 [call]]", tracing::kDefaultMask},
        {"[]", tracing::kDefaultMask},
    };
    for (const auto& c : cases) {
        Cell fn;
        ASSERT_EQ(eval(std::string("func [event code offset value ref frame] ") + c.body, &fn), STATUS_OK);
        EXPECT_EQ(tracing::trace_mask(&fn), c.mask) << c.body;
    }
    EXPECT_EQ(tracing::kDefaultMask, 0x1FFFFu);
}

TEST_F(InterpreterTest, FramePairGrowsWithNesting) {
    // The callback asks for prolog events only. `depth` calls itself on [1 2 3], [2 3], [3] and
    // the empty tail, so four frame pairs are collected, outermost first.
    ASSERT_EQ(eval("frames: copy []"
                   "depth: func [b] [either tail? b [0] [depth next b]]"
                   "do/trace [depth [1 2 3]] func [event code offset value ref frame] [[prolog] append frames frame]"),
              STATUS_OK);
    Cell frames = *word::get_value(word::load("frames"));
    ASSERT_EQ(block::cell_count(&frames), 4);
    // Starting below zero lets the first pair hold 0 in either half and still count as growth.
    int32_t last_x = -1, last_y = -1;
    for (uint32_t i = 0; i < 4; i++) {
        const Cell* p = block::cell_at(&frames, i);
        ASSERT_EQ(cell::type(p), TYPE_PAIR);
        EXPECT_GT(pair::x(p), last_x);
        EXPECT_GT(pair::y(p), last_y);
        EXPECT_GE(pair::y(p), pair::x(p));
        last_x = pair::x(p);
        last_y = pair::y(p);
    }
}

TEST_F(InterpreterTest, EveryWayOutOfATraceRunLeavesTracingOffAndTheStacksWhereTheyWere) {
    // The callback picks the way out from the function being called: on the call event of `fail`
    // it divides by zero, of `leave` it throws, and of `stop` it makes an error. `f` instead
    // returns out of the traced block itself.
    ASSERT_EQ(eval("cb: func [event code offset value ref frame] [[call] switch ref [fail [1 / 0] "
                   "leave [throw 3] stop [do make error! {stop}]]]"
                   "fail: does [1] leave: does [2] stop: does [3]"
                   "f: func [] [do/trace [return 4] :cb]"),
              STATUS_OK);
    const char* cases[] = {
        "do/trace [1 + 1] :cb",
        "try [do/trace [fail] :cb]",
        "catch [do/trace [leave] :cb]",
        "try [do/trace [try [stop]] :cb]",
        "try [do/trace [1 / 0] :cb]",
        "f",
        "try [do/trace [1] func [a] []]",
        "do/trace [do/trace [add 1 1] :cb] :cb",
    };
    for (const char* code : cases) {
        // The stack top and frame depth are taken afresh for each case, so every run is measured
        // against its own starting point.
        Cell* top = stack::g_args.top;
        uint32_t depth = stack::frame_depth();
        Cell v;
        // The status is OK even for failing runs, because `try` or `catch` inside the evaluated
        // code takes the error or throw before `eval` returns.
        EXPECT_EQ(eval(code, &v), STATUS_OK) << code;
        EXPECT_EQ(stack::g_args.top, top) << code;
        EXPECT_EQ(stack::frame_depth(), depth) << code;
        EXPECT_FALSE(interpreter::g_tracing) << code;
        EXPECT_FALSE(tracing::run_active()) << code;
    }
}

}  // namespace
}  // namespace kov

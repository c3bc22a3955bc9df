// Bodies copied again and again (a method of an object made fresh at each
// call) wait longer for their instruction lists than other blocks.
#include "evaluator/vm.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov {
namespace {

using test::InterpreterTest;

TEST_F(InterpreterTest, CopiesOfAMuchCopiedBodyWaitBeforeTheirLists) {
    if (!interpreter::vm::g_enabled) GTEST_SKIP() << "compiled bodies are switched off";
    ASSERT_EQ(eval("make-counter: func [] [make object! [n: 0 bump: func [] [n: n + 1]]]"), STATUS_OK);
    // Every object's method is a copy of its own, run three times.
    uint64_t before = interpreter::vm::g_lists_made;
    EXPECT_EQ(run("total: 0 loop 200 [c: make-counter loop 3 [c/bump] total: total + c/n] total"), "600");
    uint64_t made = interpreter::vm::g_lists_made - before;
    EXPECT_LT(made, 60u) << "a list for each of the 200 copies, each run three times";
    // A copy that goes on running gets its list all the same.
    before = interpreter::vm::g_lists_made;
    EXPECT_EQ(run("c: make-counter loop 500 [c/bump] c/n"), "500");
    EXPECT_GE(interpreter::vm::g_lists_made - before, 1u) << "the copy run 500 times is compiled";
}

}  // namespace
}  // namespace kov

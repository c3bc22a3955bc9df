// Call plans are kept by the callee's payload node for the layout epoch:
// new series carved between calls keep them, a collection that releases
// nodes and moves buffers drops them, and a payload node given out again
// to another function never finds the old function's plan.
#include <gtest/gtest.h>

#include <string>

#include "evaluator/interpreter-internal.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov::test {
namespace {

class CallPlansTest : public InterpreterTest {
protected:
    // How many plans the text made.
    uint64_t plans_made(const std::string& text) {
        uint64_t before = interpreter::g_plans_made;
        EXPECT_EQ(eval(text), STATUS_OK) << text;
        return interpreter::g_plans_made - before;
    }
};

TEST_F(CallPlansTest, PlansSurviveTheSeriesMadeBetweenCalls) {
    ASSERT_EQ(eval("f: func [a] [a] t: func [d] [either d = 0 [none] [reduce [t d - 1 t d - 1]]]"), STATUS_OK);
    gc::set_enabled(false);  // no collection: only the allocations between the calls
    struct Case {
        const char* code;
    } cases[] = {
        {"loop 2000 [f copy [1 2] f make block! 4 f reduce [1]]"},
        {"loop 200 [t 4]"},
        {"loop 500 [append copy [] f 1 f append copy \"a\" \"b\"]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eval(c.code), STATUS_OK) << c.code;  // the plans are in place
        EXPECT_LT(plans_made(c.code), 8u) << c.code;
    }
    gc::set_enabled(true);
}

TEST_F(CallPlansTest, CallsSeeTheRightFunctionAcrossAllocationCompactionAndRedefinition) {
    // Each pass makes a function of another shape in a new payload, calls
    // it around garbage and a collection that compacts, and then drops it:
    // its payload node is released and given out again to a later one.
    ASSERT_EQ(eval("out: copy [] "
                   "repeat i 40 ["
                   "  f: either odd? i [func [a] [a * 10]] [func [a b /twice] [either twice [2 * (a + b)] [a + b]]] "
                   "  loop 3 [copy/deep [[1] [2 3]]] "
                   "  r1: either odd? i [f i] [f i 1] "
                   "  recycle "
                   "  r2: either odd? i [f i] [f/twice i 1] "
                   "  append out r1 append out r2 "
                   "  f: none recycle "
                   "]"),
              STATUS_OK);
    std::string expected = "[";
    for (int i = 1; i <= 40; i++) {
        int r1 = i % 2 ? i * 10 : i + 1;
        int r2 = i % 2 ? i * 10 : 2 * (i + 1);
        expected += (i > 1 ? " " : "") + std::to_string(r1) + " " + std::to_string(r2);
    }
    EXPECT_EQ(run("out"), expected + "]");
    // Redefined while a loop calls it: the next call takes the new one.
    EXPECT_EQ(run("g: func [a] [a + 1] s: 0 "
                  "repeat i 10 [s: s + g i if i = 5 [copy [1] recycle g: func [a] [a * 100]]] s"),
              "4020");
}

}  // namespace
}  // namespace kov::test

// The evaluation budgets of the fuzz build (runtime/budget.h). Other builds
// have none, and this file holds no test there.
#ifdef KOV_FUZZ

#include "runtime/budget.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov::test {
namespace {

class BudgetTest : public InterpreterTest {
protected:
    void TearDown() override {
        budget::set(0, 0);
        InterpreterTest::TearDown();
    }
};

// Code that would run or grow for ever ends in the budget's error, also
// when a `try` catches that error on the way; once the budget is lifted,
// code runs as before.
TEST_F(BudgetTest, EndlessCodeEndsInTheBudgetsError) {
    struct Case {
        const char* code;
        ErrorId error;
    };
    for (const Case& c : {
             Case{"forever []", err::internal::limit_hit},
             Case{"f: does [f] f", err::internal::limit_hit},
             Case{"forever [try [forever []]]", err::internal::limit_hit},
             Case{"while [try [forever []] true] []", err::internal::limit_hit},
             Case{"s: copy \"ab\" forever [append s s]", err::internal::no_memory},
             Case{"b: copy [] forever [try [append/dup b 0 1000000]]", err::internal::limit_hit},
         }) {
        budget::set(150, uint64_t(16) << 20);
        Throw t = raised([&] { (void)eval(c.code); });
        EXPECT_EQ(t.error, c.error) << c.code;
        EXPECT_EQ(stack::frame_depth(), 0u) << c.code;
        budget::set(0, 0);
    }
    EXPECT_EQ(run("n: 0 loop 500 [n: n + 1]"), "500");
}

}  // namespace
}  // namespace kov::test

#endif

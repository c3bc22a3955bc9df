// The walker's short path for a function of ordinary leading arguments
// (plain or typed) named by a word or a path: which calls take it (a counter the path keeps) and which fall back
// to the general call.
#include <gtest/gtest.h>

#include <string>

#include "evaluator/interpreter-internal.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov::test {
namespace {

class LeanCallsTest : public InterpreterTest {
protected:
    void TearDown() override {
        interpreter::g_fast_paths = true;
        InterpreterTest::TearDown();
    }

    // The value of the text and how many calls took the short path.
    std::string counted(const std::string& text) {
        uint64_t before = interpreter::g_lean_calls;
        std::string v = run(text);
        return v + " " + std::to_string(interpreter::g_lean_calls - before);
    }
};

TEST_F(LeanCallsTest, FunctionsOfOrdinaryArgumentsByTheirWordTakeTheShortPath) {
    ASSERT_EQ(eval("one: func [a] [a] two: func [a b] [a - b] none-at-all: does [7] "
                   "loc: func [a /local b] [b: a * 2 b] "
                   "fib: func [n] [either n < 2 [n] [(fib n - 1) + fib n - 2]] "
                   "ref: func [a /r] [a] typed: func [a [integer!] /extra] [a] quoted: func ['a] [a] r: true "
                   "getter: func [:a] [a] quiet: func [event code offset value ref frame] [[call]] "
                   "m: make object! [f: func [a] [a] g: func [a /twice] [a * 2] n: make object! [h: :f] p: :print]"),
              STATUS_OK);
    struct Case {
        const char* code;
        const char* counted;
    };
    const Case cases[] = {
        {"one 1", "1 1"},
        {"two 5 one 2", "3 2"},
        {"none-at-all", "7 1"},
        {"loc 4", "8 1"},
        {"fib 5", "5 15"},
        {"reduce [one 1 one 2]", "[1 2] 2"},
        // Refinements are taken on a path as the general call takes them.
        {"ref 1", "1 1"},
        {"ref/r 1", "1 1"},
        {"ref/:r 1", "1 1"},
        // Typed leading parameters too, by word and path; a value of
        // another type raises from the short path (lean-calls.kov shows
        // the error is the general call's).
        {"typed 1", "1 1"},
        {"typed/extra 1", "1 1"},
        {"either error? try [typed 'x] ['refused] ['taken]", "refused 1"},
        // Quoted leading parameters, values written in the block, natives
        // and tracing take the general call.
        {"append/only [] 1", "[1] 0"},
        {"quoted x", "x 0"},
        {"getter x", "x 0"},
        {"do reduce [:one 3]", "3 0"},
        {"do/trace [one 1] :quiet", "1 0"},
        {"one typed 1", "1 2"},
        // A method: the walker's field site binds the path's words to the
        // objects as the general walk would and calls it by the short path
        // at every pass; a native in a field takes the general call.
        {"loop 2 [m/f 1]", "1 2"},
        {"loop 2 [m/g/twice 1]", "2 2"},
        {"loop 2 [m/n/h m/f 3]", "3 4"},
        {"loop 2 [m/p 1]", "unset 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(counted(c.code), c.counted) << c.code;
}

TEST_F(LeanCallsTest, TheSwitchTurnsTheShortPathOff) {
    ASSERT_EQ(eval("one: func [a] [a]"), STATUS_OK);
    interpreter::g_fast_paths = false;
    EXPECT_EQ(counted("one one 1"), "1 0");
    interpreter::g_fast_paths = true;
    EXPECT_EQ(counted("one one 1"), "1 2");
}

}  // namespace
}  // namespace kov::test

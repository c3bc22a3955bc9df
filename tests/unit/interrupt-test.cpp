// Interrupt requests: taken at the next safepoint by the installed handler,
// kept while none is installed, and the second request within a second
// that ends blocking waits.
#include "runtime/interrupt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "datatypes/word.h"
#include "runtime/collector.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "tests/unit/interpreter-fixture.h"

using namespace kov;

namespace {

int g_taken = 0;

bool count_it() {
    g_taken++;
    return true;
}

// A handler that cannot take it yet: the first three times.
bool decline_thrice() { return ++g_taken > 3; }

// What the terminal console installs: the throw `halt` makes. It asks
// again at the first safepoints, so that the throw comes from inside the
// evaluation, as a Ctrl-C typed while it runs does.
bool halt_it() {
    if (++g_taken < 20) {
        interrupt::request();
        return true;
    }
    Cell value = word::named("halt-request");
    Cell name = word::named("console");
    stack::mark_native(word::named("halt").data2);
    stack::push(&value);
    stack::push(&name);
    stack::throw_value(THROW_THROW);
}

class InterruptTest : public test::InterpreterTest {
protected:
    void SetUp() override {
        test::InterpreterTest::SetUp();
        g_taken = 0;
        interrupt::clear();
    }
    void TearDown() override {
        interrupt::set_handler(nullptr);
        interrupt::clear();
        test::InterpreterTest::TearDown();
    }
};

TEST_F(InterruptTest, ARequestIsTakenOnceAtTheNextSafepoint) {
    interrupt::set_handler(count_it);
    interrupt::request();
    EXPECT_TRUE(interrupt::pending());
    Cell v;
    ASSERT_EQ(eval("n: 0 loop 5 [n: n + 1] n", &v), STATUS_OK);
    EXPECT_EQ(mold(v), "5");
    EXPECT_EQ(g_taken, 1);
    EXPECT_FALSE(interrupt::pending());
}

TEST_F(InterruptTest, WithoutAHandlerTheRequestWaits) {
    interrupt::request();
    ASSERT_EQ(eval("loop 5 [1]"), STATUS_OK);
    EXPECT_TRUE(interrupt::pending());
    EXPECT_EQ(g_taken, 0);
    interrupt::set_handler(count_it);
    ASSERT_EQ(eval("1 + 1"), STATUS_OK);
    EXPECT_EQ(g_taken, 1);
    EXPECT_FALSE(interrupt::pending());
}

TEST_F(InterruptTest, ADeclinedRequestWaitsForALaterSafepoint) {
    interrupt::set_handler(decline_thrice);
    interrupt::request();
    interrupt::request();
    ASSERT_EQ(eval("loop 10 [1]"), STATUS_OK);
    EXPECT_EQ(g_taken, 4);
    EXPECT_FALSE(interrupt::pending());
    EXPECT_FALSE(interrupt::waits_should_end());
}

TEST_F(InterruptTest, TheHaltStopsALoopAsHaltDoes) {
    interrupt::set_handler(halt_it);
    interrupt::request();
    Cell v;
    ASSERT_EQ(eval("catch/name [forever [1]] 'console", &v), STATUS_OK);
    EXPECT_EQ(mold(v), "halt-request");
    ASSERT_EQ(eval("x: 7 x", &v), STATUS_OK);
    EXPECT_EQ(mold(v), "7");
    EXPECT_EQ(g_taken, 20);
}

// A `while` whose condition and body run compiled, pass after pass
// without a return to the walker, still takes a request made while it
// runs (from another thread, as a signal handler makes it).
TEST_F(InterruptTest, TheHaltStopsAWhileWhosePassesRunCompiled) {
    const char* loops[] = {
        "while [n < 100000000] [n: n + 1]",
        "while [n < 100000000] [s: s + pick b i i: i % 1000 + 1 n: n + 1]",
        "while [n < 100000000] [s: s + (n % 7) n: n + 1]",
    };
    for (const char* code : loops) {
        SCOPED_TRACE(code);
        ASSERT_EQ(eval("b: append/dup copy [] 1 1000 i: 1 s: 0 n: 0"), STATUS_OK);
        g_taken = 19;  // halt_it throws at once
        interrupt::set_handler(halt_it);
        std::thread late([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            interrupt::request();
        });
        Cell v;
        Status status = eval(std::string("catch/name [") + code + "] 'console", &v);
        late.join();
        ASSERT_EQ(status, STATUS_OK);
        EXPECT_EQ(mold(v), "halt-request");
        ASSERT_EQ(eval("n < 100000000", &v), STATUS_OK);
        EXPECT_EQ(mold(v), "true");
    }
}

// Parse rules that match without advancing loop inside the parse engine,
// which passes no safepoint: its steps take the request all the same.
TEST_F(InterruptTest, TheHaltStopsParseLoopsThatNeverAdvance) {
    const char* loops[] = {
        "parse \"\" [while [end]]",
        "parse [] [while [opt end]]",
        "parse #{} [while [not skip]]",
    };
    for (const char* code : loops) {
        SCOPED_TRACE(code);
        g_taken = 0;
        interrupt::set_handler(halt_it);
        interrupt::request();
        Cell v;
        ASSERT_EQ(eval(std::string("catch/name [") + code + "] 'console", &v), STATUS_OK);
        EXPECT_EQ(mold(v), "halt-request");
        EXPECT_EQ(g_taken, 20);
    }
    Cell v;
    ASSERT_EQ(eval("parse \"ab\" [some [\"a\" | \"b\"]]", &v), STATUS_OK);
    EXPECT_EQ(mold(v), "true");
}

// Ticks: the handler runs at safepoints (told whether code may run there:
// not inside parse), a request it makes halts the evaluation after it,
// and a tick's own code sees no halt.
std::atomic<int> g_ticks{0}, g_ticks_with_code{0}, g_ticks_in_parse{0};
bool g_ask_halt = false;

void on_tick(bool may_run_code) {
    g_ticks++;
    if (may_run_code) g_ticks_with_code++;
    else g_ticks_in_parse++;
    if (g_ask_halt && g_ticks >= 3) {
        interrupt::request(true);
        // Code the tick runs passes safepoints: the halt waits for its end.
        Cell v;
        if (test::InterpreterTest::eval("loop 100 [1] 2", &v) == STATUS_OK) g_taken += 100;
    }
}

TEST_F(InterruptTest, TicksRunTheirHandlerAtSafepointsAndTheHaltTheyAskLandsAfter) {
    g_ticks = g_ticks_with_code = g_ticks_in_parse = 0;
    g_ask_halt = false;
    interrupt::start_ticks(1, on_tick);
    Cell v;
    ASSERT_EQ(eval("t: now/precise n: 0 while [t + 0:00:00.05 > now/precise] [n: n + 1] n > 0", &v), STATUS_OK);
    EXPECT_EQ(mold(v), "true");
    EXPECT_GT(g_ticks_with_code.load(), 0);
    ASSERT_EQ(eval("s: append/dup copy \"\" #\"a\" 200000 t: now/precise "
                   "while [t + 0:00:00.05 > now/precise] [parse s [some #\"a\"]]"),
              STATUS_OK);
    EXPECT_GT(g_ticks_in_parse.load(), 0);

    g_ticks = 0;
    g_ask_halt = true;
    interrupt::set_handler(halt_it);
    g_taken = 19;  // halt_it throws at once
    ASSERT_EQ(eval("catch/name [forever [1]] 'console", &v), STATUS_OK);
    EXPECT_EQ(mold(v), "halt-request");
    EXPECT_EQ(g_taken, 120);  // the tick's own loop ran to its end
    interrupt::stop_ticks();
    g_ask_halt = false;
    EXPECT_FALSE(interrupt::due());
    EXPECT_EQ(interrupt::waits_should_end(), false);
}

// A tick's code may collect (the window console's drawing runs language
// code): the safepoint that delivered it must say so, or its caller goes on
// with addresses into buffers that moved. The walker then read a moved
// block's old place and a script's window failed at random on a busy
// machine.
std::atomic<int> g_collecting_ticks{0};
constexpr int kCollectingTicks = 20;  // enough to land inside the loop; the stress build collects slowly

void collect_on_tick(bool may_run_code) {
    if (!may_run_code || g_collecting_ticks >= kCollectingTicks) return;
    Cell v;
    if (test::InterpreterTest::eval("loop 10 [copy \"garbage\"] recycle", &v) == STATUS_OK) g_collecting_ticks++;
}

TEST_F(InterruptTest, ASafepointWhoseTickCollectedAnswersThatItCollected) {
    g_collecting_ticks = 0;
    interrupt::start_ticks(1, collect_on_tick);
    bool answered_collected = true;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_collecting_ticks == 0 && std::chrono::steady_clock::now() < end) {
        int before = g_collecting_ticks;
        bool collected = gc::safepoint();
        if (g_collecting_ticks != before && !collected) answered_collected = false;
    }
    interrupt::stop_ticks();
    ASSERT_GT(g_collecting_ticks.load(), 0);
    EXPECT_TRUE(answered_collected);
    // And the walker, told so, reads the moved block afresh: ticks that
    // collect while statements of a growing block run leave its results whole.
    g_collecting_ticks = 0;
    interrupt::start_ticks(1, collect_on_tick);
    Cell v;
    ASSERT_EQ(eval("t: now/precise n: 0 b: copy [] "
                   "while [any [t + 0:00:00.05 > now/precise n < 100]] [append b n n: n + 1 copy \"x\"] "
                   "s: 0 foreach x b [s: s + x] s = (n * (n - 1) / 2)",
                   &v),
              STATUS_OK);
    interrupt::stop_ticks();
    EXPECT_EQ(mold(v), "true");
    EXPECT_GT(g_collecting_ticks.load(), 0);
}

TEST_F(InterruptTest, ASecondRequestWhileTheFirstWaitsEndsWaits) {
    interrupt::request();
    EXPECT_FALSE(interrupt::waits_should_end());
    interrupt::request();
    EXPECT_TRUE(interrupt::waits_should_end());
    interrupt::set_handler(count_it);
    interrupt::take_pending();
    EXPECT_EQ(g_taken, 1);
    EXPECT_FALSE(interrupt::pending());
    EXPECT_FALSE(interrupt::waits_should_end());
    // Taken once, a new request is a first one again.
    interrupt::request();
    EXPECT_FALSE(interrupt::waits_should_end());
}

}  // namespace

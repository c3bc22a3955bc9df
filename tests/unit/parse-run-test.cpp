// A parse run as a whole: tracing, code in parens, nesting, exits, the
// collector running mid-run, depth, and the kinds of input.
#include <pthread.h>

#include "datatypes/integer.h"
#include "evaluator/natives.h"
#include "tests/unit/parse-fixture.h"

namespace kov::test {
namespace {

class ParseRunTest : public ParseTest {
protected:
    // The events of a traced run, as words joined by spaces.
    std::string events_of(const std::string& input, const std::string& rules, int stop_after = -1) {
        // The callback refers to these locals, so it is good only until this method returns; a
        // later traced run must install its own.
        std::string events;
        int count = 0;
        callback() = [&](const Cell* args) {
            if (!events.empty()) events += " ";
            events += symbol_name(&args[0]);
            // The event is recorded before the answer is given, so a run stopped after 1 still
            // lists that event. The default of -1 is not reached by a count that starts at 1, so
            // the run goes to its end.
            return ++count != stop_after;
        };
        std::string result = parsed(input, rules, {.trace = true});
        return result + ": " + events;
    }
    static Cell integer_value(int32_t n) {
        Cell c;
        // The number's bits go in the cell's last field, which the tests read back as `data2`. The
        // cell is returned by value, so the local one may go.
        return *cell::make(&c, TYPE_INTEGER, 0, uint32_t(n));
    }
};

TEST_F(ParseRunTest, TraceEventsFollowTheMachine) {
    action("nop", [] { return integer_value(0); });
    // A repeated plain value is done within one match event, while a repeated block goes through
    // fetch, push and iterate for its rounds. On "aa", `some ["a"]` therefore shows three matches:
    // two that succeed and a third that fails at the tail and ends the loop. A second alternative
    // gets a new fetch but no new push.
    const struct {
        const char* input;
        const char* rules;
        const char* expected;
    } cases[] = {
        {R"("a")", R"(["a"])", "true: push fetch match pop end"},
        {R"("ab")", R"([some "a" "b"])", "true: push fetch push match pop fetch match pop end"},
        {R"("a")", R"(["b" | "a"])", "true: push fetch match fetch match pop end"},
        {R"("a")", "[(nop) skip]", "true: push fetch paren fetch match pop end"},
        {R"("aa")", R"([some ["a"]])", "true: push fetch push push fetch match pop iterate fetch push fetch match "
                                        "pop iterate fetch push fetch match pop pop pop end"},
        {R"("ab")", R"([to ["b"] skip])", "true: push fetch push push fetch match pop pop iterate fetch push fetch "
                                          "match pop pop fetch match pop end"},
    };
    for (const auto& c : cases) EXPECT_EQ(events_of(c.input, c.rules), c.expected) << c.rules;
}

TEST_F(ParseRunTest, TheCallbackGetsTheRunsStateAndCanStopIt) {
    bool checked = false;
    callback() = [&](const Cell* args) {
        EXPECT_EQ(cell::type(&args[1]), TYPE_LOGIC);
        EXPECT_EQ(cell::type(&args[2]), TYPE_BLOCK);
        EXPECT_EQ(cell::type(&args[3]), TYPE_STRING);
        // The same `data2` means the callback is handed the engine's own rule stack and not a copy
        // of it.
        EXPECT_EQ(args[4].data2, parse::rule_stack()->data2);
        if (symbol_name(&args[0]) == "match") {
            EXPECT_EQ(args[3].data1, 1u);  // the input after the match
            EXPECT_EQ(mold(*block::head_cell(const_cast<Cell*>(&args[2]))), R"("a")");
            // Without this flag the test would pass even if no match event came, since the checks
            // above sit inside the `if`.
            checked = true;
        }
        return true;
    };
    EXPECT_EQ(parsed(R"("a")", R"(["a"])", {.trace = true}), "true");
    EXPECT_TRUE(checked);
    // Local words come as an unused /local: false, then none for each.
    std::string frame;
    // `frame` is cleared on each event, so the comparison sees the last one only. Slots 0 to 4
    // hold the five declared arguments; 5 to 7 hold /local and the words a and b.
    callback() = [&](const Cell* args) {
        frame.clear();
        for (int i = 5; i < 8; i++) frame.append(mold(args[i])).append(" ");
        return true;
    };
    EXPECT_EQ(parsed(R"("a")", R"(["a"])", {.trace = true, .callback_spec = "[e m r i s /local a b]"}), "true");
    EXPECT_EQ(frame, "false none none ");
    // A false answer stops the run, which answers the match flag of that
    // moment; the next run starts with empty work blocks.
    EXPECT_EQ(events_of(R"("a")", R"(["b"])", 1), "true: push");
    // By the third event "b" has failed against a, so the flag is false; after the first push, in
    // the case above, it was still true.
    EXPECT_EQ(events_of(R"("a")", R"(["b"])", 3), "false: push fetch match");
    // `while` does not stop on a round without progress and `ahead skip` keeps matching, so only
    // the callback ends this run, at event 40. The comparison takes 12 characters, just enough for
    // the answer and the first events.
    EXPECT_EQ(events_of(R"("a")", "[while [ahead skip]]", 40).substr(0, 12), "true: push f");
    EXPECT_EQ(parsed(R"("a")", R"(["a"])"), "true");
}

TEST_F(ParseRunTest, RepetitionStopsOnARoundThatMakesNoProgressExceptWhile) {
    // `n` counts the rounds: both actions hold it by reference, so `below-5` sees what `bump` has
    // just stored.
    int n = 0;
    action("bump", [&] { return integer_value(++n); });
    action("below-5", [&] {
        Cell c;
        return *logic::make_at(&c, n < 5);
    });
    EXPECT_EQ(parsed(R"("a")", "[any [(bump) if (below-5)] skip]"), "true");
    // The first round succeeds without moving, so `any` stops there and `skip` takes the a.
    EXPECT_EQ(n, 1);
    n = 0;
    EXPECT_EQ(parsed(R"("a")", "[while [(bump) if (below-5)] skip]"), "true");
    // Rounds 1 to 4 pass the test; the fifth makes n 5, `if` fails, and that ends `while`.
    EXPECT_EQ(n, 5);
}

TEST_F(ParseRunTest, ExitsFromParensAndTheCallbackUnwindTheRun) {
    action("throw-5", [] {
        Throw t{};
        t.code = THROW_THROW;
        t.value = integer_value(5);
        throw t;
        // This line is not reached; it gives the lambda its Cell return type, which would
        // otherwise be deduced as void.
        return integer_value(0);
    });
    try {
        // The throw comes while `collect` is open and one value is already kept, so the exit has
        // to pass through unfinished work.
        parse(R"("a")", "[collect [keep skip (throw-5)]]");
        ADD_FAILURE() << "the throw did not pass";
    } catch (const Throw& t) {
        EXPECT_EQ(t.code, THROW_THROW);
        EXPECT_EQ(t.value.data2, 5u);
    }
    EXPECT_EQ(raised([&] { parse(R"("a")", "[into-nothing: (1 / 0)]"); }).error, err::math::zero_divide);
    // The return type is written out because the body has no return statement to deduce bool from.
    callback() = [](const Cell*) -> bool { error::fire(err::math::zero_divide); };
    EXPECT_EQ(raised([&] { parse(R"("a")", R"(["a"])", {.trace = true}); }).error, err::math::zero_divide);
    EXPECT_EQ(stack::frame_depth(), 0u);
    EXPECT_EQ(parsed(R"("a")", R"(["a"])"), "true");
}

// An exit started in a paren has unrolled the frames to its function:
// parse answers its status to the interpreter and leaves its work blocks
// and the argument stack as the exit left them.
TEST_F(ParseRunTest, AnExitFromAParenLeavesThroughTheNativesStatus) {
    native("exit-now", natives::kTableSize, [](bool, const int32_t*) { return stack::throw_return(false); });
    // The exit leaves f at once, so neither `(n: 2)` nor the `n: 3` after parse runs, and n is
    // still 1.
    EXPECT_EQ(InterpreterTest::run("n: 0 f: make function! [[] [parse \"ab\" [skip (n: 1) (exit-now) (n: 2)] n: 3]] f n"), "1");
    // Here the exit crosses an open `collect`. The 3 in f is skipped, and the caller goes on to 4.
    EXPECT_EQ(InterpreterTest::run(R"(f: make function! [[] [parse "a" [collect [keep skip (exit-now)]] 3]] f 4)"), "4");
    EXPECT_TRUE(stack_at_rest());
    EXPECT_EQ(stack::frame_depth(), 0u);
    EXPECT_EQ(parsed(R"("a")", R"(["a"])"), "true");
}

// Runtime callers ask the native to check its arguments: a wrong one names
// parse's argument and the value's type.
TEST_F(ParseRunTest, RuntimeCallersHaveTheNativesArgumentsChecked) {
    auto call = [](std::vector<Cell> args, int32_t part_at, int32_t trace_at) -> std::string {
        // The native is called directly, so the helper does the interpreter's part: it saves the
        // top, marks a frame, pushes the arguments, and after a normal return unwinds and puts the
        // top back.
        Cell* top = stack::g_args.top;
        Cell name = word_named("parse");
        stack::mark_word(&name, stack::FRAME_NATIVE);
        for (const Cell& a : args) stack::push(&a);
        // An entry of -1 means the refinement is absent; otherwise it is the index of its argument
        // among those pushed, counted from 0.
        const int32_t refinements[3] = {-1, part_at, trace_at};
        try {
            EXPECT_EQ(natives::parse(true, refinements), STATUS_OK);
            std::string result = mold(*stack::result_slot());
            stack::unwind();
            stack::g_args.top = top;
            return result;
        } catch (const Throw& t) {
            EXPECT_EQ(t.error, err::script::expect_arg);
            return mold(t.args[2]) + " " + mold(t.args[1]);
        }
    };
    Cell fn = doubles::make_function("[event match? rule input stack]");
    EXPECT_EQ(call({value("1"), value("[]")}, -1, -1), "input integer!");
    EXPECT_EQ(call({value(R"("a")"), value(R"("a")")}, -1, -1), "rules string!");
    // `none` is read here as source and not evaluated, so the native receives a word, and the
    // message says word!.
    EXPECT_EQ(call({value(R"("a")"), value("[skip]"), value("none")}, 2, -1), "length word!");
    EXPECT_EQ(call({value(R"("a")"), value("[skip]"), value("1")}, -1, 2), "callback integer!");
    // With both refinements present the length is at 2 and the callback at 3. The limit of 1 cuts
    // "ab" to a, so the rule consumes the whole range.
    EXPECT_EQ(call({value(R"("ab")"), value(R"(["a"])"), value("1"), fn}, 2, 3), "true");
}

// A paren or the callback may run parse again: the outer run's position,
// frames and events are as they were.
TEST_F(ParseRunTest, NestedRunsLeaveTheOuterRunIntact) {
    std::vector<uint32_t> seen;
    // Position and length are taken for both work blocks, four numbers a call, so two calls before
    // and after the inner runs can be compared half against half.
    auto blocks = [&] {
        seen.push_back(parse::rule_stack()->data1);
        seen.push_back(series::buffer_length(parse::rule_stack()));
        seen.push_back(parse::series_stack()->data1);
        seen.push_back(series::buffer_length(parse::series_stack()));
    };
    action("inner", [&] {
        blocks();
        Cell r = parse(R"("x")", R"(["x"])");
        // A failing inner run, caught as `try` would catch it.
        stack::mark(0, 0, stack::FRAME_TRY);
        try {
            parse(R"("x")", "[undefined-rule]");
        } catch (const Throw&) {
        }
        blocks();
        return r;
    });
    EXPECT_EQ(parsed(R"("ab")", "[skip (r: inner) skip]"), "true");
    EXPECT_EQ(mold(get("r")), "true");
    // Eight numbers mean the paren ran exactly once. The check must stop the test here, because
    // the next line takes iterators at offset 4.
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(std::vector<uint32_t>(seen.begin(), seen.begin() + 4), std::vector<uint32_t>(seen.begin() + 4, seen.end()));

    std::string plain = events_of(R"("ab")", R"([some "a" "b"])");
    std::string events;
    // The nested run is traced through this same callback. Without the flag its events would start
    // further runs without end and would mix with the outer list.
    bool inner = false;
    callback() = [&](const Cell* args) {
        if (inner) return true;  // the nested run's own events
        if (!events.empty()) events.append(" ");
        events.append(symbol_name(&args[0]));
        inner = true;
        EXPECT_EQ(mold(run(value(R"("a")"), value(R"(["a"])"), {.trace = true})), "true");
        inner = false;
        return true;
    };
    EXPECT_EQ(parsed(R"("ab")", R"([some "a" "b"])", {.trace = true}) + ": " + events, plain);
}

// The checking build collects at every safepoint; these runs hold only
// what the engine roots while parens collect and allocate.
TEST_F(ParseRunTest, TheCollectorMayRunInsideParens) {
    action("churn", [] {
        // The comma keeps the push and the pop in one loop body, so each block is dropped before
        // the next is made and there is plenty to collect.
        for (int i = 0; i < 200; i++) block::push_new(64), stack::pop(1);
        gc::collect();
        return integer_value(0);
    });
    // Once r is none, the word no longer keeps the running rules alive; the engine's own hold must
    // do so through the collection that follows.
    action("drop-rules", [] {
        set("r", *none::value());
        gc::collect();
        return integer_value(0);
    });
    let("out", "[]");
    Cell rules = let("r", R"([collect [keep copy x 2 skip (churn) keep pick 2 skip (drop-rules) (churn) keep skip]])");
    Cell r = run(value(R"("abcde")"), rules);
    // `keep copy x 2 skip` adds one string, "ab", while `keep pick` adds c and d as separate
    // characters and the last `keep skip` adds a single e.
    EXPECT_EQ(mold(r), R"(["ab" #"c" #"d" #"e"])");
    // r has to be set again, since the first run cleared it. With `collect into out` the run
    // answers true and the kept values go to the block instead.
    rules = let("r", R"([collect into out [keep 2 skip (drop-rules) keep 2 skip] (churn) skip])");
    Cell out = get("out");
    gc::Roots roots;
    // The local cell is rooted because it is read after the run, which collects more than once.
    roots.add(&out);
    EXPECT_EQ(mold(run(value(R"("abcde")"), rules)), "true");
    EXPECT_EQ(mold(out), R"(["ab" "cd"])");
}

// Depth costs cells of the work blocks, not machine stack: deep rules run
// on a thread with a small stack.
TEST_F(ParseRunTest, DeepRulesRunOnASmallMachineStack) {
    // Both shapes reach this depth: 3000 blocks nested in the rule text, and a rule that calls
    // itself after each of 3000 characters until `end` matches.
    constexpr int kDepth = 3000;
    struct Job {
        ParseRunTest* test;
        Cell nested, recursive, input;
        std::string nested_result = {}, recursive_result = {};
    } job{this, value(std::string(kDepth, '[') + "\"a\"" + std::string(kDepth, ']')),
          let("r", R"(["a" r | end])"), value("\"" + std::string(kDepth, 'a') + "\"")};
    // The cells live in a C++ struct and are used by runs on another thread, so they are rooted
    // until both are done.
    gc::Roots roots;
    roots.add(&job.nested);
    roots.add(&job.recursive);
    roots.add(&job.input);
    auto body = [](void* arg) -> void* {
        auto* j = static_cast<Job*>(arg);
        // A Throw must not leave the thread's start function, so it is turned into text that makes
        // the comparison below fail with the error code.
        try {
            j->nested_result = mold(run(value(R"("a")"), j->nested));
            j->recursive_result = mold(run(j->input, j->recursive));
        } catch (const Throw& t) {
            j->nested_result = "error " + std::to_string(t.error.code());
        }
        return nullptr;
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 256 KB over 3000 levels is about 87 bytes a level, which leaves hardly any room for a native
    // call per level.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, body, &job), 0);
    // `job` is on this function's stack, so the thread must have ended before the results are read
    // or the function returns.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(job.nested_result, "true");
    EXPECT_EQ(job.recursive_result, "true");
}

TEST_F(ParseRunTest, BinaryInputMatchesBytesAndTextByItsUtf8) {
    set("tag-a", tag("a"));
    set("hex", charset("0123456789ABCDEF"));
    set("b1", bytes("01"));
    set("b2", bytes("02"));
    // A character beyond ASCII matches as its UTF-8 bytes: é is C3 A9, while E9, its code point,
    // does not match. Characters compare exactly here, so #"a" does not match byte 41. A space
    // before a token is passed over, but one after the last token stays and must be consumed. An
    // empty binary does not match "", unlike an empty string.
    const struct {
        const char* input;
        const char* rules;
        const char* expected;
    } cases[] = {
        {"#{C3A9}", R"(["é"])", "true"},
        {"#{E9}", R"(["é"])", "false"},
        {"#{61C3A962}", R"(["a" "é" "b"])", "true"},
        {"#{0061C3A9}", R"([thru "é"])", "true"},
        {"#{0061C3A9}", R"([to "é" 2 skip])", "true"},
        {"#{3C613E}", "[tag-a]", "true"},
        {"#{61}", R"([#"a"])", "true"},
        {"#{41}", R"([#"a"])", "false"},
        {"#{4142}", "[some hex]", "true"},
        {"#{0102}", "[b1 b2]", "true"},
        {"#{0102}", "[thru b2]", "true"},
        {"#{0102}", "[b2]", "false"},
        {"#{31322061626320}", "[integer! word! end]", "false"},
        {"#{3132206162632058}", "[integer! word! skip]", "false"},
        {"#{313220616263}", "[integer! word!]", "true"},
        {"#{313220616263}", "[string!]", "false"},
        {"#{}", R"([""])", "false"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.input, c.rules), c.expected) << c.input << " " << c.rules;
    // The token is scanned up to the limit only.
    EXPECT_EQ(parsed("#{3132333435}", "[integer!]", {.part = "2"}), "true");
}

TEST_F(ParseRunTest, TextOfEveryUnitWidthComparesFoldedOrExactly) {
    // é, Ω and 😀 have code points that need one, two and four bytes, so narrow rules also meet
    // wide input, as "A" does in "😀a". The emoji counts as one element: in "a😀b" the search stops
    // at offset 1 and `2 skip` reaches the tail.
    const struct {
        const char* input;
        const char* rules;
        ParseOptions options;
        const char* expected;
    } cases[] = {
        {R"("Ωmega")", R"(["ωMEGA"])", {}, "true"},
        {R"("Ωmega")", R"(["ωMEGA"])", {.case_ = true}, "false"},
        {R"("xΩ")", R"([thru #"ω"])", {}, "true"},
        {R"("😀a")", R"([#"😀" "A"])", {}, "true"},
        {R"("a😀b")", R"([to "😀b" 2 skip])", {}, "true"},
        {R"("ÉÉé")", R"([some #"é"])", {}, "true"},
        {R"("ÉÉé")", R"([some #"é"])", {.case_ = true}, "false"},
        {R"("éa")", R"([thru #"A"])", {.case_ = true}, "false"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.input, c.rules, c.options), c.expected) << c.input << " " << c.rules;
}

}  // namespace
}  // namespace kov::test

// The inline entries of pick and the series navigation words: their
// answers on a block! and their fallbacks to the full action on anything
// else.
#include <gtest/gtest.h>

#include <string>

#include "datatypes/block.h"
#include "evaluator/series-fast.h"
#include "runtime/throw.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov::test {
namespace {

using interpreter::fast::fast_pick;
using interpreter::fast::fast_series_op;
using interpreter::fast::SeriesOp;

class SeriesFastTest : public InterpreterTest {
protected:
    Cell value(const std::string& text) {
        Cell v;
        EXPECT_EQ(eval(text, &v), STATUS_OK) << text;
        return v;
    }
    // A word! cell of that name, to name the fallback's frame.
    Cell word(const std::string& name) { return *block::cell_at(load(name), 0); }

    // What the entry pushed, molded; the stack is put back.
    template <typename F>
    std::string pushed(F entry) {
        Cell* top = stack::g_args.top;
        Cell* r = entry();
        EXPECT_EQ(r, top);
        EXPECT_EQ(stack::g_args.top, top + 1);
        std::string text = mold(*r);
        stack::g_args.top = top;
        return text;
    }

    // The error an entry raises, molded, or "" when it raises none.
    template <typename F>
    std::string raised(F entry) {
        Cell* top = stack::g_args.top;
        uint32_t depth = stack::frame_depth();
        std::string text;
        try {
            entry();
        } catch (const Throw& t) {
            text = mold(t.value);
        }
        stack::set_frame_depth(depth);
        stack::g_args.top = top;
        return text;
    }
};

TEST_F(SeriesFastTest, PickOnABlockCountsFromItsIndex) {
    Cell b = value("next [10 20 30]");
    Cell w = word("pick");
    EXPECT_EQ(pushed([&] { return fast_pick(&b, 1, &w); }), "20");
    EXPECT_EQ(pushed([&] { return fast_pick(&b, 2, &w); }), "30");
    for (int32_t outside : {0, -1, 3, 1000}) {
        EXPECT_EQ(pushed([&] { return fast_pick(&b, outside, &w); }), "none") << outside;
    }
}

TEST_F(SeriesFastTest, NavigationOnABlock) {
    struct Case {
        const char* block;
        SeriesOp op;
        const char* expected;
    };
    const Case cases[] = {
        {"at [1 2 3 4] 3", interpreter::fast::SERIES_LENGTH_Q, "2"},
        {"at [1 2 3 4] 3", interpreter::fast::SERIES_INDEX_Q, "3"},
        {"at [1 2 3 4] 3", interpreter::fast::SERIES_HEAD_Q, "false"},
        {"[1 2 3 4]", interpreter::fast::SERIES_HEAD_Q, "true"},
        {"at [1 2 3 4] 3", interpreter::fast::SERIES_TAIL_Q, "false"},
        {"tail [1 2 3 4]", interpreter::fast::SERIES_TAIL_Q, "true"},
        {"at [1 2 3 4] 3", interpreter::fast::SERIES_NEXT, "[4]"},
        {"tail [1 2]", interpreter::fast::SERIES_NEXT, "[]"},
        {"at [1 2 3 4] 3", interpreter::fast::SERIES_BACK, "[2 3 4]"},
        {"[1 2]", interpreter::fast::SERIES_BACK, "[1 2]"},
        {"at [1 2 3 4] 3", interpreter::fast::SERIES_HEAD, "[1 2 3 4]"},
        {"at [1 2 3 4] 3", interpreter::fast::SERIES_TAIL, "[]"},
    };
    Cell w = word("next");
    for (const Case& c : cases) {
        Cell b = value(c.block);
        EXPECT_EQ(pushed([&] { return fast_series_op(&b, c.op, &w); }), c.expected) << c.block << " " << c.op;
    }
}

TEST_F(SeriesFastTest, NextAtTheTailKeepsTheIndex) {
    Cell b = value("tail [1 2 3]");
    Cell w = word("next");
    Cell* top = stack::g_args.top;
    Cell* r = fast_series_op(&b, interpreter::fast::SERIES_NEXT, &w);
    EXPECT_EQ(r->data1, b.data1);
    EXPECT_EQ(r->data2, b.data2);
    stack::g_args.top = top;
}

TEST_F(SeriesFastTest, OtherValuesTakeTheFullAction) {
    Cell s = value("next \"abc\"");
    Cell pick = word("pick");
    Cell length = word("length?");
    EXPECT_EQ(pushed([&] { return fast_pick(&s, 1, &pick); }), run("pick next \"abc\" 1"));
    EXPECT_EQ(pushed([&] { return fast_pick(&s, 5, &pick); }), run("pick next \"abc\" 5"));
    EXPECT_EQ(pushed([&] { return fast_series_op(&s, interpreter::fast::SERIES_LENGTH_Q, &length); }), "2");
    EXPECT_EQ(pushed([&] { return fast_series_op(&s, interpreter::fast::SERIES_BACK, &length); }), "\"abc\"");

    // none: the action's own answer or error, named by the word.
    Cell none = value("none");
    Cell next = word("next");
    EXPECT_EQ(pushed([&] { return fast_series_op(&none, interpreter::fast::SERIES_LENGTH_Q, &length); }), "none");
    std::string error = raised([&] { return fast_series_op(&none, interpreter::fast::SERIES_NEXT, &next); });
    EXPECT_NE(error.find("id: 'expect-arg"), std::string::npos) << error;
    EXPECT_NE(error.find("arg1: 'next"), std::string::npos) << error;
    EXPECT_NE(raised([&] { return fast_pick(&none, 1, &pick); }), "");
}

TEST_F(SeriesFastTest, AnOpOutsideTheTableIsFatal) {
    Cell b = value("[1 2]");
    Cell w = word("next");
    EXPECT_EXIT(fast_series_op(&b, 9, &w), ::testing::ExitedWithCode(101), "Runtime Error 101");
    EXPECT_EXIT(fast_series_op(&b, 0, &w), ::testing::ExitedWithCode(101), "Runtime Error 101");
}

}  // namespace
}  // namespace kov::test

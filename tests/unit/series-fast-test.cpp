// The inline entries of pick and the series navigation words: their
// answers on a block! and their fallbacks to the full action on anything
// else.
#include <gtest/gtest.h>

#include <string>

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "evaluator/series-fast.h"
#include "runtime/throw.h"
#include "tests/unit/interpreter-fixture.h"

namespace kov::test {
namespace {

using interpreter::fast::fast_pick;
using interpreter::fast::fast_series_op;
using interpreter::fast::SeriesOp;

// Calls the inline entries directly on cells, with no script around them. An entry must push
// exactly one cell and return its address; the helpers check that and put the stack back, so that
// calls can follow each other within one test.
class SeriesFastTest : public InterpreterTest {
protected:
    // EXPECT and not ASSERT, because an ASSERT returns without a value and so cannot be used in a
    // function that returns a Cell.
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
        // The first free slot, which is where the entry has to place its answer.
        Cell* top = stack::g_args.top;
        Cell* r = entry();
        EXPECT_EQ(r, top);
        EXPECT_EQ(stack::g_args.top, top + 1);
        // Molded before the top is put back, while the slot still belongs to the answer.
        std::string text = mold(*r);
        stack::g_args.top = top;
        return text;
    }

    // The error an entry raises, molded, or "" when it raises none.
    template <typename F>
    std::string raised(F entry) {
        // A raise skips the entry's own clean-up, so the top and the frame depth are both noted
        // beforehand; otherwise frames opened by the fallback would remain for the next call.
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

// The block stands at 20, so index 1 is 20 and index 2 is 30, the last element. Index 3 would be a
// fourth element of the series and gives none.
TEST_F(SeriesFastTest, PickOnABlockCountsFromItsIndex) {
    Cell b = value("next [10 20 30]");
    Cell w = word("pick");
    EXPECT_EQ(pushed([&] { return fast_pick(&b, 1, &w); }), "20");
    EXPECT_EQ(pushed([&] { return fast_pick(&b, 2, &w); }), "30");
    for (int32_t outside : {0, -1, 3, 1000}) {
        EXPECT_EQ(pushed([&] { return fast_pick(&b, outside, &w); }), "none") << outside;
    }
}

// At index 3 of four elements two are left, so the length is 2, next gives [4] and back gives [2 3
// 4]. Movement stops at the ends: next at the tail stays empty, and back at the head keeps the
// whole block.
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
    // One word serves all the rows, whatever the op, because no row on a block! is expected to
    // need a name for an error.
    Cell w = word("next");
    for (const Case& c : cases) {
        Cell b = value(c.block);
        EXPECT_EQ(pushed([&] { return fast_series_op(&b, c.op, &w); }), c.expected) << c.block << " " << c.op;
    }
}

// A molded [] cannot prove where the block stands, so the payload words are compared with those of
// the original cell.
TEST_F(SeriesFastTest, NextAtTheTailKeepsTheIndex) {
    Cell b = value("tail [1 2 3]");
    Cell w = word("next");
    Cell* top = stack::g_args.top;
    Cell* r = fast_series_op(&b, interpreter::fast::SERIES_NEXT, &w);
    EXPECT_EQ(r->data1, b.data1);
    EXPECT_EQ(r->data2, b.data2);
    stack::g_args.top = top;
}

// A string! is not handled inline, so for pick the expected text comes from running the same call
// as a script: the entry must give what the interpreter gives, past the end too.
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
    // The word handed to the entry reaches the user: it becomes the first argument of the error,
    // so a wrong word would blame the wrong call.
    std::string error = raised([&] { return fast_series_op(&none, interpreter::fast::SERIES_NEXT, &next); });
    EXPECT_NE(error.find("id: 'expect-arg"), std::string::npos) << error;
    EXPECT_NE(error.find("arg1: 'next"), std::string::npos) << error;
    // Only the fact that something was raised is checked here, as the helper answers an empty text
    // otherwise.
    EXPECT_NE(raised([&] { return fast_pick(&none, 1, &pick); }), "");
}

// The block's own pick and length? slots, wrapped to count their calls: a
// call the walker answers at a block site never reaches them.
int g_picks = 0;
int g_lengths = 0;
// The original actions, null until SetUp stores them; the counting wrappers forward to them, so
// scripts still get the real answers.
ActionSig<ACT_PICK>::type g_block_pick = nullptr;
ActionSig<ACT_LENGTH_Q>::type g_block_length = nullptr;
// Has exactly the signature of the pick action, because the slot stores an erased pointer and
// calling it through a different type would be undefined.
Cell* counted_pick(Cell* s, int index, Cell* index_cell) {
    g_picks++;
    return g_block_pick(s, index, index_cell);
}
int counted_length(Cell* s) {
    g_lengths++;
    return g_block_length(s);
}

class BlockSitesTest : public SeriesFastTest {
protected:
    // The base comes first, so that the runtime is up before its table is read. The originals are
    // saved before the slots are overwritten; in the other order a wrapper would save itself and
    // call itself without end.
    void SetUp() override {
        SeriesFastTest::SetUp();
        g_block_pick = actions::get<ACT_PICK>(TYPE_BLOCK);
        g_block_length = actions::get<ACT_LENGTH_Q>(TYPE_BLOCK);
        slot(ACT_PICK) = reinterpret_cast<ActionRow::Erased>(counted_pick);
        slot(ACT_LENGTH_Q) = reinterpret_cast<ActionRow::Erased>(counted_length);
    }
    // Slots and switches are globals that outlive the test, so they are restored here, which also
    // covers a test that stopped halfway with a switch off.
    void TearDown() override {
        slot(ACT_PICK) = reinterpret_cast<ActionRow::Erased>(g_block_pick);
        slot(ACT_LENGTH_Q) = reinterpret_cast<ActionRow::Erased>(g_block_length);
        interpreter::fast::g_block_sites = true;
        interpreter::g_fast_paths = true;
        SeriesFastTest::TearDown();
    }
    // The table holds one row of kRowSize entries per type, so an action's entry lies that many
    // places into the block! row. A reference is returned so that callers can assign to it.
    static ActionRow::Erased& slot(Action a) { return datatype::detail::g_table[TYPE_BLOCK * kRowSize + a]; }

    // The value of the text and how many times the block's pick and
    // length? ran for it.
    std::string counted(const std::string& text) {
        // Reset for each text, so that earlier setup and earlier checks do not count. The answer
        // reads as value, picks, lengths: "30 1 0" is 30 with one call of pick.
        g_picks = g_lengths = 0;
        std::string v = run(text);
        return v + " " + std::to_string(g_picks) + " " + std::to_string(g_lengths);
    }
};

TEST_F(BlockSitesTest, SitesAnswerWithoutTheAction) {
    // Since b stands at 20, index 2 gives 30 whether it is a literal, the word i or part of a
    // path. The function quiet is the handler for the traced runs, passed as :quiet so that it is
    // not called on the spot.
    ASSERT_EQ(eval("b: next [10 20 30] i: 2 quiet: func [event code offset value ref frame] [[call]]"), STATUS_OK);
    EXPECT_EQ(counted("pick b 2"), "30 0 0");
    EXPECT_EQ(counted("pick b i"), "30 0 0");
    EXPECT_EQ(counted("b/2"), "30 0 0");
    EXPECT_EQ(counted("b/:i"), "30 0 0");
    EXPECT_EQ(counted("length? b"), "2 0 0");
    EXPECT_EQ(counted("length? [1 2 3]"), "3 0 0");
    // Outside 1..n, past the tail, with an operator after the operand or
    // under tracing: the general call.
    EXPECT_EQ(counted("pick b 3"), "none 1 0");
    EXPECT_EQ(counted("pick b -1"), "10 1 0");
    EXPECT_EQ(counted("b/0"), "none 1 0");
    // The index is an expression here: 1 + 1 gives 2 and so the same 30, but by way of the action.
    EXPECT_EQ(counted("pick b 1 + 1"), "30 1 0");
    // Clearing c empties the series that d shares, which leaves d at index 3, beyond the tail. Its
    // length is 0, and the action is what answers it.
    EXPECT_EQ(counted("c: copy [1 2] d: next next c clear c length? d"), "0 0 1");
    EXPECT_EQ(counted("do/trace [pick b 2] :quiet"), "30 1 0");
    EXPECT_EQ(counted("do/trace [length? b] :quiet"), "2 0 1");
}

// Either switch alone sends the calls to the actions, with the same values. The first is turned on
// again before the second goes off, so that the second half tests g_fast_paths by itself.
TEST_F(BlockSitesTest, TheSwitchesTurnTheSitesOff) {
    ASSERT_EQ(eval("b: [10 20 30]"), STATUS_OK);
    interpreter::fast::g_block_sites = false;
    EXPECT_EQ(counted("pick b 2"), "20 1 0");
    EXPECT_EQ(counted("b/2"), "20 1 0");
    EXPECT_EQ(counted("length? b"), "3 0 1");
    interpreter::fast::g_block_sites = true;
    interpreter::g_fast_paths = false;
    EXPECT_EQ(counted("pick b 2"), "20 1 0");
    EXPECT_EQ(counted("b/2"), "20 1 0");
    EXPECT_EQ(counted("length? b"), "3 0 1");
}

// EXPECT_EXIT runs the call in a child process, so the exit with code 101 does not end the test
// program. Both 0 and 9 must be refused before anything is answered.
TEST_F(SeriesFastTest, AnOpOutsideTheTableIsFatal) {
    Cell b = value("[1 2]");
    Cell w = word("next");
    EXPECT_EXIT(fast_series_op(&b, 9, &w), ::testing::ExitedWithCode(101), "Runtime Error 101");
    EXPECT_EXIT(fast_series_op(&b, 0, &w), ::testing::ExitedWithCode(101), "Runtime Error 101");
}

}  // namespace
}  // namespace kov::test

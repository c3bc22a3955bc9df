// sort on blocks: the default comparator, every refinement, and user
// comparators (through a stand-in for calling language functions),
// including ones that raise or change the block under the sort.
#include "evaluator/function-call.h"
#include "tests/unit/block-fixture.h"

using namespace kov;
using kov::test::BlockTest;

namespace {

Cell at(Cell c, uint32_t index) {
    c.data1 = index;
    return c;
}

// Stand-in functions: header bits 16-23 of the function! cell say what it
// answers for its arguments (first, second). Its payload words stay 0, so
// the collector finds no series in it.
enum Mode : uint32_t {
    MINUS,          // first - second, an integer!
    GREATER,        // first > second, a logic!
    FLOAT_MINUS,    // first - second, a float!
    ANSWER_NONE,    // none
    ANSWER_TEXT,    // anything else
    RAISE_AFTER,    // raises on the 10th call
    APPEND_TO,      // appends to the block being sorted, then answers MINUS
    CLEAR,          // clears the block being sorted, then answers MINUS
    SECOND_CELLS,   // compares the second cells of two record blocks
};

// Global because the runner is handed only the function and its arguments, not the series being
// sorted. A test that uses it must root it for the length of the sort.
Cell g_sorted;  // the block the APPEND_TO and CLEAR functions change
// Counted over all calls of run. RAISE_AFTER tests for exactly 10, so the count has to be set back
// to 0 before each sort that relies on it.
int g_calls = 0;

int32_t number(const Cell* c) { return int32_t(c->data2); }

// Takes the place of the evaluator: it gets the comparator's cell and two argument cells and
// writes the answer to result. The argument count and the last parameter are not needed.
void run(const Cell* function, const Cell* args, uint32_t, Cell* result, int) {
    g_calls++;
    // Read before the mode is known. For SECOND_CELLS the arguments are blocks, so these two
    // numbers mean nothing there and that case reads the cells itself.
    int32_t a = number(&args[0]), b = number(&args[1]);
    switch ((function->header >> 16) & 0xFF) {
        case MINUS: *result = test::integer(a - b); return;
        case GREATER: *result = test::logic(a > b); return;
        // Divided by 4 so that neighbours differ by a fraction: 1 against 2 answers -0.25, which
        // would become 0, a tie, if the sort cut it to an integer.
        case FLOAT_MINUS: *result = test::decimal(double(a - b) / 4); return;
        case ANSWER_NONE: *result = test::none(); return;
        case ANSWER_TEXT: *result = test::text("?"); return;
        case RAISE_AFTER:
            if (g_calls == 10) error::fire(err::user::message);
            *result = test::integer(a - b);
            return;
        case APPEND_TO:
            // Fifty cells at every call, so a block of ten soon outgrows its room while the sort
            // is working on it.
            for (int i = 0; i < 50; i++) block::append_copy(&g_sorted, &args[0]);
            *result = test::integer(a - b);
            return;
        case CLEAR:
            block::truncate_at(&g_sorted, 0);
            *result = test::integer(a - b);
            return;
        case SECOND_CELLS:
            *result = test::integer(number(block::cell_at(&args[0], 1)) - number(block::cell_at(&args[1], 1)));
            return;
    }
}

Cell comparator(Mode mode) {
    Cell f;
    // The mode goes into header bits 16-23, where run reads it back. The cell is returned by
    // value, so nothing points at the local f.
    return *cell::make(&f, TYPE_FUNCTION | mode << 16);
}

struct Options {
    bool case_ = false, all = false, reverse = false, stable = false;
    // A zeroed cell has type 0, which no written cell here has; given relies on that to tell the
    // two apart.
    Cell skip{}, compare{}, part{};  // unwritten: not given
};

// Answers a pointer into the caller's Options, which must therefore live until the sort returns.
Cell* given(Cell& c) { return cell::type(&c) ? &c : nullptr; }

class BlockSortTest : public BlockTest {
protected:
    void SetUp() override {
        BlockTest::SetUp();
        function_call::set_runner(run);
        g_calls = 0;
    }
    void TearDown() override {
        function_call::set_runner(nullptr);
        BlockTest::TearDown();
    }

    // Sorts from the given index but answers the whole series, including cells before that index,
    // so a case also shows that cells outside the range stayed put.
    std::string sorted(const char* source, Options o, uint32_t index = 0) {
        Cell s = at(read(source), index);
        gc::Roots roots;  // user comparators reach safepoints
        roots.add(&s);
        block::sort(&s, o.case_, given(o.skip), given(o.compare), given(o.part), o.all, o.reverse, o.stable);
        return whole(s);
    }
};

}  // namespace

TEST_F(BlockSortTest, DefaultOrderAndRefinements) {
    auto O = [](auto set) {
        Options o;
        set(o);
        return o;
    };
    struct Case {
        const char* source;
        Options options;
        const char* result;
        uint32_t index = 0;
    };
    // A compare of 2 orders records by their second cells, and with stable the tie between b 1 and
    // a 1 keeps its order. With all, later cells break ties: a 2 and a 1 agree on a, so 1 goes
    // first. A part of 2 sorts just the first two cells and 9 is cut to the four there are. Part
    // -2 at index 3 sorts indexes 1 and 2, turning 3 2 into 2 3; part -3 at index 1 has only one
    // cell behind it and changes nothing.
    const Case cases[] = {
        {"[3 1 2]", {}, "[1 2 3]"},
        {"[3 1 2]", O([](Options& o) { o.reverse = true; }), "[3 2 1]"},
        {"[b 2.5 \"a\" 1]", {}, "[1 2.5 \"a\" b]"},  // incomparable values go by type id
        {"[\"b\" \"B\" \"a\"]", O([](Options& o) { o.case_ = true; }), "[\"B\" \"a\" \"b\"]"},
        {"[\"b\" \"B\" \"a\"]", O([](Options& o) { o.stable = true; }), "[\"a\" \"b\" \"B\"]"},
        {"[b 2 a 1]", O([](Options& o) { o.skip = test::integer(2); }), "[a 1 b 2]"},
        {"[a 2 b 1]", O([](Options& o) { o.skip = test::integer(2); o.compare = test::integer(2); }), "[b 1 a 2]"},
        {"[a 2 a 1]", O([](Options& o) { o.skip = test::integer(2); o.all = true; }), "[a 1 a 2]"},
        {"[b 1 a 1 c 0]",
         O([](Options& o) { o.skip = test::integer(2); o.compare = test::integer(2); o.stable = true; }),
         "[c 0 b 1 a 1]"},
        {"[3 2 1 0]", O([](Options& o) { o.part = test::integer(2); }), "[2 3 1 0]"},
        {"[3 2 1 0]", O([](Options& o) { o.part = test::integer(9); }), "[0 1 2 3]"},
        {"[4 3 2 1]", O([](Options& o) { o.part = test::integer(-2); }), "[4 2 3 1]", 3},
        {"[4 3 2 1]", O([](Options& o) { o.part = test::integer(-3); }), "[4 3 2 1]", 1},
        {"[]", O([](Options& o) { o.all = true; }), "[]"},
    };
    for (const Case& c : cases) EXPECT_EQ(sorted(c.source, c.options, c.index), c.result) << c.source;

    // The sort writes the new start back into the caller's cell: 3 - 2 is 1. From index 1 the same
    // part would reach -1, so the start stops at the head.
    Cell s = at(read("[4 3 2 1]"), 3), back = test::integer(-2);
    block::sort(&s, false, nullptr, nullptr, &back, false, false, false);
    EXPECT_EQ(s.data1, 1u) << "a negative part moves the series back";
    s = at(read("[4 3 2 1]"), 1);
    block::sort(&s, false, nullptr, nullptr, &back, false, false, false);
    EXPECT_EQ(s.data1, 0u);
    s = read("[4 3 2 1]");
    // A position ends the range before its own cell, unlike in find: index 3 sorts 4 3 2 and
    // leaves the 1 where it was.
    Cell upto = at(s, 3);
    block::sort(&s, false, nullptr, nullptr, &upto, false, false, false);
    EXPECT_EQ(mold(s), "[2 3 4 1]");
}

TEST_F(BlockSortTest, RefinementErrors) {
    struct Case {
        const char* name;
        Options options;
        ErrorId error;
    };
    auto O = [](auto set) {
        Options o;
        set(o);
        return o;
    };
    // Every row sorts the four cells [4 3 2 1], so skip 3 does not divide the count and skip 8
    // exceeds it. The compare offset counts from 1 within a record: with skip 2, 1 and 2 are valid
    // while 0 and 3 are out of range.
    const Case cases[] = {
        {"all without skip", O([](Options& o) { o.all = true; }), err::script::bad_refines},
        {"offset without skip", O([](Options& o) { o.compare = test::integer(1); }), err::script::bad_refines},
        {"offset with all", O([](Options& o) { o.compare = test::integer(1); o.skip = test::integer(2); o.all = true; }),
         err::script::bad_refines},
        {"offset past the record", O([](Options& o) { o.compare = test::integer(3); o.skip = test::integer(2); }),
         err::script::out_of_range},
        {"offset 0", O([](Options& o) { o.compare = test::integer(0); o.skip = test::integer(2); }),
         err::script::out_of_range},
        {"other comparator", O([](Options& o) { o.compare = test::word("f"); }), err::script::invalid_refine_arg},
        {"skip 0", O([](Options& o) { o.skip = test::integer(0); }), err::script::invalid_refine_arg},
        {"skip not dividing", O([](Options& o) { o.skip = test::integer(3); }), err::script::invalid_refine_arg},
        {"skip past the count", O([](Options& o) { o.skip = test::integer(8); }), err::script::invalid_refine_arg},
        {"skip not a number", O([](Options& o) { o.skip = test::decimal(2.0); }), err::script::invalid_refine_arg},
        {"part of another series", O([](Options& o) { o.part = test::string_value("x"); }),
         err::script::invalid_refine_arg},
    };
    for (const Case& c : cases) {
        Options o = c.options;
        Throw t = test::raised([&] { sorted("[4 3 2 1]", o); });
        EXPECT_EQ(t.error, c.error) << c.name;
    }
}

TEST_F(BlockSortTest, FunctionComparators) {
    auto O = [](Mode mode, auto set) {
        Options o;
        o.compare = comparator(mode);
        set(o);
        return o;
    };
    auto plain = [](Options&) {};
    struct Case {
        const char* name;
        const char* source;
        Options options;
        const char* result;
    };
    // A negative number, or true from a logic answer, puts the first argument first, which is why
    // a > b sorts descending. With skip alone the comparator gets the first cells of two records;
    // with all it gets each record as a block, so [a 2] against [b 1] answers 2 - 1 and b 1 moves
    // ahead.
    const Case cases[] = {
        {"a - b sorts ascending", "[3 1 2]", O(MINUS, plain), "[1 2 3]"},
        {"a - b reversed", "[3 1 2]", O(MINUS, [](Options& o) { o.reverse = true; }), "[3 2 1]"},
        {"float answers", "[3 1 2]", O(FLOAT_MINUS, plain), "[1 2 3]"},
        {"a > b sorts descending", "[1 3 2]", O(GREATER, plain), "[3 2 1]"},
        {"stable, equal records kept", "[2 1 3 1]", O(MINUS, [](Options& o) { o.stable = true; }), "[1 1 2 3]"},
        {"records by their first cells", "[2 b 1 a]",
         O(MINUS, [](Options& o) { o.skip = test::integer(2); o.stable = true; }), "[1 a 2 b]"},
        {"whole records in blocks", "[a 2 b 1 c 3]",
         O(SECOND_CELLS, [](Options& o) { o.skip = test::integer(2); o.all = true; }), "[b 1 a 2 c 3]"},
    };
    for (const Case& c : cases) EXPECT_EQ(sorted(c.source, c.options), c.result) << c.name;

    // Answers that do not order still end in a permutation.
    for (Mode mode : {ANSWER_NONE, ANSWER_TEXT}) {
        Options o;
        o.compare = comparator(mode);
        std::string out = sorted("[3 1 2 5 4]", o);
        // The order is not fixed for such answers, so only the length of the text is compared:
        // five single digits take the same room in any order.
        EXPECT_EQ(out.size(), std::string("[1 2 3 4 5]").size());
    }

    // With no runner set a function comparator cannot be called, and the sort raises instead of
    // falling back to the default order.
    function_call::set_runner(nullptr);
    Options o;
    o.compare = comparator(MINUS);
    EXPECT_EQ(test::raised([&] { sorted("[2 1]", o); }).error, err::internal::not_done);
}

TEST_F(BlockSortTest, AComparatorThatRaisesLeavesAPermutation) {
    for (bool stable : {false, true}) {
        // Without this the second pass would start beyond 10 and never raise.
        g_calls = 0;
        // The numbers 0 to 19, each once. Ordering 20 values takes at least 19 comparisons, so the
        // tenth call falls in the middle of either kind of sort.
        Cell s = read("[9 3 7 1 8 2 6 4 5 0 12 11 10 15 14 13 19 18 17 16]");
        Cell f = comparator(RAISE_AFTER);
        gc::Roots roots;
        roots.add(&s);
        Throw t = test::raised([&] { block::sort(&s, false, nullptr, &f, nullptr, false, false, stable); });
        EXPECT_EQ(t.error, err::user::message);
        std::vector<int> values;
        for (uint32_t i = 0; i < 20; i++) values.push_back(int32_t(block::cell_at(&s, i)->data2));
        // Sorted here and held against 0 to 19, so a cell lost or doubled when the raise cut a
        // move short would show.
        std::sort(values.begin(), values.end());
        for (int i = 0; i < 20; i++) EXPECT_EQ(values[size_t(i)], i) << (stable ? "stable" : "quick");
        stack::reset();
    }
}

TEST_F(BlockSortTest, AComparatorThatChangesTheBlockLeavesItValid) {
    for (Mode mode : {APPEND_TO, CLEAR}) {
        for (bool stable : {false, true}) {
            // Read afresh for each pass, because the comparator of the pass before has grown or
            // emptied the block.
            g_sorted = read("[5 3 9 1 7 2 8 4 6 0]");
            Cell f = comparator(mode);
            gc::Roots roots;
            roots.add(&g_sorted);
            block::sort(&g_sorted, false, nullptr, &f, nullptr, false, false, stable);
            int64_t n = series::buffer_length(&g_sorted);
            // 60 is the ten cells read plus the fifty that one comparator call appends; appends
            // from a second call would bring it to 110.
            EXPECT_EQ(n, mode == CLEAR ? 0 : 60);
            // Every cell up to the new length must still be an integer, whatever the sort was
            // moving when the block changed.
            for (int64_t i = 0; i < n; i++) EXPECT_EQ(cell::type(block::cell_at(&g_sorted, uint32_t(i))), TYPE_INTEGER);
            stack::reset();
        }
    }
}


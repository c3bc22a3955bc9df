// Comparing blocks, find and select with their refinements, and the set
// operations.
#include "runtime/cycles.h"
#include "tests/unit/block-fixture.h"

using namespace kov;
using kov::test::BlockTest;

namespace {

// Takes the cell by value, so the caller's cell keeps its own index while the copy still refers to
// the same series. The index is not checked: some cases put 9 on a block of two cells on purpose.
Cell at(Cell c, uint32_t index) {
    c.data1 = index;
    return c;
}

// The refinements of one table row. The tests turn a skip or part of 0 into a null pointer, so a
// row cannot ask for a real zero; the refusal of a zero skip is checked with a cell of its own.
struct Refinements {
    bool only = false, case_ = false, same = false, last = false, reverse = false, tail = false, match = false;
    int skip = 0, part = 0;  // 0: not given
};

}  // namespace

TEST_F(BlockTest, CompareBlocks) {
    struct Case {
        const char* a;
        const char* b;
        int op;
        bool answer;
    };
    // The first cell that differs decides, and length counts only when one block is the start of
    // the other: [a] is less than [a b], but [2] is greater than [1 2]. In [1 a] against [1 2] the
    // first cells tie, and the word then ranks after the integer.
    const Case cases[] = {
        {"[1 2]", "[1 2.0]", COMP_EQUAL, true},        {"[1]", "[1 2]", COMP_EQUAL, false},
        {"[a]", "[a b]", COMP_LESSER, true},            {"[]", "[1]", COMP_LESSER, true},
        {"[50%]", "[0.5]", COMP_EQUAL, true},           {"[1]", "[1.5]", COMP_LESSER, true},
        {"[1 a]", "[1 2]", COMP_GREATER, true},         {"[\"a\"]", "[\"A\"]", COMP_EQUAL, true},
        {"[\"a\"]", "[\"A\"]", COMP_STRICT_EQUAL, false}, {"[a [b c]]", "[a [b c]]", COMP_EQUAL, true},
        {"[2]", "[1 2]", COMP_GREATER, true},           {"[a]", "[a]", COMP_NOT_EQUAL, false},
        {"[1 2]", "[1 3]", COMP_NOT_EQUAL, true},
    };
    for (const Case& c : cases) {
        Cell a = read(c.a), b = read(c.b);
        EXPECT_EQ(actions::compare(&a, &b, c.op), c.answer) << c.a << " " << c.op << " " << c.b;
    }
    // Incomparable values order by type id: a test word (56) after an integer (11).
    Cell word_first = read("[a]"), number_first = read("[1]");
    // Called directly, block::compare answers a sign rather than true or false, so 1 means the
    // first block comes later.
    EXPECT_EQ(block::compare(&word_first, &number_first, COMP_SORT), 1);

    // Both cells refer to one series and differ only in index, 0 against 1. That is enough for
    // COMP_SAME to answer -1: the position counts as well as the series.
    Cell s = read("[1 2]"), later = at(s, 1);
    EXPECT_EQ(block::compare(&s, &s, COMP_SAME), 0);
    EXPECT_EQ(block::compare(&s, &later, COMP_SAME), -1);
    EXPECT_EQ(block::compare(&s, &s, COMP_EQUAL), 0);
    Cell copy = read("[1 2]");
    EXPECT_EQ(block::compare(&s, &copy, COMP_SAME), -1) << "same? wants the same series";

    // Equality between a block and a paren is simply false, even with the same contents, while
    // asking for their order raises.
    Cell paren = read("(1 2)");
    EXPECT_FALSE(actions::compare(&s, &paren, COMP_EQUAL));
    Throw t = test::raised([&] { actions::compare(&s, &paren, COMP_LESSER); });
    EXPECT_EQ(t.error, err::script::invalid_compare);

    // Each block gets itself as its second cell. The two are separate series, so identity cannot
    // settle the comparison and it has to notice that it has come round to a pair it is already
    // comparing.
    Cell one = read("[1]"), other = read("[1]");
    block::append_copy(&one, &one);
    block::append_copy(&other, &other);
    EXPECT_TRUE(actions::compare(&one, &other, COMP_EQUAL)) << "comparing two cyclic blocks ends";
    // What the comparison entered on the way down must be taken off again, or the next one would
    // start with a depth above 0.
    EXPECT_EQ(cycles::depth(), 0u);
}

TEST_F(BlockTest, CompareDepthIsBounded) {
    // Builds a 1 inside the given number of blocks. The loop starts at 1 because the innermost
    // block is already one level: nested(3) wraps [1] twice and answers [[[1]]].
    auto nested = [&](int levels) {
        Cell blk = read("[1]");
        for (int i = 1; i < levels; i++) {
            Cell outer = read("[]");
            block::append_copy(&outer, &blk);
            blk = outer;
        }
        return blk;
    };
    // Built separately and equal at every level, so no early difference ends the comparison before
    // it reaches the depth limit.
    Cell a = nested(600), b = nested(600);
    EXPECT_EQ(test::raised([&] { actions::compare(&a, &b, COMP_EQUAL); }).error, err::internal::too_deep);
    // The raise leaves from deep inside the recursion, so this checks that unwinding restores the
    // depth too. The shallow comparison below then shows that comparing still works afterwards.
    EXPECT_EQ(cycles::depth(), 0u);
    Cell c = read("[[1]]"), d = read("[[1]]");
    EXPECT_TRUE(actions::compare(&c, &d, COMP_EQUAL));
}

TEST_F(BlockTest, FindWithEveryRefinement) {
    Cell integer_type = test::datatype_of(TYPE_INTEGER);
    Cell text_type = test::datatype_of(test::TYPE_TEST_TEXT);
    Cell numbers;  // a typeset holding integer! (id 11: byte 1, bit 0x80 >> 3)
    // 11 is 8 + 3, so the type sits in byte 1 at the fourth bit from the top. 0x80 >> 3 is 0x10,
    // and 0x10 in byte 1 of a little-endian word is 0x1000.
    cell::make(&numbers, TYPE_TYPESET, 0x1000);
    struct Case {
        const char* source;
        // Where the search starts. With reverse it looks at the cells before this index: [a b a c]
        // at 4 tries c, then a at index 2, and answers [a c], while index 0 leaves nothing to look
        // at. An index past the tail counts as the tail, so 9 on [a b] still finds b.
        uint32_t index;
        // A block here is matched as a run of cells unless only is set, which makes it one value
        // to find. A datatype or typeset matches the first value of such a type, so integer! finds
        // the 1 in [1 integer!] and not the word after it.
        Cell value;
        Refinements r;
        const char* found;  // mold from the found position, or "none"
    };
    // Lets a row set just the refinements it is about and leave the others at their defaults.
    auto R = [](auto set) {
        Refinements r;
        set(r);
        return r;
    };
    // With skip 2 only indexes 0, 2, 4 and so on are tried, so b at index 1 of [a b] is missed.
    // The tail refinement answers the position after the match: after the whole run [a b], or
    // after the whole record with skip, where a at 0 gives index 2. A part of 2 covers indexes 0
    // and 1, and a run must fit inside it: [b c] in [a b c] starts within the range but ends
    // outside, so the answer is none.
    const Case cases[] = {
        {"[a b d]", 0, read("[b d]"), {}, "[b d]"},
        {"[a [b d]]", 0, read("[b d]"), R([](Refinements& r) { r.only = true; }), "[[b d]]"},
        {"[1 a \"x\"]", 0, text_type, {}, "[\"x\"]"},
        {"[1 integer!]", 0, integer_type, {}, "[1 integer!]"},
        {"[a 1]", 0, numbers, {}, "[1]"},
        {"[a 1 b 2]", 0, test::word("b"), R([](Refinements& r) { r.skip = 2; }), "[b 2]"},
        {"[a b]", 0, test::word("b"), R([](Refinements& r) { r.skip = 2; }), "none"},
        {"[a b d]", 0, test::word("b"), R([](Refinements& r) { r.tail = true; }), "[d]"},
        {"[a b d]", 0, read("[a b]"), R([](Refinements& r) { r.tail = true; }), "[d]"},
        {"[a 1 b 2]", 0, test::word("a"), R([](Refinements& r) { r.tail = true; r.skip = 2; }), "[b 2]"},
        {"[a b]", 0, test::word("b"), R([](Refinements& r) { r.match = true; }), "none"},
        {"[a b]", 0, test::word("a"), R([](Refinements& r) { r.match = true; r.tail = true; }), "[b]"},
        {"[a b a]", 0, test::word("a"), R([](Refinements& r) { r.last = true; }), "[a]"},
        {"[a b a]", 0, test::word("a"), R([](Refinements& r) { r.last = true; r.tail = true; }), "[]"},
        {"[a 1 b 2 a 3]", 0, test::word("a"), R([](Refinements& r) { r.last = true; r.skip = 2; }), "[a 3]"},
        {"[a b a c]", 4, test::word("a"), R([](Refinements& r) { r.reverse = true; }), "[a c]"},
        {"[a b a]", 1, test::word("a"), R([](Refinements& r) { r.reverse = true; }), "[a b a]"},
        {"[a b a]", 0, test::word("a"), R([](Refinements& r) { r.reverse = true; }), "none"},
        {"[a b]", 9, test::word("b"), R([](Refinements& r) { r.reverse = true; }), "[b]"},
        {"[a 1 b 2]", 4, test::word("a"), R([](Refinements& r) { r.reverse = true; r.skip = 2; }), "[a 1 b 2]"},
        {"[a b c d]", 0, test::word("c"), R([](Refinements& r) { r.part = 2; }), "none"},
        {"[a b c d]", 0, test::word("c"), R([](Refinements& r) { r.part = 3; }), "[c d]"},
        {"[a b c]", 0, read("[b c]"), R([](Refinements& r) { r.part = 2; }), "none"},
        {"[a b]", 0, read("[b c]"), {}, "none"},
        {"[a b]", 0, read("[]"), {}, "none"},
        {"[\"a\" \"A\"]", 0, test::text("A"), {}, "[\"a\" \"A\"]"},
        {"[\"a\" \"A\"]", 0, test::text("A"), R([](Refinements& r) { r.case_ = true; }), "[\"A\"]"},
        {"[1 2.0]", 0, test::integer(2), {}, "none"},  // find equality keeps integer and float apart
        {"[a b]", 2, test::word("a"), {}, "none"},
        {"[]", 0, test::word("a"), R([](Refinements& r) { r.reverse = true; }), "none"},
    };
    for (const Case& c : cases) {
        Cell s = at(read(c.source), c.index), value = c.value;
        Cell skip = test::integer(c.r.skip), part = test::integer(c.r.part);
        // Skip and part are passed as pointers, and null is how find learns that a refinement was
        // not given.
        Cell found = popped(block::find(&s, &value, c.r.part ? &part : nullptr, c.r.only, c.r.case_, c.r.same, false,
                                        nullptr, c.r.skip ? &skip : nullptr, c.r.last, c.r.reverse, c.r.tail,
                                        c.r.match));
        // Molding starts at the found index, so the text shows the position as well as the match.
        EXPECT_EQ(mold(found), c.found) << c.source << " at " << c.index;
    }
}

TEST_F(BlockTest, FindSameSeriesPartAndErrors) {
    Cell s = read("[[1] x]");
    // The cell copied out of s still refers to the nested series itself, while the lookalike has
    // equal contents in a series of its own. Only the first may be found with same.
    Cell inner = *block::cell_at(&s, 0), lookalike = read("[1]");
    // The only flag is set along with same, so the block is looked for as a single value and not
    // as a run of its cells.
    auto find_same = [&](Cell v) {
        return popped(block::find(&s, &v, nullptr, true, false, true, false, nullptr, nullptr, false, false, false,
                                  false));
    };
    Cell not_found = find_same(lookalike);
    EXPECT_EQ(cell::type(&not_found), TYPE_NONE);
    EXPECT_EQ(find_same(inner).data1, 0u);

    Cell letters = read("[a b c d]");
    // A part given as a position takes in the cell at that position: upto_c at index 2 covers
    // indexes 0 to 2 and finds c, where the integer 2 would cover just 0 and 1. With upto_b the
    // range ends at index 1 and c is out of reach.
    Cell c = test::word("c"), upto_c = at(letters, 2), upto_b = at(letters, 1);
    EXPECT_EQ(popped(block::find(&letters, &c, &upto_c, false, false, false, false, nullptr, nullptr, false, false,
                                 false, false))
                  .data1,
              2u)
        << "a /part position ends the range at its cell";
    EXPECT_EQ(cell::type(block::find(&letters, &c, &upto_b, false, false, false, false, nullptr, nullptr, false,
                                     false, false, false)),
              TYPE_NONE);

    // Three refused arguments: a part position in a different series, a skip of 0, and a skip that
    // is not an integer. The zero has an error of its own, out_of_range, while the other two are
    // invalid_refine_arg.
    Cell other = read("[a]"), zero = test::integer(0), real = test::decimal(2.0);
    Throw t = test::raised([&] {
        block::find(&letters, &c, &other, false, false, false, false, nullptr, nullptr, false, false, false, false);
    });
    EXPECT_EQ(t.error, err::script::invalid_refine_arg);
    t = test::raised([&] {
        block::find(&letters, &c, nullptr, false, false, false, false, nullptr, &zero, false, false, false, false);
    });
    EXPECT_EQ(t.error, err::script::out_of_range);
    t = test::raised([&] {
        block::find(&letters, &c, nullptr, false, false, false, false, nullptr, &real, false, false, false, false);
    });
    EXPECT_EQ(t.error, err::script::invalid_refine_arg);
    // The error carries the refused value, so its message can show it; here that is the float
    // given as skip.
    EXPECT_EQ(cell::type(&t.args[1]), TYPE_FLOAT);
}

TEST_F(BlockTest, SelectAnswersTheValueAfterTheMatch) {
    struct Case {
        const char* source;
        uint32_t index;
        Cell value;
        Refinements r;
        const char* selected;
    };
    auto R = [](auto set) {
        Refinements r;
        set(r);
        return r;
    };
    // The answer is the cell after the whole match: the run [a b] in [a b d e] ends at index 1,
    // which gives d. With skip 2 the b at index 1 of [a b b c] is passed over and the one at 2
    // gives c. A match in the last cell has nothing after it and answers none, the same as no
    // match.
    const Case cases[] = {
        {"[a 1 b 2]", 0, test::word("b"), {}, "2"},
        {"[a b]", 0, test::word("b"), {}, "none"},
        {"[a b d e]", 0, read("[a b]"), {}, "d"},
        {"[[a b] c]", 0, read("[a b]"), R([](Refinements& r) { r.only = true; }), "c"},
        {"[a b b c]", 0, test::word("b"), R([](Refinements& r) { r.skip = 2; }), "c"},
        {"[a 1 a 2]", 0, test::word("a"), R([](Refinements& r) { r.last = true; }), "2"},
        {"[a 1 a 2]", 4, test::word("a"), R([](Refinements& r) { r.reverse = true; }), "2"},
        {"[a 1 b 2]", 0, test::word("q"), {}, "none"},
    };
    for (const Case& c : cases) {
        Cell s = at(read(c.source), c.index), value = c.value, skip = test::integer(c.r.skip);
        Cell selected = popped(block::select(&s, &value, nullptr, c.r.only, c.r.case_, c.r.same, false, nullptr,
                                             c.r.skip ? &skip : nullptr, c.r.last, c.r.reverse));
        EXPECT_EQ(mold(selected), c.selected) << c.source;
    }
}

TEST_F(BlockTest, SetOperations) {
    struct Case {
        int op;
        const char* a;
        const char* b;
        int skip;
        bool case_;
        const char* result;
    };
    // With a skip, records are matched by their first cells and the copy met first is kept: a 1
    // wins over a 2 in the union. In the difference b 2 and b 9 cancel out although their second
    // cells differ, leaving a 1 and c 3. The case flag separates "a" from "A" as direct elements,
    // while the nested blocks ["x"] and ["X"] still match. SET_UNIQUE rows pass an empty second
    // block.
    const Case cases[] = {
        {block::SET_UNIQUE, "[a b a]", "[]", 0, false, "[a b]"},
        {block::SET_UNION, "[a b]", "[b d]", 0, false, "[a b d]"},
        {block::SET_INTERSECT, "[a b]", "[b d]", 0, false, "[b]"},
        {block::SET_EXCLUDE, "[a b]", "[b d]", 0, false, "[a]"},
        {block::SET_DIFFERENCE, "[a b]", "[b d]", 0, false, "[a d]"},
        {block::SET_UNIQUE, "[a 1 b 2 a 3]", "[]", 2, false, "[a 1 b 2]"},
        {block::SET_UNION, "[a 1]", "[a 2 b 3]", 2, false, "[a 1 b 3]"},
        {block::SET_INTERSECT, "[a 1 b 2]", "[b 9]", 2, false, "[b 2]"},
        {block::SET_EXCLUDE, "[a 1 b 2]", "[b 9]", 2, false, "[a 1]"},
        {block::SET_DIFFERENCE, "[a 1 b 2]", "[b 9 c 3]", 2, false, "[a 1 c 3]"},
        {block::SET_UNIQUE, "[\"a\" \"A\"]", "[]", 0, false, "[\"a\"]"},
        {block::SET_UNIQUE, "[\"a\" \"A\"]", "[]", 0, true, "[\"a\" \"A\"]"},
        {block::SET_UNIQUE, "[1 1.0 2]", "[]", 0, false, "[1 1.0 2]"},
        {block::SET_UNIQUE, "[[1] [1] [2]]", "[]", 0, false, "[[1] [2]]"},
        {block::SET_INTERSECT, "[[\"x\"] 1]", "[[\"X\"]]", 0, true, "[[\"x\"]]"},
        {block::SET_UNIQUE, "(a a)", "[]", 0, false, "(a)"},
    };
    for (const Case& c : cases) {
        Cell a = read(c.a), b = read(c.b), skip = test::integer(c.skip);
        // The result replaces the first argument's cell, which is why a is molded afterwards.
        block::set_op(&a, &b, c.case_, c.skip ? &skip : nullptr, c.op);
        EXPECT_EQ(mold(a), c.result) << c.op << " " << c.a << " " << c.b;
    }

    Cell a = read("[a b]"), hash = read("[c]");
    cell::set_type(&hash, TYPE_HASH);
    block::set_op(&a, &hash, false, nullptr, block::SET_UNION);
    EXPECT_EQ(cell::type(&a), TYPE_HASH) << "a union with a hash! is a hash!";

    // An index past the tail reads as an empty block rather than an error.
    Cell past = at(read("[a b]"), 9), none_set = read("[]");
    block::set_op(&past, &none_set, false, nullptr, block::SET_UNIQUE);
    EXPECT_EQ(mold(past), "[]");

    // This form takes its operands from the argument stack and leaves the result in place of the
    // first, so the stack must be empty before x and y are pushed as arguments 0 and 1. The second
    // 2 of x and the 2 of y are dropped, then 3 is added.
    stack::reset();
    Cell x = read("[1 2 2]"), y = read("[2 3]");
    stack::push(&x);
    stack::push(&y);
    block::set_op(false, nullptr, block::SET_UNION);
    EXPECT_EQ(mold(*stack::arg(0)), "[1 2 3]");
    stack::reset();

    // A zero skip is invalid_refine_arg here, unlike in find, where it is out_of_range. A second
    // operand that is no series is refused as invalid_arg.
    Cell zero = test::integer(0), number = test::integer(1), s = read("[a]"), t2 = read("[a]");
    EXPECT_EQ(test::raised([&] { block::set_op(&s, &t2, false, &zero, block::SET_UNION); }).error,
              err::script::invalid_refine_arg);
    EXPECT_EQ(test::raised([&] { block::set_op(&s, &number, false, nullptr, block::SET_UNION); }).error,
              err::script::invalid_arg);
}

// The series! row on blocks and on text of every unit width: navigation,
// pick and poke, length?, clear, remove, reverse, take, copy, move and
// random.
#include <algorithm>
#include <climits>

#include "datatypes/series.h"
#include "evaluator/random.h"
#include "tests/unit/block-fixture.h"

using namespace kov;
using kov::test::BlockTest;

namespace {

// Sets the head index in a copy, so the caller's cell keeps its own position while both still
// refer to the same buffer. The index is not checked, which lets a test place a cell past the tail
// on purpose.
Cell at(Cell c, uint32_t index) {
    c.data1 = index;
    return c;
}

// Runs an argument-stack entry on the series (and the offset) and answers
// the result slot.
Cell run(void (*entry)(), Cell s, const Cell* offset = nullptr) {
    // Makes the series argument 0 whatever an earlier call left. An entry that raises skips the
    // second reset below, so this one also clears up after the error cases.
    stack::reset();
    stack::push(&s);
    if (offset) stack::push(offset);
    entry();
    // The entry overwrites its first argument with the result, so the slot is copied out before
    // the reset gives the stack up.
    Cell r = *stack::arg(0);
    stack::reset();
    return r;
}

std::string text_of(const Cell& s) { return string::to_utf8(&s); }

}  // namespace

TEST_F(BlockTest, NavigationClampsToTheSeries) {
    struct Case {
        void (*entry)();
        int32_t offset;
        uint32_t index;  // from index 1 of four cells
    };
    // The first eight rows count from one: from index 1, offset 2 gives 1 + 2 - 1 = 2, offsets 0
    // and 1 both stay, and -1 steps back to 0. skip adds the offset as it is, so 2 gives 3. The
    // INT_MAX and INT_MIN rows would wrap in plain 32-bit addition, yet must still end at 4 and 0.
    const Case cases[] = {
        {series::at, 0, 1}, {series::at, 1, 1}, {series::at, 2, 2}, {series::at, -1, 0}, {series::at, -5, 0},
        {series::at, 10, 4}, {series::at, INT_MAX, 4}, {series::at, INT_MIN, 0},
        {series::skip, 2, 3}, {series::skip, -1, 0}, {series::skip, -9, 0}, {series::skip, INT_MAX, 4},
        {series::skip, INT_MIN, 0}, {series::next, 0, 2}, {series::back, 0, 0}, {series::head, 0, 0},
        {series::tail, 0, 4},
    };
    // Both series hold four elements, one as cells and one as two-byte units, so the same expected
    // indices serve for both.
    for (Cell s : {read("[a b c d]"), test::string_value("abcd", 2)}) {
        for (const Case& c : cases) {
            Cell offset = test::integer(c.offset);
            Cell r = run(c.entry, at(s, 1), &offset);
            EXPECT_EQ(r.data1, c.index) << "offset " << c.offset;
            // data2 names the buffer. Navigation changes only the index, so the result must still
            // refer to the series it came from.
            EXPECT_EQ(r.data2, s.data2);
        }
        EXPECT_EQ(run(series::next, at(s, 4)).data1, 4u) << "next stays at the tail";
        EXPECT_EQ(run(series::back, at(s, 0)).data1, 0u);
        // index? answers an integer in data2 and counts from one, so index 2 reads as 3. The head?
        // and tail? results below are logic values, held in data1.
        EXPECT_EQ(run(series::index_q, at(s, 2)).data2, 3u);
        EXPECT_EQ(run(series::head_q, at(s, 0)).data1, 1u);
        EXPECT_EQ(run(series::head_q, at(s, 1)).data1, 0u);
        EXPECT_EQ(run(series::tail_q, at(s, 9)).data1, 1u) << "past the tail counts as the tail";
    }
    // An offset that is not a number of the accepted kind is refused rather than read as zero, and
    // the error carries the offending value as its first argument.
    for (Cell bad : {test::decimal(1.0), test::none()}) {
        Throw t = test::raised([&] { run(series::skip, read("[a]"), &bad); });
        EXPECT_EQ(t.error, err::script::invalid_arg);
        EXPECT_EQ(cell::type(&t.args[0]), cell::type(&bad));
        EXPECT_EQ(test::raised([&] { run(series::at, read("[a]"), &bad); }).error, err::script::invalid_arg);
    }
}

TEST_F(BlockTest, PickAndPokeIndexRules) {
    Cell s = at(read("[a b c]"), 1);
    struct Case {
        int index;
        const char* picked;  // null: none
    };
    // Positions count from the cell at index 1 and zero names no element: 1 is index 1 (b), 2 is
    // index 2 (c), and -1 is index 0 (a), the one just before the current position.
    const Case cases[] = {{1, "b"}, {2, "c"}, {3, nullptr}, {0, nullptr}, {-1, "a"}, {-2, nullptr},
                          {INT_MAX, nullptr}, {INT_MIN, nullptr}};
    for (const Case& c : cases) {
        Cell* r = series::pick(&s, c.index, nullptr);
        EXPECT_EQ(c.picked ? mold(*r) : "none", c.picked ? c.picked : "none") << c.index;
    }
    // Compares addresses, not values: the answer points into the block itself, so a write through
    // it would change the block.
    EXPECT_EQ(series::pick(&s, 1, nullptr), block::cell_at(&s, 1)) << "a block answers its cell";

    Cell x = test::word("x");
    // From index 1, -1 addresses index 0, so a poke can write before the current position. No
    // index cell is passed here, as a valid index has no error to report.
    series::poke(&s, -1, &x, nullptr);
    EXPECT_EQ(whole(s), "[x b c]");
    // With three cells and index 1, these lie outside the valid positions -1, 1 and 2. 3 would be
    // the tail itself, which poke refuses instead of extending the block. The index cell passed
    // last comes back in the error.
    for (int bad : {0, 3, -2, INT_MIN}) {
        Cell index = test::integer(bad);
        Throw t = test::raised([&] { series::poke(&s, bad, &x, &index); });
        EXPECT_EQ(t.error, err::script::out_of_range) << bad;
        EXPECT_EQ(int32_t(t.args[0].data2), bad);
    }

    // Text: a char! out, a char! in, widening the unit when needed.
    Cell str = test::string_value("abc");
    Cell* ch = series::pick(&str, 2, nullptr);
    EXPECT_EQ(cell::type(ch), TYPE_CHAR);
    EXPECT_EQ(ch->data2, uint32_t('b'));
    Cell omega;
    cell::make(&omega, TYPE_CHAR, 0, 0x3A9);
    series::poke(&str, 2, &omega, nullptr);
    // Code point 0x3A9 is above 0xFF and does not fit a one-byte unit, so the buffer now has two
    // bytes per unit. The neighbours a and c must come through the widening unchanged.
    EXPECT_EQ(string::buffer(&str)->unit(), 2u);
    EXPECT_EQ(text_of(str), "a\u03A9c");
    Cell one = test::integer(1);
    // A string takes no bare integer as an element, even one that would be a valid code point.
    EXPECT_EQ(test::raised([&] { series::poke(&str, 1, &one, nullptr); }).error, err::script::invalid_arg);
}

TEST_F(BlockTest, LengthRepairsAnIndexPastTheTail) {
    Cell s = read("[a b c d]");
    // This cell shares the buffer with s but has its own index, so clearing through s leaves it at
    // 3 in a series whose tail is now 0.
    Cell later = at(s, 3);
    series::clear(&s);
    // The call does two things: it answers 0 and writes the repaired index back into the cell it
    // was given.
    EXPECT_EQ(series::length_q(&later), 0);
    EXPECT_EQ(later.data1, 0u) << "moved back to the tail";
    Cell str = at(test::string_value("abcdef", 4), 2);
    // Length counts units from the index, not bytes: six units less index 2 gives 4, although each
    // unit takes four bytes.
    EXPECT_EQ(series::length_q(&str), 4);
    Cell cleared = at(str, 0);
    series::clear(&cleared);
    EXPECT_EQ(series::length_q(&str), 0);
}

TEST_F(BlockTest, ClearCutsAtTheIndex) {
    Cell s = at(read("[a b c]"), 1);
    series::clear(&s);
    EXPECT_EQ(whole(s), "[a]");
    Cell str = at(test::string_value("abc", 2), 1);
    series::clear(&str);
    // After the cut at index 1 the cell itself stands at the tail, so the text is read from index
    // 0 to show what was kept.
    EXPECT_EQ(text_of(at(str, 0)), "a");
}

TEST_F(BlockTest, RemoveWithPartAndKey) {
    // A separate block with the same contents as the ones below. It serves later to show that a
    // /part position is matched by buffer, not by value.
    Cell base = read("[1 2 3 4 5]");
    struct Case {
        const char* name;
        Cell part;  // unwritten: no /part
        const char* left;
    };
    // The series stands at index 1, on the value 2. A count of 2 drops 2 and 3, a count of 10 is
    // cut to the four cells up to the tail, and zero or a negative count removes nothing.
    Case cases[] = {
        {"one", {}, "[1 3 4 5]"},
        {"part 2", test::integer(2), "[1 4 5]"},
        {"part 0", test::integer(0), "[1 2 3 4 5]"},
        {"part -1", test::integer(-1), "[1 2 3 4 5]"},
        {"part past the tail", test::integer(10), "[1]"},
    };
    for (Case& c : cases) {
        Cell s = at(read("[1 2 3 4 5]"), 1);
        series::remove(&s, cell::type(&c.part) ? &c.part : nullptr, nullptr);
        EXPECT_EQ(whole(s), c.left) << c.name;
        // The index stays where it was and the later cells move down to it. In the last case it
        // ends up standing at the tail.
        EXPECT_EQ(s.data1, 1u);
    }
    Cell s = at(read("[1 2 3 4 5]"), 1);
    // A position in the same series works as a count: index 3 less index 1 removes two cells.
    Cell upto = at(s, 3);
    series::remove(&s, &upto, nullptr);
    EXPECT_EQ(whole(s), "[1 4 5]") << "part as a position of the same series";
    Throw t = test::raised([&] { series::remove(&s, &base, nullptr); });
    EXPECT_EQ(t.error, err::script::invalid_refine_arg);
    EXPECT_EQ(t.args[1].data2, base.data2);

    Cell pairs = read("[a 1 b 2]");
    Cell key = test::word("b");
    // A key removes itself and the value after it, two cells in all. The series is searched for
    // it, so it need not stand at the current index.
    series::remove(&pairs, nullptr, &key);
    EXPECT_EQ(whole(pairs), "[a 1]");
    Cell missing = test::word("q");
    series::remove(&pairs, nullptr, &missing);
    // The argument cell doubles as the result slot, so after a failed lookup pairs no longer
    // refers to the block.
    EXPECT_EQ(cell::type(&pairs), TYPE_NONE) << "an absent key answers none";

    Cell str = at(test::string_value("abcdef", 2), 1);
    Cell two = test::integer(2);
    series::remove(&str, &two, nullptr);
    EXPECT_EQ(text_of(at(str, 0)), "adef");
}

TEST_F(BlockTest, ReverseWithPartAndSkip) {
    struct Case {
        int part;  // 0: none
        int skip;  // 0: none
        const char* result;
    };
    // A skip size reverses the order of the groups but keeps the order inside each: with 2, the
    // groups 1 2, 3 4 and 5 6 become 5 6, 3 4, 1 2. A size of 6 makes one group, so nothing moves.
    // Part 4 with skip 2 swaps only the first two groups, and part 20 is cut to the six cells
    // present.
    const Case cases[] = {
        {0, 0, "[6 5 4 3 2 1]"}, {3, 0, "[3 2 1 4 5 6]"}, {0, 2, "[5 6 3 4 1 2]"},
        {0, 3, "[4 5 6 1 2 3]"}, {0, 6, "[1 2 3 4 5 6]"}, {4, 2, "[3 4 1 2 5 6]"},
        {-2, 0, "[1 2 3 4 5 6]"}, {20, 0, "[6 5 4 3 2 1]"},
    };
    for (const Case& c : cases) {
        Cell s = read("[1 2 3 4 5 6]");
        Cell part = test::integer(c.part), skip = test::integer(c.skip);
        series::reverse(&s, c.part ? &part : nullptr, c.skip ? &skip : nullptr);
        EXPECT_EQ(whole(s), c.result) << c.part << " " << c.skip;
    }
    struct Bad {
        Cell skip;
        ErrorId error;
    };
    // Six cells cannot be split into groups of 4, and 7 is more than there are. Zero has an error
    // of its own, and a decimal is refused by type even though 2.0 is whole.
    const Bad bad[] = {{test::integer(4), err::script::invalid_refine_arg},
                       {test::integer(7), err::script::invalid_refine_arg},
                       {test::integer(0), err::script::out_of_range},
                       {test::decimal(2.0), err::script::invalid_refine_arg}};
    for (const Bad& b : bad) {
        Cell s = read("[1 2 3 4 5 6]"), skip = b.skip;
        EXPECT_EQ(test::raised([&] { series::reverse(&s, nullptr, &skip); }).error, b.error);
        // The arguments are checked before the first cell moves, so a refused call leaves the
        // block as it was.
        EXPECT_EQ(whole(s), "[1 2 3 4 5 6]");
    }
    Cell str = test::string_value("abcd", 4);
    series::reverse(&str, nullptr, nullptr);
    EXPECT_EQ(text_of(str), "dcba");
}

TEST_F(BlockTest, TakeWithPartLastAndDeep) {
    struct Case {
        const char* name;
        Cell part;  // unwritten: no /part
        bool last;
        const char* taken;
        const char* left;
    };
    // From index 1 the cells 2 3 4 lie ahead and only 1 lies behind. Positive counts are cut to
    // what is ahead, also with last, which is why 1 stays when ten are asked for. A negative count
    // reaching beyond the head takes nothing instead of being cut. Without a part the bare value
    // is taken, with one a block.
    Case cases[] = {
        {"one", {}, false, "2", "[1 3 4]"},
        {"last", {}, true, "4", "[1 2 3]"},
        {"part", test::integer(2), false, "[2 3]", "[1 4]"},
        {"last part", test::integer(2), true, "[3 4]", "[1 2]"},
        {"last part beyond", test::integer(10), true, "[2 3 4]", "[1]"},
        {"part beyond", test::integer(10), false, "[2 3 4]", "[1]"},
        {"part 0 takes nothing", test::integer(0), false, "[]", "[1 2 3 4]"},
        {"part -1 takes before the index", test::integer(-1), false, "[1]", "[2 3 4]"},
        {"part -2 with one before", test::integer(-2), false, "[]", "[1 2 3 4]"},
        {"last part -1", test::integer(-1), true, "[]", "[1 2 3 4]"},
    };
    for (Case& c : cases) {
        Cell s = at(read("[1 2 3 4]"), 1);
        // The last two arguments are deep and last, in that order.
        Cell taken = popped(block::take(&s, cell::type(&c.part) ? &c.part : nullptr, false, c.last));
        EXPECT_EQ(mold(taken), c.taken) << c.name;
        EXPECT_EQ(whole(s), c.left) << c.name;
    }
    Cell s = at(read("[1 2 3 4]"), 1);
    Cell upto = at(s, 3);
    EXPECT_EQ(mold(popped(block::take(&s, &upto, false, false))), "[2 3]");
    // A position behind the index takes nothing, although the count -1 above takes the cell before
    // it.
    Cell before = at(s, 0);
    EXPECT_EQ(mold(popped(block::take(&s, &before, false, false))), "[]");
    // The takes above left [1 4], so index 2 is the tail and there is no cell to answer.
    Cell end = at(s, 2);
    EXPECT_EQ(cell::type(block::take(&end, nullptr, false, false)), TYPE_NONE) << "nothing at the tail";

    Cell nested = read("[[1] 2]");
    // Saved before the take, because the block loses this cell and its buffer is needed for the
    // comparison below.
    Cell inner = *block::cell_at(&nested, 0);
    Cell deep = popped(block::take(&nested, nullptr, true, false));
    EXPECT_EQ(mold(deep), "[1]");
    EXPECT_NE(deep.data2, inner.data2) << "/deep copies the taken block";
    Cell again = read("[[1] 2]");
    Cell one = test::integer(1);
    Cell part_deep = popped(block::take(&again, &one, true, false));
    EXPECT_NE(block::cell_at(&part_deep, 0)->data2, 0u);
    // With a part the result is a new block around the taken cells, so the inner block appears one
    // level deeper than in the take without one.
    EXPECT_EQ(mold(part_deep), "[[1]]");

    // A text unit is taken as the char! itself.
    Cell str = at(test::string_value("abc", 2), 1);
    Cell unit = popped(series::take(&str, nullptr, false, false));
    EXPECT_EQ(cell::type(&unit), TYPE_CHAR);
    EXPECT_EQ(unit.data2, uint32_t('b'));
    EXPECT_EQ(text_of(at(str, 0)), "ac");
}

TEST_F(BlockTest, CopyWithPart) {
    struct Case {
        const char* name;
        Cell part;
        const char* copied;
    };
    Cell pair_2x4, pair_m1x1, pair_3x1;
    cell::make(&pair_2x4, TYPE_PAIR, 0, 2, 4);
    // Cell fields are unsigned, so -1 is stored as its 32-bit pattern and read back as signed.
    cell::make(&pair_m1x1, TYPE_PAIR, 0, uint32_t(-1), 1);
    cell::make(&pair_3x1, TYPE_PAIR, 0, 3, 1);
    Cell src = at(read("[1 2 3 4 5]"), 2);
    // The source stands at index 2, on the value 3. Negative counts copy what lies before it and
    // are cut at the head, so -5 gives the same two cells as -2. A pair's first number sets the
    // start: 2 begins at the value 4, and -1 at the value 2. 3x1 ends before it starts and copies
    // nothing.
    Case cases[] = {
        {"whole rest", {}, "[3 4 5]"},
        {"part 2", test::integer(2), "[3 4]"},
        {"part -2", test::integer(-2), "[1 2]"},
        {"part -5", test::integer(-5), "[1 2]"},
        {"part 10", test::integer(10), "[3 4 5]"},
        {"series ahead", at(src, 4), "[3 4]"},
        {"series behind", at(src, 0), "[1 2]"},
        {"pair 2x4", pair_2x4, "[4 5]"},
        {"pair -1x1", pair_m1x1, "[2 3]"},
        {"pair 3x1", pair_3x1, "[]"},
    };
    for (Case& c : cases) {
        Cell result;
        series::copy(&src, &result, cell::type(&c.part) ? &c.part : nullptr, false, nullptr);
        EXPECT_EQ(mold(result), c.copied) << c.name;
        // A copy starts at its own head in a buffer of its own, whatever index the source had.
        EXPECT_EQ(result.data1, 0u);
        EXPECT_NE(result.data2, src.data2);
    }
    Cell other = read("[1]");
    EXPECT_EQ(test::raised([&] {
                  Cell r;
                  series::copy(&src, &r, &other, false, nullptr);
              }).error,
              err::script::invalid_refine_arg);

    Cell owned = read("[1 2]");
    owned.header |= kNewLineFlag;
    // The two flags live in different places: the line flag in the cell header, which the copy
    // takes over, and ownership in the buffer's flags, which it must not.
    block::buffer(&owned)->flags |= SERIES_OWNED;
    Cell copy;
    series::copy(&owned, &copy, nullptr, false, nullptr);
    EXPECT_TRUE(cell::new_line(&copy));
    EXPECT_EQ(block::buffer(&copy)->flags & SERIES_OWNED, 0u) << "a copy is never owned";

    Cell str = at(test::string_value("abcdef", 4), 1);
    Cell three = test::integer(3);
    series::copy(&str, &copy, &three, false, nullptr);
    EXPECT_EQ(text_of(copy), "bcd");
    // The copy keeps the source's four-byte unit, though these letters would fit in one byte.
    EXPECT_EQ(string::buffer(&copy)->unit(), 4u);
}

TEST_F(BlockTest, MoveWithinOneSeries) {
    struct Case {
        const char* name;
        uint32_t origin, target;
        int part;  // 0: none
        const char* result;
        bool answers_origin;
    };
    // Indices are those before the move. Going forwards the cells land after the target element: 1
    // moved from 0 to 2 ends behind 3. Going backwards they land before it: 4 moved from 3 to 1
    // ends ahead of 2. A target inside the moved range changes nothing but still answers the
    // target, while a range with too few cells after the target answers the origin.
    const Case cases[] = {
        {"forwards after the target element", 0, 2, 0, "[2 3 1 4 5]", false},
        {"to the tail", 0, 5, 0, "[2 3 4 5 1]", false},
        {"backwards", 3, 1, 0, "[1 4 2 3 5]", false},
        {"a range forwards", 0, 3, 2, "[3 4 1 2 5]", false},
        {"a range backwards", 3, 0, 2, "[4 5 1 2 3]", false},
        {"into its own range", 0, 1, 3, "[1 2 3 4 5]", false},
        {"too few after the target", 0, 4, 3, "[1 2 3 4 5]", true},
    };
    for (const Case& c : cases) {
        Cell s = read("[1 2 3 4 5]");
        Cell origin = at(s, c.origin), target = at(s, c.target), part = test::integer(c.part);
        Cell* r = series::move(&origin, &target, c.part ? &part : nullptr);
        EXPECT_EQ(whole(s), c.result) << c.name;
        EXPECT_EQ(r, c.answers_origin ? &origin : &target) << c.name;
    }
}

TEST_F(BlockTest, MoveBetweenSeries) {
    // Between two series the cells go in before the target position, so b is pushed behind 2 and
    // 3.
    Cell from = at(read("[1 2 3]"), 1), to = at(read("[a b]"), 1), two = test::integer(2);
    EXPECT_EQ(series::move(&from, &to, &two), &to);
    EXPECT_EQ(whole(from), "[1]");
    EXPECT_EQ(whole(to), "[a 2 3 b]");

    Cell a = test::string_value("abc"), b = test::string_value("xy");
    series::move(&a, &b, nullptr);
    EXPECT_EQ(text_of(a), "bc");
    EXPECT_EQ(text_of(b), "axy");

    Cell str = test::string_value("x");
    // The first move emptied everything from index 1 on, so the cell is put back on the remaining
    // element.
    from = at(from, 0);
    Throw t = test::raised([&] { series::move(&from, &str, nullptr); });
    EXPECT_EQ(t.error, err::script::move_bad);
    // The error names both types as datatype values, which keep the type number in data1. Blocks
    // and text do not mix in either direction.
    EXPECT_EQ(t.args[0].data1, TYPE_BLOCK);
    EXPECT_EQ(t.args[1].data1, TYPE_STRING);
    EXPECT_EQ(test::raised([&] { series::move(&str, &from, nullptr); }).error, err::script::move_bad);
    Cell number = test::integer(1);
    t = test::raised([&] { series::move(&from, &number, nullptr); });
    // A target that is no series at all gets a different error from two series that do not match.
    EXPECT_EQ(t.error, err::script::expect_arg);
    EXPECT_EQ(t.args[1].data1, TYPE_INTEGER);
}

TEST_F(BlockTest, RandomShufflesPicksAndSeeds) {
    Cell s = read("[1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16]");
    Cell seed = read("[7 7 7]");
    // The second argument asks for seeding. The block's contents seed the generator and its cell
    // is replaced by unset.
    series::random(&seed, true, false, false);
    EXPECT_EQ(cell::type(&seed), TYPE_UNSET);
    series::random(&s, false, false, false);
    std::string first = mold(s);
    // The fixed seed makes this check repeatable: the shuffle cannot happen to leave the input
    // order on some runs only.
    EXPECT_NE(first, "[1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16]");
    std::vector<int> values;
    for (uint32_t i = 0; i < 16; i++) values.push_back(int32_t(block::cell_at(&s, i)->data2));
    std::sort(values.begin(), values.end());
    for (int i = 0; i < 16; i++) EXPECT_EQ(values[size_t(i)], i + 1) << "a permutation";

    // The shuffle above advanced the generator, so it must be seeded again. The new block has
    // equal contents in another buffer, which shows that the seed comes from the values.
    Cell same_seed = read("[7 7 7]");
    series::random(&same_seed, true, false, false);
    Cell again = read("[1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16]");
    series::random(&again, false, false, false);
    EXPECT_EQ(mold(again), first) << "the same seed gives the same shuffle";

    Cell from = read("[5 6]");
    for (int i = 0; i < 20; i++) {
        // Picking one element overwrites the cell passed in with that element, so each round works
        // on a copy.
        Cell pick = from;
        series::random(&pick, false, false, true);
        EXPECT_TRUE(pick.data2 == 5 || pick.data2 == 6);
    }
    // There is nothing to pick from an empty series, so the answer is none rather than an error.
    Cell empty = read("[]");
    series::random(&empty, false, true, true);
    EXPECT_EQ(cell::type(&empty), TYPE_NONE);
    Cell str = test::string_value("q");
    series::random(&str, false, false, true);
    EXPECT_EQ(cell::type(&str), TYPE_CHAR);
}

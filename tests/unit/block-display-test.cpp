// How blocks and parens read back: spacing, new-line flags and
// indentation, the mold refinements, /part budgets and the cycle markers.
#include "runtime/cycles.h"
#include "tests/unit/block-fixture.h"

using namespace kov;
using kov::test::BlockTest;

// A break before the first value decides the layout: it indents the contents and puts the closing
// bracket on a line of its own. A block without one adds no level, so in the nested case d gets
// the four spaces of the outer block.
TEST_F(BlockTest, MoldPlacesLineBreaksAndIndentsByFourSpaces) {
    struct Case {
        const char* source;
        const char* molded;
    };
    const Case cases[] = {
        {"[a b]", "[a b]"},
        {"[]", "[]"},
        {"[\na b]", "[\n    a b\n]"},
        {"[a\nb c]", "[a\nb c]"},
        {"[\n[\na]]", "[\n    [\n        a\n    ]\n]"},
        {"[\na\nb [c\nd]]", "[\n    a\n    b [c\n    d]\n]"},
        {"[1 [2 (3 4)] 5.0 50% none true \"x\"]", "[1 [2 (3 4)] 5.0 50% none true \"x\"]"},
        {"(a\nb)", "(a\nb)"},
        {"(\na b)", "(\n    a b\n)"},
    };
    for (const Case& c : cases) EXPECT_EQ(mold(read(c.source)), c.molded) << c.source;
}

TEST_F(BlockTest, MoldRefinements) {
    Cell lines = read("[\na\nb [\nc]]");
    EXPECT_EQ(mold(lines, true), "a\nb [\n    c\n]") << "/only drops the brackets and the first break";
    EXPECT_EQ(mold(lines, false, false, true), "[a b [c]]") << "/flat";
    EXPECT_EQ(mold(read("[[a] b]"), true), "[a] b") << "/only keeps inner brackets";

    Cell typed = read("[1]");
    Cell dt = test::datatype_of(TYPE_BLOCK);
    block::append_copy(&typed, &dt);
    EXPECT_EQ(mold(typed, false, true), "[1 #(block!)]") << "/all reaches the values";

    // data1 is the position the value starts from, so 1 leaves out a; a position beyond the
    // contents molds as an empty block.
    Cell rest = read("[a b c]");
    rest.data1 = 1;
    EXPECT_EQ(mold(rest), "[b c]");
    rest.data1 = 7;  // past the tail
    EXPECT_EQ(mold(rest), "[]");
}

// A line feed, tab or carriage return at the end of the text so far replaces the separator, but a
// plain space does not, hence the two spaces in one case.
TEST_F(BlockTest, FormJoinsWithSpacesExceptAfterABreak) {
    struct Case {
        const char* source;
        const char* formed;
    };
    const Case cases[] = {
        {"[a [b c] \"x\"]", "a b c x"},
        {"[\"x\n\" a]", "x\na"},
        {"[\"x\t\" a]", "x\ta"},
        {"[\"x\r\" a]", "x\ra"},
        {"[\"x \" a]", "x  a"},
        {"[1 (2 3) 4.5]", "1 2 3 4.5"},
        {"[]", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(form(read(c.source)), c.formed) << c.source;
}

TEST_F(BlockTest, PartBudgetStopsTheWalk) {
    // Straight through the action: the walk stops once the budget is spent
    // and the closing bracket still follows; the dispatcher cuts the rest.
    Cell buffer;
    string::make_at(cell::make(&buffer, TYPE_UNSET), 16, 1);
    Cell blk = read("[1 2 3 4 [5 6]]"), limit = test::integer(5);
    // Six characters are written against a budget of five: the bracket, 1, a space, 2 and a space
    // use it up, and the closing bracket brings the count to -1.
    int left = block::mold(&blk, &buffer, false, false, false, &limit, 5, 0);
    EXPECT_EQ(string::to_utf8(&buffer), "[1 2 ]");
    EXPECT_EQ(left, -1);

    EXPECT_EQ(mold(read("[1 2 3 4]"), false, false, false, 5), "[1 2 ");
    EXPECT_EQ(mold(read("[[1 2 3] 4]"), false, false, false, 4), "[[1 ");
    EXPECT_EQ(form(read("[abc def ghi]"), 6), "abc de");
    EXPECT_EQ(mold(read("[1 2]"), false, false, false, 0), "");
}

// A block reached again while it is still being walked prints as a marker. Mold keeps the brackets
// of the repeated value, while form writes bare dots.
TEST_F(BlockTest, CyclesPrintAMarker) {
    Cell blk = read("[1 2]");
    block::append_copy(&blk, &blk);
    EXPECT_EQ(mold(blk), "[1 2 [...]]");
    EXPECT_EQ(form(blk), "1 2 ...");

    Cell par = read("(1)");
    block::append_copy(&par, &par);
    EXPECT_EQ(mold(par), "(1 (...))");

    Cell outer = read("[a]"), inner = read("(b)");
    // The copied cell shares its contents with the outer block, so the append on the next line is
    // visible through it and closes the loop.
    block::append_copy(&inner, &outer);
    block::append_copy(&outer, &inner);
    EXPECT_EQ(mold(outer), "[a (b [...])]");
    EXPECT_EQ(cycles::depth(), 0u);
}

TEST_F(BlockTest, NestingBoundIsAThousandLevels) {
    // Starts from one block and wraps it levels - 1 times, so the argument is the exact nesting
    // depth.
    auto nested = [&](int levels) {
        Cell blk = read("[1]");
        for (int i = 1; i < levels; i++) {
            Cell outer = read("[]");
            block::append_copy(&outer, &blk);
            blk = outer;
        }
        return blk;
    };
    // One bracket pair per level plus the digit gives 1999 characters; one level more raises.
    EXPECT_EQ(mold(nested(999)).size(), 999u * 2 + 1);
    Cell deep = nested(1000);
    Throw t = test::raised([&] { mold(deep); });
    EXPECT_EQ(t.error, err::internal::too_deep);
    // The raised walk must take its entries off again, or the next mold would start partway to the
    // bound.
    EXPECT_EQ(cycles::depth(), 0u);
    EXPECT_EQ(mold(read("[1]")), "[1]");
    t = test::raised([&] { form(deep); });
    EXPECT_EQ(t.error, err::internal::too_deep);
    EXPECT_EQ(form(read("[1 [2]]")), "1 2");
    t = test::raised([&] {
        Cell copy;
        block::copy(&deep, &copy, nullptr, true, nullptr);
    });
    EXPECT_EQ(t.error, err::internal::too_deep);
    EXPECT_EQ(cycles::depth(), 0u);

    cycles::push(1);
    cycles::push(2);
    // Drops more entries than the two pushed, and the pop after it meets an empty stack; both must
    // stop at zero.
    cycles::drop(5);
    EXPECT_EQ(cycles::depth(), 0u) << "never below the base";
    cycles::pop();
    EXPECT_EQ(cycles::depth(), 0u);
}

TEST_F(BlockTest, AnErrorInsideAWalkRestoresTheCycleStack) {
    // event! has no mold until the GUI registers it: molding it raises in
    // the middle of the walk.
    Cell blk = read("[1 [2 [3]]]");
    // Steps down to the innermost block. These are copies of cells, but they share the contents,
    // so the append below lands inside the block being molded.
    Cell inner = *block::cell_at(&blk, 1);
    inner = *block::cell_at(&inner, 1);
    Cell odd;
    cell::make(&odd, TYPE_EVENT, 0, 1);
    block::append_copy(&inner, &odd);
    cycles::push(12345);  // an outer walk in progress
    Throw t = test::raised([&] { mold(blk); });
    EXPECT_EQ(t.error, err::script::expect_arg);
    // The count must return to what it was when the failed walk began, not to zero, as the outer
    // walk still needs its entry.
    EXPECT_EQ(cycles::depth(), 1u);
    cycles::pop();
    EXPECT_EQ(mold(read("[[1]]")), "[[1]]");
}

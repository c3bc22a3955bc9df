// Editing blocks: append, insert, change, put, swap, trim, take, copy,
// make and to, path access, the cell-level block interface, growth, size
// limits, and what owners are told.
#include <cmath>
#include <limits>

#include "datatypes/paren.h"
#include "runtime/cycles.h"
#include "runtime/root.h"
#include "tests/unit/block-fixture.h"

using namespace kov;
using kov::test::BlockTest;

namespace {

// The cell is taken by value, so the caller's index stays as it was while the result still refers
// to the same buffer. The index counts cells from zero and isn't checked, which lets tests build
// positions past the tail on purpose.
Cell at(Cell c, uint32_t index) {
    c.data1 = index;
    return c;
}

// The cell is made unset first so that make_at starts from an initialised cell. The capacity is in
// cells; the growth tests depend on starting from exactly this number.
Cell fresh_block(uint32_t capacity) {
    Cell c;
    cell::make(&c, TYPE_UNSET);
    return *block::make_at(&c, capacity);
}

// The target is a reference because block::append writes the resulting index back into it. The
// value is a copy, so append(s, s) passes a source cell that keeps its index while the target's
// changes. A part of -1 means no limit, and the last argument, true here, selects appending.
void append(Cell& s, Cell v, int part = -1, bool only = false, int dup = 1) {
    block::append(&s, &v, part, only, dup, true);
}
void insert(Cell& s, Cell v, int part = -1, bool only = false, int dup = 1) {
    // Same entry point as append, with the last argument false: the values go in at the index of s
    // instead of at the tail.
    block::append(&s, &v, part, only, dup, false);
}
void change(Cell& s, Cell v, int part = -1, bool only = false, int dup = 1) { block::change(&s, &v, part, only, dup); }

// A fresh block [7 8].
Cell read_pair() {
    // Built by hand because the callers are captureless lambdas stored as plain function pointers,
    // which cannot reach the fixture's read().
    Cell b = fresh_block(2), seven = test::integer(7), eight = test::integer(8);
    block::append_copy(&b, &seven);
    block::append_copy(&b, &eight);
    return b;
}

}  // namespace

TEST_F(BlockTest, EditingExamples) {
    Cell s = read("[]");
    append(s, read("[a b]"));
    EXPECT_EQ(mold(s), "[a b]");
    s = read("[]");
    append(s, read("[a b]"), -1, true);
    EXPECT_EQ(mold(s), "[[a b]]");
    s = read("[]");
    // A part of 2 limits the source, so d is left out.
    append(s, read("[a b d]"), 2);
    EXPECT_EQ(mold(s), "[a b]");
    s = read("[]");
    append(s, test::word("x"), -1, false, 3);
    EXPECT_EQ(mold(s), "[x x x]");
    s = read("[a b]");
    insert(s, test::word("x"));
    EXPECT_EQ(mold(s), "[a b]") << "insert answers the position after the insertion";
    EXPECT_EQ(whole(s), "[x a b]");
    s = read("[a b d]");
    // Two source values replace two cells, and the index moves from 0 to 2, just behind them.
    // Molding from there shows only d.
    change(s, read("[x y]"));
    EXPECT_EQ(mold(s), "[d]");
    EXPECT_EQ(whole(s), "[x y d]");
    s = read("[a b d]");
    // Here the part counts cells of the target: a and b both go, one x takes their place, and the
    // block shrinks from three cells to two.
    change(s, test::word("x"), 2);
    EXPECT_EQ(whole(s), "[x d]");
    s = read("[a 1]");
    Cell key = test::word("b"), value = test::integer(2);
    // The key b is absent, so key and value are both added at the tail.
    block::put(&s, &key, &value, false);
    EXPECT_EQ(mold(s), "[a 1 b 2]");
    // In [a] the key is the last cell with no value behind it, so put has to add one; in [a 1] it
    // overwrites the existing value. Both must end the same.
    for (const char* source : {"[a]", "[a 1]"}) {
        s = read(source);
        key = test::word("a");
        value = test::integer(3);
        block::put(&s, &key, &value, false);
        EXPECT_EQ(mold(s), "[a 3]") << source;
    }
    s = read("[1 none 2 none]");
    block::trim(&s, false, false, false, false, false, nullptr);
    EXPECT_EQ(mold(s), "[1 2]");
}

TEST_F(BlockTest, AppendAnswersTheHeadAndInsertTheInsertionEnd) {
    // Starting at index 1 tells the two answers apart: append resets the index to 0, while insert
    // with a part of 2 moves it to 1 + 2 = 3.
    Cell s = at(read("[1 2]"), 1);
    append(s, read("[3 4]"));
    EXPECT_EQ(s.data1, 0u);
    EXPECT_EQ(mold(s), "[1 2 3 4]");
    s = at(read("[1 2]"), 1);
    insert(s, read("[a b c]"), 2);
    EXPECT_EQ(s.data1, 3u);
    EXPECT_EQ(whole(s), "[1 a b 2]");
    s = at(read("[1 2]"), 1);
    // One value repeated three times advances the index by three, 1 + 3 = 4.
    insert(s, test::word("x"), -1, false, 3);
    EXPECT_EQ(whole(s), "[1 x x x 2]");
    EXPECT_EQ(s.data1, 4u);
    // Index 9 is pulled back to the tail, 2, before the insertion, so the answer is 3 and not 10.
    Cell past = at(read("[1 2]"), 9);
    insert(past, test::word("x"));
    EXPECT_EQ(whole(past), "[1 2 x]") << "an index past the tail inserts at the tail";
    EXPECT_EQ(past.data1, 3u);
}

TEST_F(BlockTest, GrowthIsVisibleInCapacities) {
    Cell s = fresh_block(1);
    EXPECT_EQ(capacity_cells(s), 1u);
    // The first value fills the single cell. The second needs 2 cells, so the capacity becomes 4.
    append(s, test::integer(1));
    append(s, test::integer(2));
    EXPECT_EQ(capacity_cells(s), 4u) << "appending grows to twice the need";
    // Two cells plus three make 5, which no longer fits in 4, so the capacity becomes twice 5.
    append(s, read("[3 4 5]"));
    EXPECT_EQ(capacity_cells(s), 10u);

    Cell dup5 = fresh_block(1);
    insert(dup5, test::word("x"), -1, false, 5);
    EXPECT_EQ(capacity_cells(dup5), 5u) << "a /dup of 5 or more grows to exactly the need";
    // One repeat fewer falls under the usual rule again: 4 cells are needed and 8 are reserved.
    Cell dup4 = fresh_block(1);
    insert(dup4, test::word("x"), -1, false, 4);
    EXPECT_EQ(capacity_cells(dup4), 8u);

    // Capacity 2 is filled exactly, so the seven new values force change to grow. Doubling would
    // have shown 14.
    Cell changed = fresh_block(2);
    append(changed, read("[1 2]"));
    change(changed, read("[a b c d e f g]"));
    EXPECT_EQ(capacity_cells(changed), 7u) << "change grows to exactly the new size";
    EXPECT_EQ(whole(changed), "[a b c d e f g]");
}

TEST_F(BlockTest, SourcesInsideTheEditedBlockKeepTheirCells) {
    Cell s = read("[1 2 3 4 5]");
    // Source and target share one buffer. The source is the view [4 5], which overwrites cells 0
    // and 1 and leaves the other three alone.
    change(s, at(s, 3));
    EXPECT_EQ(whole(s), "[4 5 3 4 5]");
    s = read("[1 2 3 4 5]");
    // One cell, the 4, is replaced by all five values, giving 5 - 1 + 5 = 9 cells. The source
    // includes the replaced cell and the 5 that has to move right, so its values must be taken as
    // they were before the edit.
    Cell target = at(s, 3);
    change(target, s, 1);
    EXPECT_EQ(whole(s), "[1 2 3 1 2 3 4 5 5]");
    s = read("[1 2 3 4 5]");
    Cell first = s;
    // Two values replace one, so everything behind the first cell shifts right by one, the source
    // cells 4 and 5 included. Reading them at their old places after the shift would give wrong
    // values.
    change(first, at(s, 3), 1);
    EXPECT_EQ(whole(s), "[4 5 2 3 4 5]") << "a source after the replaced range";
    s = read("[1 2]");
    append(s, s);
    EXPECT_EQ(whole(s), "[1 2 1 2]");
    // With capacity 1 the insertion has to grow the very buffer it reads from: one cell plus three
    // copies makes four.
    s = fresh_block(1);
    append(s, test::integer(7));
    insert(s, s, -1, false, 3);
    EXPECT_EQ(whole(s), "[7 7 7 7]");
    Cell one = read("[9]");
    block::append_copy(&one, block::cell_at(&one, 0));  // the value lives in the growing buffer
    EXPECT_EQ(mold(one), "[9 9]");
}

TEST_F(BlockTest, PutWritesUnlessTheSameValueIsThere) {
    Cell s = read("[a \"x\"]");
    // The test texts "x" and "X" are equal when case is folded but not under strict equality, so
    // put must still write.
    Cell key = test::word("a"), upper = test::text("X");
    block::put(&s, &key, &upper, false);
    EXPECT_EQ(mold(s), "[a \"X\"]") << "only a strictly equal value is left in place";
    Cell keep = read("[a 1]"), one = test::integer(1);
    // The raw cell is saved and compared byte for byte, header included, since a mold would not
    // reveal a rewrite with an equal value.
    Cell old = *block::cell_at(&keep, 1);
    block::put(&keep, &key, &one, false);
    EXPECT_EQ(std::memcmp(block::cell_at(&keep, 1), &old, sizeof old), 0);
    // Under /case the key a does not match A, so a second pair is added instead of changing the
    // first.
    Cell cased = read("[A 1]"), three = test::integer(3);
    block::put(&cased, &key, &three, true);
    EXPECT_EQ(mold(cased), "[A 1 a 3]") << "/case finds only the same spelling";
}

TEST_F(BlockTest, SwapExchangesCellsAtTheIndexes) {
    // The cells exchanged are those at each operand's own index: 1 from the first block and y from
    // the second.
    Cell a = read("[1 2 3]"), b = at(read("[x y]"), 1);
    block::swap(&a, &b);
    EXPECT_EQ(mold(a), "[y 2 3]");
    EXPECT_EQ(whole(b), "[x 1]");
    // Both operands may be views of one buffer; cells 0 and 2 trade places and the middle one
    // stays.
    Cell s = read("[1 2 3]"), end = at(s, 2);
    block::swap(&s, &end);
    EXPECT_EQ(mold(s), "[3 2 1]");
    // There is no cell at the tail to exchange, so the call changes nothing and raises nothing.
    Cell tail = at(s, 3);
    block::swap(&s, &tail);
    EXPECT_EQ(mold(s), "[3 2 1]");
    // An operand that isn't a series is refused, and the error carries it as its first argument,
    // recognised here by its value 1.
    Cell number = test::integer(1);
    Throw t = test::raised([&] { block::swap(&s, &number); });
    EXPECT_EQ(t.error, err::script::invalid_arg);
    EXPECT_EQ(t.args[0].data2, 1u);
}

TEST_F(BlockTest, TrimRemovesNoneFromTheIndex) {
    // The none at index 0 lies before the position and survives. With only the first flag set, the
    // nones in the middle and at the end are removed all the same.
    Cell s = at(read("[none 1 none 2 none]"), 1);
    block::trim(&s, true, false, false, false, false, nullptr);
    EXPECT_EQ(whole(s), "[none 1 2]");
}

TEST_F(BlockTest, CopyDeepAndTyped) {
    Cell s = read("[1 [2 [3]] (4)]");
    // A real string! is needed because it has a buffer of its own. A test text holds just a
    // spelling index, so a copy of one could not be told from the original.
    Cell str = test::string_value("s");
    block::append_copy(&s, &str);
    Cell deep;
    block::copy(&s, &deep, nullptr, true, nullptr);
    block::truncate_at(&deep, 3);  // string! display is not needed here
    EXPECT_EQ(mold(deep), "[1 [2 [3]] (4)]");
    // The string cell still lies behind the shortened tail. Moving the tail by one cell of 16
    // bytes brings it back for the checks below.
    block::buffer(&deep)->tail += 16;
    // For series cells data2 identifies the buffer, so different values prove a separate copy and
    // equal ones a shared buffer. The second and third nesting levels are both checked, then the
    // paren and the string.
    Cell inner = *block::cell_at(&s, 1), inner_copy = *block::cell_at(&deep, 1);
    EXPECT_NE(inner.data2, inner_copy.data2);
    EXPECT_NE(block::cell_at(&inner, 1)->data2, block::cell_at(&inner_copy, 1)->data2);
    EXPECT_NE(block::cell_at(&s, 2)->data2, block::cell_at(&deep, 2)->data2);
    EXPECT_NE(block::cell_at(&s, 3)->data2, block::cell_at(&deep, 3)->data2) << "strings are copied";

    Cell shallow;
    // Without the deep flag the outer cells are copied as they are, so the nested block stays
    // shared.
    block::copy(&s, &shallow, nullptr, false, nullptr);
    EXPECT_EQ(block::cell_at(&s, 1)->data2, block::cell_at(&shallow, 1)->data2);

    // /types: only values of the named types are copied.
    Cell only_blocks = test::datatype_of(TYPE_BLOCK), typed;
    // Naming a type copies matching values even though the deep flag is off. The paren at index 2
    // is not a block! and stays shared.
    block::copy(&s, &typed, nullptr, false, &only_blocks);
    EXPECT_NE(block::cell_at(&typed, 1)->data2, inner.data2);
    EXPECT_EQ(block::cell_at(&typed, 2)->data2, block::cell_at(&s, 2)->data2);
    Cell strings;  // a typeset holding string! (bit 0x80 >> 7 of byte 0)
    cell::make(&strings, TYPE_TYPESET, 0x01);
    block::copy(&s, &typed, nullptr, false, &strings);
    EXPECT_EQ(block::cell_at(&typed, 1)->data2, inner.data2);
    EXPECT_NE(block::cell_at(&typed, 3)->data2, str.data2);

    // A hash! is obtained by retyping a block cell. Its copy comes out as a plain block!.
    Cell hash = read("[1 [2]]");
    cell::set_type(&hash, TYPE_HASH);
    block::copy(&hash, &typed, nullptr, true, nullptr);
    EXPECT_EQ(cell::type(&typed), TYPE_BLOCK);

    // The block holds itself as its second value, so a deep copy would never end. Besides raising,
    // the copy must leave the cycle tracker empty, which the depth check confirms.
    Cell cyclic = read("[1]");
    block::append_copy(&cyclic, &cyclic);
    Throw t = test::raised([&] { block::copy(&cyclic, &typed, nullptr, true, nullptr); });
    EXPECT_EQ(t.error, err::internal::no_cycle);
    EXPECT_EQ(cycles::depth(), 0u);
}

TEST_F(BlockTest, MakeAndTo) {
    Cell proto = test::datatype_of(TYPE_BLOCK);
    // A size of 0 still reserves one cell, and so does a negative one. 2.9 is cut to 2, not
    // rounded to 3.
    Cell zero = test::integer(0);
    Cell* made = block::make(&proto, &zero, TYPE_BLOCK);
    EXPECT_EQ(mold(*made), "[]");
    EXPECT_EQ(capacity_cells(*made), 1u);
    Cell truncated = test::decimal(2.9);
    EXPECT_EQ(capacity_cells(*block::make(&proto, &truncated, TYPE_BLOCK)), 2u);
    Cell negative = test::decimal(-1.5);
    EXPECT_EQ(capacity_cells(*block::make(&proto, &negative, TYPE_BLOCK)), 1u);

    // A float is truncated first, then must fit 32 bits.
    for (double d : {2147483648.0, -2147483649.0, std::nan("")}) {
        // The first two values lie one beyond either end of the signed 32-bit range; not-a-number
        // fits no integer at all.
        Cell big = test::decimal(d);
        Throw t = test::raised([&] { block::make(&proto, &big, TYPE_BLOCK); });
        EXPECT_EQ(t.error, err::script::out_of_range) << d;
    }
    // The fraction is cut before the range check, so 2147483647 passes. At 16 bytes a cell that
    // asks for nearly 32 GiB, and the failure comes from the allocation instead.
    Cell edge = test::decimal(2147483647.9);
    EXPECT_EQ(test::raised([&] { block::make(&proto, &edge, TYPE_BLOCK); }).error, err::internal::no_memory)
        << "accepted as 2147483647, then too large to allocate";

    Cell spec = read("[a b]");
    // The type argument, not the prototype, decides what is made: the prototype is block! yet a
    // paren results. It has its own buffer, so editing it leaves the spec alone.
    Cell paren = popped(block::make(&proto, &spec, TYPE_PAREN));
    EXPECT_EQ(mold(paren), "(a b)");
    EXPECT_NE(paren.data2, spec.data2);
    // make refuses a string where to accepts one. The error names the wanted datatype first and
    // the offending value second.
    Cell text = test::string_value("a");
    Throw t = test::raised([&] { block::make(&proto, &text, TYPE_BLOCK); });
    EXPECT_EQ(t.error, err::script::bad_make_arg);
    EXPECT_EQ(t.args[0].data1, TYPE_BLOCK);
    EXPECT_EQ(cell::type(&t.args[1]), TYPE_STRING);

    // A value that isn't a block is wrapped as the single element, while a paren contributes its
    // contents.
    Cell one = test::integer(1);
    EXPECT_EQ(mold(popped(block::to(&proto, &one, TYPE_BLOCK))), "[1]");
    Cell par = read("(a b)");
    EXPECT_EQ(mold(popped(block::to(&proto, &par, TYPE_BLOCK))), "[a b]");
    // The lexer yields a real TYPE_WORD and not the fixture's test word, so the cell's type is
    // checked. The lexer case has to come before set_conversion below, which replaces how strings
    // are converted.
    Cell scanned = *block::to(&proto, &text, TYPE_BLOCK);
    ASSERT_EQ(block::cell_count(&scanned), 1) << "text is loaded by the lexer";
    EXPECT_EQ(cell::type(block::head_cell(&scanned)), TYPE_WORD);
    // The registered function pushes its own block, and to() then gives it the requested type,
    // here a paren. Being stored as a function pointer, the lambda can capture nothing.
    block::set_conversion(TYPE_STRING, [](Cell* result, const Cell*) {
        Cell* made = block::push_new(1);
        Cell w = test::word("loaded");
        block::append_copy(made, &w);
        return made;
    });
    EXPECT_EQ(mold(popped(block::to(&proto, &text, TYPE_PAREN))), "(loaded)");
}

TEST_F(BlockTest, PathAccess) {
    Cell s = read("[a 1 b 2]");
    Cell b = test::word("b"), q = test::word("q"), two = test::integer(2), nine = test::integer(9);
    // With a null third argument the path is read. A word picks the value behind its match, so b
    // gives 2, while an integer counts from one, so 2 picks the second cell, 1.
    EXPECT_EQ(mold(*block::eval_path(&s, &b, nullptr, nullptr, nullptr, nullptr, -1, false, true, true, false)), "2");
    EXPECT_EQ(mold(*block::eval_path(&s, &two, nullptr, nullptr, nullptr, nullptr, -1, false, true, true, false)), "1");
    EXPECT_EQ(mold(*block::eval_path(&s, &q, nullptr, nullptr, nullptr, nullptr, -1, false, true, true, false)),
              "none");
    EXPECT_EQ(mold(*block::eval_path(&s, &nine, nullptr, nullptr, nullptr, nullptr, -1, false, true, true, false)),
              "none");
    // A non-null third argument makes it a set. Through the word b the cell after it is written;
    // through the integer 2 the second cell itself.
    Cell three = test::integer(3);
    block::eval_path(&s, &b, &three, nullptr, nullptr, nullptr, -1, false, false, true, false);
    EXPECT_EQ(mold(s), "[a 1 b 3]");
    Cell x = test::word("x");
    block::eval_path(&s, &two, &x, nullptr, nullptr, nullptr, -1, false, false, true, false);
    EXPECT_EQ(mold(s), "[a x b 3]");
    // Reading a missing word answers none, but setting through one raises and adds nothing. The
    // word is the error's second argument.
    Throw t = test::raised([&] { block::eval_path(&s, &q, &three, nullptr, nullptr, nullptr, -1, false, false, true, false); });
    EXPECT_EQ(t.error, err::script::bad_path_set);
    EXPECT_EQ(t.args[1].data2, q.data2);
}

TEST_F(BlockTest, CellLevelInterface) {
    // Without a parent the new block goes into the last root cell. With a parent, as in the next
    // call, it becomes a cell of that parent, whose count rises to 1.
    Cell* anchored = block::make_in(nullptr, 3);
    EXPECT_EQ(anchored, root::cell(root::count() - 1));
    Cell* pinned = block::make_pinned_in(anchored, 2);
    EXPECT_NE(block::buffer(pinned)->flags & SERIES_FIXED, 0u);
    EXPECT_EQ(block::cell_count(anchored), 1);
    Cell* movable = block::make_at_pinnable(cell::make(stack::push_slot(), TYPE_UNSET), 3, false);
    // Index 2 is the last of the three reserved cells. It is read straight from the buffer to show
    // that make_at_pinnable fills the reserved space with unset.
    EXPECT_EQ(cell::type(reinterpret_cast<Cell*>(block::buffer(movable)->data()) + 2), TYPE_UNSET);

    Cell s = read("[1 2 3]");
    // Index 3 equals the length and counts as the tail; index 5 doesn't. The count is length minus
    // index, 3 - 5 = -2, and isn't held at zero.
    Cell later = at(s, 3), past = at(s, 5);
    EXPECT_TRUE(block::at_tail(&later));
    EXPECT_FALSE(block::at_tail(&past)) << "exactly the tail";
    EXPECT_EQ(block::cell_count(&past), -2);
    // head_cell has a side effect: it pulls an index past the tail back to it, 5 to 3 here. The
    // two checks on the raw index therefore have to come before it.
    EXPECT_EQ(block::head_cell(&past), block::tail_cell(&s));
    EXPECT_EQ(past.data1, 3u);
    // The answer tells whether the tail is reached after the step: 1 to 2 is false and 2 to 3
    // true. At the tail a further call stays at 3.
    Cell walk = at(s, 1);
    EXPECT_FALSE(block::advance_head(&walk));
    EXPECT_TRUE(block::advance_head(&walk));
    EXPECT_TRUE(block::advance_head(&walk));
    EXPECT_EQ(walk.data1, 3u);

    // The position stands at the tail, yet with these flags the value lands at the front, and the
    // index moves along from 3 to 4. The source is a cell of the same buffer, so it must be read
    // before the cells shift.
    block::insert_value(&walk, block::cell_at(&s, 0), true, true);
    EXPECT_EQ(mold(s), "[1 1 2 3]");
    EXPECT_EQ(walk.data1, 4u);
    // The whole block of four cells goes into itself at index 2, and the index ends at 2 + 4 = 6.
    Cell mid = at(s, 2);
    block::insert_block(&mid, &s);
    EXPECT_EQ(mold(s), "[1 1 1 1 2 3 2 3]");
    EXPECT_EQ(mid.data1, 6u);
    // The source starts at its own index, so only the last two cells, 2 and 3, are added.
    block::append_block(&s, &mid);
    EXPECT_EQ(mold(s), "[1 1 1 1 2 3 2 3 2 3]");
    block::truncate_at(&s, 4);
    EXPECT_EQ(mold(s), "[1 1 1 1]");
    // truncate_at cuts at the index given, truncate_at_head at the cell's own. Both drop the cell
    // at that index and all behind it.
    Cell two = at(s, 2);
    block::truncate_at_head(&two);
    EXPECT_EQ(mold(s), "[1 1]");

    Cell pairs = read("[a 1 b 2 c]");
    // The key c is found but has nothing behind it, and z isn't found; both answer none.
    Cell a = test::word("a"), c = test::word("c"), z = test::word("z");
    EXPECT_EQ(mold(*block::select_value(&pairs, &a)), "1");
    EXPECT_EQ(cell::type(block::select_value(&pairs, &c)), TYPE_NONE);
    EXPECT_EQ(cell::type(block::select_value(&pairs, &z)), TYPE_NONE);
    // From index 2 the search misses a, which lies before it, so nothing changes. The last flag
    // makes it cover the whole block, and just the key is removed, not its value.
    Cell from_b = at(pairs, 2);
    block::remove_value(&from_b, &a, false);
    EXPECT_EQ(mold(pairs), "[a 1 b 2 c]");
    block::remove_value(&from_b, &a, true);
    EXPECT_EQ(mold(pairs), "[1 b 2 c]");

    Cell nested = read("[[1] [2] [3]]");
    // The cells are saved first because copy_typed_values replaces matching cells in place. A step
    // of 2 visits cells 0 and 2 and skips 1.
    Cell first = *block::cell_at(&nested, 0), second = *block::cell_at(&nested, 1);
    Cell blocks = test::datatype_of(TYPE_BLOCK);
    block::copy_typed_values(block::cell_at(&nested, 0), block::tail_cell(&nested), 2, false, &blocks);
    EXPECT_NE(block::cell_at(&nested, 0)->data2, first.data2);
    EXPECT_EQ(block::cell_at(&nested, 1)->data2, second.data2) << "every second cell only";

    Cell lines = read("[a\n[b (c)]]");
    // The first flag clones nested blocks. Nested parens stay shared unless the second flag is set
    // too, as the last clone shows.
    Cell cloned = popped(block::clone(&lines, true, false));
    EXPECT_EQ(mold(cloned), "[a\n[b (c)]]");
    Cell clone_inner = *block::cell_at(&cloned, 1), lines_inner = *block::cell_at(&lines, 1);
    EXPECT_TRUE(cell::new_line(&clone_inner)) << "a clone keeps the replaced cell's header";
    EXPECT_NE(clone_inner.data2, lines_inner.data2);
    EXPECT_EQ(block::cell_at(&clone_inner, 1)->data2, block::cell_at(&lines_inner, 1)->data2);
    Cell with_parens = popped(block::clone(&lines, true, true));
    EXPECT_NE(block::cell_at(block::cell_at(&with_parens, 1), 1)->data2, block::cell_at(&lines_inner, 1)->data2);

    Cell par = read("[a]");
    EXPECT_EQ(mold(popped(paren::push(&par))), "(a)");
}

TEST_F(BlockTest, OversizedCountsRaiseBeforeAnythingChanges) {
    Cell s = read("[1 2 3]");
    // The owner is attached before the attempts, so a notification sent ahead of the size check
    // would be recorded and fail the test.
    test::doubles::own(s);
    std::string before = mold(s);
    // The largest int as a repeat count, plus the three cells already there, no longer fits a
    // signed 32-bit count.
    Throw t = test::raised([&] { append(s, test::integer(1), -1, false, std::numeric_limits<int>::max()); });
    EXPECT_EQ(t.error, err::internal::no_memory);
    // Three values repeated 1000000000 times make 3000000000, beyond the signed 32-bit maximum of
    // 2147483647. The product has to be computed wider than that to be noticed.
    t = test::raised([&] { insert(s, read("[1 2 3]"), -1, false, 1000000000); });
    EXPECT_EQ(t.error, err::internal::no_memory);
    t = test::raised([&] { change(s, read("[1 2 3]"), -1, false, 1000000000); });
    EXPECT_EQ(t.error, err::internal::no_memory);
    EXPECT_EQ(mold(s), before);
    EXPECT_TRUE(test::doubles::deep_changes().empty()) << "no owner was told of a change that did not happen";
}

TEST_F(BlockTest, OwnersSeeEachChangeBeforeAndAfter) {
    using C = ownership::Change;
    struct Event {
        C action;
        int index;
        int part;
    };
    struct Case {
        const char* name;
        void (*act)(Cell& s, Cell& other);
        std::vector<Event> events;
    };
    // Indexes count from the buffer head, and each act starts at index 1 of [0 3 2 1]. Appending
    // therefore reports 4, the old tail. The part may differ between the two calls: change
    // replaces two cells but writes one, clear has 0 left, and trim reports 0 since there is no
    // none to remove.
    const Case cases[] = {
        {"append", [](Cell& s, Cell&) { append(s, read_pair()); },
         {{C::append, 4, 2}, {C::appended, 4, 2}}},
        {"insert", [](Cell& s, Cell&) { insert(s, test::integer(9), -1, false, 3); },
         {{C::insert, 1, 3}, {C::inserted, 1, 3}}},
        {"change", [](Cell& s, Cell&) { change(s, test::integer(9), 2); }, {{C::change, 1, 2}, {C::changed, 1, 1}}},
        {"clear", [](Cell& s, Cell&) { series::clear(&s); }, {{C::clear, 1, 3}, {C::cleared, 1, 0}}},
        {"poke", [](Cell& s, Cell&) {
             // Position 2 counts from one at index 1, which gives buffer index 2.
             Cell v = test::integer(0);
             series::poke(&s, 2, &v, nullptr);
         }, {{C::poke, 2, 1}, {C::poked, 2, 1}}},
        {"remove", [](Cell& s, Cell&) { series::remove(&s, nullptr, nullptr); },
         {{C::remove, 1, 1}, {C::removed, 1, 1}}},
        {"reverse", [](Cell& s, Cell&) { series::reverse(&s, nullptr, nullptr); },
         {{C::reverse, 1, 3}, {C::reversed, 1, 3}}},
        {"take", [](Cell& s, Cell&) {
             // The last flag takes from the tail, hence index 3. The value taken is pushed, so it
             // is popped again to keep the argument stack level.
             block::take(&s, nullptr, false, true);
             stack::pop(1);
         },
         {{C::take, 3, 1}, {C::taken, 3, 1}}},
        {"trim", [](Cell& s, Cell&) { block::trim(&s, false, false, false, false, false, nullptr); },
         {{C::trim, 1, 3}, {C::trimmed, 1, 0}}},
        {"swap", [](Cell& s, Cell& other) { block::swap(&s, &other); }, {{C::swap, 1, 1}, {C::swaped, 1, 1}}},
        {"sort", [](Cell& s, Cell&) { block::sort(&s, false, nullptr, nullptr, nullptr, false, false, false); },
         {{C::sort, 1, 3}, {C::sorted, 1, 3}}},
        {"move", [](Cell& s, Cell&) {
             // Moving cell 1 to the tail, 4, first closes the gap it leaves, so it lands at 3. The
             // second event reports that final place.
             Cell to = s;
             to.data1 = 4;
             series::move(&s, &to, nullptr);
         }, {{C::move, 1, 1}, {C::moved, 3, 1}}},
        {"random", [](Cell& s, Cell&) { series::random(&s, false, false, false); },
         {{C::random, 1, 3}, {C::randomized, 1, 3}}},
        {"put", [](Cell& s, Cell&) {
             // The key 3 sits at index 1, and the owner is told of the value's cell behind it,
             // index 2.
             Cell k = test::integer(3), v = test::integer(5);
             block::put(&s, &k, &v, false);
         }, {{C::put, 2, 1}, {C::put_ed, 2, 1}}},
    };
    for (const Case& c : cases) {
        Cell s = at(read("[0 3 2 1]"), 1);
        Cell other = read("[x]");
        test::doubles::own(s);
        // Cleared after the owner is attached, so the log holds nothing but what the act causes.
        test::doubles::clear();
        c.act(s, other);
        const auto seen = test::doubles::deep_changes();
        // An assertion rather than an expectation: the loop indexes the expected events by the
        // seen count and would overrun if the sizes differed.
        ASSERT_EQ(seen.size(), c.events.size()) << c.name;
        for (size_t i = 0; i < seen.size(); i++) {
            EXPECT_EQ(seen[i].action, c.events[i].action) << c.name;
            EXPECT_EQ(seen[i].index, c.events[i].index) << c.name << " " << i;
            EXPECT_EQ(seen[i].part, c.events[i].part) << c.name << " " << i;
            EXPECT_EQ(seen[i].node, s.data2);
        }
    }
    Cell s = read("[1]");
    test::doubles::own(s);
    test::doubles::clear();
    append(s, test::word("new"));
    // Equal spellings share one index, so a second word("new") can be compared through data2.
    // Entry 0 is the call made before the append.
    EXPECT_EQ(test::doubles::deep_changes()[0].value.data2, test::word("new").data2) << "the new value is passed";
}

// A handler that empties the series, or fills it past its capacity, in the
// "before" call: every action stays within the series.
TEST_F(BlockTest, HandlersThatClearOrGrowTheSeriesLeaveTheActionInside) {
    using Act = void (*)(Cell& s);
    const Act acts[] = {
        [](Cell& s) { append(s, read_pair()); },
        [](Cell& s) { insert(s, read_pair(), -1, false, 6); },
        [](Cell& s) { change(s, read_pair(), 3, false, 2); },
        [](Cell& s) { change(s, s); },
        [](Cell& s) { series::clear(&s); },
        [](Cell& s) { series::remove(&s, nullptr, nullptr); },
        [](Cell& s) { series::reverse(&s, nullptr, nullptr); },
        [](Cell& s) { block::take(&s, nullptr, false, false); },
        [](Cell& s) { block::trim(&s, false, false, false, false, false, nullptr); },
        [](Cell& s) { block::sort(&s, false, nullptr, nullptr, nullptr, false, false, false); },
        [](Cell& s) { series::random(&s, false, false, false); },
        [](Cell& s) {
            Cell k = test::integer(2), v = test::integer(5);
            block::put(&s, &k, &v, false);
        },
        [](Cell& s) {
            Cell to = s;
            to.data1 = 3;
            series::move(&s, &to, nullptr);
        },
    };
    using test::doubles::Call;
    const test::doubles::Body handlers[] = {
        [](const Call& call) {
            // Even Change numbers are the calls made before an action and odd ones those after.
            // args[2] is the owned series and args[3] the change. Emptying it here takes away
            // cells the action has already counted.
            if (int(test::doubles::change_of(&call.args[3])) % 2 == 0) block::truncate_at(&call.args[2], 0);
        },
        [](const Call& call) {
            if (int(test::doubles::change_of(&call.args[3])) % 2 != 0) return;
            const Cell* s = &call.args[2];
            // Forty extra cells go past the reserved space, so the buffer may move and addresses
            // taken before the call can no longer be relied on.
            for (int i = 0; i < 40; i++) block::append_copy(s, block::cell_at(s, 0));
        },
    };
    for (test::doubles::Body handler : handlers) {
        for (Act act : acts) {
            // Starting at index 1 matters: once the handler empties the series, the index lies
            // past the tail.
            Cell s = at(read("[4 3 2 1 0]"), 1);
            test::doubles::own(s);
            test::doubles::set_body(handler);
            act(s);
            // The handler is removed before the checks, and the reset drops whatever results the
            // act left on the argument stack.
            test::doubles::set_body(nullptr);
            stack::reset();
            // An index of 1 on an emptied series is allowed, which is why one more than the length
            // is accepted. The mold then walks the cells from the head to show they can still be
            // read.
            EXPECT_LE(s.data1, uint32_t(series::buffer_length(&s)) + 1);
            EXPECT_FALSE(mold(at(s, 0)).empty());
        }
    }
    test::doubles::set_body([](const test::doubles::Call& call) {
        // Position 2 is valid when poke starts, but the handler empties the block before the
        // write. Without a second check the value would be written behind the tail.
        if (test::doubles::change_of(&call.args[3]) == ownership::Change::poke) block::truncate_at(&call.args[2], 0);
    });
    Cell s = read("[1 2]");
    test::doubles::own(s);
    Cell v = test::integer(0);
    EXPECT_EQ(test::raised([&] { series::poke(&s, 2, &v, nullptr); }).error, err::script::out_of_range)
        << "the position is checked again after the handler";
}

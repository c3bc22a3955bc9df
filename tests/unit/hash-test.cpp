/*
 * Exercises hash! series, whose cells lie in one buffer (data2) and whose lookup table is a
 * separate node (data3) that has to stay in step with them. Actions are looked up by type and
 * called directly, with their refinements as plain arguments. Where the resulting order is known,
 * a test expects fixed positions or molded text. The random edits and the interrupted sort have no
 * such answer, so there found_at runs twice, once through the table and once as a block scan, and
 * the two positions must match.
 */
#include <random>
#include <string>
#include <vector>

#include "datatypes/block.h"
#include "runtime/stack.h"
#include "runtime/hashtable.h"
#include "tests/unit/further-fixture.h"

using namespace kov;
using kov::test::RuntimeTest;
using test::block_of;
using test::integer;
using test::text;

namespace {

Cell hash_of(std::initializer_list<const char*> values) {
    std::vector<Cell> cells;
    for (const char* v : values) cells.push_back(text(v));
    return test::made<ACT_MAKE>(TYPE_HASH, block_of(cells));
}

// Drops what the calls of a scope pushed on the argument stack.
struct StackScope {
    // Saved when the scope opens and put back by the destructor, so a result cell that an action
    // returns has to be read before the scope closes.
    Cell* top = stack::g_args.top;
    ~StackScope() { stack::g_args.top = top; }
};

struct Search {
    bool last = false, reverse = false;
    // 1 means no skip: found_at then passes a null skip argument. Larger values are the record
    // size.
    int skip = 1;
};

// The position find answers, or -1: through the series' own find, or
// (scan) through the block scan over the very same cells.
int found_at(Cell series, Cell value, Search s, bool scan) {
    StackScope scope;
    Cell skip = integer(s.skip);
    // series is a by-value copy, so retyping it leaves the caller's hash! alone. It still shares
    // the buffer, and get_for now picks the block's find, which makes the scan an independent
    // answer over identical cells.
    if (scan) cell::set_type(&series, TYPE_BLOCK);
    Cell* r = actions::get_for<ACT_FIND>(&series)(&series, &value, nullptr, false, false, false, false, nullptr,
                                                  s.skip > 1 ? &skip : nullptr, s.last, s.reverse, false, false);
    // data1 of the result is the zero-based position counted from the head of the buffer, not from
    // where the search began. It is read before scope restores the stack top.
    return cell::type(r) == TYPE_NONE ? -1 : int(r->data1);
}

std::string contents(Cell h) {
    // Rewinds the local copy, so the whole series is molded wherever the caller's position stands.
    h.data1 = 0;
    return test::molded(h);
}

}  // namespace

TEST_F(RuntimeTest, HashFindsThroughItsIndex) {
    Cell h = hash_of({"a", "A", "a"});
    EXPECT_EQ(found_at(h, text("A"), {}, false), 0);
    // All three cells match "A" when case is ignored, so the first match is 0 and the last is 2.
    EXPECT_EQ(found_at(h, text("A"), {true, false, 1}, false), 2);
    EXPECT_EQ(test::molded(h), "make hash! [\"a\" \"A\" \"a\"]");
    EXPECT_EQ(test::molded_with(h, {true, false, false, 0}), "\"a\" \"A\" \"a\"");
    EXPECT_EQ(test::formed(h), "a A a");

    // Starting with no entries checks that append itself enters each new cell in the table, rather
    // than relying on the indexing done by make.
    Cell empty = test::made<ACT_MAKE>(TYPE_HASH, integer(0));
    Cell x = text("x"), y = text("y");
    actions::get<ACT_APPEND>(TYPE_HASH)(&empty, &x, -1, false, 1, true);
    actions::get<ACT_APPEND>(TYPE_HASH)(&empty, &y, -1, false, 1, true);
    EXPECT_EQ(found_at(empty, text("y"), {}, false), 1);
    StackScope scope;
    Cell* after = actions::get<ACT_SELECT>(TYPE_HASH)(&empty, &x, nullptr, false, false, false, false, nullptr,
                                                     nullptr, false, false);
    EXPECT_EQ(test::molded(*after), "\"y\"");
}

TEST_F(RuntimeTest, HashCopyIsIndependentAndSortReindexes) {
    Cell h = hash_of({"b", "c", "a", "d"});
    Cell whole;
    actions::get<ACT_COPY>(TYPE_HASH)(&h, &whole, nullptr, false, nullptr);
    EXPECT_NE(whole.data3, h.data3) << "the copy has its own table";
    Cell z = text("z");
    // Poke replaces "b" at position 0 of the copy. Four lookups follow because two things can go
    // wrong: the old key may linger in the copy's table, or the new one may leak into the
    // original's.
    actions::get<ACT_POKE>(TYPE_HASH)(&whole, 1, &z, nullptr);
    EXPECT_EQ(found_at(h, text("b"), {}, false), 0);
    EXPECT_EQ(found_at(h, text("z"), {}, false), -1);
    EXPECT_EQ(found_at(whole, text("z"), {}, false), 0);
    EXPECT_EQ(found_at(whole, text("b"), {}, false), -1);

    Cell part;
    Cell two = integer(2);
    Cell from = h;
    // The copy starts at position 1 and takes two cells, "c" and "a". Positions in the result
    // count from its own head, so "a" is at 1 there although it is at 2 in h.
    from.data1 = 1;
    actions::get<ACT_COPY>(TYPE_HASH)(&from, &part, &two, false, nullptr);
    EXPECT_EQ(contents(part), "make hash! [\"c\" \"a\"]");
    EXPECT_EQ(found_at(part, text("a"), {}, false), 1);

    actions::get<ACT_SORT>(TYPE_HASH)(&h, false, nullptr, nullptr, nullptr, false, false, false);
    EXPECT_EQ(contents(h), "make hash! [\"a\" \"b\" \"c\" \"d\"]");
    StackScope scope;
    Cell b = text("b");
    // Select has to use positions from after the sort. "b" moved from 0 to 1, so its follower is
    // "c"; a stale 0 would be followed by "b" itself.
    Cell* next = actions::get<ACT_SELECT>(TYPE_HASH)(&h, &b, nullptr, false, false, false, false, nullptr, nullptr,
                                                    false, false);
    EXPECT_EQ(test::molded(*next), "\"c\"");
}

TEST_F(RuntimeTest, HashMakeAndToTakeEverySpec) {
    Cell from_paren = block_of({text("p")});
    cell::set_type(&from_paren, TYPE_PAREN);
    Cell h = test::made<ACT_MAKE>(TYPE_HASH, from_paren);
    EXPECT_EQ(cell::type(&h), TYPE_HASH);
    EXPECT_EQ(found_at(h, text("p"), {}, false), 0);
    Cell src = block_of({text("q")});
    Cell made = test::made<ACT_MAKE>(TYPE_HASH, src);
    EXPECT_NE(made.data2, src.data2) << "make copies the block";
    // Converting a value that is already a hash! must still give a new buffer, not a second cell
    // on the same one.
    Cell again = test::made<ACT_TO>(TYPE_HASH, made);
    EXPECT_NE(again.data2, made.data2);
    EXPECT_EQ(found_at(again, text("q"), {}, false), 0);
}

// Random edits of a hash! holding duplicates: after each one, every kind of
// find through the index agrees with a scan of the same cells.
TEST_F(RuntimeTest, HashIndexFollowsEveryEdit) {
    // The fixed seed repeats the same edits on each run of a build, so the step number in a
    // failure message can be reached again.
    std::mt19937 rng(20261216);
    // "a" and "A" are equal to a search that ignores case, and twelve draws from six words must
    // repeat some, so duplicates exist from the start.
    const char* words[] = {"a", "b", "c", "A", "d", "e"};
    auto value = [&] { return text(words[rng() % 6]); };
    auto some = [&](int n) {
        std::vector<Cell> v;
        for (int i = 0; i < n; i++) v.push_back(value());
        return block_of(v);
    };
    Cell h = test::made<ACT_MAKE>(TYPE_HASH, some(12));
    Cell other = test::made<ACT_MAKE>(TYPE_HASH, some(5));
    // Counts cells from the head of the buffer, at 16 bytes each, whatever data1 is. It is
    // computed anew at each call because the edits change it.
    auto length = [&] { return int(memory::buffer_of(h.data2)->used() / 16); };
    for (int step = 0; step < 1500; step++) {
        StackScope scope;
        // The range includes the length itself, so edits also start at the tail.
        h.data1 = uint32_t(length() ? rng() % (length() + 1) : 0);
        Cell v = value();
        Cell part = integer(int(rng() % 4));
        Cell block_value = some(int(rng() % 4) + 1);
        int action = int(rng() % 14);
        try {
        switch (action) {
            case 0: actions::get<ACT_INSERT>(TYPE_HASH)(&h, &block_value, -1, false, 1 + int(rng() % 2), false); break;
            case 1: actions::get<ACT_APPEND>(TYPE_HASH)(&h, &v, -1, false, 1, true); break;
            case 2: actions::get<ACT_CHANGE>(TYPE_HASH)(&h, &block_value, int(rng() % 3) - 1, false, 1); break;
            case 3:
                // Poke needs a cell to overwrite, so the tail is skipped: a raise here would fail
                // the test.
                if (h.data1 < uint32_t(length())) actions::get<ACT_POKE>(TYPE_HASH)(&h, 1, &v, nullptr);
                break;
            case 4: actions::get<ACT_REMOVE>(TYPE_HASH)(&h, &part, nullptr); break;
            case 5: actions::get<ACT_TAKE>(TYPE_HASH)(&h, &part, false, rng() % 2); break;
            case 6:
                // Clears on only one in six of its turns, about once in 84 steps, so that the
                // series has time to grow.
                if (rng() % 6 == 0) actions::get<ACT_CLEAR>(TYPE_HASH)(&h);
                break;
            case 7: {
                // target shares buffer and table with h and differs only in position, so the move
                // happens within one series and may go forwards or backwards.
                Cell target = h;
                target.data1 = uint32_t(length() ? rng() % (length() + 1) : 0);
                if (length() > 0 && h.data1 < uint32_t(length()))
                    actions::get<ACT_MOVE>(TYPE_HASH)(&h, &target, &part);
                break;
            }
            case 8: actions::get<ACT_REVERSE>(TYPE_HASH)(&h, rng() % 2 ? &part : nullptr, nullptr); break;
            // Swap changes two series at once, and it is the only edit that touches other. That is
            // why the checks below cover both.
            case 9: actions::get<ACT_SWAP>(TYPE_HASH)(&h, &other); break;
            case 10:
                actions::get<ACT_SORT>(TYPE_HASH)(&h, rng() % 2, nullptr, nullptr, nullptr, false, rng() % 2, rng() % 2);
                break;
            case 11: actions::get<ACT_TRIM>(TYPE_HASH)(&h, false, false, false, false, false, nullptr); break;
            case 12: actions::get<ACT_RANDOM>(TYPE_HASH)(&h, false, false, false); break;
            case 13: actions::get<ACT_APPEND>(TYPE_HASH)(&h, &block_value, -1, false, 3, true); break;
        }
        } catch (const Throw& t) {
            FAIL() << "step " << step << " action " << action << " raised " << t.error.code();
        }
        // The comma expression sets the position to 20 before passing h, so the first 20 cells
        // stay. This bounds the cost of the scans without starting again from an empty series.
        if (length() > 60) actions::get<ACT_CLEAR>(TYPE_HASH)((h.data1 = 20, &h));
        for (Cell* s : {&h, &other}) {
            Cell probe = *s;
            int n = int(memory::buffer_of(probe.data2)->used() / 16);
            // Probes from a random position, tail included, because a search must respect where it
            // starts: a reverse one from the tail has the whole series before it.
            probe.data1 = uint32_t(n ? rng() % (n + 1) : 0);
            for (const char* w : words) {
                for (Search how : {Search{}, Search{true, false, 1}, Search{false, true, 1}, Search{false, false, 2},
                                   Search{true, false, 3}, Search{false, true, 2}}) {
                    // Stops at the first mismatch, since a table that is out of step would make
                    // later steps fail too and hide the edit that caused it.
                    ASSERT_EQ(found_at(probe, text(w), how, false), found_at(probe, text(w), how, true))
                        << "step " << step << " action " << action << " value " << w << " last " << how.last
                        << " reverse " << how.reverse << " skip " << how.skip << " in " << contents(probe);
                }
            }
        }
    }
}

TEST_F(RuntimeTest, HashStaysIndexedWhenASortComparatorRaises) {
    Cell h = hash_of({"d", "b", "c", "a", "b"});
    Cell function;
    cell::make(&function, TYPE_FUNCTION);
    // The comparator is a function cell made without any data, and the raise is caught here so the
    // test can go on. How far the sort got is not fixed, so the checks compare with a scan instead
    // of expected positions.
    test::raised([&] {
        actions::get<ACT_SORT>(TYPE_HASH)(&h, false, nullptr, &function, nullptr, false, false, false);
    });
    for (const char* w : {"a", "b", "c", "d"})
        for (Search how : {Search{}, Search{true, false, 1}})
            EXPECT_EQ(found_at(h, text(w), how, false), found_at(h, text(w), how, true)) << w;
}

TEST_F(RuntimeTest, HashSetOperationResultsAreIndexed) {
    Cell a = hash_of({"a", "b"});
    Cell b = block_of({text("c"), text("a")});
    // The first operand is a hash! and the second a block; the result takes the hash! type and
    // needs a table of its own. The union is "a", "b", "c", which puts "c" at 2.
    Cell* u = block::set_op(&a, &b, false, nullptr, block::SET_UNION);
    EXPECT_EQ(cell::type(u), TYPE_HASH);
    EXPECT_NE(u->data3, 0u);
    EXPECT_EQ(found_at(*u, text("c"), {}, false), 2);
}

/*
 * Builds maps from flat blocks of alternating keys and values, changes them through the runtime's
 * action table, and checks the result by molded text, length and selection. Block size is measured
 * beside length, because a removed pair keeps its two cells and the numbers then differ. Expected
 * errors are caught by test::raised and compared by id. The tests with self-holding or deeply
 * nested maps also require the cycle stack to be empty afterwards, so that a raised error leaves
 * no entry behind for later work.
 */
#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/map.h"
#include "runtime/stack.h"
#include "runtime/cycles.h"
#include "tests/unit/further-fixture.h"

using namespace kov;
using kov::test::RuntimeTest;
using test::block_of;
using test::integer;
using test::text;

namespace {

// The list is flat: {k1, v1, k2, v2}. An odd number of cells raises invalid_arg.
Cell map_of(std::vector<Cell> pairs) { return test::made<ACT_MAKE>(TYPE_MAP, block_of(pairs)); }

int length(Cell m) { return actions::get<ACT_LENGTH_Q>(TYPE_MAP)(&m); }

// Answers the molded value, so a text comes back with its quotes and a missing key reads as
// "none". The lookup ignores case unless case_ is set.
std::string selected(Cell m, Cell key, bool case_ = false) {
    Cell* r = actions::get<ACT_SELECT>(TYPE_MAP)(&m, &key, nullptr, false, case_, false, false, nullptr, nullptr,
                                                 false, false);
    return test::molded(*r);
}

// The key travels in the third argument; the action raises missing_arg when that is null.
void remove_key(Cell m, Cell key) { actions::get<ACT_REMOVE>(TYPE_MAP)(&m, nullptr, &key); }

// Counts the 16-byte cells in the map's block, two per pair, including those of removed pairs.
// Compare it with length, which counts live pairs only.
int block_cells(Cell m) { return int(memory::buffer_of(m.data2)->used() / 16); }

}  // namespace

TEST_F(RuntimeTest, MapPrintsOnePairPerLine) {
    Cell m = map_of({text("a"), integer(1), text("b"), text("x")});
    EXPECT_EQ(test::molded(m), "#[\n    \"a\" 1\n    \"b\" \"x\"\n]");
    // The third option puts everything on one line, the first drops the enclosing brackets, and
    // the last number is the indentation depth. At depth 1 the pairs stand at eight spaces and the
    // closing bracket at four.
    EXPECT_EQ(test::molded_with(m, {false, false, true, 0}), "#[\"a\" 1 \"b\" \"x\"]");
    EXPECT_EQ(test::molded_with(m, {true, false, false, 0}), "\"a\" 1\n\"b\" \"x\"");
    EXPECT_EQ(test::formed(m), "\"a\" 1\n\"b\" \"x\"");
    EXPECT_EQ(test::molded_with(m, {false, false, false, 1}), "#[\n        \"a\" 1\n        \"b\" \"x\"\n    ]");
    // A removed pair at the end leaves no stray separator.
    remove_key(m, text("b"));
    EXPECT_EQ(test::molded_with(m, {false, false, true, 0}), "#[\"a\" 1]");
    EXPECT_EQ(test::formed(m), "\"a\" 1");
    EXPECT_EQ(test::molded_with(m, {true, false, false, 0}), "\"a\" 1");
    EXPECT_EQ(test::molded(m), "#[\n    \"a\" 1\n]");
    actions::get<ACT_CLEAR>(TYPE_MAP)(&m);
    EXPECT_EQ(test::molded(m), "#[]");
    EXPECT_EQ(length(m), 0);
}

TEST_F(RuntimeTest, MapMakeCollapsesRepeatedKeysAndRefusesBadSpecs) {
    // Three pairs go in and key 1 comes twice. The later value "uno" wins in the first pair's
    // place, so two live pairs in four cells remain instead of six cells.
    Cell m = map_of({integer(1), text("one"), integer(1), text("uno"), text("k"), integer(2)});
    EXPECT_EQ(length(m), 2);
    EXPECT_EQ(selected(m, integer(1)), "\"uno\"");
    EXPECT_EQ(block_cells(m), 4) << "the later pair leaves the block";
    // An integer spec only asks for room, so the new map is empty.
    Cell sized = test::made<ACT_MAKE>(TYPE_MAP, integer(10));
    EXPECT_EQ(length(sized), 0);
    // Each row is a spec that must be refused: an odd cell count, a block or none as a key, a
    // negative size, an integer given to TO although MAKE accepts one, and none as the whole spec.
    struct Bad {
        Action action;
        Cell spec;
        ErrorId id;
    } bad[] = {
        {ACT_MAKE, block_of({integer(1)}), err::script::invalid_arg},
        {ACT_MAKE, block_of({block_of({}), integer(1)}), err::script::invalid_path},
        {ACT_MAKE, block_of({test::none(), integer(1)}), err::script::invalid_path},
        {ACT_MAKE, integer(-1), err::script::out_of_range},
        {ACT_TO, integer(3), err::script::bad_to_arg},
        {ACT_MAKE, test::none(), err::script::bad_to_arg},
    };
    for (Bad& b : bad) {
        Throw t = test::raised([&] {
            if (b.action == ACT_MAKE) test::made<ACT_MAKE>(TYPE_MAP, b.spec);
            else test::made<ACT_TO>(TYPE_MAP, b.spec);
        });
        EXPECT_EQ(t.error, b.id);
    }
    Cell key = text("abc");
    Cell keyed = map_of({key, integer(1)});
    // Changes the caller's text after the map is made. If the map shared that series, its key
    // would now read "abcd" and the lookup below would fail.
    string::append_c_text(&key, "d");
    EXPECT_EQ(selected(keyed, text("abc")), "1") << "a text key is a copy";
    Throw no_key = test::raised([&] { actions::get<ACT_REMOVE>(TYPE_MAP)(&keyed, nullptr, nullptr); });
    EXPECT_EQ(no_key.error, err::script::missing_arg);
    EXPECT_EQ(test::molded(no_key.args[0]), "key");
}

TEST_F(RuntimeTest, MapRemovalLeavesAHoleThatAKeyRevives) {
    Cell m = map_of({text("a"), integer(1), text("K"), integer(2)});
    EXPECT_EQ(selected(m, text("k")), "2") << "the default mode ignores case";
    EXPECT_EQ(selected(m, text("k"), true), "none");
    remove_key(m, text("k"));
    EXPECT_EQ(length(m), 2) << "remove/key looks up case-sensitively";
    remove_key(m, text("K"));
    EXPECT_EQ(length(m), 1);
    EXPECT_EQ(selected(m, text("K")), "none");
    // One live pair but still four cells: removal marks the pair and leaves its slot in the block,
    // which the put below takes up again instead of appending.
    EXPECT_EQ(block_cells(m), 4);
    Cell key = text("K"), three = integer(3);
    actions::get<ACT_PUT>(TYPE_MAP)(&m, &key, &three, false);
    EXPECT_EQ(length(m), 2);
    EXPECT_EQ(block_cells(m), 4) << "the old slot is used again";
    EXPECT_EQ(selected(m, text("K")), "3");
    Cell other = text("z");
    actions::get<ACT_PUT>(TYPE_MAP)(&m, &other, &three, false);
    EXPECT_EQ(block_cells(m), 6);
    Cell bad = block_of({});
    EXPECT_EQ(test::raised([&] { actions::get<ACT_PUT>(TYPE_MAP)(&m, &bad, &three, false); }).error,
              err::script::invalid_path);
    // Still six cells, so the refused key was rejected before the block grew.
    EXPECT_EQ(block_cells(m), 6);
}

TEST_F(RuntimeTest, MapWordKeysOfAnyKindReachOneEntry) {
    // Word keys are stored in one form, the set-word, whatever kind the caller uses. Lookups with
    // a word, lit-word, get-word or set-word therefore reach the same pair.
    Cell m = map_of({test::word_named("a"), integer(1), text("K"), integer(2)});
    EXPECT_EQ(test::molded(test::path_get(m, test::word_named("a"))), "1");
    EXPECT_EQ(selected(m, test::word_named("a", TYPE_LIT_WORD)), "1");
    EXPECT_EQ(selected(m, test::word_named("a", TYPE_GET_WORD)), "1");
    EXPECT_EQ(selected(m, test::word_named("a", TYPE_SET_WORD)), "1");
    EXPECT_EQ(cell::type(block::cell_at(&m, 0)), TYPE_SET_WORD) << "stored as a set-word";
    test::path_set(m, test::word_named("b"), integer(5));
    EXPECT_EQ(selected(m, test::word_named("b")), "5");
    Cell a = test::word_named("a");
    Cell* found = actions::get<ACT_FIND>(TYPE_MAP)(&m, &a, nullptr, false, false, false, false, nullptr, nullptr,
                                                   false, false, false, false);
    EXPECT_EQ(cell::type(found), TYPE_WORD) << "find answers the key as a word";
    EXPECT_EQ(test::molded(test::path_get(m, test::word_named("zz"))), "none");
    Cell duplicate = map_of({test::word_named("a"), integer(1), test::word_named("a"), integer(2)});
    EXPECT_EQ(length(duplicate), 1);
    EXPECT_EQ(test::molded(test::path_get(duplicate, test::word_named("a"))), "2");

    // reflect and foreach see only the live pairs, in block order.
    remove_key(m, test::word_named("a"));
    Cell words_field = test::word_named("words"), values_field = test::word_named("values");
    actions::get<ACT_REFLECT>(TYPE_MAP)(&m, int(words_field.data2));
    // The cell is copied out because the next reflect answers in the same result slot.
    Cell keys = *stack::result_slot();
    ASSERT_EQ(block::cell_count(&keys), 2);
    EXPECT_EQ(cell::type(block::cell_at(&keys, 1)), TYPE_WORD);
    actions::get<ACT_REFLECT>(TYPE_MAP)(&m, int(values_field.data2));
    EXPECT_EQ(test::molded(*stack::result_slot()), "[2 5]");
    // Works on a copy because the call moves the position in the cell it is given. The pair of "a"
    // fills cells 0 and 1 and is dead, so the first live pair is "K" at cell 2, and data1 is left
    // on that pair rather than behind it.
    Cell position = m;
    Cell two_words = block_of({test::word_named("k"), test::word_named("v")});
    EXPECT_TRUE(map::set_foreach_words(&two_words, &position, 2));
    Cell k = test::word_named("k"), v = test::word_named("v");
    EXPECT_EQ(test::molded(*word::get_value(&k)), "\"K\"");
    EXPECT_EQ(test::molded(*word::get_value(&v)), "2");
    EXPECT_EQ(position.data1, 2u) << "the removed pair is stepped over";
}

TEST_F(RuntimeTest, MapComparesRegardlessOfOrder) {
    Cell a = map_of({text("x"), integer(1), text("y"), integer(2)});
    // Differs from a in order, in the case of "Y" and in 1.0 against 1. Loose equality accepts all
    // three, strict equality accepts only the difference in order, as c shows. Maps have no
    // ordering, so a lesser comparison raises.
    Cell b = map_of({text("Y"), integer(2), text("x"), test::floating(1.0)});
    EXPECT_TRUE(actions::compare(&a, &b, COMP_EQUAL));
    EXPECT_FALSE(actions::compare(&a, &b, COMP_STRICT_EQUAL));
    Cell c = map_of({text("y"), integer(2), text("x"), integer(1)});
    EXPECT_TRUE(actions::compare(&a, &c, COMP_STRICT_EQUAL));
    Cell d = map_of({text("x"), integer(1)});
    EXPECT_FALSE(actions::compare(&a, &d, COMP_EQUAL));
    EXPECT_EQ(test::raised([&] { actions::compare(&a, &c, COMP_LESSER); }).error, err::script::invalid_compare);
}

TEST_F(RuntimeTest, MapCopiesAndSelfReference) {
    Cell inner = block_of({integer(1)});
    Cell m = map_of({text("b"), inner, text("c"), integer(2)});
    Cell shallow, deep;
    actions::get<ACT_COPY>(TYPE_MAP)(&m, &shallow, nullptr, false, nullptr);
    actions::get<ACT_COPY>(TYPE_MAP)(&m, &deep, nullptr, true, nullptr);
    Cell key = text("d"), v = integer(4);
    actions::get<ACT_PUT>(TYPE_MAP)(&shallow, &key, &v, false);
    EXPECT_EQ(length(m), 2) << "a copy has its own block and table";
    EXPECT_EQ(length(shallow), 3);
    Cell b = text("b");
    Cell* in_shallow = actions::get<ACT_SELECT>(TYPE_MAP)(&shallow, &b, nullptr, false, false, false, false, nullptr,
                                                         nullptr, false, false);
    // data2 holds the node of the nested block: the shallow copy shares it, while the deep copy
    // has a block of its own.
    EXPECT_EQ(in_shallow->data2, inner.data2);
    Cell* in_deep = actions::get<ACT_SELECT>(TYPE_MAP)(&deep, &b, nullptr, false, false, false, false, nullptr,
                                                      nullptr, false, false);
    EXPECT_NE(in_deep->data2, inner.data2);

    // A map that holds itself.
    Cell self_key = text("me");
    actions::get<ACT_PUT>(TYPE_MAP)(&m, &self_key, &m, false);
    EXPECT_EQ(test::molded_with(m, {false, false, true, 0}), "#[\"b\" [1] \"c\" 2 \"me\" #[...]]");
    Cell other;
    actions::get<ACT_COPY>(TYPE_MAP)(&m, &other, nullptr, false, nullptr);
    actions::compare(&m, &other, COMP_EQUAL);  // comparing maps that hold themselves ends
    EXPECT_EQ(cycles::depth(), 0u);
    // A deep copy limited to the map type would have to follow the map into itself without end, so
    // it raises no_cycle, and the depth must be back at zero after the throw.
    Cell types = test::datatype_of(TYPE_MAP);
    Cell result;
    EXPECT_EQ(test::raised([&] { actions::get<ACT_COPY>(TYPE_MAP)(&m, &result, nullptr, true, &types); }).error,
              err::internal::no_cycle);
    EXPECT_EQ(cycles::depth(), 0u);
}

TEST_F(RuntimeTest, MapNestingPastTheCycleStackRaisesTooDeep) {
    Cell outer = map_of({});
    Cell current = outer;
    // Each round puts an empty map into the current one and then descends into it. The cells refer
    // to shared map data, so filling next later also fills the copy already stored, and outer ends
    // up 1100 levels deep, more than the cycle stack holds.
    for (int i = 0; i < 1100; i++) {
        Cell next = map_of({});
        Cell k = text("n");
        actions::get<ACT_PUT>(TYPE_MAP)(&current, &k, &next, false);
        current = next;
    }
    EXPECT_EQ(test::raised([&] { test::molded(outer); }).error, err::internal::too_deep);
    EXPECT_EQ(cycles::depth(), 0u);
}

TEST_F(RuntimeTest, MapExtendAddsAndReplaces) {
    Cell m = map_of({text("a"), integer(1)});
    Cell spec = block_of({text("A"), integer(2), text("b"), integer(3)});
    // Without case, "A" finds the existing "a" and replaces its value, and only "b" is new. With
    // case, in the second call, "A" becomes a third key at the end of the block.
    map::extend(&m, &spec, false);
    EXPECT_EQ(length(m), 2);
    EXPECT_EQ(selected(m, text("a")), "2");
    map::extend(&m, &spec, true);
    EXPECT_EQ(length(m), 3) << "case-sensitive keys are new";
    Cell odd = block_of({text("c")});
    EXPECT_EQ(test::raised([&] { map::extend(&m, &odd, false); }).error, err::script::invalid_arg);
    // The first pair is valid and the second key is not. The length staying at 3 shows that "c"
    // was not added before the error.
    Cell bad = block_of({text("c"), integer(1), block_of({}), integer(2)});
    EXPECT_EQ(test::raised([&] { map::extend(&m, &bad, false); }).error, err::script::invalid_path);
    EXPECT_EQ(length(m), 3) << "keys are checked before anything is added";
    EXPECT_TRUE(map::valid_key_type(TYPE_POINT3D));
    EXPECT_FALSE(map::valid_key_type(TYPE_BLOCK));
    Cell proto;
    Cell body = *actions::get<ACT_TO>(TYPE_BLOCK)(&proto, &m, TYPE_BLOCK);
    EXPECT_EQ(test::molded(body), "[\n    \"a\" 2\n    \"b\" 3\n    \"A\" 2\n]") << "to block! gives the body";
}

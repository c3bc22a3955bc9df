/*
 * Exercises contexts, which tie words to values, together with the look-ups and the binding that
 * use them. A context is built from a spec block or with context::create; the tests then look
 * words up by symbol, read and write values by position, or bind a body and inspect its word
 * cells, where data1 is the context a word is bound to, data2 its symbol and data3 its index
 * there. Deferring supplies an object with one value still to be made. Expected errors are caught
 * with test::raised, and some tests also check that no pending value or cycle depth is left
 * behind.
 */
#include <cctype>
#include <string>
#include <vector>

#include "datatypes/deferred-value.h"
#include "datatypes/object.h"
#include "runtime/cycles.h"
#include "tests/unit/words-fixture.h"

namespace kov {
namespace {

using test::WordsTest;

// Counts from the block's own head index in data1, not from the start of the series, so i is the
// position a script would see from that head. The cell is returned by value and shows the state at
// the time of the call.
Cell word_in(const Cell& block, uint32_t i) {
    Cell b = block;
    return *block::cell_at(&b, b.data1 + i);
}

// A value made at first use: a field of an object [a b c] whose maker
// counts its calls and makes 42.
struct Deferring {
    // The maker receives only the cell to fill, so its count has to be static; the constructor
    // sets it back to 0, and two Deferring objects alive at once would share it.
    static inline int made = 0;
    static void make_42(Cell* out) {
        made++;
        cell::make(out, TYPE_INTEGER, 0, 42);
    }
    Node ctx;
    Deferring() {
        Cell spec = WordsTest::value("[a b c]");
        ctx = context::make_from_spec(&spec, false, true, context::KIND_OBJECT);
        made = 0;
        // Position 1 is the word b; a and c on either side stay ordinary values, which lets the
        // tests tell the waiting field from its neighbours.
        deferred::defer(ctx, 1, make_42);
    }
    bool flagged() const { return (context::cell_of(ctx)->header & context::kDeferredFlag) != 0; }
};

TEST_F(WordsTest, ADeferredValueIsMadeAtItsFirstUseAndOnce) {
    Deferring d;
    (void)context::value_at(d.ctx, 0);
    cell::make(context::value_at(d.ctx, 2), TYPE_INTEGER, 0, 5);
    EXPECT_EQ(Deferring::made, 0) << "the other fields are read and set freely";
    // While one field waits, value_at_or_null answers null for the whole object, even for field 2
    // that already holds 5. A caller must then go through value_at, and asking the short way does
    // not run the maker.
    EXPECT_EQ(context::value_at_or_null(d.ctx, 1), nullptr) << "the short cuts give way";
    EXPECT_EQ(context::value_at_or_null(d.ctx, 2), nullptr) << "at every field of the object";
    EXPECT_EQ(Deferring::made, 0);
    EXPECT_TRUE(d.flagged());
    EXPECT_EQ(context::value_at(d.ctx, 1)->data2, 42u);
    EXPECT_EQ(context::value_at(d.ctx, 1)->data2, 42u);
    EXPECT_EQ(Deferring::made, 1);
    EXPECT_FALSE(d.flagged()) << "nothing waits any more";
    EXPECT_EQ(context::value_at(d.ctx, 2)->data2, 5u);
}

TEST_F(WordsTest, AFirstWriteReplacesTheDeferredValue) {
    Deferring d;
    // value_at hands out the slot itself, so the maker has to finish before the caller writes.
    // Otherwise the 42 could arrive later and overwrite the 7.
    cell::make(context::value_at(d.ctx, 1), TYPE_INTEGER, 0, 7);
    EXPECT_EQ(context::value_at(d.ctx, 1)->data2, 7u);
    EXPECT_EQ(Deferring::made, 1) << "made before the write reached the slot";
}

TEST_F(WordsTest, ReadingAllTheValuesMakesTheDeferredOnes) {
    Deferring d;
    Cell obj;
    cell::make(&obj, TYPE_OBJECT, d.ctx, 0, 0);
    // values_head gives a bare pointer to the values, past which no single read can be noticed, so
    // the waiting ones have to be made before it returns.
    EXPECT_EQ(object::values_head(&obj)[1].data2, 42u);
    EXPECT_EQ(Deferring::made, 1);
    EXPECT_EQ(deferred::pending(), 0u);
}

TEST_F(WordsTest, ADeferredValueForgottenWithItsRuntimeIsNeverMade) {
    Deferring d;
    deferred::forget_all();
    EXPECT_EQ(deferred::pending(), 0u);
    EXPECT_EQ(cell::type(context::value_at(d.ctx, 1)), uint32_t(TYPE_UNSET)) << "the placeholder stays";
    EXPECT_EQ(Deferring::made, 0);
}

TEST_F(WordsTest, AnObjectContextAddsCaseVariantsOnce) {
    Node ctx = context::create(4, false, false, 0, context::KIND_OBJECT);
    Cell a = value("a"), A = value("A");
    EXPECT_EQ(context::find_or_add_word(ctx, &a), 0);
    // A is found as a variant of a and answers position 0, so the context still has one word,
    // spelled as it was first entered.
    EXPECT_EQ(context::find_or_add_word(ctx, &A), 0);
    EXPECT_EQ(context::word_count(ctx), 1u);
}

TEST_F(WordsTest, ASmallContextFindsItsWordsBeforeAndAfterItGetsAnIndex) {
    // A few words are found by walking them; the word past that number gives
    // the table its index. Every word keeps its position either way, in any
    // case, and a variant spelling never adds a second word.
    for (int total : {3, 8, 9, 12, 40}) {
        SCOPED_TRACE(testing::Message() << total << " words");
        Node ctx = context::create(4, false, false, 0, context::KIND_OBJECT);
        std::vector<Cell> lower, upper;
        for (int i = 0; i < total; i++) {
            std::string name = "small-ctx-" + std::to_string(i);
            lower.push_back(value(name));
            for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            upper.push_back(value(name));
            // Even positions enter the lower-case spelling and odd ones the upper-case, and the
            // second call asks for the other. At i = 3 SMALL-CTX-3 is entered, and small-ctx-3
            // must then answer 3 without adding a word.
            Cell& added = i % 2 ? upper.back() : lower.back();
            ASSERT_EQ(context::find_or_add_word(ctx, &added), i);
            ASSERT_EQ(context::find_or_add_word(ctx, i % 2 ? &lower.back() : &upper.back()), i);
        }
        ASSERT_EQ(context::word_count(ctx), uint32_t(total));
        for (int i = 0; i < total; i++) {
            EXPECT_EQ(context::find_symbol(ctx, lower[size_t(i)].data2, true), i);
            EXPECT_EQ(context::find_symbol(ctx, upper[size_t(i)].data2, true), i);
            const Cell& entered = i % 2 ? upper[size_t(i)] : lower[size_t(i)];
            const Cell& other = i % 2 ? lower[size_t(i)] : upper[size_t(i)];
            EXPECT_EQ(context::find_symbol(ctx, entered.data2, false), i);
            EXPECT_EQ(context::find_symbol(ctx, other.data2, false), -1) << "an exact look-up of the other spelling";
        }
        EXPECT_EQ(context::find_symbol(ctx, symbol::from_c_text("small-ctx-absent"), true), -1);
        // A context made from a prototype must find the words too, at the same positions, on
        // either side of the size where an index appears.
        Node copy = context::create(1, false, false, ctx, context::KIND_OBJECT);
        for (int i = 0; i < total; i++) EXPECT_EQ(context::find_symbol(copy, upper[size_t(i)].data2, true), i);
    }
}

TEST_F(WordsTest, GlobalCaseVariantsShareOneValue) {
    Cell lower = *word::load("shared-v");
    Cell upper = *word::load("Shared-V");
    EXPECT_NE(lower.data2, upper.data2) << "each spelling keeps its own symbol";
    // data3 is the index of the value, so two global words with different symbols but an equal
    // data3 read and write one slot.
    EXPECT_EQ(lower.data3, upper.data3);
    Cell seven = integer(7);
    word::set_value(&upper, &seven);
    EXPECT_EQ(word::get_value(&lower)->data2, 7u);

    // A variant added by an exact look-up gets its own word cell, and the
    // value of the spelling already there.
    uint32_t exact = symbol::from_c_text("SHARED-V");
    Cell got;
    context::get_global_value(exact, &got);
    EXPECT_EQ(got.data2, 7u);
    // used() counts bytes and a cell takes 16, so the quotient is the number of value cells. It
    // must grow with the words even when a variant shares another spelling's value.
    EXPECT_EQ(context::word_count(context::global()),
              memory::buffer_of(context::cell_of(context::global())->data2)->used() / 16)
        << "words and values stay parallel";
}

TEST_F(WordsTest, ASpecGivesItsWordsRefinementsAndArguments) {
    // The words and the refinement count, giving a, b, c and d; the doc string, the set-words e:
    // and return: and the type block add nothing.
    Cell spec = value("[a b /c d \"doc\" e: return: [integer!]]");
    Node ctx = context::make_from_spec(&spec, false, false, context::KIND_FUNCTION);
    ASSERT_EQ(context::word_count(ctx), 4u);
    const char* names[] = {"a", "b", "c", "d"};
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(name_of(context::word_at(ctx, i)->data2), names[i]);
    EXPECT_EQ(memory::buffer_of(context::cell_of(ctx)->data2)->used() / 16, 4u);

    Cell later = spec;
    // Moves the head to d, past a, b and /c. The context still gets four words, because the spec
    // is read from the start of its series.
    later.data1 = 3;  // the whole series counts, whatever the head
    EXPECT_EQ(context::word_count(context::make_from_spec(&later, true, false, context::KIND_FUNCTION)), 4u);
}

TEST_F(WordsTest, AContextFromAPrototypeHasItsWordsInPlace) {
    Cell spec = value("[p q r]");
    Node proto = context::make_from_spec(&spec, false, true, context::KIND_OBJECT);
    Node copy = context::create(3, false, true, proto, context::KIND_OBJECT);
    ASSERT_EQ(context::word_count(copy), 3u);
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(context::word_at(copy, i)->data2, context::word_at(proto, i)->data2);
        EXPECT_EQ(context::find_symbol(copy, context::word_at(proto, i)->data2, false), int32_t(i));
    }
    Cell s = value("s");
    // Adding to the copy must leave the prototype at three words; a shared word series would make
    // it grow to four.
    context::find_or_add_word(copy, &s);
    EXPECT_EQ(context::word_count(proto), 3u) << "the copy shares no series with its prototype";
}

TEST_F(WordsTest, BindingRebindsFoundWordsAndDescends) {
    Cell spec = value("[x y]");
    Node ctx = context::make_from_spec(&spec, false, true, context::KIND_OBJECT);
    Cell body = value("[x y: 'x :y /x #x [x] (y) p/x 'x/y x/y: :y/x w self]");
    Cell hash_like = value("[x]");
    // Only the type in the cell changes, so this is a block's series seen as a hash, enough to
    // test that binding descends into that type too. It lands at position 14 of the body.
    cell::set_type(&hash_like, TYPE_HASH);
    block::append_copy(&body, &hash_like);
    context::bind_block(&body, ctx, true);

    for (uint32_t i : {0u, 1u, 2u, 3u, 4u}) EXPECT_EQ(word_in(body, i).data1, ctx) << i;
    EXPECT_EQ(word_in(body, 1).data3, 1u);
    EXPECT_EQ(word_in(body, 5).data1, context::global()) << "issues are left alone";
    for (uint32_t i : {6u, 7u, 8u, 9u, 10u, 11u, 14u}) {
        Cell inner = word_in(body, i);
        bool bound = false;
        // One bound word is enough for a nested value, since some hold words the context lacks: in
        // p/x the p is absent and keeps its binding, while the x is rebound.
        for (int32_t k = 0; k < block::cell_count(&inner); k++) bound |= word_in(inner, uint32_t(k)).data1 == ctx;
        EXPECT_TRUE(bound) << "nested value " << i;
    }
    EXPECT_EQ(word_in(body, 12).data1, context::global()) << "absent words keep their binding";

    Cell self = word_in(body, 13);
    // self is bound to the context but has no position among its words, so its index stays
    // kUnresolved and a read goes to the self cell, filled by hand below.
    EXPECT_EQ(self.data1, ctx);
    EXPECT_EQ(self.data3, word::kUnresolved);
    cell::make(context::self_cell(ctx), TYPE_INTEGER, 0, 42);
    EXPECT_EQ(word::get_value(&self)->data2, 42u) << "self reads the context's self cell";
}

// Binding remembers what it looked up and skips look-ups a small context
// cannot answer; every word must still end as a look-up of its own spelling
// says: spellings met many times, in another case, absent ones, and more
// spellings than binding remembers at once.
TEST_F(WordsTest, BindingAgreesWithALookUpOfEachSpelling) {
    struct Case {
        const char* name;
        const char* prefix;  // of the body's spellings, so the cases share none
        int words;           // the context's words: every seventh spelling of the body
    } cases[] = {{"a function-sized context", "fn", 10}, {"an object-sized context", "ob", 150}};
    for (const Case& c : cases) {
        std::string spec = "[", names;
        for (int i = 0; i < c.words * 7; i++) {
            std::string w = c.prefix + std::to_string(i);
            names += w + " ";
            if (i % 7 == 0) spec += w + " ";
            // Multiples of 21 are also multiples of 7, so the upper-case extras are variants of
            // words the context has. With 10 words there are 70 spellings and 4 extras (0, 21, 42
            // and 63), so names holds 74 words.
            if (i % 21 == 0) {
                for (char& ch : w) ch = char(std::toupper(static_cast<unsigned char>(ch)));
                names += w + " ";
            }
        }
        spec += "]";
        Cell spec_block = value(spec);
        Node ctx = context::make_from_spec(&spec_block, false, false, context::KIND_OBJECT);
        // The names come three times, twice in the body and once in a nested block, so binding
        // meets each spelling again after it has seen it, and also after descending.
        Cell body = value("[" + names + names + "[" + names + "]]");
        context::bind_block(&body, ctx, false);

        uint32_t checked = 0;
        auto check = [&](const Cell& blk) {
            for (int32_t k = 0; k < block::cell_count(&blk); k++) {
                Cell w = word_in(blk, uint32_t(k));
                // Skips the nested block at the end of the body, which is checked by the second
                // call below.
                if (cell::type(&w) != TYPE_WORD) continue;
                int32_t index = context::find_symbol(ctx, w.data2, true);
                Node expected = index >= 0 ? ctx : context::global();
                ASSERT_EQ(w.data1, expected) << c.name << ", word " << k;
                if (index >= 0) {
                    ASSERT_EQ(w.data3, uint32_t(index)) << c.name << ", word " << k;
                }
                checked++;
            }
        };
        check(body);
        check(word_in(body, uint32_t(block::cell_count(&body) - 1)));
        // Guards against a loop that checked nothing. For the first case 3 times 74 gives 222
        // words, above the bound of 210.
        EXPECT_GT(checked, uint32_t(c.words * 7 * 3)) << c.name;
    }
}

TEST_F(WordsTest, BindingStopsAtARepeatedBlockAndAtTooDeepNesting) {
    Cell spec = value("[x]");
    Node ctx = context::make_from_spec(&spec, false, false, context::KIND_OBJECT);
    Cell looped = value("[x]");
    // The cell appended refers to the same series, so the block now contains itself and binding
    // has to notice the repeat to end.
    block::append_copy(&looped, &looped);
    context::bind_block(&looped, ctx, false);
    EXPECT_EQ(word_in(looped, 0).data1, ctx);
    EXPECT_EQ(cycles::depth(), 0u);

    Cell deep = value("[x]");
    for (int i = 0; i < 1000; i++) {
        Cell outer = value("[x]");
        block::append_copy(&outer, &deep);
        deep = outer;
    }
    Throw t = test::raised([&] { context::bind_block(&deep, ctx, false); });
    EXPECT_EQ(t.error, err::internal::too_deep);
    // The throw leaves from deep inside the descent, so the depth must be unwound on that way out
    // too; a leftover depth would make later binds fail early.
    EXPECT_EQ(cycles::depth(), 0u);
    Cell later = value("[x [x]]");
    context::bind_block(&later, ctx, false);
    EXPECT_EQ(word_in(word_in(later, 1), 0).data1, ctx) << "a later bind works";
}

TEST_F(WordsTest, AFunctionContextHasValuesOnlyWhileACallRuns) {
    Cell spec = value("[n]");
    Node ctx = context::make_from_spec(&spec, true, false, context::KIND_FUNCTION);
    Cell n = *context::word_at(ctx, 0);
    // A function context made from a spec has no values of its own. Reading raises not_in_context,
    // while writing and pushing raise not_defined.
    EXPECT_EQ(test::raised([&] { word::get_value(&n); }).error, err::script::not_in_context);
    Cell one = integer(1);
    Throw t = test::raised([&] { word::set_value(&n, &one); });
    EXPECT_EQ(t.error, err::script::not_defined);
    EXPECT_EQ(t.args[0].data2, n.data2) << "the word is the error's argument";
    EXPECT_EQ(test::raised([&] { context::push_value_at(ctx, 0); }).error, err::script::not_defined);

    stack::push(&one);
    Cell* first = stack::push(&one);
    // From here index 0 of the context means the cell at first, so the write through the word
    // below changes the stack cell directly.
    context::attach_stack_values(ctx, first);
    Cell five = integer(5);
    word::set_value(&n, &five);
    EXPECT_EQ(first->data2, 5u) << "the value lives on the argument stack";
    EXPECT_EQ(word::get_value(&n)->data2, 5u);
    // Position 0 stands for no running call, so the same word raises again although its old cell
    // is still on the stack.
    context::set_stack_position(ctx, 0);
    EXPECT_EQ(test::raised([&] { word::get_value(&n); }).error, err::script::not_in_context);
}

TEST_F(WordsTest, LookUpsOfAbsentSymbolsAnswerNone) {
    uint32_t absent = symbol::from_c_text("absent-everywhere");
    EXPECT_EQ(cell::type(context::global_value_any_case(absent)), TYPE_NONE);
    Cell spec = value("[k]");
    Node ctx = context::make_from_spec(&spec, false, false, context::KIND_OBJECT);
    EXPECT_EQ(cell::type(context::symbol_value(absent, ctx)), TYPE_NONE);
    EXPECT_EQ(context::find_symbol(ctx, absent, true), -1);
}

TEST_F(WordsTest, ALookUpNearAGuessAnswersWhatTheLookUpAnswers) {
    Cell spec = value("[alpha beta gamma]");
    Node ctx = context::make_from_spec(&spec, false, false, context::KIND_OBJECT);
    struct Case {
        const char* word;
        uint32_t guess;
        const char* why;
    };
    const Case cases[] = {
        {"beta", 1, "the guess holds the word"},
        {"beta", 2, "the guess holds another word"},
        {"beta", 3, "the guess is past the words"},
        {"beta", 0xFFFFFFFFu, "the guess is an unresolved index"},
        {"BETA", 1, "the guess holds the word in another case"},
        {"delta", 1, "the word is missing"},
    };
    for (const Case& c : cases) {
        uint32_t symbol = symbol::from_c_text(c.word);
        // The guess may save a search but must not change the answer, so the plain any-case
        // look-up serves as the expected value, -1 for delta included.
        EXPECT_EQ(context::find_symbol_near(ctx, symbol, c.guess), context::find_symbol(ctx, symbol, true)) << c.why;
    }
    // The global context's case variants have entries of their own, whose
    // position is not their value index: the guess is not taken there.
    uint32_t lower = symbol::from_c_text("near-guess-word"), upper = symbol::from_c_text("NEAR-GUESS-WORD");
    uint32_t index = context::add_global_word(lower, true, false)->data3;
    Node global = context::global();
    const Cell* variant = context::add_global_word(upper, false, false);
    uint32_t position = uint32_t(variant - context::word_at(global, 0));
    // The two numbers have to differ, or the guesses below would not tell a word's position from
    // its value index.
    ASSERT_NE(position, index);
    for (uint32_t symbol : {lower, upper}) {
        for (uint32_t guess : {index, position}) {
            EXPECT_EQ(context::find_symbol_near(global, symbol, guess), context::find_symbol(global, symbol, true));
        }
    }
}

TEST_F(WordsTest, AnIndexBeyondTheValuesIsRefusedNotRead) {
    Node ctx = context::create(1, false, false, 0, context::KIND_OBJECT);
    Cell far = value("far");
    far.data1 = ctx;
    // The word is given a bad index by hand; both reading and writing must compare it with the
    // number of values before touching a slot.
    far.data3 = 100000;
    EXPECT_EQ(test::raised([&] { word::get_value(&far); }).error, err::script::not_in_context);
    Cell one = integer(1);
    EXPECT_EQ(test::raised([&] { word::set_value(&far, &one); }).error, err::script::not_defined);
}

TEST_F(WordsTest, CollectingSetWordsAddsTheMissingOnes) {
    Node ctx = context::create(2, false, false, 0, context::KIND_OBJECT);
    Cell body = value("[a: 1 b: a: c 'd]");
    // Set-words alone are collected: a: and b: are added, the second a: is a duplicate, and c and
    // 'd are passed over. The result tells whether anything was added, so the same body answers
    // false the second time.
    EXPECT_TRUE(context::collect_set_words(ctx, &body));
    EXPECT_EQ(context::word_count(ctx), 2u);
    EXPECT_FALSE(context::collect_set_words(ctx, &body));

    Cell v = integer(3), w = value("a");
    context::set_or_add(ctx, &w, &v);
    EXPECT_EQ(context::value_at(ctx, 0)->data2, 3u);
    // Null means the word was there already and its value was left alone; for the new word e the
    // answer is the slot that received the 3.
    EXPECT_EQ(context::add_word_if_absent(ctx, &w, &v), nullptr);
    Cell e = value("e");
    EXPECT_EQ(context::add_word_if_absent(ctx, &e, &v)->data2, 3u);
    EXPECT_EQ(context::word_count(ctx), 3u);
}

}  // namespace
}  // namespace kov

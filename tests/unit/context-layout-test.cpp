/*
 * Checks the numbers context::layout gives to contexts: the same number for the same spellings in
 * the same order, a number kept in the context's record until a word is added, and 0 for contexts
 * that get none. object_of turns spec text into an object context, and the tests compare
 * context::layout, which can intern a new layout, with context::known_layout, which answers what
 * the record holds at that moment.
 */
#include <string>

#include "datatypes/context-layout.h"
#include "datatypes/deferred-value.h"
#include "datatypes/object.h"
#include "tests/unit/words-fixture.h"

namespace kov {
namespace {

using test::WordsTest;

// An object's context with the words of the spec text, values owned.
Node object_of(const std::string& spec) {
    Cell s = WordsTest::value(spec);
    return context::make_from_spec(&s, false, true, context::KIND_OBJECT);
}

TEST_F(WordsTest, ObjectsWithTheSameWordsInTheSameOrderShareALayout) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"[x y z]", "[x y z]", true},
        {"[x y z]", "[X Y Z]", false},  // the spellings are the words
        {"[x y z]", "[y x z]", false},
        {"[x y]", "[x y z]", false},
        {"[x y z]", "[x y]", false},
    };
    for (const Case& c : cases) {
        uint32_t a = context::layout(object_of(c.a)), b = context::layout(object_of(c.b));
        // Zero means no layout, so without these two checks a pair of contexts that both got none
        // would pass as sharing one.
        ASSERT_NE(a, 0u) << c.a;
        ASSERT_NE(b, 0u) << c.b;
        EXPECT_EQ(a == b, c.same) << c.a << " " << c.b;
    }
}

TEST_F(WordsTest, ALayoutIsKeptInTheRecordUntilAWordIsAdded) {
    Node ctx = object_of("[x y]");
    uint32_t before = context::layout(ctx);
    EXPECT_EQ(context::known_layout(context::cell_of(ctx)), before);
    uint32_t count = context::layout_count();
    EXPECT_EQ(context::layout(object_of("[x y]")), before);
    EXPECT_EQ(context::layout_count(), count) << "an object made alike interns nothing new";
    Cell z = value("z");
    context::find_or_add_word(ctx, &z);
    EXPECT_EQ(context::known_layout(context::cell_of(ctx)), 0u) << "the added word forgets it";
    EXPECT_EQ(context::layout(ctx), context::layout(object_of("[x y z]")));
    Cell y = value("y");
    uint32_t after = context::layout(ctx);
    context::find_or_add_word(ctx, &y);
    EXPECT_EQ(context::known_layout(context::cell_of(ctx)), after) << "a word found adds nothing";
}

TEST_F(WordsTest, ContextsALayoutCannotServeHaveNone) {
    Cell spec = value("[x y]");
    EXPECT_EQ(context::layout(context::make_from_spec(&spec, true, false, context::KIND_FUNCTION)), 0u);
    EXPECT_EQ(context::layout(context::global()), 0u);
    // A spelling found twice in any case would let a look-up find either.
    Node twice = object_of("[x y]");
    Cell X = value("X");
    int32_t index;
    // The false asks for the exact spelling, so X does not match x and is entered beside it as a
    // third word.
    context::find_or_add_symbol(twice, X.data2, false, &index);
    object::sync_values(twice);
    EXPECT_EQ(context::word_count(twice), 3u);
    EXPECT_EQ(context::layout(twice), 0u);
    // A value still to be made takes the readers' general way.
    Node deferred = object_of("[x y]");
    // Asked first so that the record holds a layout; the 0 read after the defer then shows that it
    // was dropped.
    EXPECT_NE(context::layout(deferred), 0u);
    deferred::defer(deferred, 1, [](Cell* out) { cell::make(out, TYPE_INTEGER, 0, 1); });
    EXPECT_EQ(context::known_layout(context::cell_of(deferred)), 0u);
    EXPECT_EQ(context::layout(deferred), 0u);
    // Field 1 still waits for its maker here, and this drops the entry so that it does not stay
    // pending.
    deferred::forget_all();
}

}  // namespace
}  // namespace kov

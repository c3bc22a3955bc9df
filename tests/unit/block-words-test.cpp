// Blocks of real words: search, selection, comparison, sort and path
// selection compare words by canonical symbol unless asked for case.
#include "tests/unit/words-fixture.h"

namespace kov {
namespace {

using test::WordsTest;

// Answers the index of the match as text, so that a table row can hold either a position or "none"
// in one field.
std::string found(Cell series, Cell key, bool case_) {
    Cell* r = block::find(&series, &key, nullptr, false, case_, false, false, nullptr, nullptr, false, false, false,
                          false);
    return cell::type(r) == TYPE_NONE ? "none" : std::to_string(r->data1);
}

TEST_F(WordsTest, FindAndSelectMatchWordsByName) {
    struct Case {
        const char* block;
        const char* key;
        bool case_;
        const char* at;
    };
    // Without case a word matches whatever its spelling or its kind of word: 'B finds b. With
    // case, x no longer finds the set-word x: in the same block. An issue and a word never match
    // here, in either direction.
    for (const Case& c : {Case{"[x: a 'b]", "'B", false, "2"}, Case{"[x: a 'b]", "x", false, "0"},
                          Case{"[x: a 'b]", "x", true, "none"}, Case{"[A a]", "a", true, "1"},
                          Case{"[#a a]", "a", false, "1"}, Case{"[a]", "#a", false, "none"}}) {
        SCOPED_TRACE(std::string(c.block) + " " + c.key);
        EXPECT_EQ(found(value(c.block), value(c.key), c.case_), c.at);
    }
    Cell blk = value("[a 1 b 2]"), key = value("'B");
    Cell* r = block::select(&blk, &key, nullptr, false, false, false, false, nullptr, nullptr, false, false);
    EXPECT_EQ(mold(*r), "2");
}

TEST_F(WordsTest, BlocksOfWordsCompareAndSortByName) {
    Cell a = value("[a b]"), b = value("[A B]");
    EXPECT_TRUE(actions::compare(&a, &b, COMP_EQUAL));
    // Strict equality looks at the spelling too, so a and A differ.
    EXPECT_FALSE(actions::compare(&a, &b, COMP_STRICT_EQUAL));
    Cell c = value("[a c]");
    EXPECT_TRUE(actions::compare(&a, &c, COMP_LESSER));

    Cell s = value("[c B a]");
    block::sort(&s, false, nullptr, nullptr, nullptr, false, false, false);
    EXPECT_EQ(mold(s), "[a B c]");
    Cell t = value("[c B a]");
    // With case the capital sorts before the small letters, so B comes ahead of a.
    block::sort(&t, true, nullptr, nullptr, nullptr, false, false, false);
    EXPECT_EQ(mold(t), "[B a c]");
}

TEST_F(WordsTest, PathsSelectAWordsValue) {
    // The keys are a word, a set-word and a lit-word, and a path element finds its value past any
    // of them: b selects 2 through B:.
    Cell blk = value("[a 1 B: 2 'c 3]");
    for (auto [element, answer] : {std::pair{"b", "2"}, std::pair{"C", "3"}, std::pair{"z", "none"}}) {
        Cell e = value(element);
        EXPECT_EQ(mold(*block::eval_path(&blk, &e, nullptr, nullptr, nullptr, nullptr, 0, false, true, true, false)),
                  answer)
            << element;
    }
    // The same selection with the case flag set: b no longer matches B:, so nothing is selected.
    Cell e = value("b");
    EXPECT_EQ(mold(*block::eval_path(&blk, &e, nullptr, nullptr, nullptr, nullptr, 0, true, true, true, false)),
              "none")
        << "with case the spelling must match";
}

}  // namespace
}  // namespace kov

// Captures (copy, set, collect, keep) and edits of the input (insert,
// change, remove) as the parse dialect makes them.
#include "tests/unit/parse-fixture.h"

namespace kov::test {
namespace {

class ParseCaptureTest : public ParseTest {
protected:
    // Parses the input (source text) held by the word `s`; answers the
    // result, then the word's value, then the index of the word's value.
    std::string edit(const char* input, const char* rules, const char* word = "s") {
        let("s", input);
        std::string result = parse_word("s", rules);
        Cell v = get(word);
        return result + " " + mold(v) + " " + std::to_string(v.data1);
    }
};

struct Capture {
    const char* input;
    const char* rules;
    const char* word;      // the word to read afterwards
    const char* expected;  // "result value"
};

TEST_F(ParseCaptureTest, CopyAndSetCaptureWhatTheirRuleMatched) {
    const Capture cases[] = {
        {R"("abc")", R"([copy x to "c" skip])", "x", R"(true "ab")"},
        {R"("abc")", "[set x skip to end]", "x", R"(true #"a")"},
        {"#{0A0B}", "[set x skip to end]", "x", "true 10"},
        {"#{0A0B}", "[copy x skip skip]", "x", "true #{0A}"},
        {"[1 2 3]", "[copy x 2 skip skip]", "x", "true [1 2]"},
        {"[1 2 3]", "[set x skip 2 skip]", "x", "true 1"},
        {R"("a")", R"([copy x opt "z" skip])", "x", R"(true "")"},
        {R"("a")", R"([set x opt "z" skip])", "x", "true none"},
        {"a/b", "[copy x skip skip]", "x", "true a"},
        // Nothing is undone when a later rule fails.
        {R"("ab")", R"([copy x "a" "z" | "ab"])", "x", R"(true "a")"},
    };
    for (const Capture& c : cases) {
        let(c.word, "0");
        std::string result = parsed(c.input, c.rules);
        EXPECT_EQ(result + " " + mold(get(c.word)), c.expected) << c.rules;
    }
}

TEST_F(ParseCaptureTest, CollectGathersKeptValuesIntoTheResult) {
    action("two", [] { return value("2"); });
    action("pair", [] { return value("[a b]"); });
    const Capture cases[] = {
        {R"("abc")", "[collect [keep skip keep 2 skip]]", nullptr, R"([#"a" "bc"])"},
        {R"("ab")", "[collect [keep pick 2 skip]]", nullptr, R"([#"a" #"b"])"},
        {"[1 2 3]", "[collect [keep 2 skip keep skip]]", nullptr, "[[1 2] 3]"},
        {"[1]", "[collect [keep (two) skip]]", nullptr, "[2]"},
        {"[1]", "[collect [keep pick (pair) skip]]", nullptr, "[a b]"},
        {"[1]", "[collect [keep (pair) skip]]", nullptr, "[[a b]]"},
        {"[1 x]", "[collect [keep skip]]", nullptr, "[1]"},
        {"[1 2]", "[collect [keep skip] collect [keep skip]]", nullptr, "[1 [2]]"},
        {"[1 2]", "[collect [keep skip collect [keep skip]]]", nullptr, "[1 [2]]"},
        {R"("abc")", "[collect [keep copy x 2 skip] skip]", nullptr, R"(["ab"])"},
        {R"("abc")", R"([collect [keep "x" | keep skip] 2 skip])", nullptr, R"([#"a"])"},
        {R"("a")", R"([collect [keep opt "z"] skip])", nullptr, "[]"},
        {R"("a")", R"([collect set x [keep skip]])", "x", R"(true [#"a"])"},
    };
    for (const Capture& c : cases) {
        std::string result = parsed(c.input, c.rules);
        if (c.word) result.append(" ").append(mold(get(c.word)));
        EXPECT_EQ(result, c.expected) << c.rules;
    }
}

TEST_F(ParseCaptureTest, CollectIntoAndAfterStoreIntoASeriesAndKeepItsIndex) {
    const Capture cases[] = {
        {R"("")", R"([collect into out [keep 2 skip] skip])", R"("abc")", R"(true "ab" 0)"},
        {"[]", R"([collect into out [keep 2 skip] skip])", R"("abc")", R"(true ["ab"] 0)"},
        {"[x]", "[collect after out [keep skip keep skip]]", "[1 2]", "true [x 1 2] 0"},
        {"[x]", "[collect into out [keep skip keep skip]]", "[1 2]", "true [1 2 x] 0"},
        {R"("x")", R"([collect into out [keep pick 2 skip]])", R"("ab")", R"(true "abx" 0)"},
        {"#{00}", "[collect after out [keep 2 skip]]", "#{0102}", "true #{000102} 0"},
        {"[]", "[collect into out [keep skip collect [keep skip]]]", "[1 2]", "true [1 [2]] 0"},
    };
    for (const Capture& c : cases) {
        let("out", c.input);
        std::string result = parsed(c.word, c.rules);
        Cell out = get("out");
        EXPECT_EQ(result + " " + mold(out) + " " + std::to_string(out.data1), c.expected) << c.rules;
    }
    // The word keeps the index it had, wherever that was.
    let("out", "[a b]");
    Cell out = get("out");
    out.data1 = 1;
    set("out", out);
    EXPECT_EQ(parsed("[1]", "[collect into out [keep skip]]"), "true");
    EXPECT_EQ(mold(get("out")), "[1 b]");
    out = get("out");
    out.data1 = 0;
    EXPECT_EQ(mold(out), "[a 1 b]");
}

// Where a collect stores a block or a paren's elements into text or bytes,
// it does what inserting that block into the series does.
TEST_F(ParseCaptureTest, BlocksKeptIntoTextAreInsertedAsTheTextInsertDoes) {
    action("pair", [] { return value(R"(["x" "y"])"); });
    let("out", R"("")");
    EXPECT_EQ(parsed("[1]", "[collect into out [keep pick (pair) skip]]"), "error 374");  // text target, block input
    EXPECT_EQ(parsed(R"("a")", "[collect after out [keep pick (pair) skip]]"), "true");
    EXPECT_EQ(mold(get("out")), R"("xy")");
    let("out", R"("")");
    EXPECT_EQ(parsed(R"("ab")", "[collect after out [collect [keep skip keep skip]]]"), "true");
    EXPECT_EQ(mold(get("out")), R"("ab")");
}

// A kept range is stored by the target's own insert: its owner is told,
// and bytes go into text as inserting a binary there puts them.
TEST_F(ParseCaptureTest, KeptRangesGoThroughTheTargetsInsert) {
    Cell out = let("out", R"("")");
    doubles::clear();
    doubles::own(out);
    EXPECT_EQ(parsed(R"("abc")", "[collect into out [keep 2 skip] skip]"), "true");
    EXPECT_EQ(mold(get("out")), R"("ab")");
    std::vector<doubles::DeepChange> told = doubles::deep_changes();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].action, ownership::Change::insert);
    EXPECT_EQ(told[1].action, ownership::Change::inserted);

    // Binary input into text: the range is kept as a binary, not as its
    // bytes read for Latin-1 characters.
    let("out", R"("")");
    EXPECT_EQ(parsed("#{C3A962}", "[collect into out [keep 2 skip] skip]"), "true");
    EXPECT_EQ(mold(get("out")), R"("#{C3A9}")");
}

TEST_F(ParseCaptureTest, CollectTargetsAreChecked) {
    let("out", R"("")");
    let("n", "1");
    let("s", R"("ab")");
    EXPECT_EQ(parsed("[a]", "[collect into out [keep skip]]"), "error " + std::to_string(err::script::parse_into_type.code()));
    EXPECT_EQ(parsed(R"("a")", "[collect into n [keep skip]]"), "error " + std::to_string(err::script::parse_into_type.code()));
    let("bin", "#{}");
    EXPECT_EQ(parsed(R"("a")", "[collect into bin [keep skip]]"), "error " + std::to_string(err::script::parse_into_type.code()));
    EXPECT_EQ(parse_word("s", "[collect into s [keep skip] skip]"),
              "error " + std::to_string(err::script::parse_into_bad.code()));
    EXPECT_EQ(parsed(R"("a")", "[collect into]"), "error " + std::to_string(err::script::parse_end.code()));
    EXPECT_TRUE(stack_at_rest());
    // What was kept before an error stays.
    let("out", "[]");
    EXPECT_EQ(parsed("[1 2]", "[collect into out [keep skip keep undefined-rule]]"),
              "error " + std::to_string(err::script::parse_rule.code()));
    EXPECT_EQ(mold(get("out")), "[1]");
}

TEST_F(ParseCaptureTest, EditsChangeTheInputAndMoveThePosition) {
    const Capture cases[] = {
        {R"("ab")", R"([insert "x" "ab"])", nullptr, R"(true "xab" 0)"},
        {R"("bc")", R"([p: skip insert p "a" "c"])", nullptr, R"(true "abc" 0)"},
        {R"("ab")", R"([remove skip "b"])", nullptr, R"(true "b" 0)"},
        {R"("ab")", R"([change skip "xy" "b"])", nullptr, R"(true "xyb" 0)"},
        {R"("aaa")", R"([any remove "a"])", nullptr, R"(true "" 0)"},
        {R"("abc")", R"([p: 2 skip remove p "c"])", nullptr, R"(true "c" 0)"},
        {R"("abc")", R"([p: 2 skip change p "x" "c"])", nullptr, R"(true "xc" 0)"},
        {"[1 2 3]", "[change 2 skip [a b c] skip]", nullptr, "true [a b c 3] 0"},
        {"[1 2 3]", "[change only 2 skip [a b] skip]", nullptr, "true [[a b] 3] 0"},
        {"[1]", "[skip insert only [a]]", nullptr, "true [1 [a]] 0"},
        {"[1]", "[insert [a b] skip]", nullptr, "true [a b 1] 0"},
        // A failed rule edits nothing; edits made before a failure stay.
        {R"("ab")", R"([remove "x" | "ab"])", nullptr, R"(true "ab" 0)"},
        {R"("ab")", R"([remove "a" "x" | "b"])", nullptr, R"(true "b" 0)"},
    };
    for (const Capture& c : cases) EXPECT_EQ(edit(c.input, c.rules), c.expected) << c.rules;
}

TEST_F(ParseCaptureTest, ParensMayShrinkTheInputUnderSavedPositions) {
    // The rules being run, emptied under the run.
    action("clear-rules", [] {
        Cell r = get("r");
        series::clear(&r);
        return r;
    });
    Cell r = let("r", R"(["a" (clear-rules) "b"])");
    EXPECT_EQ(mold(run(value(R"("a")"), r)), "true");
    r = let("r", R"([["a" (clear-rules) "b" | "x"] "y"])");
    EXPECT_EQ(mold(run(value(R"("ab")"), r)), "true");
    // A run on the same input from a paren.
    action("again", [] {
        Cell s = get("s");
        s.data1 = 1;
        return run(s, value("[remove to end]"));
    });
    action("cut", [] {
        Cell s = get("s");
        s.data1 = 1;
        series::clear(&s);
        return s;
    });
    const Capture cases[] = {
        {R"("abcd")", "[3 skip (cut) end]", nullptr, R"(true "a" 0)"},
        {R"("abcd")", "[skip [2 skip (cut) fail | end]]", nullptr, R"(true "a" 0)"},
        {R"("abcd")", "[p: 3 skip (cut) remove p]", nullptr, R"(true "" 0)"},
        {R"("abcd")", "[copy x [3 skip (cut)]]", nullptr, R"(true "a" 0)"},
        {R"("abcd")", R"([change [3 skip (cut)] "x"])", nullptr, R"(true "x" 0)"},
        {R"("abcd")", R"([skip (cut) insert "z" end])", nullptr, R"(true "az" 0)"},
        {R"("abcd")", "[skip (again) end]", nullptr, R"(true "a" 0)"},
        {R"("abcd")", "[skip [skip skip (again) | end]]", nullptr, R"(true "a" 0)"},
    };
    for (const Capture& c : cases) EXPECT_EQ(edit(c.input, c.rules), c.expected) << c.rules;
}

}  // namespace
}  // namespace kov::test

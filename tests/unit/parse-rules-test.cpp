// The parse dialect's rules: values, keywords, repetition, alternatives,
// limits and errors, each case a line of input, rules and answer.
#include "datatypes/error.h"
#include "tests/unit/parse-fixture.h"

namespace kov::test {
namespace {

// `input` and `rules` are source text, so a string input carries its own quotes inside the raw
// literal. `expected` is compared with the text that `parsed` returns.
struct Case {
    const char* input;
    const char* rules;
    const char* expected;
};

class ParseRulesTest : public ParseTest {
protected:
    void SetUp() override {
        ParseTest::SetUp();
        // The same word behaves differently by place: `[some w]` matches the word x, while a bare
        // `[w]` raises parse_rule with x as its argument, as the error table below expects.
        let("w", "'x");
        // `digits` is a rule block and `digit` a bitset. Against "a1b22", `"a" digits "b" 2 digit`
        // takes 1 through the block and 22 through the counted bitset.
        let("digits", "[some digit]");
        Cell yes;
        set("yes", *logic::make_at(&yes, true));
        set("digit", charset("0123456789"));
        set("tag-a", tag("a"));
    }
    // The options apply to the whole list, so a group that needs others takes its own call. A
    // mismatch prints its input and rules and the loop goes on to the next case.
    void check(const std::vector<Case>& cases, const ParseOptions& o = {}) {
        for (const Case& c : cases) {
            EXPECT_EQ(parsed(c.input, c.rules, o), c.expected) << c.input << " " << c.rules;
        }
    }
};

TEST_F(ParseRulesTest, ValuesMatchAtThePositionAndTheWholeInputMustBeConsumed) {
    // A rule that succeeds early is not enough: `["ab"]` on "abc" leaves c and answers false. In
    // the same way `1 1 integer!` takes exactly one of two integers and fails, where `2 integer!`
    // takes both. `none` matches without moving, so `#"a" none` still ends at the tail.
    check({
        {R"("")", R"([""])", "true"},
        {R"("")", R"([#"a"])", "false"},
        {R"("")", "[end]", "true"},
        {"[]", "[]", "true"},
        {R"("a")", "[]", "false"},
        {R"("aB")", R"(["ab"])", "true"},
        {R"("abc")", R"(["ab" #"C"])", "true"},
        {R"("abc")", R"(["ab"])", "false"},
        {"[A]", "['a]", "true"},
        {"[a/b]", "['a/b]", "true"},
        {"[1 2]", "[integer! integer!]", "true"},
        {"[1 2]", "[2 integer!]", "true"},
        {"[1 2]", "[1 1 integer!]", "false"},
        {"[1]", "[quote 1]", "true"},
        {"[[a]]", "[quote [a]]", "true"},
        {"[x]", "[some w]", "true"},
        {R"("a1b22")", R"(["a" digits "b" 2 digit])", "true"},
        {R"("a")", R"([#"a" none])", "true"},
    });
}

TEST_F(ParseRulesTest, CaseModeComparesExactlyForTheRunOrForOneRule) {
    check({{R"("aB")", R"(["ab"])", "false"}, {"[A]", "['a]", "false"}, {R"("aB")", R"(["aB"])", "true"}},
          {.case_ = true});
    // Here the run itself ignores case and `case yes` covers the next rule only. On "aBab" the
    // rule "aB" must match exactly, then "AB" matches ab with case ignored again. `case none`
    // counts as off.
    check({
        {R"("aB")", R"([case yes "ab"])", "false"},
        {R"("aBab")", R"([case yes "aB" "AB"])", "true"},
        {R"("aB")", R"([case none "ab"])", "true"},
    });
}

TEST_F(ParseRulesTest, RepetitionIsGreedyAndCountsMustBeReached) {
    // `1 2 "a"` takes two of three and leaves one, and `any "a" "a"` leaves nothing for the second
    // rule, so both fail. A count of 0 steps over its rule, so "b" is not tried. With `reject` on
    // "ab", the round that took b fails and gives it back for the last "b"; on "b" alone no round
    // succeeds, so `some` fails.
    check({
        {R"("aaa")", R"([some "a"])", "true"},
        {R"("aaa")", R"([3 "a"])", "true"},
        {R"("aaa")", R"([2 3 "a"])", "true"},
        {R"("aaa")", R"([4 "a"])", "false"},
        {R"("aaa")", R"([1 2 "a"])", "false"},
        {R"("aaa")", R"([0 "b" "aaa"])", "true"},
        {R"("aaa")", R"([0 0 "b" "aaa"])", "true"},
        {R"("aaa")", R"([any "a" "a"])", "false"},
        {R"("")", R"([any "a"])", "true"},
        {R"("")", R"([some "a"])", "false"},
        {R"("abab")", R"([some ["a" "b"]])", "true"},
        {R"("abab")", R"([2 ["a" "b"]])", "true"},
        {R"("aba")", R"([some ["a" "b"] "a"])", "true"},
        {R"("a")", R"([any [ahead "a"] skip])", "true"},
        {R"("xyz")", R"([while [skip] end])", "true"},
        {R"("ab")", R"([some ["a" | "b" reject] "b"])", "true"},
        {R"("b")", R"([some ["a" | "b" reject] "b"])", "false"},
    });
}

// A rule that fails leaves the position where it began, so what follows it
// is matched from there.
TEST_F(ParseRulesTest, FailedCommandsGiveBackWhatTheyConsumed) {
    // In `opt 2 "a" "ab"` the count takes a, fails at b and returns to offset 0; `opt` then
    // succeeds there and "ab" matches. `opt not "a"` also succeeds, but without consuming, so the
    // a is left over and the answer is false.
    check({
        {R"("ab")", R"([opt 2 "a" "ab"])", "true"},
        {R"("ab")", R"([opt 2 [#"a"] "ab"])", "true"},
        {R"("a")", R"([opt not "a"])", "false"},
        {R"("a")", R"([not "b" "a"])", "true"},
        {R"("ab")", R"([any ["a" "b" reject] "ab"])", "true"},
        {R"("ab")", R"([opt [copy x "a" "c"] "ab"])", "true"},
        {R"("abc")", R"([ahead "ab" "abc"])", "true"},
    });
}

TEST_F(ParseRulesTest, AlternativesRestartFromTheBlockEntry) {
    // In `"ab" "x" | "a" "bc"` the first alternative reaches offset 2 before "x" fails. The second
    // must start again at 0, or its "a" would be tried against c.
    check({
        {R"("abc")", R"([fail | "abc"])", "true"},
        {R"("abc")", R"([fail "abc"])", "false"},
        {R"("abc")", R"(["ab" "x" | "a" "bc"])", "true"},
        {R"("abc")", R"([["ab" "x" | "a" "b"] "c"])", "true"},
        {R"("b")", R"(["a" | "b" | "c"])", "true"},
    });
}

TEST_F(ParseRulesTest, BreakEndsTheBlockWithSuccessAndStopsItsRepetition) {
    // On "aab", `any ["a" break] "ab"` stops after one a, leaving ab for the next rule; without
    // the break `any` would take both. In the second case "x" does not match, so its break is not
    // reached. A break in one block leaves a later `some` alone.
    check({
        {R"("aab")", R"([any ["a" break] "ab"])", "true"},
        {R"("aab")", R"([any ["x" ["a" break] "y" | "a"] "b"])", "true"},
        {R"("a")", R"(["a" break "zz"])", "true"},
        {R"("ab")", R"([["a" break] some ["b"]])", "true"},
        {"[[a]]", "[into ['a break]]", "false"},
        {"[[a]]", "[into ['a]]", "true"},
    });
}

TEST_F(ParseRulesTest, SearchesMoveToOrPastWhatTheyFind) {
    // `thru "bc"` on "abcbc" stops after the first hit, at offset 3, so the second "bc" still
    // fits. With a block, the alternatives are tried at one offset before moving on: `thru ["b" |
    // "c"]` ends after b, not after c. An empty string is found where the search starts.
    check({
        {R"("abc")", R"([to #"c" "c"])", "true"},
        {R"("abc")", R"([thru #"C"])", "true"},
        {R"("abc")", R"([to #"x"])", "false"},
        {R"("abcbc")", R"([thru "bc" "bc"])", "true"},
        {R"("abc")", R"([to digit])", "false"},
        {R"("ab1")", R"([to digit skip])", "true"},
        {R"("abc")", R"([to ["c"] skip])", "true"},
        {R"("abc")", R"([thru ["b" | "c"] "c"])", "true"},
        {R"("abc")", R"([to ["x"]])", "false"},
        {R"("abc")", R"([to end])", "true"},
        {R"("abc")", R"([thru end])", "true"},
        {"[a b c]", "[to 'c skip]", "true"},
        {"[1 2 3]", "[to end]", "true"},
        {R"("<a>b")", R"([thru tag-a "b"])", "true"},
        {R"("a<a>")", R"(["a" tag-a])", "true"},
        {R"("a<a")", R"(["a" tag-a])", "false"},
        {R"("a")", R"([to "" "a"])", "true"},
    });
}

TEST_F(ParseRulesTest, MarksSetAndMoveThePosition) {
    let("s", R"("abc")");
    // On "abc", `skip` puts p at offset 1, `to end` moves to 3, `:p` returns to 1 and `2 skip`
    // takes b and c. Without the jump back, `2 skip` would have nothing left.
    EXPECT_EQ(parse_word("s", "[skip p: to end :p 2 skip]"), "true");
    EXPECT_EQ(mold(get("p")), R"("bc")");
}

TEST_F(ParseRulesTest, IntoMatchesANestedSeriesCompletely) {
    // A nested series that is only partly matched makes `into` fail, as with [b c] against `['b]`.
    // An element that is no series, or an empty input, also gives false and not an error.
    check({
        {"[a [b]]", "['a into ['b]]", "true"},
        {"[a [b c]]", "['a into ['b]]", "false"},
        {R"([a "bc"])", R"(['a into ["b" "c"]])", "true"},
        {"[1]", "[into [skip]]", "false"},
        {"[]", "[into [skip]]", "false"},
    });
}

TEST_F(ParseRulesTest, PartLimitsTheRunToALengthOrPosition) {
    check({{R"("abc")", R"(["ab"])", "true"}, {R"("abc")", R"(["abc"])", "false"}}, {.part = "2"});
    let("s", R"("abc")");
    Cell s = get("s");
    // `data1` is the cell's position in its series, so `at2` is the same string at offset 2 and
    // limits the run as a length of 2 does.
    s.data1 = 2;
    set("at2", s);
    EXPECT_EQ(parse_word("s", R"(["ab"])", {.part = "at2"}), "true");
    // A limit of 0 runs the rules over an empty range.
    check({{R"("")", R"(["x"])", "false"}, {R"("abc")", "[]", "true"}, {R"("abc")", "[end]", "true"}},
          {.part = "0"});
    // The limit holds in the run's own input only.
    EXPECT_EQ(parsed("[[a b c] x]", "[into [2 skip] skip]", {.part = "2"}), "false");
    // Here the inner block has exactly the two elements that `2 skip` takes. In the case above it
    // has three, and the limit of 2 does not hide the third, so `into` fails.
    EXPECT_EQ(parsed("[[a b] x]", "[into [2 skip] skip]", {.part = "2"}), "true");
}

struct ErrorCase {
    const char* input;
    const char* rules;
    ErrorId id;
    const char* arg;  // molded first argument, or null
};

TEST_F(ParseRulesTest, BadRulesRaiseTheirErrors) {
    let("other", R"("zz")");
    // The expected argument tells which value is blamed: for a bad range or a count without a rule
    // it is the first number, and for a keyword whose argument is missing or of the wrong kind it
    // is the keyword.
    const ErrorCase cases[] = {
        {R"("")", "[string!]", err::script::parse_unsupported, nullptr},
        {R"("a")", R"([-1 "a"])", err::script::out_of_range, "-1"},
        {R"("a")", "[2]", err::script::parse_rule, "2"},
        {R"("a")", R"([3 2 "a"])", err::script::parse_rule, "3"},
        {R"("a")", "[1 2]", err::script::parse_rule, "1"},
        {"[x]", "[w]", err::script::parse_rule, "x"},
        {R"("a")", "[undefined-rule]", err::script::parse_rule, "undefined-rule"},
        {R"("a")", "[a/b]", err::script::parse_rule, "a/b"},
        {R"("a")", R"(["a" some])", err::script::parse_end, "some"},
        {R"("a")", R"([any])", err::script::parse_end, "any"},
        {R"("a")", R"([to])", err::script::parse_end, "to"},
        {R"("a")", R"([copy x])", err::script::parse_end, "copy"},
        {R"("a")", R"([set 1 skip])", err::script::parse_end, "set"},
        {R"("a")", R"([if skip])", err::script::parse_end, "if"},
        {R"("a")", R"([case "a"])", err::script::parse_end, "case"},
        {"[a]", "[into]", err::script::parse_end, "into"},
        {"[a]", "[into skip]", err::script::parse_end, "into"},
        {R"("a")", R"([into ["a"]])", err::script::parse_block, R"("a")"},
        {R"("a")", "[:other]", err::script::parse_invalid_ref, ":other"},
        {R"("a")", "[to 1]", err::script::parse_rule, "1"},
        {R"("a")", "[keep skip]", err::script::parse_keep, "keep"},
        {R"("a")", "[remove a/b]", err::script::parse_rule, "remove"},
        {R"("a")", "[insert undefined-rule]", err::script::no_value, "undefined-rule"},
        {R"("a")", "[insert a/b]", err::script::parse_rule, "a/b"},
    };
    for (const ErrorCase& c : cases) {
        Throw t = raised([&] { parse(c.input, c.rules); });
        EXPECT_EQ(t.error, c.id) << c.rules;
        if (c.arg) {
            EXPECT_EQ(mold(t.args[0]), c.arg) << c.rules;
        }
        // The cases share one fixture, so anything a failed run left on the stack would be carried
        // into the next case.
        EXPECT_TRUE(stack_at_rest()) << c.rules;
    }
    // The limit is a string other than the input, so it gives no position in it. The error names
    // the refinement, not the value.
    Throw t = raised([&] { parse(R"("abc")", R"(["ab"])", {.part = R"("zz")"}); });
    EXPECT_EQ(t.error, err::script::invalid_refine_arg);
    EXPECT_EQ(mold(t.args[0]), "part");
    EXPECT_EQ(raised([&] { parse(R"("abc")", R"(["ab"])", {.part = "1.5"}); }).error, err::script::invalid_refine_arg);
}

TEST_F(ParseRulesTest, RulesReferringToThemselvesWithoutConsumingReachTheStackLimit) {
    Cell r = let("r", "[r]");
    Throw t = raised([&] { run(value(R"("a")"), r); });
    EXPECT_EQ(t.error, err::script::parse_stack);
    EXPECT_NE(error::text(&t.value).find("PARSE - stack limit reached"), std::string::npos) << error::text(&t.value);
    // This loop runs through two words: "x" fails on a, the alternative enters r2, and its `opt`
    // goes back to r3 with the input still at offset 0.
    let("r2", "[opt r3]");
    Cell r3 = let("r3", R"(["x" | r2])");
    EXPECT_EQ(raised([&] { run(value(R"("a")"), r3); }).error, err::script::parse_stack);
    EXPECT_EQ(parsed(R"("a")", R"(["a"])"), "true");
}

TEST_F(ParseRulesTest, RecursiveRulesMatchNestedInput) {
    // The raw strings use the delimiter x because the text itself contains a parenthesis followed
    // by a quote, which would end a plain raw literal.
    Cell r = let("r", R"x([#"(" any r #")" | "x"])x");
    EXPECT_EQ(mold(run(value(R"x("((x)(x)x)")x"), value("[some r]"))), "true");
    // The outer "(" matches and `any r` takes (x), but the closing ")" is not there. The
    // alternative "x" then fails at offset 0.
    EXPECT_EQ(mold(run(value(R"x("((x)")x"), r)), "false");
}

}  // namespace
}  // namespace kov::test

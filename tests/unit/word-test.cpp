/*
 * Checks words and their relatives: reading and setting values, binding, comparison, conversion,
 * and the start-up tables of fixed words. Most inputs are written as source text that the fixture
 * has the lexer read, and results are compared as molds or codes. Some checks read the word cell
 * itself, where data1 is the context, data2 the symbol and data3 the place in that context, or
 * kUnresolved. Loading a word by name enters it in the global context, so tests that need an
 * absent word make one from an issue.
 */
#include "boot/startup.h"
#include "datatypes/issue.h"
#include "datatypes/number.h"
#include "datatypes/series.h"
#include "runtime/root.h"
#include "tests/unit/words-fixture.h"

namespace kov {
namespace {

using test::WordsTest;

TEST_F(WordsTest, GettingAndSettingRaiseWithTheWord) {
    // An issue made from text names nothing in the global context.
    Cell absent = to(TYPE_WORD, to(TYPE_ISSUE, text("absent-word-1")));
    ASSERT_EQ(absent.data3, word::kUnresolved);
    Throw t = test::raised([&] { word::get_value(&absent); });
    EXPECT_EQ(t.error, err::script::no_value);
    // The error must carry the word itself, so its symbol is compared.
    EXPECT_EQ(t.args[0].data2, absent.data2);

    // The fixed refinements have 0 as their context, so there is nowhere to store a value. That
    // differs from an unresolved word, which can be added.
    Cell unbound = *words::refinements.part;
    Cell one = integer(1);
    t = test::raised([&] { word::set_value(&unbound, &one); });
    EXPECT_EQ(t.error, err::script::not_defined) << "a word of no context cannot be set";

    // set_from_arguments takes its operands from the stack, so the word has to be pushed before
    // the value.
    Cell w = word("needs-a-value");
    stack::push(&w);
    Cell unset;
    cell::make(&unset, TYPE_UNSET);
    stack::push(&unset);
    t = test::raised([] { word::set_from_arguments(); });
    EXPECT_EQ(t.error, err::script::need_value);
    EXPECT_EQ(t.args[0].data2, w.data2);

    // Setting the unresolved word adds it to the global context.
    word::set_value(&absent, &one);
    EXPECT_NE(absent.data3, word::kUnresolved);
    // Looking the name up afresh shows that the value went into the global context and not just
    // into the cell absent.
    Cell found = word("absent-word-1");
    EXPECT_EQ(word::get_value(&found)->data2, 1u);
}

TEST_F(WordsTest, SettingInAnObjectMarksTheWordChanged) {
    Cell spec = value("[f g]");
    Node ctx = context::make_from_spec(&spec, false, true, context::KIND_OBJECT);
    Cell g = value("g"), v = integer(2);
    // Binding makes g refer to the object's second word, at index 1; without it the set would not
    // reach ctx. The word at 0 must stay unmarked, which shows that the flag belongs to one word
    // and not to the whole object.
    context::bind_word(ctx, &g);
    word::set_value(&g, &v);
    EXPECT_TRUE(context::word_at(ctx, 1)->header & context::kChangedFlag);
    EXPECT_FALSE(context::word_at(ctx, 0)->header & context::kChangedFlag);
    context::clear_changed(ctx);
    EXPECT_FALSE(context::word_at(ctx, 1)->header & context::kChangedFlag);
}

TEST_F(WordsTest, IndexOfAWordIsItsPositionPlusOne) {
    Cell w = word("indexed-word");
    stack::push(&w);
    stack::arg(0)[0] = w;
    actions::get<ACT_INDEX_Q>(TYPE_WORD)();
    EXPECT_EQ(cell::type(stack::result_slot()), TYPE_INTEGER);
    // find_symbol counts from 0 and the action's answer from 1.
    EXPECT_EQ(int32_t(stack::result_slot()->data2), context::find_symbol(context::global(), w.data2, false) + 1);
    *stack::result_slot() = to(TYPE_WORD, to(TYPE_ISSUE, text("never-set-anywhere")));
    // The action reads its operand from the slot where it leaves its answer, so the slot was
    // refilled first. A word missing from the global context gives none, not an error.
    actions::get<ACT_INDEX_Q>(TYPE_WORD)();
    EXPECT_EQ(cell::type(stack::result_slot()), TYPE_NONE);
    EXPECT_EQ(test::raised([] { actions::get<ACT_INDEX_Q>(TYPE_REFINEMENT); }).error, err::script::expect_arg);
}

TEST_F(WordsTest, ComparisonCodes) {
    // An answer of 0 means the operation's test holds; otherwise the sign gives the order.
    // COMP_EQUAL ignores both case and word type, and COMP_STRICT_EQUAL needs both to match.
    // COMP_STRICT_WORD heeds case and lets a word match a lit-word, but not a set-word. An issue
    // and a word are never ordered, so they give kNotComparable.
    struct Case {
        const char* a;
        const char* b;
        int op;
        int answer;
    };
    const Case cases[] = {
        {"'a", "'A", COMP_EQUAL, 0},          {"'a", "a:", COMP_EQUAL, 0},
        {"a", "b", COMP_NOT_EQUAL, 1},        {"a", "A", COMP_FIND, 0},
        {"'a", "'A", COMP_STRICT_EQUAL, 1},   {"'a", "a:", COMP_STRICT_EQUAL, 1},
        {"'a", "'a", COMP_STRICT_EQUAL, 0},   {"a", "a", COMP_SAME, 0},
        {"a", "a:", COMP_SAME, 1},            {"a", "'a", COMP_STRICT_WORD, 0},
        {"'a", "a", COMP_STRICT_WORD, 0},     {"a", "'A", COMP_STRICT_WORD, 1},
        {"a", "a:", COMP_STRICT_WORD, 1},     {"a:", "a:", COMP_STRICT_WORD, 0},
        {"a", "'A", COMP_EQUAL_WORD, 0},      {"a", ":A", COMP_EQUAL_WORD, 1},
        {"a", "b", COMP_LESSER, -1},          {"b", "A", COMP_LESSER, 1},
        {"/a", ":B", COMP_SORT, -1},          {"a", "A", COMP_CASE_SORT, 1},
        {"#a", "#A", COMP_EQUAL, 0},          {"#a", "#A", COMP_STRICT_EQUAL, 1},
        {"#a", "#b", COMP_LESSER, -1},        {"#a", "a", COMP_EQUAL, kNotComparable},
        {"a", "#a", COMP_EQUAL, kNotComparable}, {"a", "1", COMP_EQUAL, kNotComparable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b + " op " + std::to_string(c.op));
        EXPECT_EQ(compare(value(c.a), value(c.b), c.op), c.answer);
    }
    // same? needs the same context too.
    Cell spec = value("[a]");
    Node ctx = context::make_from_spec(&spec, false, false, context::KIND_OBJECT);
    Cell inner = value("a");
    context::bind_word(ctx, &inner);
    // Both words are spelled a, but inner is bound to the object and the other is not, so they are
    // not the same.
    EXPECT_EQ(compare(value("a"), inner, COMP_SAME), 1);
    EXPECT_TRUE(actions::compare(&(inner), &(inner), COMP_SAME));
    Cell a = value("'a"), A = value("'A");
    // actions::compare turns the code into a truth value: code 0 for COMP_EQUAL becomes true.
    EXPECT_TRUE(actions::compare(&a, &A, COMP_EQUAL)) << "'a = 'A";
    EXPECT_FALSE(actions::compare(&a, &A, COMP_STRICT_EQUAL)) << "'a == 'A";
}

TEST_F(WordsTest, MoldAndFormOfTheWordTypes) {
    struct Case {
        const char* source;
        const char* molded;
    };
    for (const Case& c : {Case{"a", "a"}, Case{"a:", "a:"}, Case{"'a", "'a"}, Case{":a", ":a"}, Case{"/a", "/a"},
                          Case{"#a", "#a"}}) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(mold(value(c.source)), c.molded);
        // Form drops the marks that tell the types apart, so six different molds share one form.
        EXPECT_EQ(form(value(c.source)), "a");
    }
    EXPECT_EQ(mold(to(TYPE_REFINEMENT, value("'a"))), "/a");
    // The limit cuts the text after four characters, in the middle of the name.
    EXPECT_EQ(mold(value("long-word-name"), 4), "long");
}

TEST_F(WordsTest, ConversionsToTheWordTypes) {
    EXPECT_EQ(mold(to(TYPE_WORD, text("foo"))), "foo");
    // The mark in the text does not choose the type: ":foo" is read for its name and becomes a
    // set-word.
    EXPECT_EQ(mold(to(TYPE_SET_WORD, text(":foo"))), "foo:");
    EXPECT_EQ(mold(to(TYPE_WORD, datatype(TYPE_INTEGER))), "integer!");
    EXPECT_EQ(mold(to(TYPE_WORD, value("#(true)"))), "true");
    Cell x;
    cell::make(&x, TYPE_CHAR, 0, 'x');
    EXPECT_EQ(mold(to(TYPE_LIT_WORD, x)), "'x");

    // Text that does not read as one word raises invalid_chars, while the issues and numbers
    // further down raise bad_to_arg with the target type as first argument.
    for (const char* bad : {"12", "", "a b", "a/b", "a[", "\"q\""}) {
        SCOPED_TRACE(bad);
        Throw t = test::raised([&] { to(TYPE_WORD, text(bad)); });
        EXPECT_EQ(t.error, err::script::invalid_chars);
    }
    // An issue's name must be exactly one plain word: a:, 'a or a/b would
    // make a word that molds as another type.
    for (const char* bad : {"123", "a:", "'a", "a/b", "a b", "", "abc ", " abc", "a;b"}) {
        SCOPED_TRACE(bad);
        Throw t = test::raised([&] { to(TYPE_WORD, to(TYPE_ISSUE, text(bad))); });
        EXPECT_EQ(t.error, err::script::bad_to_arg);
        EXPECT_EQ(t.args[0].data1, uint32_t(TYPE_WORD));
    }
    for (const char* bad : {"#123", "1", "1.5"}) {
        SCOPED_TRACE(bad);
        Throw t = test::raised([&] { to(TYPE_WORD, value(bad)); });
        EXPECT_EQ(t.error, err::script::bad_to_arg);
        EXPECT_EQ(t.args[0].data1, uint32_t(TYPE_WORD));
    }

    // A lit-word made a set-word keeps its binding; the new-line flag goes.
    Cell lit = value("'kept");
    // The flag is set by hand so that the header comparison below can show it gone; that
    // comparison covers type and flags together.
    lit.header |= kNewLineFlag;
    Cell set = to(TYPE_SET_WORD, lit);
    EXPECT_EQ(set.header, uint32_t(TYPE_SET_WORD));
    EXPECT_EQ(set.data1, lit.data1);
    EXPECT_EQ(set.data3, lit.data3);

    // An issue's name made a word is bound when the global context has it.
    Cell known = word("known-name");
    Cell from_issue = to(TYPE_WORD, value("#known-name"));
    EXPECT_EQ(from_issue.data1, context::global());
    EXPECT_EQ(from_issue.data3, known.data3);
}

TEST_F(WordsTest, LanguageCodeGetsACopyOfAName) {
    Cell w = word("unchanged");
    // The caller may change the string it receives, so it must not share storage with the symbol's
    // name. If it did, form(w) would now give "unchanged!".
    Cell* name = word::push_name(&w);
    string::append_c_text(name, "!");
    EXPECT_EQ(form(w), "unchanged");
    Cell out;
    string::hooks().spelling(&w, &out);
    string::append_c_text(&out, "?");
    EXPECT_EQ(form(w), "unchanged");
}

TEST_F(WordsTest, FixedWordsHaveTheirExactSpellings) {
// Each list macro calls KOV_CHECK once per entry, so a word added to a list is tested without a
// change here. The macro is redefined for each list because the entries and the fields to check
// differ.
#define KOV_CHECK(name, text) EXPECT_EQ(name_of(words::sym.name), text);
    KOV_FIXED_SYMBOLS(KOV_CHECK)
#undef KOV_CHECK
#define KOV_CHECK(name) EXPECT_EQ(words::cells.name->data2, words::sym.name);
    KOV_SYMBOL_WORDS(KOV_CHECK)
#undef KOV_CHECK
#define KOV_CHECK(name, text)                                             \
    EXPECT_EQ(name_of(words::cells.name->data2), text);                   \
    EXPECT_EQ(words::cells.name->data1, context::global());
    KOV_TEXT_WORDS(KOV_CHECK)
#undef KOV_CHECK
#define KOV_CHECK(name, text)                                                        \
    EXPECT_EQ(name_of(words::refinements.name->data2), text);                        \
    EXPECT_EQ(words::refinements.name->header, uint32_t(TYPE_REFINEMENT));           \
    EXPECT_EQ(words::refinements.name->data1, 0u);
    KOV_FIXED_REFINEMENTS(KOV_CHECK)
#undef KOV_CHECK
    EXPECT_EQ(name_of(words::cells.put_ed->data2), "put-ed");
    EXPECT_EQ(name_of(words::cells.swaped->data2), "swaped");
    EXPECT_EQ(mold(*words::issue_ooo), "#ooo");
    EXPECT_EQ(value("self").data2, words::sym.self) << "the lexer's self is the constant";
    // Symbol ids are handed out in sequence, so the name registered right after system_global must
    // be stack. Changing the order of registration would break this.
    EXPECT_EQ(name_of(words::sym.system_global + 1), "stack");
}

TEST_F(WordsTest, StartUpConstructorsKeepTheirCellsInTheRootBlock) {
    // The root block already holds cells by now, so counts are taken relative to this one. It is
    // also the index of the next cell to be added.
    uint32_t before = root::count();
    Cell* w = word::load("rooted-word");
    EXPECT_EQ(root::count(), before + 1);
    EXPECT_EQ(root::cell(before), w);
    // Once the start-up flag is off, the loaders put their cells on the stack and the root block
    // no longer grows.
    startup::set_flag(false);
    word::load("not-rooted");
    Cell* issue = issue::load("not-rooted");
    EXPECT_EQ(root::count(), before + 1);
    EXPECT_EQ(issue, stack::top());
}

TEST_F(WordsTest, SelectWordMatchesTheWordFamilyByName) {
    // The value after the first match is the answer. Looking for b passes over #b, an issue, and
    // stops at B, giving 3. The final d matches but has nothing after it, so it gives none, as the
    // missing e does.
    Cell blk = value("[a: 1 #b 2 B 3 'c 4 d]");
    for (auto [key, exact, answer] : {std::tuple{"A", false, "1"}, std::tuple{"A", true, "none"},
                                      std::tuple{"b", false, "3"}, std::tuple{"c", false, "4"},
                                      std::tuple{"d", false, "none"}, std::tuple{"e", false, "none"}}) {
        SCOPED_TRACE(key);
        Cell k = value(key);
        EXPECT_EQ(mold(*word::select_word(&blk, &k, exact)), answer);
    }
}

}  // namespace
}  // namespace kov

namespace kov {
namespace {

using test::WordsTest;

TEST_F(WordsTest, WordsReachTheErrorsAndFieldsThatNameThem) {
    Cell blk = value("[1 2]");
    Throw t = test::raised([&] { series::bad_refine_arg("part", &blk); });
    EXPECT_EQ(t.error, err::script::invalid_refine_arg);
    // The refinement is passed as C text and must reach the error as a word.
    EXPECT_EQ(cell::type(&t.args[0]), TYPE_WORD);
    EXPECT_EQ(name_of(t.args[0].data2), "part");

    stack::push(&blk);
    // Fields are named by symbol id, and the answer goes into the result slot, not to the caller.
    series::reflect(&blk, int(words::sym.owned));
    EXPECT_EQ(cell::type(stack::result_slot()), TYPE_NONE) << "no series has an ownership record yet";
    EXPECT_EQ(test::raised([&] { series::reflect(&blk, int(words::sym.spec)); }).error, err::internal::not_done);

    struct Case {
        const char* word;
        int field;
    };
    // The fields count from 1, so 0 is free to mean that the word names none, as with day. The
    // capital in Minute shows that case does not matter.
    for (const Case& c : {Case{"hour", 1}, Case{"Minute", 2}, Case{"second", 3}, Case{"day", 0}}) {
        Cell w = value(c.word);
        EXPECT_EQ(number::hooks().time_field_of_word(&w), c.field) << c.word;
    }
}

}  // namespace
}  // namespace kov

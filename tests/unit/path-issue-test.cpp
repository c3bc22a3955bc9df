/*
 * Checks conversion to issues, and how the four path types are made, converted, formed, molded and
 * dispatched. Values come from scanned source text or from cells built by hand, and results are
 * compared mostly as text, where form leaves out the type's mark and mold adds it. Paths are
 * treated as blocks with another header throughout: the tests retype them by header alone, count
 * their cells with the block functions and compare their action slots with those of a block.
 */
#include "datatypes/path.h"
#include "tests/unit/words-fixture.h"

namespace kov {
namespace {

using test::WordsTest;

const uint32_t kPathTypes[] = {TYPE_PATH, TYPE_LIT_PATH, TYPE_SET_PATH, TYPE_GET_PATH};

TEST_F(WordsTest, IssuesFromText) {
    Cell tail = text("xyz");
    // With data1 at 1 the expected issue lacks the first character: "xyz" gives "yz", so the
    // conversion respects the position.
    tail.data1 = 1;
    EXPECT_EQ(form(to(TYPE_ISSUE, tail)), "yz") << "the text from the head";
    Cell spaced = to(TYPE_ISSUE, text("a b"));
    EXPECT_EQ(mold(spaced), "#a b");
    EXPECT_EQ(spaced.data3, word::kUnresolved);
    Cell c;
    cell::make(&c, TYPE_CHAR, 0, 0x1F600);
    EXPECT_EQ(mold(to(TYPE_ISSUE, c)), "#\xF0\x9F\x98\x80");

    Cell w = word("kept-binding");
    Cell issue = to(TYPE_ISSUE, w);
    EXPECT_EQ(issue.header, uint32_t(TYPE_ISSUE));
    EXPECT_EQ(issue.data3, w.data3) << "a word keeps its binding";
    EXPECT_EQ(mold(to(TYPE_ISSUE, datatype(TYPE_INTEGER))), "#integer!");
    EXPECT_EQ(test::raised([&] { to(TYPE_ISSUE, integer(1)); }).error, err::script::bad_to_arg);
    EXPECT_EQ(test::raised([] { actions::get<ACT_INDEX_Q>(TYPE_ISSUE); }).error, err::script::expect_arg);
}

TEST_F(WordsTest, PathsFormWithSlashesAndMoldWithTheirMark) {
    const char* molded[] = {"a/b", "'a/b", "a/b:", ":a/b"};
    Cell p = value("a/b");
    for (int i = 0; i < 4; i++) {
        Cell typed = p;
        // Only the header of the copy changes, so all four types are tried over the same elements
        // and the mark must come from the type alone.
        typed.header = kPathTypes[i];
        EXPECT_EQ(form(typed), "a/b");
        EXPECT_EQ(mold(typed), molded[i]);
    }
    EXPECT_EQ(mold(value("a/1/\"s\"/(b)")), "a/1/\"s\"/(b)");
    Cell empty;
    path::make_at(&empty, 1);
    EXPECT_EQ(mold(empty), "");
}

TEST_F(WordsTest, APathInsideItselfMoldsAsDots) {
    Cell p = value("a/b");
    // Puts the path into its own elements, so molding would go round for ever if it did not notice
    // the repeat and write dots.
    block::append_copy(&p, &p);
    EXPECT_EQ(mold(p), "a/b/...");
    EXPECT_EQ(form(p), "a/b/...");
}

TEST_F(WordsTest, MoldingWithAPartStopsAfterTheElementThatUsedItUp) {
    Cell p = value("a/bbbbbbb/c");
    Cell buffer, part = integer(3);
    string::make_latin1_at(&buffer, 16);
    // The budget of 3 is checked between elements: "a/bbbbbbb" is 9 characters, so the call
    // answers 3 - 9 = -6 and skips "c". The fixture's mold then cuts the text to exactly 3.
    int left = path::mold(&p, &buffer, false, false, false, &part, 3, 0);
    EXPECT_EQ(string::to_utf8(&buffer), "a/bbbbbbb");
    EXPECT_EQ(left, 3 - 9);
    EXPECT_EQ(mold(p, 3), "a/b");
}

TEST_F(WordsTest, MakingAndConvertingPaths) {
    struct Case {
        Cell spec;
        uint32_t type;
    };
    Cell half;
    cell::make(&half, TYPE_FLOAT);
    cell::put_double(&half, 0.5);
    for (const Case& c : {Case{integer(0), TYPE_PATH}, Case{integer(-3), TYPE_PATH}, Case{half, TYPE_PATH},
                          Case{integer(4), TYPE_SET_PATH}}) {
        Cell made = make(c.type, c.spec);
        EXPECT_EQ(made.header, c.type);
        EXPECT_EQ(block::cell_count(&made), 0);
        // Sizes of 0, -3, 0.5 and 4 must all end in a buffer with a capacity of at least 16.
        EXPECT_GE(memory::buffer_of(made.data2)->capacity, 16u);
    }
    EXPECT_EQ(test::raised([&] { make(TYPE_PATH, integer(0x7FFFFFFF)); }).error, err::internal::no_memory);
    Cell huge;
    cell::make(&huge, TYPE_FLOAT);
    cell::put_double(&huge, 1e300);
    EXPECT_EQ(test::raised([&] { make(TYPE_PATH, huge); }).error, err::internal::no_memory);
    Throw t = test::raised([&] { make(TYPE_PATH, text("a/b")); });
    EXPECT_EQ(t.error, err::script::bad_make_arg);
    EXPECT_EQ(t.args[0].data1, uint32_t(TYPE_PATH));

    EXPECT_EQ(mold(make(TYPE_LIT_PATH, value("[a b]"))), "'a/b");
    EXPECT_EQ(mold(to(TYPE_GET_PATH, value("x/y"))), ":x/y");
    EXPECT_EQ(mold(to(TYPE_PATH, text("a/b"))), "a/b") << "the text is scanned";
    EXPECT_EQ(mold(to(TYPE_PATH, integer(1))), "1");

    Cell spec = value("[k]");
    Cell object;
    cell::make(&object, TYPE_OBJECT, context::make_from_spec(&spec, false, true, context::KIND_OBJECT));
    Cell from_object = to(TYPE_PATH, object);
    ASSERT_EQ(block::cell_count(&from_object), 1) << "an object is one element, not spread";
    EXPECT_EQ(cell::type(block::head_cell(&from_object)), TYPE_OBJECT);
}

TEST_F(WordsTest, PathsTakeTheBlockActionsButNotSortRandomOrTrim) {
    for (uint32_t type : kPathTypes) {
        for (Action a : {ACT_SORT, ACT_RANDOM, ACT_TRIM, ACT_ADD, ACT_READ}) {
            EXPECT_EQ(datatype::slot(type, a), nullptr) << datatype::name(type) << " " << a;
        }
        for (Action a : {ACT_APPEND, ACT_INSERT, ACT_FIND, ACT_PICK, ACT_POKE, ACT_COPY, ACT_EVAL_PATH})
            EXPECT_EQ(datatype::slot(type, a), datatype::slot(TYPE_BLOCK, a)) << datatype::name(type) << " " << a;
    }
    Cell p = value("a/b");
    Throw t = test::raised([&] { actions::get_for<ACT_SORT>(&p); });
    EXPECT_EQ(t.error, err::script::expect_arg);
    // The error carries the refused action as a word first and the refused type second.
    EXPECT_EQ(name_of(t.args[0].data2), "sort");
    EXPECT_EQ(t.args[1].data1, uint32_t(TYPE_PATH));
}

}  // namespace
}  // namespace kov

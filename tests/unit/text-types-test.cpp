/*
 * Checks how tags, emails and refs print, how an email is read and written through paths, and
 * which actions these types refuse. Each value is built from plain text and then goes through the
 * same path, form, mold or action entry points. Path writes change the email itself, so later
 * expectations build on earlier writes.
 */
#include <string>
#include <vector>

#include "datatypes/string-actions.h"
#include "tests/unit/further-fixture.h"

using namespace kov;
using kov::test::RuntimeTest;
using test::text;
using test::typed_text;

namespace {
using test::path_get;
using test::path_set;
}  // namespace

// A tag keeps its brackets in both forms, while the @ of a ref appears only when molded. The quote
// inside an email comes out unescaped.
TEST_F(RuntimeTest, TextTypesPrintTheirOwnWay) {
    struct Case {
        Cell value;
        const char* form;
        const char* mold;
    } cases[] = {
        {typed_text("a href=\"x\"", TYPE_TAG), "<a href=\"x\">", "<a href=\"x\">"},
        {typed_text("foo@example.com", TYPE_EMAIL), "foo@example.com", "foo@example.com"},
        {typed_text("name", TYPE_REF), "name", "@name"},
        {typed_text("a\"b", TYPE_EMAIL), "a\"b", "a\"b"},
    };
    for (Case& c : cases) {
        EXPECT_EQ(test::formed(c.value), c.form);
        EXPECT_EQ(test::molded(c.value), c.mold);
    }
    // The limit of 4 counts the opening bracket, so three letters of the text remain.
    EXPECT_EQ(test::molded(typed_text("abcdef", TYPE_TAG), false, 4), "<abc");
}

TEST_F(RuntimeTest, EmailUserAndHostFieldsReadAndWrite) {
    Cell e = typed_text("foo@example.com", TYPE_EMAIL);
    Cell user = path_get(e, test::word_named("user"));
    EXPECT_EQ(cell::type(&user), TYPE_STRING);
    EXPECT_EQ(test::utf8(user), "foo");
    EXPECT_EQ(test::utf8(path_get(e, test::word_named("HOST"))), "example.com");
    path_set(e, test::word_named("host"), text("test.org"));
    EXPECT_EQ(test::utf8(e), "foo@test.org");
    path_set(e, test::word_named("user"), text("me"));
    EXPECT_EQ(test::utf8(e), "me@test.org");
    // Without an @ the whole text is the user, and the host reads as an empty string rather than
    // raising.
    Cell f = typed_text("foo", TYPE_EMAIL);
    EXPECT_EQ(test::utf8(path_get(f, test::word_named("user"))), "foo");
    EXPECT_EQ(test::utf8(path_get(f, test::word_named("host"))), "");
    Cell c = path_get(e, test::integer(1));
    EXPECT_EQ(cell::type(&c), TYPE_CHAR);
    EXPECT_EQ(test::raised([&] { path_get(e, test::word_named("domain")); }).error, err::script::invalid_path);
}

TEST_F(RuntimeTest, RefTakesInsertButNotAppend) {
    Cell r = typed_text("ab", TYPE_REF);
    Cell x = text("x");
    // The lookup itself raises: the lambda never calls the action it asks for.
    EXPECT_EQ(test::raised([&] { actions::get<ACT_APPEND>(TYPE_REF); }).error, err::script::expect_arg);
    actions::get<ACT_INSERT>(TYPE_REF)(&r, &x, -1, false, 1, false);
    // Back to position 0, so that the mold takes in the inserted x.
    r.data1 = 0;
    EXPECT_EQ(test::molded(r), "@xab");
    for (uint32_t type : {TYPE_TAG, TYPE_EMAIL, TYPE_REF}) {
        EXPECT_EQ(test::raised([&] { actions::get<ACT_SORT>(type); }).error, err::script::expect_arg);
        EXPECT_EQ(test::raised([&] { actions::get<ACT_TRIM>(type); }).error, err::script::expect_arg);
    }
    Cell a = typed_text("go", TYPE_REF), b = typed_text("go", TYPE_REF);
    EXPECT_TRUE(actions::compare(&a, &b, COMP_EQUAL)) << "two refs of one spelling are equal";
}

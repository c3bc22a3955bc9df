/*
 * Checks the table that gives names their symbol ids. Interning the same bytes again answers the
 * same id; spellings that differ in ASCII case get ids of their own, tied by an alias to the first
 * one interned. The decoded string of a name, held in data2 of its entry, is made when first asked
 * for, so the order in which a test interns, looks up and forms matters.
 */
#include <string>

#include "runtime/hashtable.h"
#include "tests/unit/words-fixture.h"

namespace kov {
namespace {

using test::WordsTest;

// The length is passed with the text, so a NUL inside a name is kept. With any_case set the call
// matches an existing spelling whatever its ASCII case.
uint32_t intern(const std::string& text, bool any_case = false) {
    return hashtable::intern_symbol(hashtable::symbol_index(), text.data(), uint32_t(text.size()), any_case);
}

TEST_F(WordsTest, CaseVariantsAreDistinctSymbolsWithOneCanonicalId) {
    // The initialisers run left to right, so foo-x comes first and the other two alias it; an
    // alias of -1 marks a symbol with no earlier spelling.
    uint32_t foo = intern("foo-x"), Foo = intern("Foo-x"), FOO = intern("FOO-x");
    EXPECT_NE(foo, Foo);
    EXPECT_NE(Foo, FOO);
    EXPECT_EQ(symbol::alias(foo), -1);
    EXPECT_EQ(symbol::alias(Foo), int32_t(foo));
    EXPECT_EQ(symbol::alias(FOO), int32_t(foo));
    EXPECT_EQ(symbol::canonical(FOO), foo);

    uint32_t before = symbol::count();
    EXPECT_EQ(intern("FOO-y"), intern("FOO-y"));
    EXPECT_EQ(intern("foo-x", true), foo);
    EXPECT_EQ(intern("fOO-x", true), foo) << "an any-case look-up answers the first spelling and adds nothing";
    EXPECT_EQ(symbol::count(), before + 1);

    uint32_t Bar = intern("Bar-x"), bar = intern("bar-x");
    EXPECT_EQ(symbol::canonical(bar), Bar) << "the first spelling interned is the canonical one";

    uint32_t e = intern("\xC3\xA9"), E = intern("\xC3\x89");
    EXPECT_EQ(symbol::alias(e), -1);
    EXPECT_EQ(symbol::alias(E), -1) << "only ASCII letters fold";
}

TEST_F(WordsTest, TheDecodedNameIsMadeOnceOnFirstUse) {
    uint32_t id = intern("na\xC3\xAFve");
    EXPECT_NE(symbol::entry(id)->data2, 0u);
    uint32_t other = intern("never-formed");
    // Reads the table cell directly, since symbol::entry would make the decoded name. Ids start at
    // 1, so id n sits in cell n - 1.
    Cell* raw = reinterpret_cast<Cell*>(memory::buffer_of(symbol::table())->head_ptr()) + (other - 1);
    EXPECT_EQ(raw->data2, 0u) << "interning makes no decoded name";
    Node name = symbol::name(other);
    EXPECT_EQ(symbol::name(other), name);
    EXPECT_EQ(form(*word::push_symbol(other)), "never-formed");
    EXPECT_EQ(symbol::name(other), name) << "forming reuses the decoded name";
    EXPECT_EQ(form(*word::push_symbol(id)), "na\xC3\xAFve");
}

TEST_F(WordsTest, NamesKeepEveryByte) {
    // Any text becomes an issue's name: a NUL, a space, a code point above
    // 0xFFFF and a long name all intern, form and mold whole.
    std::string with_nul("a\0b", 3);
    std::string long_name(5000, 'x');
    for (const std::string& name : {with_nul, std::string("a b"), std::string("\xF0\x9F\x98\x80z"), long_name}) {
        SCOPED_TRACE(name.size());
        Cell issue = to(TYPE_ISSUE, text(name));
        EXPECT_EQ(name_of(issue.data2), name);
        EXPECT_EQ(form(issue), name);
        EXPECT_EQ(mold(issue), "#" + name);
        EXPECT_EQ(to(TYPE_ISSUE, text(name)).data2, issue.data2) << "interned once";
    }
    EXPECT_NE(intern(with_nul), intern("a")) << "nothing cuts a name at a NUL";
}

TEST_F(WordsTest, SymbolEntriesCompareAsText) {
    uint32_t a = intern("apple"), b = intern("Banana");
    // Copies are taken because interning APPLE below may grow the table and move its cells.
    Cell ea = *symbol::entry(a), eb = *symbol::entry(b);
    // By raw bytes B (0x42) would come before a (0x61); -1 shows that the order ignores case.
    EXPECT_EQ(compare(ea, eb, COMP_LESSER), -1);
    EXPECT_EQ(compare(eb, ea, COMP_SORT), 1);
    EXPECT_EQ(compare(ea, *symbol::entry(intern("APPLE")), COMP_EQUAL), 0);
    EXPECT_EQ(compare(ea, integer(1), COMP_EQUAL), kNotComparable);
    Throw t = test::raised([&] { actions::get<ACT_FORM>(TYPE_SYMBOL); });
    EXPECT_EQ(t.error, err::script::expect_arg) << "a symbol! supports compare only";
    EXPECT_EQ(name_of(t.args[0].data2), "form");
}

TEST_F(WordsTest, ByteTextOfANameIsItsUtf8) {
    // A name above 0x7F decodes to wider units; byte-oriented callers read
    // the UTF-8 name instead.
    uint32_t id = intern("m\xC3\xA9thode\xE2\x82\xAC");
    Node name = symbol::name(id);
    // The euro sign needs 2 bytes, and one wide code point sets the unit of the whole name.
    EXPECT_EQ(memory::buffer_of(name)->unit(), 2u);
    EXPECT_EQ(symbol::utf8_name(id), "m\xC3\xA9thode\xE2\x82\xAC");
    EXPECT_EQ(symbol::utf8_name(id).data()[symbol::utf8_name(id).size()], '\0');
}

TEST_F(WordsTest, AMillionSymbolsKeepTheirIds) {
    std::vector<uint32_t> ids;
    char name[32];
    for (int i = 0; i < 1000000; i++) {
        int n = std::snprintf(name, sizeof name, "s%d", i);
        ids.push_back(symbol::from_utf8(name, uint32_t(n)));
    }
    // Steps of 99991 sample 11 names, s0 to s999910, once all the growth is over.
    for (int i = 0; i < 1000000; i += 99991) {
        int n = std::snprintf(name, sizeof name, "s%d", i);
        EXPECT_EQ(symbol::from_utf8(name, uint32_t(n)), ids[size_t(i)]);
        EXPECT_EQ(symbol::utf8_name(ids[size_t(i)]), std::string(name, size_t(n)));
    }
}

}  // namespace
}  // namespace kov

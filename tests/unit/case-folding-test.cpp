/*
 * Checks case folding from its raw tables up to changes made on string and character cells. The
 * table test pins down the order and extent of the key lists, and the next test looks up single
 * code points through the upper, lower and matching folds. The last two tests run the in-place
 * change on whole values and on parts of strings, comparing text, storage width and the change
 * notices recorded by the test doubles. Those doubles are shared, so the notification test clears
 * them before each change whose notices it inspects.
 */
#include "runtime/case-folding.h"

#include "runtime/ownership.h"
#include "tests/unit/text-fixture.h"
#include "tests/unit/evaluator-doubles.h"

using namespace kov;
using kov::test::RuntimeTest;

namespace {

// A flat array of key and mapping side by side: pair i has its key at 2 * i and its mapping at 2 *
// i + 1. The count is in pairs, so the array holds twice as many numbers.
struct List {
    const uint32_t* pairs;
    uint32_t count;
};

// Works on its own copy of the cell and returns it, because the change writes its result back
// through the pointer. With part index 0 no part limits the change, so the whole text is
// converted.
Cell changed(Cell s, bool upper, int part_index = 0) {
    casefold::change(&s, part_index, upper);
    return s;
}

}  // namespace

TEST(CaseTables, HaveTheUnicodeElevenCountsAndKeyRanges) {
    using namespace casefold::tables;
    struct Case {
        List list;
        uint32_t count, first, last;
    } cases[] = {
        {{kUpperBmp, kUpperBmp_count}, 1175, 0x0061, 0xFF5A},
        {{kLowerBmp, kLowerBmp_count}, 1158, 0x0041, 0xFF3A},
        {{kUpperAstral, kUpperAstral_count}, 225, 0x10428, 0x1E943},
        {{kLowerAstral, kLowerAstral_count}, 225, 0x10400, 0x1E921},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.list.count, c.count);
        EXPECT_EQ(c.list.pairs[0], c.first);
        // For 1175 pairs the last key is at index 2348.
        EXPECT_EQ(c.list.pairs[2 * (c.count - 1)], c.last);
        for (uint32_t i = 0; i < c.count; i++) {
            EXPECT_NE(c.list.pairs[2 * i], c.list.pairs[2 * i + 1]) << "no code point maps to itself";
            // The first pair has no predecessor, and 2 * i - 2 would wrap around in unsigned
            // arithmetic. Strict order also rules out duplicate keys.
            if (i) {
                EXPECT_LT(c.list.pairs[2 * i - 2], c.list.pairs[2 * i]) << "keys ascend";
            }
        }
    }
}

TEST_F(RuntimeTest, FoldingFollowsTheTellingRows) {
    struct Case {
        int32_t cp, upper, lower;
    } cases[] = {
        // A code point whose upper case is several letters (sharp s, the
        // ligatures, the Greek letters with a subscript iota) keeps its one
        // simple mapping, or stays itself: the first letter alone would
        // drop the others.
        {0x00DF, 0x00DF, 0x00DF}, {0x00B5, 0x039C, 0x00B5}, {0x00FF, 0x0178, 0x00FF}, {0x0131, 0x0049, 0x0131},
        {0x0130, 0x0130, 0x0069}, {0x0149, 0x0149, 0x0149}, {0x01C5, 0x01C4, 0x01C6}, {0x03C2, 0x03A3, 0x03C2},
        {0x03A3, 0x03A3, 0x03C3}, {0x1E9E, 0x1E9E, 0x00DF}, {0x1F80, 0x1F88, 0x1F80}, {0x1FBC, 0x1FBC, 0x1FB3},
        {0x10D0, 0x1C90, 0x10D0}, {0x13A0, 0x13A0, 0xAB70}, {0x212A, 0x212A, 0x006B}, {0xFB01, 0xFB01, 0xFB01},
        {0x1FB3, 0x1FBC, 0x1FB3}, {0x1E96, 0x1E96, 0x1E96}, {0x0587, 0x0587, 0x0587},
        {0x10428, 0x10400, 0x10428}, {0x1E922, 0x1E900, 0x1E922}, {0x1E943, 0x1E921, 0x1E943},
        {0x10400, 0x10400, 0x10428}, {0x1E921, 0x1E921, 0x1E943},
        // Missing, beyond the keys, the last code point, and negatives: unchanged.
        {0x10427 + 0x100, 0x10527, 0x10527}, {0x1F600, 0x1F600, 0x1F600}, {0x10FFFF, 0x10FFFF, 0x10FFFF},
        {-1, -1, -1}, {INT32_MIN, INT32_MIN, INT32_MIN}, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(casefold::upper(c.cp), c.upper) << std::hex << c.cp;
        EXPECT_EQ(casefold::lower(c.cp), c.lower) << std::hex << c.cp;
    }
    // Matching folds Latin-1 and the rest of the BMP, and leaves code
    // points above it as they are.
    for (auto [cp, folded] : {std::pair<uint32_t, uint32_t>{'a', 'A'}, {'A', 'A'}, {0xE9, 0xC9}, {0xDF, 0xDF},
                              {0x3B1, 0x391}, {0x10428, 0x10428}}) {
        // Matching differs from upper-casing above the BMP: 0x10428 stays itself here, while upper
        // gives 0x10400.
        EXPECT_EQ(casefold::match_fold(cp), folded) << std::hex << cp;
    }
}

TEST_F(RuntimeTest, CaseChangeMapsOneToOneAndWidensOnlyWhenNeeded) {
    struct Case {
        const char* in;
        bool upper;
        const char* out;
        uint32_t unit;
    } cases[] = {
        {"stra\xC3\x9F" "e", true, "STRA\xC3\x9F" "E", 1},
        {"\xE1\xBA\x9E", false, "\xC3\x9F", 2},
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", false, "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83", 2},
        {"\xEF\xAC\x81le", true, "\xEF\xAC\x81LE", 2},
        {"\xE2\x84\xAA", false, "k", 2},
        {"\xC4\xB0", false, "i", 2},
        {"\xC4\xB1", true, "I", 2},
        {"\xC3\x80", false, "\xC3\xA0", 1},
        {"a\xC3\xBF", true, "A\xC5\xB8", 2},
        {"\xC2\xB5", true, "\xCE\x9C", 2},
        {"\xF0\x90\x90\xA8x", true, "\xF0\x90\x90\x80X", 4},
    };
    // The width grows when a result needs it, as when U+00FF becomes U+0178 and the unit goes from
    // 1 to 2. It does not shrink: U+1E9E lowers to U+00DF, which would fit one byte, yet the unit
    // stays 2.
    for (const Case& c : cases) {
        Cell s = changed(test::text(c.in), c.upper);
        EXPECT_EQ(test::utf8(s), c.out) << c.in;
        EXPECT_EQ(test::unit_of(s), c.unit) << c.in;
    }
}

TEST_F(RuntimeTest, CaseChangePartRulesAndNotifications) {
    struct Case {
        Cell part;
        const char* out;
        int told_length;
    };
    Cell probe = test::text("abcd");
    Cell before_head = probe;
    Cell after_two = probe;
    // The part is an end position here: from index 1 to index 3 covers two characters, "bc".
    after_two.data1 = 3;
    Case cases[] = {
        {test::integer(2), "aBCd", 2}, {test::integer(0), "abcd", 0}, {test::integer(-3), "abcd", 0},
        {test::integer(99), "aBCD", 3}, {after_two, "aBCd", 2}, {before_head, "abcd", 0},
    };
    for (const Case& c : cases) {
        Cell cells[2] = {test::text("abcd"), c.part};
        // The change starts at "b", leaving three characters to the tail, so a part of 99 is cut
        // to 3. Zero, negative counts and an end before the start give length 0.
        cells[0].data1 = 1;
        // A string part must refer to the same series as the value, so the part takes over the new
        // string's series and keeps its own index.
        if (cell::type(&c.part) == TYPE_STRING) cells[1].data2 = cells[0].data2;
        test::doubles::own(cells[0]);
        // Cleared after ownership is set up, so that the count below covers the change alone.
        test::doubles::clear();
        casefold::change(&cells[0], 1, true);
        // Back to the head, so the comparison also sees the "a" before the starting index.
        cells[0].data1 = 0;
        EXPECT_EQ(test::utf8(cells[0]), c.out);
        ASSERT_EQ(test::doubles::deep_changes().size(), 1u) << "one notification, also for nothing changed";
        EXPECT_EQ(test::doubles::deep_changes()[0].action, ownership::Change::uppercase);
        EXPECT_EQ(test::doubles::deep_changes()[0].index, 1);
        EXPECT_EQ(test::doubles::deep_changes()[0].part, c.told_length);
    }
    // Two separate strings: a position in one cannot mark an end in the other, so the call raises
    // an error.
    Cell bad[2] = {test::text("abc"), test::text("other")};
    Throw t = test::raised([&] { casefold::change(&bad[0], 1, true); });
    EXPECT_EQ(t.error, err::script::invalid_refine_arg);

    test::doubles::clear();
    Cell c = test::character('q');
    casefold::change(&c, 0, true);
    EXPECT_EQ(c.data2, uint32_t('Q'));
    EXPECT_TRUE(test::doubles::deep_changes().empty()) << "a char! has no owner to tell";
}

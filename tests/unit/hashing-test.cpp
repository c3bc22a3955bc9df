// Value hashing and the table-size formulas.
#include <cmath>
#include <vector>

#include "runtime/hashtable.h"
#include "runtime/murmur3.h"
#include "tests/unit/hashtable-fixture.h"

using namespace kov;
using kov::test::HashTest;

TEST(Murmur3, MatchesThePublishedVectors) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t seed, hash;
    };
    // Inputs of 3, 2 and 1 bytes hold no full four-byte block, so they exercise the tail handling
    // alone, while the four-byte ones have no tail. The empty ones show what the seed does by
    // itself.
    const Case cases[] = {
        {{}, 0, 0x00000000},
        {{}, 1, 0x514E28B7},
        {{}, 0xFFFFFFFF, 0x81F16F39},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0, 0x76293B50},
        {{0x21, 0x43, 0x65, 0x87}, 0, 0xF55B516B},
        {{0x21, 0x43, 0x65, 0x87}, 0x5082EDEE, 0x2362F9DE},
        {{0x21, 0x43, 0x65}, 0, 0x7E4A8634},
        {{0x21, 0x43}, 0, 0xA0F7B07A},
        {{0x21}, 0, 0x72661CF4},
    };
    for (const Case& c : cases) {
        // data() of an empty vector may be null, so hash32 must not read through the pointer when
        // the length is 0.
        EXPECT_EQ(murmur3::hash32(c.bytes.data(), c.bytes.size(), c.seed), c.hash)
            << c.bytes.size() << " bytes, seed " << c.seed;
    }
    // The final mixing step uses only shifts, xors and multiplications, which leave 0 at 0.
    EXPECT_EQ(hashtable::fmix32(0), 0u);
}

TEST(Murmur3, PassesTheVerificationHash) {
    // Keys {}, {0}, {0,1} ... {0..254}, each with seed 256 - length; the 256
    // results little-endian, hashed with seed 0.
    uint8_t key[256];
    uint8_t results[256 * 4];
    for (uint32_t n = 0; n < 256; n++) {
        // Byte n is stored before the call but lies just past the n bytes hashed in this round; it
        // first counts in the next one. Round 0 therefore hashes an empty key with seed 256.
        key[n] = uint8_t(n);
        uint32_t h = murmur3::hash32(key, n, 256 - n);
        // Splitting the hash by shifts fixes the byte order in results, so the final value does
        // not depend on the machine's own order.
        for (int b = 0; b < 4; b++) results[n * 4 + b] = uint8_t(h >> (8 * b));
    }
    EXPECT_EQ(murmur3::hash32(results, sizeof results, 0), 0xB0F57EE3u);
}

TEST(TableFormulas, SizesFollowTheirFormulas) {
    struct Case {
        const char* formula;
        int64_t input;
        // Only the "new" formula takes a kind; the other rows carry 0 as a filler.
        int32_t kind;
        int32_t buckets, bound;
    };
    // The rows sit around the points where a size changes. For kind 2 an input of 3,999 still gets
    // 8,192 buckets, while 4,000 gets 16,384, so the enlargement for words begins exactly at
    // 4,000. Growth from 8 stays at 8, but 9 needs 16.
    const Case cases[] = {
        {"new", 0, 0, 8, 6},          {"new", 3, 1, 8, 6},
        {"new", 4, 0, 8, 6},          {"new", 7, 0, 16, 12},
        {"new", 4000, 0, 8192, 6307}, {"new", 4000, 2, 16384, 12615},  // words: made for 8,000
        {"new", 3999, 2, 8192, 6307}, {"resize", 0, 0, 4, 0},           // bound before the minimum
        {"resize", 1, 0, 4, 0},       {"resize", 3, 0, 4, 3},
        {"resize", 6, 0, 16, 12},     {"resize", 11, 0, 16, 12},        // 16 is its own power
        {"grow", 0, 0, 4, 3},         {"grow", 8, 0, 8, 6},
        {"grow", 9, 0, 16, 12},       {"grow", 17, 0, 32, 25},
    };
    for (const Case& c : cases) {
        // The labels are compared as std::string because == on two const char* would compare
        // addresses. A label other than "new" or "resize" falls through to growth, which takes the
        // 64-bit input without narrowing.
        hashtable::Sizing s = std::string(c.formula) == "new"      ? hashtable::sizing_for_new(int32_t(c.input), c.kind)
                              : std::string(c.formula) == "resize" ? hashtable::sizing_for_resize(int32_t(c.input))
                                                                   : hashtable::sizing_for_growth(c.input);
        EXPECT_EQ(s.buckets, c.buckets) << c.formula << " " << c.input;
        EXPECT_EQ(s.bound, c.bound) << c.formula << " " << c.input;
    }
    // Exact powers map to themselves, others go up (1025 to 2048), and 0 stays 0. The last row is
    // the largest power of two that 32 bits can hold.
    const uint64_t powers[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {1024, 1024}, {1025, 2048},
                                  {0x80000000, 0x80000000}};
    for (auto& p : powers) EXPECT_EQ(hashtable::next_power_of_two(p[0]), p[1]) << p[0];
}

TEST_F(HashTest, OversizedTablesRaiseNoMemory) {
    // One above the largest 32-bit power: the next would be 2^32, which does not fit, so the
    // function must raise instead of wrapping to 0.
    Throw t = test::raised([] { hashtable::next_power_of_two(0x80000001u); });
    EXPECT_EQ(t.error, err::internal::no_memory);
    // The size is refused with the same error, so a caller sees one kind of failure whether the
    // power or the whole table is too large.
    t = test::raised([] { hashtable::new_table(0x7FFFFFFF, nullptr, hashtable::KIND_HASH, 0); });
    EXPECT_EQ(t.error, err::internal::no_memory);
}

TEST_F(HashTest, NewTablesTakeTheirSizes) {
    // A map of a few entries walks its keys: no buckets until it outgrows them.
    Node small = hashtable::new_table(2, nullptr, hashtable::KIND_MAP, 0);
    EXPECT_EQ(hashtable::record(small)->buckets, 0);
    EXPECT_EQ(hashtable::record(small)->flags, 0u);
    EXPECT_EQ(hashtable::record(small)->keys, 0u);
    // Eleven entries are enough to need buckets, and they still fit under the bound of 12 that
    // comes with 16.
    Node larger = hashtable::new_table(11, nullptr, hashtable::KIND_MAP, 0);
    EXPECT_EQ(hashtable::record(larger)->buckets, 16);
    EXPECT_EQ(hashtable::record(larger)->bound, 12);
    Node words = hashtable::new_table(4000, nullptr, hashtable::KIND_WORDS, 0);
    EXPECT_EQ(hashtable::record(words)->buckets, 16384);
}

TEST_F(HashTest, TextHashesIgnoreUnitWidthAndFoldCaseUnlessAsked) {
    // The same three code points stored in units of 1, 2 and 4 bytes. Hashing the raw buffer would
    // tell them apart, so equality here shows that code points are what is hashed.
    Cell abc1 = test::text("ABC", 1), abc2 = test::text("ABC", 2), abc4 = test::text("ABC", 4);
    Cell lower = test::text("abc", 1);
    int32_t h = hashtable::hash_value(&abc1, false);
    EXPECT_EQ(hashtable::hash_value(&abc2, false), h);
    EXPECT_EQ(hashtable::hash_value(&abc4, false), h);
    EXPECT_EQ(hashtable::hash_value(&lower, false), h);
    // The second argument asks for case to count. Unit width must still make no difference then,
    // while "abc" and "ABC" must part.
    EXPECT_EQ(hashtable::hash_value(&abc4, true), hashtable::hash_value(&abc1, true));
    EXPECT_NE(hashtable::hash_value(&lower, true), hashtable::hash_value(&abc1, true));

    // Only the code points from the head count, and a file! hashes as text.
    Cell shifted = test::text("xABC", 2);
    shifted.data1 = 1;
    EXPECT_EQ(hashtable::hash_value(&shifted, false), h);
    Cell file = abc4;
    cell::set_type(&file, TYPE_FILE);
    EXPECT_EQ(hashtable::hash_value(&file, false), h);
    // A head past the tail hashes as empty text.
    Cell past = abc1;
    // The text has three code points, so a length taken as 3 - 9 would be negative; the hash must
    // treat this as nothing left to read.
    past.data1 = 9;
    Cell empty = test::text("", 1);
    EXPECT_EQ(hashtable::hash_value(&past, false), hashtable::hash_value(&empty, false));
}

TEST_F(HashTest, ValueHashesFollowEachTypesRule) {
    Cell none, unset, a, b;
    cell::make(&none, TYPE_NONE);
    cell::make(&unset, TYPE_UNSET);
    // These two types carry no data to hash, so each has a fixed result. Both are negative, which
    // is why the result is signed.
    EXPECT_EQ(hashtable::hash_value(&none, false), -1);
    EXPECT_EQ(hashtable::hash_value(&unset, false), -2);

    Cell seven = test::integer(7);
    // hash_value returns a signed number and fmix32 an unsigned one, hence the cast before
    // comparing the same 32 bits.
    EXPECT_EQ(uint32_t(hashtable::hash_value(&seven, false)), hashtable::fmix32(7));

    // Floats hash by their bits: 0.0 and -0.0 and near-equal values apart.
    Cell zero = test::float_value(0.0), minus_zero = test::float_value(-0.0);
    // 0.1 + 0.2 gives 0.30000000000000004, which differs from 0.3 in its last bits. No tolerance
    // is applied, just as 0.0 == -0.0 does not bring their hashes together.
    Cell x = test::float_value(0.1 + 0.2), y = test::float_value(0.3);
    EXPECT_NE(hashtable::hash_value(&zero, false), hashtable::hash_value(&minus_zero, false));
    EXPECT_NE(hashtable::hash_value(&x, false), hashtable::hash_value(&y, false));

    // Blocks hash by identity and position, not by contents or line flags.
    Node series = memory::alloc_cells(4);
    // a and b name the same node, whose cells are never filled in, so only the node and the
    // position can decide the result. Moving b to position 1 is then enough to change it.
    cell::make(&a, TYPE_BLOCK, 0, series);
    b = a;
    b.header |= kNewLineFlag;
    EXPECT_EQ(hashtable::hash_value(&a, false), hashtable::hash_value(&b, false));
    b.data1 = 1;
    EXPECT_NE(hashtable::hash_value(&a, false), hashtable::hash_value(&b, false));

    // Equal points hash equally wherever their cells lie.
    Cell p1, p2;
    cell::make(&p1, TYPE_POINT3D, 1, 2, 3);
    // p2 differs from p1 in its address and its line flag, and neither may reach the hash.
    cell::make(&p2, TYPE_POINT3D | kNewLineFlag, 1, 2, 3);
    EXPECT_EQ(hashtable::hash_value(&p1, false), hashtable::hash_value(&p2, false));

    // Money keeps only the sign bit of its header.
    Cell m1, m2, m3;
    // 0x4000 is the sign bit. m2 adds a line flag, which must be ignored, and m3 has the same
    // amount fields with the sign cleared, which must count.
    cell::make(&m1, TYPE_MONEY | 0x4000, 0x100, 5, 0);
    m2 = m1;
    m2.header |= kNewLineFlag;
    m3 = m1;
    m3.header = TYPE_MONEY;
    EXPECT_EQ(hashtable::hash_value(&m1, false), hashtable::hash_value(&m2, false));
    EXPECT_NE(hashtable::hash_value(&m1, false), hashtable::hash_value(&m3, false));
}

TEST_F(HashTest, WordCaseVariantsHashAlikeAndSymbolsByLoweredName) {
    Node index = test::make_symbol_index();
    uint32_t foo = hashtable::intern_symbol(index, "foo", 3, false);
    uint32_t Foo = hashtable::intern_symbol(index, "Foo", 3, false);
    // Stops the test if both spellings got one symbol, because the comparisons below would then
    // compare a value with itself and prove nothing.
    ASSERT_NE(foo, Foo);
    // The two words differ in type as well as in spelling, so the equal hashes show that neither
    // counts.
    Cell w1 = test::word(TYPE_WORD, foo), w2 = test::word(TYPE_SET_WORD, Foo);
    EXPECT_EQ(hashtable::hash_value(&w1, false), hashtable::hash_value(&w2, false));
    // Symbol numbers start at 1 while the entry cells start at 0, hence the - 1 below. The pointer
    // is taken once both symbols are in the index.
    Cell* entries = test::cells_of(hashtable::record(index)->data);
    EXPECT_EQ(hashtable::hash_value(&entries[foo - 1], false), hashtable::hash_value(&entries[Foo - 1], false));
}

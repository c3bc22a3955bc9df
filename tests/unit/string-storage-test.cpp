/*
 * Checks string editing at the level of storage, where a series holds its text in units of 1, 2 or
 * 4 bytes and a cell names the series by a node in data2 and a position in data1. The tests build
 * text in a known unit, make an edit, then read back the unit and the code points separately,
 * since widening must change the first and not the second. Positions count units rather than
 * bytes, so a test sets data1 to choose where an edit lands and puts it back to 0 to read the
 * whole text.
 */
#include "datatypes/string.h"

#include "runtime/stack.h"
#include "tests/unit/text-fixture.h"

using namespace kov;
using kov::test::RuntimeTest;

namespace {

Cell ascii(const char* text) {
    Cell s;
    string::make_at(&s, 16, 1);
    string::append_c_text(&s, text);
    return s;
}

}  // namespace

TEST_F(RuntimeTest, EachWriterKeepsItsOwnUnitThreshold) {
    struct Case {
        uint32_t cp;
        // The unit expected after each call on one-byte text. The writers part at 0xE9, which fits
        // one byte: append still widens to 2, the others stay at 1.
        uint32_t append, write, insert, load;
    } cases[] = {
        {0x41, 1, 1, 1, 1},
        {0xE9, 2, 1, 1, 1},
        {0x20AC, 2, 2, 2, 2},
        {0x1F600, 4, 4, 4, 4},
    };
    for (const Case& c : cases) {
        Cell s = ascii("ab");
        string::append_code_point(string::buffer(&s), c.cp);
        EXPECT_EQ(test::unit_of(s), c.append) << std::hex << c.cp;
        EXPECT_EQ(test::code_points(s), std::u32string(U"ab") + char32_t(c.cp));

        Cell w = ascii("ab");
        // Addresses the b in one-byte units; the write may widen the series, so the pointer is not
        // used again after it.
        uint8_t* at = string::buffer(&w)->head_ptr() + 1;
        string::write_code_point(string::buffer(&w), at, c.cp);
        EXPECT_EQ(test::unit_of(w), c.write);
        EXPECT_EQ(test::code_points(w), std::u32string(U"a") + char32_t(c.cp));

        Cell i = ascii("ab");
        string::insert_code_point_at(string::buffer(&i), 1, c.cp);
        EXPECT_EQ(test::unit_of(i), c.insert);
        EXPECT_EQ(test::code_points(i), std::u32string(U"a") + char32_t(c.cp) + U"b");

        uint8_t utf8[4];
        int n = unicode::encode_utf8(int32_t(c.cp), utf8);
        Cell l = test::text(std::string_view(reinterpret_cast<char*>(utf8), size_t(n)));
        EXPECT_EQ(test::unit_of(l), c.load);
    }
}

TEST_F(RuntimeTest, WideningKeepsEveryCodePointAndPosition) {
    Cell s = ascii("hello");
    s.data1 = 3;
    Node node = s.data2;
    SeriesBuffer* b = string::buffer(&s);
    // b is taken from the return value so the next append uses the buffer that widening left; the
    // cell finds it through its unchanged node.
    b = string::append_code_point(b, 0x1F600);
    EXPECT_EQ(test::unit_of(s), 4u) << "straight from 1 to 4";
    EXPECT_EQ(s.data2, node);
    EXPECT_EQ(test::code_points(s), U"lo\U0001F600") << "the head index still names the same code point";
    string::append_code_point(b, 0xE9);
    s.data1 = 0;
    EXPECT_EQ(test::code_points(s), U"hello\U0001F600\u00E9");
}

TEST_F(RuntimeTest, ConcatenateWidensTheNarrowerSideUnlessKept) {
    struct Case {
        uint32_t target_unit, source_unit;
        bool keep;
        // With keep set the source holds its own unit, so {4, 2, true} ends at 4 and 2, while {2,
        // 1, false} also widens the source to 2.
        uint32_t target_after, source_after;
    } cases[] = {
        {2, 1, false, 2, 2}, {2, 1, true, 2, 1}, {1, 2, false, 2, 2}, {4, 2, true, 4, 2}, {1, 1, false, 1, 1},
    };
    for (const Case& c : cases) {
        Cell t = test::units(U"ab", c.target_unit);
        Cell src = test::units(U"xyz", c.source_unit);
        string::concatenate(&t, &src, -1, 0, c.keep, string::Mode::append);
        EXPECT_EQ(test::code_points(t), U"abxyz");
        EXPECT_EQ(test::unit_of(t), c.target_after);
        EXPECT_EQ(test::unit_of(src), c.source_after);
        EXPECT_EQ(test::code_points(src), U"xyz");
    }
    Cell t = test::units(U"abcd", 1);
    t.data1 = 1;
    Cell src = test::units(U"XY\u20AC", 2);
    string::concatenate(&t, &src, 2, 0, true, string::Mode::insert);
    t.data1 = 0;
    EXPECT_EQ(test::code_points(t), U"aXYbcd");
    // Position 4 is the c of aXYbcd: three units overwrite c and d and add one, making 7.
    t.data1 = 4;
    string::concatenate(&t, &src, -1, 0, true, string::Mode::overwrite);
    t.data1 = 0;
    EXPECT_EQ(test::code_points(t), U"aXYbXY\u20AC") << "overwriting past the tail extends it";
    Cell self = test::units(U"ab", 1);
    // Source and target are one series, so the copy has to stop at the two units it began with and
    // not follow the growing tail.
    string::concatenate(&self, &self, -1, 0, false, string::Mode::append);
    EXPECT_EQ(test::code_points(self), U"abab");
}

TEST_F(RuntimeTest, HexDigitsComeBackByValue) {
    struct Case {
        int32_t value;
        bool trimmed;
        const char* text;
    } cases[] = {{255, false, "000000FF"}, {255, true, "FF"}, {0, true, "00"}, {-1, false, "FFFFFFFF"},
                 {0x1E, true, "1E"}, {0x20AC, true, "20AC"}, {0x10FFFF, true, "10FFFF"}};
    for (const Case& c : cases) EXPECT_STREQ(string::int_to_hex(c.value, c.trimmed).c_str(), c.text);
    string::Hex a = string::byte_to_hex(0x0A), b = string::byte_to_hex(0xF0);
    EXPECT_STREQ(a.c_str(), "0A") << "an earlier answer is not overwritten";
    EXPECT_STREQ(b.c_str(), "F0");
}

TEST_F(RuntimeTest, UnitEditsStayWithinTheSeries) {
    Cell s = ascii("abc");
    string::append_c_text(&s, "");
    EXPECT_EQ(test::utf8(s), "abc");
    string::remove_units(&s, 3, 1);
    EXPECT_EQ(test::utf8(s), "abc") << "at the tail nothing goes";
    string::remove_units(&s, 1, 99);
    EXPECT_EQ(test::utf8(s), "a") << "a count past the tail is cut";
    string::truncate_buffer(string::buffer(&s), 5);
    EXPECT_EQ(test::utf8(s), "a");
    string::write_code_point_at(string::buffer(&s), 1, 'z');
    EXPECT_EQ(test::utf8(s), "az") << "writing at the tail appends";
    Throw t = test::raised([&] { string::write_code_point_at(string::buffer(&s), 5, 'q'); });
    EXPECT_EQ(t.error, err::internal::not_here) << "a gap of unwritten units is refused";
    // Each i equals the tail when it is used, so the 98 writes append one unit apiece to az, well
    // past the 16 units first asked for.
    for (uint32_t i = 2; i < 100; i++) string::write_code_point_at(string::buffer(&s), i, 'x');
    EXPECT_EQ(string::count_from_start(&s), 100u) << "growth holds any index up to the tail";

    EXPECT_TRUE(string::starts_with_c_text(&s, "az"));
    EXPECT_FALSE(string::starts_with_c_text(&s, std::string(200, 'a').c_str()));
    EXPECT_EQ(string::find_code_point(&s, 'z'), 1);
    EXPECT_EQ(string::find_code_point(&s, 'Q'), -1);
    Cell mixed = test::text("aBcD");
    EXPECT_TRUE(string::contains_code_point(&mixed, 'b', 1, false));
    EXPECT_FALSE(string::contains_code_point(&mixed, 'b', 1, true));
    // Records of 2 look at positions 0 and 2, which hold a and c, so the B at 1 is missed.
    EXPECT_FALSE(string::contains_code_point(&mixed, 'B', 2, true)) << "only record starts count";

    Cell past = ascii("ab");
    past.data1 = 7;
    // The count must not wrap as 2 - 7 would in unsigned arithmetic, and the call also writes the
    // tail position back into the cell.
    EXPECT_EQ(string::count_to_tail(&past), 0u);
    EXPECT_EQ(past.data1, 2u) << "an index past the tail is repaired";
    string::reset(&past);
    EXPECT_EQ(string::count_from_start(&past), 0u);
}

TEST_F(RuntimeTest, SwapBlocksExchangesBlocksOfAnySize) {
    for (uint32_t size : {3u, 70000u}) {
        std::vector<uint8_t> data(size + 5 + 2);
        for (uint32_t i = 0; i < size; i++) data[i] = uint8_t('a' + i % 26);
        std::memcpy(&data[size], "12345", 5);
        string::swap_blocks(data.data(), size, data.data() + size, 5, 0);
        EXPECT_EQ(std::string(data.begin(), data.begin() + 5), "12345");
        EXPECT_EQ(data[5], 'a');
        EXPECT_EQ(data[5 + size - 1], uint8_t('a' + (size - 1) % 26));
        // The other way round, leaving a gap of 2 bytes.
        std::vector<uint8_t> other(size + 5 + 2);
        std::memcpy(other.data(), "12345", 5);
        for (uint32_t i = 0; i < size; i++) other[5 + i] = uint8_t('a' + i % 26);
        // For size 3 the letters land at 0 to 2, the gap is 3 and 4, and the digits start at 5.
        string::swap_blocks(other.data(), 5, other.data() + 5, size, 2);
        EXPECT_EQ(other[0], 'a');
        EXPECT_EQ(std::string(other.begin() + size + 2, other.begin() + size + 7), "12345");
    }
}

TEST_F(RuntimeTest, ExternalTextLoads) {
    Cell s;
    string::load_c_text("\xC3\xA9t\xC3\xA9", 5, &s, 0);
    EXPECT_EQ(test::code_points(s), U"\u00E9t\u00E9");
    const char utf16[] = {'h', 0, 'i', 0};
    Cell* pushed = string::push_c_text(utf16, 2, -1);
    EXPECT_EQ(test::utf8(*pushed), "hi");
    stack::pop(1);

    Cell* ok = string::load_utf8_checked(reinterpret_cast<const uint8_t*>("ab"), 2);
    EXPECT_EQ(test::utf8(*ok), "ab");
    stack::pop(1);
    // E2 82 opens a three-byte sequence that the length cuts short; the error carries those two
    // bytes and not the a before them.
    Throw t = test::raised([] { string::load_utf8_checked(reinterpret_cast<const uint8_t*>("a\xE2\x82"), 3); });
    EXPECT_EQ(t.error, err::access::invalid_utf8);
    EXPECT_EQ(test::bytes_of(t.args[0]), (std::vector<uint8_t>{0xE2, 0x82})) << "the leftover bytes";
}

TEST_F(RuntimeTest, MoveTextKeepsOrderWithinAndAcrossBuffers) {
    Cell from = test::text("abcdef"), to = test::text("XY");
    from.data1 = 2;
    to.data1 = 1;
    string::move_text(&from, &to, 3);
    from.data1 = to.data1 = 0;
    EXPECT_EQ(test::utf8(from), "abf");
    EXPECT_EQ(test::utf8(to), "XcdeY");
    // Copying the cell copies its node, so both cells name one series and ef moves from position 4
    // to 1 inside it.
    Cell one = test::text("abcdef"), dest = one;
    one.data1 = 4;
    dest.data1 = 1;
    string::move_text(&one, &dest, 2);
    dest.data1 = 0;
    EXPECT_EQ(test::utf8(dest), "aefbcd");
}

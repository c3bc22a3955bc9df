/*
 * Exercises binary series through the actions and the module's own routines: conversion, append,
 * insert, change, trim, bitwise operations, comparison, molding and swapping. Cells are built from
 * hex text and read back as hex, with data1 as the index into the bytes and data2 as the node of
 * the shared buffer. Much of it turns on where the index stands after an edit and on a failed edit
 * leaving the bytes alone. The owner tests install doubles that record, or react to, the notices
 * sent around an edit.
 */
#include "datatypes/binary.h"
#include "datatypes/string-actions.h"
#include "runtime/ownership.h"
#include "tests/unit/evaluator-doubles.h"
#include "tests/unit/further-fixture.h"

using namespace kov;
using kov::test::RuntimeTest;
using test::character;
using test::hex;
using test::hex_of;
using test::integer;
using test::text;

namespace {

// The cell comes by value, so only the copy goes back to the head; hex_of then shows the bytes
// before the index too.
Cell whole(Cell b) {
    b.data1 = 0;
    return b;
}

ErrorId error_of(Throw t) { return t.error; }

}  // namespace

TEST_F(RuntimeTest, BinaryConvertsEveryKindOfSpec) {
    Cell tuple;
    // The 4 from bit 19 up is the tuple's length. Its bytes lie lowest first in 0x04030201, which
    // is why the result reads 01020304.
    cell::make(&tuple, TYPE_TUPLE | 4u << 19, 0x04030201);
    Cell source = hex("AABBCC");
    // With the index at 1, the conversion must leave out AA.
    source.data1 = 1;
    // An integer alone gives its four bytes, highest first, but inside a block it gives one byte:
    // -1 is FFFFFFFF in the second row and FF at the end of the last.
    struct Case {
        Cell spec;
        const char* want;
    } cases[] = {
        {integer(1), "00000001"},
        {integer(-1), "FFFFFFFF"},
        {test::floating(1.0), "3FF0000000000000"},
        {character(0xE9), "C3A9"},
        {character(0x1F600), "F09F9880"},
        {text("a\xC3\xA9\xE2\x82\xAC"), "61C3A9E282AC"},
        {test::typed_text("t", TYPE_TAG), "74"},
        {tuple, "01020304"},
        {source, "BBCC"},
        {test::block_of({integer(1), character('a'), text("bc"), hex("FF"), integer(255), integer(-1)}),
         "01616263FFFFFF"},
    };
    for (Case& c : cases) EXPECT_EQ(hex_of(test::made<ACT_TO>(TYPE_BINARY, c.spec)), c.want) << c.want;

    Cell copy = test::made<ACT_TO>(TYPE_BINARY, source);
    EXPECT_NE(copy.data2, source.data2) << "to binary! of a binary copies";
    EXPECT_EQ(error_of(test::raised([] { test::made<ACT_TO>(TYPE_BINARY, test::none()); })), err::script::bad_to_arg);
    // 0x110000 is one past the last Unicode code point, 0x10FFFF.
    EXPECT_EQ(error_of(test::raised([] { test::made<ACT_TO>(TYPE_BINARY, character(0x110000)); })),
              err::math::overflow);
    // One bad item fails the whole block, with the error that a lone none gives.
    EXPECT_EQ(error_of(test::raised([] {
                  test::made<ACT_TO>(TYPE_BINARY, test::block_of({integer(1), test::none()}));
              })),
              err::script::bad_to_arg);
    // make with a number gives an empty binary of that capacity.
    Cell empty = test::made<ACT_MAKE>(TYPE_BINARY, integer(100));
    EXPECT_EQ(hex_of(empty), "");
    // The buffer may be larger than asked for, so the check is for at least 100.
    EXPECT_GE(memory::buffer_of(empty.data2)->capacity, 100u);
    EXPECT_EQ(error_of(test::raised([] { test::made<ACT_MAKE>(TYPE_BINARY, integer(-1)); })),
              err::script::out_of_range);
}

TEST_F(RuntimeTest, BinaryAppendAndInsertFollowTheValueBytesRule) {
    test::register_number_type();
    // A part of -1 sets no limit. Otherwise it counts bytes of a binary, characters of a text or
    // items of a block: part 2 of ["ab" "cd" "ef"] gives abcd. With `only` it counts the block's
    // joined bytes, so part 3 gives abc. The limit comes before the repeat: "abc" with part 1 and
    // dup 2 gives aa, and dup 0 adds nothing.
    struct Case {
        Cell series;
        Cell value;
        int part;
        bool only;
        int dup;
        const char* want;
    } cases[] = {
        {hex(""), test::block_of({integer(1), character('a'), text("bc"), hex("FF"), integer(255), integer(-1)}),
         -1, false, 1, "01616263FFFFFF"},
        {hex("00"), hex("AB"), -1, false, 3, "00ABABAB"},
        {hex("00"), hex("AB"), -1, false, 0, "00"},
        {hex(""), hex("010203"), 2, false, 1, "0102"},
        {hex(""), text("abc"), 1, false, 2, "6161"},
        {hex(""), test::block_of({text("ab"), text("cd"), text("ef")}), 2, false, 1, "61626364"},
        {hex(""), test::block_of({text("ab"), text("cd"), text("ef")}), 3, true, 1, "616263"},
        {hex(""), character(0xE9), -1, false, 2, "C3A9C3A9"},
    };
    for (Case& c : cases) {
        binary::append(&c.series, &c.value, c.part, c.only, c.dup, true);
        EXPECT_EQ(c.series.data1, 0u);
        EXPECT_EQ(hex_of(c.series), c.want) << c.want;
    }

    // The false at the end of the call makes it an insert at the index. Two bytes twice from index
    // 1 leave the index at 1 + 2 * 2 = 5, just before the old 02.
    Cell b = hex("0102");
    Cell v = hex("FFEE");
    b.data1 = 1;
    binary::append(&b, &v, -1, false, 2, false);
    EXPECT_EQ(b.data1, 5u) << "insert answers the position after the inserted bytes";
    EXPECT_EQ(hex_of(whole(b)), "01FFEEFFEE02");

    // Both cells name one buffer, so the source can move or grow during the edit. The value counts
    // as it stood before: two bytes, added twice, make six in all.
    Cell self = hex("0102");
    Cell same = self;
    binary::append(&self, &same, -1, false, 2, true);
    EXPECT_EQ(hex_of(self), "010201020102") << "a binary appended to itself";
}

TEST_F(RuntimeTest, BinaryEditsThatFailLeaveTheSeriesAsItWas) {
    test::register_number_type();
    // 256 and -129 lie outside what one byte takes, and a number cell is refused as well. In the
    // block the 1 would fit but the 300 does not, so all items must be checked before the first
    // byte is written.
    Cell values[] = {integer(256), integer(-129), test::number(5), test::block_of({integer(1), integer(300)})};
    for (Cell& v : values) {
        Cell b = hex("0102");
        test::raised([&] { binary::append(&b, &v, -1, false, 1, true); });
        EXPECT_EQ(hex_of(b), "0102");
        // The same values go through insert from the middle, where moving the tail too early would
        // show as changed bytes.
        b.data1 = 1;
        test::raised([&] { binary::append(&b, &v, -1, false, 1, false); });
        EXPECT_EQ(hex_of(whole(b)), "0102");
    }
    Cell b = hex("");
    Cell ab = hex("AB");
    // One byte repeated 2147483647 times is more than a series can get; the size must be refused
    // before the buffer is touched.
    EXPECT_EQ(error_of(test::raised([&] { binary::append(&b, &ab, -1, false, 2147483647, true); })),
              err::internal::no_memory);
    EXPECT_EQ(hex_of(b), "");
    Cell c = hex("0102");
    EXPECT_EQ(error_of(test::raised([&] { binary::change(&c, &ab, -1, false, 2147483647); })),
              err::internal::no_memory);
    EXPECT_EQ(hex_of(c), "0102");
}

TEST_F(RuntimeTest, BinaryChangeFormsAndReplaces) {
    test::register_number_type();
    // `part` is how many old bytes go; at -1 as many go as are written, and the series grows if
    // fewer are left. Row two replaces 02 alone, so 03 stays. Row four writes three bytes where
    // one was left. The index ends after the new bytes: head 1 plus two bytes gives 3.
    struct Case {
        const char* series;
        uint32_t head;
        Cell value;
        int part;
        int dup;
        const char* want;
        uint32_t index;
    } cases[] = {
        {"010203", 0, hex("AABB"), -1, 1, "AABB03", 2},
        {"010203", 1, hex("AABB"), 1, 1, "01AABB03", 3},
        {"010203", 0, hex("AA"), 3, 2, "AAAA", 2},
        {"010203", 2, hex("AABBCC"), -1, 1, "0102AABBCC", 5},
        {"010203", 0, test::number(42), -1, 1, "343203", 2},  // formed: "42"
        {"010203", 0, integer(7), -1, 1, "070203", 1},
    };
    for (Case& c : cases) {
        Cell b = hex(c.series);
        b.data1 = c.head;
        binary::change(&b, &c.value, c.part, false, c.dup);
        EXPECT_EQ(hex_of(whole(b)), c.want) << c.want;
        EXPECT_EQ(b.data1, c.index) << c.want;
    }
}

TEST_F(RuntimeTest, BinaryEditsTellTheOwner) {
    Cell b = hex("0102");
    test::doubles::install();
    Cell owner = test::doubles::own(b);
    // These cells live in C++ locals, so they are registered as roots to keep the collector from
    // freeing their buffers.
    gc::Roots roots;
    roots.add(&b);
    roots.add(&owner);
    // Drops the calls recorded so far, so that the count below covers the two edits alone.
    test::doubles::clear();
    Cell v = hex("03");
    binary::append(&b, &v, -1, false, 1, true);
    Cell w = hex("04");
    binary::change(&b, &w, -1, false, 1);
    const auto seen = test::doubles::deep_changes();
    // Each edit sends two notices, one for the edit to come and one for the edit done, in that
    // order.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].action, ownership::Change::append);
    EXPECT_EQ(seen[1].action, ownership::Change::appended);
    EXPECT_EQ(seen[2].action, ownership::Change::change);
    EXPECT_EQ(seen[3].action, ownership::Change::changed);
}

TEST_F(RuntimeTest, BinaryTrimsZeroBytesOrListedBytes) {
    // With no flag both ends are trimmed, as with head and tail together, and the zero between AB
    // and CD stays. `all` takes out inner zeros too. A `with` value names other bytes to remove
    // wherever they stand: a binary lists several, an integer gives one.
    struct Case {
        bool head, tail, all;
        Cell with;
        bool use_with;
        const char* want;
    } cases[] = {
        {false, false, false, {}, false, "AB00CD"},
        {true, false, false, {}, false, "AB00CD0000"},
        {false, true, false, {}, false, "0000AB00CD"},
        {true, true, false, {}, false, "AB00CD"},
        {false, false, true, {}, false, "ABCD"},
        {false, false, false, hex("00AB"), true, "CD"},
        {false, false, true, integer(0xCD), true, "0000AB000000"},
    };
    for (Case& c : cases) {
        Cell b = hex("0000AB00CD0000");
        binary::trim(&b, c.head, c.tail, false, false, c.all, c.use_with ? &c.with : nullptr);
        EXPECT_EQ(hex_of(b), c.want) << c.want;
    }
    Cell b = hex("00");
    // The flag after head and tail is not supported for binaries and raises an error instead of
    // being ignored.
    EXPECT_EQ(error_of(test::raised([&] { binary::trim(&b, false, false, true, false, false, nullptr); })),
              err::internal::not_done);
}

TEST_F(RuntimeTest, BinaryBitwiseOperationsRunToTheLongerOperand) {
    // The shorter operand counts as if zero bytes followed it. FF0F and 0F become FF0F and 0F00,
    // so AND gives 0F00 and the result has the longer length.
    struct Case {
        Action action;
        const char* a;
        const char* b;
        const char* want;
    } cases[] = {
        {ACT_AND, "FF0F", "0F", "0F00"},
        {ACT_OR, "F0", "0F0F", "FF0F"},
        {ACT_XOR, "FF00", "0F", "F000"},
        {ACT_XOR, "", "", ""},
    };
    for (Case& c : cases) {
        Cell r;
        // The action is a template argument and must be known at compile time, so the table's
        // value is matched branch by branch.
        if (c.action == ACT_AND) r = test::call_stack<ACT_AND>(hex(c.a), hex(c.b));
        else if (c.action == ACT_OR) r = test::call_stack<ACT_OR>(hex(c.a), hex(c.b));
        else r = test::call_stack<ACT_XOR>(hex(c.a), hex(c.b));
        EXPECT_EQ(hex_of(r), c.want) << c.want;
    }
    EXPECT_EQ(error_of(test::raised([] { test::call_stack<ACT_XOR>(hex("00"), integer(1)); })),
              err::script::invalid_arg);
    Cell b = hex("00F0");
    Cell* same = binary::complement(&b);
    EXPECT_EQ(same, &b);
    EXPECT_EQ(hex_of(b), "FF0F") << "complement works on the binary itself";
}

TEST_F(RuntimeTest, BinaryComparesWholeAndAsPrefix) {
    Cell a = hex("0102"), b = hex("010203");
    // COMP_EQUAL answers 0 for equal and 1 for different, while COMP_LESSER gives an order: a
    // shorter binary that begins the longer one sorts first.
    EXPECT_EQ(binary::compare(&a, &b, COMP_EQUAL), 1);
    EXPECT_EQ(binary::compare(&a, &b, COMP_LESSER), -1);
    EXPECT_EQ(binary::compare(&b, &a, COMP_LESSER), 1);
    Cell c = hex("0102");
    EXPECT_EQ(binary::compare(&a, &c, COMP_EQUAL), 0);
    // The bytes are equal but the buffers are two, so COMP_SAME does not answer 0.
    EXPECT_EQ(binary::compare(&a, &c, COMP_SAME), -1);
    EXPECT_EQ(binary::compare(&a, &a, COMP_SAME), 0);
    Cell ff = hex("FF"), zero = hex("00");
    EXPECT_EQ(binary::compare(&ff, &zero, COMP_LESSER), 1) << "bytes compare unsigned";
    Cell s = text("\x01\x02");
    EXPECT_EQ(binary::compare(&a, &s, COMP_EQUAL), kNotComparable) << "compare takes binaries only";
    EXPECT_EQ(binary::compare_bytes(&a, &s, COMP_EQUAL, false), 0) << "the byte comparison reads text too";
    Cell prefix = hex("01"), empty = hex("");
    // The last argument asks for a prefix match: 010203 matches 01, and the bytes after it do not
    // count.
    EXPECT_EQ(binary::compare_bytes(&b, &prefix, COMP_EQUAL, true), 0);
    EXPECT_EQ(binary::compare_bytes(&prefix, &b, COMP_EQUAL, true), 1) << "fewer bytes left than the prefix";
    // An empty prefix matches any binary for equality, yet under COMP_LESSER the binary still
    // ranks above it.
    EXPECT_EQ(binary::compare_bytes(&b, &empty, COMP_EQUAL, true), 0);
    EXPECT_EQ(binary::compare_bytes(&b, &empty, COMP_LESSER, true), 1);
    EXPECT_TRUE(binary::match_value(&b, &prefix, COMP_EQUAL));
    Cell one = character(1);
    EXPECT_TRUE(binary::match_value(&b, &one, COMP_EQUAL));
    Cell none = test::none();
    // A value that cannot stand for bytes is simply no match; it raises nothing.
    EXPECT_FALSE(binary::match_value(&b, &none, COMP_EQUAL));
}

TEST_F(RuntimeTest, BinaryMoldsInLinesOfThirtyTwoBytes) {
    auto zeros = [](size_t n) { return hex(std::string(2 * n, '0')); };
    auto digits = [](size_t n) { return std::string(2 * n, '0'); };
    // Up to 30 bytes stay on one line; from 31 on the digits go on lines of their own, indented by
    // four spaces. A full line of 32 is followed by a break and indent at once, so 32 and 64 bytes
    // close with an indented brace but 31 and 33 do not. By their results, the first flag drops
    // the braces, the third keeps one line and the last number adds levels of indent.
    struct Case {
        size_t n;
        test::MoldFlags flags;
        std::string want;
    } cases[] = {
        {0, {}, "#{}"},
        {30, {}, "#{" + digits(30) + "}"},
        {31, {}, "#{\n    " + digits(31) + "\n}"},
        {32, {}, "#{\n    " + digits(32) + "\n    }"},
        {33, {}, "#{\n    " + digits(32) + "\n    " + digits(1) + "\n}"},
        {64, {}, "#{\n    " + digits(32) + "\n    " + digits(32) + "\n    }"},
        {33, {false, false, true, 0}, "#{" + digits(33) + "}"},
        {31, {true, false, false, 0}, "\n    " + digits(31) + "\n"},
        {31, {false, false, false, 1}, "#{\n        " + digits(31) + "\n    }"},
        {2, {true, false, false, 0}, "0000"},
    };
    for (Case& c : cases) EXPECT_EQ(test::molded_with(zeros(c.n), c.flags), c.want) << c.n;
    EXPECT_EQ(test::formed(hex("01AB")), "#{01AB}");
    // With a limit the output stops after the byte that spends the budget.
    EXPECT_EQ(test::molded_with(hex("010203"), {}, 5), "#{010");
    // The whole text has 9 characters, so a limit of 100 cuts nothing and the closing brace is
    // there.
    EXPECT_EQ(test::molded_with(hex("010203"), {}, 100), "#{010203}");
}

TEST_F(RuntimeTest, BinaryRoutinesForOtherModules) {
    const uint8_t data[] = {1, 2, 3};
    Cell* pushed = binary::load(data, 3);
    EXPECT_EQ(hex_of(*pushed), "010203");
    // The answer points at the pushed stack slot, so the cell is copied before the pop gives the
    // slot up.
    Cell b = *pushed;
    stack::pop(1);
    // Appending 01 02 gives 0102030102; then the single byte at data + 2, which is 03, goes in at
    // offset 1.
    binary::append_bytes(&b, data, 2);
    binary::insert_bytes(&b, 1, data + 2, 1);
    EXPECT_EQ(hex_of(b), "010302030102");
    b.data1 = 9;
    EXPECT_EQ(binary::rs_length(&b), 0u);
    EXPECT_EQ(b.data1, 6u) << "a head past the tail is repaired";
    // The offset counts from the buffer's head, not from the cell's index, which is now at the
    // tail.
    EXPECT_EQ(binary::byte_at(&b, 1), 3);
    Cell blk = test::block_of({});
    Cell* in = binary::load_in(data, 2, &blk);
    EXPECT_EQ(hex_of(*in), "0102");
    uint8_t byte = 0;
    // Append would write this character as UTF-8; set_byte has one byte to fill and cuts 0x141 to
    // 0x41.
    Cell c = character(0x141);
    binary::set_byte(&byte, &c);
    EXPECT_EQ(byte, 0x41) << "poke stores the low 8 bits";
    EXPECT_EQ(error_of(test::raised([&] { binary::set_byte(&byte, &blk); })), err::script::invalid_arg);
}

TEST_F(RuntimeTest, BinarySwapsHeadsWithTextAndBinaries) {
    Cell a = hex("0102"), b = hex("AA");
    string::swap(&a, &b);
    EXPECT_EQ(hex_of(a), "AA02");
    EXPECT_EQ(hex_of(b), "01");
    Cell s = text("xyz");
    // The first units change places: x goes into the binary as 78, and AA enters the text as
    // U+00AA, which is C2 AA in UTF-8.
    string::swap(&s, &a);
    EXPECT_EQ(test::utf8(s), "\xC2\xAAyz");
    EXPECT_EQ(hex_of(a), "7802");
    // U+20AC does not fit in a byte, so the swap is refused before either side is written.
    Cell wide = text("\xE2\x82\xAC");
    EXPECT_EQ(error_of(test::raised([&] { string::swap(&a, &wide); })), err::script::invalid_arg);
    EXPECT_EQ(hex_of(a), "7802");
}

// At most four bytes are read, highest first: 0102 is 1 * 256 + 2 = 258, and the 05 of the second
// row is ignored. No bytes give 0.
TEST_F(RuntimeTest, NumbersFromBinariesReadTheirFirstBytes) {
    struct Case {
        const char* bytes;
        int32_t want;
    } ints[] = {{"0102", 258}, {"0102030405", 16909060}, {"FFFFFFFF", -1}, {"", 0}};
    for (Case& c : ints) EXPECT_EQ(int32_t(test::made<ACT_TO>(TYPE_INTEGER, hex(c.bytes)).data2), c.want) << c.bytes;
    Cell one = test::made<ACT_TO>(TYPE_FLOAT, hex("3FF0000000000000"));
    EXPECT_EQ(cell::get_double(&one), 1.0);
    EXPECT_EQ(test::raised([] { test::made<ACT_TO>(TYPE_TIME, hex("01")); }).error, err::script::bad_to_arg);
    // A short binary fills the low end of the eight bytes, so 01 is the bit pattern 1, the
    // smallest positive double.
    Cell tiny = test::made<ACT_TO>(TYPE_FLOAT, hex("01"));
    EXPECT_EQ(cell::get_double(&tiny), 4.9406564584124654e-324);
}

TEST_F(RuntimeTest, BinaryFromIssuesAndBitsets) {
    // The issue's characters are read as base 16 digits, not as text, so a G is an error.
    EXPECT_EQ(hex_of(test::made<ACT_TO>(TYPE_BINARY, test::word_named("0aFF", TYPE_ISSUE))), "0AFF");
    EXPECT_EQ(hex_of(test::made<ACT_TO>(TYPE_BINARY, test::word_named("0a ;x", TYPE_ISSUE))), "0A") << "comments and spaces are allowed";
    EXPECT_EQ(test::raised([&] { test::made<ACT_TO>(TYPE_BINARY, test::word_named("0G", TYPE_ISSUE)); }).error,
              err::script::invalid_data);
    // A bitset is made by giving a binary cell the other type; its buffer is converted byte for
    // byte.
    Cell bits = hex("80FF");
    cell::set_type(&bits, TYPE_BITSET);
    bits.data1 = 0;
    EXPECT_EQ(hex_of(test::made<ACT_TO>(TYPE_BINARY, bits)), "80FF");
}

TEST_F(RuntimeTest, BinaryEditsFollowAnOwnerThatShortensTheSeries) {
    // The owner's handler empties the series when it hears of the edit.
    test::doubles::install();
    test::doubles::set_body([](const test::doubles::Call& call) {
        if (call.kind != interpreter::CALL_DEEP_CHANGE) return;
        ownership::Change action = test::doubles::change_of(&call.args[3]);
        // Reacts to the notices that come before the edit. Emptying the series at the later
        // notices too would wipe the bytes just written.
        if (action == ownership::Change::insert || action == ownership::Change::change) {
            SeriesBuffer* target = memory::buffer_of(call.args[2].data2);
            target->tail = target->head;
        }
    });
    gc::Roots roots;
    Cell b = hex("01020304");
    Cell owner_b = test::doubles::own(b);
    roots.add(&b);
    roots.add(&owner_b);
    // Index 3 is past the tail once the handler has run, so the insert must look at the series
    // again: it writes at 0 and ends at 0 + 2 = 2.
    b.data1 = 3;
    Cell v = hex("AABB");
    roots.add(&v);
    binary::append(&b, &v, -1, false, 1, false);
    EXPECT_EQ(hex_of(whole(b)), "AABB");
    EXPECT_EQ(b.data1, 2u);
    Cell c = hex("01020304");
    Cell owner_c = test::doubles::own(c);
    roots.add(&c);
    roots.add(&owner_c);
    c.data1 = 2;
    // The two bytes that `part` was to replace are gone by then, so the change has just the new
    // bytes to write.
    binary::change(&c, &v, 2, false, 1);
    EXPECT_EQ(hex_of(whole(c)), "AABB");
    // Takes the handler off, so that later edits do not find their series emptied.
    test::doubles::set_body(nullptr);
}

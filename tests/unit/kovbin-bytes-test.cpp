// The binary value format byte for byte: what each layout writes for a
// value, and that reading those bytes gives the value back (encoding the
// decoded value again gives the same bytes).
#include "tests/unit/kovbin-fixture.h"

using namespace kov;
using test::KovbinTest;

namespace {

struct Row {
    const char* expression;
    const char* records;  // hexadecimal
};

}  // namespace

// Compact records, after the 10-byte prefix.
TEST_F(KovbinTest, CompactRecordsOfScalarsAndSeries) {
    const Row rows[] = {
        {"5", "85"},
        {"64", "0B8001"},
        {"-1", "0B01"},
        {"-100", "0BC701"},
        {"2147483647", "0BFEFFFFFF0F"},
        {"-2147483648", "0BFFFFFFFF0F"},
        {"true", "C2"},
        {"false", "C3"},
        {"2.0", "4C04"},
        {"0.0", "4C00"},
        {"1.5", "0C000000000000F83F"},
        {"-0.0", "0C0000000000000080"},
        {"50%", "6664"},
        {"-50%", "6663"},
        {"12.5%", "26000000000000C03F"},
        {"1:00:00", "6BA038"},
        {"-1:00", "6B9F38"},
        {"1-Jan-2000", "2F8010A00F"},
        {"1-Jan-2000/10:00", "6F8010A10F000000000094E140"},
        {"\"abc\"", "070C616263"},
        {"next \"abc\"", "47010C616263"},
        {"to string! #{68C3A96C6C6F}", "071468E96C6C6F"},
        {"to string! #{68C3A96C6C6F}", "071468E96C6C6F"},
        {"\"\u20ac\"", "0705AC20"},
        {"\"\U0001F600\"", "070600F60100"},
        {"[1 2]", "05028182"},
        {"new-line [1 2] true", "0502C08182"},
        // words and small integers starting lines or not
        {"new-line/all [a 1 :a b:] true", "0504C00F00C081C01200C01001"},
        {"head new-line at new-line [a b 2 c:] true 3 true", "0504C00F000F01C0821002"},
        {"to paren! [1]", "060181"},
        {"1.2.3", "27010203"},
        {"1.2.3.4", "670401020304"},
        {"none", "03"},
        {"#{0102}", "29020102"},
        // image: width, height, then each pixel word least significant byte first
        {"make image! [2x1 #{FF000000FF00} #{0080}]", "3502010000FFFF00FF007F"},
        {"next make image! [1x1 #{010203}]", "75010101030201FF"},
        {"make image! [0x2]", "350002"},
    };
    for (const Row& row : rows) {
        Cell* v = value_of(row.expression);
        EXPECT_EQ(compact_records(v), row.records) << row.expression;
        std::vector<uint8_t> file = encode(v, true);
        Cell* back = decode_one(file);
        EXPECT_EQ(hex(encode(back, true)), hex(file)) << row.expression;
        EXPECT_EQ(mold(*back), mold(*v)) << row.expression;
    }
}

TEST_F(KovbinTest, CompactFileOfAnInteger) {
    EXPECT_EQ(hex(encode(value_of("5"), true)), "4B4F5642494E0201010185");
}

// Normal layout: the whole file, or its records after the 16-byte prefix.
TEST_F(KovbinTest, NormalLayoutRecords) {
    EXPECT_EQ(hex(encode(value_of("5"), false)), "4B4F5642494E0200" "01000000" "08000000" "0B000000" "05000000");
    const Row rows[] = {
        // the float's high half first, the record at an 8-byte offset
        {"1.5", "0C0000000000F83F00000000"},
        {"[1.5]", "050000000000000001000000000000000C0000000000F83F00000000"},
        {"\"abc\"", "070100000000000003000000" "61626300"},
        // image: the head, the size word (height high, width low), the pixel words
        {"next make image! [2x1 #{FF000000FF00} #{0080}]", "35000000" "01000000" "02000100" "0000FFFF00FF007F"},
        // a block that holds itself: the inner one is a reference to path [0]
        {"b: [] append/only b b", "05000000000000000100000005000800" "00000000FF0000000100000000000000"},
    };
    for (const Row& row : rows) {
        Cell* v = value_of(row.expression);
        std::vector<uint8_t> file = encode(v, false);
        EXPECT_EQ(hex(std::vector<uint8_t>(file.begin() + 16, file.end())), row.records) << row.expression;
        EXPECT_EQ(hex(encode(decode_one(file), false)), hex(file)) << row.expression;
    }
}

// A global word: bit 25, its symbol's index, its index in the global
// context; a symbol section of one text padded to 8 bytes.
TEST_F(KovbinTest, NormalLayoutGlobalWordAndSymbolSection) {
    Cell* w = value_of("'a");
    std::vector<uint8_t> file = encode(w, false);
    std::string index = hex(std::vector<uint8_t>{uint8_t(w->data3), uint8_t(w->data3 >> 8), uint8_t(w->data3 >> 16),
                                                 uint8_t(w->data3 >> 24)});
    EXPECT_EQ(hex(file), "4B4F5642494E0204" "01000000" "0C000000" "01000000" "08000000" "00000000"
                         "6100000000000000" "0F000002" "00000000" + index);
    Cell* back = decode_one(file);
    EXPECT_EQ(back->data1, w->data1);
    EXPECT_EQ(back->data3, w->data3);
}

// A map writes only its live entries; an object whose values are all
// unset! writes none (no "values follow" flag).
TEST_F(KovbinTest, MapsAndUnsetObjects) {
    Cell* m = value_of("m: #[a: 1 b: 2 c: 3] remove/key m 'b m");
    EXPECT_EQ(compact_records(m), "2804100081100183");
    EXPECT_EQ(mold(*decode_one(encode(m, false))), mold(*m));
    Cell* o = value_of("make object! [a: b: none unset 'a unset 'b]");
    std::string records = compact_records(o);
    EXPECT_NE(records.find("0E0A020001"), std::string::npos) << records;
    EXPECT_EQ(mold(*decode_one(encode(o, true))), mold(*o));
}

// The tables' rows for references: a block inside itself; two values of
// one string at different heads.
TEST_F(KovbinTest, ReferencesKeepSharing) {
    Cell* b = value_of("b: [1] append/only b b");
    std::vector<uint8_t> compact = encode(b, true), normal = encode(b, false);
    EXPECT_EQ(hex(compact), "4B4F5642494E02010107050281C1050100");
    EXPECT_EQ(hex(normal), "4B4F5642494E020001000000280000000500000000000000020000000B0000000100000005000800"
                           "00000000FF0000000100000000000000");
    for (const auto* file : {&compact, &normal}) {
        Cell* c = decode_one(*file);
        EXPECT_EQ(block::cell_at(c, 1)->data2, c->data2);  // same? c last c
    }
    Cell* blk = value_of("s: \"abc\" reduce [s next s]");
    std::vector<uint8_t> file = encode(blk, true);
    EXPECT_EQ(hex(file), "4B4F5642494E0201010D0502070C616263C14701020000");
    Cell* c = decode_one(file);
    word::set_value(word::load("c"), c);
    EXPECT_EQ(run("c/2"), "\"bc\"");
    EXPECT_EQ(run("append c/1 \"d\" c/2"), "\"bcd\"");
}

// [s s]: the second is a reference to path [0 0]. A function's body word
// is a reference to the function (path [0]), keyed by its context; an
// object inside its own field's block is a reference to the object.
TEST_F(KovbinTest, ReferencePaths) {
    EXPECT_EQ(compact_records(value_of("s: \"x\" reduce [s s]")), "0502070478C107020000");
    EXPECT_EQ(compact_records(value_of("func [a] [a]")), "1801010E05010005010F000501C14F00000100");
    std::string object = compact_records(value_of("o: make object! [b: none] o/b: reduce [o] o"));
    EXPECT_EQ(object.substr(0, 2), "20");  // then its class id
    EXPECT_EQ(object.substr(object.size() - 20), "0E1A01000501C1200100") << object;
}

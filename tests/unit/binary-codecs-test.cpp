/*
 * Holds the base 64, 58, 16 and 2 codecs to fixed texts in both directions. The encode helper
 * reads the length off the end pointer an encoder returns. The decode helper stores code points in
 * units of 1, 2 or 4 bytes and turns a zero node into "<fail>", so one table can list results and
 * refusals side by side.
 */
#include <string>
#include <vector>

#include "datatypes/binary.h"
#include "tests/unit/further-fixture.h"

using namespace kov;
using kov::test::RuntimeTest;

namespace {

using Encoder = uint8_t* (*)(uint8_t*, const uint8_t*, uint32_t);
using Decoder = Node (*)(const uint8_t*, uint32_t, uint32_t);

std::string encode(Encoder e, const std::string& data) {
    // Base 2 is the longest form at eight digits a byte, so this size does for the other bases
    // too.
    std::vector<uint8_t> out(data.size() * 8 + 8);
    uint8_t* end = e(out.data(), reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
    return std::string(reinterpret_cast<char*>(out.data()), size_t(end - out.data()));
}

// Decodes the code points stored in the given unit; "<fail>" when the text
// is not valid.
std::string decode(Decoder d, const std::u32string& text, uint32_t unit = 1) {
    // The spare byte gives the decoder a real address when the text is empty.
    std::vector<uint8_t> units(text.size() * unit + 1);
    for (size_t i = 0; i < text.size(); i++) {
        uint32_t cp = text[i];
        // Takes the low bytes of the code point, which holds on a little-endian machine. A code
        // point too big for the unit is cut: U+1F600 in one byte would become 0.
        std::memcpy(units.data() + i * unit, &cp, unit);
    }
    Node n = d(units.data(), uint32_t(text.size()), unit);
    // An empty result still has a node, so "" and "<fail>" stay apart.
    if (!n) return "<fail>";
    SeriesBuffer* b = memory::buffer_of(n);
    return std::string(reinterpret_cast<char*>(b->head_ptr()), b->used());
}

// Widens char by char, so the text must be ASCII; a negative char would turn into a huge code
// point.
std::u32string wide(const std::string& s) { return std::u32string(s.begin(), s.end()); }

}  // namespace

TEST_F(RuntimeTest, Base64FollowsTheStandardVectorsBothWays) {
    const char* vectors[][2] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (auto& v : vectors) {
        EXPECT_EQ(encode(binary::encode_base64, v[0]), v[1]);
        for (uint32_t unit : {1u, 2u, 4u}) EXPECT_EQ(decode(binary::decode_base64, wide(v[1]), unit), v[0]) << v[1];
    }
    std::string all;
    for (int i = 0; i < 256; i++) all.push_back(char(i));
    EXPECT_EQ(decode(binary::decode_base64, wide(encode(binary::encode_base64, all))), all);
}

TEST_F(RuntimeTest, Base64DecodingSkipsMarksAndComments) {
    // One digit carries six bits, too few for a byte, so "T===" fails while "TQ==" gives one byte.
    struct Case {
        std::u32string text;
        std::string want;
    } cases[] = {
        {U"TW Fu", "Man"},
        {U"T\tW\n'F\ru", "Man"},
        {U"TW;comment\nFu", "Man"},
        {U"TWFu;comment to the end", "Man"},
        {U"TWE=", "Ma"},
        {U"TQ==", "M"},
        {U"TQ", ""},              // pending digits without padding are dropped
        {U"TWE=garbage!", "Ma"},  // nothing after the padding is read
        {U"T===", "<fail>"},
        {U"=", "<fail>"},
        {U"TW-u", "<fail>"},
        {U"TW_u", "<fail>"},
        {U"TW\vFu", "<fail>"},
        {U"TW\u00E9Fu", "<fail>"},
        {U"TW\U0001F600Fu", "<fail>"},
    };
    for (Case& c : cases)
        for (uint32_t unit : {1u, 2u, 4u}) {
            if (unit == 1 && c.text.find(U'\U0001F600') != std::u32string::npos) continue;
            EXPECT_EQ(decode(binary::decode_base64, c.text, unit), c.want) << unit;
        }
}

TEST_F(RuntimeTest, Base16ReadsBothCasesAndDropsAnUnpairedDigit) {
    EXPECT_EQ(encode(binary::encode_base16, "foobar"), "666F6F626172");
    EXPECT_EQ(encode(binary::encode_base16, "\x0A\xFF"), "0AFF");
    // Digits pair up across blanks and comments: the comment in the fourth row ends at the line
    // break and B completes AB. ABC gives AB and drops C.
    struct Case {
        std::u32string text;
        std::string want;
    } cases[] = {
        {U"666F6F626172", "foobar"},
        {U"0aFf", "\x0A\xFF"},
        {U"ABC", "\xAB"},
        {U"A;comment\nB", "\xAB"},
        {U"A B\t\nC D", "\xAB\xCD"},
        {U"", ""},
        {U"AG", "<fail>"},
        {U"A\u00C9", "<fail>"},
        {U"AB;", "\xAB"},
    };
    for (Case& c : cases)
        for (uint32_t unit : {1u, 2u, 4u}) EXPECT_EQ(decode(binary::decode_base16, c.text, unit), c.want) << unit;
}

TEST_F(RuntimeTest, Base58IsTheBigNumberEncoding) {
    // Each leading zero byte becomes one "1", the digit for 0, and the rest is one big number: 00
    // 00 01 gives "11" and then "2", the digit for 1.
    struct Case {
        std::string data;
        std::string text;
    } cases[] = {
        {std::string("\0\0\1", 3), "112"},
        {"Hello World!", "2NEpo7TZRRrLZSi2U"},
        {std::string("\0\0\x28\x7F\xB4\xCD", 6), "11233QC4"},
        {"The quick brown fox jumps over the lazy dog.",
         "USm3fpXnKG5EUBx2ndxBDMPVciP5hGey2Jh4NDv6gmeo1LkMeiKrLJUUBk6Z"},
        {"", ""},
        {std::string("\0", 1), "1"},
    };
    for (Case& c : cases) {
        EXPECT_EQ(encode(binary::encode_base58, c.data), c.text);
        for (uint32_t unit : {1u, 2u, 4u}) EXPECT_EQ(decode(binary::decode_base58, wide(c.text), unit), c.data);
    }
    EXPECT_EQ(decode(binary::decode_base58, U"0"), "<fail>");
    EXPECT_EQ(decode(binary::decode_base58, U"I"), "<fail>");
    EXPECT_EQ(decode(binary::decode_base58, U"l"), "<fail>");
    EXPECT_EQ(decode(binary::decode_base58, U"1 1\n2"), std::string("\0\0\1", 3));
    // The 0 after U+00E9 would fail if it were read, so this result needs the reading to stop
    // before it.
    EXPECT_EQ(decode(binary::decode_base58, U"112\u00E90"), std::string("\0\0\1", 3))
        << "a code point above 127 ends the input";
}

TEST_F(RuntimeTest, Base2ReadsWholeBytesOnly) {
    EXPECT_EQ(encode(binary::encode_base2, "A\x80"), "0100000110000000");
    EXPECT_EQ(decode(binary::decode_base2, U"0100 0001"), "A");
    EXPECT_EQ(decode(binary::decode_base2, U"0100;x\n0001"), "A");
    EXPECT_EQ(decode(binary::decode_base2, U""), "");
    // Seven digits fail here, where base 16 drops an unpaired digit.
    EXPECT_EQ(decode(binary::decode_base2, U"0100000"), "<fail>");
    EXPECT_EQ(decode(binary::decode_base2, U"01000002"), "<fail>");
    EXPECT_EQ(decode(binary::decode_base2, U"0100000\u00B9"), "<fail>");
}

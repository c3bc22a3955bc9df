/*
 * Checks the conversions between UTF-8, UTF-16LE and strings whose characters take 1, 2 or 4 bytes
 * each. Two decoders are under test: the counting one, which accepts well-formed UTF-8 only, and
 * the checked one, which also lets some encoded surrogates through, refuses U+FFFE and raises on
 * bad bytes. Both are measured against `reference`, a plain decoder written out here. The loading
 * tests wrap the loaded node in a string cell and compare its code points, its unit and the count
 * of leftover bytes. Random inputs use fixed seeds, so a failing round can be repeated.
 */
#include "runtime/unicode.h"

#include <memory>
#include <random>
#include <string>

#include "tests/unit/text-fixture.h"

using namespace kov;
using kov::test::RuntimeTest;

namespace {

using Bytes = std::vector<uint8_t>;

// The well-formed byte sequences of the Unicode standard (Table 3-7),
// decoded; -1 when the sequence is not exactly one well-formed character.
int32_t reference(const Bytes& s) {
    auto in = [](uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; };
    size_t n = s.size();
    if (n == 1) return s[0] < 0x80 ? s[0] : -1;
    // Leads C0 and C1 are left out because they could only spell values below 0x80, which fit in
    // one byte. C3 A9 decodes as 3 << 6 | 0x29 = 0xE9.
    if (n == 2) return in(s[0], 0xC2, 0xDF) && in(s[1], 0x80, 0xBF) ? (s[0] & 0x1F) << 6 | (s[1] & 0x3F) : -1;
    if (n == 3) {
        // The second byte has a narrower range after two leads: E0 needs at least A0, or the value
        // would fit in two bytes, and ED stops at 9F, or it would be a surrogate. E2 82 AC gives
        // 0x2000 | 0x80 | 0x2C = 0x20AC.
        bool ok = (s[0] == 0xE0 && in(s[1], 0xA0, 0xBF)) || (in(s[0], 0xE1, 0xEC) && in(s[1], 0x80, 0xBF)) ||
                  (s[0] == 0xED && in(s[1], 0x80, 0x9F)) || (in(s[0], 0xEE, 0xEF) && in(s[1], 0x80, 0xBF));
        if (!ok || !in(s[2], 0x80, 0xBF)) return -1;
        return (s[0] & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F);
    }
    if (n == 4) {
        // F0 needs a second byte of at least 90 to reach 0x10000, and F4 must stop at 8F to stay
        // within 0x10FFFF.
        bool ok = (s[0] == 0xF0 && in(s[1], 0x90, 0xBF)) || (in(s[0], 0xF1, 0xF3) && in(s[1], 0x80, 0xBF)) ||
                  (s[0] == 0xF4 && in(s[1], 0x80, 0x8F));
        if (!ok || !in(s[2], 0x80, 0xBF) || !in(s[3], 0x80, 0xBF)) return -1;
        return (s[0] & 0x07) << 18 | (s[1] & 0x3F) << 12 | (s[2] & 0x3F) << 6 | (s[3] & 0x3F);
    }
    return -1;
}

// The counting decoder accepts the whole input as one character.
int32_t counted(const Bytes& s) {
    int32_t cp;
    const uint8_t* end = unicode::decode_utf8_char(s.data(), s.data() + s.size(), &cp);
    // A decoder that stops early has found a shorter character, so `41 42` gives -1 here, just as
    // `reference` refuses it as a two-byte sequence.
    return end == s.data() + s.size() ? cp : -1;
}

// The checked decoder over exactly the input: the code point, -1 when
// incomplete or shorter than the input, -2 when it raised.
int32_t checked(const Bytes& s) {
    // `available` goes in as the number of readable bytes and comes back as the number used, which
    // is why it is compared with the input size afterwards.
    int32_t available = int32_t(s.size());
    try {
        int32_t cp = unicode::decode_utf8_char_checked(s.data(), &available);
        return cp >= 0 && size_t(available) == s.size() ? cp : -1;
    } catch (const Throw&) {
        return -2;
    }
}

// Every input of 1-3 bytes, and every 4-byte lead with every second byte
// followed by continuation tails.
template <typename Visit>
void each_short_sequence(Visit visit) {
    for (int a = 0; a < 256; a++) {
        visit(Bytes{uint8_t(a)});
        for (int b = 0; b < 256; b++) {
            visit(Bytes{uint8_t(a), uint8_t(b)});
            for (int c = 0; c < 256; c++) visit(Bytes{uint8_t(a), uint8_t(b), uint8_t(c)});
        }
    }
    // The XOR with 0x3F turns 80 into BF and BF into 80, so the tails are 80 BF and BF 80. Both
    // are valid continuations, which leaves the verdict to the lead and the second byte.
    for (int a = 0xF0; a < 0x100; a++)
        for (int b = 0; b < 256; b++)
            for (uint8_t tail : {0x80, 0xBF}) visit(Bytes{uint8_t(a), uint8_t(b), tail, uint8_t(tail ^ 0x3F)});
}

// `unit` receives the bytes per character of the loaded string, and `remainder` the number of
// bytes left over from a sequence cut off at the end of the input.
std::u32string load(const Bytes& b, uint32_t* unit = nullptr, uint32_t* remainder = nullptr, bool crlf = false) {
    Node node = unicode::load_utf8(b.data(), uint32_t(b.size()), 0, remainder, crlf);
    Cell s;
    cell::make(&s, TYPE_STRING, 0, node);
    if (unit) *unit = test::unit_of(s);
    return test::code_points(s);
}

std::u32string load16(const Bytes& b, bool cr_drop) {
    // The length is given in 16-bit units, not bytes, so an odd last byte is left out.
    Node node = unicode::load_utf16le(b.data(), uint32_t(b.size() / 2), nullptr, cr_drop);
    Cell s;
    cell::make(&s, TYPE_STRING, 0, node);
    return test::code_points(s);
}

}  // namespace

TEST_F(RuntimeTest, CountingDecoderAcceptsExactlyWellFormedUtf8) {
    size_t mismatches = 0;
    each_short_sequence([&](const Bytes& s) {
        int32_t want = reference(s), got = counted(s);
        // Every mismatch is counted but only the first five are printed, since nearly 17 million
        // inputs pass through here. The comparison must stay on the left of `&&`, or matching
        // inputs would be counted as well.
        if (want != got && mismatches++ < 5) ADD_FAILURE() << "bytes " << std::hex << int(s[0]) << " len " << s.size();
    });
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(RuntimeTest, LeadByteClassGivesItsPayloadBits) {
    for (int b = 0; b < 256; b++) {
        uint8_t cls = unicode::kUtf8Automaton[b];
        // The class of a lead byte doubles as the shift that strips its length marker: for C3 the
        // result must be 3, for F4 it must be 4. A change to the class numbers has to keep this
        // property.
        uint8_t payload = uint8_t((0xFF >> cls) & b);
        int len = b < 0x80 ? 1 : unicode::utf8_lead_length(uint8_t(b));
        int want = len == 1 ? b : b <= 0xDF ? b & 0x1F : b <= 0xEF ? b & 0x0F : b & 0x07;
        // C0, C1 and F5 upward start no well-formed character, and 80 to BF only continue one, so
        // their classes are not held to the payload rule.
        bool lead = b < 0x80 || (b >= 0xC2 && b <= 0xF4);
        if (lead) {
            EXPECT_EQ(payload, want) << b;
        }
    }
}

TEST_F(RuntimeTest, CheckedDecoderAcceptsWellFormedPlusOuterSurrogatesMinusFFFE) {
    // Every 1- and 2-byte input, every 4-byte lead and second byte, and the
    // 3-byte leads with every continuation byte and the bytes around them.
    std::vector<uint8_t> near;
    // The 64 continuation bytes and six others make 70 values. With 16 leads that is 78,400
    // three-byte inputs, where a full sweep would need 16 million.
    for (int b = 0x80; b <= 0xBF; b++) near.push_back(uint8_t(b));
    for (uint8_t b : {0x00, 0x41, 0x7F, 0xC0, 0xE0, 0xFF}) near.push_back(b);
    std::vector<Bytes> inputs;
    for (int a = 0; a < 256; a++) {
        inputs.push_back({uint8_t(a)});
        for (int b = 0; b < 256; b++) inputs.push_back({uint8_t(a), uint8_t(b)});
    }
    for (int a = 0xE0; a <= 0xEF; a++)
        for (uint8_t b : near)
            for (uint8_t c : near) inputs.push_back({uint8_t(a), b, c});
    for (int a = 0xF0; a < 0x100; a++)
        for (int b = 0; b < 256; b++) inputs.push_back({uint8_t(a), uint8_t(b), 0x80, 0xBF});
    size_t mismatches = 0;
    for (const Bytes& s : inputs) {
        int32_t want = reference(s);
        // Encoded surrogates outside 0xDC00-0xDCFF are accepted too.
        if (s.size() == 3 && s[0] == 0xED && s[1] >= 0xA0 && s[1] <= 0xBF && s[2] >= 0x80 && s[2] <= 0xBF) {
            // `reference` refuses all surrogates, so the expected value is rebuilt here. ED A0 80
            // gives 0xD000 | 0x20 << 6 = 0xD800, which is accepted; ED B0 80 gives 0xDC00, which
            // is not.
            int32_t cp = 0xD000 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F);
            want = cp >= 0xDC00 && cp <= 0xDCFF ? -1 : cp;
        }
        // U+FFFE is well-formed as EF BF BE and passes `reference`, but the checked decoder
        // refuses it.
        if (want == 0xFFFE) want = -1;
        int32_t got = checked(s);
        // For a rejected input any negative result will do, since the decoder may either call it
        // incomplete (-1) or raise (-2).
        bool same = want >= 0 ? got == want : got < 0;
        if (!same && mismatches++ < 5) ADD_FAILURE() << "bytes " << std::hex << int(s[0]) << " " << int(s.size() > 1 ? s[1] : 0);
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(RuntimeTest, CheckedDecoderRaisesWithAtMostTheAvailableBytes) {
    // In order: a lone continuation byte, a byte that is never a lead, a lead followed by a
    // letter, U+DC00, a value past U+10FFFF, U+FFFE, and three overlong forms of U+0000.
    const Bytes rejected[] = {{0x80}, {0xFF}, {0xC3, 0x41}, {0xED, 0xB0, 0x80}, {0xF4, 0x90, 0x80, 0x80},
                              {0xEF, 0xBF, 0xBE}, {0xC0, 0x80}, {0xE0, 0x80, 0x80}, {0xF0, 0x80, 0x80, 0x80}};
    for (const Bytes& s : rejected) {
        Throw t = test::raised([&] {
            int32_t available = int32_t(s.size());
            unicode::decode_utf8_char_checked(s.data(), &available);
        });
        EXPECT_EQ(t.error, err::access::invalid_utf8);
        ASSERT_EQ(t.arg_count, 1);
        EXPECT_EQ(test::bytes_of(t.args[0]), s) << "the error holds the sequence's bytes, no more";
    }
    Bytes surrogate = {0xED, 0xA0, 0x80};
    EXPECT_EQ(checked(surrogate), 0xD800);
    // E2 82 is the start of a euro sign. Returning -1 instead of raising lets a caller tell text
    // that needs more bytes from text that is wrong.
    Bytes cut = {0xE2, 0x82};
    int32_t available = 2;
    EXPECT_EQ(unicode::decode_utf8_char_checked(cut.data(), &available), -1) << "incomplete is no error";
}

TEST_F(RuntimeTest, CountingAndSkippingStopAtTheEnd) {
    Bytes s = {0x61, 0xE2, 0x82, 0xAC, 0xE2, 0x82};  // a, euro sign, a cut-off sequence
    const uint8_t* end = s.data() + s.size();
    // The cut-off sequence counts as one, next to `a` and the euro sign.
    EXPECT_EQ(unicode::count_codepoints(s.data(), end), 3u);
    EXPECT_EQ(unicode::count_codepoints(s.data(), s.data() + 3), 2u) << "a range ending inside a sequence";
    // Two code points are `a` with 1 byte and the euro sign with 3, so the pointer moves by 4.
    // Asking for more than there are stops at the end.
    EXPECT_EQ(unicode::skip_codepoints(s.data(), end, 2), s.data() + 4);
    EXPECT_EQ(unicode::skip_codepoints(s.data(), end, 10), end);
    // An encoded surrogate: two rejected sequences when counted, one code
    // point when loaded.
    Bytes surrogate = {0xED, 0xA0, 0x80};
    EXPECT_EQ(unicode::count_codepoints(surrogate.data(), surrogate.data() + 3), 2u);
    EXPECT_EQ(load(surrogate), std::u32string(1, char32_t(0xD800)));
}

TEST_F(RuntimeTest, RandomBytesStayWithinTheirBounds) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 40000; round++) {
        // The first 30000 rounds cycle through lengths 0 to 8, where most boundary cases lie. The
        // rest use 200 to 2199 bytes.
        size_t n = round < 30000 ? round % 9 : 200 + rng() % 2000;
        // Exact-size heap copies let the sanitizer catch any read past the end.
        std::unique_ptr<uint8_t[]> data(new uint8_t[n ? n : 1]);
        // One byte in four is forced to 80 or above, which makes multi-byte and broken sequences
        // more frequent than evenly spread bytes would.
        for (size_t i = 0; i < n; i++) data[i] = uint8_t(rng() % 4 ? rng() : 0x80 | (rng() & 0x7F));
        const uint8_t* end = data.get() + n;
        uint32_t count = unicode::count_codepoints(data.get(), end);
        EXPECT_LE(count, n);
        EXPECT_EQ(unicode::skip_codepoints(data.get(), end, count + 1), end);
        try {
            uint32_t left = 0;
            unicode::load_utf8(data.get(), uint32_t(n), 0, &left, round & 1);
            // The longest sequence is four bytes, so an incomplete one at the end can leave at
            // most three.
            EXPECT_LE(left, 3u);
        } catch (const Throw& t) {
            EXPECT_EQ(t.error, err::access::invalid_utf8);
            EXPECT_LE(test::bytes_of(t.args[0]).size(), 4u);
        }
        // This call stands outside the `try`: any 16-bit units, lone surrogates included, have to
        // load without raising.
        unicode::load_utf16le(data.get(), uint32_t(n / 2), nullptr, round & 1);
    }
}

TEST_F(RuntimeTest, Utf8LoadingChoosesTheSmallestUnit) {
    // A byte-order mark is dropped only at the very start; after `A` it stays as U+FEFF and forces
    // a 2-byte unit. The unit follows the widest character: 1 byte up to 0xFF, 2 up to 0xFFFF,
    // else 4. An incomplete tail such as F0 9F 98 is not loaded, and its three bytes are reported
    // as the remainder.
    struct Case {
        Bytes in;
        std::u32string want;
        uint32_t unit;
        uint32_t remainder;
        bool crlf;
    } cases[] = {
        {{0xEF, 0xBB, 0xBF}, U"", 1, 0, false},
        {{0x41, 0xEF, 0xBB, 0xBF}, U"A\uFEFF", 2, 0, false},
        {{0xC3, 0xA9}, U"\u00E9", 1, 0, false},
        {{0xE2, 0x82, 0xAC}, U"\u20AC", 2, 0, false},
        {{0xF0, 0x9F, 0x98, 0x80}, U"\U0001F600", 4, 0, false},
        {{0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}, U"a\u00E9\u20AC\U0001F600", 4, 0, false},
        {{0x61, 0x0D, 0x0A, 0x62, 0x0D, 0x63}, U"a\nb\nc", 1, 0, true},
        {{0x61, 0x0D, 0x0A, 0x62, 0x0D, 0x63}, U"a\r\nb\rc", 1, 0, false},
        {{0x61, 0xC3}, U"a", 1, 1, false},
        {{0x61, 0xF0, 0x9F, 0x98}, U"a", 1, 3, false},
        {{}, U"", 1, 0, false},
    };
    for (const Case& c : cases) {
        // The 99 shows whether the loader really writes the remainder: a count left untouched
        // would not pass for 0.
        uint32_t unit = 0, remainder = 99;
        EXPECT_EQ(load(c.in, &unit, &remainder, c.crlf), c.want);
        EXPECT_EQ(unit, c.unit);
        EXPECT_EQ(remainder, c.remainder);
    }
    // A long text whose later code points need 2 then 4 bytes grows as it goes.
    std::string mixed(3000, 'x');
    mixed += "\xE2\x82\xAC";
    mixed += std::string(3000, 'y');
    mixed += "\xF0\x9F\x98\x80";
    std::u32string got = load(Bytes(mixed.begin(), mixed.end()));
    // 3000 + 1 + 3000 + 1 characters. The size is asserted first so that the index 6001 below is
    // in range.
    ASSERT_EQ(got.size(), 6002u);
    EXPECT_EQ(got[3000], U'\u20AC');
    EXPECT_EQ(got[6001], U'\U0001F600');
}

// Loading reads runs of ASCII eight bytes at a time: texts of ASCII runs of
// every length about that width, CRs (alone, before LF, at a run's edge) and
// characters of every width, cut at every end, load as a character-by-
// character reading gives them: the same code points, unit and remainder.
TEST_F(RuntimeTest, Utf8LoadingOfAsciiRunsMatchesReadingByCharacter) {
    // The order matters: the first three pieces are the line-end ones, and every third round draws
    // from those alone, so its text stays pure ASCII.
    const std::vector<Bytes> pieces = {
        {0x0D}, {0x0D, 0x0A}, {0x0A}, {0xC3, 0xA9}, {0xE2, 0x82, 0xAC}, {0xF0, 0x9F, 0x98, 0x80}, {0x7F}, {0x00},
    };
    std::mt19937 rng(34);
    for (int round = 0; round < 3000; round++) {
        Bytes text;
        // Mostly ASCII, with a wide character late in some texts.
        while (text.size() < size_t(round % 70)) {
            uint32_t run = rng() % 20;
            for (uint32_t i = 0; i < run; i++) text.push_back(uint8_t('a' + rng() % 26));
            const Bytes& piece = pieces[rng() % (round % 3 == 0 ? 3 : pieces.size())];
            text.insert(text.end(), piece.begin(), piece.end());
        }
        // The reference: one character at a time.
        bool crlf = round & 1;
        std::u32string want;
        uint32_t widest = 0, want_left = 0;
        for (size_t i = 0; i < text.size();) {
            // The lead byte alone gives the length, which holds because the text is put together
            // from whole, well-formed characters.
            size_t n = text[i] < 0x80 ? 1 : text[i] < 0xE0 ? 2 : text[i] < 0xF0 ? 3 : 4;
            if (i + n > text.size()) {
                want_left = uint32_t(text.size() - i);
                break;
            }
            int32_t cp = reference(Bytes(text.begin() + long(i), text.begin() + long(i + n)));
            ASSERT_GE(cp, 0);
            i += n;
            if (crlf && cp == 13) {
                // A CR before LF is skipped and the LF that follows supplies the newline, so the
                // pair becomes one character. A lone CR turns into LF itself.
                if (i < text.size() && text[i] == 10) continue;
                cp = 10;
            }
            want += char32_t(cp);
            widest = std::max(widest, uint32_t(cp));
        }
        // The same thresholds as the loader's: 0xFF is the last value for 1-byte units, 0xFFFF the
        // last for 2-byte units.
        uint32_t want_unit = widest > 0xFFFF ? 4 : widest > 0xFF ? 2 : 1;
        // Cut inside the last character too, for the remainder.
        for (size_t cut : {text.size(), text.size() ? text.size() - 1 : 0}) {
            Bytes part(text.begin(), text.begin() + long(cut));
            if (cut != text.size()) {
                // Removing an ASCII byte takes away a whole character and leaves no broken
                // sequence, so there is no remainder to check.
                if (text.back() < 0x80) continue;  // no character is cut
                // The cut loses only the last character (and its CR folding).
                uint32_t unit = 0, left = 99;
                std::u32string got = load(part, &unit, &left, crlf);
                // Only a prefix of the expected text is compared, since the character that was cut
                // is missing; its leading bytes must show up in `left`.
                EXPECT_EQ(got, want.substr(0, got.size())) << round;
                EXPECT_GT(left, 0u) << round;
                continue;
            }
            uint32_t unit = 0, left = 99;
            EXPECT_EQ(load(part, &unit, &left, crlf), want) << round;
            EXPECT_EQ(unit, want_unit) << round;
            EXPECT_EQ(left, want_left) << round;
        }
    }
}

TEST_F(RuntimeTest, LoadingIntoAStringReplacesItsContent) {
    Cell s = test::units(U"old text", 2);
    Bytes in = {0x68, 0x69};
    // In spite of its name the call leaves just `hi` in the string, not `old texthi`. One-byte
    // units would be enough for that text, but the string was built with two.
    unicode::append_utf8(in.data(), 2, &s, nullptr);
    EXPECT_EQ(test::code_points(s), U"hi");
    EXPECT_EQ(test::unit_of(s), 2u) << "a target keeps its unit";
}

TEST_F(RuntimeTest, Utf16LoadingPairsSurrogatesAndKeepsLoneOnes) {
    // D83D DE00 combine as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, while half a pair is kept as
    // it is. `cr_drop` removes every CR, even one with no LF after it, unlike the UTF-8 loader's
    // folding, which turns a lone CR into LF.
    struct Case {
        Bytes in;
        bool cr_drop;
        std::u32string want;
    } cases[] = {
        {{0x3D, 0xD8, 0x00, 0xDE}, false, U"\U0001F600"},
        {{0x00, 0xDC}, false, std::u32string(1, char32_t(0xDC00))},
        {{0x0D, 0x00, 0x0A, 0x00}, true, U"\n"},
        {{0x0D, 0x00}, true, U""},
        {{0x3D, 0xD8}, false, std::u32string(1, char32_t(0xD83D))},
        {{0x3D, 0xD8, 0x41, 0x00}, false, std::u32string{char32_t(0xD83D), U'A'}},
        {{0x41, 0x00, 0x0D, 0x00, 0xAC, 0x20}, true, U"A\u20AC"},
        {{0x41, 0x00, 0x0D, 0x00, 0xAC, 0x20}, false, U"A\r\u20AC"},
        {{}, false, U""},
    };
    for (const Case& c : cases) EXPECT_EQ(load16(c.in, c.cr_drop), c.want);

    // From a cell's scratch into the cell's own series, which must grow.
    Cell s = test::text("a");
    Bytes wide = {0x3D, 0xD8, 0x00, 0xDE, 0x42, 0x00};
    std::memcpy(memory::scratch_bytes(&s, wide.size()), wide.data(), wide.size());
    // With no source pointer the three units are read from the scratch space of `s`, so the bytes
    // must have been copied there first. The first two units form one character, which gives two
    // in all.
    unicode::load_utf16le(nullptr, 3, &s, false);
    EXPECT_EQ(test::code_points(s), U"\U0001F600B");
}

TEST_F(RuntimeTest, EncodingRespectsLimitsAndRooms) {
    Cell empty = test::text("");
    // `length` works both ways: it goes in as a limit in characters, with -1 for none, and comes
    // back as the number of bytes written.
    int length = -1;
    EXPECT_STREQ(unicode::to_utf8(&empty, &length), "");
    EXPECT_EQ(length, 0);

    Cell s = test::text("h\xC3\xA9l");
    // Two characters, `h` and the accented `e`, take 1 + 2 = 3 bytes.
    length = 2;
    EXPECT_STREQ(unicode::to_utf8(&s, &length), "h\xC3\xA9");
    EXPECT_EQ(length, 3);

    uint8_t out[8] = {};
    // The bound counts bytes and may split a character: with room for 2, the euro sign loses its
    // AC and the byte behind the room is left alone.
    EXPECT_EQ(unicode::encode_utf8_bounded(0x20AC, out, 2), 2);
    EXPECT_EQ(out[0], 0xE2);
    EXPECT_EQ(out[1], 0x82);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(unicode::encode_utf8_bounded(0x20AC, out, 0), 0);

    Cell euro = test::text("a\xE2\x82\xAC");
    // The 0x55 filling makes a write past the room visible: the fourth byte must still hold it
    // afterwards.
    std::memset(out, 0x55, sizeof out);
    // With the last argument true, one of the 3 bytes is kept for the NUL, and the returned 2 does
    // not include it.
    EXPECT_EQ(unicode::write_utf8_bounded(&euro, out, 3, 0, true), 2u) << "room for a, E2 and the NUL";
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x61, 0xE2, 0x00, 0x55}));
    EXPECT_EQ(unicode::write_utf8(&euro, out, 1, false), 1u);
    // One byte for `a` and three for the euro sign; the 2 is the unit the string is stored in.
    EXPECT_EQ(unicode::utf8_size(test::head(euro), test::tail(euro), 2), 4u);
}

TEST_F(RuntimeTest, CodePointsOutsideUnicodeRaiseInvalidChar) {
    uint8_t out[4];
    // One past the highest code point, and two negative values that would be huge if taken as
    // unsigned. The error carries the value, cast back to signed for the comparison.
    for (int32_t cp : {0x110000, -1, INT32_MIN}) {
        Throw t = test::raised([&] { unicode::encode_utf8(cp, out); });
        EXPECT_EQ(t.error, err::script::invalid_char);
        ASSERT_EQ(t.arg_count, 1);
        EXPECT_EQ(int32_t(t.args[0].data2), cp);
        EXPECT_EQ(test::raised([&] { unicode::utf8_char_size(cp); }).error, err::script::invalid_char);
    }
    EXPECT_EQ(unicode::utf8_char_size(0x10FFFF), 4);
}

TEST_F(RuntimeTest, WideningKeepsCodePoints) {
    Cell s = test::units(U"abc", 1);
    SeriesBuffer* b = unicode::widen_1_to_4(string::buffer(&s));
    // `used` counts bytes: three characters of 4 bytes each.
    EXPECT_EQ(b->used(), 12u);
    EXPECT_EQ(test::code_points(s), U"abc");
    Cell t = test::units(U"\u00E9\u20AC", 2);
    unicode::widen_2_to_4(string::buffer(&t));
    EXPECT_EQ(test::code_points(t), U"\u00E9\u20AC");
    EXPECT_EQ(test::unit_of(t), 4u);
}

// The bytes a script may be loaded from as they are: exactly those whose
// text, read with CR LF folding, spells the same bytes again.
TEST_F(RuntimeTest, BytesReadAsIsAreThoseTheirTextSpellsAgain) {
    // This states the rule the slow way: load, encode again, compare. A dropped byte-order mark, a
    // folded CR, a remainder or a raised error each make the answer false.
    auto spelled_again = [](const Bytes& b) {
        try {
            uint32_t left = 0;
            std::u32string text = load(b, nullptr, &left, true);
            if (left != 0) return false;
            Bytes again;
            for (char32_t cp : text) {
                // Four bytes are enough for any code point; `encode_utf8` returns how many of them
                // it filled, and only those are appended.
                uint8_t bytes[4];
                int n = unicode::encode_utf8(int32_t(cp), bytes);
                again.insert(again.end(), bytes, bytes + n);
            }
            return again == b;
        } catch (const Throw&) {
            return false;
        }
    };
    auto hex = [](const Bytes& b) {
        std::string out;
        for (uint8_t x : b) out += "0123456789ABCDEF"[x >> 4], out += "0123456789ABCDEF"[x & 15];
        return out;
    };
    const Bytes cases[] = {
        {},
        {'K', 'o', 'v', ' ', '[', ']', '\n'},
        {'a', 0xC3, 0xA9, 0xE4, 0xB8, 0x96, 0xF0, 0x9F, 0x98, 0x80},  // two, three and four bytes
        {0xEF, 0xBB, 0xBF, 'a'},                                      // a byte-order mark is dropped
        {'a', '\r', '\n', 'b'},                                       // CR LF becomes LF
        {'a', '\r'},                                                  // so does a lone CR
        {'a', 0xC3},                                                  // cut short at the end
        {0xC0, 0x80},                                                 // overlong
        {0xED, 0xB0, 0x80},                                           // U+DC00
        {0xED, 0xA0, 0x80},                                           // U+D800 is read as it is
        {0xEF, 0xBF, 0xBE},                                           // U+FFFE
        {0xF4, 0x90, 0x80, 0x80},                                     // past U+10FFFF
        {0},
    };
    for (const Bytes& b : cases)
        EXPECT_EQ(unicode::reads_as_is(b.data(), uint32_t(b.size())), spelled_again(b)) << hex(b);
    // Short texts dense with high bytes, and long ones of ASCII runs with a
    // rare other byte anywhere in them (the runs are checked in blocks).
    std::mt19937 rng(777);
    for (int round = 0; round < 20000; round++) {
        // Odd rounds give up to 39 bytes with about one in three unusual; even rounds give up to
        // 399 with about one in 150, so that long ASCII stretches occur.
        bool dense = round % 2;
        Bytes b(dense ? rng() % 40 : rng() % 400);
        for (uint8_t& x : b) {
            bool other = dense ? rng() % 3 == 0 : rng() % 150 == 0;
            // Three in four of the unusual bytes are 80 or above. The others are a CR or any byte
            // at all, in equal shares.
            x = uint8_t(!other ? 'a' + rng() % 4 : rng() % 4 ? 0x80 | (rng() & 0x7F) : rng() % 2 ? '\r' : rng());
        }
        EXPECT_EQ(unicode::reads_as_is(b.data(), uint32_t(b.size())), spelled_again(b)) << hex(b);
    }
}

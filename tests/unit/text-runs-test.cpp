// The text kernels against their definition: the same comparison, search
// and hash taken one code point at a time through casefold::upper, on
// texts stored at every unit width that holds them.
#include "runtime/text-runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/case-folding.h"
#include "runtime/murmur3.h"

using namespace kov;

namespace {

using Text = std::vector<uint32_t>;

// A text stored in units of one width, with room after it so that a
// kernel reading past the run's end would read our canary, not the heap.
struct Stored {
    std::vector<uint8_t> bytes;
    uint32_t unit, n;
    Stored(const Text& t, uint32_t u) : bytes(t.size() * u + 64, 0xA5), unit(u), n(uint32_t(t.size())) {
        for (size_t i = 0; i < t.size(); i++) std::memcpy(bytes.data() + i * u, &t[i], u);  // little-endian host
    }
    runs::Run run() const { return {bytes.data(), unit, n}; }
};

uint32_t widest(const Text& t) {
    uint32_t top = 0;
    for (uint32_t c : t) top = std::max(top, c);
    return top;
}

std::vector<uint32_t> widths_for(const Text& t) {
    uint32_t top = widest(t);
    if (top <= 0xFF) return {1, 2, 4};
    if (top <= 0xFFFF) return {2, 4};
    return {4};
}

uint32_t folded(uint32_t c, bool folding) { return folding ? uint32_t(casefold::upper(int32_t(c))) : c; }

uint32_t reference_mismatch(const Text& a, const Text& b, uint32_t n, bool folding) {
    for (uint32_t i = 0; i < n; i++) {
        if (folded(a[i], folding) != folded(b[i], folding)) return i;
    }
    return n;
}

int reference_compare(const Text& a, const Text& b, uint32_t n, bool folding) {
    uint32_t i = reference_mismatch(a, b, n, folding);
    if (i == n) return 0;
    return folded(a[i], folding) < folded(b[i], folding) ? -1 : 1;
}

int64_t reference_find(const Text& hay, uint32_t from, uint32_t to, const Text& pattern, bool folding) {
    if (pattern.empty()) return -1;
    for (uint64_t s = from; s + pattern.size() <= to; s++) {
        bool all = true;
        for (size_t i = 0; i < pattern.size() && all; i++)
            all = folded(hay[s + i], folding) == folded(pattern[i], folding);
        if (all) return int64_t(s);
    }
    return -1;
}

uint32_t reference_hash(const Text& t, bool folding) {
    std::vector<uint8_t> blocks(t.size() * 4);
    for (size_t i = 0; i < t.size(); i++) {
        uint32_t c = folded(t[i], folding);
        std::memcpy(blocks.data() + i * 4, &c, 4);
    }
    return murmur3::hash32(blocks.data(), blocks.size(), 0x9747B28Cu);
}

// Letters with case partners in every width, and the code points whose
// folding is not a plain case pair: the long s folds onto S while sharp s
// stays itself,
// the Kelvin sign stays apart from K toward upper case, micro sign and mu
// meet at U+039C, y with diaeresis leaves Latin-1, final sigma meets sigma.
const uint32_t kLatin1Pool[] = {'a', 'A', 'b', 'B', 's', 'S', 'k', 'K', 'z', '0', ' ', '_', 0x7F,
                                0xDF, 0xE9, 0xC9, 0xB5, 0xFF, 0xE0, 0xC0, 0xF7, 0x80};
const uint32_t kBmpPool[] = {0x17F, 0x212A, 0x39C, 0x3BC, 0x178, 0x3C3, 0x3A3, 0x3C2, 0x430, 0x410,
                             0x4E00, 0xD800, 0xFFFF, 0x1E9E};
const uint32_t kAstralPool[] = {0x10428, 0x10400, 0x1F600, 0x1E922, 0x1E900, 0x10FFFF};

struct Generator {
    uint32_t state = 57;
    uint32_t next(uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % bound;
    }
    // A code point of the pools up to the given reach (1 Latin-1, 2 BMP, 3 all).
    uint32_t code_point(int reach) {
        uint32_t n1 = std::size(kLatin1Pool), n2 = std::size(kBmpPool), n3 = std::size(kAstralPool);
        uint32_t k = next(reach == 1 ? n1 : reach == 2 ? n1 + n2 : n1 + n2 + n3);
        if (k < n1) return kLatin1Pool[k];
        if (k < n1 + n2) return kBmpPool[k - n1];
        return kAstralPool[k - n1 - n2];
    }
    Text text(uint32_t length, int reach) {
        Text t;
        for (uint32_t i = 0; i < length; i++) t.push_back(next(4) ? 'a' + next(26) : code_point(reach));
        return t;
    }
    // A copy with a few places changed: another code point, or its case.
    Text variant(Text t, int reach) {
        uint32_t changes = next(3);
        for (uint32_t c = 0; c < changes && !t.empty(); c++) {
            uint32_t at = next(uint32_t(t.size()));
            uint32_t flipped = uint32_t(casefold::fold_char(int32_t(t[at]), next(2) == 0));
            t[at] = next(2) ? flipped : code_point(reach);
        }
        return t;
    }
};

// Pairs that share long prefixes, around the 4-, 8- and 16-byte steps of
// the kernels, at every reach of code points.
std::vector<std::pair<Text, Text>> text_pairs() {
    Generator g;
    std::vector<std::pair<Text, Text>> pairs;
    const uint32_t lengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 70};
    for (int reach = 1; reach <= 3; reach++) {
        for (uint32_t length : lengths) {
            for (int k = 0; k < 12; k++) {
                Text a = g.text(length, reach);
                pairs.push_back({a, g.variant(a, reach)});
            }
        }
    }
    return pairs;
}

class TextRunsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { casefold::init(); }
};

}  // namespace

TEST_F(TextRunsTest, CompareAndMismatchFollowTheCodePointDefinition) {
    int checked = 0;
    for (const auto& [a, b] : text_pairs()) {
        uint32_t n = uint32_t(std::min(a.size(), b.size()));
        for (uint32_t ua : widths_for(a)) {
            for (uint32_t ub : widths_for(b)) {
                Stored sa(a, ua), sb(b, ub);
                for (bool folding : {false, true}) {
                    ASSERT_EQ(runs::mismatch(sa.run(), sb.run(), n, folding), reference_mismatch(a, b, n, folding))
                        << "widths " << ua << "/" << ub << " folding " << folding << " length " << n;
                    ASSERT_EQ(runs::compare(sa.run(), sb.run(), n, folding), reference_compare(a, b, n, folding))
                        << "widths " << ua << "/" << ub << " folding " << folding << " length " << n;
                    checked++;
                }
            }
        }
    }
    EXPECT_GT(checked, 1000);
}

// Key equality: the same code points all through, so also never between
// runs of different lengths (a run against itself cut short by one).
TEST_F(TextRunsTest, EqualFollowsTheCodePointDefinition) {
    for (const auto& [a, b] : text_pairs()) {
        uint32_t n = uint32_t(a.size());
        for (uint32_t ua : widths_for(a)) {
            for (uint32_t ub : widths_for(b)) {
                Stored sa(a, ua), sb(b, ub);
                for (bool folding : {false, true}) {
                    ASSERT_EQ(runs::equal(sa.run(), sb.run(), folding), reference_mismatch(a, b, n, folding) == n)
                        << "widths " << ua << "/" << ub << " folding " << folding << " length " << n;
                    if (n == 0) continue;
                    runs::Run shorter = sa.run();
                    shorter.n--;
                    ASSERT_FALSE(runs::equal(shorter, sb.run(), folding));
                    ASSERT_FALSE(runs::equal(sb.run(), shorter, folding));
                }
            }
        }
    }
}

TEST_F(TextRunsTest, FoldingMeetsTheSpecialMappings) {
    struct Case {
        Text a, b;
        bool equal_folded;
    } cases[] = {
        {{'s', 't', 'r', 'a', 0xDF, 'e'}, {'S', 'T', 'R', 'A', 'S', 'E'}, false},  // sharp s has no one-letter capital
        {{0xDF}, {0x1E9E}, false},
        {{'m', 'a', 0x17F, 0x17F}, {'M', 'A', 'S', 'S'}, true},  // the long s folds onto S
        {{0xB5}, {0x3BC}, true},                                                  // micro sign and mu
        {{0xFF}, {0x178}, true},                                                  // leaves Latin-1
        {{0x3C2}, {0x3C3}, true},                                                 // final sigma
        {{'k'}, {0x212A}, false},  // the Kelvin sign has only a lower-case mapping
        {{0xE9}, {0xC9}, true},
        {{0x10428}, {0x10400}, true},
        {{0x1E922}, {0x1E900}, true},
        {{0xF7}, {0xD7}, false},
    };
    for (const Case& c : cases) {
        for (uint32_t ua : widths_for(c.a)) {
            for (uint32_t ub : widths_for(c.b)) {
                Stored sa(c.a, ua), sb(c.b, ub);
                uint32_t n = uint32_t(c.a.size());
                EXPECT_EQ(runs::compare(sa.run(), sb.run(), n, true) == 0, c.equal_folded) << std::hex << c.a[0];
                EXPECT_EQ(runs::equal(sa.run(), sb.run(), true), c.equal_folded) << std::hex << c.a[0];
                EXPECT_NE(runs::compare(sa.run(), sb.run(), n, false), 0) << std::hex << c.a[0];
                EXPECT_EQ(runs::hash(sa.run(), true, 1) == runs::hash(sb.run(), true, 1), c.equal_folded)
                    << std::hex << c.a[0];
            }
        }
    }
}

TEST_F(TextRunsTest, HashIsTheHashOfTheCodePointsAtEveryWidth) {
    for (const auto& [a, b] : text_pairs()) {
        for (const Text* t : {&a, &b}) {
            for (uint32_t u : widths_for(*t)) {
                Stored s(*t, u);
                for (bool folding : {false, true})
                    ASSERT_EQ(runs::hash(s.run(), folding, 0x9747B28Cu), reference_hash(*t, folding))
                        << "width " << u << " folding " << folding << " length " << t->size();
            }
        }
    }
}

TEST_F(TextRunsTest, FindFollowsTheCodePointDefinition) {
    Generator g;
    int found = 0;
    for (int reach = 1; reach <= 3; reach++) {
        for (uint32_t length : {0u, 5u, 16u, 40u, 90u}) {
            for (int k = 0; k < 10; k++) {
                Text hay = g.text(length, reach);
                // Patterns taken from the text (so they occur, perhaps in
                // another case) and made up (so they mostly do not).
                std::vector<Text> patterns = {{}, g.text(1, reach), g.text(3, reach)};
                for (uint32_t cut : {1u, 2u, 5u, 17u}) {
                    if (cut > hay.size()) continue;
                    uint32_t at = g.next(uint32_t(hay.size() - cut + 1));
                    patterns.push_back(g.variant(Text(hay.begin() + at, hay.begin() + at + cut), reach));
                    patterns.push_back(Text(hay.begin() + at, hay.begin() + at + cut));
                }
                for (const Text& pattern : patterns) {
                    uint32_t n = uint32_t(hay.size());
                    uint32_t from = n ? g.next(n / 2 + 1) : 0;
                    uint32_t to = n - (n ? g.next(n / 4 + 1) : 0);
                    for (uint32_t uh : widths_for(hay)) {
                        for (uint32_t up : widths_for(pattern)) {
                            Stored sh(hay, uh), sp(pattern, up);
                            for (bool folding : {false, true}) {
                                int64_t want = reference_find(hay, from, to, pattern, folding);
                                ASSERT_EQ(runs::find(sh.run(), from, to, sp.run(), folding), want)
                                    << "widths " << uh << "/" << up << " folding " << folding << " in [" << from
                                    << ", " << to << ")";
                                if (want >= 0) found++;
                                if (pattern.size() != 1) continue;
                                ASSERT_EQ(runs::find_code_point(sh.run(), from, to, pattern[0], folding), want)
                                    << "width " << uh << " folding " << folding << " code point " << std::hex
                                    << pattern[0];
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(found, 100);
}

TEST_F(TextRunsTest, NothingButItselfFoldsOntoAnAsciiCodePointThatIsNoLetter) {
    // The searches look for such a code point exactly even when folding.
    for (uint32_t cp = 0; cp <= 0x10FFFF; cp++) {
        uint32_t f = uint32_t(casefold::upper(int32_t(cp)));
        bool letter = (f | 0x20) >= 'a' && (f | 0x20) <= 'z';
        if (f < 0x80 && !letter) {
            ASSERT_EQ(cp, f) << std::hex << cp << " folds onto " << f;
        }
    }
}

TEST_F(TextRunsTest, EmptyAndOutOfRangeSearchesFindNothing) {
    Stored hay(Text{'a', 'b', 'a'}, 1), pattern(Text{'a'}, 1), none(Text{}, 1);
    EXPECT_EQ(runs::find(hay.run(), 0, 3, none.run(), false), -1);
    EXPECT_EQ(runs::find(hay.run(), 3, 3, pattern.run(), false), -1);
    EXPECT_EQ(runs::find(hay.run(), 1, 99, pattern.run(), false), 2);  // the end is cut to the run
    EXPECT_EQ(runs::find(hay.run(), 2, 1, pattern.run(), false), -1);
    EXPECT_EQ(runs::find_code_point(hay.run(), 0, 3, 0x161, false), -1);  // no 1-byte unit holds it
    EXPECT_EQ(runs::mismatch(hay.run(), pattern.run(), 0, true), 0u);
}

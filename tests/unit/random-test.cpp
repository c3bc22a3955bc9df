#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "datatypes/string.h"
#include "evaluator/checksum.h"
#include "evaluator/random.h"
#include "runtime-fixture.h"

using namespace kov;

namespace {

// A secure source that answers the words a test scripts, one per draw, or
// fails when the script runs out.
std::deque<uint32_t> g_scripted;

bool scripted_source(void* buffer, size_t length) {
    if (g_scripted.empty() || length != sizeof(uint32_t)) return false;
    std::memcpy(buffer, &g_scripted.front(), sizeof(uint32_t));
    g_scripted.pop_front();
    return true;
}

// Puts the scripted source in place for the life of the scope.
struct ScriptedSource {
    crypto::RandomSource previous;
    explicit ScriptedSource(std::initializer_list<uint32_t> words) : previous(crypto::replace_random_source(scripted_source)) {
        g_scripted.assign(words);
    }
    ~ScriptedSource() {
        crypto::replace_random_source(previous);
        g_scripted.clear();
    }
};

}  // namespace

TEST(Random, FirstDrawsAfterInitAndReseedingRepeatThem) {
    random::init();
    for (int32_t expected : {444752550, 482149846, 117763987, 422588783, 1663027210, 409261899})
        EXPECT_EQ(random::next(), expected);
    random::seed(19650218);
    EXPECT_EQ(random::next(), 444752550);
}

TEST(Random, DrawsStayWithinThirtyOneBits) {
    random::seed(12345);
    for (int i = 0; i < 5000; i++) {
        int32_t r = random::next();
        ASSERT_GE(r, 0);
    }
    for (int i = 0; i < 20; i++) ASSERT_GE(random::next_secure(), 0);
}

TEST(Random, UniformDrawsCoverTheirRanges) {
    random::seed(7);
    struct Case {
        int32_t n, low, high;
    };
    const Case cases[] = {{1, 1, 1}, {-1, -1, -1}, {0, 0, 0}, {3, 1, 3}, {-6, -6, -1},
                          {2147483647, 1, 2147483647}, {INT32_MIN, INT32_MIN, -1}};
    for (const Case& c : cases) {
        for (int i = 0; i < 200; i++) {
            int32_t v = random::int_uniform(i % 10 == 0, c.n);
            ASSERT_GE(v, c.low) << c.n;
            ASSERT_LE(v, c.high) << c.n;
        }
    }
}

// Secure draws from scripted words: the top bit is cleared, draws at or above
// the largest multiple of n are drawn again, and n = -2147483648 answers
// -1 - r directly.
TEST(Random, UniformDrawsRejectTheUnevenTail) {
    struct Case {
        int32_t n;
        std::initializer_list<uint32_t> words;
        int32_t expected;
        size_t left;  // scripted words not drawn
    };
    const Case cases[] = {
        {3, {2147483646, 2147483647, 5}, 3, 0},
        {3, {2147483645, 7}, 3, 1},  // the largest draw kept
        {-3, {0xFFFFFFFFu, 4}, -2, 0},  // 7FFFFFFFh is past the limit for 3
        {2147483647, {2147483647, 0}, 1, 0},
        {INT32_MIN, {0x80000000u}, -1, 0},
        {INT32_MIN, {2147483647}, INT32_MIN, 0},
        {0, {9}, 0, 1},
    };
    for (const Case& c : cases) {
        ScriptedSource source(c.words);
        EXPECT_EQ(random::int_uniform(true, c.n), c.expected) << c.n;
        EXPECT_EQ(g_scripted.size(), c.left) << c.n;
    }
}

class RandomSecure : public test::RuntimeTest {};

TEST_F(RandomSecure, AFailingSourceRaisesCannotOpenNamingTheDevice) {
    ScriptedSource failing({});
    for (int32_t n : {0x7FFFFFFF, 6, INT32_MIN}) {
        Throw t = test::raised([&] {
            if (n == 0x7FFFFFFF) random::next_secure();
            else random::int_uniform(true, n);
        });
        EXPECT_EQ(t.error, err::access::cannot_open);
        ASSERT_EQ(t.arg_count, 1);
        ASSERT_EQ(cell::type(&t.args[0]), TYPE_STRING);
        EXPECT_EQ(string::to_utf8(&t.args[0]), "/dev/urandom");
    }
}

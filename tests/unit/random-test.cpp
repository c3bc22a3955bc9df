#include <gtest/gtest.h>

#include "evaluator/random.h"

using namespace kov;

TEST(Random, FirstDrawsAfterInitAndReseedingRepeatThem) {
    random::init();
    EXPECT_EQ(random::next(), 444752550);
    EXPECT_EQ(random::next(), 482149846);
    EXPECT_EQ(random::next(), 117763987);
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

/*
 * Checks the platform layer against the real process environment, clock and working directory. The
 * results are packed numbers or counts, so the tests spell out their encodings: the return values
 * of get_env, and the year, month, day and zone bits of a date. Tests that change TZ or the
 * current directory put it back at the end, because both belong to the whole process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "runtime/platform.h"

using namespace kov;

TEST(Platform, GetEnvAnswersZeroMinusOneTheNeededSizeOrTheCount) {
    setenv("KOV_TEST_EMPTY", "", 1);
    setenv("KOV_TEST_TEN", "0123456789", 1);
    unsetenv("KOV_TEST_MISSING");
    char buffer[32] = {};
    EXPECT_EQ(platform::get_env("KOV_TEST_MISSING", buffer, 32), 0);
    EXPECT_EQ(platform::get_env("KOV_TEST_EMPTY", buffer, 32), -1);
    // A buffer too small gives the size needed with the terminator, 10 + 1 = 11; the next call
    // with exactly 11 succeeds and gives the count without it.
    EXPECT_EQ(platform::get_env("KOV_TEST_TEN", buffer, 4), 11);
    EXPECT_EQ(buffer[0], 0) << "a short buffer is left untouched";
    EXPECT_EQ(platform::get_env("KOV_TEST_TEN", buffer, 11), 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
}

TEST(Platform, SetEnvWithNullRemovesTheVariable) {
    EXPECT_TRUE(platform::set_env("KOV_TEST_SET", "x"));
    char buffer[4];
    EXPECT_EQ(platform::get_env("KOV_TEST_SET", buffer, 4), 1);
    EXPECT_TRUE(platform::set_env("KOV_TEST_SET", nullptr));
    EXPECT_EQ(platform::get_env("KOV_TEST_SET", buffer, 4), 0);
}

TEST(Platform, ZonesPackSignHoursAndQuarters) {
    // Bit 6 is the sign, bits 2 to 5 the hours and bits 0 and 1 the quarters. For -210 minutes, 3
    // hours and 2 quarters give 0x0E, and the sign makes 0x4E. Minutes short of a quarter are
    // dropped: -59 gives 0x43.
    struct Case {
        int minutes;
        uint32_t zone;
    };
    const Case cases[] = {
        {0, 0x00}, {330, 0x16}, {-210, 0x4E}, {-30, 0x42}, {-59, 0x43},
        {60, 0x04}, {-600, 0x68}, {345, 0x17}, {840, 0x38},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::pack_zone(c.minutes), c.zone) << c.minutes;
}

TEST(Platform, LocalDateCarriesTheZoneOfTZ) {
    struct Case {
        const char* tz;
        uint32_t zone;
    };
    // POSIX zone strings count westwards, so "IST-5:30" lies 5:30 ahead of UTC and packs to 0x16.
    const Case cases[] = {{"IST-5:30", 0x16}, {"NST3:30", 0x4E}, {"XXX0:30", 0x42}, {"UTC0", 0}};
    const char* saved = getenv("TZ");
    // Copied at once, because the pointer from getenv may not survive the setenv calls below.
    std::string keep = saved ? saved : "";
    for (const Case& c : cases) {
        setenv("TZ", c.tz, 1);
        tzset();
        EXPECT_EQ(platform::get_date(false) & 0x7F, c.zone) << c.tz;
        EXPECT_EQ(platform::get_date(true) & 0x7F, 0u) << c.tz;
    }
    if (saved) setenv("TZ", keep.c_str(), 1); else unsetenv("TZ");
    tzset();
}

TEST(Platform, DateFieldsAreInRange) {
    uint32_t d = platform::get_date(true);
    // The year starts at bit 17, above 4 bits of month, 5 of day and the 7 zone bits.
    EXPECT_GE(d >> 17, 2024u);
    uint32_t month = (d >> 12) & 0xF, day = (d >> 7) & 0x1F;
    EXPECT_TRUE(month >= 1 && month <= 12);
    EXPECT_TRUE(day >= 1 && day <= 31);
    double t = platform::get_time(true);
    EXPECT_TRUE(t >= 0 && t < 86400);
}

TEST(Platform, WaitReturnsForZeroNegativeAndNotANumber) {
    platform::wait(0);
    platform::wait(-5);
    platform::wait(std::nan(""));
    platform::wait(0.000001);
    SUCCEED();
}

TEST(Platform, CurrentDirectoryRoundTrips) {
    std::string here = platform::get_current_dir();
    ASSERT_FALSE(here.empty());
    EXPECT_TRUE(platform::set_current_dir("/"));
    EXPECT_EQ(platform::get_current_dir(), "/");
    EXPECT_TRUE(platform::set_current_dir(here.c_str()));
    EXPECT_FALSE(platform::set_current_dir("/no/such/folder/anywhere"));
}

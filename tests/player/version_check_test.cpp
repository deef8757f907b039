#include "player/version_check.h"

#include <gtest/gtest.h>

namespace {

TEST(PlayerVersionCheck, ComparisonDates)
{
    const struct {
        PlatDate today;
        const char* two_months_ago;
        const char* week_ago;
    } cases[] = {
        {{2003, 10, 26}, "2003-08-26", "2003-10-19"},
        {{2003, 3, 3}, "2003-01-03", "2003-02-26"},
        {{2004, 1, 5}, "2003-11-05", "2003-12-28"},
        {{2004, 2, 8}, "2003-12-08", "2004-02-01"},
    };
    for (const auto& c : cases) {
        char a[16], b[16];
        version_check_dates(c.today, a, b);
        EXPECT_STREQ(a, c.two_months_ago);
        EXPECT_STREQ(b, c.week_ago);
    }
}

TEST(PlayerVersionCheck, WhenTheQuestionComes)
{
    const char* build = "2003-08-27";
    const struct {
        PlatDate today;
        const char* stored;
        int asked;
    } cases[] = {
        {{2003, 10, 26}, "2003-08-27", 0}, // the build is not older than two months
        {{2003, 10, 28}, "2003-08-27", 1},
        {{2003, 10, 28}, "2003-10-27", 0}, // checked yesterday
        {{2003, 10, 28}, "2003-10-20", 1}, // eight days ago
        {{2003, 10, 28}, "2003-10-21", 0}, // exactly a week ago
        {{2003, 10, 28}, "", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(version_check_wanted(c.today, build, c.stored), c.asked)
            << c.today.year << "-" << c.today.month << "-" << c.today.day << " stored " << c.stored;
}

// The profile's VersionCheck value turns the check on or off; without it
// the build decides (off for builds a distribution updates).
TEST(PlayerVersionCheck, ProfileTurnsItOnOrOff)
{
    const struct {
        int build_default;
        const char* profile;
        int enabled;
    } cases[] = {
        {0, nullptr, 0}, {0, "", 0}, {0, "1", 1}, {0, "0", 0}, {0, "yes", 0},
        {1, nullptr, 1}, {1, "", 1}, {1, "0", 0}, {1, "1", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(version_check_enabled(c.build_default, c.profile), c.enabled)
            << c.build_default << " " << (c.profile ? c.profile : "(none)");
}

} // namespace

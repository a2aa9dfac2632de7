/*
 * Checks kit::Dates formatting, parsing and start-of-day arithmetic against fixed moments in
 * seconds since 1970, each read in a named time zone. Several tests change process-wide defaults
 * (the time zone, the locale, the 24-hour override). Each of them sets these back before it ends,
 * so later tests again see Shanghai and the locale they started with.
 */
#include "kit/foundation/Dates.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kit::Dates;

// 2023-11-14 22:13:20 UTC, which is already the 15th in Shanghai.
constexpr double kMoment = 1700000000;

// Each case is one moment, pattern and zone. The 0.999 case shows that fractions of a second are
// dropped, not rounded up. The -1 case shows that moments before 1970 count back from the epoch.
TEST(Dates, FormatsPatternsInTheGivenZone) {
    struct Case {
        double seconds;
        const char* pattern;
        const char* zone;
        const char* expected;
    } cases[] = {
        {0, "yyyy-MM-dd HH:mm:ss", "UTC", "1970-01-01 00:00:00"},
        {0, "yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "1970-01-01 08:00:00"},
        {kMoment, "yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "2023-11-15 06:13:20"},
        {kMoment, "yyyy-MM-dd", "America/New_York", "2023-11-14"},
        {kMoment, "dd", "UTC", "14"},
        {kMoment, "MM", "Asia/Shanghai", "11"},
        {kMoment + 0.999, "HH:mm:ss", "UTC", "22:13:20"},
        {-1, "yyyy-MM-dd HH:mm:ss", "UTC", "1969-12-31 23:59:59"},
        // "YYYY" is the week-based year: the last days of December can belong to the next one.
        {1735646400 /* 2024-12-31 12:00 UTC */, "YYYY-MM-dd", "UTC", "2025-12-31"},
        {1735646400, "yyyy-MM-dd", "UTC", "2024-12-31"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Dates::format(c.seconds, c.pattern, c.zone), c.expected) << c.pattern << " " << c.seconds;
    }
}

TEST(Dates, DayAndMonthAreTwoDigitTexts) {
    double fifthOfMarch = 1709640000;  // 2024-03-05 12:00 UTC
    EXPECT_EQ(Dates::dayOfMonth(fifthOfMarch, "UTC"), "05");
    EXPECT_EQ(Dates::month(fifthOfMarch, "UTC"), "03");
    // Around midnight the zone decides the day.
    double lateOn4th = 1709596800 - 60;  // 2024-03-04 23:59 UTC
    EXPECT_EQ(Dates::dayOfMonth(lateOn4th, "UTC"), "04");
    // Shanghai is eight hours ahead, as the 1970 case shows (00:00 UTC gives 08:00). So 23:59 UTC
    // on the 4th is 07:59 on the 5th there.
    EXPECT_EQ(Dates::dayOfMonth(lateOn4th, "Asia/Shanghai"), "05");
}

TEST(Dates, WordingsFollowTheChineseLocale) {
    EXPECT_EQ(Dates::defaultLocale(), "zh_CN");
    // kMoment is 06:13 in Shanghai, so it falls in the morning half. In UTC it is 22:13, so with
    // "h" it shows as 10:13 in the afternoon half.
    EXPECT_EQ(Dates::format(kMoment, "EEEE ah:mm", "Asia/Shanghai"), "星期三 上午6:13");
    EXPECT_EQ(Dates::format(kMoment, "ah:mm", "UTC"), "下午10:13");
}

// An unknown zone, given per call or as the new default, changes nothing: setDefaultTimeZone
// reports false and Shanghai stays. After the switch to Berlin, 22:13 UTC formats as 23:13. A
// parse without a zone also reads its text in Berlin time.
TEST(Dates, DefaultZoneIsShanghaiAndUnknownZonesFallBackToIt) {
    ASSERT_EQ(Dates::defaultTimeZone(), "Asia/Shanghai");
    EXPECT_EQ(Dates::format(kMoment, "HH:mm"), "06:13");
    EXPECT_EQ(Dates::format(kMoment, "HH:mm", "Not/AZone"), "06:13");

    EXPECT_FALSE(Dates::setDefaultTimeZone("Not/AZone"));
    EXPECT_EQ(Dates::defaultTimeZone(), "Asia/Shanghai");
    ASSERT_TRUE(Dates::setDefaultTimeZone("Europe/Berlin"));
    EXPECT_EQ(Dates::format(kMoment, "HH:mm"), "23:13");
    EXPECT_EQ(Dates::parse("2023-11-14 23:13:20", "yyyy-MM-dd HH:mm:ss"), kMoment);
    ASSERT_TRUE(Dates::setDefaultTimeZone("Asia/Shanghai"));
}

// Fields may have fewer digits than the pattern. Dates that do not exist are refused: 2001 and
// 1900 have no 29 February, 2000 does, and hour 24 is out of range. The text must match the whole
// pattern, neither longer nor shorter, and an empty pattern matches nothing.
TEST(Dates, ParsesOnlyRealDatesThatFillTheWholeText) {
    const char* pattern = "yyyy-MM-dd HH:mm:ss";
    EXPECT_EQ(Dates::parse("2023-11-15 06:13:20", pattern, "Asia/Shanghai"), kMoment);
    // Birth dates from ID-card numbers are written without leading zeros.
    EXPECT_EQ(Dates::parse("1990-1-5 12:01:01", pattern, "UTC"), 631540861.0);
    EXPECT_EQ(Dates::parse("1990-01-05", "yyyy-MM-dd", "UTC"), 631497600.0);
    EXPECT_EQ(Dates::parse("19900105", "yyyyMMdd", "UTC"), 631497600.0);
    // Quoted letters are text, not fields: 'dd' stays two letters d.
    EXPECT_EQ(Dates::parse("5 dd' 1990-1", "d 'dd''' yyyy-MM", "UTC"), 631497600.0);
    EXPECT_TRUE(Dates::parse("2000-2-29 12:01:01", pattern, "UTC"));
    for (const char* bad : {"2001-2-29 12:01:01", "2001-2-30 12:01:01", "2001-13-1 12:01:01",
                            "2001-1-0 12:01:01", "1900-2-29 12:01:01", "2001-1-1 24:01:01",
                            "2001-01-01 12:01:01 trailing", "2001-01-01", "", "abc"}) {
        EXPECT_FALSE(Dates::parse(bad, pattern, "UTC")) << bad;
    }
    EXPECT_FALSE(Dates::parse("2001-01-01", "", "UTC"));
}

// A moment that is not finite has no date, so format gives an empty text.
TEST(Dates, NonFiniteMomentsGiveNoText) {
    EXPECT_EQ(Dates::format(NAN, "dd", "UTC"), "");
    EXPECT_EQ(Dates::format(INFINITY, "dd", "UTC"), "");
}

}  // namespace

// The override wins over the locale while it is set, and nullopt hands the choice back to the
// locale.
TEST(DatesClock, HourStyleFollowsTheLocaleUnlessTheDeviceSwitchSaysOtherwise) {
    const std::string locale = kit::Dates::defaultLocale();
    kit::Dates::setDefaultLocale("en_US");
    EXPECT_FALSE(kit::Dates::uses24HourClock());
    kit::Dates::setDefaultLocale("de_DE");
    EXPECT_TRUE(kit::Dates::uses24HourClock());
    kit::Dates::setUses24HourClockOverride(true);
    kit::Dates::setDefaultLocale("en_US");
    EXPECT_TRUE(kit::Dates::uses24HourClock());
    kit::Dates::setUses24HourClockOverride(std::nullopt);
    kit::Dates::setDefaultLocale(locale);
}

TEST(DatesClock, StartOfDayIsLocalMidnightAlsoAcrossAYearEnd) {
    const double moment = *kit::Dates::parse("2027-01-01 00:30:00", "yyyy-MM-dd HH:mm:ss", "Asia/Shanghai");
    // 00:30 on 1 January in Shanghai: its local midnight is 30 minutes, or 1800 seconds, earlier.
    EXPECT_EQ(kit::Dates::startOfDay(moment, "Asia/Shanghai"), moment - 1800);
    // In UTC the same moment is 16:30 on 31 December, so the start of its day lies in the year
    // before.
    EXPECT_EQ(kit::Dates::format(kit::Dates::startOfDay(moment, "UTC"), "yyyy-MM-dd HH:mm", "UTC"), "2026-12-31 00:00");
}

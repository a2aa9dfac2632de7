/*
 * Tests the NSDateCategory helpers, which take times as seconds since 1970 plus an explicit now,
 * so each expected string or number is fixed. at() parses wall-clock text in the default time zone
 * into such seconds. Tests that force the 24- or 12-hour clock clear the override in TearDown, and
 * the daylight-saving test restores the zone when it leaves. Most cases are listed in tables of
 * input and expected output, with the reason for a boundary noted beside it.
 */
#include "support/NSDate+Category.h"

#include <gtest/gtest.h>

#include "kit/foundation/Dates.h"

namespace {

// The optional is dereferenced without a check, so the text must match the pattern; every caller
// passes a literal of that form.
double at(const char* text) { return *kit::Dates::parse(text, "yyyy-MM-dd HH:mm:ss"); }

class NSDateCategoryTest : public ::testing::Test {
protected:
    // Clears the forced clock so the next test sees the device's own setting.
    void TearDown() override { kit::Dates::setUses24HourClockOverride(std::nullopt); }
};

TEST_F(NSDateCategoryTest, StampsAboveTheLimitAreMilliseconds) {
    // Inputs above a limit are divided by 1000: 1459400000000 becomes 1459400000, while 1459400000
    // and 140000000000 pass through unchanged, so the limit lies between those last two values.
    EXPECT_EQ(NSDateCategory::dateWithTimeIntervalInMilliSecondSince1970(1459400000000.0), 1459400000.0);
    EXPECT_EQ(NSDateCategory::dateWithTimeIntervalInMilliSecondSince1970(1459400000.0), 1459400000.0);
    EXPECT_EQ(NSDateCategory::dateWithTimeIntervalInMilliSecondSince1970(140000000000.0), 140000000000.0);
    EXPECT_EQ(NSDateCategory::dateWithTimeIntervalInMilliSecondSince1970(0), 0);
    // The epoch is far from now, so it shows as a bare date.
    EXPECT_EQ(NSDateCategory::formattedTime(0, at("2026-03-15 12:00:00")), "1970-01-01");
}

TEST_F(NSDateCategoryTest, TwentyFourHourClockAroundMidnightWithTheHourTruncated) {
    // The result follows h, the whole hours from the start of now's day to the message, cut toward
    // zero. From 0 to 24 it shows the time, from -1 to -24 the yesterday prefix, and anything else
    // the date. For example, 2026-03-14 23:40 is -0.33 hours, which cuts to 0 and so reads as
    // today.
    kit::Dates::setUses24HourClockOverride(true);
    struct Case {
        const char* message;
        const char* shown;
    } cases[] = {
        {"2026-03-15 00:00:00", "00:00"},      {"2026-03-15 23:59:00", "23:59"},
        {"2026-03-16 00:30:00", "00:30"},      // h = 24: still today
        {"2026-03-16 01:00:00", "2026-03-16"}, {"2026-03-14 23:40:00", "23:40"},  // h = 0 by truncation
        {"2026-03-14 00:10:00", "昨天 00:10"},  // h = -23
        {"2026-03-13 23:30:00", "昨天 23:30"},  // h = -24
        {"2026-03-13 22:00:00", "2026-03-13"},  // h = -26
    };
    // Each row is checked against three times of day, showing that only the start of now's day
    // matters and not the time itself.
    for (const char* now : {"2026-03-15 00:00:01", "2026-03-15 12:00:00", "2026-03-15 23:59:59"})
        for (const auto& c : cases) EXPECT_EQ(NSDateCategory::formattedTime(at(c.message), at(now)), c.shown) << c.message << " at " << now;
}

TEST_F(NSDateCategoryTest, TwelveHourClockNamesThePeriodOfTheDay) {
    // With the 12-hour clock, hours 0–6, 7–11, 12–17 and 18–23 each get their own period word. The
    // hour is printed from 1 to 12 with no leading zero.
    kit::Dates::setUses24HourClockOverride(false);
    struct Case {
        const char* message;
        const char* shown;
    } cases[] = {
        {"2026-03-15 00:00:00", "凌晨 12:00"}, {"2026-03-15 06:59:00", "凌晨 6:59"},
        {"2026-03-15 07:00:00", "上午 7:00"},  {"2026-03-15 11:59:00", "上午 11:59"},
        {"2026-03-15 12:00:00", "下午 12:00"}, {"2026-03-15 17:59:00", "下午 5:59"},
        {"2026-03-15 18:00:00", "晚上 6:00"},  {"2026-03-15 23:59:00", "晚上 11:59"},
        {"2026-03-16 00:30:00", "晚上 12:30"},   // h = 24
        {"2026-03-14 00:00:00", "昨天 上午12:00"}, {"2026-03-14 23:00:00", "昨天 下午11:00"},
        {"2026-03-14 23:01:00", "凌晨 11:01"},  // h = 0 by truncation
        {"2026-03-14 22:59:00", "昨天 下午10:59"},
    };
    // The same h rule as the 24-hour test applies: 2026-03-14 23:01 cuts to h = 0 and is labelled
    // like today.
    for (const auto& c : cases)
        EXPECT_EQ(NSDateCategory::formattedTime(at(c.message), at("2026-03-15 09:00:00")), c.shown) << c.message;
}

TEST_F(NSDateCategoryTest, YearEndsAreDaysLikeAnyOther) {
    // Across each year end, one hour back still shows the time and one day back still shows
    // yesterday. Three days back gives a ten-character date such as 2026-12-28.
    kit::Dates::setUses24HourClockOverride(true);
    for (const char* today : {"2026-12-29", "2026-12-30", "2026-12-31", "2027-01-01", "2027-01-02", "2027-01-03"}) {
        const double now = at((std::string(today) + " 10:00:00").c_str());
        EXPECT_EQ(NSDateCategory::formattedTime(now - 3600, now), "09:00") << today;
        EXPECT_EQ(NSDateCategory::formattedTime(now - 86400, now), "昨天 10:00") << today;
        EXPECT_EQ(NSDateCategory::formattedTime(now - 3 * 86400, now).size(), 10u) << today;
    }
}

TEST_F(NSDateCategoryTest, DescriptionsCountMinutesHoursAndDays) {
    const double now = at("2026-03-15 12:00:00");
    struct Case {
        double ago;
        const char* shown;
    } cases[] = {
        {59, "刚刚"}, {60, "1分钟前"}, {3599, "59分钟前"}, {21599, "5小时前"}, {21600, "今天 06:00"},
        {13 * 3600, "昨天 23:00"}, {2 * 86400, "2026-03-13 12:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(NSDateCategory::formattedDateDescription(now - c.ago, now), c.shown) << c.ago;
    // A day back is named as yesterday and two days back by its weekday, since 2026-03-13 is a
    // Friday.
    EXPECT_EQ(NSDateCategory::minuteDescription(at("2026-03-14 08:00:00"), now), "昨天 上午8:00");
    EXPECT_EQ(NSDateCategory::minuteDescription(at("2026-03-13 08:00:00"), now), "星期五 上午8:00");
    // Unlike 3599 s above, which shows 59 minutes, this description rounds 1.5 minutes up.
    EXPECT_EQ(NSDateCategory::timeIntervalDescription(now - 90, now), "2分钟前");  // 1.5 printed whole
}

// A day of 23 hours still counts whole once the clock shows the start's time again.
TEST_F(NSDateCategoryTest, WholeDaysFollowTheClockAcrossADaylightSavingChange) {
    // The destructor puts the previous zone back on every exit, including when an ASSERT below
    // returns early.
    struct RestoreZone {
        std::string zone = kit::Dates::defaultTimeZone();
        ~RestoreZone() { kit::Dates::setDefaultTimeZone(zone); }
    } restore;
    ASSERT_TRUE(kit::Dates::setDefaultTimeZone("Europe/Berlin"));
    const double before = at("2026-03-28 12:00:00");
    // at() parses in Berlin time, so noon to noon across the change is only 23 hours.
    EXPECT_EQ(at("2026-03-29 12:00:00") - before, 23 * 3600);
    EXPECT_EQ(NSDateCategory::distanceInDaysToDate(before, at("2026-03-29 12:00:00")), 1);
    // One second before noon the wall clock has not reached the start's time again, so no whole
    // day has passed.
    EXPECT_EQ(NSDateCategory::distanceInDaysToDate(before, at("2026-03-29 11:59:59")), 0);
    EXPECT_EQ(NSDateCategory::distanceInDaysToDate(at("2026-03-29 12:00:00"), before), -1);
}

TEST_F(NSDateCategoryTest, CalendarOperationsReadTheDevicesCalendar) {
    namespace D = NSDateCategory;
    // nthWeekday is 3 because the Sundays of March 2026 fall on the 1st, 8th and 15th; weekday
    // numbers Sunday as 1.
    const double now = at("2026-03-15 10:20:30");  // a Sunday, the last day of its week here
    const double sat = at("2026-03-14 23:00:00"), mon = at("2026-03-16 08:00:00"), fri = at("2026-03-20 08:00:00");
    // From 2026-03-31 10:20:30, one year and one month lands on 2027-04-30. Then 17 days, or 2
    // weeks and 3 days, and 2:01:03 reach 2027-05-17 12:21:33.
    const auto offset = D::componentsWithOffsetFromDate(at("2027-05-17 12:21:33"), at("2026-03-31 10:20:30"));
    // From 2026-03-15 10:20:30 back to 2026-03-01 is 14 days and 10:20:30, so weeks -2, days 0,
    // hours -10 and minutes -20. These pack to -20000 - 100 - 20.
    const auto back = D::componentsWithOffsetFromDate(at("2026-03-01 00:00:00"), now);
    // Dates, counts and yes-or-no answers, all compared as numbers.
    const auto n = [](auto value) { return static_cast<double>(value); };
    struct Case {
        const char* what;
        double got, expected;
    } cases[] = {
        {"dateWithDaysFromNow", D::dateWithDaysFromNow(2, now), now + 2 * 86400},
        {"dateYesterday", D::dateYesterday(now), now - 86400},
        {"dateWithHoursBeforeNow", D::dateWithHoursBeforeNow(3, now), now - 3 * 3600},
        {"dateWithMinutesFromNow", D::dateWithMinutesFromNow(5, now), now + 300},
        {"dateBySubtractingDays", D::dateBySubtractingDays(now, 1), now - 86400},
        {"dateByAddingMinutes", D::dateByAddingMinutes(now, -2), now - 120},
        {"dateAtStartOfDay", D::dateAtStartOfDay(now), at("2026-03-15 00:00:00")},
        {"isToday at midnight", n(D::isToday(at("2026-03-15 00:00:00"), now)), 1},
        {"isTomorrow", n(D::isTomorrow(mon, now)), 1},
        {"isYesterday late", n(D::isYesterday(sat, now)), 1},
        {"isThisWeek across the week's start", n(D::isThisWeek(mon, now)), 0},
        {"isThisWeek", n(D::isThisWeek(sat, now)), 1},
        {"isNextWeek", n(D::isNextWeek(fri, now)), 1},
        {"isLastWeek", n(D::isLastWeek(at("2026-03-03 08:00:00"), now)), 1},
        {"isSameWeekAsDate a year apart", n(D::isSameWeekAsDate(now, now - 364 * 86400)), 0},
        {"isThisMonth", n(D::isThisMonth(at("2026-03-01 00:00:00"), now)), 1},
        {"isThisMonth a year on", n(D::isThisMonth(at("2027-03-15 00:00:00"), now)), 0},
        {"isNextYear", n(D::isNextYear(at("2027-01-01 00:00:00"), now)), 1},
        {"isLastYear", n(D::isLastYear(at("2025-12-31 23:59:59"), now)), 1},
        {"isEarlierThanDate", n(D::isEarlierThanDate(sat, now)), 1},
        {"isInFuture", n(D::isInFuture(mon, now)), 1},
        {"isTypicallyWeekend Sunday", n(D::isTypicallyWeekend(now)), 1},
        {"isTypicallyWeekend Saturday", n(D::isTypicallyWeekend(sat)), 1},
        {"isTypicallyWorkday Monday", n(D::isTypicallyWorkday(mon)), 1},
        {"minutesAfterDate", static_cast<double>(D::minutesAfterDate(now, now - 119)), 1},
        {"hoursBeforeDate", static_cast<double>(D::hoursBeforeDate(now, now - 7200)), -2},
        {"daysAfterDate", static_cast<double>(D::daysAfterDate(mon, sat)), 1},
        {"distanceInDaysToDate, a day and nine hours", n(D::distanceInDaysToDate(sat, mon)), 1},
        {"distanceInDaysToDate backwards", n(D::distanceInDaysToDate(mon, sat)), -1},
        {"distanceInDaysToDate at the same time of day", n(D::distanceInDaysToDate(mon, fri)), 4},
        {"distanceInDaysToDate a second short", n(D::distanceInDaysToDate(mon, fri - 1)), 3},
        {"distanceInDaysToDate within the day", n(D::distanceInDaysToDate(sat - 3600, sat)), 0},
        {"nearestHour", static_cast<double>(D::nearestHour(now)), 10},
        {"nearestHour past half", static_cast<double>(D::nearestHour(now + 900)), 11},
        {"weekday", static_cast<double>(D::weekday(now)), 1},
        {"nthWeekday", static_cast<double>(D::nthWeekday(now)), 3},
        {"year month day", D::year(now) * 10000.0 + D::month(now) * 100 + D::day(now), 20260315},
        {"hour minute seconds", D::hour(now) * 10000.0 + D::minute(now) * 100 + D::seconds(now), 102030},
        {"offset years months", offset.year * 100.0 + offset.month, 101},  // the 31st moves to the 30th
        {"offset weeks days", offset.week * 100.0 + offset.day, 203},
        {"offset time", offset.hour * 10000.0 + offset.minute * 100 + offset.second, 20103},
        {"offset backwards", back.week * 10000.0 + back.day * 1000 + back.hour * 10 + back.minute,
         -20000 - 100 - 20},
    };
    // Whole-unit counts are cut toward zero: 119 s gives 1 minute, and Saturday 23:00 to Monday
    // 08:00, 33 hours, gives 1 day.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.got, c.expected) << c.what;

    EXPECT_EQ(NSDateFormatterCategory::defaultDateFormatter().stringFromDate(now), "2026-03-15 10:20:30");
    EXPECT_EQ(NSDateFormatterCategory::dateFormatterWithFormat("MM/dd").stringFromDate(now), "03/15");
    // A formatter made without a format prints an empty string.
    EXPECT_EQ(NSDateFormatterCategory::dateFormatter().stringFromDate(now), "");
}

}  // namespace

#include "support/NSDate+Category.h"

#include <gtest/gtest.h>

#include "kit/foundation/Dates.h"

namespace {

double at(const char* text) { return *kit::Dates::parse(text, "yyyy-MM-dd HH:mm:ss"); }

class NSDateCategoryTest : public ::testing::Test {
protected:
    void TearDown() override { kit::Dates::setUses24HourClockOverride(std::nullopt); }
};

TEST_F(NSDateCategoryTest, StampsAboveTheLimitAreMilliseconds) {
    EXPECT_EQ(NSDateCategory::dateWithTimeIntervalInMilliSecondSince1970(1459400000000.0), 1459400000.0);
    EXPECT_EQ(NSDateCategory::dateWithTimeIntervalInMilliSecondSince1970(1459400000.0), 1459400000.0);
    EXPECT_EQ(NSDateCategory::dateWithTimeIntervalInMilliSecondSince1970(140000000000.0), 140000000000.0);
    EXPECT_EQ(NSDateCategory::dateWithTimeIntervalInMilliSecondSince1970(0), 0);
    EXPECT_EQ(NSDateCategory::formattedTime(0, at("2026-03-15 12:00:00")), "1970-01-01");
}

TEST_F(NSDateCategoryTest, TwentyFourHourClockAroundMidnightWithTheHourTruncated) {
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
    for (const char* now : {"2026-03-15 00:00:01", "2026-03-15 12:00:00", "2026-03-15 23:59:59"})
        for (const auto& c : cases) EXPECT_EQ(NSDateCategory::formattedTime(at(c.message), at(now)), c.shown) << c.message << " at " << now;
}

TEST_F(NSDateCategoryTest, TwelveHourClockNamesThePeriodOfTheDay) {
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
    for (const auto& c : cases)
        EXPECT_EQ(NSDateCategory::formattedTime(at(c.message), at("2026-03-15 09:00:00")), c.shown) << c.message;
}

TEST_F(NSDateCategoryTest, YearEndsAreDaysLikeAnyOther) {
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
    EXPECT_EQ(NSDateCategory::minuteDescription(at("2026-03-14 08:00:00"), now), "昨天 上午8:00");
    EXPECT_EQ(NSDateCategory::minuteDescription(at("2026-03-13 08:00:00"), now), "星期五 上午8:00");
    EXPECT_EQ(NSDateCategory::timeIntervalDescription(now - 90, now), "2分钟前");  // 1.5 printed whole
}

}  // namespace

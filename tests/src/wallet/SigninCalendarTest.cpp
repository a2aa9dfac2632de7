// The sign-in calendar: the month's layout from the date (pinned to the virtual clock), the marks
// from the stored sign-in days, and the award asked for whenever today completes a run.
#include <gtest/gtest.h>

#include <filesystem>

#include "kit/foundation/Dates.h"
#include "kit/foundation/Log.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "src/identity/IdentityFixture.h"
#include "support/ScratchFolder.h"
#include "wallet/SigninViewController.h"

namespace {

using identity_test::IdentityFixture;
using identity_test::kId;

// Noon in Shanghai (UTC+8) of a day.
double noon(const char* day) {
    return *kit::Dates::parse(std::string(day) + " 12:00", "yyyy-MM-dd HH:mm", "Asia/Shanghai");
}

class SigninCalendarTest : public IdentityFixture {
protected:
    void SetUp() override {
        IdentityFixture::SetUp();
        store().set(kUserIdCard, kId);
        operatorKnowsIdentity();
    }
    void TearDown() override {
        kit::Dates::pinNow(std::nullopt);
        IdentityFixture::TearDown();
    }
    // The stored sign-in days and the last one, as the personal centre leaves them.
    void signedDays(std::vector<std::string> days, const std::string& last) {
        kit::Value::Array array;
        for (auto& d : days) array.push_back(kit::Value(d));
        store().set(kUserArray, kit::Value(std::move(array)));
        store().set(kUserTime, last);
    }
    std::shared_ptr<SigninViewController> openOn(const char* day, bool alreadySigned = false) {
        kit::Dates::pinNow(noon(day));
        auto calendar = std::make_shared<SigninViewController>();
        calendar->I_am_very_angry = alreadySigned;
        if (!launched_) {
            launch();
            launched_ = true;
        }
        rootStack()->push(calendar, false);
        driver().runUntilIdle();
        settle();
        return calendar;
    }
    static kit::View* dayButton(SigninViewController& calendar, int day) {
        return calendar.myScr() ? calendar.myScr()->viewWithTag(day).get() : nullptr;
    }
    // The mark a person sees on the day (the top one): "signed", "missed", "to come", "award", ""
    // for none, "?" for no such day.
    static std::string markOf(SigninViewController& calendar, int day) {
        kit::View* button = dayButton(calendar, day);
        if (!button) return "?";
        std::string top;
        for (const auto& sub : button->subviews()) {
            auto* image = dynamic_cast<kit::ImageView*>(sub.get());
            if (!image || !image->image()) continue;
            const std::string name = image->image()->name();
            const std::string kind = name == "registration@2x"             ? "signed"
                                     : name == "registration_leakCheck@2x" ? "missed"
                                     : name == "registration_noSign@2x"    ? "to come"
                                     : name == "registration_award@2x"     ? "award"
                                                                           : "";
            if (!kind.empty()) top = kind;
        }
        return top;
    }
    std::string marks(SigninViewController& calendar, int from, int to) {
        std::string out;
        for (int d = from; d <= to; ++d) out += std::to_string(d) + ":" + markOf(calendar, d) + " ";
        return out;
    }
    bool launched_ = false;
};

TEST_F(SigninCalendarTest, MonthLayoutFollowsItsFirstWeekday) {
    struct Case {
        const char* day;
        int firstWeekday, days;
        double x1;
    } cases[] = {
        {"2024-09-15", 1, 30, 20},   // starts on a Sunday
        {"2024-06-10", 7, 30, 260},  // on a Saturday
        {"2024-02-29", 5, 29, 180},  // a leap February, on a Thursday
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        auto calendar = openOn(c.day);
        EXPECT_EQ(calendar->firstDayIndexOfWeek(), c.firstWeekday);
        EXPECT_EQ(calendar->daysInMonth(), c.days);
        kit::View* first = dayButton(*calendar, 1);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->frame().x(), c.x1);
        EXPECT_EQ(first->frame().y(), 0);
        EXPECT_TRUE(dayButton(*calendar, c.days));
        EXPECT_FALSE(dayButton(*calendar, c.days + 1));
    }
}

// The calendar asks whenever today completes a run and the opener says today was not signed in
// before; keeping the award to once a day is the operator's business.
TEST_F(SigninCalendarTest, FiveSignedDaysEarnOneCoin) {
    signedDays({"01", "02", "03", "04", "05"}, "05");
    auto calendar = openOn("2024-09-05");
    EXPECT_EQ(marks(*calendar, 1, 10),
              "1:signed 2:signed 3:signed 4:signed 5:award 6:to come 7:to come 8:to come "
              "9:to come 10:award ");
    const auto asked = server().script().requestsFor("Appapi/Coin");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].value("type"), "1");
    EXPECT_EQ(asked[0].value("toIdcard"), kId);
    EXPECT_TRUE(asked[0].accepted()) << asked[0].reason;
    EXPECT_EQ(server().withModel([](sandbox::OperatorModel& m) { return m.wallet.balance(kId); }), 1);

    // Opened again as one already signed in today: the marks, no request.
    auto again = openOn("2024-09-05", true);
    EXPECT_EQ(markOf(*again, 5), "award");
    EXPECT_EQ(requestCount("Appapi/Coin"), 1u);

    // Opened again as a fresh sign-in: asked again, and the operator refuses a second award today.
    openOn("2024-09-05");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alertMessage(), "今日已领取签到奖励");
    answer("确定");
    EXPECT_EQ(requestCount("Appapi/Coin"), 2u);
    EXPECT_EQ(server().withModel([](sandbox::OperatorModel& m) { return m.wallet.balance(kId); }), 1);
}

TEST_F(SigninCalendarTest, AMissedDayRestartsTheRunAndFutureDaysCount) {
    signedDays({"01", "02", "03", "04", "06"}, "06");
    auto calendar = openOn("2024-09-06");
    EXPECT_EQ(
        marks(*calendar, 1, 10),
        "1:signed 2:signed 3:signed 4:signed 5:missed 6:signed 7:to come 8:to come 9:to come 10:award ");
    EXPECT_EQ(requestCount("Appapi/Coin"), 0u);

    signedDays({}, "06");
    auto empty = openOn("2024-09-06");
    EXPECT_EQ(marks(*empty, 5, 8), "5: 6: 7:to come 8:to come ");

    // A day after the last sign-in that the list still holds shows the mark for days to come on top.
    signedDays({"01", "02", "08"}, "02");
    auto stale = openOn("2024-09-02");
    EXPECT_EQ(marks(*stale, 7, 9), "7:to come 8:to come 9:to come ");
}

TEST_F(SigninCalendarTest, MonthAndYearFollowTheVirtualClock) {
    auto december = openOn("2024-12-31");
    EXPECT_TRUE(driver().sees("2024年12月"));  // the calendar year, not the week-based 2025
    EXPECT_EQ(december->daysInMonth(), 31);

    // A day later on the virtual clock: January of the next year.
    driver().advance(24 * 3600);
    auto january = std::make_shared<SigninViewController>();
    rootStack()->push(january, false);
    driver().runUntilIdle();
    EXPECT_TRUE(driver().sees("2025年01月"));
    EXPECT_EQ(january->firstDayIndexOfWeek(), 4);  // 1 January 2025 is a Wednesday
    driver().advance(31 * 24 * 3600);
    auto february = std::make_shared<SigninViewController>();
    rootStack()->push(february, false);
    driver().runUntilIdle();
    EXPECT_TRUE(driver().sees("2025年02月"));
    EXPECT_EQ(february->daysInMonth(), 28);
}

TEST_F(SigninCalendarTest, RefusedAwardShowsTheServersMessage) {
    script("Appapi/Coin", R"({"state":0,"message":"今日已领取签到奖励"})");
    signedDays({"01", "02", "03", "04", "05"}, "05");
    openOn("2024-10-05");
    EXPECT_EQ(alertMessage(), "今日已领取签到奖励");
}

// The award call's verify key never reaches the debug log; a failed call passes silently, with no
// alert and no log line of its own.
TEST_F(SigninCalendarTest, TheAwardKeepsItsKeyOutOfTheLogAndFailsSilently) {
    signedDays({"01", "02", "03", "04", "05"}, "05");
    kit::Log::startCapture();
    openOn("2024-10-05");
    const auto asked = server().script().requestsFor("Appapi/Coin");
    ASSERT_EQ(asked.size(), 1u);
    const auto key = asked[0].value("verifyString");
    ASSERT_TRUE(key && !key->empty());
    EXPECT_FALSE(kit::Log::capturedContains(*key));

    auto dropped = sandbox::ScriptedReply::json("");
    dropped.drop = true;
    server().script().queue("Appapi/Coin", dropped);
    kit::Log::stopCapture();
    kit::Log::startCapture();
    openOn("2024-10-05");
    EXPECT_EQ(requestCount("Appapi/Coin"), 2u);
    EXPECT_FALSE(driver().visibleAlert());
    EXPECT_FALSE(kit::Log::capturedContains("error="));
    kit::Log::stopCapture();
}

TEST_F(SigninCalendarTest, CalendarAtBothSizes) {
    const testsupport::ScratchFolder shots("checkin-shots");
    const auto& folder = shots.path();
    for (const std::string profile : {"375x667", "320x480"}) {
        useDevice(profile);
        launched_ = false;
        store().set(kUserIdCard, kId);
        signedDays({"01", "02", "04", "05", "06", "07", "08"}, "08");
        openOn("2024-05-08", true);
        EXPECT_TRUE(driver().shot((folder / ("calendar-" + profile + ".png")).string()));
        testsupport::keepForLooking(*kit::Window::keyWindow(), "calendar-" + profile);
        testsupport::expectViewTree(driver(), "calendar-" + profile);
    }
}

}  // namespace

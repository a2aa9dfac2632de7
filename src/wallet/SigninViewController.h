#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/QQViewController.h"
#include "kit/net/HttpRequest.h"
#include "kit/ui/Button.h"
#include "kit/ui/ScrollView.h"

// The daily sign-in calendar ("签到"): the current month with a mark on every signed day, on the
// missed days and on the days to come, and an award mark on every fifth day of an unbroken run.
// When today completes a run of five it asks the operator for one coin. The sign-in itself is
// recorded by the personal centre before it opens this screen.
class SigninViewController : public QQViewController, public kit::HttpRequestDelegate {
public:
    std::string className() const override { return "SigninViewController"; }
    void viewDidLoad() override;

    // YES: today had been signed in before the screen opened, so no award is asked for.
    bool I_am_very_angry = false;

    void makeSignin();
    void calendarSetDate(double secondsSince1970);
    void drawBtn();
    void GetSigninCodeWithverifyString(const std::string& verifyString, const std::optional<std::string>& toIdcard,
                                       const std::string& type);
    std::string getCurrentDayStr() const;

    void requestFinished(kit::HttpRequest& request) override;
    void requestFailed(kit::HttpRequest& request) override;

    // The calendar the month is laid out in: Gregorian in the device's time zone (as kit::Dates
    // reads dates), weeks from Sunday, a first week of at least one day.
    struct Calendar {
        int firstWeekday = 1;
        int minimumDaysInFirstWeek = 1;
    };
    // A run of days of the month: the first day and how many.
    struct DayRange {
        int location = 1;
        int length = 0;
    };

    // What the calendar shows, for tests: the month's first weekday (1 = Sunday) and day count.
    int firstDayIndexOfWeek() const { return firstDayIndexOfWeek_; }
    int daysInMonth() const { return monthRange_.length; }
    const std::shared_ptr<kit::ScrollView>& myScr() const { return myScr_; }

private:
    [[maybe_unused]] Calendar myCalendar_;
    DayRange monthRange_{1, 30};
    int currentDayIndexOfMonth_ = 0;
    int firstDayIndexOfWeek_ = 1;
    // The day of the stored entry being compared, and the day button being built.
    int str_ = 0;
    std::shared_ptr<kit::Button> btn_;
    bool bl_ = false;
    std::vector<std::string> qiandaoArr_;
    std::shared_ptr<kit::ScrollView> myScr_;
};

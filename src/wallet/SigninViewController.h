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

    // What the calendar shows, for tests: the month's first weekday (1 = Sunday) and day count.
    int firstDayIndexOfWeek() const { return firstDayIndexOfWeek_; }
    int daysInMonth() const { return monthLength_; }
    const std::shared_ptr<kit::ScrollView>& myScr() const { return myScr_; }

private:
    int currentDayIndexOfMonth_ = 0;
    int firstDayIndexOfWeek_ = 1;
    int monthLength_ = 30;
    bool bl_ = false;
    std::vector<std::string> qiandaoArr_;
    std::shared_ptr<kit::ScrollView> myScr_;
};

/*
 * Draws a month of daily sign-ins. viewDidLoad adds the navigation bar, then makeSignin adds the
 * banner and headings. calendarSetDate then works out today's month: its length, the weekday of
 * its first day and today's number. drawBtn turns these into a scroll view of day buttons. It
 * reads the stored sign-in days (kUserArray) and a stored day number (kUserTime) from the
 * settings, marks every button and counts unbroken runs. A run of five ending on that stored day
 * sends the coin request, and requestFinished answers only that request's tag.
 */
#include "wallet/SigninViewController.h"

#include <chrono>

#include "base/SettingsKeys.h"
#include "kit/foundation/Dates.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Value.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/BlockAlert.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "net/WebApi.h"

namespace {
constexpr const char* kTitle = "签到";
constexpr const char* kRecord = "签到记录:";
constexpr const char* kRules =
    "\t签到说明:\n\t1.坚持每天签到,连续签到5天可以兑换1个Ovidra币,如果漏签则重新计算。\n\t2."
    "Ovidra币可以用于扫描二维码支付,"
    "还有更多支付方式敬请期待。";
// Column headers from Sunday to Saturday, matching the column i % 7 that drawBtn gives each day,
// where 0 is Sunday.
constexpr const char* kWeekdays[] = {"日", "一", "二", "三", "四", "五", "六"};
constexpr int kTagAward = 111;
constexpr int kRunForAward = 5;

// Builds a mark for a day button in the button's own coordinates, at a sixth of its width and half
// its height; on the 35-point buttons that puts a 20-point mark at about (5.8, 17.5).
std::shared_ptr<kit::ImageView> mark(const char* name, double side, const kit::Rect& button) {
    auto view =
        std::make_shared<kit::ImageView>(kit::Rect(button.width() / 6, button.height() / 2, side, side));
    view->setImage(kit::Image::named(name));
    view->setUserInteractionEnabled(false);
    return view;
}
}  // namespace

void SigninViewController::viewDidLoad() {
    QQViewController::viewDidLoad();
    addNavBarWithTitle(kTitle, true, false, false, kit::weakBlock<>(this, [](SigninViewController& self) {
                           if (auto nav = self.navigationController()) nav->pop(true);
                       }));
    makeSignin();
    calendarSetDate(kit::Dates::now());
    for (int i = 0; i < 7; ++i) {
        // Spaced 40 points apart like the day buttons at 20 + 40 * column, so each header sits
        // over its column of the scroll view below.
        auto label = std::make_shared<kit::Label>(kit::Rect(30 + 40 * i, 185, 30, 15));
        label->setText(kWeekdays[i]);
        view()->addSubview(label);
    }
}

void SigninViewController::makeSignin() {
    const double w = kit::Device::current().width;
    auto banner = std::make_shared<kit::ImageView>(kit::Rect(0, w - 260, w, 70));
    banner->setImage(kit::Image::named("banner.png"));
    view()->addSubview(banner);

    auto record = std::make_shared<kit::Label>(kit::Rect(10, w - 180, 0, 0));
    record->setFont(kit::Font::systemFont(15));
    record->setText(kRecord);
    record->sizeToFit();
    view()->addSubview(record);

    // The calendar year: the week-based year would put the last days of December in the next one.
    auto month = std::make_shared<kit::Label>(kit::Rect(220, w - 180, 0, 0));
    month->setFont(kit::Font::systemFont(14));
    month->setText(kit::Dates::format(kit::Dates::now(), "yyyy年MM月"));
    month->sizeToFit();
    view()->addSubview(month);
}

void SigninViewController::calendarSetDate(double secondsSince1970) {
    using namespace std::chrono;
    // Year, month and day are read back from formatted text, so they follow kit::Dates' time zone;
    // chrono then works on the civil date alone and adds no shift.
    const int y = std::stoi(kit::Dates::format(secondsSince1970, "yyyy"));
    const unsigned m = static_cast<unsigned>(std::stoi(kit::Dates::format(secondsSince1970, "M")));
    currentDayIndexOfMonth_ = std::stoi(kit::Dates::format(secondsSince1970, "d"));
    const year_month ym{year{y}, month{m}};
    // chrono finds the month's last day, leap years included: February 2024 gives a length of 29.
    monthRange_ = {1, static_cast<int>(static_cast<unsigned>(year_month_day_last{ym / last}.day()))};
    // c_encoding counts Sunday as 0, so the index runs from 1 (Sunday) to 7; a month starting on a
    // Thursday gives 5.
    firstDayIndexOfWeek_ = static_cast<int>(weekday{sys_days{ym / day{1}}}.c_encoding()) + 1;
    kit::Log::write(kit::format("今天是%d号", currentDayIndexOfMonth_));
    drawBtn();
}

void SigninViewController::drawBtn() {
    const kit::Device device = kit::Device::current();
    const double w = device.width, h = device.height;
    myScr_ = std::make_shared<kit::ScrollView>(kit::Rect(0, 210, w, h));
    myScr_->setContentSize(kit::Size{w, h + 50});
    view()->addSubview(myScr_);

    // The rows of day buttons are 40 points apart; months whose first day is Wednesday or later
    // get a sixth separator, and the rules text starts at the last one.
    std::vector<double> lines = {35, 76, 118, 158, 199};
    if (firstDayIndexOfWeek_ >= 4) lines.push_back(240);
    for (double y : lines) {
        auto line = std::make_shared<kit::View>(kit::Rect(0, y, w, 1));
        line->setBackgroundColor(kit::Color::lightGray());
        myScr_->addSubview(line);
    }
    auto rules = std::make_shared<kit::Label>(kit::Rect(0, lines.back(), w, 160));
    rules->setFont(kit::Font::systemFont(14));
    rules->setNumberOfLines(0);
    rules->setText(kRules);
    myScr_->addSubview(rules);

    auto& store = kit::Settings::standard();
    // Each day d below is compared with this stored day number: days after it get the not-signed
    // mark and count towards a run.
    const long long lastDay = kit::Value(store.text(kUserTime).value_or("")).intValue();
    qiandaoArr_.clear();
    for (const auto& entry : store.array(kUserArray).value_or(kit::Value::Array{}))
        if (const std::string* text = entry.text()) qiandaoArr_.push_back(*text);

    int run = 0;
    // i is the grid cell, and d = i + 2 - firstDayIndexOfWeek_ runs from 1 to the month's length.
    // With first index 5 (Thursday), day 1 is cell 4 (row 0, column 4) and day 4 is cell 7 (row 1,
    // column 0).
    for (int i = firstDayIndexOfWeek_ - 1; i <= monthRange_.length + firstDayIndexOfWeek_ - 2; ++i) {
        const int d = i + 2 - firstDayIndexOfWeek_;
        btn_ = std::make_shared<kit::Button>(kit::Rect(20 + 40 * (i % 7), 40 * (i / 7), 35, 35),
                                             kit::ButtonType::System);
        btn_->setTag(d);
        btn_->setTitle(std::to_string(d));
        btn_->setTitleColor(kit::Color::black());
        btn_->setContentVerticalAlignment(kit::ContentVerticalAlignment::Top);
        const kit::Rect frame = btn_->frame();

        // Marks are laid one over the other in the order they are found; the last one is on top.
        bool signedIn = false;
        for (const auto& entry : qiandaoArr_) {
            str_ = static_cast<int>(kit::Value(entry).intValue());
            if (str_ == d) {
                btn_->addSubview(mark("registration@2x", 20, frame));
                signedIn = true;
                bl_ = true;
                break;
            }
            // bl_ is set on the first match and is not cleared in this file. For later days before
            // the stored day, each entry scanned before a match adds a missed-day mark, or every
            // entry does when none matches.
            if (bl_ && d < lastDay) btn_->addSubview(mark("registration_leakCheck@2x", 20, frame));
        }
        // A day counts when it lies after the stored day or has a stored entry; any other day
        // resets the run. With days 1 to 5 signed and a stored day of 5, d = 5 is the fifth: it
        // gets the award mark and sends the request.
        if (d > lastDay || signedIn) {
            if (d > lastDay) btn_->addSubview(mark("registration_noSign@2x", 20, frame));
            if (++run == kRunForAward) {
                if (signedIn && d == lastDay && !I_am_very_angry) {
                    GetSigninCodeWithverifyString(WebApi::verifyKeyString(), store.text(kUserIdCard), "1");
                }
                btn_->addSubview(mark("registration_award@2x", 21, frame));
                // The count restarts after each award, so every fifth counted day of a streak gets
                // the mark.
                run = 0;
            }
        } else {
            run = 0;
        }
        myScr_->addSubview(btn_);
    }
}

void SigninViewController::GetSigninCodeWithverifyString(const std::string& verifyString,
                                                         const std::optional<std::string>& toIdcard,
                                                         const std::string& type) {
    // The web API's key: the signer adds it to the form, and it never goes to the debug log.
    (void)verifyString;
    // Posts type and toIdcard under those field names with this controller as a weak delegate; the
    // answer reaches requestFinished under kTagAward.
    WebApi::sendSigned("Appapi/Coin", {type, toIdcard}, {"type", "toIdcard"}, kit::weakOf(this), kTagAward);
}

std::string SigninViewController::getCurrentDayStr() const {
    // Today's day of the month with no leading zero, such as "7".
    return kit::Dates::format(kit::Dates::now(), "d");
}

void SigninViewController::requestFinished(kit::HttpRequest& request) {
    if (request.tag() != kTagAward) return;
    kit::ProgressHUD::dismiss();
    const auto reply = WebApi::replyDictionary(request);
    if (!reply) return;
    if (WebApi::succeeded(*reply)) {
        kit::Log::write("赠送成功");
        return;
    }
    // When the award is refused, the alert shows the server's message, or an empty text if it
    // gives none.
    kit::BlockAlert::show(webtext::kTitle, WebApi::message(*reply, ""), webtext::kOK);
}

void SigninViewController::requestFailed(kit::HttpRequest&) {
    // A failed award passes silently; the opener sends none the next time today.
}

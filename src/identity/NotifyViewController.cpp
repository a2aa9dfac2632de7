/*
 * Disclaimer screen: a paragraph in a QfInfoView, a second label, a company line and an agree
 * button. btnClick picks the next screen. When didonlyshowdisclaimer is set, it clears the flag
 * and pushes the guide screen. Otherwise, with a stored phone number, it asks whether to reuse
 * that number and pushes CardNameViewController_02 at once. Without a number it pushes
 * PhoneCodeViewController. alertView then pushes the SMS screen on top only when the first alert
 * button is chosen.
 */
#include "identity/NotifyViewController.h"

#include <algorithm>

#include "base/SettingsKeys.h"
#include "base/Shell.h"
#include "identity/CardNameViewController_02.h"
#include "identity/PhoneCodeViewController.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/NavigationController.h"
#include "ui/QQButton.h"
#include "ui/QfInfoView.h"

namespace {
constexpr const char* kFirstParagraph =
    "       Ovidra APP 是 特 定 场 所 实 名 应 用 场 景 的 辅 助 工 具 ，Ovidra 将 在 保 证 您 隐 私 的 前 "
    "提 下 获 "
    "取 您 的 设 备 信 息 与 系 统 相 关 数 据。 所 产 生 的 流 量 费 用 将 由 运 营 商 收 取，详 情 请 咨 "
    "询 您 所 属 的 运 "
    "营 商。        ";
constexpr const char* kSecondParagraph = "       ";
constexpr const char* kCompanyName = "Ovidra 信息技术有限公司";
constexpr const char* kPhoneReuse = "%@已经通过手机认证，是否用该号码进行实名认证 。";
constexpr int kPhoneReuseTag = 0;
}  // namespace

void NotifyViewController::viewDidLoad() {
    addNavBarWithTitle("免责声明", false, false, false, {});
    const bool modern = systemVersion() >= 7;
    const double y7 = modern ? 84 : 64;
    const double t = modern ? 34 : 14;
    const double w = view()->bounds().width();
    const double screenH = kit::Device::current().height;
    const double screenW = kit::Device::current().width;

    // The paragraph's height wrapped at w - 40, capped at 1000 points; the info view is 20 points
    // taller than the text.
    const double h = std::min(1000.0, kit::Font::systemFont(16).sizeOfText(kFirstParagraph, w - 40).height);
    auto info = QfInfoView::make(kit::Rect(20, y7, w - 40, h + 20), kFirstParagraph);
    info->setBackgroundColor(kit::Color::clear());
    view()->addSubview(info);

    // The label is as tall as the screen but shows at most 8 lines, broken at any character.
    textlabel_ = std::make_shared<kit::Label>(kit::Rect(20, t, w - 40, screenH));
    textlabel_->setBackgroundColor(kit::Color::clear());
    textlabel_->setFont(kit::Font::systemFont(16));
    textlabel_->setLineBreakMode(kit::LineBreakMode::CharWrap);
    textlabel_->setNumberOfLines(8);
    textlabel_->setText(kSecondParagraph);
    view()->addSubview(textlabel_);

    // The company line's top follows the screen height; on a 667-point screen it is at about y
    // 513.
    auto company = std::make_shared<kit::Label>(kit::Rect(10, screenH / 1.3, w - 40, 20));
    company->setFont(kit::Font::systemFont(17));
    company->setTextAlignment(kit::TextAlignment::Right);
    company->setText(kCompanyName);
    view()->addSubview(company);

    // The button sits 50 points above the foot of the root view, 60 points in from the left,
    // screenW - 120 wide.
    agreeBtn_ = QQButton::make(kit::Rect(60, view()->bounds().height() - 50, screenW - 120, 35), "同意使用",
                               kit::weakCall(this, &NotifyViewController::btnClick));
    view()->addSubview(agreeBtn_);
}

void NotifyViewController::btnClick() {
    auto nav = navigationController();
    if (!nav) return;
    if (didonlyshowdisclaimer) {
        // The flag is cleared before the push, so a later tap on this screen takes the phone path.
        didonlyshowdisclaimer = false;
        if (auto guide = Shell::guideScreen()) nav->push(guide, true);
        return;
    }
    const auto phone = kit::Settings::standard().text(kUserTelPhone);
    if (phone && !phone->empty()) {
        // %@ is replaced with the stored phone number; "否" is button 0 and "是" button 1.
        kit::AlertView::show("温馨提示", kit::format(kPhoneReuse, *phone), {"否", "是"}, kit::weakOf(this),
                             kPhoneReuseTag);
        // The name and ID screen lies under the alert; the answer only decides whether the SMS step
        // goes on top of it.
        nav->push(std::make_shared<CardNameViewController_02>(), true);
        return;
    }
    nav->push(std::make_shared<PhoneCodeViewController>(), true);
}

void NotifyViewController::alertView(kit::AlertView& alertView, int buttonIndex) {
    // Only "否" (index 0) pushes the SMS step; "是" leaves the name and ID screen on top.
    if (alertView.tag() != kPhoneReuseTag || buttonIndex != 0) return;
    if (auto nav = navigationController()) nav->push(std::make_shared<PhoneCodeViewController>(), true);
}

// Dismissal needs no action; the choice is handled in alertView.
void NotifyViewController::alertViewDidDismiss(kit::AlertView&, int) {}

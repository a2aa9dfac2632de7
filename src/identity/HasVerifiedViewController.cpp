/*
 * Builds the screen shown when the entered identity is already known: a navigation bar whose back
 * action pops this controller, the shared user record's photo, a gray explanation label and one
 * confirm button. Pressing the button stores the record's photo, name and ID number in settings
 * through IdentityReset::commitIdentity, then presents the gesture lock at the root of a new
 * navigation stack. viewDidLoad adds the bar before createUI lays out the rest; only the button is
 * kept as a member.
 */
#include "identity/HasVerifiedViewController.h"

#include <algorithm>

#include "identity/GesturePasswordController.h"
#include "identity/IdentityReset.h"
#include "identity/UserModel.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "ui/QQButton.h"

namespace {
constexpr const char* kExplanation = "您曾经进行过身份认证，直接点击确定即可完成认证";
}

void HasVerifiedViewController::viewDidLoad() {
    addNavBarWithTitle("照片验证", true, false, false,
                       kit::weakBlock(this, [](HasVerifiedViewController& self) {
                           if (auto nav = self.navigationController()) nav->pop(true);
                       }));
    createUI();
}

void HasVerifiedViewController::createUI() {
    // On system versions below 7, every top offset is 20 points higher up, so the photo sits at y
    // 64 instead of 84.
    const double g = systemVersion() >= 7 ? 0 : 20;
    const double s = kit::Device::current().width;

    // On a 320-point-wide device the photo is at x ≈ 91.4 and is about 145.5 wide and 160 high.
    auto photo = std::make_shared<kit::ImageView>(kit::Rect(s / 3.5, 84 - g, s / 2.2, s * 0.5));
    if (const auto& data = UserModel::sharedInstance().photoData())
        photo->setImage(kit::Image::fromData(*data));
    view()->addSubview(photo);

    const kit::Font font = kit::Font::systemFont(15);
    // The height is the text's wrapped height at the label's width, capped at 100, so a long text
    // is cut off and cannot push the button further down.
    const double h = std::min(100.0, font.sizeOfText(kExplanation, s - 40).height);
    // The label starts 170 below the photo's top, at 254 - g.
    auto label = std::make_shared<kit::Label>(kit::Rect(20, 84 - g + 170, s - 40, h));
    label->setText(kExplanation);
    label->setFont(font);
    label->setTextColor(kit::Color::gray());
    label->setTextAlignment(kit::TextAlignment::Left);
    label->setNumberOfLines(0);
    view()->addSubview(label);

    // On a 320-point device w is 130, so the button spans x 100 to 230, and it sits 10 points
    // below the label's bottom edge (h + 264 - g).
    const double w = (s - 60) / 2;
    resetVerifyBtn_ = QQButton::make(kit::Rect(s - 90 - w, h + 84 - g + 180, w, 35), "确认认证",
                                     kit::weakCall(this, &HasVerifiedViewController::resetVerifyBtnClicked));
    view()->addSubview(resetVerifyBtn_);
}

void HasVerifiedViewController::resetVerifyBtnClicked() {
    // This stores the ID number under kUserIdCard, which the ID-card recovery screens later
    // compare the typed number against. It therefore has to run before the lock is presented.
    IdentityReset::commitIdentity();
    // In a stack of its own, so that the lock's recovery screens have somewhere to go.
    presentViewController(kit::NavigationController::make(std::make_shared<GesturePasswordController>()),
                          true);
}

#include "base/UIViewController+HUD.h"

#include "kit/foundation/Device.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/ViewController.h"

namespace {
constexpr double kHintSeconds = 2;
constexpr double kHintMargin = 10;
// Hints stand below the middle of the window, out of the way of what the screen shows there.
constexpr double kHintOffsetTall = 200;  // the 568-point phone
constexpr double kHintOffset = 150;
}  // namespace

namespace HUD {

void showHudInView(kit::ViewController& screen, kit::View& view, const std::string& hint) {
    kit::ProgressHUD::show(kit::HUDMode::Indeterminate, hint, kit::HUDPlacement{view.weak_from_this()}, &screen);
}

void hideHud(kit::ViewController& screen) { kit::ProgressHUD::dismiss(&screen); }

// The app has one HUD, which knows who put it up; a screen's is the one on show while it is its.
std::shared_ptr<kit::View> HUD(const kit::ViewController& screen) {
    return kit::ProgressHUD::currentOwner() == &screen ? kit::ProgressHUD::overlayView() : nullptr;
}

void showHint(const std::string& hint) { showHint(hint, 0); }

void showHint(const std::string& hint, double yOffset) {
    const double offset = kit::Device::current().height == 568 ? kHintOffsetTall : kHintOffset;
    kit::ProgressHUD::showFor(hint, kHintSeconds, kit::HUDPlacement{{}, offset + yOffset, kHintMargin});
}

}  // namespace HUD

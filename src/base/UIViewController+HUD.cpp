#include "base/UIViewController+HUD.h"

#include "kit/ui/ProgressHUD.h"
#include "kit/ui/ViewController.h"

namespace {
constexpr double kHintSeconds = 2;
}

namespace HUD {

void showHudInView(kit::ViewController& screen, kit::View& view, const std::string& hint) {
    (void)view;  // the one HUD covers the whole window, the given view included
    kit::ProgressHUD::show(kit::HUDMode::Indeterminate, hint, &screen);
}

void hideHud(kit::ViewController& screen) { kit::ProgressHUD::dismiss(&screen); }

void showHint(const std::string& hint) { kit::ProgressHUD::showFor(hint, kHintSeconds); }

void showHint(const std::string& hint, double yOffset) {
    (void)yOffset;
    showHint(hint);
}

}  // namespace HUD

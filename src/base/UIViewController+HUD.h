#pragma once

#include <memory>
#include <string>

namespace kit {
class View;
class ViewController;
}  // namespace kit

// Progress and hint HUDs for any screen. The app has one HUD on show at a time (kit's
// ProgressHUD); a screen's progress HUD carries the screen as its owner, so hideHud takes away
// only the HUD that screen put up, never a hint or another screen's HUD.
namespace HUD {

// A spinner with `hint` in the middle of `view`, over it alone, until hideHud.
void showHudInView(kit::ViewController& screen, kit::View& view, const std::string& hint);
// Takes away the progress HUD `screen` showed; nothing when it has none on show.
void hideHud(kit::ViewController& screen);
// The progress HUD `screen` showed, while it is on show; null otherwise.
std::shared_ptr<kit::View> HUD(const kit::ViewController& screen);
// The text alone in the window, low on the screen (150 points below the middle, 200 on the
// 568-point phone), gone by itself after 2 seconds; touches pass through to the screen.
void showHint(const std::string& hint);
// As showHint, moved a further `yOffset` points down.
void showHint(const std::string& hint, double yOffset);

}  // namespace HUD

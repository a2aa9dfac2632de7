#pragma once

#include <string>

namespace kit {
class View;
class ViewController;
}  // namespace kit

// Progress and hint HUDs for any screen. The app has one HUD on show at a time (kit's
// ProgressHUD); a screen's progress HUD carries the screen as its owner, so hideHud takes away
// only the HUD that screen put up, never a hint or another screen's HUD.
namespace HUD {

// A spinner with `hint` over `view`, until hideHud.
void showHudInView(kit::ViewController& screen, kit::View& view, const std::string& hint);
// Takes away the progress HUD `screen` showed; nothing when it has none on show.
void hideHud(kit::ViewController& screen);
// The text alone, gone by itself after 2 seconds; touches pass through to the screen.
void showHint(const std::string& hint);
// As showHint; the app's HUD is always centred in the window, so the offset changes nothing.
void showHint(const std::string& hint, double yOffset);

}  // namespace HUD
